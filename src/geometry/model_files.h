// The model for molecular viewers: STEM.cif (mmCIF) and STEM.pdb, written at
// the end of a run and whenever the model is punched.  Every atom of every
// residue of every strand of every molecule in the cell is placed from the
// current parameters by the same kernels as the coordinate reports, with the
// occupancy of its position times its own; atoms whose occupancy comes to
// zero are left out.  The files are streamed atom by atom: the memory they
// take does not grow with the model.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sarvoke {

// One atom of the placed model, in the order of the files.
struct ModelSite {
  int molecule = 0, strand = 1, residue = 1, atom = 0;
  int chain = 0;            // 0-based, one per molecule and strand that has atoms
  bool hetero = false;      // a molecule of one residue (HETATM), not a helix
  double occupancy = 0.0;   // position occupancy x atom occupancy, above 0
  double cart[3] = {0, 0, 0};  // Cartesian, in the frame of the coordinate reports
  double frac[3] = {0, 0, 0};  // fractional
};

// Choices of the command line for the model files.
struct ModelFileOptions {
  int repeats = 1;  // c-repeats of every helix (NRES residues each)
  // Residue names by structure (the last one serves the structures beyond);
  // empty: the structure title's RESN= token, else UNK.
  std::vector<std::string> residue_names;
};
inline constexpr int MAX_REPEATS = 1000;

// Calls `visit` for every atom of the placed model, molecule by molecule,
// strand by strand, residue by residue.  Returns false, with the reason, when
// it cannot be placed (a bad bond length or molecule).
bool for_each_site(int repeats, const std::function<void(const ModelSite&)>& visit,
                   std::string& why);

// Element symbol of atom i: from the scattering species of its type, else
// guessed from its name.
std::string atom_element(int i);
// Element a viewer guesses from an atom name: its leading letters.
std::string element_from_name(std::string_view name);

// Chain name of the n-th chain (0-based): A-Z, a-z, 0-9, then two characters.
std::string chain_name(int n);

// A residue name: 1 to 3 letters or digits, upper-cased; "" when `s` is none.
std::string residue_name(std::string_view s);
// Parses "NAME[,NAME...]" into residue names; false (with the culprit in
// `bad`) when one is not a residue name.
bool parse_residue_names(std::string_view list, std::vector<std::string>& names,
                         std::string& bad);
// The residue names a structure title asks for with a "RESN=NAME[,NAME...]"
// token (empty when it has none or a bad one, which `bad` then names).
std::vector<std::string> title_residue_names(std::string_view title, std::string& bad);
// Residue name of structure s under the options and the structure title.
std::string structure_residue_name(int s);

// Hybrid-36 number of `width` characters as PDB files use beyond the decimal
// range ("" when it does not fit even so).
std::string hybrid36(int width, long n);

// Switches the model files on (the entry does, for a whole run) and sets the
// options of the command line.
void enable_model_files(bool on);
void set_model_file_options(const ModelFileOptions& options);
// Writes STEM.cif and STEM.pdb when enabled (failures are reported by the
// run's output service).  A model that does not fit the PDB columns (a
// coordinate beyond them, more than 62 chains, residue numbers beyond 9999)
// gets no PDB file; standard error and the listing say why.
void write_model_files();

}  // namespace sarvoke
