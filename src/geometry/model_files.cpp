#define GEMMI_WRITE_IMPLEMENTATION
#include "geometry/model_files.h"

#include <gemmi/model.hpp>
#include <gemmi/polyheur.hpp>
#include <gemmi/to_cif.hpp>
#include <gemmi/to_mmcif.hpp>
#include <gemmi/to_pdb.hpp>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iostream>
#include <sstream>

#include "common/constants.h"
#include "common/model.h"
#include "common/params.h"
#include "common/xray.h"
#include "geometry/coords.h"
#include "geometry/helpers.h"
#include "geometry/linked.h"
#include "geometry/molecule.h"
#include "io/run_outputs.h"

namespace sarvoke {

namespace {

bool enabled = false;

// Symbols of the built-in scattering species 1..8.
constexpr const char* SPECIES_ELEMENT[9] = {"", "H", "C", "N", "O", "O", "O", "P", "S"};

std::string trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

bool place_model(std::vector<PlacedAtom>& atoms, std::string& why) {
  atoms.clear();
  const int natom = model.NATOM;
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
  for (int s = 1; s <= model.NSTRU; ++s) {
    const StructureSpec shape = structure_spec(s);
    double axes[9];
    const ChainArrays chain{prec.data(), bond.data(), tau.data(), theta.data(), xyz.data()};
    const int bad = placeStructure(chain, shape, notes.data(), axes);
    if (bad != 0) {
      why = "atom " + std::to_string(bad) + " has a bond length of zero";
      return false;
    }
  }
  const double* F = model.cell.F.data();
  for (int m = 1; m <= model.NMOL; ++m) {
    const MoleculeRow& row = model.molecule[m];
    const int p = row.position, e = row.equivalence, s = row.structure;
    if (s < 1 || s > model.NSTRU || e < 1 || e > model.NEQIV || p < 1 || p > model.NPOSN) {
      why = "molecule " + std::to_string(m) + " is not described";
      return false;
    }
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
    const int strands = row.helix_flag == 1 ? 1 : model.helix.NHEL;
    const int residues = row.helix_flag == 1 ? 1 : model.helix.NRES;
    for (int strand = 1; strand <= strands; ++strand) {
      const int sign = strand == 1 ? 1 : -1;
      for (int r = 1; r <= residues; ++r) {
        for (int i = srow.first; i <= srow.last; ++i) {
          if (!(model.atom[i].occupancy > 0.0)) continue;
          PlacedAtom a;
          a.molecule = m;
          a.strand = strand;
          a.residue = r;
          a.atom = i;
          helixPoint(xyz[i].data(), r, sign, model.helix.twist, model.helix.rise, a.cart);
          transform34(T, a.cart);
          for (int c = 0; c < 3; ++c) a.frac[c] = a.cart[c];
          rotate3(F, a.frac);
          atoms.push_back(a);
        }
      }
    }
  }
  return true;
}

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
  for (std::size_t j = k; j < name.size(); ++j) alone = alone && name[j] == ' ';
  if (letters.size() == 2 && alone)
    for (const char* t : TWO)
      if (letters == t) return std::string(1, t[0]) + static_cast<char>(std::tolower(t[1]));
  const gemmi::Element el(letters.substr(0, 1));
  return el.elem == gemmi::El::X ? "X" : std::string(el.name());
}

std::string atom_element(int i) {
  const int t = model.atom[i].type;
  if (t >= 1 && t <= xray.NTYPE) {
    const int species = xtables.type_code[t] % 100;
    if (species >= 1 && species <= BUILTIN_SPECIES) return SPECIES_ELEMENT[species];
  }
  return element_from_name(model.atom[i].name);
}

std::string chain_name(int n) {
  static const std::string SYMBOLS =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const int k = static_cast<int>(SYMBOLS.size());
  if (n < k) return std::string(1, SYMBOLS[n]);
  n -= k;
  return std::string(1, SYMBOLS[(n / k) % k]) + SYMBOLS[n % k];
}

void enable_model_files(bool on) { enabled = on; }

namespace {

gemmi::Structure build_structure(const std::vector<PlacedAtom>& atoms, const std::string& name) {
  gemmi::Structure st;
  st.name = name;
  const UnitCell& c = model.cell;
  st.cell.set(c.a, c.b, c.c, c.alpha * RTOD, c.beta * RTOD, c.gamma * RTOD);
  st.spacegroup_hm = "P 1";
  gemmi::Model mdl("1");
  int serial = 0, chains = 0;
  gemmi::Chain* chain = nullptr;
  gemmi::Residue* residue = nullptr;
  int last_key[3] = {0, 0, 0};
  for (const PlacedAtom& a : atoms) {
    if (!chain || a.molecule != last_key[0] || a.strand != last_key[1]) {
      mdl.chains.emplace_back(chain_name(chains++));
      chain = &mdl.chains.back();
      residue = nullptr;
    }
    if (!residue || a.residue != last_key[2] || a.molecule != last_key[0] ||
        a.strand != last_key[1]) {
      gemmi::Residue res;
      res.name = "UNK";
      res.seqid = gemmi::SeqId(a.residue, ' ');
      res.label_seq = a.residue;
      res.subchain = chain->name;
      res.entity_type = gemmi::EntityType::Polymer;
      res.het_flag = 'A';
      chain->residues.push_back(res);
      residue = &chain->residues.back();
    }
    last_key[0] = a.molecule;
    last_key[1] = a.strand;
    last_key[2] = a.residue;
    gemmi::Atom at;
    at.name = trimmed(model.atom[a.atom].name);
    at.element = gemmi::Element(atom_element(a.atom));
    at.occ = static_cast<float>(model.atom[a.atom].occupancy);
    at.b_iso = 0.0f;
    at.serial = ++serial;
    // Ten-thousandths of an Angstrom, as the coordinate reports print them.
    const gemmi::Position p =
        st.cell.orthogonalize(gemmi::Fractional(a.frac[0], a.frac[1], a.frac[2]));
    auto tidy = [](double v) { return std::round(v * 1e4) / 1e4 + 0.0; };
    at.pos = gemmi::Position(tidy(p.x), tidy(p.y), tidy(p.z));
    residue->atoms.push_back(at);
  }
  st.models.push_back(std::move(mdl));
  gemmi::setup_entities(st);
  return st;
}

void write_file(std::string_view suffix, const std::string& text) {
  std::string path;
  std::FILE* f = open_output(suffix, path);
  if (!f) return;
  if (write_output(f, path, text))
    close_output(f, path);
  else
    std::fclose(f);
}

}  // namespace

void write_model_files() {
  if (!enabled) return;
  std::vector<PlacedAtom> atoms;
  std::string why;
  const std::string stem = output_stem();
  if (!place_model(atoms, why)) {
    std::cerr << "sarvoke: no model files: " << why << std::endl;
    return;
  }
  const std::size_t slash = stem.find_last_of('/');
  const gemmi::Structure st =
      build_structure(atoms, slash == std::string::npos ? stem : stem.substr(slash + 1));
  for (const char* suffix : {".cif", ".pdb"}) {
    std::ostringstream os;
    try {
      if (suffix[1] == 'c') {
        // _atom_site.group_PDB (ATOM/HETATM) is left out by default, but
        // some readers (Biopython's) cannot do without it.
        gemmi::MmcifOutputGroups groups(true);
        groups.group_pdb = true;
        gemmi::cif::write_cif_to_stream(os, gemmi::make_mmcif_document(st, groups),
                                        gemmi::cif::Style::Pdbx);
      } else {
        gemmi::PdbWriteOptions opt;
        opt.seqres_records = false;
        gemmi::write_pdb(st, os, opt);
      }
    } catch (const std::exception& e) {
      report_output_failure(stem + suffix, e.what());
      continue;
    }
    write_file(suffix, os.str());
  }
}

}  // namespace sarvoke
