// The run's machine-readable record, STEM.jsonl: one JSON object per cycle,
// written when the cycle's summary record is, and one for the end of the
// run; and the progress line of each cycle on standard error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sarvoke {

// A refined parameter of a cycle, in listing units (degrees for angles, the
// display factor applied to others).  The cycle's figures belong to the
// model before its shift.
struct ParameterFigures {
  std::string kind;  // "theta", "tau" or "other"
  int number = 0;    // atom number, or other number
  std::string name;  // name of an other, or of the atom of a theta or tau
  double value_before = 0.0;  // at the start of the cycle
  double value_after = 0.0;   // at its end, after the shift
  bool solved = false;  // shift and standard deviation below are this cycle's
  double shift = 0.0;
  bool has_sd = false;
  double sd = 0.0;
};

// Weighted squared differences of one kind of data.
struct WeightFigures {
  std::string kind;
  double sum = 0.0;
  int count = 0;
  double mean = 0.0;
};

// What the layers above the run services know of a cycle; the run-summary
// figures are taken from the cycle's results here.
struct CycleFigures {
  std::string operation;  // keyword of the cycle's operation
  bool solved = false;    // the cycle solved the normal equations
  double goodliness = 0.0;
  int eigenvalues_filtered = 0;
  double filter = 0.0;
  double mean_shift = 0.0;
  std::vector<WeightFigures> weights;
  std::vector<ParameterFigures> parameters;
};

// Supplies the figures of the cycle that has just closed.
using CycleFiguresSource = CycleFigures (*)();
void set_cycle_figures_source(CycleFiguresSource source);

// Switches the record (STEM.jsonl) and the progress lines on or off.
void set_run_record(bool record, bool progress);

// Called when the summary record of a cycle has been written: appends the
// cycle's object and prints its progress line.
void record_cycle();
// Called by the abort: the error that ends the run, the error lines printed
// before it that tell why, and how many more there were.
void note_run_error(int number, std::string_view message,
                    const std::vector<std::string>& details = {}, int left_out = 0);
// The final object for the end of a run ending with `status` (0 Happy
// Ending, 1 Sad Ending, 2 an output failed: `failed_file` names it).  It is
// the last thing a run writes.
void record_run_end(int status, const std::string& failed_file = "");

// The JSON text of a cycle's object (one line, no line end).
std::string cycle_json(const CycleFigures& f);
// The progress line of a cycle.
std::string progress_line(const CycleFigures& f);

// Closes the record and forgets the run.
void reset_run_record();

}  // namespace sarvoke
