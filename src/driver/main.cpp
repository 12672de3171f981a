// Sarvoke: refinement of helical polymer models against fibre diffraction
// data and stereochemistry.  Without arguments it names its files in a
// console dialogue; with a deck it runs without questions (--help).
#include "driver/cli.h"

int main(int argc, char** argv) { return sarvoke::run_entry(argc, argv); }
