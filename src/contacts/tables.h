// Working tables of the contact search: molecule images, atom status, bond
// and attraction tables, the sorted and weeded atom list, the prepared
// limits and weights, and the contact list.  Built once per run by the
// set-up, re-sorted and refilled by each list creation, read by the
// application.
#pragma once

#include <array>
#include <vector>

#include "common/capacities.h"
#include "common/contacts.h"

namespace sarvoke {

// Fields of a molecule image (1-based, field 0 unused).
//   source image: molecule, unit number, source code, 0, 0, 0
//   target image: da, db, dc, molecule, target card, combination code
using ContactImage = std::array<int, 7>;

// Per-atom bond lists, both directions of every bond.  Records are held
// flat, sorted by their first field (the atom); first[i] .. first[i + 1] - 1
// are the records of atom i.
struct BondTable {
  explicit BondTable(int w = 0) : width(w) {}
  int width = 0;              // integers per record
  int n = 0;                  // records
  std::vector<int> rec;       // n * width integers, record k at rec[k * width]
  std::array<int, cap::ATOM + 2> first{};
  const int* at(int k) const { return rec.data() + static_cast<long>(k) * width; }
};

// Type I record: atom, partner.
// Type II record: atom, partner, residue offset.
// Type III record: atom, partner, own residue, own molecule, partner residue,
//   partner molecule, displacement a, b, c.
inline constexpr int B1_W = 2, B2_W = 3, B3_W = 9;

struct BondTables {
  BondTable t1 = BondTable(B1_W), t2 = BondTable(B2_W), t3 = BondTable(B3_W);
  bool any2 = false, any3 = false;
};

// Attraction record: atom, first partner entry (in the bond integers),
// signed type (+ donor on the first list, - acceptor on the second).
inline constexpr int ATT_W = 3;

struct AttractionTable {
  int n = 0;
  std::vector<int> rec;
  std::array<int, cap::ATOM + 2> first{};
};

// One entry of the contact list.
struct ContactRecord {
  int src = 0, rs = 0, a = 0, zero = 0, tgt = 0, rt = 0, b = 0, mult = 0;
};
static_assert(sizeof(ContactRecord) == 8 * sizeof(int));

struct ContactStatistics {
  long long res_total = 0, res_searched = 0, atom_total = 0, atom_searched = 0;
  long long bonds = 0, common = 0, coincidences = 0;
  // Squared distances computed: the candidates of the height windows that
  // the cell grid puts near the source atom (not listed).
  long long distance_tests = 0;
};

struct ContactSearchTables {
  bool set_up = false;

  int NSIMG = 0, NTIMG = 0;  // source images 1..NSIMG, target images NSIMG+1..
  std::array<ContactImage, cap::CMOL + 1> image{};
  const ContactImage& source(int k) const { return image[k]; }
  const ContactImage& target(int t) const { return image[NSIMG + t]; }

  // Atom status: representative (-1 deleted) and helix offset.
  std::array<int, cap::ATOM + 1> rep{}, hoff{};

  BondTables bonds;
  AttractionTable attr;
  std::array<AttractionTypeRow, cap::HBND + 1> att{};  // prepared attraction types

  // Sorted and weeded atom list, 1-based.
  int NW = 0;
  std::array<int, cap::ATOM + 1> w_atom{}, w_stru{};
  std::array<double, cap::ATOM + 1> w_height{};
  std::array<int, cap::STRU + 1> s_first{}, s_last{};  // s_last < s_first when empty

  // Prepared limits and weights (packed lower triangle).
  std::array<double, CONTACT_PAIRS + 1> lim2{}, pw{};
  double L = 0.0, L2 = 0.0;

  // Source points of a creation, sized at the set-up.
  std::vector<double> sx, sy, sz;
  std::array<int, cap::CMOL + 2> img_point{};  // first point of each source image

  // The contact list.
  int n = 0;
  std::array<ContactRecord, cap::CLIS + 1> list{};
  ContactStatistics stats;

  // Phase driver state.
  int refresh = 0, counter = 0;
};

extern ContactSearchTables contact_search;

void reset_contact_search();

}  // namespace sarvoke
