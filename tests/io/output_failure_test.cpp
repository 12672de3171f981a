// Output files that refuse a write: the real program is run with one of its
// files on a full device or under a file-size limit.  The run must end with
// a message naming the file on standard error and a non-zero status, never
// hang and never report success; what it wrote before stays in the files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/listing_capture.h"

namespace fs = std::filesystem;

namespace sarvoke {
namespace {

struct Outcome {
  int status;
  std::string console_err;
  fs::path dir;
};

Outcome run(const std::string& answers, const std::string& limit = "") {
  const fs::path dir = testing::make_temp_dir("fail");
  fs::copy_file(fs::path(SARVOKE_SOURCE_DIR) / "examples" / "alpha_helix.dat", dir / "alpha_helix.dat");
  testing::write_file(dir / "answers", answers);
  const std::string cmd = "cd '" + dir.string() + "' && (" + limit + " timeout 60 '" +
                          SARVOKE_BIN + "' < answers > console.out 2> console.err)";
  const int rc = std::system(cmd.c_str());
  Outcome o;
  o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  o.console_err = testing::read_file(dir / "console.err");
  o.dir = dir;
  return o;
}

TEST(OutputFailure, EveryRefusedFileIsNamedAndTheRunFails) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  struct Case {
    const char* what;
    std::string answers, limit, named;
  } cases[] = {
      {"error file on a full device (read back at the end)",
       "alpha_helix.dat\n\n\n/dev/full\nY\n\n", "", "\"/dev/full\""},
      {"listing on a full device", "alpha_helix.dat\n/dev/full\nY\nrun.pnc\nrun.err\nrun.cyc\n", "",
       "\"/dev/full\""},
      {"dump file on a full device", "alpha_helix.dat\n\n\n\n/dev/full\nY\n", "", "\"/dev/full\""},
      {"listing beyond a 2 KiB file-size limit (4 blocks of 512 bytes)", "alpha_helix.dat\n\n\n\n\n", "ulimit -f 4;",
       "\"alpha_helix.prn\""},
  };
  for (const Case& c : cases) {
    const Outcome o = run(c.answers, c.limit);
    EXPECT_EQ(o.status, 2) << c.what << "\n" << o.console_err;
    EXPECT_NE(o.console_err.find(" Sarvoke: cannot write " + c.named), std::string::npos)
        << c.what << "\n" << o.console_err;
    if (!c.limit.empty()) {
      // Everything up to the limit was kept.
      EXPECT_EQ(fs::file_size(o.dir / "alpha_helix.prn"), 2048u) << c.what;
    }
    fs::remove_all(o.dir);
  }
}

}  // namespace
}  // namespace sarvoke
