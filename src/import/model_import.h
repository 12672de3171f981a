// A model file (PDB or mmCIF) turned into a runnable deck for one residue of
// a helix in it: the residue as linked atoms between the previous residue's
// link atom and the next residue's two link atoms, the helix symmetry, the
// cell, the placement that puts the residue where the model has it, the
// helix-closure conditions and one refinement block.
#pragma once

#include <string>
#include <vector>

namespace gemmi {
struct Structure;
}

namespace sarvoke {

// What the user chose; empty strings leave the choice to the import.
struct ModelChoice {
  std::string residue;  // CHAIN/NUMBER
  std::string helix;    // U/T: U residues in T turns
  std::string link;     // OUT,IN: this residue's atom bonded to the next one's
  std::string source;   // file name, for the title
};

// One atom card, angles in degrees.
struct DeckAtom {
  std::string name;
  int precursor = 0;
  int type = 0;
  double occupancy = 1, bond = 0, tau = 0, theta = 0;
  double xyz[3] = {0, 0, 0};  // where the model has it (frame of the deck's cell)
};

// An atom that must coincide with another one carried `steps` residues up
// the helix.
struct Closure {
  int atom = 0, partner = 0, steps = 0;
};

struct ImportedModel {
  std::string title, structure_title;
  std::string chain;  // the chain of the residue
  int hand = 1, units = 1, turns = 1;
  bool symmetry_estimated = false;
  double fitted_twist = 0, fitted_rise = 0;  // degrees, Angstrom per residue
  std::vector<DeckAtom> atoms;               // atom k is atoms[k-1]
  int root = 3;
  double eps[3] = {0, 0, 0};  // degrees
  double S = 0;
  double mu = 0, U = 0, V = 0, W = 0;  // degrees, fractions
  int sense = 1;
  // Further chains that are copies of the helix: a position of their own.
  struct Position {
    std::string chain;
    double mu = 0, U = 0, V = 0, W = 0;
    int sense = 1;
  };
  std::vector<Position> more_positions;
  double cell[6] = {1, 1, 1, 90, 90, 90};
  bool own_cell = false;
  std::vector<std::pair<int, int>> ties;  // (dependent, governing)
  std::vector<Closure> closures;
  std::vector<int> varied_thetas;
  std::vector<int> type_codes;  // type index k has code type_codes[k-1]
  double rebuilt_deviation = 0;  // largest distance of the rebuilt residue from the model
  double closure_deviation = 0;  // largest miss of the closure conditions
  std::vector<std::string> notes;
};

// Imports one residue.  Returns false with the reason when the model cannot
// be imported.
bool import_model(const gemmi::Structure& st, const ModelChoice& choice, ImportedModel& out,
                  std::string& why);

// The deck's text.  The values are written as the deck holds them, and
// ImportedModel is updated to the values read back from that text.
std::string deck_text(ImportedModel& m);

// Rebuilds the residue from the deck's values with the program's own
// geometry kernels and returns its largest distance from the model.
double rebuilt_deviation(const ImportedModel& m);

}  // namespace sarvoke
