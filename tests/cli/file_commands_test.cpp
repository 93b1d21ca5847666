/*
 * Drives the velmora command line against a demo image that the project's demo writer makes fresh
 * for each test, and checks the output, exit codes and written files of tree, list, save, chunks
 * and layout. The fixture copies the compiled template into a temporary directory, writes demo.bin
 * there and makes that directory the working directory until TearDown restores the old one. Run
 * passes the arguments unchanged, so each test gives --kind itself. Usage errors, such as an
 * unknown option or --tp without --sat, are expected to exit with 2; failures such as unreadable
 * input or a save that cannot fit exit with 1. One plain test calls cli::OptionsAfterCommand
 * directly on a small CLI11 app.
 */
#include <CLI/CLI.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/display_width.h"
#include "common/file_io.h"
#include "tests/cli/cli_test_util.h"
#include "model/compiled_template.h"
#include "tests/support/default_stream_builder.h"
#include "tests/support/image_builder.h"
#include "tests/support/odd_files.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

using testing::RunCliForTest;
using testing::TempDir;

const std::string kBin = VELMORA_BIN_DIR;
const std::string kKind = "QEL_DVBS_V4";

// A program directory holding the compiled demo template and a demo image
// written by the project's own demo writer.
class CliFileCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(kBin + "/script.ini", dir.File("script.ini"));
    const std::string cmd = "'" + kBin + "/velmora-make-demo' --kind " + kKind + " --template '" +
                            dir.File("script.ini") + "' -o '" + Demo() + "' > /dev/null";
    // A fatal failure here ends SetUp early, and Google Test then skips the test body.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // def.txt goes to the current directory; keep it inside the test folder.
    old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
  }
  void TearDown() override { std::filesystem::current_path(old_cwd); }

  std::string Demo() const { return dir.File("demo.bin"); }
  testing::CliResult Run(std::vector<std::string> args) { return RunCliForTest(dir.Dir(), args); }

  TempDir dir;
  std::filesystem::path old_cwd;
};

// If the field is not a number, get throws a type error, which fails the test.
int CountServices(const nlohmann::json& item) { return item["services"].get<int>(); }

