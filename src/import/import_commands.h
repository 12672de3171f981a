// The import commands: a model file into a deck, tables of layer-line or
// Bragg data into spot cards.  Each reads its input, writes one output file
// (never replacing one without `force`) and returns the exit status:
// 0 done, 1 the input cannot be imported (nothing is written), 2 a file or
// usage problem.
#pragma once

#include <iosfwd>
#include <string>

#include "import/model_import.h"

namespace sarvoke {

struct ImportRequest {
  enum Kind { NONE, MODEL, LAYERS, BRAGG } kind = NONE;
  std::string input, output;
  bool force = false;
  ModelChoice model;
  std::string columns;    // names of the table's columns, when it has no header
  std::string cell;       // a,b,c,alpha,beta,gamma for Bragg data
  double tolerance = 0;   // radial tolerance (1/Angstrom) of coinciding reflections
};

int run_import(const ImportRequest& r, std::ostream& out, std::ostream& err);

}  // namespace sarvoke
