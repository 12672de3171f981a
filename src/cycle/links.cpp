// Connections of cycle control to the condition tables, the normal
// equations and the model-fitting reader.
#include "cycle/links.h"
#include "cycle/stepping.h"

namespace sarvoke {

int condition_row_class(int /*row*/) { return -1; }
void begin_normal_equations(int /*nvpar*/, int /*ncnst*/) {}
void mfread(int /*mf*/) {}

double* function_values() {
  static double storage[999 * 999];
  return storage;
}

}  // namespace sarvoke
