// Contact input tables: what the contact cards say about the non-bonded
// contact search.  Filled once by the contact card input and turned into the
// working tables of the contact search at its first call.
#pragma once

#include <array>

#include "common/capacities.h"

namespace sarvoke {

struct SourceUnitRow {
  int first_mol = 0, last_mol = 0;  // last 0 on the card becomes first
  int first_res = 0, last_res = 0;  // residues count helix steps from the base residue 0
  int code = 0;                     // source code 2**(unit-1) (0 beyond unit 31)
};

struct TargetUnitRow {
  int first_mol = 0, last_mol = 0;  // first 0 marks a to-card
  int first_res = 0, last_res = 0;
  int da = 0, db = 0, dc = 0;  // displacement in cells (upper range ends on a to-card)
  int multiplicity = 1;        // at least 1
  int comb_code = 0;           // sum of source codes; 0 means all source units
  bool to_card() const { return first_mol == 0; }
};

struct RedundancyRow {
  int atom = 0;
  int same_as = 0;    // duplicated atom, 0 when the atom is a dummy
  int helix_ops = 0;  // helix operations carrying same_as onto atom
};

struct AttractionTypeRow {
  double R1 = 0, R2 = 0, D0 = 0, W = 0, Ang = 0, Dev = 0;
  int list_start = 0;  // first entry in the bond integers: list 1, -1, list 2, -1
  int list_end = 0;    // last entry (the second end marker)
};

// Limit and weight tables are packed lower triangles: (i, j), j <= i, at
// i(i-1)/2 + j.
inline constexpr int CONTACT_PAIRS = cap::TYPE * (cap::TYPE + 1) / 2;
inline int pair_index(int i, int j) { return i * (i - 1) / 2 + j; }

struct ContactInputTables {
  int list_length = 400;  // contacts kept in the list
  int min_diff = 40;      // minimum difference for printing, hundredths of an Angstrom

  int NSOU = 0;
  std::array<SourceUnitRow, cap::SOUM + 1> source;
  int NTAR = 0;
  std::array<TargetUnitRow, cap::TARM + 1> target;
  int NADEL = 0;
  std::array<RedundancyRow, cap::ADEL + 1> redundancy;

  // Bond integers (BNDI), in this order:
  //   type I   bonds: atom, partner                                  (2 each)
  //   type II  bonds: atom, partner, residue offset                  (3 each)
  //   type III bonds: atom, residue, molecule, partner, residue,
  //                   molecule, displacement a, b, c                 (9 each)
  //   attraction entries: atom numbers, -1 for each end marker       (1 each)
  int NBND1 = 0, NBND2 = 0, NBND3 = 0;
  int bnd1_start = 1, bnd2_start = 1, bnd3_start = 1, attr_start = 1;  // first integer of each block
  int NBNDI = 0;                                                     // integers stored
  std::array<int, cap::BNDI + 1> bndi{};

  int NHBT = 0;  // attractive interaction types
  std::array<AttractionTypeRow, cap::HBND + 1> attraction;

  int NCTYPE = 0;  // contact types NT
  std::array<double, CONTACT_PAIRS + 1> limit{};
  std::array<double, CONTACT_PAIRS + 1> weight{};
  double overall_weight = 0.0;
  double uniform_weight = 0.0;

  // Type I bond k (1-based): the two atoms.
  int bond1(int k, int f) const { return bndi[bnd1_start + 2 * (k - 1) + f]; }  // f = 0, 1
  // Type II bond k: f = 0 atom, 1 partner, 2 offset.
  int bond2(int k, int f) const { return bndi[bnd2_start + 3 * (k - 1) + f]; }
  // Type III bond k: f = 0..8 as stored.
  int bond3(int k, int f) const { return bndi[bnd3_start + 9 * (k - 1) + f]; }
};

extern ContactInputTables contact_input;

void reset_contact_tables();

}  // namespace sarvoke
