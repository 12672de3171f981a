// The command line as parsed, without running: the values the options take
// and the ones they refuse.
#include "driver/cli.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace sarvoke {
namespace {

// One parse's results: the status parse_command_line returns, the CommandLine it fills, and
// whatever it wrote to its output and error streams.
struct Parsed {
  int status;
  CommandLine cl;
  std::string out, err;
};

Parsed parse(const std::vector<std::string>& words) {
  // "sarvoke" takes argv[0], so the words start at argv[1] as they would on a real command line;
  // the pointers stay valid because words outlives the call.
  std::vector<const char*> argv = {"sarvoke"};
  for (const std::string& w : words) argv.push_back(w.c_str());
  Parsed p;
  std::ostringstream out, err;
  p.status = parse_command_line(static_cast<int>(argv.size()), argv.data(), p.cl, out, err);
  p.out = out.str();
  p.err = err.str();
  return p;
}

TEST(CommandLine, RefusedValuesEndWithStatus2AndSayWhy) {
  struct Case {
    std::vector<std::string> words;
    std::string in_err;
  } cases[] = {
      {{"x.dat", "--free", "nan"}, "\"nan\" is not a number"},
      {{"x.dat", "--free", "inf"}, "\"inf\" is not a number"},
      {{"x.dat", "--free", "tenth"}, "\"tenth\" is not a number"},
      {{"x.dat", "--free", "0"}, "greater than 0 and at most 0.5"},
      {{"x.dat", "--free", "0.51"}, "greater than 0 and at most 0.5"},
      {{"x.dat", "--free", "-0.1"}, "greater than 0 and at most 0.5"},
      {{"x.dat", "--free", "0.1", "--free-seed", "-1"}, "is not a whole number"},
      {{"x.dat", "--free", "0.1", "--free-seed", "18446744073709551616"}, "is not a whole number"},
      {{"x.dat", "--free", "0.1", "--free-seed", "99999999999999999999"}, "is not a whole number"},
      {{"x.dat", "--free", "0.1", "--free-seed", "1e23"}, "is not a whole number"},
      {{"x.dat", "--free", "0.1", "--free-seed", "+3"}, "is not a whole number"},
      {{"x.dat", "--free-seed", "3"}, "--free-seed chooses the free set of --free"},
      {{"--check"}, "need a DECK"},
      {{"--quiet"}, "need a DECK"},
  };
  for (const Case& c : cases) {
    std::string args;
    for (const std::string& w : c.words) args += w + " ";
    SCOPED_TRACE(args);
    const Parsed p = parse(c.words);
    EXPECT_EQ(p.status, 2);
    EXPECT_NE(p.err.find(c.in_err), std::string::npos) << p.err;
  }
}

TEST(CommandLine, AcceptedValuesAreKeptExactly) {
  Parsed p = parse({"x.dat", "--free", "0.5", "--free-seed", "18446744073709551615", "--check",
                    "--quiet"});
  // Status -1 means the line was accepted and the run goes on. The other cases show 0 when help or
  // version has been printed, and 2 when the line was refused.
  ASSERT_EQ(p.status, -1) << p.err;
  EXPECT_EQ(p.cl.free_fraction, 0.5);
  // 18446744073709551615 is 2^64 − 1, the largest unsigned 64-bit value, and it is kept. The
  // refused case above shows that one more, 18446744073709551616, is no whole number.
  EXPECT_EQ(p.cl.free_seed, 18446744073709551615ULL);
  EXPECT_TRUE(p.cl.check);
  EXPECT_TRUE(p.cl.quiet);
  EXPECT_TRUE(p.cl.batch);

  // Exponent notation is accepted for --free, and a seed of 0 is accepted. For --free-seed, "1e23"
  // is refused.
  p = parse({"x.dat", "--free", "1e-3", "--free-seed", "0"});
  ASSERT_EQ(p.status, -1) << p.err;
  EXPECT_EQ(p.cl.free_fraction, 1e-3);
  EXPECT_EQ(p.cl.free_seed, 0u);

  // The free set also works in a dialogue run.
  p = parse({"--free", "0.2", "--plot-data"});
  ASSERT_EQ(p.status, -1) << p.err;
  EXPECT_FALSE(p.cl.batch);
}

TEST(CommandLine, ShortAndLongVersionFlags) {
  for (const char* flag : {"-V", "--version"}) {
    const Parsed p = parse({flag});
    EXPECT_EQ(p.status, 0) << flag;
    // The version line goes to the output stream exactly, with nothing written to err.
    EXPECT_EQ(p.out, "Sarvoke ver. 1.115\n") << flag;
    EXPECT_EQ(p.err, "") << flag;
  }
}

}  // namespace
}  // namespace sarvoke
