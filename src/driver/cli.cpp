#include "driver/cli.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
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

}  // namespace

// ---- Import subcommands: a model file or data tables into cards ----------

namespace {

void add_import_commands(CLI::App& app, ImportRequest& r) {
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

// ---------------------------------------------------------------------------

int parse_command_line(int argc, const char* const* argv, CommandLine& cl, std::ostream& out,
                       std::ostream& err) {
  CLI::App app{DESCRIPTION, "sarvoke"};
  app.footer(FOOTER);
  app.set_version_flag("--version", VERSION, "Print the program's version and exit");
  app.add_option("DECK", cl.deck, "Input deck; the run asks no questions")->type_name("FILE");
  app.add_option("-o,--output-dir", cl.output_dir, "Write the outputs in DIR (made if missing)")
      ->type_name("DIR");
  app.add_option("--structures", cl.structures,
                 "Separate structure input of a deck whose title starts with '*'")
      ->type_name("FILE");
  app.add_option("--reflections", cl.reflections, "Separate X-ray data input of such a deck")
      ->type_name("FILE");
  app.add_option("--control", cl.control, "Separate control-line input of such a deck")
      ->type_name("FILE");
  app.add_flag("--force", cl.force, "Replace existing output files");
  app.add_flag("-q,--quiet", cl.quiet, "No progress line per cycle on standard error");
  app.add_option("--free", cl.free_fraction,
                 "Set aside this fraction of the X-ray spots as a free set (cross-validation)")
      ->type_name("FRACTION")
      ->check(CLI::Range(0.0, 1.0));
  app.add_option("--free-seed", cl.free_seed, "Seed of the choice of the free set (default 1)")
      ->type_name("N");
  app.add_flag("--plot-data", cl.plot_data,
               "Write the data of the pictures (always done in a run with DECK)");
  add_import_commands(app, cl.import);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e, out, err);
    return code == 0 ? 0 : 2;
  }
  if (cl.import.kind != ImportRequest::NONE) return -1;
  cl.batch = !cl.deck.empty();
  const bool batch_only = app.count("--output-dir") + app.count("--structures") +
                             app.count("--reflections") + app.count("--control") +
                             app.count("--force") + app.count("--quiet") > 0;
  if (!cl.batch && batch_only) {
    err << "sarvoke: the options need a DECK\nRun with --help for more information.\n";
    return 2;
  }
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
  if (cl.import.kind != ImportRequest::NONE) return run_import(cl.import, std::cout, std::cerr);

  reset_outputs();
  reset_run_record();
  PresetNames preset;
  if (cl.batch) {
    if (!cl.output_dir.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(cl.output_dir, ec);
      if (ec) {
        std::cerr << "sarvoke: \"" << cl.output_dir << "\" cannot be made: " << ec.message()
                  << std::endl;
        return 2;
      }
    }
    preset.active = true;
    preset.deck = cl.deck;
    preset.stem = batch_output_stem(cl);
    preset.input_stem = batch_input_stem(cl);
    preset.structures = cl.structures;
    preset.reflections = cl.reflections;
    preset.control = cl.control;
    preset.extra_suffixes = {".cif", ".pdb", ".jsonl", "_layers.dat", "_bragg.dat"};
    preset.replace = cl.force;
  }
  run_options = RunOptions{};
  run_options.free_fraction = cl.free_fraction;
  run_options.free_seed = cl.free_seed;
  run_options.plot_data = cl.batch || cl.plot_data;
  free_figures = FreeSetFigures{};
  reset_plot_data();
  set_preset_names(preset);
  set_cycle_figures_source(gather_cycle_figures);
  set_run_record(true, cl.batch && !cl.quiet);
  enable_model_files(true);

  int status = run_program();
  if (status == 0 || status == 1) {
    if (run.cycle >= 1) write_model_files();
    write_plot_data();
    record_run_end(status);
  }
  if (output_failed()) status = 2;
  run_options = RunOptions{};
  return status;
}

}  // namespace sarvoke
