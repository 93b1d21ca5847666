/*
 * Tests the CLI's dialog commands (adding, inserting and editing satellites, transponders and
 * services) against a freshly generated demo image. Each test runs in its own temporary folder,
 * which is also the working folder, so def.txt and relative output names land there. Run appends
 * the project kind to every command. Json, Rows and Satellites parse the --json output of list and
 * tree to read results back. A refused value must exit with 1, the dialog's message and no output
 * file. A usage error must exit with 2. A successful command is checked by reading the written
 * .bin or .df2 again.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>

#include "common/file_io.h"
#include "tests/cli/cli_test_util.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

using testing::RunCliForTest;
using testing::TempDir;
using Args = std::vector<std::string>;

const std::string kBin = VELMORA_BIN_DIR;
// Appended as --kind by Run, so the kind never comes from a config.ini in the program folder.
const std::string kKind = "QEL_DVBS_V4";

// The demo image written by the project's demo writer, in a program
// directory with the compiled demo template. Its first satellite, Astra
// 19.2E, has four transponders; the first carries "Velmora Eins HD" and
// "Nordlicht TV". There are four satellites and 21 services.
class CliEditCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program folder needs script.ini; the demo writer is given the same copy as its template.
    std::filesystem::copy_file(kBin + "/script.ini", dir.File("script.ini"));
    const std::string cmd = "'" + kBin + "/velmora-make-demo' --kind " + kKind + " --template '" +
                            dir.File("script.ini") + "' -o '" + Demo() + "' > /dev/null";
    // A fatal failure in SetUp keeps the test body from running against a missing image.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());  // def.txt stays in the test folder
  }
  // Restores the working folder changed in SetUp before the temporary folder goes away.
  void TearDown() override { std::filesystem::current_path(old_cwd); }

  std::string Demo() const { return dir.File("demo.bin"); }
  testing::CliResult Run(Args args) {
    // The kind goes after the command's own arguments. The help checks call RunCliForTest directly
    // and so carry no kind.
    args.insert(args.end(), {"--kind", kKind});
    return RunCliForTest(dir.Dir(), args);
  }
  nlohmann::json Json(Args args) {
    args.push_back("--json");
    const auto r = Run(args);
    EXPECT_EQ(r.code, 0) << r.err;
    // A failed run is already reported by EXPECT_EQ; returning null json instead of parsing its
    // output keeps parse from throwing on empty or error text.
    return r.code == 0 ? nlohmann::json::parse(r.out) : nlohmann::json();
  }
  // The rows `list` prints for a file and an item.
  nlohmann::json Rows(const std::string& file, Args item = {}) {
    Args args = {"list", file};
    args.insert(args.end(), item.begin(), item.end());
    return Json(args)["rows"];
  }
  nlohmann::json Satellites(const std::string& file, Args more = {}) {
    Args args = {"tree", file};
    args.insert(args.end(), more.begin(), more.end());
    // roots[1] is the satellite root of the tree output; its children are the satellites in order.
    return Json(args)["roots"][1]["children"];
  }
  // Relative output names such as "out.bin" are written into the test folder because it is the
  // working folder.
  bool Exists(const std::string& name) { return std::filesystem::exists(dir.File(name)); }

  TempDir dir;
  std::filesystem::path old_cwd;
};

TEST_F(CliEditCommandsTest, RefusedValueReportsTheDialogsMessageAndWritesNothing) {
  struct Case {
    const char* name;
    Args args;
    const char* message;
  };
  // Each case sets a value its dialog refuses, and stderr must equal the message exactly. For
  // example, position 60 lies outside [0, 59]. The duplicate transponder case gives transponder 2
  // the values 11494 MHz and 22000 kS/s while keeping H, which yields the label "TP_11494_H_22000"
  // that transponder 1 already carries.
  const Case cases[] = {
      {"TV video PID 8191",
       {"add-service", Demo(), "out.bin", "--sat", "1", "--tp", "1", "--set", "Video PID=8191"},
       "Video Pid: [32,  8190]\n"},
      {"audio PID 2 = 31",
       {"add-service", Demo(), "out.bin", "--sat", "1", "--tp", "1", "--set", "Video PID=100",
        "--set", "Audio PID 1=101", "--set", "Audio PID 2=31"},
       "Audio Pid2:  0 or [32,  8191]\n"},
      {"not a number",
       {"edit-transponder", Demo(), "out.bin", "--sat", "1", "--tp", "2", "--set",
        "Frequency (MHz)=12 GHz"},
       "Please enter an integer.\n"},
      {"position 60",
       {"edit-satellite", Demo(), "out.df2", "--sat", "2", "--set", "Satellite position=60"},
       "Satellite Position: [0,  59]\n"},
      {"longitude 180.05",
       {"add-satellite", Demo(), "out.bin", "--set", "Satellite longitude=180.05"},
       "Satellite Longitude: [0.0,  180.0]\n"},
      {"duplicate satellite",
       {"add-satellite", Demo(), "out.bin", "--set", "Satellite name= Astra 19.2E "},
       "Satellite name existed!\n"},
      {"duplicate transponder",
       {"edit-transponder", Demo(), "out.bin", "--sat", "1", "--tp", "2", "--set",
        "Frequency (MHz)=11494", "--set", "Symbol rate (kS/s)=22000"},
       "TP Setting existed!\n"},
      {"empty name",
       {"edit-service", Demo(), "out.bin", "--row", "3", "--set", "Service name="},
       "Empty channel name!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = Run(c.args);
    // Exit code 1 marks a value refused by the dialog's check, as against 2 for the usage errors
    // further down.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_TRUE(r.out.empty());
    // Both output names are checked in every case, because a refused command must write no file of
    // either format.
    EXPECT_FALSE(Exists("out.bin"));
    EXPECT_FALSE(Exists("out.df2"));
  }
}

// Builds a fifth satellite, a transponder on it and two services as a chain of files, each command
// reading the previous output. Every step writes both the default and the user database.
TEST_F(CliEditCommandsTest, AddsWrittenToBinAndReadBack) {
  auto r = Run({"add-satellite", Demo(), "s.bin", "--write", "default,user", "--set",
                "Satellite name=Hispasat 30.0W", "--set", "LNB type=Universal", "--set",
                "Satellite longitude=30", "--set", "East/West=West", "--set", "DiSEqC=16/16"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  // Satellite 5 is the new one, following the demo's four.
  r = Run({"add-transponder", dir.File("s.bin"), "t.bin", "--write", "default,user", "--sat", "5",
           "--set", "Frequency (MHz)=12172", "--set", "Polarisation=Vertical", "--set",
           "Symbol rate (kS/s)=27500"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Run({"add-service",
           dir.File("t.bin"),
           "u.bin",
           "--write",
           "default,user",
           "--sat",
           "5",
           "--tp",
           "1",
           "--set",
           "Service name=Canal Sur",
           "--set",
           "Video PID=160",
           "--set",
           "Audio PID 1=161",
           "--set",
           "PCR PID=160",
           "--set",
           "Favourite group=Favorite Group 2",
           "--set",
           "Service ID=4711"});
  ASSERT_EQ(r.code, 0) << r.err;
  // A second service, radio, inserted before the first.
  r = Run({"insert-service", dir.File("u.bin"), "v.bin", "--write", "default,user", "--sat", "5",
           "--tp", "1", "--row", "1", "--set", "Service name=Radio Sur", "--set",
           "Service type=Radio", "--set", "Audio PID 1=170", "--set", "PCR PID=170"});
  ASSERT_EQ(r.code, 0) << r.err;

  // The default database keeps the order numbers, so the inserted service
  // comes first; the user database lists its services in node order, the
  // added one first.
  const struct {
    const char* db;
    int radio;
    int tv;
  } databases[] = {{"default", 0, 1}, {"user", 1, 0}};
  // Both databases must show the same tree; they differ only in the order of the two services.
  for (const auto& d : databases) {
    SCOPED_TRACE(d.db);
    const auto sats = Satellites(dir.File("v.bin"), {"--db", d.db});
    ASSERT_EQ(sats.size(), 5u);
    EXPECT_EQ(sats[4]["label"], "Hispasat 30.0W");
    ASSERT_EQ(sats[4]["children"].size(), 1u);
    // "[ 1 ]" because it is the first transponder under the satellite, and 12172, Vertical and
    // 27500 give TP_12172_V_27500.
    EXPECT_EQ(sats[4]["children"][0]["label"], "[ 1 ]  TP_12172_V_27500");
    const auto rows = Rows(dir.File("v.bin"), {"--db", d.db, "--sat", "5", "--tp", "1"});
    ASSERT_EQ(rows.size(), 2u);
    // Index, name, type, video, audio 1-3, PCR, service id, favourite, ...
    const auto& radio = rows[static_cast<std::size_t>(d.radio)];
    EXPECT_EQ(radio[1], "Radio Sur");
    EXPECT_EQ(radio[2], "Radio");
    // The radio service was given no video PID and reads back 8191.
    EXPECT_EQ(radio[3], "8191");
    EXPECT_EQ(radio[4], "170");
    const auto& tv = rows[static_cast<std::size_t>(d.tv)];
    EXPECT_EQ(tv[1], "Canal Sur");
    EXPECT_EQ(tv[2], "TV");
    EXPECT_EQ(tv[3], "160");
    EXPECT_EQ(tv[4], "161");
    EXPECT_EQ(tv[7], "160");
    EXPECT_EQ(tv[8], "4711");
    EXPECT_EQ(tv[9], "Favorite Group 2");
    // 23 is the demo's 21 services plus the two added here.
    EXPECT_EQ(Rows(dir.File("v.bin"), {"--db", d.db}).size(), 23u);
  }
  // The input files are untouched by the commands that read them.
  EXPECT_EQ(Satellites(Demo()).size(), 4u);
}

TEST_F(CliEditCommandsTest, AddWrittenToDf2AndReadBack) {
  // With --filter radio the new service becomes a radio service without any Service type setting.
  const auto r = Run({"add-service", Demo(), "out.df2", "--sat", "2", "--tp", "1", "--filter",
                      "radio", "--set", "Service name=Radio Nuovo", "--set", "Audio PID 1=900",
                      "--set", "PCR PID=900"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto before = Rows(Demo(), {"--sat", "2", "--tp", "1"});
  const auto rows = Rows(dir.File("out.df2"), {"--sat", "2", "--tp", "1"});
  ASSERT_EQ(rows.size(), before.size() + 1);
  // The added service is the last row of that transponder.
  const auto& added = rows[rows.size() - 1];
  EXPECT_EQ(added[1], "Radio Nuovo");
  EXPECT_EQ(added[2], "Radio");
  EXPECT_EQ(added[3], "8191");
  EXPECT_EQ(added[4], "900");
  // Edit it in the .df2 itself: the row counts in the radio list.
  const auto radio = Rows(dir.File("out.df2"), {"--filter", "radio"});
  ASSERT_FALSE(radio.empty());
  EXPECT_EQ(radio[radio.size() - 1][1], "Radio Nuovo");
  // --row counts within the radio list, so row radio.size() is the added service.
  const auto e = Run({"edit-service", dir.File("out.df2"), "edited.df2", "--filter", "radio",
                      "--row", std::to_string(radio.size()), "--set", "Scrambled=Yes"});
  ASSERT_EQ(e.code, 0) << e.err;
  const auto edited = Rows(dir.File("edited.df2"), {"--filter", "radio"});
  EXPECT_EQ(edited[edited.size() - 1][1], "Radio Nuovo");
  // Column 10 of a row is the scrambled flag.
  EXPECT_EQ(edited[edited.size() - 1][10], "Yes");
}

TEST_F(CliEditCommandsTest, EditsAndTheirMessages) {
  // A satellite renamed and moved; a transponder turned vertical.
  auto r = Run({"edit-satellite", Demo(), "a.bin", "--write", "user", "--sat", "2", "--set",
                "Satellite name=Hot Bird 13E", "--set", "Satellite position=12"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Run({"edit-transponder", dir.File("a.bin"), "b.bin", "--write", "user", "--sat", "1", "--tp",
           "2", "--set", "Polarisation=Vertical"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto sats = Satellites(dir.File("b.bin"));
  EXPECT_EQ(sats[1]["label"], "Hot Bird 13E");
  // sats[0] is satellite 1, and children[1] is its second transponder at 11836 MHz and 27500 kS/s,
  // now vertical.
  EXPECT_EQ(sats[0]["children"][1]["label"], "[ 2 ]  TP_11836_V_27500");

  // A service with a Service ID skips the PID checks; the write-back clears
  // an audio PID out of range with its message.
  r = Run({"edit-service", Demo(), "c.bin", "--write", "user", "--sat", "1", "--tp", "1", "--row",
           "2", "--set", "Service ID=0", "--set", "Audio PID 1=9000", "--set", "Service ID=5"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "Audio Pid1 invalid\n");
  const auto rows = Rows(dir.File("c.bin"), {"--sat", "1", "--tp", "1"});
  EXPECT_EQ(rows[1][1], "Nordlicht TV");
  // 0 is the out-of-range audio PID after write-back cleared it.
  EXPECT_EQ(rows[1][4], "0");
  EXPECT_EQ(rows[1][8], "5");
}

TEST_F(CliEditCommandsTest, UsageErrors) {
  struct Case {
    const char* name;
    Args args;
    const char* err;
  };
  // Each case must exit with 2 and print a message containing the given text. The texts are
  // substrings, so short ones such as "--row" or "out" match any mention. "too long" uses 18
  // characters against the limit of 17.
  const Case cases[] = {
      {"unknown box", {"add-satellite", Demo(), "out.bin", "--set", "Name=X"}, "no box \"Name\""},
      {"labels are case-sensitive",
       {"add-satellite", Demo(), "out.bin", "--set", "satellite name=X"},
       "no box"},
      {"no '='", {"add-satellite", Demo(), "out.bin", "--set", "Satellite name"}, "Box=value"},
      {"row the box lacks",
       {"add-satellite", Demo(), "out.bin", "--set", "DiSEqC=17/16"},
       "offers no row \"17/16\""},
      {"frequency before its LNB type",
       {"add-satellite", Demo(), "out.bin", "--set", "Second local-oscillator frequency=10600 MHz"},
       "offers no row"},
      {"disabled box",
       {"edit-service", Demo(), "out.bin", "--row", "1", "--set", "Video PID=200"},
       "is disabled"},
      {"disabled name of a transponder",
       {"edit-transponder", Demo(), "out.bin", "--sat", "1", "--tp", "1", "--set",
        "Transponder name=x"},
       "is disabled"},
      {"too long",
       {"add-satellite", Demo(), "out.bin", "--set", "Satellite name=123456789012345678"},
       "at most 17 characters"},
      {"no such satellite", {"edit-satellite", Demo(), "out.bin", "--sat", "9"}, "no satellite 9"},
      {"no such transponder",
       {"add-service", Demo(), "out.bin", "--sat", "1", "--tp", "9"},
       "has no transponder 9"},
      {"no such row",
       {"insert-service", Demo(), "out.bin", "--sat", "1", "--tp", "1", "--row", "3"},
       "no row 3"},
      {"row beyond the filtered list",
       {"edit-service", Demo(), "out.bin", "--filter", "radio", "--row", "7"},
       "no row 7"},
      {"--tp without --sat",
       {"edit-service", Demo(), "out.bin", "--tp", "1", "--row", "1"},
       "--tp needs --sat"},
      {"missing --sat", {"add-transponder", Demo(), "out.bin"}, "--sat"},
      {"missing --row", {"insert-service", Demo(), "out.bin", "--sat", "1", "--tp", "1"}, "--row"},
      {"row 0", {"edit-service", Demo(), "out.bin", "--row", "0"}, "--row"},
      {"missing OUT", {"add-satellite", Demo()}, "out"},
      {"bad filter", {"add-satellite", Demo(), "out.bin", "--filter", "both"}, "--filter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = Run(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // Every usage case names out.bin as its output, so only that file is checked.
    EXPECT_FALSE(Exists("out.bin"));
  }
  // Setting a disabled box to what it holds is no change, and the right order
  // of settings makes the frequency available.
  auto r = Run({"edit-transponder", Demo(), "out.bin", "--sat", "1", "--tp", "1", "--set",
                "Transponder name=[ 1 ]  TP_11494_H_22000"});
  EXPECT_EQ(r.code, 0) << r.err;
  // Settings are applied in the order given: LNB type=User comes first and makes available the
  // 10600 MHz row that the "frequency before its LNB type" case could not find.
  r = Run({"add-satellite", Demo(), "out2.bin", "--set", "LNB type=User", "--set",
           "Second local-oscillator frequency=10600 MHz"});
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST_F(CliEditCommandsTest, HelpListsTheCommands) {
  // Run is not used, so help is asked for without --kind or an image.
  const auto r = RunCliForTest(dir.Dir(), {"--help"});
  ASSERT_EQ(r.code, 0);
  for (const char* name : {"add-satellite", "edit-satellite", "add-transponder", "edit-transponder",
                           "add-service", "insert-service", "edit-service"}) {
    EXPECT_NE(r.out.find(name), std::string::npos) << name;
  }
  // Per-command help lists its options and then each box of the dialog with its rows or its text
  // limit.
  const auto help = RunCliForTest(dir.Dir(), {"insert-service", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--set"), std::string::npos);
  EXPECT_NE(help.out.find("--row"), std::string::npos);
  // Each command lists the boxes of its dialog with their rows.
  EXPECT_NE(help.out.find("  Favourite group: None | Favorite Group 1 |"), std::string::npos);
  const auto satellite = RunCliForTest(dir.Dir(), {"edit-satellite", "--help"});
  EXPECT_NE(satellite.out.find("  DiSEqC: Disable | 1/2 | 2/2 | 1/4 |"), std::string::npos);
  EXPECT_NE(satellite.out.find("  Satellite name: text, at most 17 characters"), std::string::npos);
  const auto transponder = RunCliForTest(dir.Dir(), {"add-transponder", "--help"});
  EXPECT_NE(transponder.out.find("  Polarisation: Horizontal | Vertical"), std::string::npos);
  EXPECT_NE(transponder.out.find("  Transponder name: shown only"), std::string::npos);
}

}  // namespace
}  // namespace velmora
