#include "import/model_import.h"

#include <gemmi/elem.hpp>
#include <gemmi/model.hpp>
#include <gemmi/qcp.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <sstream>

#include "common/constants.h"
#include "common/model.h"
#include "geometry/helpers.h"
#include "geometry/linked.h"
#include "geometry/molecule.h"
#include "import/helix_fit.h"
#include "input/contact_input.h"

namespace sarvoke {

namespace {

constexpr double kDeg = 180.0 / PI;

struct ResAtom {
  std::string name;
  gemmi::El el = gemmi::El::X;
  double occ = 1;
  double xyz[3] = {0, 0, 0};
};

using ResAtoms = std::vector<ResAtom>;

// The atoms of a residue, first conformer only.
ResAtoms atoms_of(const gemmi::Residue& r) {
  ResAtoms out;
  std::set<std::string> seen;
  for (const gemmi::Atom& a : r.atoms) {
    if (!seen.insert(a.name).second) continue;
    ResAtom x;
    x.name = a.name;
    x.el = a.element.elem;
    x.occ = a.occ;
    x.xyz[0] = a.pos.x;
    x.xyz[1] = a.pos.y;
    x.xyz[2] = a.pos.z;
    out.push_back(x);
  }
  return out;
}

int find_atom(const ResAtoms& r, const std::string& name) {
  for (std::size_t k = 0; k < r.size(); ++k)
    if (r[k].name == name) return static_cast<int>(k);
  return -1;
}

double bond_limit(const ResAtom& a, const ResAtom& b) {
  const gemmi::Element ea(a.el), eb(b.el);
  const double ra = ea.elem == gemmi::El::X ? 0.77 : ea.covalent_r();
  const double rb = eb.elem == gemmi::El::X ? 0.77 : eb.covalent_r();
  return ra + rb + 0.4;
}

bool bonded(const ResAtom& a, const ResAtom& b) {
  const double d = distance3(a.xyz, b.xyz);
  return d > 0.4 && d < bond_limit(a, b);
}

// Species of the built-in scattering factors by element; 0 for none.
int species_of(gemmi::El el) {
  switch (el) {
    case gemmi::El::H:
    case gemmi::El::D: return 1;
    case gemmi::El::C: return 2;
    case gemmi::El::N: return 3;
    case gemmi::El::O: return 4;
    case gemmi::El::P: return 7;
    case gemmi::El::S: return 8;
    default: return 0;
  }
}

// Program-frame Cartesian coordinates: the fractional coordinates of the
// model's cell put through the orthogonalisation of the deck's cell.
struct Frame {
  const gemmi::UnitCell* gcell = nullptr;
  UnitCell pcell;
  bool rotate = false;
  double Q[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double origin[3] = {0, 0, 0};
  void apply(double* x) const {
    if (gcell) {
      const gemmi::Fractional f = gcell->fractionalize(gemmi::Position(x[0], x[1], x[2]));
      const double u[3] = {f.x, f.y, f.z};
      for (int r = 0; r < 3; ++r)
        x[r] = pcell.O[3 * r] * u[0] + pcell.O[3 * r + 1] * u[1] + pcell.O[3 * r + 2] * u[2];
    }
    if (rotate) {
      for (int k = 0; k < 3; ++k) x[k] -= origin[k];
      rotate3(Q, x);
    }
  }
};

bool parse_pair(const std::string& s, char sep, std::string& a, std::string& b) {
  const std::size_t k = s.find(sep);
  if (k == std::string::npos || k == 0 || k + 1 >= s.size()) return false;
  a = s.substr(0, k);
  b = s.substr(k + 1);
  return true;
}

std::string link_name(const std::string& base, char suffix, const std::set<std::string>& taken) {
  for (char c = suffix; c <= '9'; ++c) {
    std::string n = base.size() < 4 ? base + c : base.substr(0, 3) + c;
    if (!taken.count(n)) return n;
  }
  return base.substr(0, 3) + '*';
}

// Text of a real in a 10-column field with as many decimals (up to `most`)
// as leave one blank in front.
std::string real_field(double v, int most) {
  char buf[64];
  for (int d = most; d >= 0; --d) {
    std::snprintf(buf, sizeof buf, "%10.*f", d, v + 0.0);
    if (std::string(buf).size() <= 10 && buf[0] == ' ') return buf;
  }
  std::snprintf(buf, sizeof buf, "%10.3e", v);
  return buf;
}

double read_back(const std::string& field) { return std::strtod(field.c_str(), nullptr); }

std::string int_field(long v, int width = 5) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%*ld", width, v);
  return buf;
}

std::string name_field(const std::string& n) {
  std::string s = n.substr(0, 4);
  s.resize(4, ' ');
  return s;
}

void wrap12(std::ostringstream& os, const std::vector<int>& v) {
  for (std::size_t k = 0; k < v.size(); ++k) {
    os << int_field(v[k]);
    if (k % 12 == 11 || k + 1 == v.size()) os << '\n';
  }
}

}  // namespace

bool import_model(const gemmi::Structure& st, const ModelChoice& choice, ImportedModel& m,
                  std::string& why) {
  m = ImportedModel{};
  if (st.models.empty() || st.models[0].chains.empty()) {
    why = "the model holds no atoms";
    return false;
  }
  const gemmi::Model& model0 = st.models[0];
  // The residue.
  const gemmi::Chain* chain = &model0.chains[0];
  int idx = 0;
  if (!choice.residue.empty()) {
    std::string cname, num;
    if (!parse_pair(choice.residue, '/', cname, num)) {
      why = "--residue wants CHAIN/NUMBER, not \"" + choice.residue + "\"";
      return false;
    }
    chain = nullptr;
    for (const gemmi::Chain& c : model0.chains)
      if (c.name == cname) chain = &c;
    if (!chain) {
      why = "the model has no chain " + cname;
      return false;
    }
    char* end = nullptr;
    const long n = std::strtol(num.c_str(), &end, 10);
    idx = -1;
    for (std::size_t k = 0; k < chain->residues.size(); ++k)
      if (*end == '\0' && chain->residues[k].seqid.num.value == n) idx = static_cast<int>(k);
    if (idx < 0) {
      why = "chain " + cname + " has no residue " + num;
      return false;
    }
  }
  const auto& residues = chain->residues;
  const int nres = static_cast<int>(residues.size());
  if (nres < 2) {
    why = "chain " + chain->name + " holds one residue: a helix needs two at least";
    return false;
  }
  std::vector<ResAtoms> res(nres);
  for (int k = 0; k < nres; ++k) res[k] = atoms_of(residues[k]);
  const ResAtoms& here = res[idx];
  if (here.size() < 3) {
    why = "the residue has fewer than three atoms";
    return false;
  }
  // With the three link atoms the structure must stay within the 1000 atoms
  // a deck may hold.
  if (here.size() > 997) {
    why = "the residue has " + std::to_string(here.size()) + " atoms; a deck holds 997 and its links";
    return false;
  }

  // The link: this residue's atom bonded to the next residue's.
  std::string out_name, in_name;
  const int pair_from = idx + 1 < nres ? idx : idx - 1;
  if (!choice.link.empty()) {
    if (!parse_pair(choice.link, ',', out_name, in_name)) {
      why = "--link wants OUT,IN, not \"" + choice.link + "\"";
      return false;
    }
  } else {
    double best = 1e30;
    for (const ResAtom& a : res[pair_from])
      for (const ResAtom& b : res[pair_from + 1]) {
        const double d = distance3(a.xyz, b.xyz);
        if (d < bond_limit(a, b) && d < best) {
          best = d;
          out_name = a.name;
          in_name = b.name;
        }
      }
    if (out_name.empty()) {
      why = "no bond between residues " + std::to_string(residues[pair_from].seqid.num.value) +
            " and " + std::to_string(residues[pair_from + 1].seqid.num.value) +
            " was found; name the link atoms with --link";
      return false;
    }
  }
  const int out_k = find_atom(here, out_name), in_k = find_atom(here, in_name);
  if (out_k < 0 || in_k < 0 || out_k == in_k) {
    why = "the residue lacks the link atoms " + out_name + " and " + in_name;
    return false;
  }

  // Bonds inside the residue, and the path from the incoming link atom to
  // the outgoing one: its second atom is the third atom of the structure.
  const int na = static_cast<int>(here.size());
  std::vector<std::vector<int>> nb(na);
  for (int a = 0; a < na; ++a)
    for (int b = a + 1; b < na; ++b)
      if (bonded(here[a], here[b])) {
        nb[a].push_back(b);
        nb[b].push_back(a);
      }
  std::vector<int> from(na, -2);
  {
    std::deque<int> q{in_k};
    from[in_k] = -1;
    while (!q.empty()) {
      const int a = q.front();
      q.pop_front();
      for (int b : nb[a])
        if (from[b] == -2) {
          from[b] = a;
          q.push_back(b);
        }
    }
  }
  if (from[out_k] == -2) {
    why = "no chain of bonds leads from " + in_name + " to " + out_name + " in the residue";
    return false;
  }
  std::vector<int> path;  // in .. out
  for (int a = out_k; a != -1; a = from[a]) path.push_back(a);
  std::reverse(path.begin(), path.end());
  const int second_k = path[1];

  // Frame and cell.  First try the model's own cell: its c axis must be the
  // helix axis and hold a whole number of repeats.
  Frame frame;
  const bool has_cell = st.cell.is_crystal() && st.cell.a > 1.0;
  if (has_cell) {
    frame.gcell = &st.cell;
    if (!derive_unit_cell(st.cell.a, st.cell.b, st.cell.c, st.cell.alpha / kDeg,
                          st.cell.beta / kDeg, st.cell.gamma / kDeg, frame.pcell))
      frame.gcell = nullptr;
  }
  auto framed = [&](std::vector<ResAtoms>& r) {
    r = std::vector<ResAtoms>(nres);
    for (int k = 0; k < nres; ++k) {
      r[k] = res[k];
      for (ResAtom& a : r[k]) frame.apply(a.xyz);
    }
  };
  // Pairs of the same atom in consecutive residues, for the screw.
  auto step_pairs = [&](const std::vector<ResAtoms>& r, std::vector<gemmi::Position>& p1,
                        std::vector<gemmi::Position>& p2) {
    p1.clear();
    p2.clear();
    for (int k = 0; k + 1 < nres; ++k)
      for (const ResAtom& a : here) {
        const int i = find_atom(r[k], a.name), j = find_atom(r[k + 1], a.name);
        if (i < 0 || j < 0) continue;
        const double* x = r[k][i].xyz;
        const double* y = r[k + 1][j].xyz;
        p1.emplace_back(x[0], x[1], x[2]);
        p2.emplace_back(y[0], y[1], y[2]);
      }
  };
  auto fit = [&](const std::vector<ResAtoms>& r, Screw& s) {
    std::vector<gemmi::Position> p1, p2;
    step_pairs(r, p1, p2);
    if (p1.size() < 3) return false;
    const gemmi::SupResult sup = gemmi::superpose_positions(p2.data(), p1.data(), p1.size(),
                                                            nullptr);
    const gemmi::Mat33& A = sup.transform.mat;
    const double R[9] = {A.a[0][0], A.a[0][1], A.a[0][2], A.a[1][0], A.a[1][1],
                         A.a[1][2], A.a[2][0], A.a[2][1], A.a[2][2]};
    const double t[3] = {sup.transform.vec.x, sup.transform.vec.y, sup.transform.vec.z};
    return screw_from_motion(R, t, s);
  };
  std::vector<ResAtoms> pres;
  framed(pres);
  Screw screw;
  if (!fit(pres, screw)) {
    why = "the residues are not related by a helix (no turn from one to the next)";
    return false;
  }
  m.fitted_twist = screw.twist * kDeg;
  m.fitted_rise = screw.rise;
  m.hand = screw.twist < 0 ? -1 : 1;
  int U = 0, T = 0;
  if (!choice.helix.empty()) {
    std::string u, t;
    char* e1 = nullptr;
    char* e2 = nullptr;
    long lu = 0, lt = 0;
    if (parse_pair(choice.helix, '/', u, t)) {
      lu = std::strtol(u.c_str(), &e1, 10);
      lt = std::strtol(t.c_str(), &e2, 10);
    }
    if (!e1 || !e2 || *e1 || *e2 || lu < 1 || lt < 1 || lu > 999 || lt > 999) {
      why = "--helix wants U/T (U residues in T turns, whole numbers from 1 to 999), not \"" +
            choice.helix + "\"";
      return false;
    }
    U = static_cast<int>(lu);
    T = static_cast<int>(lt);
  } else {
    if (!helix_symmetry(screw.twist, 0.25 / kDeg, 100, U, T)) {
      char buf[160];
      std::snprintf(buf, sizeof buf,
                    "no helix of up to 100 residues has a twist of %.2f degrees per residue; "
                    "give the symmetry with --helix",
                    std::fabs(m.fitted_twist));
      why = buf;
      return false;
    }
    m.symmetry_estimated = true;
  }
  // The model's cell holds the helix when c is along the axis and is a
  // whole number of repeats.
  int repeats = 0;
  if (frame.gcell) {
    const double along = std::fabs(screw.axis[2]);
    const double k = frame.pcell.c / (U * screw.rise);
    const long kr = k > 0 && k < 1000 ? std::lround(k) : 0;
    if (along > std::cos(0.2 / kDeg) && kr >= 1 && kr * U <= 999 &&
        std::fabs(frame.pcell.c / (kr * U) - screw.rise) < 0.01)
      repeats = static_cast<int>(kr);
  }
  if (repeats == 0) {
    // A cell of our own: the helix axis along z through the origin, a square
    // cell wide enough for the helix, c one repeat.
    const gemmi::UnitCell* gc = frame.gcell;
    frame = Frame{};
    std::vector<ResAtoms> raw;
    framed(raw);  // plain Cartesian
    Screw s;
    if (!fit(raw, s)) {
      why = "the residues are not related by a helix (no turn from one to the next)";
      return false;
    }
    // Any direction across the axis for x.
    double e1[3] = {1, 0, 0};
    if (std::fabs(s.axis[0]) > 0.9) {
      e1[0] = 0;
      e1[1] = 1;
    }
    const double d = e1[0] * s.axis[0] + e1[1] * s.axis[1] + e1[2] * s.axis[2];
    for (int k = 0; k < 3; ++k) e1[k] -= d * s.axis[k];
    const double n1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
    for (double& v : e1) v /= n1;
    double e2[3];
    cross3(s.axis, e1, e2);
    for (int k = 0; k < 3; ++k) {
      frame.Q[k] = e1[k];
      frame.Q[3 + k] = e2[k];
      frame.Q[6 + k] = s.axis[k];
      frame.origin[k] = s.point[k];
    }
    frame.rotate = true;
    double rmax = 0;
    for (const ResAtoms& r : raw)
      for (const ResAtom& a : r) {
        double x[3] = {a.xyz[0], a.xyz[1], a.xyz[2]};
        frame.apply(x);
        rmax = std::max(rmax, std::hypot(x[0], x[1]));
      }
    const double edge = std::ceil(2 * rmax + 10.0);
    if (!derive_unit_cell(edge, edge, U * s.rise, PI / 2, PI / 2, PI / 2, frame.pcell)) {
      why = "the helix has no rise";
      return false;
    }
    framed(pres);
    screw = s;
    repeats = 1;
    m.own_cell = true;
    if (gc) m.notes.push_back("the model's cell does not hold the helix along c: a cell of its own");
  }
  m.units = U * repeats;
  m.turns = T * repeats;
  const UnitCell& pc = frame.pcell;
  m.cell[0] = pc.a;
  m.cell[1] = pc.b;
  m.cell[2] = pc.c;
  m.cell[3] = pc.alpha * kDeg;
  m.cell[4] = pc.beta * kDeg;
  m.cell[5] = pc.gamma * kDeg;
  m.sense = (m.own_cell || screw.axis[2] > 0) ? 1 : -1;
  const double twist = 2 * PI * m.hand * m.turns / m.units;
  const double rise = pc.c / m.units;

  // The deck's helix step in the deck's frame: about z through q, upwards
  // for sense up (downwards, turned the same way about the travel, for
  // sense down).
  std::vector<ResAtoms> prs = pres;
  Screw step;
  {
    std::vector<gemmi::Position> p1, p2;
    step_pairs(prs, p1, p2);
    std::vector<double> a, b;
    for (std::size_t k = 0; k < p1.size(); ++k) {
      a.insert(a.end(), {p1[k].x, p1[k].y, p1[k].z});
      b.insert(b.end(), {p2[k].x, p2[k].y, p2[k].z});
    }
    double q[3];
    axis_point_along_z(a.data(), b.data(), static_cast<int>(p1.size()), m.sense * twist, q);
    step.axis[0] = 0;
    step.axis[1] = 0;
    step.axis[2] = m.sense;
    step.point[0] = q[0];
    step.point[1] = q[1];
    step.point[2] = 0;
    step.twist = twist;
    step.rise = rise;
  }

  // The structure's atoms: the previous residue's link atom, the incoming
  // link atom, the next atom on the path, the rest of the residue by bonds,
  // then the next residue's two link atoms.
  const ResAtoms& ph = prs[idx];
  std::set<std::string> taken;
  for (const ResAtom& a : ph) taken.insert(a.name);
  std::vector<int> order{in_k, second_k};  // residue atom indices, numbered from 2
  std::vector<int> number(na, 0);
  number[in_k] = 2;
  number[second_k] = 3;
  std::vector<int> prec_of(na, 0);
  std::vector<char> loose(na, 0);  // hung on an atom it is not bonded to
  prec_of[in_k] = 1;
  prec_of[second_k] = 2;
  {
    std::deque<int> q{second_k};
    while (!q.empty()) {
      const int a = q.front();
      q.pop_front();
      for (int b : nb[a])
        if (number[b] == 0) {
          number[b] = static_cast<int>(order.size()) + 2;
          prec_of[b] = number[a];
          order.push_back(b);
          q.push_back(b);
        }
    }
    // Atoms bonded only through the incoming link atom (or not at all) hang
    // on the nearest atom placed from the third on.
    for (bool more = true; more;) {
      more = false;
      for (int b = 0; b < na; ++b) {
        if (number[b] != 0) continue;
        int best = -1;
        double bd = 1e30;
        for (int a : order)
          if (number[a] >= 3) {
            const double d = distance3(ph[a].xyz, ph[b].xyz);
            if (d < bd) bd = d, best = a;
          }
        number[b] = static_cast<int>(order.size()) + 2;
        prec_of[b] = number[best];
        loose[b] = 1;
        order.push_back(b);
        more = true;
      }
    }
  }
  std::map<gemmi::El, int> type_of;
  auto type_index = [&](gemmi::El el) {
    const int sp = species_of(el);
    if (sp == 0) return 0;
    auto it = type_of.find(el);
    if (it != type_of.end()) return it->second;
    m.type_codes.push_back(sp);
    const int t = static_cast<int>(m.type_codes.size());
    type_of[el] = t;
    return t;
  };
  std::vector<DeckAtom>& atoms = m.atoms;
  {
    DeckAtom prev;
    prev.name = link_name(out_name, '0', taken);
    taken.insert(prev.name);
    prev.occupancy = 0;
    prev.type = type_index(ph[out_k].el);
    if (idx > 0 && find_atom(prs[idx - 1], out_name) >= 0) {
      const ResAtom& a = prs[idx - 1][find_atom(prs[idx - 1], out_name)];
      std::copy(a.xyz, a.xyz + 3, prev.xyz);
    } else {
      apply_screw(step, -1, ph[out_k].xyz, prev.xyz);
    }
    atoms.push_back(prev);
  }
  for (int a : order) {
    DeckAtom d;
    d.name = ph[a].name.substr(0, 4);
    d.occupancy = ph[a].occ;
    d.type = type_index(ph[a].el);
    d.precursor = prec_of[a];
    std::copy(ph[a].xyz, ph[a].xyz + 3, d.xyz);
    atoms.push_back(d);
  }
  const int second_in = number[second_k];
  for (int k = 0; k < 2; ++k) {
    const int src = k == 0 ? in_k : second_k;
    DeckAtom d;
    d.name = link_name(ph[src].name, '2', taken);
    taken.insert(d.name);
    d.occupancy = 0;
    d.type = type_index(ph[src].el);
    d.precursor = k == 0 ? number[out_k] : static_cast<int>(atoms.size());
    const int j = idx + 1 < nres ? find_atom(prs[idx + 1], ph[src].name) : -1;
    if (j >= 0)
      std::copy(prs[idx + 1][j].xyz, prs[idx + 1][j].xyz + 3, d.xyz);
    else
      apply_screw(step, 1, ph[src].xyz, d.xyz);
    atoms.push_back(d);
  }
  const int n = static_cast<int>(atoms.size());
  const int next_in = n - 1, next_second = n;
  m.closures = {{next_in, 2, 1}, {next_second, second_in, 1}, {1, number[out_k], -1}};

  auto X = [&](int k) { return atoms[k - 1].xyz; };
  auto P = [&](int k) { return k == 2 || k == 3 ? k - 1 : atoms[k - 1].precursor; };
  // The link seen from both ends must be one link, or the helix cannot
  // close: the previous residue's atom takes the bond and angle the next
  // residue's atoms have (keeping its torsion about the bond to the third
  // atom), and the next residue's second atom the bond of the residue's own.
  {
    double c0[3];
    const double t = torsion_angle(X(4), X(3), X(2), X(1));
    placeAtom(X(2), X(3), X(4), distance3(X(number[out_k]), X(next_in)),
              bond_angle(X(number[out_k]), X(next_in), X(next_second)), t, c0);
    std::copy(c0, c0 + 3, atoms[0].xyz);
  }

  // Internal coordinates.  The second and third atoms hang on the atom
  // before them; from the fourth on the precursor's precursors frame the
  // torsion.
  atoms[1].bond = distance3(X(2), X(1));
  atoms[2].bond = distance3(X(3), X(2));
  atoms[2].tau = bond_angle(X(1), X(2), X(3)) * kDeg;
  for (int i = 4; i <= n; ++i) {
    const int a = P(i), b = P(a), c = P(b);
    atoms[i - 1].bond = distance3(X(i), X(a));
    atoms[i - 1].tau = bond_angle(X(b), X(a), X(i)) * kDeg;
    atoms[i - 1].theta = torsion_angle(X(c), X(b), X(a), X(i)) * kDeg;
  }
  atoms[next_second - 1].bond = atoms[2].bond;

  // Theta ties: atoms hanging on the same precursor turn together, led by
  // the one on the path through the residue (else the first).
  std::vector<int> on_path(n + 1, 0);
  for (int k = 1; k <= n; ++k) on_path[k] = k <= 3 || k >= next_in;
  for (int a : path) on_path[number[a]] = 1;
  std::vector<char> loose_atom(n + 1, 0);
  for (int a = 0; a < na; ++a) loose_atom[number[a]] = loose[a];
  for (int p = 3; p <= n; ++p) {
    std::vector<int> kids;
    for (int i = 4; i <= n; ++i)
      if (P(i) == p && !loose_atom[i]) kids.push_back(i);
    if (kids.size() < 2) continue;
    int lead = kids[0];
    for (int i : kids)
      if (on_path[i]) lead = i;
    for (int i : kids)
      if (i != lead) m.ties.emplace_back(i, lead);
  }
  // Refined thetas: the torsions along the path, except those about bonds
  // held planar (within 20 degrees of cis or trans).
  for (int i = 4; i <= n; ++i) {
    if (!on_path[i]) continue;
    bool dependent = false;
    for (auto& t : m.ties) dependent = dependent || t.first == i;
    const double th = std::fabs(atoms[i - 1].theta);
    if (!dependent && th > 20.0 && th < 160.0) m.varied_thetas.push_back(i);
  }

  // Placement of the root atom (the third): S its distance from the axis,
  // Mu its azimuth, W its height.
  const double* r = X(3);
  const double qx = step.point[0], qy = step.point[1];
  const double* O = pc.O.data();
  m.U = qx / O[0];
  m.V = (qy - O[3] * m.U) / O[4];
  m.W = (r[2] - O[6] * m.U - O[7] * m.V) / O[8];
  m.mu = std::atan2(r[1] - qy, r[0] - qx) * kDeg;
  m.S = std::hypot(r[0] - qx, r[1] - qy);

  // Other chains holding the same residue: copies of the helix turned about
  // and moved along their own axes (parallel to this one) become positions.
  for (const gemmi::Chain& other : model0.chains) {
    if (&other == chain) continue;
    const gemmi::Residue* twin = nullptr;
    for (const gemmi::Residue& rr : other.residues)
      if (rr.seqid.num.value == residues[idx].seqid.num.value) twin = &rr;
    if (!twin) {
      m.notes.push_back("chain " + other.name + " has no residue " +
                        std::to_string(residues[idx].seqid.num.value) + ": left out");
      continue;
    }
    ResAtoms t = atoms_of(*twin);
    for (ResAtom& a : t) frame.apply(a.xyz);
    std::vector<gemmi::Position> p1, p2;
    for (const ResAtom& a : ph) {
      const int j = find_atom(t, a.name);
      if (j < 0) continue;
      p1.emplace_back(a.xyz[0], a.xyz[1], a.xyz[2]);
      p2.emplace_back(t[j].xyz[0], t[j].xyz[1], t[j].xyz[2]);
    }
    bool ok = p1.size() == ph.size() && p1.size() >= 3;
    gemmi::SupResult sup{};
    if (ok) {
      sup = gemmi::superpose_positions(p2.data(), p1.data(), p1.size(), nullptr);
      ok = sup.rmsd < 0.01;
    }
    const gemmi::Mat33& G = sup.transform.mat;
    ok = ok && std::fabs(G.a[0][2]) + std::fabs(G.a[1][2]) + std::fabs(G.a[2][0]) +
                       std::fabs(G.a[2][1]) < 1e-3 && std::fabs(std::fabs(G.a[2][2]) - 1) < 1e-3;
    if (!ok) {
      m.notes.push_back("chain " + other.name +
                        " is not a copy of the helix on an axis parallel to its own: left out");
      continue;
    }
    ImportedModel::Position pos;
    pos.chain = other.name;
    pos.sense = G.a[2][2] > 0 ? m.sense : -m.sense;
    // Z(mu') D' = G Z(mu) D: the first column of G Z(mu) D D' gives mu'.
    const double c = std::cos(m.mu / kDeg), sn = std::sin(m.mu / kDeg);
    const double a00 = G.a[0][0] * c + G.a[0][1] * sn, a10 = G.a[1][0] * c + G.a[1][1] * sn;
    pos.mu = std::atan2(a10, a00) * kDeg;
    const double T1[3] = {O[0] * m.U, O[3] * m.U + O[4] * m.V, O[6] * m.U + O[7] * m.V + O[8] * m.W};
    double T2[3];
    for (int k = 0; k < 3; ++k)
      T2[k] = G.a[k][0] * T1[0] + G.a[k][1] * T1[1] + G.a[k][2] * T1[2] +
              sup.transform.vec.at(k);
    const double* F = pc.F.data();
    pos.U = F[0] * T2[0];
    pos.V = F[3] * T2[0] + F[4] * T2[1];
    pos.W = F[6] * T2[0] + F[7] * T2[1] + F[8] * T2[2];
    m.more_positions.push_back(pos);
  }

  const std::string cname = chain->name;
  m.chain = cname;
  const std::string rnum = std::to_string(residues[idx].seqid.num.value);
  m.title = "Imported from " + choice.source + ": residue " + residues[idx].name + " " + cname +
            "/" + rnum;
  // The residue's name goes to the model files of the runs of the deck.
  const std::string& rname = residues[idx].name;
  const bool nameable = !rname.empty() && rname.size() <= 3 &&
                        std::all_of(rname.begin(), rname.end(),
                                    [](unsigned char c) { return std::isalnum(c) != 0; });
  m.structure_title = (nameable ? "RESN=" + rname + " " : std::string()) + rname + " " + cname +
                      "/" + rnum +
                      " with the previous residue's " + out_name + " and the next residue's " +
                      in_name + " and " + ph[second_k].name;
  if (m.title.size() > 72) m.title.resize(72);
  if (m.structure_title.size() > 72) m.structure_title.resize(72);
  for (const DeckAtom& a : atoms)
    if (a.type == 0 && a.occupancy > 0)
      m.notes.push_back("atom " + a.name + " has no built-in scattering species: type 0");

  // Closure as the deck's helix step sees it.
  for (const Closure& c : m.closures) {
    double y[3];
    apply_screw(step, c.steps, X(c.partner), y);
    m.closure_deviation = std::max(m.closure_deviation, distance3(X(c.atom), y));
  }
  return true;
}

namespace {

// The epsilons that turn the oriented residue onto the model's: the residue
// built and oriented by the program's kernels from the deck's values, then
// compared with the model's in the base-residue frame.
// The root is the third atom: its precursor is the second, and that one's the
// first.
void place_epsilons(ImportedModel& m, const std::vector<Vec3>& built, const double* pbase_root,
                    const double* pbase_prec, const double* pbase_pp) {
  const int r = m.root, p = r - 1, pp = r - 2;
  double M[9];
  frame_rotation(built[r].data(), built[p].data(), built[pp].data(), pbase_root, pbase_prec,
                 pbase_pp, M);
  double e[3];
  epsilons_123(M, e);
  for (int k = 0; k < 3; ++k) m.eps[k] = e[k] * kDeg;
}

// Base-residue frame of a model point: p = D Z(-Mu) (x - T).
void to_base(const ImportedModel& m, const UnitCell& pc, const double* x, double* p) {
  const double T[3] = {pc.O[0] * m.U, pc.O[3] * m.U + pc.O[4] * m.V,
                       pc.O[6] * m.U + pc.O[7] * m.V + pc.O[8] * m.W};
  const double d[3] = {x[0] - T[0], x[1] - T[1], x[2] - T[2]};
  const double c = std::cos(m.mu / kDeg), s = std::sin(m.mu / kDeg);
  p[0] = c * d[0] + s * d[1];
  p[1] = m.sense * (-s * d[0] + c * d[1]);
  p[2] = m.sense * d[2];
}

// The deck's residue as the geometry kernels take it (atoms from 1).
struct DeckChain {
  int n;
  std::vector<int> prec;
  std::vector<double> bond, tau, theta;
  std::vector<Vec3> xyz;
  std::vector<unsigned char> notes;
  explicit DeckChain(const ImportedModel& m)
      : n(static_cast<int>(m.atoms.size())), prec(n + 1, 0), bond(n + 1, 0), tau(n + 1, 0),
        theta(n + 1, 0), xyz(n + 1, Vec3{0, 0, 0}), notes(n + 1, 0) {
    for (int i = 1; i <= n; ++i) {
      prec[i] = m.atoms[i - 1].precursor;
      bond[i] = m.atoms[i - 1].bond;
      tau[i] = m.atoms[i - 1].tau / kDeg;
      theta[i] = m.atoms[i - 1].theta / kDeg;
    }
  }
  ChainArrays arrays() { return {prec.data(), bond.data(), tau.data(), theta.data(), xyz.data()}; }
};

// The residue built and oriented (no epsilons) from the deck's values.
std::vector<Vec3> built_oriented(const ImportedModel& m) {
  DeckChain d(m);
  buildStructure(d.arrays(), 1, d.n, d.notes.data());
  orientStructure(d.xyz.data(), d.prec.data(), 1, d.n, m.root);
  return d.xyz;
}

}  // namespace

double rebuilt_deviation(const ImportedModel& m) {
  DeckChain d(m);
  const int n = d.n;
  const ChainArrays c = d.arrays();
  const std::vector<Vec3>& xyz = d.xyz;
  std::vector<unsigned char>& notes = d.notes;
  StructureSpec shape;
  shape.first = 1;
  shape.last = n;
  shape.root = m.root;
  shape.order = 123;
  for (int k = 0; k < 3; ++k) shape.eps[k] = m.eps[k] / kDeg;
  shape.S = m.S;
  double axes[9];
  if (placeStructure(c, shape, notes.data(), axes) != 0) return 1e30;
  UnitCell pc;
  if (!derive_unit_cell(m.cell[0], m.cell[1], m.cell[2], m.cell[3] / kDeg, m.cell[4] / kDeg,
                        m.cell[5] / kDeg, pc))
    return 1e30;
  const double E[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, e[3] = {0, 0, 0};
  double T[MT_SIZE];
  if (moleculeTransform(m.mu / kDeg, m.U, m.V, m.W, m.sense, E, e, pc.O.data(), pc.F.data(), T) !=
      0)
    return 1e30;
  const double twist = 2 * PI * m.hand * m.turns / m.units, rise = m.cell[2] / m.units;
  double worst = 0;
  for (int i = 1; i <= n; ++i) {
    if (m.atoms[i - 1].occupancy <= 0) continue;
    double p[3];
    helixPoint(xyz[i].data(), 1, 1, twist, rise, p);
    transform34(T, p);
    worst = std::max(worst, distance3(p, m.atoms[i - 1].xyz));
  }
  return worst;
}

std::string deck_text(ImportedModel& m) {
  // Values pass through their card text first, so that everything derived
  // from them below is what the deck holds.
  auto through = [](double& v, int most) {
    const std::string f = real_field(v, most);
    v = read_back(f);
    return f;
  };
  for (DeckAtom& a : m.atoms) {
    through(a.occupancy, 4);
    through(a.bond, 6);
    through(a.tau, 6);
    through(a.theta, 6);
  }
  for (double& c : m.cell) through(c, 5);
  through(m.mu, 6);
  through(m.U, 7);
  through(m.V, 7);
  through(m.W, 7);
  // The epsilons and S from the residue as the deck builds it.
  {
    UnitCell pc;
    derive_unit_cell(m.cell[0], m.cell[1], m.cell[2], m.cell[3] / kDeg, m.cell[4] / kDeg,
                     m.cell[5] / kDeg, pc);
    const std::vector<Vec3> built = built_oriented(m);
    const int r = m.root, p = r - 1, pp = p - 1;
    double pr[3], pp_[3], ppp[3];
    to_base(m, pc, m.atoms[r - 1].xyz, pr);
    to_base(m, pc, m.atoms[p - 1].xyz, pp_);
    to_base(m, pc, m.atoms[pp - 1].xyz, ppp);
    m.S = pr[0];
    through(m.S, 6);
    place_epsilons(m, built, pr, pp_, ppp);
    for (double& e : m.eps) through(e, 6);
  }
  m.rebuilt_deviation = rebuilt_deviation(m);

  std::ostringstream os;
  os << m.title << '\n';
  os << int_field(1) << int_field(m.hand) << int_field(m.units) << int_field(m.turns)
     << int_field(2) << '\n';
  os << m.structure_title << '\n';
  const int n = static_cast<int>(m.atoms.size());
  for (int i = 1; i <= n; ++i) {
    const DeckAtom& a = m.atoms[i - 1];
    os << name_field(a.name) << ' ';
    if (i == 1)
      os << "     " << "    ";
    else
      os << int_field(i <= 3 ? i - 1 : a.precursor)
         << name_field(m.atoms[(i <= 3 ? i - 1 : a.precursor) - 1].name);
    os << ' ' << int_field(a.type) << real_field(a.occupancy, 4) << real_field(a.bond, 6)
       << real_field(a.tau, 6) << real_field(a.theta, 6) << '\n';
  }
  os << "     " << int_field(m.root) << name_field(m.atoms[m.root - 1].name) << "      "
     << real_field(m.eps[0], 6) << real_field(m.eps[1], 6) << real_field(m.eps[2], 6)
     << real_field(m.S, 6) << '\n';
  os << int_field(1) << int_field(2) << int_field(3) << '\n';
  os << "9999\n";
  // Theta ties, three pairs to a card.
  for (std::size_t k = 0; k < m.ties.size(); ++k) {
    const auto& t = m.ties[k];
    os << int_field(t.first) << name_field(m.atoms[t.first - 1].name) << ' '
       << int_field(t.second) << name_field(m.atoms[t.second - 1].name) << ' ';
    if (k % 3 == 2 || k + 1 == m.ties.size()) os << '\n';
  }
  os << "10001\n";
  os << real_field(1, 4) << real_field(0, 4) << real_field(1, 4) << real_field(0, 4)
     << real_field(1, 4) << '\n';
  os << real_field(m.mu, 6) << real_field(m.U, 7) << real_field(m.V, 7) << real_field(m.W, 7)
     << real_field(1, 4) << real_field(m.sense, 4) << '\n';
  for (const ImportedModel::Position& p : m.more_positions)
    os << real_field(p.mu, 6) << real_field(p.U, 7) << real_field(p.V, 7) << real_field(p.W, 7)
       << real_field(1, 4) << real_field(p.sense, 4) << '\n';
  os << "99999.0000\n";  // positions
  os << "99999.0000\n";  // equivalences: the identity
  os << "99999\n";       // molecules: generated
  // Helix closure: the transforms one residue up and one down, then the
  // link atoms on the atoms they stand for.
  os << "TRA       " << real_field(0, 4) << real_field(0, 4) << real_field(1, 4) << '\n';
  os << "TRA       " << real_field(0, 4) << real_field(0, 4) << real_field(-1, 4) << '\n';
  for (const Closure& c : m.closures) {
    os << "COI       " << real_field(0, 4) << '\n';
    os << "          " << int_field(c.atom) << name_field(m.atoms[c.atom - 1].name) << ' '
       << int_field(0) << int_field(1) << int_field(c.partner)
       << name_field(m.atoms[c.partner - 1].name) << ' ' << int_field(c.steps > 0 ? 1 : 2)
       << int_field(1) << '\n';
  }
  os << "999\n";
  for (double c : m.cell) os << real_field(c, 5);
  os << '\n';
  os << "99999.0000\n";  // no X-ray data
  os << real_field(1, 4) << '\n';  // weight of the elastic data
  os << "10001\n";                 // no contacts
  // One refinement block: the torsions along the residue's path, the
  // orientation and radial shift of the residue, all closure conditions.
  // The parameters are bound elastically (loosely) to their values, which
  // gives the solution its data: the closure itself is exact.
  const int nac = 3 * static_cast<int>(m.closures.size());
  const int nth = static_cast<int>(m.varied_thetas.size());
  os << "CL=20";
  if (nth > 0) os << ",EH=" << nth;
  os << ",EO=4,AC=" << nac << ",FI" << '\n';
  auto wrap6 = [&os](const std::vector<double>& v) {
    for (std::size_t k = 0; k < v.size(); ++k) {
      os << real_field(v[k], 4);
      if (k % 6 == 5 || k + 1 == v.size()) os << '\n';
    }
  };
  if (nth > 0) {
    wrap12(os, m.varied_thetas);
    std::vector<double> bounds;
    for (int i : m.varied_thetas) bounds.push_back(m.atoms[i - 1].theta);
    wrap6(bounds);
    wrap6(std::vector<double>(nth, 0.01));  // sigma 10 degrees
  }
  wrap12(os, {5, 6, 7, 8});
  wrap6({m.eps[0], m.eps[1], m.eps[2], m.S});
  wrap6({0.01, 0.01, 0.01, 1.0});  // sigma 10 degrees, 1 A
  std::vector<int> rows;
  for (int k = 1; k <= nac; ++k) rows.push_back(k);
  wrap12(os, rows);
  // Solution control: only the eigenvalues of dependent closure conditions
  // are filtered (the loose bounds make the others small but not zero).
  os << real_field(0, 4) << real_field(0, 4) << real_field(0, 4) << " 1.000E-09" << real_field(0, 4)
     << '\n';
  return os.str();
}

}  // namespace sarvoke
