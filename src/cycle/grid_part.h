// Grid parts: a run that evaluates only one contiguous slice of every
// parameter-stepping grid, so that a long grid search can be spread over
// processes and machines, and the merge of the parts' records into the
// tabulation and plotting file that a whole run prints.
//
// A part writes STEM.grid.jsonl: for every stepping a header (identity of
// the deck and its inputs, the step table, the table functions, the part)
// and one record per evaluated grid point (odometer index, display values
// of the step variables, values of the table functions).  Each record also
// carries the page-control calls that the point's cycle made on the
// listing, so that the merge can count the pages a whole run would have
// printed before its tabulation and number its pages alike.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace sarvoke {

// The points [first, end) of part `part` of `parts` of a grid of `total`
// points: contiguous slices in odometer order whose sizes differ by at most one.
struct GridSlice {
  long long first = 0;
  long long end = 0;
};
GridSlice grid_slice(long long total, int part, int parts);

// A run of equal page-control calls.
struct PageCall {
  int mode = 0;
  int keep = 0;
  int lines = 0;
  int count = 1;
};
// Appends one call to a log, folding it into the last run when equal.
void log_page_call(std::vector<PageCall>& log, int mode, int keep, int lines);
// Applies logged calls to the listing's page state without printing.
void replay_page_calls(const std::vector<PageCall>& log);

// True in a run started with --grid-part.
bool grid_part_active();

// Hooks of the stepping in a part run.  grid_stepping_begin is called when a
// stepping's grid is known (the listing is where the whole run would be);
// it writes the header and returns the part's slice.  grid_point_done writes
// the record of the point just evaluated, with the function values
// `values` (one or two) and the zero-based grid value of each step variable.
GridSlice grid_stepping_begin(long long total);
void grid_point_done(long long point, const std::vector<double>& values,
                     const std::vector<int>& digits);
// Steppings begun in this run.
int grid_steppings_seen();
// Closes the record file at the end of the run; false when it failed.
bool grid_part_finish();
// Forgets the previous run.
void reset_grid_part();

// Merges the records of the parts named in `files` into the tabulation
// (STEM.grid.prn, the listing's tabulation section as a whole run prints it)
// and the plotting file (STEMGnu.dat) in `dir` ("" beside the first part).
// Returns the exit status: 0 done, 2 the parts do not make one whole grid
// or a file cannot be read or written (named on `err`).
int merge_grid_parts(const std::vector<std::string>& files, const std::string& dir, bool force,
                     std::ostream& err);

}  // namespace sarvoke
