// The model files for viewers: read back with gemmi, every atom must sit where
// the program's own coordinate report puts it, in the cell of the deck.
#include <gtest/gtest.h>

#include <gemmi/cif.hpp>
#include <gemmi/mmcif.hpp>
#include <gemmi/pdb.hpp>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "geometry/model_files.h"
#include "support/listing_capture.h"
#include "support/run_program.h"

namespace fs = std::filesystem;
using namespace sarvoke;
using namespace sarvoke::testing;

namespace {

// One atom line of a molecule's coordinate report.
struct Reported {
  double frac[3];
  double z;
};
// (residue, atom name) -> reported position, from the listing's coordinate
// report of molecule 1 or of its double-helix mate.
std::map<std::pair<int, std::string>, Reported> molecule_report(const std::string& listing,
                                                                bool mate = false) {
  std::map<std::pair<int, std::string>, Reported> out;
  std::istringstream in(listing);
  std::string line;
  int residue = 0;
  const std::string head = mate ? "-Coordinates of Double-Helix Mate of Molecule  1, Residue "
                                : "-Coordinates of Molecule  1, Residue ";
  while (std::getline(in, line)) {
    if (line.rfind(head, 0) == 0) {
      residue = std::stoi(line.substr(head.size(), 2));
      continue;
    }
    if (line.rfind("-", 0) == 0 && line.find("Coordinates") != std::string::npos) residue = 0;
    if (residue == 0 || line.size() < 100 || line[4] != '(' || line[9] != ')') continue;
    const std::string name = line.substr(5, 4);
    std::istringstream nums(line.substr(10));
    double x, y, z, fx, fy, fz;
    nums >> x >> y >> z >> fx >> fy >> fz;
    out[{residue, name.substr(0, name.find_last_not_of(' ') + 1)}] = {{fx, fy, fz}, z};
  }
  return out;
}

// Every atom of a chain of the file where the report puts it.
void expect_chain_matches_report(const gemmi::Structure& st, const gemmi::Chain& chain,
                                 const std::map<std::pair<int, std::string>, Reported>& report) {
  // 18 residues of the helix; the deck's C0, N2 and CA2 have zero occupancy.
  ASSERT_EQ(report.size(), 18u * 8u);
  ASSERT_EQ(chain.residues.size(), 18u);
  const std::map<std::string, std::string> element = {
      {"N", "N"}, {"CA", "C"}, {"C", "C"}, {"O", "O"}, {"CB", "C"}};
  int compared = 0;
  for (const gemmi::Residue& res : chain.residues) {
    ASSERT_EQ(res.atoms.size(), element.size()) << "residue " << res.seqid.num.value;
    for (const gemmi::Atom& atom : res.atoms) {
      const auto it = report.find(std::make_pair(res.seqid.num.value, atom.name));
      ASSERT_NE(it, report.end()) << res.seqid.num.value << " " << atom.name;
      EXPECT_EQ(atom.element.name(), element.at(atom.name));
      EXPECT_NEAR(atom.occ, 1.0, 1e-6);
      const gemmi::Fractional f = st.cell.fractionalize(atom.pos);
      // Report: five decimals of fractions; files: thousandths of an Angstrom.
      const double tol = 0.5e-5 + 1.2e-4;
      EXPECT_NEAR(f.x, it->second.frac[0], tol) << res.seqid.num.value << " " << atom.name;
      EXPECT_NEAR(f.y, it->second.frac[1], tol) << res.seqid.num.value << " " << atom.name;
      EXPECT_NEAR(f.z, it->second.frac[2], tol) << res.seqid.num.value << " " << atom.name;
      // The helix axis is z in the report's frame and in the file's.
      EXPECT_NEAR(atom.pos.z, it->second.z, 0.5e-4 + 0.0006);
      ++compared;
    }
  }
  EXPECT_EQ(compared, 18 * 5);
}

void expect_cell(const gemmi::Structure& st) {
  EXPECT_NEAR(st.cell.a, 10.0, 1e-4);
  EXPECT_NEAR(st.cell.b, 10.0, 1e-4);
  EXPECT_NEAR(st.cell.c, 28.94, 1e-4);
  EXPECT_NEAR(st.cell.alpha, 90.0, 1e-3);
  EXPECT_NEAR(st.cell.beta, 90.0, 1e-3);
  EXPECT_NEAR(st.cell.gamma, 120.0, 1e-3);
}

void expect_matches_report(const gemmi::Structure& st, const std::string& listing,
                           const char* what) {
  SCOPED_TRACE(what);
  expect_cell(st);
  ASSERT_EQ(st.models.size(), 1u);
  ASSERT_EQ(st.models[0].chains.size(), 1u);
  EXPECT_EQ(st.models[0].chains[0].name, "A");
  expect_chain_matches_report(st, st.models[0].chains[0], molecule_report(listing));
}

}  // namespace

