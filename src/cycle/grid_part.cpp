/*
 * Splits a parameter-stepping grid across separately run parts and merges the parts back into the
 * tables a whole run writes. A part run takes its slice of the grid's points and writes JSON-lines
 * records: a run header, one header per stepping and one record per point done. A pagctl observer
 * logs every page-control call so that the pagination can be reproduced. merge_grid_parts reads
 * every part file and checks that they form a complete, matching set. It loads each grid into the
 * stepping tables, replays the logged page calls without printing, and writes the table and plot
 * files through tabfun.
 */
#include "cycle/grid_part.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>

#include "common/capacities.h"
#include "common/control.h"
#include "common/format.h"
#include "common/params.h"
#include "common/run_options.h"
#include "cycle/stepping.h"
#include "io/listing.h"
#include "io/run_outputs.h"
#include "io/runfiles.h"

namespace sarvoke {

using json = nlohmann::json;

namespace {

// The version goes into the run header; read_part refuses any other.
constexpr int FORMAT_VERSION = 1;

// The state of a part run; reset_grid_part clears it and grid_part_finish closes the file.
struct PartState {
  std::FILE* file = nullptr;
  std::string path;
  // Once an open or a write fails, no further record is attempted, and grid_part_finish returns
  // false.
  bool failed = false;
  int stepping = 0;                // steppings begun in this run
  // The log holds runs of identical calls, and it is written out and cleared at each grid header
  // and each point record.
  std::vector<PageCall> log;       // page-control calls since the last cut
};
PartState part;

// reset_grid_part installs this observer only while a part run is active.
void observe(int mode, int keep, int lines) { log_page_call(part.log, mode, keep, lines); }

json page_calls_json(const std::vector<PageCall>& log) {
  json a = json::array();
  for (const PageCall& c : log) a.push_back({c.mode, c.keep, c.lines, c.count});
  return a;
}

std::vector<PageCall> page_calls_from(const json& a) {
  std::vector<PageCall> log;
  for (const json& c : a) {
    // at() throws on a short array and get<int> on a non-number; the merge reports either as a
    // part file that is not as a part run writes it.
    const PageCall p{c.at(0).get<int>(), c.at(1).get<int>(), c.at(2).get<int>(), c.at(3).get<int>()};
    // Page control takes modes 0 to 7, keeps of a few lines and line counts
    // of a heading (1000 x lines + length); a run of calls is at most what
    // a listing of the capacity grid could make.
    if (p.mode < 0 || p.mode > 9 || p.keep < -1 || p.keep > 1000 || p.lines < 0 ||
        p.lines > 1000000 || p.count < 1 || p.count > 10000000)
      throw std::runtime_error("bad page-control record");
    log.push_back(p);
  }
  return log;
}

void write_record(const json& o) {
  if (part.failed) return;
  // The output is opened on the first record, so a part run that never steps makes no grid file.
  if (!part.file) {
    part.file = open_output(".grid.jsonl", part.path);
    if (!part.file) {
      part.failed = true;
      return;
    }
  }
  if (!write_output(part.file, part.path, o.dump() + "\n")) part.failed = true;
}

}  // namespace

GridSlice grid_slice(long long total, int k, int n) {
  // For example, 10 points in 3 parts give [0,3), [3,6) and [6,10); a bad count or part number
  // gives the empty slice.
  if (total <= 0 || n <= 0 || k < 1 || k > n) return {};
  // Part k takes floor((k-1) T / N) up to floor(k T / N): sizes differ by at most one.
  return {(k - 1) * total / n, k * total / n};
}

void log_page_call(std::vector<PageCall>& log, int mode, int keep, int lines) {
  // Consecutive identical calls fold into one entry with a count: three equal calls in a row
  // become one entry of count 3.
  if (!log.empty()) {
    PageCall& last = log.back();
    if (last.mode == mode && last.keep == keep && last.lines == lines) {
      ++last.count;
      return;
    }
  }
  log.push_back({mode, keep, lines, 1});
}

void replay_page_calls(const std::vector<PageCall>& log) {
  // The pages are counted, not printed; the listing comes back however the
  // replay ends.
  struct Hold {
    std::FILE* listing = RunFiles.file[U_LIST];
    Hold() { RunFiles.file[U_LIST] = nullptr; }
    ~Hold() { RunFiles.file[U_LIST] = listing; }
  } hold;
  for (const PageCall& c : log)
    for (int i = 0; i < c.count; ++i) {
      // keep is copied for each call, so every replayed call is passed the logged value.
      int keep = c.keep;
      pagctl(c.mode, keep, "", c.lines);
    }
}

// A check of the deck (--check) steps nothing, so it has no part.
bool grid_part_active() { return run_options.grid_parts > 0 && !run_options.check_only; }

GridSlice grid_stepping_begin(long long total) {
  const SteppingState& S = Stepping;
  const int k = run_options.grid_part, n = run_options.grid_parts;
  const GridSlice slice = grid_slice(total, k, n);
  // Only the first stepping writes the run header; the page calls logged before it are then
  // dropped, and the listing state in the grid header gives the page position instead.
  ++part.stepping;
  if (part.stepping == 1) {
    write_record({{"run",
                   {{"version", FORMAT_VERSION},
                    {"deck", run_options.input_hash},
                    {"stem", run_options.deck_stem},
                    {"part", k},
                    {"parts", n}}}});
    part.log.clear();
  }
  json steps = json::array(), axes = json::array();
  // Each step variable is stored as its six numbers. A variable of kind other also saves that
  // other's name and owner, and the merge restores them.
  for (int i = 1; i <= S.n_step; ++i) {
    const StepVariable& v = S.var[i];
    steps.push_back({v.code, v.start, v.step, v.until, v.factor, v.values});
    const int number = v.number();
    if (v.kind() == KIND_OTHER && number >= 1 && number < OTHER_CAPACITY)
      axes.push_back({number, params.other[number].name, params.other[number].owner});
  }
  const ListingStateTable& L = ListingState;
  // "before" carries the page calls made since the previous grid's last point; the merge replays
  // them between grids.
  json header = {{"stepping", part.stepping},
                 {"points", total},
                 {"cycle", run.cycle},
                 {"functions", {S.step_fn_a, S.step_fn_b}},
                 {"steps", steps},
                 {"others", axes},
                 {"listing", {L.page, L.lines_left, L.label_index, L.heading_lines}},
                 {"before", page_calls_json(part.log)},
                 {"part", k},
                 {"first", slice.first},
                 {"end", slice.end}};
  write_record({{"grid", header}});
  // The part's own note is not a page of the whole run.
  set_pagctl_observer(nullptr);
  pagctl(4, "stepset", 2);
  lst("");
  // The slice is printed 1-based: the slice [3,6) reads Points 4 to 6.
  if (slice.first < slice.end)
    lst(" Grid Part" + fI(k, 4) + " of" + fI(n, 4) + ": Points" + fI(slice.first + 1, 8) + " to" +
        fI(slice.end, 8) + " of" + fI(total, 8));
  else
    lst(" Grid Part" + fI(k, 4) + " of" + fI(n, 4) + ": No Point of" + fI(total, 8));
  // The log starts empty, so the first point's record holds only the calls made for it.
  part.log.clear();
  set_pagctl_observer(observe);
  return slice;
}

void grid_point_done(long long point, const std::vector<double>& values,
                     const std::vector<int>& digits) {
  const SteppingState& S = Stepping;
  json at = json::array();
  for (int i = 1; i <= S.n_step && i <= static_cast<int>(digits.size()); ++i) {
    const StepVariable& v = S.var[i];
    at.push_back((v.start + digits[i - 1] * v.step) / v.factor);
  }
  write_record({{"point",
                 {{"stepping", part.stepping},
                  {"index", point},
                  {"at", at},
                  {"values", values},
                  {"pages", page_calls_json(part.log)}}}});
  part.log.clear();
}

int grid_steppings_seen() { return part.stepping; }

// The observer is detached and the file closed. The result is false if any open, write or close
// failed, and true when nothing was written at all.
bool grid_part_finish() {
  set_pagctl_observer(nullptr);
  bool ok = !part.failed;
  if (part.file) ok = close_output(part.file, part.path) && ok;
  part.file = nullptr;
  return ok;
}

// Any open file is closed without a report, the state is cleared, and the observer is installed
// only for an active part run.
void reset_grid_part() {
  if (part.file) std::fclose(part.file);
  part = PartState{};
  set_pagctl_observer(grid_part_active() ? observe : nullptr);
}

// ---------------------------------------------------------------------------
// Merge.

namespace {

// One stepping of a part: its header and the points the part evaluated, keyed by 0-based index.
struct PartGrid {
  json header;
  std::map<long long, json> points;  // by odometer index
};

struct PartFile {
  std::string name;
  json run;
  std::vector<PartGrid> grids;  // by stepping, from 1
};

struct MergeError {
  std::string text;
};

PartFile read_part(const std::string& name) {
  PartFile f;
  f.name = name;
  std::ifstream in(name);
  if (!in) throw MergeError{"\"" + name + "\" cannot be read"};
  std::string line;
  long long number = 0;
  try {
    while (std::getline(in, line)) {
      ++number;
      if (line.empty()) continue;
      const json o = json::parse(line);
      if (o.contains("run")) {
        if (number != 1) throw std::runtime_error("a second run header");
        f.run = o["run"];
      } else if (o.contains("grid")) {
        if (f.run.is_null()) throw std::runtime_error("a grid before the run header");
        const int s = o["grid"].at("stepping").get<int>();
        if (s != static_cast<int>(f.grids.size()) + 1) throw std::runtime_error("steppings out of order");
        f.grids.push_back({o["grid"], {}});
      } else if (o.contains("point")) {
        const json& p = o["point"];
        const int s = p.at("stepping").get<int>();
        if (s < 1 || s > static_cast<int>(f.grids.size())) throw std::runtime_error("a point of no grid");
        const long long i = p.at("index").get<long long>();
        if (i < 0 || i >= f.grids[s - 1].header.at("points").get<long long>())
          throw std::runtime_error("a point outside its grid");
        if (!f.grids[s - 1].points.emplace(i, p).second) throw std::runtime_error("a point twice");
      } else {
        throw std::runtime_error("an unknown record");
      }
    }
  } catch (const MergeError&) {
    throw;
  } catch (const std::exception& e) {
    throw MergeError{"\"" + name + "\" line " + std::to_string(number) +
                     " is not a grid-part record (" + e.what() + ")"};
  }
  // A file with no run header, an empty one for example, or with another version is refused.
  if (f.run.is_null() || f.run.value("version", 0) != FORMAT_VERSION)
    throw MergeError{"\"" + name + "\" is not a grid-part file of this program"};
  return f;
}

// The header of a grid without what differs from part to part.
json identity(json header) {
  // The listing's page state of a later grid depends on the points a part
  // evaluated before it; the merge takes only the first grid's.
  for (const char* k : {"part", "first", "end", "listing"}) header.erase(k);
  return header;
}

std::string part_name(const json& run) {
  return "part " + std::to_string(run.at("part").get<int>()) + " of " +
         std::to_string(run.at("parts").get<int>());
}

// Checks that the files are the N parts of one run, each once.
void check_parts(const std::vector<PartFile>& parts) {
  // Every file must share its deck hash and stem with the first, agree on the part count and name
  // a part in 1..N, and no part may come twice. Given parts 1 and 3 of 3, the report is "part(s) 2
  // of 3 missing".
  const PartFile& first = parts.front();
  const int n = first.run.at("parts").get<int>();
  std::map<int, const PartFile*> by_part;
  for (const PartFile& f : parts) {
    if (f.run.at("deck") != first.run.at("deck") || f.run.at("stem") != first.run.at("stem"))
      throw MergeError{"\"" + f.name + "\" comes from another deck or other inputs than \"" +
                       first.name + "\""};
    if (f.run.at("parts").get<int>() != n)
      throw MergeError{"\"" + f.name + "\" is " + part_name(f.run) + ", \"" + first.name +
                       "\" is " + part_name(first.run) + ": not the same split"};
    const int k = f.run.at("part").get<int>();
    if (k < 1 || k > n) throw MergeError{"\"" + f.name + "\" names no part of " + std::to_string(n)};
    auto [it, fresh] = by_part.emplace(k, &f);
    if (!fresh)
      throw MergeError{part_name(f.run) + " is given twice: \"" + it->second->name + "\" and \"" +
                       f.name + "\""};
  }
  std::string missing;
  for (int k = 1; k <= n; ++k)
    if (!by_part.count(k)) missing += (missing.empty() ? "" : ", ") + std::to_string(k);
  if (!missing.empty())
    throw MergeError{"part(s) " + missing + " of " + std::to_string(n) + " missing"};
  // All parts must have run the same steppings, with headers that are equal apart from the slice
  // and the listing state.
  for (const PartFile& f : parts) {
    if (f.grids.size() != first.grids.size())
      throw MergeError{"\"" + f.name + "\" has " + std::to_string(f.grids.size()) +
                       " stepping grid(s), \"" + first.name + "\" " +
                       std::to_string(first.grids.size()) + " (did a part end early?)"};
    for (std::size_t s = 0; s < f.grids.size(); ++s)
      if (identity(f.grids[s].header) != identity(first.grids[s].header))
        throw MergeError{"\"" + f.name + "\" has another grid " + std::to_string(s + 1) + " than \"" +
                         first.name + "\""};
  }
  // This is checked after the grid counts agree, so every part holds the first grid used below.
  if (first.grids.empty()) throw MergeError{"\"" + first.name + "\" holds no parameter stepping"};
  // Only the first grid's listing state must agree: it comes before any point that a part
  // evaluated.
  for (const PartFile& f : parts)
    if (f.grids.front().header.at("listing") != first.grids.front().header.at("listing"))
      throw MergeError{"\"" + f.name + "\" and \"" + first.name +
                       "\" differ before their first grid: not runs of the same deck"};
}

// Loads one grid into the stepping tables as a whole run holds them when its
// grid is complete; returns the page calls of every point in order.
std::vector<PageCall> load_grid(const std::vector<PartFile>& parts, std::size_t s) {
  // The tables are rebuilt from the first part's header alone; the other parts' headers were
  // checked equal.
  const json& h = parts.front().grids[s].header;
  const long long total = h.at("points").get<long long>();
  const std::vector<int> fn = h.at("functions").get<std::vector<int>>();
  SteppingState& S = Stepping;
  S = SteppingState{};
  S.step_fn_a = fn.at(0);
  S.step_fn_b = fn.at(1);
  const json& steps = h.at("steps");
  if (steps.size() < 1 || steps.size() > 4) throw MergeError{"a grid of no step variable"};
  if (!legal_function(S.step_fn_a) || !legal_function(S.step_fn_b))
    throw MergeError{"a grid of table functions no run tabulates"};
  S.n_step = static_cast<int>(steps.size());
  // The step table as a run makes it: whole parameter codes and numbers of
  // values, finite values, and as many points as the values of the
  // independent variables multiply to.
  const long long most = static_cast<long long>(cap::EQUN) * cap::EQUN + 1;
  long long product = 1;
  for (int i = 1; i <= S.n_step; ++i) {
    const json& v = steps[i - 1];
    StepVariable& sv = S.var[i];
    sv = StepVariable{v.at(0).get<double>(), v.at(1).get<double>(), v.at(2).get<double>(),
                      v.at(3).get<double>(), v.at(4).get<double>(), v.at(5).get<double>()};
    // code and values are held as doubles and must be whole. A linked variable must have the
    // previous variable's number of values and does not multiply the point count, and the first
    // variable cannot be linked.
    const bool whole = sv.code == std::floor(sv.code) && sv.values == std::floor(sv.values);
    if (!whole || !std::isfinite(sv.start) || !std::isfinite(sv.step) || !std::isfinite(sv.until) ||
        !std::isfinite(sv.factor) || sv.factor == 0.0 || sv.code < 1003 || sv.code > 3999 ||
        sv.kind() < 1 || sv.kind() > 3 || sv.values < 1 || sv.values > static_cast<double>(most) ||
        (i == 1 && sv.linked()) || (sv.linked() && sv.values != S.var[i - 1].values))
      throw MergeError{"a step variable no run makes"};
    // Two independent variables of 3 and 4 values with a linked third give 12 points; the product
    // is clamped at most.
    if (!sv.linked()) product = std::min(product * static_cast<long long>(sv.values), most);
  }
  if (total < 0 || total != product) throw MergeError{"a grid whose points are not its step values"};
  for (const json& o : h.at("others")) {
    const int number = o.at(0).get<int>();
    if (number < 1 || number >= OTHER_CAPACITY) throw MergeError{"an other out of range"};
    params.other[number].name = o.at(1).get<std::string>();
    params.other[number].owner = o.at(2).get<int>();
  }
  // A point has two values when a second function is stepped and one otherwise; point i fills
  // store[a*i] to store[a*i + a - 1].
  const int a = S.step_fn_b != 0 ? 2 : 1;
  const long long capacity = static_cast<long long>(cap::EQUN) * cap::EQUN;
  if (a * total > capacity) throw MergeError{"the grid has more values than a run can tabulate"};
  double* store = function_values();
  std::vector<PageCall> calls;
  // Points are taken in index order, and exactly one part must hold each of them.
  for (long long i = 0; i < total; ++i) {
    const json* point = nullptr;
    for (const PartFile& f : parts) {
      auto it = f.grids[s].points.find(i);
      if (it == f.grids[s].points.end()) continue;
      if (point) throw MergeError{"point " + std::to_string(i + 1) + " is given twice"};
      point = &it->second;
    }
    // A missing point names the part whose slice held it, since that part stopped before reaching
    // it.
    if (!point) {
      std::string owner;
      for (const PartFile& f : parts) {
        const json& g = f.grids[s].header;
        if (i >= g.at("first").get<long long>() && i < g.at("end").get<long long>())
          owner = " (\"" + f.name + "\", " + part_name(f.run) + ", ended early)";
      }
      throw MergeError{"point " + std::to_string(i + 1) + " of grid " + std::to_string(s + 1) +
                       " is missing" + owner};
    }
    const std::vector<double> values = point->at("values").get<std::vector<double>>();
    // Without a first table function no value is stored and n_values stays 0.
    if (S.step_fn_a != 0) {
      if (static_cast<int>(values.size()) != a) throw MergeError{"a point without its function values"};
      for (int j = 0; j < a; ++j) store[a * i + j] = values[j];
    }
    // Page calls are gathered in point order, so the replay follows the whole run's sequence.
    const std::vector<PageCall> pages = page_calls_from(point->at("pages"));
    calls.insert(calls.end(), pages.begin(), pages.end());
  }
  S.n_values = static_cast<int>(S.step_fn_a != 0 ? a * total : 0);
  return calls;
}

// The page-control calls of a log.
long long call_count(const std::vector<PageCall>& log) {
  long long n = 0;
  for (const PageCall& c : log) n += c.count;
  return n;
}

// The most page-control calls a merge replays: per grid point, and besides
// for the cycles between grids.
constexpr long long PAGE_CALLS_PER_POINT = 1000;
constexpr long long PAGE_CALLS_BETWEEN_GRIDS = 1000000;

}  // namespace

// Returns 0 on success and 2 on any failure; merge errors are written to err.
int merge_grid_parts(const std::vector<std::string>& files, const std::string& dir, bool force,
                     std::ostream& err) {
  namespace fs = std::filesystem;
  try {
    if (files.empty()) throw MergeError{"no part named"};
    std::vector<PartFile> parts;
    for (const std::string& name : files) parts.push_back(read_part(name));
    check_parts(parts);

    const std::string stem = parts.front().run.at("stem").get<std::string>();
    // The outputs go beside the first part file unless a directory is given.
    const fs::path out_dir = dir.empty() ? fs::path(files.front()).parent_path() : fs::path(dir);
    const std::string tab_name = (out_dir / (stem + ".grid.prn")).string();
    const std::string plot_name = (out_dir / (stem + "Gnu.dat")).string();
    // No input may also be an output; equivalent is asked only when both paths exist.
    for (const std::string& name : {tab_name, plot_name})
      for (const std::string& in : files)
        if (fs::exists(name) && fs::exists(in) && fs::equivalent(name, in))
          throw MergeError{"\"" + name + "\" is a part file and an output"};
    if (!dir.empty()) {
      std::error_code ec;
      fs::create_directories(out_dir, ec);
      if (ec) throw MergeError{"\"" + dir + "\" cannot be made: " + ec.message()};
    }
    // Every grid is loaded (and so checked) once before anything is written,
    // with the page-control calls the merge would replay: a run makes a few
    // per grid point (a short line each in the examples), so a file asking
    // for far more is no run's and would only keep the merge busy.
    long long points = 0, calls = 0;
    // Each grid after the first adds its "before" calls, those of the cycles run between
    // steppings.
    for (std::size_t s = 0; s < parts.front().grids.size(); ++s) {
      if (s > 0) calls += call_count(page_calls_from(parts.front().grids[s].header.at("before")));
      calls += call_count(load_grid(parts, s));
      points += parts.front().grids[s].header.at("points").get<long long>();
    }
    // For example, 50 points allow up to 1000 * 50 + 1000000 = 1050000 calls.
    if (calls > PAGE_CALLS_PER_POINT * points + PAGE_CALLS_BETWEEN_GRIDS)
      throw MergeError{"the parts ask for " + std::to_string(calls) +
                       " page-control calls, more than a run of their " + std::to_string(points) +
                       " grid points makes"};
    if (!force)
      for (const std::string& name : {tab_name, plot_name})
        if (fs::exists(name)) throw MergeError{"\"" + name + "\" exists already (--force replaces it)"};
    // Written under temporary names and renamed when complete, so that a
    // merge that fails leaves no file and replaces none.
    struct Written {
      std::vector<std::string> names;
      bool kept = false;
      ~Written() {
        if (!kept)
          for (const std::string& n : names) std::remove(n.c_str());
      }
    } written;
    const std::string tab_tmp = tab_name + ".merging", plot_tmp = plot_name + ".merging";
    // "wx" fails when the file exists, so a .merging file that is already there is never
    // overwritten.
    std::FILE* tab = std::fopen(tab_tmp.c_str(), "wx");
    if (!tab) throw MergeError{"\"" + tab_tmp + "\" cannot be created: " + std::strerror(errno)};
    written.names.push_back(tab_tmp);
    std::FILE* plot = std::fopen(plot_tmp.c_str(), "wx");
    if (!plot) {
      const int e = errno;
      std::fclose(tab);
      throw MergeError{"\"" + plot_tmp + "\" cannot be created: " + std::strerror(e)};
    }
    written.names.push_back(plot_tmp);
    // The listing and plot units are pointed at the temporary files, so both the replayed
    // pagination and tabfun write into them.
    RunFiles.file[U_LIST] = tab;
    RunFiles.name[U_LIST] = tab_name;
    RunFiles.file[U_PLOT] = plot;
    RunFiles.name[U_PLOT] = plot_name;
    RunFiles.write_failed = false;

    // The listing as the whole run has it when its first grid starts.
    const json& l = parts.front().grids[0].header.at("listing");
    // The page position starts from the first grid's header, where the whole run stood when that
    // grid began.
    ListingState = ListingStateTable{};
    ListingState.page = l.at(0).get<int>();
    ListingState.lines_left = l.at(1).get<int>();
    ListingState.label_index = l.at(2).get<int>();
    ListingState.heading_lines = l.at(3).get<int>();
    // Each grid replays the pages of the cycles before it and then those of its points, sets
    // run.cycle to its start cycle plus its point count, and writes its table.
    for (std::size_t s = 0; s < parts.front().grids.size(); ++s) {
      const json& h = parts.front().grids[s].header;
      if (s > 0) replay_page_calls(page_calls_from(h.at("before")));
      replay_page_calls(load_grid(parts, s));
      run.cycle = static_cast<int>(h.at("cycle").get<long long>() + h.at("points").get<long long>());
      if (Stepping.step_fn_a != 0) tabfun();
    }
    close_unit(U_LIST);
    close_unit(U_PLOT);
    // After a failed write the files are not renamed, and Written removes the temporary ones.
    if (RunFiles.write_failed) return 2;
    // The rename comes only after both units are closed without a write failure.
    if (std::rename(tab_tmp.c_str(), tab_name.c_str()) != 0 ||
        std::rename(plot_tmp.c_str(), plot_name.c_str()) != 0)
      throw MergeError{"\"" + tab_name + "\" or \"" + plot_name + "\" cannot be written: " +
                       std::strerror(errno)};
    written.kept = true;
    return 0;
  } catch (const RunEnd&) {
    close_all_units();  // a refused write has been named on standard error
    return 2;
  } catch (const MergeError& e) {
    close_all_units();
    err << "sarvoke merge-grid: " << e.text << std::endl;
    return 2;
  } catch (const std::exception& e) {
    err << "sarvoke merge-grid: a part file is not as a part run writes it (" << e.what() << ")"
        << std::endl;
    return 2;
  }
}

}  // namespace sarvoke
