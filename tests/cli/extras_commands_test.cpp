// velmora-cli beyond the editor's own commands: CSV through save, the
// duplicates listing, the copies kept of overwritten files and the note after
// saving a reordered user database.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "files/document.h"
#include "tests/cli/cli_test_util.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

using testing::RunCliForTest;
using testing::TempDir;

const std::string kBin = VELMORA_BIN_DIR;
const std::string kKind = "QEL_DVBS_V4";

class CliExtrasTest : public ::testing::Test {
 protected:
  // Runs the demo writer through the shell on a copy of the compiled template, so every test
  // starts from a freshly written demo.bin in its own temporary directory. The writer's standard
  // output goes to /dev/null, and a non-zero exit status stops the test before its body runs.
  void SetUp() override {
    std::filesystem::copy_file(kBin + "/script.ini", dir.File("script.ini"));
    const std::string cmd = "'" + kBin + "/velmora-make-demo' --kind " + kKind + " --template '" +
                            dir.File("script.ini") + "' -o '" + Demo() + "' > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The old working directory is saved before it changes so TearDown can put it back. Without
    // that, later tests in the same process would start in this test's folder.
    old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
  }
  void TearDown() override { std::filesystem::current_path(old_cwd); }

  std::string Demo() const { return dir.File("demo.bin"); }
  // Appends --kind with the fixture's kind to every command, so the tests below never pass it
  // themselves. The arguments are taken by value, so the caller's list is left as it was.
  testing::CliResult Run(std::vector<std::string> args) {
    args.push_back("--kind");
    args.push_back(kKind);
    return RunCliForTest(dir.Dir(), args);
  }
  // A file that cannot be read comes back as "<missing>", so a failed expectation prints that text
  // instead of reading an empty result.
  std::string Text(const std::string& path) {
    const auto bytes = ReadWholeFile(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<missing>";
  }

  TempDir dir;
  std::filesystem::path old_cwd;
};

TEST_F(CliExtrasTest, SaveWritesCsvByItsExtension) {
  auto r = Run({"save", Demo(), dir.File("all.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string csv = Text(dir.File("all.csv"));
  // rfind with a start position of 0 can only match at the very beginning. Comparing its result
  // with 0 therefore checks that the file starts with the header and the first row, each ending in
  // CR LF.
  EXPECT_EQ(csv.rfind("Index,Service Name,Service Type,Video Pid,Audio Pid1,Audio Pid2,Audio Pid3,"
                      "PCR Pid,Service ID,Favorite Group,Scramble,Factory,PMT Pid,Satellite,"
                      "Transponder\r\n"
                      "1,Velmora Eins HD,TV,5101,5102,5103,0,5101,10301,Favorite Group 1,No,Yes,32,"
                      "Astra 19.2E,11494 H 22000\r\n",
                      0),
            0u)
      << csv;
  // Letters beyond ASCII stay UTF-8.
  EXPECT_NE(csv.find(",Zürich Info,TV,"), std::string::npos);
  EXPECT_NE(csv.find(",日本語チャンネル,TV,"), std::string::npos);
  // Counting LF bytes counts lines: one header line plus one per service, 1 + 21 = 22.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 22);  // header and 21 services

  r = Run({"save", Demo(), dir.File("radio.csv"), "--filter", "radio"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string radio = Text(dir.File("radio.csv"));
  // The filter keeps only radio services and numbers them again from 1, so the first radio row
  // starts right after the header's CR LF with index 1.
  EXPECT_NE(radio.find("\r\n1,Radio Alpenrose,Radio,"), std::string::npos) << radio;
  EXPECT_EQ(radio.find(",TV,"), std::string::npos);
}

TEST_F(CliExtrasTest, DuplicatesListsServicesTwice) {
  auto r = Run({"duplicates", Demo()});
  ASSERT_EQ(r.code, 0) << r.err;
  // The demo as written holds no duplicates, so the listing reports zero groups until one is
  // added.
  EXPECT_EQ(r.out, "0 groups of duplicates\n");

  // A second "Nordlicht TV" on Astra's first transponder, added after
  // Astra's eight services.
  r = Run({"add-service", Demo(), dir.File("twice.bin"), "--write", "default,user", "--sat", "1",
           "--tp", "1", "--set", "Service name=Nordlicht TV", "--set", "Video PID=5111", "--set",
           "Audio PID 1=5112", "--set", "PCR PID=5111"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The new copy sits at position 9 (Astra's eight services, plus one), and the existing one at
  // position 2. Both are listed under a single name group.
  r = Run({"duplicates", dir.File("twice.bin")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Same name \"Nordlicht TV\" on Astra 19.2E:\n"
            "  2  Nordlicht TV  [ 1 ]  TP_11494_H_22000\n"
            "  9  Nordlicht TV  [ 1 ]  TP_11494_H_22000\n"
            "1 group of duplicates\n");
  // --json gives the same group as an object: its kind, its key and each member with its position
  // and satellite.
  r = Run({"duplicates", dir.File("twice.bin"), "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto doc = nlohmann::json::parse(r.out);
  ASSERT_EQ(doc["groups"].size(), 1u);
  EXPECT_EQ(doc["groups"][0]["kind"], "name");
  EXPECT_EQ(doc["groups"][0]["key"], "Nordlicht TV");
  // Index 1 is the group's second member, the one added at position 9, in the same order as the
  // text listing.
  EXPECT_EQ(doc["groups"][0]["services"][1]["position"], 9);
  EXPECT_EQ(doc["groups"][0]["services"][1]["satellite"], "Astra 19.2E");
}

TEST_F(CliExtrasTest, OverwritingKeepsTheFileAsItWasUnlessToldNotTo) {
  // The bytes are read before saving over the same path, so the .bak copy can be compared with the
  // file exactly as it was.
  const auto before = ReadWholeFile(Demo()).value();
  auto r = Run({"save", Demo(), Demo(), "--write", "default,user"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadWholeFile(Demo() + ".bak").value(), before);

  // A separate file is used for the --no-backup case, so its .bak name is one that no earlier step
  // of this test wrote.
  const std::string copy = dir.File("copy.bin");
  std::filesystem::copy_file(Demo(), copy);
  r = Run({"save", copy, copy, "--no-backup"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(copy + ".bak"));
}

TEST_F(CliExtrasTest, SavingAReorderedUserDatabaseSaysSo) {
  // Inserting before the first row gives the new service the first order
  // number, which the user database's table order cannot keep.
  auto r = Run({"insert-service", Demo(), dir.File("out.bin"), "--write", "user", "--sat", "1",
                "--tp", "1", "--row", "1", "--set", "Service name=Erste", "--set", "Video PID=100",
                "--set", "Audio PID 1=101", "--set", "PCR PID=100"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The notice goes to standard error, while the save still succeeds with exit code 0.
  EXPECT_NE(r.err.find(std::string(kUserOrderNotSavedNotice)), std::string::npos) << r.err;

  // Added at the end, the order stays: nothing to say.
  r = Run({"add-service", Demo(), dir.File("end.bin"), "--write", "user", "--sat", "1", "--tp", "1",
           "--set", "Service name=Letzte", "--set", "Video PID=100", "--set", "Audio PID 1=101",
           "--set", "PCR PID=100"});
  // Both runs read the unchanged demo and write their own output files, so this result does not
  // depend on the insert above.
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find(std::string(kUserOrderNotSavedNotice)), std::string::npos) << r.err;
}

}  // namespace
}  // namespace velmora
