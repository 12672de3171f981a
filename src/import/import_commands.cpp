/*
 * Runs the import commands: each reads its input whole, turns it into deck or card text, and
 * writes that text to the output path. run_import first refuses an existing output unless force is
 * set, then dispatches by kind. A model file is parsed with gemmi as mmCIF when its first
 * non-blank text begins with "data_", and as PDB otherwise. The status is 1 when the input cannot
 * be imported and 2 for a file or usage problem; output is written only once every check has
 * passed.
 */
#include "import/import_commands.h"

#include <gemmi/cif.hpp>
#include <gemmi/mmcif.hpp>
#include <gemmi/pdb.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>

#include "import/tables.h"

namespace sarvoke {

namespace {

// Binary mode keeps the bytes unchanged; on failure the errno text is reported and the caller
// returns 2.
bool read_text(const std::string& path, std::string& text, std::ostream& err) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    err << "sarvoke: \"" << path << "\" cannot be read: " << std::strerror(errno) << '\n';
    return false;
  }
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Writes the output, refusing to replace a file without force.  Returns the
// exit status.
int write_output(const ImportRequest& r, const std::string& text, std::ostream& err) {
  std::error_code ec;
  // The error_code overload does not throw, so a path whose existence cannot be checked counts as
  // absent and is left to fopen below.
  if (!r.force && std::filesystem::exists(r.output, ec)) {
    err << "sarvoke: \"" << r.output << "\" exists already (--force replaces it)\n";
    return 2;
  }
  // Created new unless replacing is allowed, so that a file made meanwhile
  // is not replaced either.
  std::FILE* f = std::fopen(r.output.c_str(), r.force ? "wb" : "wbx");
  if (!f) {
    if (errno == EEXIST)
      err << "sarvoke: \"" << r.output << "\" exists already (--force replaces it)\n";
    else
      err << "sarvoke: \"" << r.output << "\" cannot be written: " << std::strerror(errno) << '\n';
    return 2;
  }
  const bool wrote = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // errno is saved before fclose, which may change it: a failed write reports e1, and a failed
  // close alone reports errno from fclose.
  const int e1 = errno;
  const bool closed = std::fclose(f) == 0;
  if (!wrote || !closed) {
    err << "sarvoke: \"" << r.output
        << "\" cannot be written: " << std::strerror(wrote ? errno : e1) << '\n';
    return 2;
  }
  return 0;
}

// Refuses an existing output before any work is done.
bool output_free(const ImportRequest& r, std::ostream& err) {
  // The same check as in write_output, made before the input is read so that a clash costs no
  // work; write_output still rechecks.
  std::error_code ec;
  if (!r.force && std::filesystem::exists(r.output, ec)) {
    err << "sarvoke: \"" << r.output << "\" exists already (--force replaces it)\n";
    return false;
  }
  return true;
}

int import_model_file(const ImportRequest& r, std::ostream& out, std::ostream& err) {
  std::string text;
  if (!read_text(r.input, text, err)) return 2;
  gemmi::Structure st;
  try {
    // Leading blanks are skipped; compare yields non-zero when fewer than five characters remain,
    // so "  data_x" gives k = 2 and mmCIF, while "dat" gives PDB.
    std::size_t k = text.find_first_not_of(" \t\r\n");
    if (k != std::string::npos && text.compare(k, 5, "data_") == 0)
      st = gemmi::make_structure(gemmi::cif::read_memory(text.data(), text.size(), r.input.c_str()));
    else
      st = gemmi::read_pdb_from_memory(text.data(), text.size(), r.input);
  } catch (const std::exception& e) {
    err << "sarvoke: \"" << r.input << "\" is not a model file gemmi reads: " << e.what() << '\n';
    return 1;
  }
  ImportedModel m;
  std::string why;
  ModelChoice choice = r.model;
  // Only the file name, not its directory, goes into the deck title.
  choice.source = std::filesystem::path(r.input).filename().string();
  if (!import_model(st, choice, m, why)) {
    err << "sarvoke: " << r.input << ": " << why << '\n';
    return 1;
  }
  // Must come before the summary: deck_text rounds m's values through their card text and sets the
  // epsilons, S and rebuilt_deviation printed below.
  const std::string deck = deck_text(m);
  // snprintf truncates any line longer than 199 characters.
  char buf[200];
  std::snprintf(buf, sizeof buf, "Helix: %d residues in %d turns, %s-handed (%s; fitted %.3f degrees and %.4f A per residue)\n",
                m.units, m.turns, m.hand > 0 ? "right" : "left",
                m.symmetry_estimated ? "estimated" : "as given", m.fitted_twist, m.fitted_rise);
  out << m.title << '\n' << buf;
  std::snprintf(buf, sizeof buf, "Cell: %.4f %.4f %.4f %.2f %.2f %.2f (%s)\n", m.cell[0], m.cell[1],
                m.cell[2], m.cell[3], m.cell[4], m.cell[5],
                m.own_cell ? "made to hold the helix" : "the model's");
  out << buf;
  std::snprintf(buf, sizeof buf,
                "Residue rebuilt from the deck within %.5f A of the model; helix closure misses by %.5f A\n",
                m.rebuilt_deviation, m.closure_deviation);
  out << buf;
  // The chosen chain counts as the first position.
  out << "Positions: " << 1 + m.more_positions.size() << " (chain " << m.chain;
  for (const ImportedModel::Position& p : m.more_positions) out << ", " << p.chain;
  out << ")\n";
  out << "Type codes for an X-ray section:";
  for (int c : m.type_codes) out << ' ' << c;
  out << '\n';
  for (const std::string& n : m.notes) out << "Note: " << n << '\n';
  // A residue the deck rebuilds more than 0.01 A off still gets its summary printed, but nothing
  // is written and the status is 1.
  if (m.rebuilt_deviation > 0.01) {
    err << "sarvoke: " << r.input << ": the deck does not rebuild the residue (off by "
        << m.rebuilt_deviation << " A); nothing written\n";
    return 1;
  }
  const int status = write_output(r, deck, err);
  if (status == 0) out << "Deck written to " << r.output << '\n';
  return status;
}

int import_table(const ImportRequest& r, std::ostream& out, std::ostream& err) {
  std::string text;
  if (!read_text(r.input, text, err)) return 2;
  std::string cards, why;
  TableSummary sum;
  bool ok;
  // Any other kind reaching here is BRAGG, which also needs the cell and the radial tolerance.
  if (r.kind == ImportRequest::LAYERS)
    ok = layer_cards(text, r.columns, cards, sum, why);
  else
    ok = bragg_cards(text, r.columns, r.cell, r.tolerance, cards, sum, why);
  if (!ok) {
    err << "sarvoke: " << r.input << ": " << why << "; nothing written\n";
    return 1;
  }
  const int status = write_output(r, cards, err);
  if (status == 0)
    out << sum.rows << " rows, " << sum.spots << " spots written to " << r.output << '\n';
  return status;
}

}  // namespace

int run_import(const ImportRequest& r, std::ostream& out, std::ostream& err) {
  // Refused before dispatch, so no kind reads its input when the output would clash.
  if (!output_free(r, err)) return 2;
  switch (r.kind) {
    case ImportRequest::MODEL: return import_model_file(r, out, err);
    case ImportRequest::LAYERS:
    case ImportRequest::BRAGG: return import_table(r, out, err);
    // NONE, or any other kind, is a usage problem.
    default: return 2;
  }
}

}  // namespace sarvoke
