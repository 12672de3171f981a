#include "common/model.h"

namespace sarvoke {

ModelTables model;

// Scans the structures in order and returns the first whose atom range holds i, or 0 when none
// does.
int structure_of_atom(int i) {
  for (int s = 1; s <= model.NSTRU; ++s)
    if (i >= model.structure[s].first && i <= model.structure[s].last) return s;
  return 0;
}

}  // namespace sarvoke
