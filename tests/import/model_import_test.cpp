// import-model with the real program: the model each example writes comes
// back from its imported deck, and an ideal helix written by an independent
// writer imports, runs and closes.
#include <gtest/gtest.h>

#include <gemmi/cif.hpp>
#include <gemmi/mmcif.hpp>
#include <gemmi/model.hpp>
#include <gemmi/qcp.hpp>

#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <tuple>

#include "support/listing_capture.h"
#include "support/run_program.h"

namespace fs = std::filesystem;
using sarvoke::testing::read_file;
using sarvoke::testing::run_program_in;
using sarvoke::testing::ScratchDir;
using sarvoke::testing::shell_word;
using sarvoke::testing::write_file;

namespace {

const fs::path source_dir = SARVOKE_SOURCE_DIR;

gemmi::Structure read_cif(const fs::path& p) {
  return gemmi::make_structure(gemmi::cif::read_file(p.string()));
}

// The imported deck with its refinement block replaced by `block`.
std::string deck_with_block(const std::string& deck, const std::string& block) {
  const std::size_t k = deck.find("\nCL=");
  EXPECT_NE(k, std::string::npos) << deck;
  return deck.substr(0, k + 1) + block + "\n";
}

// Largest coordinate difference between the atoms of two models, matched by
// chain, residue number and atom name; every atom of `want` must be found.
double model_difference(const gemmi::Structure& want, const gemmi::Structure& got,
                        bool all_of_got = true) {
  std::map<std::tuple<std::string, int, std::string>, gemmi::Position> have;
  for (const gemmi::Chain& c : got.models.at(0).chains)
    for (const gemmi::Residue& r : c.residues)
      for (const gemmi::Atom& a : r.atoms) have[{c.name, r.seqid.num.value, a.name}] = a.pos;
  double worst = 0;
  int count = 0;
  for (const gemmi::Chain& c : want.models.at(0).chains)
    for (const gemmi::Residue& r : c.residues)
      for (const gemmi::Atom& a : r.atoms) {
        auto it = have.find({c.name, r.seqid.num.value, a.name});
        if (it == have.end()) {
          ADD_FAILURE() << "atom " << c.name << "/" << r.seqid.num.value << "/" << a.name
                        << " missing";
          return 1e30;
        }
        worst = std::max({worst, std::fabs(it->second.x - a.pos.x),
                          std::fabs(it->second.y - a.pos.y), std::fabs(it->second.z - a.pos.z)});
        ++count;
      }
  if (all_of_got) {
    EXPECT_EQ(count, static_cast<int>(have.size()));
  }
  return worst;
}

TEST(ImportModel, EachExamplesModelComesBackFromItsImportedDeck) {
  // The examples, and the first one turned upside down (its helix runs down
  // the c axis).
  const std::string up = "    0.0000    0.0000    0.0000    0.0000    1.0000    1.0000\n";
  std::string down = read_file(source_dir / "examples" / "alpha_helix.dat");
  ASSERT_NE(down.find(up), std::string::npos);
  down.replace(down.find(up), up.size(), up.substr(0, 50) + "   -1.0000\n");
  const std::pair<std::string, std::string> decks[] = {
      {"alpha_helix", read_file(source_dir / "examples" / "alpha_helix.dat")},
      {"crystal_trig", read_file(source_dir / "examples" / "crystal_trig.dat")},
      {"helix_contacts", read_file(source_dir / "examples" / "helix_contacts.dat")},
      {"alpha_helix_xray", read_file(source_dir / "examples" / "alpha_helix_xray.dat")},
      {"alpha_helix_step", read_file(source_dir / "examples" / "alpha_helix_step.dat")},
      {"down", down}};
  for (const auto& [stem, text] : decks) {
    SCOPED_TRACE(stem);
    const ScratchDir scratch("import-" + stem);
    const fs::path& dir = scratch.path();
    write_file(dir / (stem + ".dat"), text);
    ASSERT_EQ(run_program_in(dir, stem + ".dat -q").status, 0);

    const auto imp = run_program_in(dir, "import-model " + stem + ".cif -o imported.dat");
    ASSERT_EQ(imp.status, 0) << imp.err;
    EXPECT_NE(imp.out.find("Helix: 18 residues in 5 turns, right-handed (estimated"),
              std::string::npos)
        << imp.out;
    EXPECT_NE(imp.out.find("(the model's)"), std::string::npos) << imp.out;
    // The PDB file of the same model (coordinates to 0.001 A) imports alike.
    const auto pdb = run_program_in(dir, "import-model " + stem + ".pdb -o from_pdb.dat");
    ASSERT_EQ(pdb.status, 0) << pdb.err;
    EXPECT_EQ(pdb.out.substr(pdb.out.find("\nHelix"), 60), imp.out.substr(imp.out.find("\nHelix"), 60));

    // A coordinates-only cycle of the imported deck writes the model again.
    write_file(dir / "again.dat", deck_with_block(read_file(dir / "imported.dat"), "CO."));
    const auto again = run_program_in(dir, "again.dat -q");
    ASSERT_EQ(again.status, 0) << again.err;
    // Every chain: the second helix of two of the examples is a position of
    // its own.
    EXPECT_LE(model_difference(read_cif(dir / (stem + ".cif")), read_cif(dir / "again.cif")),
              0.001 + 1e-9);
  }
}

TEST(ImportModel, AnIdealHelixFromAnotherWriterImportsAndRefinesToClosure) {
  const ScratchDir scratch("import-ppii");
  const fs::path& dir = scratch.path();
  const std::string py = "/usr/bin/python3 ";
  ASSERT_EQ(std::system((py + shell_word((source_dir / "tests/import/ideal_helix.py").string()) +
                         " " + shell_word((dir / "ppii.cif").string()) + " 9")
                            .c_str()),
            0);
  const auto imp = run_program_in(dir, "import-model ppii.cif -o closing.dat");
  ASSERT_EQ(imp.status, 0) << imp.err;
  EXPECT_NE(imp.out.find("Helix: 3 residues in 1 turns, left-handed (estimated"),
            std::string::npos)
      << imp.out;
  EXPECT_NE(imp.out.find("made to hold the helix"), std::string::npos) << imp.out;

  // The 3/1 symmetry the import finds is not quite the helix of the
  // chosen torsions: the deck's refinement closes it.  One more cycle
  // measures the closure it leaves.
  write_file(dir / "closing.dat", read_file(dir / "closing.dat") + "CY=1\n");
  const auto run = run_program_in(dir, "closing.dat -q");
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream jl(read_file(dir / "closing.jsonl"));
  std::string line;
  double last_sum = -1;
  int cycles = 0;
  while (std::getline(jl, line)) {
    const auto j = nlohmann::json::parse(line);
    if (j.contains("cycle")) {
      last_sum = j["summary"]["constraint_sum"].get<double>();
      ++cycles;
    }
  }
  ASSERT_GE(cycles, 2);
  EXPECT_LT(last_sum, 1e-4);

  // The refined model reads back with gemmi and with Biopython alike.
  const gemmi::Structure st = read_cif(dir / "closing.cif");
  const std::string model_residue =
      read_cif(dir / "ppii.cif").models.at(0).chains.at(0).residues.at(0).name;
  int atoms = 0;
  for (const gemmi::Chain& c : st.models.at(0).chains)
    for (const gemmi::Residue& r : c.residues) {
      atoms += static_cast<int>(r.atoms.size());
      EXPECT_EQ(r.name, model_residue);  // the model's residue name comes back
    }
  EXPECT_EQ(atoms, 3 * 5);
  const std::string count_cmd =
      py + "-c 'from Bio.PDB import MMCIFParser; import sys; "
           "s = MMCIFParser(QUIET=True).get_structure(\"x\", sys.argv[1]); "
           "print(len(list(s.get_atoms())))' " +
      shell_word((dir / "closing.cif").string()) + " > " + shell_word((dir / "count").string());
  ASSERT_EQ(std::system(count_cmd.c_str()), 0);
  EXPECT_EQ(std::stoi(read_file(dir / "count")), atoms);
}

// The atom card of `name` in a deck: its precursor number and whether a
// theta tie names it.
struct CardOf {
  int precursor = -1;
  bool tied = false;
};

CardOf card_of(const std::string& deck, const std::string& name) {
  CardOf c;
  std::istringstream in(deck);
  std::string line;
  bool ties = false;
  while (std::getline(in, line)) {
    std::string n = line.substr(0, 4);
    n.resize(4, ' ');
    std::string want = name;
    want.resize(4, ' ');
    if (line == "9999") ties = true;
    if (line.rfind("10001", 0) == 0) break;
    if (!ties && n == want && line.size() > 10) c.precursor = std::stoi(line.substr(5, 5));
    if (ties)
      for (std::size_t k = 5; k + 4 <= line.size(); k += 10) c.tied = c.tied || line.substr(k, 4) == want;
  }
  return c;
}

TEST(ImportModel, AnAtomBondedOnlyToTheIncomingLinkAtomHangsOnTheNearestAndTurnsWithNothing) {
  const ScratchDir scratch("import-hydrogens");
  const fs::path& dir = scratch.path();
  ASSERT_EQ(std::system(("/usr/bin/python3 " +
                         shell_word((source_dir / "tests/import/ideal_helix.py").string()) + " " +
                         shell_word((dir / "h.cif").string()) + " 6 --hydrogens")
                            .c_str()),
            0);
  const auto imp = run_program_in(dir, "import-model h.cif -o h.dat");
  ASSERT_EQ(imp.status, 0) << imp.err;
  const std::string deck = read_file(dir / "h.dat");
  // H sits on N, which is the second atom: nothing may hang there, so it
  // hangs on CA, the third; HA, a true neighbour of CA, turns with C about
  // N-CA (phi), H does not.
  EXPECT_EQ(card_of(deck, "H").precursor, 3) << deck;
  EXPECT_FALSE(card_of(deck, "H").tied) << deck;
  EXPECT_TRUE(card_of(deck, "HA").tied) << deck;
  EXPECT_EQ(card_of(deck, "HA").precursor, 3) << deck;

  // The deck's cell is its own (the helix axis along c), so the residue
  // comes back turned and moved as a whole: the largest distance between its
  // atoms and the input's, once laid on each other, is the measure.  (The
  // further residues follow the exact 3/1 helix, which the input is not.)
  write_file(dir / "again.dat", deck_with_block(deck, "CO."));
  ASSERT_EQ(run_program_in(dir, "again.dat -q").status, 0);
  std::vector<gemmi::Position> got, want;
  gemmi::Structure in = read_cif(dir / "h.cif");
  const gemmi::Structure out = read_cif(dir / "again.cif");
  for (const gemmi::Residue& r : out.models.at(0).chains.at(0).residues)
    for (const gemmi::Atom& a : r.atoms) {
      if (r.seqid.num.value != 1) continue;
      got.push_back(a.pos);
      const gemmi::Residue& twin = in.models.at(0).chains.at(0).residues.at(r.seqid.num.value - 1);
      const gemmi::Atom* same = twin.find_atom(a.name, '*');
      ASSERT_NE(same, nullptr) << a.name;
      want.push_back(same->pos);
    }
  ASSERT_EQ(got.size(), 7u);
  const gemmi::SupResult sup = gemmi::superpose_positions(want.data(), got.data(), got.size(), nullptr);
  double worst = 0;
  for (std::size_t k = 0; k < got.size(); ++k)
    worst = std::max(worst, gemmi::Position(sup.transform.apply(got[k])).dist(want[k]));
  EXPECT_LT(worst, 0.001);
}

TEST(ImportModel, RefusalsNameTheProblemAndWriteNothing) {
  const ScratchDir scratch("import-refuse");
  const fs::path& dir = scratch.path();
  ASSERT_EQ(std::system(("/usr/bin/python3 " +
                         shell_word((source_dir / "tests/import/ideal_helix.py").string()) + " " +
                         shell_word((dir / "ppii.cif").string()) + " 4")
                            .c_str()),
            0);
  write_file(dir / "taken.dat", "keep me\n");
  struct Case {
    std::string args, message;
    int status;
  } cases[] = {
      {"import-model ppii.cif -o taken.dat", "\"taken.dat\" exists already", 2},
      {"import-model missing.cif -o out.dat", "\"missing.cif\" cannot be read", 2},
      {"import-model ppii.cif -o no/such/dir.dat", "\"no/such/dir.dat\" cannot be written", 2},
      {"import-model ppii.cif -o out.dat --residue B/1", "the model has no chain B", 1},
      {"import-model ppii.cif -o out.dat --residue A/7", "chain A has no residue 7", 1},
      {"import-model ppii.cif -o out.dat --helix 3", "--helix wants U/T", 1},
      {"import-model ppii.cif -o out.dat --link C,XX", "lacks the link atoms C and XX", 1},
  };
  for (const Case& c : cases) {
    const auto r = run_program_in(dir, c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.dat")) << c.args;
  }
  EXPECT_EQ(read_file(dir / "taken.dat"), "keep me\n");
  // --force replaces the file; the residue and the symmetry may be chosen.
  const auto r = run_program_in(
      dir, "import-model ppii.cif -o taken.dat --force --residue A/2 --helix 3/1 --link C,N");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("3 residues in 1 turns, left-handed (as given"), std::string::npos) << r.out;
  EXPECT_NE(read_file(dir / "taken.dat").find("residue ALA A/2"), std::string::npos);
}

}  // namespace
