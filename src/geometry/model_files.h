// The model for molecular viewers: STEM.cif (mmCIF) and STEM.pdb, written at
// the end of a run and whenever the model is punched.  Every atom of every
// residue of every strand of every molecule in the cell is placed from the
// current parameters by the same kernels as the coordinate reports; atoms of
// zero occupancy are left out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sarvoke {

// One atom of the placed model.
struct PlacedAtom {
  int molecule = 0, strand = 1, residue = 1, atom = 0;
  double cart[3] = {0, 0, 0};  // Cartesian, in the frame of the coordinate reports
  double frac[3] = {0, 0, 0};  // fractional
};

// Places the model from the current parameters.  Returns false, with the
// reason, when it cannot be placed (a bad bond length or molecule).
bool place_model(std::vector<PlacedAtom>& atoms, std::string& why);

// Element symbol of atom i: from the scattering species of its type, else
// guessed from its name.
std::string atom_element(int i);
// Element a viewer guesses from an atom name: its leading letters.
std::string element_from_name(std::string_view name);

// Chain name of the n-th chain (0-based): A-Z, a-z, 0-9, then two characters.
std::string chain_name(int n);

// Switches the model files on (the entry does, for a whole run).
void enable_model_files(bool on);
// Writes STEM.cif and STEM.pdb when enabled (failures are reported by the
// run's output service).
void write_model_files();

}  // namespace sarvoke
