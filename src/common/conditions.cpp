/*
 * Holds the one global condition table, clears it with its row counts, and maps a code to its kind
 * number.
 */
#include "common/conditions.h"

#include "common/control.h"

namespace sarvoke {

ConditionTables conditions;

void reset_conditions() {
  conditions.n_conp = 0;
  conditions.n_cond = 0;
  conditions.CONP.fill(ConCell{});
  conditions.row_class.fill(0);
  run.n_cond = 0;
}

int condition_kind(std::string_view code) {
  // Only the first three characters count, so DISTANCE gives K_DIS; entry 0 is skipped.
  for (int k = 1; k <= N_CONDITION_KINDS; ++k)
    if (code.substr(0, 3) == condition_kinds[k].code) return k;
  return 0;
}

}  // namespace sarvoke
