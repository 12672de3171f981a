/*
 * Parses the command line and drives one invocation: a refinement run on a deck (or the console
 * dialogue when none is given), the merge-grid subcommand, or one of three import subcommands.
 * parse_command_line fills a CommandLine and returns either an exit status to stop with or -1 to
 * go on. run_entry then dispatches, sets the preset file names, run options and output settings
 * that run_program reads, and runs it. Afterwards it writes the refined deck and picture data and
 * ends the run record with the final status. These settings live in globals, which are reset
 * before the run, and run_options is reset again afterwards.
 */
#include "driver/cli.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <system_error>
#include <vector>

#include "common/control.h"
#include "common/run_options.h"
#include "cycle/grid_part.h"
#include "cycle/refined_deck.h"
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
    "of the pictures, STEM_layers.dat, STEM_curves.dat and STEM_bragg.dat (see\n"
    "scripts/plot-run), and STEM_refined.dat, the deck with the values the run ended with\n"
    "(to continue it).";

constexpr const char* FOOTER =
    "An existing output file is never replaced without --force: the run then stops before\n"
    "writing anything.\n\n"
    "Exit status: 0 Happy Ending, 1 Sad Ending (a numbered error ended the run),\n"
    "2 usage or file problems (bad arguments, a missing input, an existing or unwritable\n"
    "output).";

// The deck's stem: its directory and its file name up to the first ".".
std::string deck_stem(const std::filesystem::path& deck, const std::filesystem::path& dir) {
  // With an empty dir the bare stem is returned; "data/x.y.dat" with dir "data" gives "data/x".
  const std::string stem = file_stem(deck.filename().string());
  return dir.empty() ? stem : (dir / stem).string();
}

// A number as the whole of a word; false for text, "nan" or an infinity.
bool whole_number(const std::string& word, double& value) {
  // strtod of an empty word would consume nothing and still match the end test as 0, so an empty
  // word is rejected first.
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(word.c_str(), &end);
  // The whole word must be consumed, so "0.1x" fails; an out-of-range word gives an infinity,
  // which isfinite rejects.
  return end == word.c_str() + word.size() && std::isfinite(value);
}

// --free: a fraction of the spots, 0 < f <= MAX_FREE_FRACTION.
std::string check_fraction(std::string& word) {
  double v = 0.0;
  // As the validator convention requires, an empty result accepts the word and any other text is
  // the error message.
  if (!whole_number(word, v)) return "\"" + word + "\" is not a number";
  if (!(v > 0.0 && v <= MAX_FREE_FRACTION))
    return word + " is not a fraction greater than 0 and at most 0.5";
  return "";
}

// --free-seed: decimal digits only, a value that 64 bits hold.
std::string check_seed(std::string& word) {
  const std::string why = "\"" + word + "\" is not a whole number from 0 to " +
                          std::to_string(std::numeric_limits<std::uint64_t>::max());
  // A 64-bit unsigned value has at most 20 decimal digits, so a longer word is rejected before any
  // arithmetic.
  if (word.empty() || word.size() > 20) return why;
  std::uint64_t v = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return why;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests v*10 + d <= max without overflowing; "18446744073709551616" is rejected at its last
    // digit.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return why;
    v = v * 10 + d;
  }
  return "";
}

// K/N of --grid-part: 1 <= K <= N <= 100000; false when it is not that.
bool parse_grid_part(const std::string& text, int& k, int& n) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  auto whole = [](const std::string& t, int& v) {
    // At most 6 digits keeps stoi within int range; "3/8" gives k 3 and n 8, while "0/4", "5/4"
    // and "3/" fail.
    if (t.empty() || t.size() > 6 || t.find_first_not_of("0123456789") != std::string::npos)
      return false;
    v = std::stoi(t);
    return true;
  };
  return whole(text.substr(0, slash), k) && whole(text.substr(slash + 1), n) && k >= 1 &&
         n >= 1 && k <= n && n <= 100000;
}

