#include "cycle/punch.h"

namespace sarvoke {

PunchFlags punch_flags;

void reset_punch() { punch_flags = PunchFlags{}; }

void pchmodel(int final) {
  if (!punch_flags.model_solved) return;  // no model has been refined yet
  if (final == 1 && !punch_flags.punch_pending) return;
  punch_flags.punch_pending = false;
}

}  // namespace sarvoke
