// The least-squares sources look down only: cycle control and the driver
// call solve, never the other way round (what solve hands back goes through
// the hooks cycle control sets).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

TEST(LsqLayer, IncludesNoHeaderOfCycleControlOrTheDriver) {
  const fs::path dir = fs::path(SARVOKE_SOURCE_DIR) / "src" / "lsq";
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::ifstream in(e.path());
    std::string line;
    ++files;
    while (std::getline(in, line)) {
      if (line.rfind("#include", 0) != 0) continue;
      EXPECT_EQ(line.find("\"cycle/"), std::string::npos) << e.path().filename() << ": " << line;
      EXPECT_EQ(line.find("\"driver/"), std::string::npos) << e.path().filename() << ": " << line;
    }
  }
  EXPECT_GT(files, 10);
}