TEST_F(CliFileCommandsTest, TreeOfTheDemoUserDatabase) {
  auto r = Run({"tree", Demo(), "--kind", kKind, "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto doc = nlohmann::json::parse(r.out);
  // There are two roots: the flat list of all services and the satellite tree. Counts are services
  // under each node: 21 for all, 8 on the first satellite and 3 on its second transponder.
  ASSERT_EQ(doc["roots"].size(), 2u);
  EXPECT_EQ(doc["roots"][0]["label"], "All Services");
  EXPECT_EQ(doc["roots"][0]["kind"], "all");
  EXPECT_EQ(CountServices(doc["roots"][0]), 21);
  const auto& sats = doc["roots"][1]["children"];
  EXPECT_EQ(doc["roots"][1]["label"], "Satellite Information");
  ASSERT_EQ(sats.size(), 4u);
  EXPECT_EQ(sats[0]["label"], "Astra 19.2E");
  EXPECT_EQ(sats[0]["kind"], "satellite");
  EXPECT_EQ(CountServices(sats[0]), 8);
  // The label is compared as raw UTF-8 bytes, so any re-encoding of the name would fail here.
  EXPECT_EQ(sats[3]["label"], "T\xC3\xBCrksat 42.0E");
  // Transponder labels carry their 1-based number in brackets before the name.
  EXPECT_EQ(sats[0]["children"][0]["label"], "[ 1 ]  TP_11494_H_22000");
  EXPECT_EQ(sats[0]["children"][3]["label"], "[ 4 ]  TP_12552_V_22000");
  EXPECT_EQ(sats[0]["children"][3]["kind"], "tp");
  EXPECT_EQ(CountServices(sats[0]["children"][1]), 3);
  // The input is only read.
  EXPECT_EQ(Run({"tree", Demo(), "--kind", kKind}).code, 0);
}

TEST_F(CliFileCommandsTest, ListFiltersAndPicksItems) {
  auto all = nlohmann::json::parse(Run({"list", Demo(), "--kind", kKind, "--json"}).out);
  EXPECT_EQ(all["columns"][0], "Index");
  EXPECT_EQ(all["columns"][1], "Service Name");
  EXPECT_EQ(all["rows"].size(), 21u);
  // The index cell is padded to three characters, so row 1 reads "  1".
  EXPECT_EQ(all["rows"][0][0], "  1");
  EXPECT_EQ(all["rows"][0][1], "Velmora Eins HD");
  EXPECT_EQ(all["rows"][0][2], "TV");

  auto radio = nlohmann::json::parse(
      Run({"list", Demo(), "--kind", kKind, "--json", "--filter", "radio"}).out);
  ASSERT_EQ(radio["rows"].size(), 6u);
  // The filtered list numbers its rows again from 1, so the sixth radio service is 6 whatever its
  // place among all 21.
  EXPECT_EQ(radio["rows"][5][0], "  6");  // numbered without gaps
  for (const auto& row : radio["rows"]) EXPECT_EQ(row[2], "Radio");

  auto tp = nlohmann::json::parse(
      Run({"list", Demo(), "--kind", kKind, "--json", "--sat", "2", "--tp", "3"}).out);
  ASSERT_EQ(tp["rows"].size(), 2u);
  EXPECT_EQ(tp["rows"][0][1], "\xD0\xA0\xD0\xB0\xD0\xB4\xD0\xB8\xD0\xBE \xD0\x9C\xD0\xB8\xD1\x80");

  // A number past the last satellite or transponder fails with 1, while --tp without --sat is
  // rejected as usage with 2.
  EXPECT_EQ(Run({"list", Demo(), "--kind", kKind, "--sat", "9"}).code, 1);
  EXPECT_EQ(Run({"list", Demo(), "--kind", kKind, "--sat", "1", "--tp", "9"}).code, 1);
  EXPECT_EQ(Run({"list", Demo(), "--kind", kKind, "--tp", "1"}).code, 2);
}

// The display columns at which the cells of a table line start: a cell
// starts after the line's start or after two or more spaces.
std::vector<std::size_t> CellColumns(const std::string& line) {
  std::vector<std::size_t> starts;
  // Starting the count at 2 makes the first non-space character a cell start, with or without
  // leading spaces. A single space, as in "Service Name", leaves the count at 1 and so does not
  // split a cell.
  std::size_t spaces = 2;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') {
      ++spaces;
      continue;
    }
    // Starts are display columns of the prefix, not bytes, so wide characters move later cells by
    // their width. Example: "  1    Fjordkanalen" gives starts 2 and 7.
    if (spaces >= 2) starts.push_back(DisplayWidth(std::string_view(line).substr(0, i)));
    spaces = 0;
  }
  return starts;
}

TEST_F(CliFileCommandsTest, ListColumnsLineUpByDisplayWidth) {
  auto r = Run({"list", Demo(), "--kind", kKind});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The header line plus 21 rows.
  ASSERT_EQ(lines.size(), 22u);
  // The demo's Japanese name, eight characters of two columns each, is the widest
  // of the Service Name column.
  ASSERT_NE(lines[21].find("\u65E5\u672C\u8A9E\u30C1\u30E3\u30F3\u30CD\u30EB  TV"),
            std::string::npos)
      << lines[21];
  const auto header = CellColumns(lines[0]);
  // There are thirteen titles, from Index to PMT Pid; titles with one inner space count as one
  // cell.
  ASSERT_EQ(header.size(), 13u);
  // The first start is left out of the comparison: a right-aligned index begins later than its
  // title, e.g. at 2 against 0 for "Index".
  for (std::size_t i = 1; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    auto cells = CellColumns(lines[i]);
    ASSERT_EQ(cells.size(), header.size());
    // The index is right-aligned under its title; every other cell starts
    // where its title does.
    EXPECT_EQ(std::vector<std::size_t>(cells.begin() + 1, cells.end()),
              std::vector<std::size_t>(header.begin() + 1, header.end()));
  }
}

