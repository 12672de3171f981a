#include "driver/cli.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <sstream>
#include <system_error>

#include "common/control.h"
#include "common/run_options.h"
#include "driver/cycle_figures.h"
#include "driver/driver.h"
#include "geometry/model_files.h"
#include "io/run_outputs.h"
#include "io/run_record.h"
#include "io/runfiles.h"
#include "sfactors/plot_data.h"

namespace sarvoke {

namespace {

constexpr const char* VERSION = "Sarvoke ver. 1.115";

constexpr const char* DESCRIPTION =
    "Refines atomic models of helical polymers against X-ray fibre diffraction data and\n"
    "stereochemistry.  Without arguments the program asks for its files on the console.\n"
    "With DECK it runs without questions: the listing, punch, error and dump files (and the\n"
    "plotting file of a parameter stepping) take the dialogue's default names from the\n"
    "deck's stem (DECK without its extension), as do STEM.cif, STEM.pdb (the model) and\n"
    "STEM.jsonl (one JSON object per cycle and one for the end of the run) and the data\n"
    "of the pictures, STEM_layers.dat and STEM_bragg.dat (see scripts/plot-run).";

constexpr const char* FOOTER =
    "An existing output file is never replaced without --force: the run then stops before\n"
    "writing anything.\n\n"
    "Exit status: 0 Happy Ending, 1 Sad Ending (a numbered error ended the run),\n"
    "2 usage or file problems (bad arguments, a missing input, an existing or unwritable\n"
    "output).";

// The deck's stem: its directory and its file name up to the first ".".
std::string deck_stem(const std::filesystem::path& deck, const std::filesystem::path& dir) {
  const std::string stem = file_stem(deck.filename().string());
  return dir.empty() ? stem : (dir / stem).string();
}

// A number as the whole of a word; false for text, "nan" or an infinity.
bool whole_number(const std::string& word, double& value) {
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(word.c_str(), &end);
  return end == word.c_str() + word.size() && std::isfinite(value);
}

// --free: a fraction of the spots, 0 < f <= MAX_FREE_FRACTION.
std::string check_fraction(std::string& word) {
  double v = 0.0;
  if (!whole_number(word, v)) return "\"" + word + "\" is not a number";
  if (!(v > 0.0 && v <= MAX_FREE_FRACTION))
    return word + " is not a fraction greater than 0 and at most 0.5";
  return "";
}

// --free-seed: decimal digits only, a value that 64 bits hold.
std::string check_seed(std::string& word) {
  const std::string why = "\"" + word + "\" is not a whole number from 0 to " +
                          std::to_string(std::numeric_limits<std::uint64_t>::max());
  if (word.empty() || word.size() > 20) return why;
  std::uint64_t v = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return why;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return why;
    v = v * 10 + d;
  }
  return "";
}

// The options of a run.  Further subcommands (each a CLI::App of its own
// made with app.add_subcommand) take their own options beside these.
void add_run_options(CLI::App& app, CommandLine& cl, std::string& free_text,
                     std::string& seed_text) {
  app.add_option("DECK", cl.deck, "Input deck; the run asks no questions")->type_name("FILE");
  app.add_option("-o,--output-dir", cl.output_dir,
                 "Write the outputs in DIR (made, once the checks pass, if missing)")
      ->type_name("DIR");
  app.add_option("--structures", cl.structures,
                 "Separate structure input of a deck whose title starts with '*'")
      ->type_name("FILE");
  app.add_option("--reflections", cl.reflections, "Separate X-ray data input of such a deck")
      ->type_name("FILE");
  app.add_option("--control", cl.control, "Separate control-line input of such a deck")
      ->type_name("FILE");
  app.add_flag("--force", cl.force, "Replace existing output files");
  app.add_flag("-q,--quiet", cl.quiet,
               "Nothing on standard output or error unless something fails");
  app.add_flag("--check", cl.check,
               "Read, list and check the whole input (references, capacities, cell); run no "
               "cycle.  Exit status 0 for a good deck, 1 with the first error");
  app.add_option("--free", free_text,
                 "Set aside this fraction (0 < FRACTION <= 0.5) of the X-ray spots as a free "
                 "set (cross-validation)")
      ->type_name("FRACTION")
      ->check(CLI::Validator(check_fraction, "FRACTION"));
  app.add_option("--free-seed", seed_text,
                 "Seed of the choice of the free set of --free (default 1)")
      ->type_name("N")
      ->check(CLI::Validator(check_seed, "N"));
  app.add_flag("--plot-data", cl.plot_data,
               "Write the data of the pictures (always done in a run with DECK)");
}

}  // namespace