TEST(ModelFiles, ReadBackByGemmiEqualTheCoordinateReport) {
  const ScratchDir dir_scratch("model");
  const fs::path& dir = dir_scratch.path();
  // The example ends with a coordinate cycle; report every residue.
  write_file(dir / "helix.dat", example_deck_ending_with("CO,CR=7,CN"));
  const ProgramRun r = run_program_in(dir, "helix.dat --quiet");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string listing = read_file(dir / "helix.prn");
  expect_matches_report(gemmi::make_structure(gemmi::cif::read_file((dir / "helix.cif").string())),
                        listing, "mmCIF");
  expect_matches_report(gemmi::read_pdb_file((dir / "helix.pdb").string()), listing, "PDB");
}

TEST(ModelFiles, ElementsViewersGuessFromNames) {
  const std::tuple<const char*, const char*> cases[] = {
      {"CA  ", "C"}, {"C1' ", "C"}, {"1HB ", "H"}, {"OG1 ", "O"}, {"NZ  ", "N"},
      {"P   ", "P"}, {"NA  ", "Na"}, {"CL  ", "Cl"}, {"ZN", "Zn"}, {"Q7  ", "X"},
      {"    ", "X"}, {"O5* ", "O"}};
  for (const auto& [name, element] : cases) EXPECT_EQ(element_from_name(name), element) << name;
}

TEST(ModelFiles, ChainNamesStayUniqueBeyondOneCharacter) {
  std::set<std::string> seen;
  for (int n = 0; n < 62 * 63; ++n) {
    const std::string c = chain_name(n);
    EXPECT_LE(c.size(), 2u);
    EXPECT_TRUE(seen.insert(c).second) << n << " " << c;
  }
  EXPECT_EQ(chain_name(0), "A");
  EXPECT_EQ(chain_name(26), "a");
  EXPECT_EQ(chain_name(61), "9");
}

TEST(ModelFiles, PunchAtEveryCycleRewritesTheRunsOwnFiles) {
  // SC punches the model at every cycle: each punch writes the model files
  // again, replacing the run's own files (refusing them would end with 2).
  const ScratchDir dir_scratch("model_sc");
  const fs::path& dir = dir_scratch.path();
  std::string deck = example_deck_ending_with("CO,CR=7,CN");
  const std::size_t at = deck.find("CL=20,VH=2,VO=4,AC=11");
  ASSERT_NE(at, std::string::npos);
  deck.insert(at + 21, ",SC=1");
  write_file(dir / "helix.dat", deck);
  const ProgramRun r = run_program_in(dir, "helix.dat --quiet");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(read_file(dir / "helix.prn").find("SC Output at Cycle"), std::string::npos);
  expect_matches_report(gemmi::read_pdb_file((dir / "helix.pdb").string()),
                        read_file(dir / "helix.prn"), "PDB after punches");
}

TEST(ModelFiles, DoubleHelixHasAChainPerStrand) {
  // The example as a double helix: the second strand is the mate of the
  // coordinate report (CR=9 prints it).
  const ScratchDir scratch("model_double");
  const fs::path& dir = scratch.path();
  std::string deck = example_deck_ending_with("CO,CR=9,CN");
  const std::size_t line2 = deck.find('\n') + 1;
  ASSERT_EQ(deck.substr(line2, 5), "    1");
  deck.replace(line2, 5, "    2");
  write_file(dir / "double.dat", deck);
  const ProgramRun r = run_program_in(dir, "double.dat --quiet");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string listing = read_file(dir / "double.prn");
  for (const gemmi::Structure& st :
       {gemmi::make_structure(gemmi::cif::read_file((dir / "double.cif").string())),
        gemmi::read_pdb_file((dir / "double.pdb").string())}) {
    expect_cell(st);
    ASSERT_EQ(st.models[0].chains.size(), 2u);
    EXPECT_EQ(st.models[0].chains[1].name, "B");
    expect_chain_matches_report(st, st.models[0].chains[0], molecule_report(listing));
    expect_chain_matches_report(st, st.models[0].chains[1], molecule_report(listing, true));
  }
}

