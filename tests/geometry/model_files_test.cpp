// The model files for viewers: read back with gemmi, every atom must sit where
// the program's own coordinate report puts it, in the cell of the deck.
#include <gtest/gtest.h>

#include <gemmi/cif.hpp>
#include <gemmi/mmcif.hpp>
#include <gemmi/pdb.hpp>

#include <cmath>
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
