/*
 * Builds the run's JSON-lines record and the progress line of each cycle on standard error.
 * record_cycle, called once a cycle's summary record is written, takes the cycle's figures from
 * the registered source, folds the current results into the run's final figures and appends the
 * cycle's object. note_run_error keeps the error that ends the run, and record_run_end appends the
 * end object and closes the file. All of it lives in one RecordState; the file is opened on the
 * first append, so a run with the record switched off never creates it, and reset_run_record
 * clears everything but the figures source.
 */
#include "io/run_record.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "common/control.h"
#include "common/run_options.h"
#include "io/listing.h"
#include "io/run_outputs.h"
#include "io/runfiles.h"

namespace sarvoke {

namespace {

using json = nlohmann::ordered_json;

struct RecordState {
  CycleFiguresSource source = nullptr;
  bool record = false;
  bool progress = false;
  std::FILE* file = nullptr;
  std::string path;
  // Set before the opening is tried, so an output that cannot be opened is tried once only; later
  // appends then meet a null file and drop their objects.
  bool opened = false;  // an opening was tried
  int cycles = 0;       // cycles recorded
  int error_number = 0;
  std::string error_message;
  // The run's final figures: those of the last recorded cycle, the R-factors
  // of the last one that used X-ray data.
  json final_figures = json::object();
  std::vector<std::string> error_details;
  int details_left_out = 0;
} state;

void append(const json& object) {
  if (!state.record) return;
  if (!state.opened) {
    state.opened = true;
    // open_output applies the run's replacing rules and reports its own failures.
    state.file = open_output(".jsonl", state.path);
  }
  if (!state.file) return;
  // Names come from cards: bytes that are not UTF-8 are replaced, not fatal.
  const std::string line = object.dump(-1, ' ', false, json::error_handler_t::replace);
  // After a failed write the file is closed and dropped, so later objects are skipped; the failure
  // stays marked in the run outputs for the end status.
  if (!write_output(state.file, state.path, line + "\n")) {
    std::fclose(state.file);
    state.file = nullptr;
  }
}

// Only blanks are stripped from either end, not tabs or line ends.
std::string trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

// The refined parameter with the largest shift of a solved cycle.
const ParameterFigures* largest_shift(const CycleFigures& f) {
  const ParameterFigures* best = nullptr;
  for (const ParameterFigures& p : f.parameters)
    if (p.solved && (!best || std::fabs(p.shift) > std::fabs(best->shift))) best = &p;
  return best;
}

std::string parameter_label(const ParameterFigures& p) {
  // For example kind "theta" and number 3 give "Theta(3)"; any other kind is labelled with its
  // trimmed name and number.
  if (p.kind == "theta") return "Theta(" + std::to_string(p.number) + ")";
  if (p.kind == "tau") return "Tau(" + std::to_string(p.number) + ")";
  return trimmed(p.name) + "(" + std::to_string(p.number) + ")";
}

}  // namespace

void set_cycle_figures_source(CycleFiguresSource source) { state.source = source; }

void set_run_record(bool record, bool progress) {
  state.record = record;
  state.progress = progress;
}

namespace {

json cycle_object(const CycleFigures& f) {
  // Results are read by position; the elastic sigma reported is r[3] + r[17] together, as in the
  // summary records.
  const auto& r = CycleResults.real;
  const auto& n = CycleResults.integer;
  json o;
  o["cycle"] = run.cycle;
  o["operation"] = f.operation;
  o["summary"] = {{"constraint_sum", r[1]},
                  {"worst_constraint", r[2]},
                  {"elastic_sigma", r[3] + r[17]},
                  {"contacts_in_table", n[2]},
                  {"contacts_applied", n[3]},
                  {"contact_sigma", r[4]},
                  {"bragg_r", r[6]},
                  {"continuous_r", r[RESULT_CONTINUOUS_R]},
                  {"overall_sigma", r[7]},
                  {"data", n[4]},
                  {"net_varied", n[5]},
                  {"shift_scaler", r[8]},
                  {"seconds", r[9]}};
  // The free-set figures enter only when a free fraction is set and they were computed for this
  // very cycle; a negative R means none and becomes JSON null.
  if (run_options.free_fraction > 0.0 && free_figures.cycle == run.cycle) {
    auto r = [](double v) { return v < 0.0 ? json(nullptr) : json(v); };
    o["free"] = {{"bragg_r", r(free_figures.r[0])},
                 {"continuous_r", r(free_figures.r[1])},
                 {"bragg_spots", free_figures.spots[0]},
                 {"continuous_spots", free_figures.spots[1]}};
  }
  // Keyed by kind, so a kind that occurs twice keeps only its last figures.
  json weights = json::object();
  for (const WeightFigures& w : f.weights)
    weights[w.kind] = {{"sum", w.sum}, {"count", w.count}, {"mean", w.mean}};
  o["weights"] = weights;
  o["solved"] = f.solved;
  if (f.solved) {
    o["goodliness"] = f.goodliness;
    o["eigenvalues_filtered"] = f.eigenvalues_filtered;
    o["filter"] = f.filter;
    o["mean_shift"] = f.mean_shift;
    if (const ParameterFigures* p = largest_shift(f))
      o["largest_shift"] = {{"parameter", parameter_label(*p)}, {"shift", p->shift}};
  }
  json list = json::array();
  for (const ParameterFigures& p : f.parameters) {
    json e = {{"kind", p.kind}, {"number", p.number}};
    // The name goes under "name" for an other and under "atom" for theta and tau, whose name is
    // their atom's.
    e[p.kind == "other" ? "name" : "atom"] = trimmed(p.name);
    e["value_before"] = p.value_before;
    e["value_after"] = p.value_after;
    // Shift and sd appear only for a parameter solved this cycle; sd is null when none was
    // computed.
    if (p.solved) {
      e["shift"] = p.shift;
      e["sd"] = p.has_sd ? json(p.sd) : json(nullptr);
    }
    list.push_back(e);
  }
  o["parameters"] = list;
  return o;
}

}  // namespace

std::string cycle_json(const CycleFigures& f) {
  // An indent of -1 gives a single line; bytes that are not UTF-8 are replaced instead of
  // throwing.
  return cycle_object(f).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string progress_line(const CycleFigures& f) {
  const auto& r = CycleResults.real;
  char buf[200];
  std::string line = "cycle " + std::to_string(run.cycle) + " " + f.operation;
  std::snprintf(buf, sizeof buf, "  constraint sum %.4f", r[1]);
  line += buf;
  // The R-factors appear only when X-ray data are present and used, as in the final figures.
  if (run.xray_present && run.use_xray) {
    std::snprintf(buf, sizeof buf, "  R Bragg %.2f  R continuous %.2f", r[6],
                  r[RESULT_CONTINUOUS_R]);
    line += buf;
  }
  if (const ParameterFigures* p = f.solved ? largest_shift(f) : nullptr) {
    std::snprintf(buf, sizeof buf, "  largest shift %.4f %s", p->shift,
                  parameter_label(*p).c_str());
    line += buf;
  }
  // The cycle's time is printed rounded to whole seconds.
  std::snprintf(buf, sizeof buf, "  %.0f s", r[9]);
  return line + buf;
}

void record_cycle() {
  // Error lines of a cycle that went on are not the details of a later error.
  clear_error_details();
  if (!state.record && !state.progress) return;
  // Without a source the figures are empty: no operation, unsolved, no weights or parameters.
  const CycleFigures f = state.source ? state.source() : CycleFigures{};
  ++state.cycles;
  const auto& r = CycleResults.real;
  // Keys are overwritten each cycle; the R-factor keys are set only by a cycle with X-ray data and
  // stay when a later cycle has none.
  json& last = state.final_figures;
  last["cycle"] = run.cycle;
  last["operation"] = f.operation;
  last["constraint_sum"] = r[1];
  last["overall_sigma"] = r[7];
  if (run.xray_present && run.use_xray) {
    last["bragg_r"] = r[6];
    last["continuous_r"] = r[RESULT_CONTINUOUS_R];
    if (run_options.free_fraction > 0.0 && free_figures.cycle == run.cycle) {
      auto v = [](double x) { return x < 0.0 ? json(nullptr) : json(x); };
      last["free_bragg_r"] = v(free_figures.r[0]);
      last["free_continuous_r"] = v(free_figures.r[1]);
    }
  }
  if (state.record) append(cycle_object(f));
  if (state.progress) std::cerr << progress_line(f) << std::endl;
}

void note_run_error(int number, std::string_view message,
                    const std::vector<std::string>& details, int left_out) {
  state.error_number = number;
  state.error_message = trimmed(message);
  state.error_details.clear();
  for (const std::string& line : details) {
    // Without the marker that opens every error line.
    std::string_view text = line;
    // For example " *** bad atom " is kept as "bad atom".
    if (text.substr(0, 4) == " ***") text.remove_prefix(4);
    state.error_details.push_back(trimmed(text));
  }
  state.details_left_out = left_out;
}

namespace {

// The end-of-run object; further figures of the whole run go here, one key
// each.
json end_object(int status, const std::string& failed_file) {
  json o;
  // Any status other than 0 or 1 is named "Output Failed".
  o["end"] = status == 0 ? "Happy Ending" : status == 1 ? "Sad Ending" : "Output Failed";
  o["status"] = status;
  o["cycles"] = state.cycles;
  o["deck"] = RunFiles.name[U_DECK];
  o["final"] = state.final_figures;
  // Seconds since elapse(0) started the run clock when the first files were opened.
  o["seconds"] = elapse(1);
  // The error enters only for a nonzero status with a noted error; blank detail lines are dropped.
  if (status != 0 && state.error_number != 0) {
    o["error"] = {{"number", state.error_number}, {"message", state.error_message}};
    json details = json::array();
    for (const std::string& line : state.error_details)
      if (!line.empty()) details.push_back(line);
    o["error"]["details"] = details;
    if (state.details_left_out > 0) o["error"]["details_left_out"] = state.details_left_out;
  }
  if (!failed_file.empty()) o["failed_file"] = failed_file;
  return o;
}

}  // namespace

void record_run_end(int status, const std::string& failed_file) {
  append(end_object(status, failed_file));
  // The end object is appended first, then the file is closed with its last writes checked, a
  // failure being reported through the run outputs.
  if (state.file) {
    close_output(state.file, state.path);
    state.file = nullptr;
  }
}

void reset_run_record() {
  if (state.file) std::fclose(state.file);
  const CycleFiguresSource source = state.source;
  // Replacing the whole state clears the cycles, the error and the opened flag, so the next run
  // opens its own record afresh.
  state = RecordState{};
  state.source = source;
}

}  // namespace sarvoke