namespace {

// The example deck with only a coordinates cycle after the model (no
// refinement), with `edit` applied to its text.
std::string coordinates_deck(const std::function<void(std::string&)>& edit = {}) {
  std::string deck = example_deck_ending_with("CO,CN");
  deck.erase(deck.find("CL=20,VH=2"), deck.rfind("CO,CN") - deck.find("CL=20,VH=2"));
  if (edit) edit(deck);
  return deck;
}

void replace_once(std::string& text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

// Runs a reader of the Python world on a file and returns what it prints.
std::string python(const fs::path& dir, const std::string& script) {
  write_file(dir / "read.py", script);
  const std::string cmd = "cd " + shell_word(dir.string()) +
                          " && /usr/bin/python3 read.py > read.out 2> read.err";
  const int status = std::system(cmd.c_str());
  EXPECT_EQ(status, 0) << read_file(dir / "read.err");
  return read_file(dir / "read.out");
}

constexpr const char* POSITION_1 =
    "    0.0000    0.0000    0.0000    0.0000    1.0000    1.0000\n";

}  // namespace

TEST(ModelFiles, PositionOccupancyScalesItsAtomsAndZeroLeavesTheMoleculeOut) {
  // Position 1 half occupied, position 2 empty; the molecule cards make one
  // molecule on each.
  const ScratchDir scratch("model_occ");
  const fs::path& dir = scratch.path();
  write_file(dir / "occ.dat", coordinates_deck([](std::string& d) {
               replace_once(d, POSITION_1,
                            "    0.0000    0.0000    0.0000    0.0000    0.5000    1.0000\n"
                            "   30.0000    0.5000    0.0000    0.0000    0.0000    1.0000\n");
             }));
  const ProgramRun r = run_program_in(dir, "occ.dat --quiet");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const gemmi::Structure& st :
       {gemmi::make_structure(gemmi::cif::read_file((dir / "occ.cif").string())),
        gemmi::read_pdb_file((dir / "occ.pdb").string())}) {
    ASSERT_EQ(st.models[0].chains.size(), 1u);
    int atoms = 0;
    for (const gemmi::Residue& res : st.models[0].chains[0].residues)
      for (const gemmi::Atom& a : res.atoms) {
        EXPECT_NEAR(a.occ, 0.5, 1e-6) << a.name;
        ++atoms;
      }
    EXPECT_EQ(atoms, 18 * 5);
  }
}

