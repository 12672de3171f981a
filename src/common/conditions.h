// Condition tables: the stereochemical conditions of the deck, kept as one
// record per condition in the condition cell list, with the row count and
// the class (constraint or restraint) of every row.  Filled once by the
// condition cards; read by the constraint evaluation of every cycle.  The
// model-fitting data are kept behind the condition records in the same list.
#pragma once

#include <array>
#include <string_view>

#include "common/capacities.h"

namespace sarvoke {

// One cell of the condition list.  A cell holds either an integer (headers,
// references) or a real (weights, wanted values, coefficients); which one is
// known from the record layout, so the reader takes the member it needs
// without any test.  Both members start at 0.
struct ConCell {
  int i = 0;
  double r = 0.0;
};

// Row classes.
inline constexpr int ROW_RESTRAINT = -1;
inline constexpr int ROW_CONSTRAINT = +1;
// A row is a constraint when the weight on its card is at most this value.
inline constexpr double CONSTRAINT_WEIGHT_LIMIT = 1e-10;

struct ConditionTables {
  int n_conp = 0;  // cells used by the condition records
  int n_cond = 0;  // rows numbered over all conditions
  std::array<ConCell, cap::CONP + 1> CONP{};   // CONP[1..n_conp]
  std::array<int, cap::COND + 1> row_class{};  // row_class[1..n_cond]: -1 restraint, +1 constraint
};

extern ConditionTables conditions;

// Clears the condition list and the rows (also run.n_cond).
void reset_conditions();

// The class of the rows of a condition whose card gives this weight.
constexpr int row_class_of_weight(double weight) {
  return weight > CONSTRAINT_WEIGHT_LIMIT ? ROW_RESTRAINT : ROW_CONSTRAINT;
}

// Condition kinds; the kind number is the position in the code table.
enum ConditionKind : int {
  K_TRA = 1, K_EQU, K_COI, K_PAR, K_DIS, K_ANG, K_DIH, K_COO, K_COL, K_GAM
};
inline constexpr int N_CONDITION_KINDS = 10;

struct ConditionKindRow {
  char code[4];
  int rows;  // rows a condition of this kind contributes
};

// condition_kinds[k] for kind k = 1..10 (entry 0 unused).
inline constexpr std::array<ConditionKindRow, N_CONDITION_KINDS + 1> condition_kinds{{
    {"   ", 0},
    {"TRA", 0}, {"EQU", 0}, {"COI", 3}, {"PAR", 1}, {"DIS", 1},
    {"ANG", 1}, {"DIH", 1}, {"COO", 1}, {"COL", 2}, {"GAM", 1},
}};

// Kind number of a three-character code (upper case); 0 when unknown.
int condition_kind(std::string_view code);

// Record header: 1000 x kind + n.
constexpr int pack_header(int kind, int n) { return 1000 * kind + n; }
constexpr int header_kind(int header) { return header / 1000; }
constexpr int header_count(int header) { return header % 1000; }

// Cells of a stored record, header included, so that a reader can step from
// one record to the next.  The atom kinds have fixed sizes; PAR and COO hold
// two cells per term after header, weight and wanted value.
constexpr int record_cells(int header) {
  switch (header_kind(header)) {
    case K_TRA:
    case K_EQU: return 13;
    case K_COI: return 4;
    case K_DIS: return 5;
    case K_ANG: return 6;
    case K_DIH: return 7;
    case K_COL: return 5;
    case K_GAM: return 4;
    case K_PAR:
    case K_COO: return 3 + 2 * header_count(header);
    default: return 1;
  }
}

// Atom reference: 100000 x atom + 1000 x transform + (molecule + 499).
// The atom is held in three digits (1..999), the transform in two (0 none,
// else the number of a TRA or EQU record), molecule + 499 in three (a
// negative molecule is the second strand's copy of that molecule).
inline constexpr int MOLECULE_BIAS = 499;

struct AtomRef {
  int atom = 0;
  int transform = 0;
  int molecule = 0;
};

constexpr int pack_atom_ref(int atom, int transform, int molecule) {
  return 100000 * atom + 1000 * transform + (molecule + MOLECULE_BIAS);
}
constexpr AtomRef unpack_atom_ref(int ref) {
  return AtomRef{ref / 100000, (ref % 100000) / 1000, ref % 1000 - MOLECULE_BIAS};
}

// Coordinate reference (COO terms): 100000000 x component + atom reference;
// component 1 X, 2 Y, 3 Z, 4 R (distance from the helix axis), 5 P (azimuth).
enum CoordComponent : int { COMP_X = 1, COMP_Y, COMP_Z, COMP_R, COMP_P };

constexpr int pack_coord_ref(int component, int atom_ref) { return 100000000 * component + atom_ref; }
constexpr int coord_component(int ref) { return ref / 100000000; }
constexpr int coord_atom_ref(int ref) { return ref % 100000000; }
// Component number of a letter X, Y, Z, R or P (upper case only); 0 otherwise.
constexpr int coord_component_of(char letter) {
  switch (letter) {
    case 'X': return COMP_X;
    case 'Y': return COMP_Y;
    case 'Z': return COMP_Z;
    case 'R': return COMP_R;
    case 'P': return COMP_P;
    default: return 0;
  }
}

// Parameter reference (PAR terms): 1000 x kind + number; kind 1 theta,
// 2 tau, 3 other.  0 marks a term whose code was illegal.
constexpr int pack_param_ref(int kind, int number) { return 1000 * kind + number; }
constexpr int param_ref_kind(int ref) { return ref / 1000; }
constexpr int param_ref_number(int ref) { return ref % 1000; }

// Base-atom reference (GAM): 1000000 x i + 1000 x j + k, three atoms of the
// base residue; j and k are held in three digits.
struct BaseAtoms {
  int i = 0, j = 0, k = 0;
};

constexpr int pack_base_atoms(int i, int j, int k) { return 1000000 * i + 1000 * j + k; }
constexpr BaseAtoms unpack_base_atoms(int ref) {
  return BaseAtoms{ref / 1000000, (ref % 1000000) / 1000, ref % 1000};
}

}  // namespace sarvoke
