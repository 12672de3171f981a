// Sarvoke: refinement of helical polymer models against fibre diffraction
// data and stereochemistry.  The program takes no arguments; it names its
// files in a console dialogue.
#include "driver/driver.h"

int main() { return sarvoke::run_program(); }