TEST(ModelFiles, SecondReaderTakesResidueNamesGroupsAndRepeats) {
  // Molecule 1 a helix of alanines (RESN= in the structure title), molecule
  // 2 the same structure as a single residue beside it; two c-repeats.
  const ScratchDir scratch("model_bio");
  const fs::path& dir = scratch.path();
  write_file(dir / "ala.dat", coordinates_deck([](std::string& d) {
               replace_once(d, "Alanine residue with the next residue's N and CA",
                            "Alanine residue RESN=ALA");
               replace_once(d, POSITION_1,
                            std::string(POSITION_1) +
                                "    0.0000    0.5000    0.0000    0.0000    1.0000    1.0000\n");
               replace_once(d, "99999.0000\n99999.0000\n99999\n",
                            "99999.0000\n99999.0000\n    1    1    1    0    2    1    1    1\n"
                            "99999\n");
             }));
  const ProgramRun r = run_program_in(dir, "ala.dat --quiet --repeats 2");
  ASSERT_EQ(r.status, 0) << r.err;
  // Per file: chains, residues per chain with their name and record group,
  // atoms, and the peptides a peptide builder finds (with their lengths).
  const std::string out = python(dir, R"(
from Bio.PDB import MMCIFParser, PDBParser, PPBuilder
for s in (MMCIFParser(QUIET=True).get_structure("m", "ala.cif"),
          PDBParser(QUIET=True).get_structure("m", "ala.pdb")):
    for chain in s[0]:
        res = list(chain)
        print(chain.id, len(res), sorted({(r.get_resname(), r.id[0]) for r in res}),
              sum(len(r) for r in res))
    print([len(pp) for pp in PPBuilder().build_peptides(s)])
)");
  const std::string expected =
      "A 36 [('ALA', ' ')] 180\n"
      "B 1 [('ALA', 'H_ALA')] 5\n"
      "[36]\n";
  EXPECT_EQ(out, expected + expected);
  // gemmi reads the same.
  const gemmi::Structure st = gemmi::make_structure(gemmi::cif::read_file((dir / "ala.cif").string()));
  ASSERT_EQ(st.models[0].chains.size(), 2u);
  EXPECT_EQ(st.models[0].chains[0].residues.size(), 36u);
  EXPECT_EQ(st.models[0].chains[0].residues[35].name, "ALA");
  EXPECT_EQ(st.models[0].chains[1].residues[0].het_flag, 'H');
}

TEST(ModelFiles, ModelBeyondThePdbColumnsGetsOnlyTheMmcif) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> edit;
    const char* args;
    const char* reason;
    std::size_t chains;
    std::size_t residues;  // of the first chain
  };
  const std::string many_molecules = [] {
    std::string cards;
    for (int k = 0; k < 21; ++k) cards += "    1    1    1    0    1    1    1    0    1    1    1    0\n";
    return cards + "99999\n";
  }();
  const Case cases[] = {
      {"c of 12000 A", [](std::string& d) { replace_once(d, "   28.9400   90.0000", "12000.0000   90.0000"); },
       "", "a coordinate does not fit the PDB columns (z = 11", 1, 18},
      {"63 molecules",
       [&](std::string& d) { replace_once(d, "99999.0000\n99999.0000\n99999\n",
                                          "99999.0000\n99999.0000\n" + many_molecules); },
       "", "the model has 63 chains (a PDB file holds 62)", 63, 18},
      // Coordinates of 200 digits still make whole lines of the mmCIF file.
      {"c of 1E200 A", [](std::string& d) { replace_once(d, "   28.9400   90.0000", "   1.0E200   90.0000"); },
       "", "a coordinate does not fit the PDB columns (z = ", 1, 18},
      // A rise of 0.5 A keeps every coordinate within the columns.
      {"10008 residues", [](std::string& d) { replace_once(d, "   28.9400   90.0000", "    9.0000   90.0000"); },
       " --repeats 556", "residue numbers run to 10008", 1, 10008},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchDir scratch("model_nopdb");
    const fs::path& dir = scratch.path();
    write_file(dir / "big.dat", coordinates_deck(c.edit));
    // A model file of an earlier run, which --force allows to replace, does
    // not stay beside the new one.
    write_file(dir / "big.pdb", "HEADER    AN EARLIER MODEL\n");
    const ProgramRun r = run_program_in(dir, std::string("big.dat --quiet --force") + c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(std::string("No model file big.pdb: ") + c.reason), std::string::npos)
        << r.err;
    EXPECT_NE(read_file(dir / "big.prn").find(std::string("0No model file big.pdb: ") + c.reason),
              std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "big.pdb"));
    const gemmi::Structure st = gemmi::make_structure(gemmi::cif::read_file((dir / "big.cif").string()));
    ASSERT_EQ(st.models[0].chains.size(), c.chains);
    EXPECT_EQ(st.models[0].chains.back().name, chain_name(static_cast<int>(c.chains) - 1));
    EXPECT_EQ(st.models[0].chains[0].residues.size(), c.residues);
    EXPECT_EQ(st.models[0].chains[0].residues.back().atoms.size(), 5u);
  }
}

