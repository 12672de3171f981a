// Connections of cycle control to the condition tables, the normal
// equations and the model-fitting reader.
#include "cycle/links.h"

namespace sarvoke {

int condition_row_class(int /*row*/) { return -1; }
void begin_normal_equations(int /*nvpar*/, int /*ncnst*/) {}
void mfread(int /*mf*/) {}

}  // namespace sarvoke