int parse_command_line(int argc, const char* const* argv, CommandLine& cl, std::ostream& out,
                       std::ostream& err) {
  CLI::App app{DESCRIPTION, "sarvoke"};
  app.footer(FOOTER);
  app.set_version_flag("-V,--version", VERSION, "Print the program's version and exit");
  std::string free_text, seed_text;
  add_run_options(app, cl, free_text, seed_text);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e, out, err);
    return code == 0 ? 0 : 2;
  }
  auto usage = [&](const std::string& why) {
    err << "sarvoke: " << why << "\nRun with --help for more information.\n";
    return 2;
  };
  if (!free_text.empty()) whole_number(free_text, cl.free_fraction);
  if (!seed_text.empty()) cl.free_seed = std::stoull(seed_text);
  if (app.count("--free-seed") > 0 && app.count("--free") == 0)
    return usage("--free-seed chooses the free set of --free, which is not given");
  cl.batch = !cl.deck.empty();
  const bool batch_only = app.count("--output-dir") + app.count("--structures") +
                             app.count("--reflections") + app.count("--control") +
                             app.count("--force") + app.count("--quiet") +
                             app.count("--check") > 0;
  if (!cl.batch && batch_only) return usage("the options need a DECK");
  return -1;
}

std::string batch_output_stem(const CommandLine& cl) {
  const std::filesystem::path deck(cl.deck);
  return deck_stem(deck, cl.output_dir.empty() ? deck.parent_path()
                                               : std::filesystem::path(cl.output_dir));
}

std::string batch_input_stem(const CommandLine& cl) {
  const std::filesystem::path deck(cl.deck);
  return deck_stem(deck, deck.parent_path());
}

int run_entry(int argc, const char* const* argv) {
  CommandLine cl;
  const int parsed = parse_command_line(argc, argv, cl, std::cout, std::cerr);
  if (parsed >= 0) return parsed;

  reset_outputs();
  reset_run_record();
  PresetNames preset;
  if (cl.batch) {
    preset.active = true;
    preset.output_dir = cl.output_dir;
    preset.deck = cl.deck;
    preset.stem = batch_output_stem(cl);
    preset.input_stem = batch_input_stem(cl);
    preset.structures = cl.structures;
    preset.reflections = cl.reflections;
    preset.control = cl.control;
    if (!cl.check) preset.extra_suffixes = {".cif", ".pdb", ".jsonl", "_layers.dat", "_bragg.dat"};
    preset.replace = cl.force;
  }
  run_options = RunOptions{};
  run_options.free_fraction = cl.free_fraction;
  run_options.free_seed = cl.free_seed;
  run_options.plot_data = !cl.check && (cl.batch || cl.plot_data);
  run_options.check_only = cl.check;
  free_figures = FreeSetFigures{};
  reset_plot_data();
  set_preset_names(preset);
  set_cycle_figures_source(gather_cycle_figures);
  set_run_record(!cl.check, cl.batch && !cl.quiet);
  enable_model_files(!cl.check);
  // --quiet: standard output stays empty (standard error only tells failures).
  std::ostringstream silenced;
  if (cl.quiet) set_console(nullptr, &silenced);

  int status = run_program();
  set_console(nullptr, nullptr);
  // A run that got past its checks ends its record last, with the status it
  // really ends with: a model or plotting file that fails makes it 2.
  const bool ran = status == 0 || status == 1 || RunFiles.write_failed;
  if (ran) {
    if (status != 2) {
      if (run.cycle >= 1) write_model_files();
      write_plot_data();
    }
    if (output_failed() || RunFiles.write_failed) status = 2;
    record_run_end(status, failed_output());
  }
  if (output_failed()) status = 2;
  run_options = RunOptions{};
  return status;
}

}  // namespace sarvoke