TEST(ModelFiles, ResidueNamesFromListsAndTitles) {
  const std::tuple<const char*, bool, std::vector<std::string>> lists[] = {
      {"ALA", true, {"ALA"}},          {"pro,hoh", true, {"PRO", "HOH"}},
      {"A1", true, {"A1"}},            {"ABCD", false, {}},
      {"", false, {}},                 {"ALA,,GLY", false, {}},
      {"AL-", false, {}},              {"ALA,", false, {}}};
  for (const auto& [list, ok, names] : lists) {
    std::vector<std::string> got;
    std::string bad;
    EXPECT_EQ(parse_residue_names(list, got, bad), ok) << list;
    EXPECT_EQ(got, names) << list;
  }
  const std::tuple<const char*, std::vector<std::string>, const char*> titles[] = {
      {"Alanine RESN=ALA", {"ALA"}, ""},
      {"RESN=PRO,HOH water and proline", {"PRO", "HOH"}, ""},
      {"xRESN=ALA is no token", {}, ""},
      {"Bad RESN=PROLINE", {}, "PROLINE"},
      {"No names at all", {}, ""}};
  for (const auto& [title, names, bad_expected] : titles) {
    std::string bad;
    EXPECT_EQ(title_residue_names(title, bad), names) << title;
    EXPECT_EQ(bad, bad_expected) << title;
  }
}

TEST(ModelFiles, Hybrid36NumbersBeyondTheDecimalColumns) {
  const std::tuple<int, long, const char*> cases[] = {
      {5, 1, "    1"},         {5, 99999, "99999"},    {5, 100000, "A0000"},
      {5, 100001, "A0001"},    {5, 43770015, "ZZZZZ"}, {5, 43770016, "a0000"},
      {5, 87440031, "zzzzz"},  {5, 87440032, ""},      {4, 9999, "9999"},
      {4, 10000, "A000"},      {4, 2436111, "zzzz"},   {4, -1, ""}};
  for (const auto& [width, n, text] : cases) EXPECT_EQ(hybrid36(width, n), text) << n;
}

TEST(ModelFiles, CommandLineResidueNamesOverTheTitleAndBadOnesRefused) {
  const ScratchDir scratch("model_names");
  const fs::path& dir = scratch.path();
  write_file(dir / "gly.dat", coordinates_deck([](std::string& d) {
               replace_once(d, "Alanine residue with the next residue's N and CA",
                            "Alanine residue RESN=ALA");
             }));
  const ProgramRun bad = run_program_in(dir, "gly.dat --quiet --residue-names GLYCINE");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("\"GLYCINE\" is not a residue name"), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(dir / "gly.prn"));
  const ProgramRun r = run_program_in(dir, "gly.dat --quiet --residue-names gly");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const gemmi::Structure& st :
       {gemmi::make_structure(gemmi::cif::read_file((dir / "gly.cif").string())),
        gemmi::read_pdb_file((dir / "gly.pdb").string())})
    for (const gemmi::Residue& res : st.models[0].chains[0].residues) EXPECT_EQ(res.name, "GLY");
}

#ifndef __SANITIZE_ADDRESS__  // the sanitizers' shadow memory would be measured too
TEST(ModelFiles, MemoryOfTheWriterDoesNotGrowWithTheModel) {
  // Four helices of 1000 c-repeats: 360,000 atoms, about 28 MB of mmCIF.
  // Building the files in memory took about 1 KB per atom.
  const ScratchDir scratch("model_memory");
  const fs::path& dir = scratch.path();
  write_file(dir / "big.dat", coordinates_deck([](std::string& d) {
               replace_once(d, "99999.0000\n99999.0000\n99999\n",
                            "99999.0000\n99999.0000\n"
                            "    1    1    1    0    1    1    1    0    1    1    1    0\n"
                            "    1    1    1    0\n99999\n");
             }));
  // The peak resident memory of the program alone, measured by its parent.
  const std::string out = python(dir, R"(
import resource, subprocess, sys
subprocess.run([")" + std::string(SARVOKE_BIN) + R"(", "big.dat", "--quiet", "--repeats", "1000"],
               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
)");
  ASSERT_FALSE(out.empty());
  EXPECT_LT(std::stol(out), 100000) << "kilobytes";
  const std::string cif = read_file(dir / "big.cif");
  EXPECT_NE(cif.find("\nATOM 360000 "), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "big.pdb"));  // residue numbers beyond 9999
}
#endif
