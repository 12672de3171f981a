// The model tables filled by the card input and read by the cycle phases.
// Every table is 1-based: entry 0 is unused, so atom i is atom[i].
#pragma once

#include <array>
#include <string>

#include "common/capacities.h"

namespace sarvoke {

struct AtomRow {
  std::string name = "    ";  // 4 characters
  int precursor = 0;          // 0 for the first atom of a structure
  int type = 0;               // atom type code
  double occupancy = 0.0;
  double bond = 0.0;   // Angstrom, distance to the precursor
  double tau = 0.0;    // bond angle at the precursor (degrees on input, radians after it)
  double theta = 0.0;  // torsion angle (degrees on input, radians after it)
};

struct StructureRow {
  int first = 0, last = 0, root = 0;
  int order = 123;  // epsilon order code
};

struct ThetaTie {
  int first = 0;   // dependent atom
  int second = 0;  // governing atom
};

struct PositionRow {
  int sense = 1;  // +1 up, -1 down
  double occupancy = 0.0;
};

struct EquivalenceRow {
  std::array<double, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};  // row by row
  std::array<double, 3> t{0, 0, 0};
};

struct MoleculeRow {
  int position = 0, equivalence = 0, structure = 0;
  int helix_flag = 0;  // 0 helical ("YES"), 1 one residue ("NO ")
};

// Helix settings from the control card and the quantities derived at the end of input.
struct HelixSettings {
  int NHEL = 1, JHAND = 1, NRES = 1, NTURN = 1;
  double twist = 0.0;  // radians per helix operation
  double rise = 0.0;   // Angstrom per helix operation
  double inv_c = 0.0;  // 1/c
};

// Unit cell: edges, angles (radians after input) and derived quantities.
struct UnitCell {
  double a = 1, b = 1, c = 1;
  double alpha = 90, beta = 90, gamma = 90;
  double sin_alpha = 1, sin_beta = 1, sin_gamma = 1;
  double cos_alpha = 0, cos_beta = 0, cos_gamma = 0;
  double volume = 1;
  double a_star = 1, b_star = 1, c_star = 1;
  double cos_alpha_star = 0, cos_beta_star = 0, cos_gamma_star = 0;
  double sin_alpha_star = 1, sin_beta_star = 1, sin_gamma_star = 1;
  std::array<double, 9> O{1, 0, 0, 0, 1, 0, 0, 0, 1};  // fractional -> Cartesian, row by row
  std::array<double, 9> F{1, 0, 0, 0, 1, 0, 0, 0, 1};  // inverse of O
};

// The reciprocal-lattice point H K L in the plane across the fibre axis
// (c* along the axis, a* along x): its radius is sqrt(x*x + y*y).
inline void fibre_plane_point(const UnitCell& c, double H, double K, double L, double& x,
                              double& y) {
  const double qy = (c.cos_alpha_star - c.cos_beta_star * c.cos_gamma_star) / c.sin_gamma_star;
  x = H * c.a_star + K * c.b_star * c.cos_gamma_star + L * c.c_star * c.cos_beta_star;
  y = K * c.b_star * c.sin_gamma_star + L * c.c_star * qy;
}

struct ModelTables {
  std::string title;            // run title, 72 characters
  std::string structure_title;  // 72 characters
  int sf_method = 1;            // 1 trigonometric, 2 or more Bessel
  double water_density = 1.0;
  HelixSettings helix;
  UnitCell cell;

  int NATOM = 0, NSTRU = 0, NTHEQ = 0, NPOSN = 0, NEQIV = 0, NMOL = 0;
  std::array<AtomRow, cap::ATOM + 1> atom;
  std::array<StructureRow, cap::STRU + 1> structure;
  std::array<ThetaTie, cap::THEQ + 1> theq;
  std::array<PositionRow, cap::POSN + 1> position;
  std::array<EquivalenceRow, cap::EQIV + 1> equivalence;
  std::array<MoleculeRow, cap::MOLC + 1> molecule;
};

extern ModelTables model;

// Which structure atom i belongs to (0 if none).
int structure_of_atom(int i);

}  // namespace sarvoke
