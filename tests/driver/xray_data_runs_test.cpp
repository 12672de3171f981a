// The real program on variants of the X-ray example deck that leave the
// example's paths: molecules turned about a shared axis, a double helix in
// both structure-factor methods, and data that must be refused at input or
// handled without harm.  Each run ends with a status of its own, quickly.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/listing_capture.h"
#include "support/run_program.h"

namespace fs = std::filesystem;
using sarvoke::testing::ScratchDir;
using sarvoke::testing::read_file;
using sarvoke::testing::write_file;

namespace {

std::vector<std::string> example_cards() {
  std::istringstream s(read_file(fs::path(SARVOKE_SOURCE_DIR) / "examples" / "alpha_helix_xray.dat"));
  std::vector<std::string> cards;
  for (std::string line; std::getline(s, line);) cards.push_back(line);
  return cards;
}

// Index of the first card that starts with `start` (or, with `any`, holds it).
size_t card_of(const std::vector<std::string>& cards, const std::string& text, bool any = false) {
  for (size_t k = 0; k < cards.size(); ++k)
    if (any ? cards[k].find(text) != std::string::npos : cards[k].rfind(text, 0) == 0) return k;
  ADD_FAILURE() << "no card " << text;
  return 0;
}

// The example with its control lines replaced by one structure-factor cycle.
std::vector<std::string> one_sf_cycle(std::vector<std::string> cards) {
  cards.resize(card_of(cards, "CL=20"));
  cards.push_back("SF=1,XR,XS");
  return cards;
}

struct DeckRun {
  int status = -1;
  std::string listing, err;
};

DeckRun run_deck_text(const std::vector<std::string>& cards, const std::string& tag) {
  const ScratchDir scratch(tag);
  std::string text;
  for (const std::string& c : cards) text += c + "\n";
  write_file(scratch.path() / "deck.dat", text);
  const auto r = sarvoke::testing::run_program_in(scratch.path(), "deck.dat --quiet");
  return {r.status, read_file(scratch.path() / "deck.prn"), r.err};
}

// F-calc of every continuous point of the listing's structure-factor table,
// by (K, L).
std::map<std::pair<int, int>, double> continuous_fcalc(const std::string& listing) {
  std::map<std::pair<int, int>, double> f;
  std::istringstream s(listing);
  for (std::string line; std::getline(s, line);) {
    std::istringstream w(line);
    std::vector<std::string> t;
    for (std::string x; w >> x;) t.push_back(x);
    if (t.size() >= 15 && t[2] == "500" && t[0].find('.') == std::string::npos)
      f[{std::stoi(t[3]), std::stoi(t[4])}] = std::stod(t[10]);
  }
  return f;
}

std::string line_with(const std::string& listing, const std::string& text) {
  const size_t p = listing.find(text);
  if (p == std::string::npos) return "";
  return listing.substr(p, listing.find('\n', p) - p);
}

}  // namespace

// A second molecule on the same axis, turned by two-fold about it and
// raised by half the repeat: on every layer line of the 18/5 helix the two
// add up order by order (n and l are both even or both odd), so every
// continuous amplitude doubles, and so does the cell's electron content.
TEST(XrayDataRuns, CoaxialPairDoublesEveryContinuousAmplitude) {
  const std::vector<std::string> single = one_sf_cycle(example_cards());
  std::vector<std::string> pair = single;
  const size_t eq = card_of(pair, "    0.0000    0.0000    0.0000    0.0000    1.0000    1.0000") + 2;
  pair.insert(pair.begin() + eq,
              {"    1.0000    0.0000    0.0000    0.0000    1.0000    0.0000",
               "    0.0000    0.0000    1.0000    0.0000    0.0000    0.0000",
               "   -1.0000    0.0000    0.0000    0.0000   -1.0000    0.0000",
               "    0.0000    0.0000    1.0000    0.0000    0.0000    0.5000"});
  const DeckRun one = run_deck_text(single, "coaxial1"), two = run_deck_text(pair, "coaxial2");
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(two.status, 0) << two.err;
  const auto f1 = continuous_fcalc(one.listing), f2 = continuous_fcalc(two.listing);
  ASSERT_EQ(f1.size(), 28u);
  ASSERT_EQ(f2.size(), 28u);
  for (const auto& [kl, f] : f1) {
    EXPECT_GT(f, 1.0);
    EXPECT_NEAR(f2.at(kl), 2.0 * f, 0.02) << "R " << kl.first << ", layer line " << kl.second;
  }
  EXPECT_EQ(line_with(one.listing, "-Normal Scattering"), "-Normal Scattering From Unit Cell --   683.9 Electrons");
  EXPECT_EQ(line_with(two.listing, "-Normal Scattering"), "-Normal Scattering From Unit Cell --  1367.7 Electrons");
}

// A double helix holds twice the atoms of its strand, in either method.
TEST(XrayDataRuns, DoubleHelixElectronsAgreeInBothMethods) {
  const std::pair<const char*, const char*> methods[] = {
      {"    2    1   18    5    2", "-Normal Scattering From Unit Cell --  1367.7 Electrons"},
      {"    2    1   18    5    1", "-Normal Scattering from Unit Cell --   1367.7 electrons"},
  };
  for (const auto& [helix, line] : methods) {
    std::vector<std::string> cards = one_sf_cycle(example_cards());
    cards[1] = helix;
    const DeckRun r = run_deck_text(cards, "double");
    ASSERT_EQ(r.status, 0) << helix << r.err;
    EXPECT_EQ(line_with(r.listing, "-Normal Scattering"), line) << helix;
  }
}

// Data that make no sense stop the run after the deck with error 1; an
// amplitude near the largest double is carried through to a Happy Ending.
TEST(XrayDataRuns, BadOrExtremeDataEndCleanly) {
  struct Case {
    const char* name;
    const char* card;  // text of the example card to change
    const char* from;
    const char* to;
    int status;
    const char* expect;  // on standard error or in the listing
  };
  const Case cases[] = {
      {"negative type code", "  103  102    2    4  302   -1", "  102", "   -5", 1,
       "ILLEGAL SCATTERING FACTOR CODE"},
      {"continuous point at R < 0", "  500   80    2    1", "  500   80", "  500  -80", 1,
       "NEGATIVE RADIUS OF CONTINUOUS POINT"},
      {"amplitude near the largest double", "  761.2602", "  761.2602", "1.0E+307  ", 0,
       "Sarvoke Happy Ending"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> cards = example_cards();
    std::string& card = cards[card_of(cards, c.card, true)];
    card.replace(card.find(c.from), std::string(c.from).size(), c.to);
    if (c.status == 0) {  // with a spot of amplitude 0 the range of K Fo overflows
      std::string& zero = cards[card_of(cards, "    8.0000    1.0000", true)];
      zero.replace(zero.find("    8.0000"), 10, "   -3.0000");
    }
    const DeckRun r = run_deck_text(cards, "baddata");
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    EXPECT_NE((r.err + r.listing).find(c.expect), std::string::npos) << c.name;
  }
}
