// What cycle control needs from the subsystems that own the condition
// classes and the normal equations.
#pragma once

namespace sarvoke {

// Row class of a condition row: +1 constraint, -1 restraint.
int condition_row_class(int row);
// Sets the size of the normal equations and clears them.
void begin_normal_equations(int nvpar, int ncnst);
// Keeps the normal equations (holding the last inverse) untouched by the
// phases of the cycle.
void keep_normal_equations();
// Reads the model-fitting data of an MF block.

void mfread(int mf);

}  // namespace sarvoke