TEST_F(CliFileCommandsTest, AsciiTablesKeepTheirBytes) {
  // A satellite whose services have ASCII names only: the same bytes as
  // before names were measured by display width.
  auto r = Run({"list", Demo(), "--kind", kKind, "--sat", "3"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Each column is as wide as its widest cell plus two spaces. For example, "Nordlys Radio" (13
  // characters) makes the Service Name column 15 wide, as "Service Name" padded with three spaces
  // shows.
  EXPECT_EQ(r.out,
            "Index  Service Name   Service Type  Video Pid  Audio Pid1  Audio Pid2  Audio Pid3  "
            "PCR Pid  Service ID  Favorite Group    Scramble  Factory  PMT Pid\n"
            "  1    Fjordkanalen   TV            1210       1220        0           0           "
            "1210     1101        None              Yes       Yes      47\n"
            "  2    Nordlys Radio  Radio         8191       1230        0           0           "
            "1230     1102        None              No        Yes      48\n"
            "  3    Vinterhavn TV  TV            2110       2120        2121        0           "
            "2110     1201        Favorite Group 5  Yes       Yes      49\n");
}

TEST_F(CliFileCommandsTest, SaveByExtension) {
  const auto before = ReadWholeFile(Demo()).value();

  // A text listing of the TV services: CR LF lines, the transponder's data.
  auto r = Run({"save", Demo(), dir.File("tv.txt"), "--kind", kKind, "--filter", "tv"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto text = ReadWholeFile(dir.File("tv.txt")).value();
  const std::string listing(text.begin(), text.end());
  // rfind from position 0 can only match at the start, so this checks a prefix.
  EXPECT_EQ(listing.rfind("No.  Nome        Freq       Pol    SR\r\n", 0), 0u);
  EXPECT_NE(listing.find("\r\n1 #Velmora Eins HD #11494 #H #22000 \r\n"), std::string::npos);
  EXPECT_EQ(listing.find("Radio Laguna"), std::string::npos);

  // The default database alone, then opened as a stand-alone file.
  ASSERT_EQ(Run({"save", Demo(), dir.File("out.df2"), "--kind", kKind}).code, 0);
  // A .df2 holds the default database alone. Listing it must give the same rows as listing the
  // image's default database with --db default.
  auto from_df2 = nlohmann::json::parse(
      Run({"list", dir.File("out.df2"), "--kind", kKind, "--json"}).out);
  auto from_bin = nlohmann::json::parse(
      Run({"list", Demo(), "--kind", kKind, "--db", "default", "--json"}).out);
  EXPECT_EQ(from_df2["rows"].size(), 21u);
  EXPECT_EQ(from_df2["rows"], from_bin["rows"]);

  // An image with both databases; its chain stays intact.
  ASSERT_EQ(Run({"save", Demo(), dir.File("out.bin"), "--kind", kKind, "--write", "default,user"})
                .code,
            0);
  // The rewritten image keeps the demo's four chunks and still opens with tree.
  auto chunks = nlohmann::json::parse(Run({"chunks", dir.File("out.bin"), "--json"}).out);
  EXPECT_EQ(chunks["count"], 4);
  EXPECT_EQ(Run({"tree", dir.File("out.bin"), "--kind", kKind}).code, 0);

  // Upper-case .TXT does nothing.
  EXPECT_EQ(Run({"save", Demo(), dir.File("x.TXT"), "--kind", kKind}).code, 1);
  // Extensions are matched by case, so .TXT is not known. The save exits with 1, and FileSize
  // finds nothing, so no file was created.
  EXPECT_FALSE(FileSize(dir.File("x.TXT")).has_value());

  // Only OUT was written; the input is unchanged and a stand-alone input too.
  EXPECT_EQ(ReadWholeFile(Demo()).value(), before);
  const auto df2 = ReadWholeFile(dir.File("out.df2")).value();
  // Opening the written .df2 with tree must leave its bytes as they were.
  ASSERT_EQ(Run({"tree", dir.File("out.df2"), "--kind", kKind}).code, 0);
  EXPECT_EQ(ReadWholeFile(dir.File("out.df2")).value(), df2);
}

TEST_F(CliFileCommandsTest, ChunksOfTheDemo) {
  auto r = Run({"chunks", Demo(), "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto doc = nlohmann::json::parse(r.out);
  // The third chunk's id is compared exactly as written; the first chunk's CRC is checked and
  // found ok, the last has none.
  EXPECT_EQ(doc["count"], 4);
  ASSERT_EQ(doc["chunks"].size(), 4u);
  EXPECT_EQ(doc["chunks"][0]["crc_status"], "ok");
  EXPECT_EQ(doc["chunks"][2]["id"], 0x03FC0100u);
  EXPECT_EQ(doc["chunks"][3]["crc_status"], "none");
  // The top-level offsets agree with the "at" of the zero-based chunks 2 and 3, and the user
  // database size is its chunk length plus 16 bytes.
  EXPECT_EQ(doc["default_db_offset"], doc["chunks"][2]["at"]);
  EXPECT_EQ(doc["user_db_offset"], doc["chunks"][3]["at"]);
  EXPECT_EQ(doc["user_db_size"], doc["chunks"][3]["length"].get<int64_t>() + 16);
}

// A default database whose services need more than the file can hold is
// never written short: save fails with the count, and nothing is written.
TEST_F(CliFileCommandsTest, SaveThatCannotHoldEveryServiceWritesNothing) {
  // The template is loaded from the copied script.ini, so the built nodes follow its layouts.
  NodeTemplate layouts;
  ASSERT_TRUE(LoadCompiledTemplateFile(dir.File("script.ini"), layouts).ok);
  testing::StreamPlan plan;
  testing::StreamTransponder tp{testing::DemoTpNode(layouts, 11000, 1, 27500), {}};
  // 2500 services on one transponder of one satellite, more than either default database format
  // holds.
  for (int i = 0; i < 2500; ++i) {
    tp.services.push_back({testing::DemoProgNode(layouts, u"Service", 1), 1, 0});
  }
  plan.satellites = {testing::StreamSatellite{testing::DemoSatNode(layouts, u"Big", 1), {tp}}};
  const auto content = testing::EncodeStream(plan);
  // Written as a stand-alone default database so that save reads it directly by its .ddf
  // extension.
  ASSERT_TRUE(WriteFileAtomically(dir.File("big.ddf"), content));

  struct Case {
    const char* out;
    int missing;
  };
  // The count left over depends on the output format: 270 for .ddf, 320 for .df2. The message also
  // names the file size in bytes.
  for (const Case& c : {Case{"out.ddf", 270}, Case{"out.df2", 320}}) {
    SCOPED_TRACE(c.out);
    auto r = Run({"save", dir.File("big.ddf"), dir.File(c.out), "--kind", "QEL_DVBS_V1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(std::to_string(c.missing) +
                         " of 2500 services do not fit in the default database file (196352 "
                         "bytes). Nothing was written."),
              std::string::npos)
        << r.err;
    // No output file exists at all, not even a short one.
    EXPECT_FALSE(std::filesystem::exists(dir.File(c.out)));
  }
  // Reading it is fine, and the input is never written.
  EXPECT_EQ(Run({"tree", dir.File("big.ddf"), "--kind", "QEL_DVBS_V1"}).code, 0);
  EXPECT_EQ(ReadWholeFile(dir.File("big.ddf")).value(), content);
}

// Options may come before the command's name as well as after it; both
// orders give the same result, over every kind of option (with a value, with
// "=", a flag, a list) and several commands.
TEST_F(CliFileCommandsTest, OptionsBeforeOrAfterTheCommand) {
  // Used by the layout case.
  const std::string script = dir.File("script.ini");
  struct Case {
    const char* what;
    std::vector<std::string> after;   // today's order
    std::vector<std::string> before;  // the same options first
  };
  const Case cases[] = {
      {"tree", {"tree", Demo(), "--kind", kKind, "--json"},
       {"--kind", kKind, "--json", "tree", Demo()}},
      {"tree of the default database", {"tree", Demo(), "--db", "default", "--kind", kKind},
       {"--db", "default", "tree", Demo(), "--kind", kKind}},
      {"list with = and a filter",
       {"list", Demo(), "--kind=" + kKind, "--sat", "1", "--filter", "radio", "--json"},
       {"--kind=" + kKind, "--sat", "1", "--filter", "radio", "list", Demo(), "--json"}},
      {"chunks", {"chunks", Demo(), "--json"}, {"--json", "chunks", Demo()}},
      {"layout", {"layout", "--template", script}, {"--template", script, "layout"}},
      {"save a listing",
       {"save", Demo(), dir.File("a.txt"), "--kind", kKind, "--filter", "tv"},
       {"--kind", kKind, "--filter", "tv", "save", Demo(), dir.File("b.txt")}},
      {"save an image with a list option",
       {"save", Demo(), dir.File("a.bin"), "--write", "default,user", "--kind", kKind},
       {"--write", "default,user", "--kind", kKind, "save", Demo(), dir.File("b.bin")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both orders read the same demo. The save cases write to a and b so their files can be
    // compared afterwards.
    const auto after = Run(c.after);
    const auto before = Run(c.before);
    EXPECT_EQ(after.code, 0) << after.err;
    EXPECT_EQ(before.code, 0) << before.err;
    EXPECT_EQ(before.out, after.out);
    // A successful save prints nothing, so only the other commands must print; this keeps the
    // equality from passing on two empty outputs.
    if (c.after[0] != "save") {
      EXPECT_FALSE(after.out.empty());
    }
  }
  // Saved files must match byte for byte whichever order the options came in.
  EXPECT_EQ(ReadWholeFile(dir.File("a.txt")), ReadWholeFile(dir.File("b.txt")));
  EXPECT_EQ(ReadWholeFile(dir.File("a.bin")), ReadWholeFile(dir.File("b.bin")));
  // Two missing files would both give nullopt and compare equal, so one is required to exist.
  EXPECT_NE(ReadWholeFile(dir.File("a.bin")), std::nullopt);

  // The program's own --help stays its own; an option no command knows, or
  // one the command does not take, is a usage error in either place; a value
  // that happens to be a command's name is taken as the value.
  const auto help = Run({"--help"});
  // --help given before any command is the program's own and lists the subcommands.
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Subcommands"), std::string::npos) << help.out;
  // tree takes no --sat, so placing it first does not make it valid: exit 2.
  EXPECT_EQ(Run({"--sat", "1", "tree", Demo(), "--kind", kKind}).code, 2);
  EXPECT_EQ(Run({"--nonsense", "tree", Demo(), "--kind", kKind}).code, 2);
  // "tree" follows --template, so it is taken as that option's value. layout then fails with 1
  // because there is no template named tree.
  const auto named_tree = Run({"--template", "tree", "layout"});
  EXPECT_EQ(named_tree.code, 1);
  EXPECT_NE(named_tree.err.find("\"tree\" not exist"), std::string::npos) << named_tree.err;
}

TEST(CliOptionOrderTest, MovesOnlyTheCommandsOptionsAfterItsName) {
  // A small app: --verbose belongs to the app, --db and --json to tree, -o to template.
  CLI::App app;
  bool verbose = false;
  app.add_flag("--verbose", verbose);
  std::string db, out;
  bool json = false;
  CLI::App* tree = app.add_subcommand("tree");
  tree->add_option("--db", db);
  tree->add_flag("--json", json);
  CLI::App* compile = app.add_subcommand("template");
  compile->add_option("-o", out);
  using Words = std::vector<std::string>;
  struct Case {
    Words in, expected;
  };
  // Only the command's own options move behind its name; the app's --verbose stays in front.
  // Attached values (--db=user, -ox.ini) move as one word, and a value equal to a command name
  // stays a value. These lists come back unchanged: one already in order, one whose command
  // follows a plain word, one after "--", one with no command, and an empty one.
  const Case cases[] = {
      {{"--db", "user", "tree", "F"}, {"tree", "--db", "user", "F"}},
      {{"--verbose", "--db=user", "--json", "tree", "F"}, {"--verbose", "tree", "--db=user", "--json", "F"}},
      {{"-o", "x.ini", "template", "h.h"}, {"template", "-o", "x.ini", "h.h"}},
      {{"-ox.ini", "template", "h.h"}, {"template", "-ox.ini", "h.h"}},
      {{"--db", "tree", "tree", "F"}, {"tree", "--db", "tree", "F"}},
      {{"tree", "F", "--db", "user"}, {"tree", "F", "--db", "user"}},
      {{"--db", "user", "F", "tree"}, {"--db", "user", "F", "tree"}},
      {{"--", "--db", "tree"}, {"--", "--db", "tree"}},
      {{"--db", "user"}, {"--db", "user"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli::OptionsAfterCommand(app, c.in), c.expected);
  }
}

TEST_F(CliFileCommandsTest, BrokenFilesAndUsage) {
  // Hand-made broken files.
  auto demo = ReadWholeFile(Demo()).value();
  // Only the first 100 bytes of the demo.
  std::vector<uint8_t> cut(demo.begin(), demo.begin() + 100);
  ASSERT_TRUE(WriteFileAtomically(dir.File("short.bin"), cut));
  std::vector<uint8_t> bad_chain = demo;
  bad_chain[0x10000] = 0x12;  // the second chunk's id no longer complements
  ASSERT_TRUE(WriteFileAtomically(dir.File("chain.bin"), bad_chain));
  // 500 bytes of a pattern, read as a default database because of the .df2 extension.
  ASSERT_TRUE(WriteFileAtomically(dir.File("junk.df2"), testing::PatternBytes(500, 3)));
  std::ofstream(dir.File("notes.xyz")) << "x";
  // Odd files: refused before they are read, never waited for.
  ASSERT_TRUE(testing::MakeSparseFile(dir.File("huge.bin"), 200ull << 30));
  // Opening a FIFO for reading blocks until a writer appears, so the file has to be turned away by
  // its type before it is opened.
  ASSERT_TRUE(testing::MakeFifo(dir.File("fifo.bin")));
  std::filesystem::create_directory(dir.File("folder.ddf"));
  ASSERT_TRUE(WriteFileAtomically(dir.File("empty.ini"), {}));

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  // An empty expected message matches any output, because find of "" returns 0. The non-empty
  // check below still requires some message.
  const Case cases[] = {
      {"truncated image", {"tree", dir.File("short.bin"), "--kind", kKind}, 1,
       "Unrecognized file"},
      {"broken chain", {"list", dir.File("chain.bin"), "--kind", kKind}, 1, "Unrecognized file"},
      {"junk default database", {"tree", dir.File("junk.df2"), "--kind", kKind}, 1, ""},
      {"unknown extension", {"tree", dir.File("notes.xyz"), "--kind", kKind}, 2, "cannot open"},
      {"unknown kind", {"tree", Demo(), "--kind", "QEL_DVBS_V3"}, 2, "unknown project kind"},
      {"no kind and no config.ini", {"tree", Demo()}, 2, "no project kind"},
      {"bad --db", {"tree", Demo(), "--kind", kKind, "--db", "both"}, 2, ""},
      {"missing file", {"tree", dir.File("none.bin"), "--kind", kKind}, 1, "Unrecognized file"},
      {"chunks of a short file", {"chunks", dir.File("short.bin")}, 1, "no chunk chain"},
      {"huge image", {"tree", dir.File("huge.bin"), "--kind", kKind}, 1,
       "Can't open " + dir.File("huge.bin") +
           ": the file is 214748364800 bytes, larger than any flash image (at most 33554432 "
           "bytes)"},
      {"chunks of a huge image", {"chunks", dir.File("huge.bin")}, 1,
       "larger than any flash image (at most 33554432 bytes)\nno chunk chain"},
      {"chunks of a fifo", {"chunks", dir.File("fifo.bin")}, 1,
       "Can't open " + dir.File("fifo.bin") + ": not a regular file"},
      {"default database that is a folder", {"list", dir.File("folder.ddf"), "--kind", kKind}, 1,
       "Can't open " + dir.File("folder.ddf") + ": Is a directory"},
      {"empty compiled template", {"layout", "--template", dir.File("empty.ini")}, 1,
       "No node layouts in " + dir.File("empty.ini")},
      {"template header that is a fifo",
       {"tree", Demo(), "--kind", kKind, "--template", dir.File("fifo.bin.h")}, 1,
       "Can't open " + dir.File("fifo.bin.h") + ": not a regular file"},
  };
  // Only the path of this FIFO is needed when the cases are built; the file must exist before the
  // runs.
  ASSERT_TRUE(testing::MakeFifo(dir.File("fifo.bin.h")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Run(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // Every failure must explain itself on standard error.
    EXPECT_FALSE(r.err.empty());
  }
  // The kind may come from config.ini.
  std::ofstream(dir.File("config.ini"), std::ios::binary).write("QEL_DVBS_V4\0", 12);
  // config.ini is written in the working directory, which SetUp made the test folder. It holds the
  // kind's 11 letters plus a NUL byte, 12 bytes in all. The "no config.ini" case above ran before
  // the file existed.
  EXPECT_EQ(Run({"tree", Demo()}).code, 0);
}

}  // namespace
}  // namespace velmora
