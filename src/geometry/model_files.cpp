/*
 * Writes the placed model as mmCIF and, when it fits the fixed PDB columns, as a PDB file.
 * for_each_site builds every structure from a private copy of the atom table, then walks
 * molecules, strands, residues and atoms in file order and hands each occupied site to a visitor.
 * pdb_misfit and write_model_files each run that walk once: the first checks the PDB limits and
 * catches placement failures before any file is opened, and the second streams the records. The
 * module state (enabled, misfit_noted, options) is set by enable_model_files and
 * set_model_file_options and read by every later call.
 */
#include "geometry/model_files.h"

#include <gemmi/elem.hpp>
#include <gemmi/unitcell.hpp>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>

#include "common/constants.h"
#include "common/format.h"
#include "common/model.h"
#include "common/params.h"
#include "common/xray.h"
#include "geometry/coords.h"
#include "geometry/helpers.h"
#include "geometry/linked.h"
#include "geometry/molecule.h"
#include "io/listing.h"
#include "io/run_outputs.h"

namespace sarvoke {

namespace {

bool enabled = false;
bool misfit_noted = false;  // the missing PDB file is explained once a run
ModelFileOptions options;

// Symbols of the built-in scattering species 1..8.
constexpr const char* SPECIES_ELEMENT[9] = {"", "H", "C", "N", "O", "O", "O", "P", "S"};

// Strips only blanks (' '), not tabs; an all-blank string gives an empty one.
std::string trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

bool for_each_site(int repeats, const std::function<void(const ModelSite&)>& visit,
                   std::string& why) {
  // Base residues of every structure: arrays of the atom table's size, not
  // of the placed model's.
  const int natom = model.NATOM;
  // These arrays are copies, so the tau and theta rewrites made by placeStructure's normalisation
  // never reach model.atom, and every walk starts from the same stored angles.
  std::vector<int> prec(natom + 1);
  std::vector<double> bond(natom + 1), tau(natom + 1), theta(natom + 1);
  std::vector<Vec3> xyz(natom + 1, Vec3{0.0, 0.0, 0.0});
  std::vector<unsigned char> notes(natom + 1);
  for (int i = 0; i <= natom; ++i) {
    prec[i] = model.atom[i].precursor;
    bond[i] = model.atom[i].bond;
    tau[i] = model.atom[i].tau;
    theta[i] = model.atom[i].theta;
  }
  // A structure counts as occupied when at least one of its atoms has occupancy above zero;
  // molecules of an unoccupied structure are skipped, so they take no chain number.
  std::vector<bool> occupied(model.NSTRU + 1, false);
  // All structures are placed before any site is visited, so a bad bond length fails the walk
  // before any visit; a bad molecule row, checked later, can fail it after earlier molecules were
  // already visited.
  for (int s = 1; s <= model.NSTRU; ++s) {
    const StructureSpec shape = structure_spec(s);
    double axes[9];
    const ChainArrays chain{prec.data(), bond.data(), tau.data(), theta.data(), xyz.data()};
    const int bad = placeStructure(chain, shape, notes.data(), axes);
    if (bad != 0) {
      why = "atom " + std::to_string(bad) + " has a bond length of zero";
      return false;
    }
    for (int i = model.structure[s].first; i <= model.structure[s].last; ++i)
      if (model.atom[i].occupancy > 0.0) occupied[s] = true;
  }
  const double* F = model.cell.F.data();
  // chain grows by one per strand of each molecule that is not skipped, giving consecutive 0-based
  // chain numbers across molecules.
  int chain = 0;
  ModelSite a;
  for (int m = 1; m <= model.NMOL; ++m) {
    const MoleculeRow& row = model.molecule[m];
    const int p = row.position, e = row.equivalence, s = row.structure;
    if (s < 1 || s > model.NSTRU || e < 1 || e > model.NEQIV || p < 1 || p > model.NPOSN) {
      why = "molecule " + std::to_string(m) + " is not described";
      return false;
    }
    const double position_occupancy = model.position[p].occupancy;
    // The negated test also skips a NaN position occupancy.
    if (!(position_occupancy > 0.0) || !occupied[s]) continue;
    // The parameters of position p sit in params.other after four entries per structure; entries
    // b+1..b+4 are passed as mu, U, V and W.
    const int b = 4 * model.NSTRU + 4 * p;
    const EquivalenceRow& eq = model.equivalence[e];
    double T[MT_SIZE];
    if (moleculeTransform(params.other[b + 1].value, params.other[b + 2].value,
                          params.other[b + 3].value, params.other[b + 4].value,
                          model.position[p].sense, eq.m.data(), eq.t.data(), model.cell.O.data(),
                          F, T) != 0) {
      why = "molecule " + std::to_string(m) + " has no proper transform";
      return false;
    }
    const StructureRow& srow = model.structure[s];
    a.molecule = m;
    a.hetero = row.helix_flag == 1;
    // A molecule with helix_flag 1 gives one strand of one residue; a helix gives NHEL strands of
    // NRES*repeats residues, e.g. NRES 10 and repeats 3 give residues 1..30.
    const int strands = a.hetero ? 1 : model.helix.NHEL;
    const int residues = a.hetero ? 1 : model.helix.NRES * repeats;
    for (int strand = 1; strand <= strands; ++strand, ++chain) {
      // Strand 1 is placed with sign +1, and every other strand with sign -1.
      const int sign = strand == 1 ? 1 : -1;
      a.strand = strand;
      a.chain = chain;
      for (int r = 1; r <= residues; ++r) {
        a.residue = r;
        const HelixStep step(r, sign, model.helix.twist, model.helix.rise);
        for (int i = srow.first; i <= srow.last; ++i) {
          a.occupancy = position_occupancy * model.atom[i].occupancy;
          // Atoms of zero occupancy are not visited, even in an occupied structure.
          if (!(a.occupancy > 0.0)) continue;
          a.atom = i;
          // The atom goes through the helix step of its residue and then the molecule transform T,
          // giving cart; frac is that point rotated by the cell's F.
          step.apply(xyz[i].data(), a.cart);
          transform34(T, a.cart);
          for (int c = 0; c < 3; ++c) a.frac[c] = a.cart[c];
          rotate3(F, a.frac);
          visit(a);
        }
      }
    }
  }
  return true;
}

// Leading non-letters are skipped and the following run of letters is upper-cased, so "1HB" gives
// "HB" and reads as hydrogen.
std::string element_from_name(std::string_view name) {
  std::string letters;
  std::size_t k = 0;
  while (k < name.size() && !std::isalpha(static_cast<unsigned char>(name[k]))) ++k;
  while (k < name.size() && std::isalpha(static_cast<unsigned char>(name[k])))
    letters += static_cast<char>(std::toupper(static_cast<unsigned char>(name[k++])));
  if (letters.empty()) return "X";
  // A name that is a two-letter element symbol and nothing more names that
  // element (ions, halogens); otherwise the first letter is the element, so
  // that CA, CB, NZ, OG1 read as carbon, carbon, nitrogen and oxygen.
  static const char* const TWO[] = {"NA", "MG", "CL", "ZN", "FE", "MN", "CU", "BR", "SE",
                                    "CO", "NI", "LI", "AL", "SI"};
  bool alone = true;
  // alone holds when nothing but blanks follows the letters: "CL" gives Cl, while "CL1" and "CA"
  // both give C.
  for (std::size_t j = k; j < name.size(); ++j) alone = alone && name[j] == ' ';
  if (letters.size() == 2 && alone)
    for (const char* t : TWO)
      if (letters == t) return std::string(1, t[0]) + static_cast<char>(std::tolower(t[1]));
  // The first letter is looked up by gemmi; a letter that is no element gives X.
  const gemmi::Element el(letters.substr(0, 1));
  return el.elem == gemmi::El::X ? "X" : std::string(el.name());
}

std::string atom_element(int i) {
  const int t = model.atom[i].type;
  if (t >= 1 && t <= xray.NTYPE) {
    // Only the last two decimal digits of the type code name the species; codes outside the
    // built-in range fall back to the atom's name.
    const int species = xtables.type_code[t] % 100;
    if (species >= 1 && species <= BUILTIN_SPECIES) return SPECIES_ELEMENT[species];
  }
  return element_from_name(model.atom[i].name);
}

std::string chain_name(int n) {
  static const std::string SYMBOLS =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // There are 62 symbols: n 0..61 takes one, and from 62 on the remainder is written as two
  // base-62 digits, so 62 gives AA and 63 gives AB.
  const int k = static_cast<int>(SYMBOLS.size());
  if (n < k) return std::string(1, SYMBOLS[n]);
  n -= k;
  return std::string(1, SYMBOLS[(n / k) % k]) + SYMBOLS[n % k];
}

std::string residue_name(std::string_view s) {
  // An empty string, one longer than three characters, or one with any character that is not a
  // letter or digit gives "".
  if (s.empty() || s.size() > 3) return "";
  std::string out;
  for (const char ch : s) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) return "";
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
  return out;
}

bool parse_residue_names(std::string_view list, std::vector<std::string>& names,
                         std::string& bad) {
  names.clear();
  // Items are cut at each comma; an empty item, as in "ALA," or ",GLY", fails with an empty bad,
  // and any failure leaves names empty.
  for (;;) {
    const std::size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    const std::string name = residue_name(item);
    if (name.empty()) {
      bad = std::string(item);
      names.clear();
      return false;
    }
    names.push_back(name);
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

std::vector<std::string> title_residue_names(std::string_view title, std::string& bad) {
  std::vector<std::string> names;
  bad.clear();
  std::size_t at = 0;
  // Looks for a RESN= at the start or after a blank; an occurrence inside a word, such as XRESN=,
  // is stepped over, and at ends as npos when none qualifies.
  while ((at = title.find("RESN=", at)) != std::string_view::npos) {
    if (at == 0 || title[at - 1] == ' ') break;
    at += 5;
  }
  if (at == std::string_view::npos) return names;
  std::string_view list = title.substr(at + 5);
  // The list runs to the next blank: "HELIX RESN=ALA,GLY X" gives ALA,GLY. An empty item leaves
  // bad empty, so the whole list is named instead; an empty list after RESN= ends with neither
  // names nor bad.
  list = list.substr(0, list.find(' '));
  if (!parse_residue_names(list, names, bad) && bad.empty()) bad = std::string(list);
  return names;
}

std::string structure_residue_name(int s) {
  std::string bad;
  // The title is parsed again on every call.
  const std::vector<std::string> names = options.residue_names.empty()
                                             ? title_residue_names(model.structure_title, bad)
                                             : options.residue_names;
  if (names.empty() || s < 1) return "UNK";
  // Structures beyond the list take its last name: with ALA,GLY, structure 5 gets GLY.
  return names[std::min<std::size_t>(static_cast<std::size_t>(s), names.size()) - 1];
}

std::string hybrid36(int width, long n) {
  // decimal becomes 10^width, the decimal range; block becomes 26*36^(width-1), the count of
  // numbers whose first character is one of the 26 letters of one case. For width 5 these are
  // 100000 and 43670016.
  long decimal = 1, block = 26;
  for (int k = 0; k < width; ++k) decimal *= 10;
  for (int k = 1; k < width; ++k) block *= 36;
  if (n < 0) return "";
  if (n < decimal) {
    std::string s = std::to_string(n);
    return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + s;
  }
  // Beyond the decimal range come upper-case hybrid-36 numbers, then one block of lower-case ones;
  // past both, "" tells the caller the number does not fit.
  n -= decimal;
  const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (n >= block) {
    n -= block;
    digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    if (n >= block) return "";
  }
  // For width 5, n = 100000 becomes 0, then 16796160 (10*36^4), which is written "A0000".
  n += block / 26 * 10;  // the first number starts with the letter
  std::string s(static_cast<std::size_t>(width), '0');
  for (int k = width - 1; k >= 0; --k, n /= 36) s[static_cast<std::size_t>(k)] = digits[n % 36];
  return s;
}

void enable_model_files(bool on) {
  // Clearing misfit_noted lets the missing-PDB note be given again after each enabling.
  enabled = on;
  misfit_noted = false;
}
void set_model_file_options(const ModelFileOptions& o) { options = o; }

namespace {

// An output written in pieces of about a megabyte, so that a model of any
// size takes the same memory.
class Stream {
 public:
  explicit Stream(std::string_view suffix) {
    // open_output fills path_; a null file leaves the stream closed, and every caller checks
    // open() before writing. The reserve leaves room for one record past CHUNK.
    file_ = open_output(suffix, path_);
    buffer_.reserve(CHUNK + 512);
  }
  ~Stream() {
    if (file_) std::fclose(file_);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  bool open() const { return file_ != nullptr; }
  std::string& text() { return buffer_; }
  // Writes once the buffer reaches CHUNK (1 MiB); callers call this after each record, so the
  // buffer stays near that size.
  void flush_if_full() {
    if (buffer_.size() >= CHUNK) flush();
  }
  void close() {
    flush();
    if (file_) close_output(file_, path_);
    // Nulling file_ after close_output keeps the destructor from closing the file again; a stream
    // that was never closed is closed by the destructor without close_output.
    file_ = nullptr;
  }

 private:
  static constexpr std::size_t CHUNK = 1 << 20;
  void flush() {
    // A failed write closes the file and nulls file_, so open() turns false and later records for
    // that file are dropped; the buffer is cleared either way.
    if (file_ && !buffer_.empty() && !write_output(file_, path_, buffer_)) {
      std::fclose(file_);
      file_ = nullptr;
    }
    buffer_.clear();
  }
  std::FILE* file_ = nullptr;
  std::string path_;
  std::string buffer_;
};

// The format attribute lets the compiler check the arguments against fmt as it does for printf.
void append(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void append(std::string& out, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  out += vprintf_text(fmt, ap);
  va_end(ap);
}

// A CIF value: quoted when it would otherwise not read back as itself.
std::string cif_value(std::string_view v) {
  if (v.empty()) return ".";
  // A value is plain only if it is not . or ?, does not start with a CIF special character, holds
  // only printable non-blank ASCII, and (checked next) does not start with a reserved word in any
  // case.
  bool plain = v != "." && v != "?" && std::string_view("_#$'\"[];").find(v[0]) == std::string_view::npos;
  for (const char ch : v) plain = plain && ch > ' ' && ch < 127;
  if (plain) {
    std::string low;
    for (const char ch : v.substr(0, 7)) low += static_cast<char>(std::tolower(ch));
    for (const char* word : {"data_", "loop_", "save_", "global_", "stop_"})
      if (low.rfind(word, 0) == 0) plain = false;
  }
  if (plain) return std::string(v);
  // Quotes with ' unless the value holds one, then with ": O5' becomes "O5'".
  const char q = v.find('\'') == std::string_view::npos ? '\'' : '"';
  return q + std::string(v) + q;
}

// Thousandths of an Angstrom, without a negative zero.
double thousandths(double v) { return std::round(v * 1000.0) / 1000.0 + 0.0; }
// The mmCIF carries 0.00001 A, so that a model read back (or imported as a
// deck) keeps the program's geometry well within 0.001 A.
double hundred_thousandths(double v) { return std::round(v * 1e5) / 1e5 + 0.0; }

// Per-structure texts of the atoms, made once per file.
struct AtomTexts {
  std::vector<std::string> name, cif_name, pdb_name, element;
  std::vector<std::string> residue;  // by structure
};

// Computes each atom's texts once, so the per-site visitor only indexes them; entry 0 is unused,
// as in the atom table.
AtomTexts atom_texts() {
  AtomTexts t;
  const int n = model.NATOM;
  t.name.resize(n + 1);
  t.cif_name.resize(n + 1);
  t.pdb_name.resize(n + 1);
  t.element.resize(n + 1);
  for (int i = 1; i <= n; ++i) {
    t.name[i] = trimmed(model.atom[i].name);
    t.cif_name[i] = cif_value(t.name[i]);
    t.element[i] = atom_element(i);
    // Atom names start in column 14 unless they fill all four columns or
    // their element has two letters.
    std::string pdb = t.name[i].size() < 4 && t.element[i].size() == 1 ? " " + t.name[i] : t.name[i];
    // The name is padded to four columns: CA of carbon becomes " CA ", and FE of Fe becomes "FE
    // ".
    pdb.resize(4, ' ');
    t.pdb_name[i] = pdb;
  }
  // When the command line gives no names, a bad RESN= token is reported here, once per set of
  // files, and structure_residue_name then gives UNK.
  if (options.residue_names.empty()) {
    std::string bad;
    title_residue_names(model.structure_title, bad);
    if (!bad.empty())
      std::cerr << "sarvoke: RESN= of the structure title: \"" << bad
                << "\" is not a residue name (1 to 3 letters or digits); UNK is used" << std::endl;
  }
  t.residue.resize(model.NSTRU + 1);
  for (int s = 1; s <= model.NSTRU; ++s) t.residue[s] = structure_residue_name(s);
  return t;
}

// Why the model does not fit a PDB file ("" when it does).
std::string pdb_misfit(int repeats, const gemmi::UnitCell& cell, std::string& why) {
  // One full walk collects the highest chain number, the highest residue number, the atom count
  // and the overflowing coordinate of largest magnitude.
  int chains = 0;
  long serials = 0;
  double worst = 0.0;
  char axis = ' ';
  int residues = 0;
  const bool placed = for_each_site(
      repeats,
      [&](const ModelSite& a) {
        chains = std::max(chains, a.chain + 1);
        residues = std::max(residues, a.residue);
        ++serials;
        // The PDB coordinates come from gemmi's orthogonalisation of the fractional site, not from
        // cart.
        const gemmi::Position p = cell.orthogonalize(gemmi::Fractional(a.frac[0], a.frac[1], a.frac[2]));
        const double xyz[3] = {p.x, p.y, p.z};
        for (int c = 0; c < 3; ++c) {
          const double v = thousandths(xyz[c]);
          // After rounding to 0.001 A, the %8.3f column holds 9999.999 down to -999.999, because
          // the sign takes a column.
          if ((v > 9999.999 || v < -999.999) && std::fabs(v) > std::fabs(worst)) {
            worst = v;
            axis = "xyz"[c];
          }
        }
      },
      why);
  // When the walk fails, why carries the reason, and the empty result is not taken as a fit.
  if (!placed) return "";
  char buf[160];
  if (axis != ' ') {
    std::snprintf(buf, sizeof buf, "a coordinate does not fit the PDB columns (%c = %.3f A)", axis,
                  worst);
    return buf;
  }
  // Only the first failing check, in this order, is reported. More than 62 chains would need
  // two-character chain names, which the one-column chain field cannot hold.
  if (chains > 62) return "the model has " + std::to_string(chains) + " chains (a PDB file holds 62)";
  if (residues > 9999)
    return "residue numbers run to " + std::to_string(residues) + " (a PDB file holds 9999)";
  // The 5-character serial column reaches 87440031 atoms in hybrid-36.
  if (hybrid36(5, serials).empty())
    return "the model has " + std::to_string(serials) + " atoms (too many for a PDB file)";
  return "";
}

void note_no_pdb(const std::string& stem, const std::string& reason) {
  // Only the first call after enable_model_files writes the note, to standard error and to the
  // listing.
  if (misfit_noted) return;
  misfit_noted = true;
  const std::string line = "No model file " + stem + ".pdb: " + reason + "; " + stem +
                           ".cif holds the whole model";
  std::cerr << "sarvoke: " << line << std::endl;
  pagctl(4, "model files", 2);
  lst("");
  lst("0" + line);
}

}  // namespace

void write_model_files() {
  if (!enabled) return;
  const std::string stem = output_stem();
  // The data block name is the last path component of the stem, with control, blank and non-ASCII
  // characters turned into '_', since a CIF block name cannot hold blanks.
  const std::size_t slash = stem.find_last_of('/');
  std::string name = slash == std::string::npos ? stem : stem.substr(slash + 1);
  for (char& ch : name)
    if (ch <= ' ' || ch >= 127) ch = '_';
  // repeats is held to 1..MAX_REPEATS whatever the command line gave.
  const int repeats = std::clamp(options.repeats, 1, MAX_REPEATS);
  const UnitCell& c = model.cell;
  // The gemmi cell takes degrees, so the model's angles are converted with RTOD.
  const gemmi::UnitCell cell(c.a, c.b, c.c, c.alpha * RTOD, c.beta * RTOD, c.gamma * RTOD);

  std::string why;
  // This first walk decides whether a PDB file is written, and on a placement failure it stops
  // everything before any file is opened.
  const std::string misfit = pdb_misfit(repeats, cell, why);
  if (!why.empty()) {
    std::cerr << "sarvoke: no model files: " << why << std::endl;
    return;
  }
  const AtomTexts texts = atom_texts();

  Stream cif(".cif");
  std::unique_ptr<Stream> pdb;
  if (misfit.empty())
    pdb = std::make_unique<Stream>(".pdb");
  else {
    remove_output(".pdb");  // a punch of this run may have written one
    note_no_pdb(stem, misfit);
  }

  if (cif.open()) {
    std::string& o = cif.text();
    const std::string id = cif_value(name);
    o += "data_" + name + "\n#\n_entry.id " + id + "\n#\n";
    append(o, "_cell.entry_id %s\n_cell.length_a %.4f\n_cell.length_b %.4f\n_cell.length_c %.4f\n",
           id.c_str(), c.a, c.b, c.c);
    append(o, "_cell.angle_alpha %.4f\n_cell.angle_beta %.4f\n_cell.angle_gamma %.4f\n#\n",
           c.alpha * RTOD, c.beta * RTOD, c.gamma * RTOD);
    // Every molecule of the cell is written out, so the space group given is P 1.
    o += "_symmetry.entry_id " + id + "\n_symmetry.space_group_name_H-M 'P 1'\n#\n";
    // The loop has 20 columns, and the visitor below writes each record's values in this order.
    o += "loop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n"
         "_atom_site.label_atom_id\n_atom_site.label_alt_id\n_atom_site.label_comp_id\n"
         "_atom_site.label_asym_id\n_atom_site.label_entity_id\n_atom_site.label_seq_id\n"
         "_atom_site.pdbx_PDB_ins_code\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
         "_atom_site.Cartn_z\n_atom_site.occupancy\n_atom_site.B_iso_or_equiv\n"
         "_atom_site.auth_seq_id\n_atom_site.auth_comp_id\n_atom_site.auth_asym_id\n"
         "_atom_site.auth_atom_id\n_atom_site.pdbx_PDB_model_num\n";
  }
  if (pdb && pdb->open()) {
    append(pdb->text(), "CRYST1%9.3f%9.3f%9.3f%7.2f%7.2f%7.2f %-11s%4d\n", c.a, c.b, c.c,
           c.alpha * RTOD, c.beta * RTOD, c.gamma * RTOD, "P 1", 1);
  }

  long serial = 0;
  // last_chain caches chain_name, which is recomputed only when the chain number changes; the walk
  // keeps chain numbers consecutive.
  int last_chain = -1;
  std::string chain;
  for_each_site(
      repeats,
      [&](const ModelSite& a) {
        ++serial;
        if (a.chain != last_chain) {
          chain = chain_name(a.chain);
          last_chain = a.chain;
        }
        const gemmi::Position p =
            cell.orthogonalize(gemmi::Fractional(a.frac[0], a.frac[1], a.frac[2]));
        // The PDB record takes x, y and z to 0.001 A; the mmCIF record takes the same point to
        // 0.00001 A.
        const double x = thousandths(p.x), y = thousandths(p.y), z = thousandths(p.z);
        const int s = model.molecule[a.molecule].structure;
        const std::string& res = texts.residue[s];
        const char* group = a.hetero ? "HETATM" : "ATOM";
        if (cif.open()) {
          std::string& o = cif.text();
          // One entity per structure as a helix, another as single residues.
          const int entity = a.hetero ? model.NSTRU + s : s;
          char seq[16];
          // Single residues have no label_seq_id ("."), while auth_seq_id still carries their
          // residue number, 1.
          if (a.hetero)
            std::snprintf(seq, sizeof seq, ".");
          else
            std::snprintf(seq, sizeof seq, "%d", a.residue);
          // B_iso is written as 0, alt_id as ".", the insertion code as "?", and the model number
          // as 1.
          append(o, "%s %ld %s %s . %s %s %d %s ? %.5f %.5f %.5f %.4f 0 %d %s %s %s 1\n", group,
                 serial, texts.element[a.atom].c_str(), texts.cif_name[a.atom].c_str(), res.c_str(),
                 chain.c_str(), entity, seq, hundred_thousandths(p.x), hundred_thousandths(p.y),
                 hundred_thousandths(p.z), a.occupancy, a.residue, res.c_str(),
                 chain.c_str(), texts.cif_name[a.atom].c_str());
          cif.flush_if_full();
        }
        if (pdb && pdb->open()) {
          std::string& o = pdb->text();
          // The serial switches to hybrid-36 past 99999; the chain name is a single character here
          // because pdb_misfit rules out more than 62 chains.
          append(o, "%-6s%5s %4s %3s %1s%4d    %8.3f%8.3f%8.3f%6.2f%6.2f          %2s\n", group,
                 hybrid36(5, serial).c_str(), texts.pdb_name[a.atom].c_str(), res.c_str(),
                 chain.c_str(), a.residue, x, y, z, a.occupancy, 0.0,
                 texts.element[a.atom].c_str());
          pdb->flush_if_full();
        }
      },
      why);
  // The closing # ends the atom_site loop, and close flushes what is left in the buffer.
  if (cif.open()) cif.text() += "#\n";
  cif.close();
  if (pdb) {
    if (pdb->open()) pdb->text() += "END\n";
    pdb->close();
  }
}

}  // namespace sarvoke
