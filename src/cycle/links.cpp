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

// The recorded values of a parameter stepping share the storage of the
// normal matrix, which stepping cycles do not use.
double* function_values() { return normal_system.a; }

}  // namespace sarvoke