// FNV-1a (64 bits) of the bytes of the deck and of its separate inputs: the
// identity of the input that grid parts must share.
std::string input_hash(const std::vector<std::string>& files) {
  std::uint64_t h = 14695981039346656037ULL;
  for (const std::string& name : files) {
    // A file that cannot be opened adds only its separator byte.
    std::ifstream in(name, std::ios::binary);
    char buffer[65536];
    // The loop also hashes the last, partial buffer, whose size gcount reports after read fails at
    // end of file.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
      for (std::streamsize i = 0; i < in.gcount(); ++i) {
        h ^= static_cast<unsigned char>(buffer[i]);
        h *= 1099511628211ULL;
      }
    }
    // The separator byte makes file boundaries count: "ab" followed by an empty file hashes
    // differently from "a" followed by "b".
    h ^= 0xff;  // separates the files
    h *= 1099511628211ULL;
  }
  char text[17];
  // Sixteen zero-padded hex digits, so the identity always has the same length.
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// A file that exists and is not a regular file: a pipe, a FIFO or a device,
// which can be read only once (or never ends).
bool not_regular(const std::string& name) {
  struct stat st{};
  // A name stat cannot find gives false, so a missing file is not reported here.
  return ::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// The deck and the separate inputs a run reads (those of a deck whose title
// starts with "*"); the deck is a regular file.
std::vector<std::string> run_inputs(const PresetNames& preset) {
  std::ifstream deck(preset.deck, std::ios::binary);
  // Only the deck's first byte is read; a '*' there makes preset_inputs include the separate
  // inputs, and an unreadable deck gives end of file instead.
  return preset_inputs(preset, deck.get() == '*');
}

// The options of a run.  Further subcommands (each a CLI::App of its own
// made with app.add_subcommand) take their own options beside these.
void add_run_options(CLI::App& app, CommandLine& cl, std::string& free_text,
                     std::string& seed_text) {
  // The positional DECK; giving it makes the run a batch run.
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
  // The text is kept and checked here, then converted into cl.free_fraction after parsing.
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
  // ExistingFile accepts any existing path; parse_command_line separately rejects one that is not
  // a regular file.
  app.add_option("--restore", cl.restore,
                 "RE control lines restore from the records of this dump file of an earlier run")
      ->type_name("DUMP")
      ->check(CLI::ExistingFile);
  app.add_option("--grid-part", cl.grid_part,
                 "Evaluate only part K of N of every parameter-stepping grid; the outputs are\n"
                 "named STEM.partKofN.*, the grid points go to STEM.partKofN.grid.jsonl\n"
                 "(see merge-grid)")
      ->type_name("K/N");
  app.add_option("--repeats", cl.repeats,
                 "Write N c-repeats of every helix in the model files (default 1)")
      ->type_name("N")
      ->check(CLI::Range(1, MAX_REPEATS));
  app.add_option("--residue-names", cl.residue_names,
                 "Residue names of the structures in the model files, NAME[,NAME...]\n"
                 "(default: RESN=NAME[,NAME...] in the structure title, else UNK)")
      ->type_name("NAMES")
      ->check([](const std::string& v) {
        // The names are parsed only to validate the text; bad holds the offending word for the
        // message.
        std::vector<std::string> names;
        std::string bad;
        return parse_residue_names(v, names, bad)
                   ? std::string()
                   : "\"" + bad + "\" is not a residue name (1 to 3 letters or digits)";
      });
}

void add_import_commands(CLI::App& app, ImportRequest& r) {
  // Every import subcommand shares one ImportRequest, and the callback of the subcommand given
  // records its kind, which parse_command_line and run_entry test.
  auto common = [&r](CLI::App* sub, const char* input, const char* what) {
    sub->add_option(input, r.input, what)->required()->type_name("FILE");
    sub->add_option("-o,--output", r.output, "The file to write")->required()->type_name("FILE");
    sub->add_flag("--force", r.force, "Replace an existing output file");
    sub->footer(
        "An existing output file is never replaced without --force.\n\n"
        "Exit status: 0 done, 1 the input cannot be imported (nothing is written),\n"
        "2 usage or file problems.");
  };
  CLI::App* model = app.add_subcommand(
      "import-model", "Write a runnable deck for one residue of a helix in a PDB or mmCIF file");
  common(model, "MODEL", "The model (PDB or mmCIF)");
  model->add_option("--residue", r.model.residue,
                    "The residue (default the first of the first chain)")
      ->type_name("CHAIN/NUMBER");
  model->add_option("--helix", r.model.helix,
                    "U residues in T turns (default estimated from the model)")
      ->type_name("U/T");
  model->add_option("--link", r.model.link,
                    "This residue's atom bonded to the next residue's (default found from "
                    "distances)")
      ->type_name("OUT,IN");
  model->callback([&r] { r.kind = ImportRequest::MODEL; });

  CLI::App* layers = app.add_subcommand(
      "import-layers", "Write continuous spot cards from a table of layer-line data");
  common(layers, "TABLE", "Rows of layer line, R, amplitude or intensity, sigma");
  layers->add_option("--columns", r.columns, "Names of the table's columns (no header line)")
      ->type_name("NAMES");
  layers->callback([&r] { r.kind = ImportRequest::LAYERS; });

  CLI::App* bragg = app.add_subcommand(
      "import-bragg", "Write Bragg spot cards from a table of reflections");
  common(bragg, "TABLE", "Rows of h, k, l, amplitude or intensity, sigma");
  bragg->add_option("--columns", r.columns, "Names of the table's columns (no header line)")
      ->type_name("NAMES");
  bragg->add_option("--cell", r.cell, "The unit cell")
      ->required()
      ->type_name("a,b,c,alpha,beta,gamma");
  bragg->add_option("--tolerance", r.tolerance,
                    "Reflections of a layer line whose R lie this close form one spot")
      ->required()
      ->type_name("DR")
      ->check(CLI::NonNegativeNumber);
  bragg->callback([&r] { r.kind = ImportRequest::BRAGG; });
}

}  // namespace

