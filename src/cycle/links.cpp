// Connections of cycle control to the condition tables, the normal
// equations and the model-fitting reader.
#include "cycle/links.h"

#include "common/conditions.h"
#include "lsq/normal.h"
#include "lsq/weights.h"
#include "cycle/stepping.h"

namespace sarvoke {

int condition_row_class(int row) { return conditions.row_class[row]; }
void begin_normal_equations(int nvpar, int ncnst) {
  set_normal_size(nvpar, ncnst);
  clear_normal(nvpar + ncnst);
  WeightAnalysis.clear();
}

double* function_values() {
  static double storage[999 * 999];
  return storage;
}

}  // namespace sarvoke
