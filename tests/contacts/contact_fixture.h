// Shared set-up of the contact tests: the four-structure model with contact
// cards written straight into the input tables, and a plain bond graph of
// the assembly for independent exclusion tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/contacts.h"
#include "common/control.h"
#include "common/cycle.h"
#include "common/model.h"
#include "common/params.h"
#include "contacts/contacts.h"
#include "contacts/phase.h"
#include "contacts/tables.h"
#include "cycle/stepping.h"
#include "geometry/coords.h"
#include "input/arrays.h"
#include "io/runfiles.h"
#include "lsq/normal.h"
#include "lsq/weights.h"
#include "support/clear_tables.h"
#include "support/four_structure_model.h"
#include "support/listing_capture.h"

namespace sarvoke::contacttest {

// Clears the model and cycle tables, both sets of contact tables and the input arrays, so that
// each test starts from blank tables and leaves them blank for the next.
inline void resetAll() {
  testing::clear_model_and_cycle_tables();
  reset_contact_tables();
  reset_contacts();
  reset_arrays();
}

// Card helpers on the contact input tables.
struct Cards {
  // Card numbers run from 1, and each card gets the combination bit 1 << (k - 1); the third card
  // gets code 4. Cards past the 31st get code 0, because a 32nd bit would not fit a signed int.
  static void source(int m1, int m2, int r1, int r2) {
    ContactInputTables& in = contact_input;
    const int k = ++in.NSOU;
    in.source[k] = SourceUnitRow{m1, m2, r1, r2, k <= 31 ? 1 << (k - 1) : 0};
  }
  static void target(int m1, int m2, int r1, int r2, int da, int db, int dc, int mult = 1,
                     int comb = 0) {
    ContactInputTables& in = contact_input;
    in.target[++in.NTAR] = TargetUnitRow{m1, m2, r1, r2, da, db, dc, mult, comb};
  }
  // A target card with zero molecules and residues, so that only the cell displacement is given.
  static void toCard(int da, int db, int dc) { target(0, 0, 0, 0, da, db, dc); }
  static void redundancy(int atom, int same, int ops) {
    ContactInputTables& in = contact_input;
    in.redundancy[++in.NADEL] = RedundancyRow{atom, same, ops};
  }
  // Bond integers must be given block by block: type I, II, III, attraction.
  static void put(std::initializer_list<int> v) {
    ContactInputTables& in = contact_input;
    for (int x : v) in.bndi[++in.NBNDI] = x;
  }
  static void bond1(int a, int b) {
    ContactInputTables& in = contact_input;
    if (in.NBND1 == 0) in.bnd1_start = in.NBNDI + 1;
    ++in.NBND1;
    put({a, b});
    in.bnd2_start = in.bnd3_start = in.attr_start = in.NBNDI + 1;
  }
  static void bond2(int a, int b, int o) {
    ContactInputTables& in = contact_input;
    if (in.NBND2 == 0) in.bnd2_start = in.NBNDI + 1;
    ++in.NBND2;
    put({a, b, o});
    in.bnd3_start = in.attr_start = in.NBNDI + 1;
  }
  // Nine integers per bond: atom, residue and molecule on each side, then the a, b and c
  // displacement.
  static void bond3(int a, int ra, int ma, int b, int rb, int mb, int da, int db, int dc) {
    ContactInputTables& in = contact_input;
    if (in.NBND3 == 0) in.bnd3_start = in.NBNDI + 1;
    ++in.NBND3;
    put({a, ra, ma, b, rb, mb, da, db, dc});
    in.attr_start = in.NBNDI + 1;
  }
  // The donor list and the acceptor list each end with -1. The type row keeps the index of the
  // first donor and of the closing -1 of the acceptors.
  static void attraction(double R1, double R2, double D0, double W, double Ang, double Dev,
                         std::initializer_list<int> donors, std::initializer_list<int> acceptors) {
    ContactInputTables& in = contact_input;
    AttractionTypeRow t{R1, R2, D0, W, Ang, Dev, in.NBNDI + 1, 0};
    put(donors);
    put({-1});
    put(acceptors);
    put({-1});
    t.list_end = in.NBNDI;
    in.attraction[++in.NHBT] = t;
  }
  // nt contact types, every limit `lim`, every pair weight `w`.
  static void limits(int nt, double lim, double w = 1.0, double overall = 1.0) {
    // Pairs of types are numbered 1..nt(nt+1)/2, so nt = 3 fills six entries of the limit and
    // weight tables.
    ContactInputTables& in = contact_input;
    in.NCTYPE = nt;
    for (int p = 1; p <= nt * (nt + 1) / 2; ++p) {
      in.limit[p] = lim;
      in.weight[p] = w;
    }
    in.overall_weight = overall;
  }
};

// The four-structure model, coordinates computed with the given refined list.
inline void loadModel(const std::vector<int>& thetas = {}, const std::vector<int>& taus = {},
                      const std::vector<int>& others = {}) {
  // Coordinates are computed last, after the refined parameters are set.
  testing::load_four_structure_model();
  testing::set_refined(thetas, taus, others);
  coords();
}

// Distance of a listed pair from the phase's own point routines.
inline double pairDistance(const ContactRecord& c) {
  // Both points come from the same routines the search itself uses, so the result matches what the
  // phase compared against the limit.
  double Ps[3], Pt[3];
  sourcePoint(c.src, c.a, c.rs, Ps);
  targetPoint(c.tgt, c.b, c.rt, Pt);
  return std::sqrt((Ps[0] - Pt[0]) * (Ps[0] - Pt[0]) + (Ps[1] - Pt[1]) * (Ps[1] - Pt[1]) +
                   (Ps[2] - Pt[2]) * (Ps[2] - Pt[2]));
}

class ContactTest : public ::testing::Test {
 protected:
  testing::ListingCapture cap;
  std::ostringstream console;
  // Console output goes to a string stream during the test, and TearDown points it back at
  // std::cout. Tests run as cycle 1.
  void SetUp() override {
    set_console(&std::cin, &console);
    resetAll();
    run.cycle = 1;
  }
  void TearDown() override {
    set_console(&std::cin, &std::cout);
    resetAll();
  }
  std::vector<std::string> listing() const { return cap.lines(U_LIST); }
  // A substring search through every captured listing line.
  bool listed(const std::string& s) const {
    for (const std::string& l : listing())
      if (l.find(s) != std::string::npos) return true;
    return false;
  }
};

}  // namespace sarvoke::contacttest
