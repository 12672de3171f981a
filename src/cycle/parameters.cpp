/*
 * Reads the varied and elastically bound lists of thetas, taus and other parameters from the cycle
 * cards, prints them, and rebuilds the refined list and elastic table in params.
 * read_parameter_lists checks the control-line counts against capacities, then handles the kinds
 * in the order theta, tau, other. For each kind, parchk sorts and validates both lists and merges
 * them. Elastic row numbers run on across kinds through a running base. print_current_values
 * reports atom angles and other parameters from model and params.
 */
#include "cycle/parameters.h"

#include <algorithm>
#include <string>

#include "common/constants.h"
#include "common/control.h"
#include "common/format.h"
#include "common/model.h"
#include "common/params.h"
#include "cycle/cycle_cards.h"
#include "io/listing.h"
#include "input/arrays.h"

namespace sarvoke {

std::string_view kind_label(int kind) {
  return kind == KIND_THETA ? "Theta" : kind == KIND_TAU ? "Tau  " : "Other";
}

// Parameter numbers stay below 1000: references and step codes pack them as
// 1000 x kind + number.
bool legal_parameter(int kind, int number) {
  if (number >= 1000) return false;
  if (kind == KIND_OTHER) return number >= 1 && number <= params.NOTHER;
  // Angle parameters are atom numbers. A theta needs at least three earlier atoms in the atom's
  // structure, and a tau needs two. For example, a structure with first 10 and last 20 allows
  // thetas 13..20 and taus 12..20.
  if (number < 1 || number > model.NATOM) return false;
  const int s = structure_of_atom(number);
  if (s == 0) return false;
  const StructureRow& st = model.structure[s];
  return number <= st.last && number >= st.first + (kind == KIND_THETA ? 3 : 2);
}

namespace {

// Serves as the number of an exhausted list, so that the merge always takes from the other list.
constexpr int kEndOfList = 1 << 30;  // beyond every legal parameter number

void report(int kind, int number, const char* what, const char* list) {
  pagctl(4, "parchk", 2);
  both(" ***  " + std::string(kind_label(kind)) + "(" + fI(number, 3) + what + list);
}

// Sorts a list in increasing order by exchanges with later, smaller entries,
// testing each entry when it reaches its final place.
void sort_and_check(std::vector<ListEntry>& list, int kind, const char* label,
                    std::vector<bool>& keep, int& errors) {
  keep.assign(list.size(), false);
  for (std::size_t i = 0; i < list.size(); ++i) {
    // After this pass list[i] is the smallest remaining entry, so equal numbers end up adjacent.
    // Three copies of 7 therefore give two "specified twice" reports and keep only the first.
    for (std::size_t j = i + 1; j < list.size(); ++j)
      if (list[j].number < list[i].number) std::swap(list[i], list[j]);
    if (i > 0 && list[i].number == list[i - 1].number) {
      report(kind, list[i].number, ") IS SPECIFIED TWICE - ", label);
      ++errors;
    } else if (!legal_parameter(kind, list[i].number)) {
      report(kind, list[i].number, ") IS ILLEGAL - ", label);
      ++errors;
    } else {
      keep[i] = true;
    }
  }
}

}  // namespace

int parchk(std::vector<ListEntry>& varied, std::vector<ListEntry>& elastic, int kind,
           int elastic_base, int& errors) {
  std::vector<bool> keep_v, keep_e;
  sort_and_check(varied, kind, "VARID", keep_v, errors);
  sort_and_check(elastic, kind, "ELAST", keep_e, errors);
  // Elastic rows follow the sorted elastic list.
  for (std::size_t e = 0; e < elastic.size(); ++e) {
    // Every elastic entry gets a row, including rejected ones, so that the row base + j + 1 used
    // in the merge matches position j of the sorted list.
    const int row = elastic_base + static_cast<int>(e) + 1;
    if (row <= cap::EPAR) params.elastic[row] = {elastic[e].bound, elastic[e].weight};
  }
  int added = 0;
  std::size_t i = 0, j = 0;
  auto append = [&](int number, int elastic_index) {
    if (params.NVPAR < cap::VPAR) {
      params.refined[++params.NVPAR] = {number, elastic_index};
    } else {
      ++params.NVPAR;  // counted, never stored: the capacity check stops the run
    }
    ++added;
  };
  // This is a merge of the two sorted lists, skipping entries that failed the checks. For example,
  // with varied {3,5}, elastic {5,8} and base 2, it appends (3,0), (5,3) and (8,4) and returns 3.
  // A number in both lists is appended once, with its elastic row.
  while (i < varied.size() || j < elastic.size()) {
    if (i < varied.size() && !keep_v[i]) {
      ++i;
      continue;
    }
    if (j < elastic.size() && !keep_e[j]) {
      ++j;
      continue;
    }
    const int v = i < varied.size() ? varied[i].number : kEndOfList;
    const int e = j < elastic.size() ? elastic[j].number : kEndOfList;
    if (v == e) {
      append(v, elastic_base + static_cast<int>(j) + 1);
      ++i, ++j;
    } else if (v < e) {
      append(v, 0);
      ++i;
    } else {
      append(e, elastic_base + static_cast<int>(j) + 1);
      ++j;
    }
  }
  return added;
}

namespace {

// The sum of two counts is capped rather than wrapped, so that the capacity check sees an
// oversized request.
int clamp_count(long long n) { return static_cast<int>(std::min<long long>(n, 2147483647LL)); }

std::vector<ListEntry> read_numbers(int n, std::string_view what) {
  std::vector<int> numbers(n);
  read_cycle_ints(n, numbers.data(), what);
  std::vector<ListEntry> list(n);
  for (int k = 0; k < n; ++k) list[k].number = numbers[k];
  return list;
}

// The card layout holds all numbers first, then all bounds, then all weights.
std::vector<ListEntry> read_elastic(int n, std::string_view what) {
  std::vector<ListEntry> list = read_numbers(n, what);
  std::vector<double> v(n);
  read_cycle_reals(n, v.data(), what);
  for (int k = 0; k < n; ++k) list[k].bound = v[k];
  read_cycle_reals(n, v.data(), what);
  for (int k = 0; k < n; ++k) list[k].weight = v[k];
  return list;
}

void print_numbers(const std::vector<ListEntry>& list, const char* title, bool extra_blank) {
  const int n = static_cast<int>(list.size());
  // Reserves one line per row of twelve numbers plus the blank, title and optional blank lines.
  // For example, n = 13 reserves 2 + 3 = 5.
  pagctl(4, "parchk", (n + 11) / 12 + 3);
  lst("");
  lst(title);
  if (extra_blank) lst("");
  std::string line;
  for (int k = 0; k < n; ++k) {
    line += fI(list[k].number, 5);
    if (k % 12 == 11 || k == n - 1) {
      lst(" " + line);
      line.clear();
    }
  }
}

void print_elastic_angles(const std::vector<ListEntry>& list, const char* title,
                          const char* column) {
  const int n = static_cast<int>(list.size());
  // Four entries per line, plus blank, title and header lines.
  pagctl(4, "parchk", (n + 3) / 4 + 5);
  lst("");
  lst(title);
  std::string head = " ";
  for (int k = 0; k < 4; ++k) head += std::string(column) + blanks(7);
  lst(head);
  std::string line = " ";
  for (int k = 0; k < n; ++k) {
    line += fI(list[k].number, 3) + fF(list[k].bound, 9, 2) + fF(list[k].weight, 7, 2) + blanks(6);
    if (k % 4 == 3 || k == n - 1) {
      lst(line);
      line = " ";
    }
  }
}

std::string other_tag(int k) {
  // A number outside the other-parameter table prints as a blank tag instead of indexing
  // params.other.
  if (k < 1 || k > params.NOTHER) return "    ( 0)";
  return params.other[k].name + "(" + fI(params.other[k].owner, 2) + ")";
}

void print_varied_others(const std::vector<ListEntry>& list) {
  const int n = static_cast<int>(list.size());
  // Each row of twelve takes two lines, one for numbers and one for name tags.
  pagctl(4, "parchk", 2 * ((n + 11) / 12) + 2);
  lst("");
  lst(" Refined Other Parameters");
  for (int b = 0; b < n; b += 12) {
    std::string numbers = " ", names;
    for (int k = b; k < n && k < b + 12; ++k) {
      numbers += fI(list[k].number, 10);
      names += "  " + other_tag(list[k].number);
    }
    lst(numbers);
    lst(names);
  }
}

void print_elastic_others(const std::vector<ListEntry>& list) {
  const int n = static_cast<int>(list.size());
  pagctl(4, "parchk", (n + 2) / 3 + 3);
  lst("");
  lst(" Elastically Bound Other Parameters");
  std::string head = " ";
  for (int k = 0; k < 3; ++k) head += "Other" + blanks(11) + "Bound    Wt" + blanks(7);
  lst(head);
  std::string line = " ";
  for (int k = 0; k < n; ++k) {
    line += fI(list[k].number, 3) + " " + other_tag(list[k].number) + fF(list[k].bound, 9, 2) +
            fF(list[k].weight, 7, 2) + blanks(6);
    if (k % 3 == 2 || k == n - 1) {
      lst(line);
      line = " ";
    }
  }
}

}  // namespace

int read_parameter_lists() {
  int errors = 0;
  params.NVPAR = 0;
  params.NTHREF = params.NTAREF = params.NOTREF = 0;
  params.NTHEL = params.NTAEL = params.NOTEL = 0;
  struct KindLists {
    int kind, kv, ke;
    const char *varied_title, *elastic_title, *column, *what_v, *what_e;
  };
  const KindLists kinds[3] = {
      {KIND_THETA, KW_VH, KW_EH, " Refined Thetas", " Elastically Bound Thetas",
       "Theta  Bound    Wt", "THE VARIED THETAS", "THE ELASTIC THETAS"},
      {KIND_TAU, KW_VT, KW_ET, " Refined Taus", " Elastically Bound Taus", "Tau    Bound    Wt",
       "THE VARIED TAUS", "THE ELASTIC TAUS"},
      {KIND_OTHER, KW_VO, KW_EO, nullptr, nullptr, nullptr, "THE VARIED OTHERS",
       "THE ELASTIC OTHERS"}};
  // The counts come from the control line: check them against the
  // capacities before any list is read or stored.
  long long n_elastic = 0;
  for (const KindLists& k : kinds) {
    // Every count is checked before any card is read, so oversized lists are reported before
    // storage.
    arrchk_use("VARY", clamp_count(static_cast<long long>(ctl[k.kv]) + ctl[k.ke]));
    n_elastic += ctl[k.ke];
  }
  arrchk_use("EPAR", clamp_count(n_elastic));
  int base = 0;
  int vary_counts[3] = {};
  for (const KindLists& k : kinds) {
    std::vector<ListEntry> varied, elastic;
    if (ctl[k.kv] > 0) {
      varied = read_numbers(ctl[k.kv], k.what_v);
      if (k.kind == KIND_OTHER)
        print_varied_others(varied);
      else
        print_numbers(varied, k.varied_title, k.kind == KIND_TAU);
    }
    if (ctl[k.ke] > 0) {
      elastic = read_elastic(ctl[k.ke], k.what_e);
      if (k.kind == KIND_OTHER)
        print_elastic_others(elastic);
      else
        print_elastic_angles(elastic, k.elastic_title, k.column);
    }
    const int added = parchk(varied, elastic, k.kind, base, errors);
    const int n_el = static_cast<int>(elastic.size());
    // Elastic counts include rejected entries, because each of them still holds a row.
    if (k.kind == KIND_THETA) params.NTHREF = added, params.NTHEL = n_el;
    if (k.kind == KIND_TAU) params.NTAREF = added, params.NTAEL = n_el;
    if (k.kind == KIND_OTHER) params.NOTREF = added, params.NOTEL = n_el;
    // The index kind - 1 relies on the kinds being numbered 1 to 3.
    vary_counts[k.kind - 1] = static_cast<int>(varied.size() + elastic.size());
    base += n_el;
  }
  // These checks repeat the capacity tests with the counts actually read and merged, and with
  // NVPAR after all three kinds.
  arrchk_use("EPAR", params.NTHEL + params.NTAEL + params.NOTEL);
  for (int c : vary_counts) arrchk_use("VARY", c);
  arrchk_use("VPAR", params.NVPAR);
  return errors;
}

void print_current_values() {
  pagctl(4, "cycler", 3);
  lst("");
  lst("-===  Current Values of Parameters  ===");
  const int top = std::max(model.NATOM, params.NOTHER);
  // The report prints in blocks of ten numbers up to the larger of the atom count and the
  // other-parameter count. A block prints theta and tau rows only while it starts within the
  // atoms, and other rows only while it starts within the others.
  for (int k0 = 1; k0 <= top; k0 += 10) {
    const int k1 = std::min(k0 + 9, top);
    const bool atoms = k0 <= model.NATOM, others = k0 <= params.NOTHER;
    pagctl(4, "cycler", atoms && others ? 6 : 4);
    lst("");
    std::string numbers = blanks(4);
    for (int k = k0; k <= k1; ++k) numbers += fI(k, 10);
    lst(numbers);
    if (atoms) {
      std::string theta = " Theta ", tau = " Tau   ";
      for (int k = k0; k <= std::min(k1, model.NATOM); ++k) {
        theta += fF(model.atom[k].theta * RTOD, 10, 3);
        tau += fF(model.atom[k].tau * RTOD, 10, 3);
      }
      lst(theta);
      lst(tau);
    }
    if (others) {
      std::string values = " Other ", names = blanks(7);
      for (int k = k0; k <= std::min(k1, params.NOTHER); ++k) {
        // Other parameters are printed scaled by their own factor, while angles are converted to
        // degrees with RTOD.
        values += fF(params.other[k].value * params.other[k].factor, 10, 5);
        names += "  " + other_tag(k);
      }
      lst(values);
      lst(names);
    }
  }
}

}  // namespace sarvoke