int parse_command_line(int argc, const char* const* argv, CommandLine& cl, std::ostream& out,
                       std::ostream& err) {
  // The top-level app takes the run options; merge-grid and the imports are subcommands with
  // options of their own.
  CLI::App app{DESCRIPTION, "sarvoke"};
  app.footer(FOOTER);
  app.set_version_flag("-V,--version", VERSION, "Print the program's version and exit");
  std::string free_text, seed_text;
  add_run_options(app, cl, free_text, seed_text);
  CLI::App* merge = app.add_subcommand(
      "merge-grid",
      "Merge the STEM.partKofN.grid.jsonl files of all N parts of a run into the tabulation\n"
      "(STEM.grid.prn) and the plotting file (STEMGnu.dat) a whole run writes");
  merge->add_option("PARTS", cl.part_files, "The grid-part files of every part")
      ->required()
      ->type_name("FILE...");
  merge->add_option("-o,--output-dir", cl.output_dir,
                    "Write the merged files in DIR (default: beside the first part)")
      ->type_name("DIR");
  merge->add_flag("--force", cl.force, "Replace existing output files");
  add_import_commands(app, cl.import);
  try {
    // Help and version requests also arrive as ParseError; app.exit prints them and returns 0,
    // which is kept, while every other parse error becomes status 2.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e, out, err);
    return code == 0 ? 0 : 2;
  }
  auto usage = [&](const std::string& why) {
    err << "sarvoke: " << why << "\nRun with --help for more information.\n";
    return 2;
  };
  // A subcommand was given: -1 tells run_entry to go on and dispatch on the request's kind.
  if (cl.import.kind != ImportRequest::NONE) return -1;
  if (merge->parsed()) {
    cl.merge_grid = true;
    // DECK is a top-level positional, so it could be given alongside merge-grid; that combination
    // is refused.
    if (!cl.deck.empty()) {
      err << "sarvoke: merge-grid takes part files, not a DECK\n";
      return 2;
    }
    return -1;
  }
  if (!cl.grid_part.empty()) {
    // On success cl.part and cl.parts are set; a parts value of 0 elsewhere means no grid part.
    if (!parse_grid_part(cl.grid_part, cl.part, cl.parts)) {
      err << "sarvoke: --grid-part takes K/N with 1 <= K <= N <= 100000, not \"" << cl.grid_part
          << "\"\n";
      return 2;
    }
    if (cl.deck.empty()) {
      err << "sarvoke: --grid-part needs a DECK\n";
      return 2;
    }
  }
  // A dump file must be a regular file, because it is read from its start.
  if (!cl.restore.empty() && not_regular(cl.restore)) {
    err << "sarvoke: --restore: \"" << cl.restore
        << "\" is not a regular file: a dump file is read from its start, record by record\n";
    return 2;
  }
  // Both texts already passed their validators, so the conversion succeeds and stoull cannot throw
  // or overflow.
  if (!free_text.empty()) whole_number(free_text, cl.free_fraction);
  if (!seed_text.empty()) cl.free_seed = std::stoull(seed_text);
  if (app.count("--free-seed") > 0 && app.count("--free") == 0)
    return usage("--free-seed chooses the free set of --free, which is not given");
  cl.batch = !cl.deck.empty();
  // Options that only make sense in a batch run; --free, --plot-data, --restore, --repeats and
  // --residue-names are allowed without a DECK.
  const bool batch_only = app.count("--output-dir") + app.count("--structures") +
                             app.count("--reflections") + app.count("--control") +
                             app.count("--force") + app.count("--quiet") +
                             app.count("--check") > 0;
  if (!cl.batch && batch_only) return usage("the options need a DECK");
  return -1;
}

