/*
 * Tests the command-line program in-process: its version output and format, and how an installed
 * layout finds its files. The second test builds an install tree under a temporary root and writes
 * a demo image with the separately built demo writer. It then runs the CLI with locations resolved
 * from that tree, first without a per-user config.ini naming the project kind and then with one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/version.h"
#include "tests/cli/cli_test_util.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::RunCliForTest;
using testing::TempDir;

// Folder of the built programs and the shipped script.ini, given at build time.
const std::string kBin = VELMORA_BIN_DIR;

TEST(CliAppTest, VersionIsTheProjectsAndNeedsNoCommand) {
  TempDir dir;
  auto r = RunCliForTest(dir.Dir(), {"--version"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, std::string("velmora-cli ") + kVelmoraVersion + "\n");
  EXPECT_TRUE(r.err.empty()) << r.err;
  // Digits and dots, as CMake's project version has them.
  EXPECT_FALSE(std::string(kVelmoraVersion).empty());
  // Every character must be a digit or a dot.
  EXPECT_EQ(std::string(kVelmoraVersion).find_first_not_of("0123456789."), std::string::npos);
  // Without --version a command is still required.
  EXPECT_EQ(RunCliForTest(dir.Dir(), {}).code, 2);
}

// Like RunCliForTest, but takes resolved ConfigLocations instead of a single program folder, so
// the test decides where config.ini and script.ini are looked up.
int RunWith(const ConfigLocations& locations, std::vector<std::string> args, std::string& out,
            std::string& err) {
  std::vector<const char*> argv = {"velmora-cli"};
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream o, e;
  const int code = cli::RunCli(static_cast<int>(argv.size()), argv.data(), o, e, locations);
  out = o.str();
  err = e.str();
  return code;
}

TEST(CliAppTest, InstalledProgramReadsTheShippedScriptAndTheUsersConfig) {
  TempDir root;
  const std::string bin = root.File("usr/bin") + "/";
  const std::string shared = root.File("usr/share/velmora") + "/";
  const std::string user = root.File("config/Velmora") + "/";
  fs::create_directories(bin);
  fs::create_directories(shared);
  // Only the shared folder gets script.ini. The bin folder stays empty so the end of the test can
  // confirm nothing was written beside the program.
  fs::copy_file(kBin + "/script.ini", shared + "script.ini");
  const std::string demo = root.File("demo.bin");
  const std::string cmd = "'" + kBin + "/velmora-make-demo' --kind QEL_DVBS_V4 --template '" +
                          shared + "script.ini' -o '" + demo + "' > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const auto locations =
      ConfigLocations::Resolve(bin, root.File("config"), root.File("home"), /*writable=*/true);

  std::string out, err;
  // No config.ini anywhere yet: the kind is asked for by its per-user path.
  EXPECT_EQ(RunWith(locations, {"tree", demo}, out, err), 2);
  // The error names the per-user config path, not the shared or bin folder.
  EXPECT_NE(err.find("no project kind: " + user + "config.ini"), std::string::npos) << err;

  fs::create_directories(user);
  // The 12 bytes are the kind's 11 characters plus its terminating NUL.
  std::ofstream(user + "config.ini", std::ios::binary).write("QEL_DVBS_V4\0", 12);
  const auto cwd = fs::current_path();
  fs::current_path(root.path());  // def.txt of a default database load lands here
  const int code = RunWith(locations, {"tree", demo}, out, err);
  // The working folder is restored before the assertions, so a failing one cannot leave later
  // tests inside the temporary root.
  fs::current_path(cwd);
  ASSERT_EQ(code, 0) << err;
  EXPECT_NE(out.find("Astra 19.2E  (8 services)"), std::string::npos) << out;
  // Neither config.ini nor def.txt may end up beside the program.
  EXPECT_TRUE(fs::is_empty(bin));
}

}  // namespace
}  // namespace velmora
