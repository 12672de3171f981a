// Connections of cycle control to the condition tables, the normal
// equations and the model-fitting reader.
#include "cycle/links.h"

#include "common/conditions.h"
#include "lsq/normal.h"
#include "cycle/stepping.h"

namespace sarvoke {

int condition_row_class(int row) { return conditions.row_class[row]; }
void begin_normal_equations(int nvpar, int ncnst) { start_normal_equations(nvpar, ncnst); }
void keep_normal_equations() { hold_normal_equations(true); }

// The recorded values of a parameter stepping have a store of their own: the
// normal matrix keeps the inverse of the last solution, which the standard
// errors of the coordinates (CE) read at every grid point.  Pages of the
// store are touched only as far as a grid fills it.
double* function_values() {
  static double store[EQUN_MAX * EQUN_MAX];
  return store;
}

}  // namespace sarvoke