// The stem goes in the output directory, or beside the deck, with ".partKofN" added for a grid
// part: "run" becomes "run.part2of5".
std::string batch_output_stem(const CommandLine& cl) {
  const std::filesystem::path deck(cl.deck);
  const std::string stem = deck_stem(deck, cl.output_dir.empty()
                                               ? deck.parent_path()
                                               : std::filesystem::path(cl.output_dir));
  if (cl.parts == 0) return stem;
  return stem + ".part" + std::to_string(cl.part) + "of" + std::to_string(cl.parts);
}

// The input stem always stays beside the deck, even when outputs go to another directory.
std::string batch_input_stem(const CommandLine& cl) {
  const std::filesystem::path deck(cl.deck);
  return deck_stem(deck, deck.parent_path());
}

int run_entry(int argc, const char* const* argv) {
  CommandLine cl;
  const int parsed = parse_command_line(argc, argv, cl, std::cout, std::cerr);
  // A non-negative status means stop now: 0 after help or version, 2 after a usage error.
  if (parsed >= 0) return parsed;
  if (cl.merge_grid) return merge_grid_parts(cl.part_files, cl.output_dir, cl.force, std::cerr);
  if (cl.import.kind != ImportRequest::NONE) return run_import(cl.import, std::cout, std::cerr);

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
    // A --check run writes none of these extra outputs, so their names are added only for a real
    // run.
    if (!cl.check) {
      preset.extra_suffixes = {".cif",        ".pdb",       ".jsonl",           "_layers.dat",
                               "_curves.dat", "_bragg.dat", REFINED_DECK_SUFFIX};
      preset.split_suffixes = refined_split_suffixes();
      if (cl.parts > 0) preset.extra_suffixes.push_back(".grid.jsonl");
    }
    preset.restore = cl.restore;
    preset.replace = cl.force;
  }
  run_options = RunOptions{};
  run_options.free_fraction = cl.free_fraction;
  run_options.free_seed = cl.free_seed;
  // Picture data is written in every batch run and, with --plot-data, in a console run, but never
  // in a --check run.
  run_options.plot_data = !cl.check && (cl.batch || cl.plot_data);
  run_options.check_only = cl.check;
  run_options.restore_file = cl.restore;
  if (cl.parts > 0) {
    // A part hashes its inputs before the run reads them: both need files
    // that can be read again.
    if (not_regular(cl.deck)) {
      std::cerr << "sarvoke: \"" << cl.deck
                << "\" is not a regular file: --grid-part needs a deck it can read twice"
                << std::endl;
      return 2;
    }
    const std::vector<std::string> inputs = run_inputs(preset);
    for (const std::string& name : inputs)
      if (not_regular(name)) {
        std::cerr << "sarvoke: \"" << name
                  << "\" is not a regular file: --grid-part needs inputs it can read twice"
                  << std::endl;
        return 2;
      }
    run_options.grid_part = cl.part;
    run_options.grid_parts = cl.parts;
    // Each part records the hash of its inputs, so parts made from different inputs can be told
    // apart.
    run_options.input_hash = input_hash(inputs);
    run_options.deck_stem = file_stem(std::filesystem::path(cl.deck).filename().string());
  }
  reset_grid_part();
  free_figures = FreeSetFigures{};
  reset_plot_data();
  set_preset_names(preset);
  set_cycle_figures_source(gather_cycle_figures);
  set_run_record(!cl.check, cl.batch && !cl.quiet);
  enable_model_files(!cl.check);
  ModelFileOptions model_options;
  model_options.repeats = cl.repeats;
  std::string bad;
  // bad is not read here; a given --residue-names text already passed this same parse in its
  // validator.
  parse_residue_names(cl.residue_names, model_options.residue_names, bad);
  set_model_file_options(model_options);
  // --quiet: standard output stays empty (standard error only tells failures).
  std::ostringstream silenced;
  // With --quiet, console output is sent to a stream that is never read.
  if (cl.quiet) set_console(nullptr, &silenced);

  int status = run_program();
  // The console is restored before the refined deck messages below, so they still reach standard
  // error.
  set_console(nullptr, nullptr);
  // A run that got past its checks ends its record last, with the status it
  // really ends with: a model or plotting file that fails makes it 2.
  const bool ran = status == 0 || status == 1 || RunFiles.write_failed;
  if (ran) {
    if (status != 2) {
      // The refined deck is written only by a batch run that is not --check and that reached at
      // least cycle 1.
      if (cl.batch && !cl.check && run.cycle >= 1) {
        // A non-empty result names the input that is not a regular file; in that case no refined
        // deck file was written.
        const std::string once = write_refined_deck();
        if (!once.empty() && !cl.quiet)
          std::cerr << "sarvoke: \"" << once << "\" is not a regular file: no refined deck is "
                       "written (it is made by reading the inputs again)" << std::endl;
      }
      write_plot_data();
    }
    // A part of a deck with no parameter stepping ran the whole deck; the warning says so, but the
    // status stays 0.
    if (cl.parts > 0 && !cl.check && status == 0 && grid_steppings_seen() == 0)
      std::cerr << "sarvoke: \"" << cl.deck
                << "\" has no parameter stepping: the part ran the whole deck and wrote no grid "
                   "points"
                << std::endl;
    // A grid part whose grid-point file cannot be finished fails the run with status 2.
    if (!grid_part_finish()) status = 2;
    if (output_failed() || RunFiles.write_failed) status = 2;
    record_run_end(status, failed_output());
  }
  // Checked again outside the ran branch, so an output failure yields 2 even when the run stopped
  // before running.
  if (output_failed()) status = 2;
  // run_options goes back to its defaults so that a later call starts clean.
  run_options = RunOptions{};
  return status;
}

}  // namespace sarvoke
