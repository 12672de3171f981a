/*
 * Defines the global command-line options and free-set figures, starting with no free set and
 * cycle -1.
 */
#include "common/run_options.h"

namespace sarvoke {

RunOptions run_options;
FreeSetFigures free_figures;

}  // namespace sarvoke
