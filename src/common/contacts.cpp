/*
 * Holds the single global contact input table and resets it to its defaults: 400 contacts kept, a
 * print threshold of 40 hundredths, and empty rows, counts, limits and weights.
 */
#include "common/contacts.h"

namespace sarvoke {

ContactInputTables contact_input;

void reset_contact_tables() {
  ContactInputTables& t = contact_input;
  t.list_length = 400;
  t.min_diff = 40;
  t.NSOU = t.NTAR = t.NADEL = 0;
  t.source.fill(SourceUnitRow{});
  t.target.fill(TargetUnitRow{});
  t.redundancy.fill(RedundancyRow{});
  t.NBND1 = t.NBND2 = t.NBND3 = 0;
  // Each block start goes back to 1, the first used entry of the 1-based bond integers.
  t.bnd1_start = t.bnd2_start = t.bnd3_start = t.attr_start = 1;
  t.NBNDI = 0;
  t.bndi.fill(0);
  t.NHBT = 0;
  t.attraction.fill(AttractionTypeRow{});
  t.NCTYPE = 0;
  t.limit.fill(0.0);
  t.weight.fill(0.0);
  t.overall_weight = 0.0;
  t.uniform_weight = 0.0;
}

}  // namespace sarvoke
