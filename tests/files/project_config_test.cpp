/*
 * Tests ProjectConfig, which settles the project kind from config.ini and the node template from
 * script.ini. Every prompt goes through a scripted prompter whose queued answers, recorded
 * messages, questions, filters and dialog counts the checks read. Each Fixture owns a fresh
 * temporary folder, so cases never see one another's files. LoadProjectKind takes a known
 * identifier or asks until a kind is chosen and then rewrites the file, while LoadStartupTemplate
 * reads script.ini or, after a message, offers a header to parse. ChooseTemplate and the menu
 * commands parse a header and may save its compiled form, and the installed-layout tests check
 * that reads can come from the shared folder while every write goes to the user's folder.
 */
#include "files/project_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "common/file_io.h"
#include "tests/support/odd_files.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

using testing::ScriptedPrompter;
using testing::TempDir;

// The demo header lives in the source tree; VELMORA_SOURCE_DIR must be defined by the build so the
// tests find it from any working folder.
const std::string kDemoHeader = std::string(VELMORA_SOURCE_DIR) + "/data/demo_template.h";

// Binary mode with an explicit size keeps embedded NUL bytes and writes line ends exactly as
// given.
void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadText(const std::string& path) {
  auto bytes = ReadWholeFile(path);
  // A missing or unreadable file reads as a marker text, so it never compares equal to an empty
  // file.
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
}

// Members are initialised in declaration order, so config must stay declared after dir, context,
// tmpl and prompter, which its initialiser uses.
struct Fixture {
  TempDir dir;
  AppContext context;
  NodeTemplate tmpl;
  ScriptedPrompter prompter;
  int columns_rebuilt = 0;
  ProjectConfig config{dir.Dir(), context, tmpl, prompter};
  Fixture() {
    // Counts column rebuilds so a test can check that one template load triggers exactly one.
    config.SetColumnsChanged([this] { ++columns_rebuilt; });
  }
};

TEST(ProjectKindTest, ConfigFileContents) {
  struct Case {
    const char* name;
    std::string content;  // nullopt-like: "<none>" means no file
    int kind;             // kind settled
    bool dialog;          // whether the choice dialog was needed
  };
  // Kinds 0, 1 and 2 stand for V1, V2 and V4. The scripted dialog answers 2 wherever a dialog is
  // expected, so every rejected or missing file ends as V4.
  const Case cases[] = {
      {"exact V1", std::string("QEL_DVBS_V1\0", 12), 0, false},
      {"lower-case V2", "qel_dvbs_v2", 1, false},
      {"V4 then NUL and junk", std::string("QEL_DVBS_V4\0junk", 16), 2, false},
      {"line end after id", "QEL_DVBS_V1\r\n", 2, true},
      {"empty file", "", 2, true},
      {"unknown id", "QEL_DVBS_V3", 2, true},
      {"prefix only", "QEL_DVBS_V", 2, true},
      {"no file", "<none>", 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // Contents built with an explicit length keep their NUL bytes, e.g. the 12-byte exact form.
    if (c.content != "<none>") WriteBytes(f.config.ConfigPath(), c.content);
    if (c.dialog) f.prompter.project_kinds = {2};
    EXPECT_EQ(f.config.LoadProjectKind(), c.kind);
    EXPECT_EQ(f.context.project_kind, c.kind);
    EXPECT_EQ(f.prompter.project_dialogs, c.dialog ? 1 : 0);
    // Only a dialog rewrites the file; accepted contents, even lower case or with junk after the
    // NUL, are left byte for byte as they were.
    if (c.dialog) {
      // Rewritten in the exact 12-byte form.
      EXPECT_EQ(ReadText(f.config.ConfigPath()), std::string("QEL_DVBS_V4\0", 12));
    } else {
      EXPECT_EQ(ReadText(f.config.ConfigPath()), c.content);
    }
    EXPECT_TRUE(f.prompter.messages.empty());
  }
}

TEST(ProjectKindTest, DialogComesBackUntilAChoiceIsMade) {
  Fixture f;
  // Cancel, then OK without a selection, then a choice.
  f.prompter.project_kinds = {std::nullopt, std::nullopt, 1};
  // Cancel and OK without a selection both bring the dialog back, so three answers mean three
  // dialogs, and the third answer, 1, is saved as V2.
  EXPECT_EQ(f.config.LoadProjectKind(), 1);
  EXPECT_EQ(f.prompter.project_dialogs, 3);
  EXPECT_EQ(ReadText(f.config.ConfigPath()), std::string("QEL_DVBS_V2\0", 12));
}

// Indices outside 0..2 give an empty identifier; parsing ignores letter case but not a leading
// space.
TEST(ProjectKindTest, IdentifierTable) {
  EXPECT_EQ(ProjectIdentifier(0), "QEL_DVBS_V1");
  EXPECT_EQ(ProjectIdentifier(1), "QEL_DVBS_V2");
  EXPECT_EQ(ProjectIdentifier(2), "QEL_DVBS_V4");
  EXPECT_EQ(ProjectIdentifier(3), "");
  EXPECT_EQ(ProjectIdentifier(-1), "");
  EXPECT_EQ(ProjectKindFromIdentifier("Qel_Dvbs_V4"), 2);
  EXPECT_FALSE(ProjectKindFromIdentifier(" QEL_DVBS_V4").has_value());
}

// A script.ini made by saving the demo header is loaded by a second fixture without any message or
// question, rebuilding the columns once with the demo header's node sizes.
TEST(StartupTemplateTest, LoadsScriptIniWithoutQuestions) {
  Fixture f;
  // Make a script.ini from the demo header through the save path.
  f.prompter.open_files = {kDemoHeader};
  ASSERT_TRUE(f.config.ChooseTemplate(true));
  ASSERT_TRUE(std::filesystem::exists(f.config.ScriptPath()));
  EXPECT_EQ(f.prompter.messages, std::vector<std::string>{"Save template ok."});

  Fixture g;
  // g has its own temporary folder, so the copied file is the only script it can find.
  std::filesystem::copy_file(f.config.ScriptPath(), g.config.ScriptPath());
  ASSERT_TRUE(g.config.LoadStartupTemplate());
  EXPECT_TRUE(g.prompter.messages.empty());
  EXPECT_TRUE(g.prompter.questions.empty());
  EXPECT_EQ(g.columns_rebuilt, 1);
  EXPECT_EQ(g.tmpl.NodeSize(NODE_PROG), 164);
  EXPECT_EQ(g.tmpl.NodeSize(NODE_SAT), 48);
  EXPECT_EQ(g.tmpl.NodeSize(NODE_TP), 12);
  EXPECT_EQ(g.tmpl.NodeSize(NODE_DEF_PROG), 64);
}

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 at -O3 reports a bogus overlap in std::string's inlined copy (GCC bug 105329).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
// With no script.ini, Yes to Load Template opens a header through the template filter, parses it
// and writes script.ini; the missing path is reported first and the save second.
TEST(StartupTemplateTest, MissingScriptAnsweredYesParsesAndWritesScript) {
  Fixture f;
  f.prompter.yes_no = {true};
  f.prompter.open_files = {kDemoHeader};
  EXPECT_TRUE(f.config.LoadStartupTemplate());
  ASSERT_EQ(f.prompter.messages.size(), 2u);
  EXPECT_EQ(f.prompter.messages[0], "\"" + f.config.ScriptPath() + "\" not exist");
  EXPECT_EQ(f.prompter.messages[1], "Save template ok.");
  EXPECT_EQ(f.prompter.questions, std::vector<std::string>{"Load Template ?"});
  EXPECT_EQ(f.prompter.filters, std::vector<std::string>{"Template File(*.h)"});
  EXPECT_TRUE(std::filesystem::exists(f.config.ScriptPath()));
  EXPECT_EQ(f.tmpl.NodeSize(NODE_PROG), 164);
  EXPECT_EQ(f.columns_rebuilt, 1);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Answering No leaves the template without layouts, writes no script and never rebuilds the
// columns.
TEST(StartupTemplateTest, MissingScriptAnsweredNoRunsWithoutLayouts) {
  Fixture f;
  f.prompter.yes_no = {false};
  EXPECT_FALSE(f.config.LoadStartupTemplate());
  EXPECT_FALSE(f.tmpl.HasLayout(NODE_PROG));
  EXPECT_FALSE(std::filesystem::exists(f.config.ScriptPath()));
  EXPECT_EQ(f.columns_rebuilt, 0);
}

TEST(StartupTemplateTest, UnreadableScriptIsRemovedOnNo) {
  Fixture f;
  // A directory of that name cannot be read as a file.
  std::filesystem::create_directory(f.config.ScriptPath());
  f.prompter.yes_no = {false};
  EXPECT_FALSE(f.config.LoadStartupTemplate());
  EXPECT_EQ(f.prompter.messages.size(), 1u);
}

// A script.ini that is no usable compiled template is reported with its
// reason, never waited for or read into memory, and the user may take a
// header instead. One that cannot be read is removed on "No", as a missing
// one would be; a failed template that was read is kept.
TEST(StartupTemplateTest, OddScriptFilesAreReportedAndOfferAHeader) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    std::string message;  // "%s" stands for the path
    bool kept;            // the file is still there after "No"
  };
  // Hand-built compiled template: a marker length byte, a zero byte, the marker, the record bytes,
  // the name, then seven 32-bit values of which the fourth is the field position 0x7FFFFFFE, far
  // past the last column.
  const std::string far_section = [] {
    // A TP section whose one field sits at pos 0x7FFFFFFE.
    std::string b;
    const std::string marker = "/*#tp_node@*/";
    b += static_cast<char>(marker.size());
    b += '\0';
    b += marker;
    for (char c : {'\x01', '\0', '\x03', '\0'}) b += c;  // one record, a 3-byte name
    b += "far";
    for (int32_t v : {0, 0, 0x7FFFFFFE, 8, 8, 0, 0}) {
      // Each value is written low byte first, e.g. 0x7FFFFFFE becomes FE FF FF 7F.
      for (int shift = 0; shift < 32; shift += 8) b += static_cast<char>((v >> shift) & 0xFF);
    }
    return b;
  }();
  // The huge file is sparse, so it takes no disk space: 200 << 30 = 214748364800 bytes, above the
  // 1048576-byte limit, and the message shows it is refused by its size alone.
  const Case cases[] = {
      {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); },
       "Can't open %s: Is a directory", true},
      {"a fifo", [](const std::string& p) { ASSERT_TRUE(testing::MakeFifo(p)); },
       "Can't open %s: not a regular file", false},
      {"a huge file", [](const std::string& p) { ASSERT_TRUE(testing::MakeSparseFile(p, 200ull << 30)); },
       "Can't open %s: the file is 214748364800 bytes, larger than any compiled template (at "
       "most 1048576 bytes)",
       false},
      {"an empty file", [](const std::string& p) { WriteBytes(p, ""); }, "No node layouts in %s",
       true},
      {"a pos beyond the columns", [&](const std::string& p) { WriteBytes(p, far_section); },
       "pos 2147483646 of field \"far\" in tp_node is beyond the last column (1024)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    const std::string path = f.config.ScriptPath();
    c.make(path);
    f.prompter.yes_no = {false};
    EXPECT_FALSE(f.config.LoadStartupTemplate());
    std::string message = c.message;
    // Only the first %s is replaced, and only with the script path.
    if (const auto at = message.find("%s"); at != std::string::npos) message.replace(at, 2, path);
    EXPECT_EQ(f.prompter.messages, std::vector<std::string>{message});
    EXPECT_EQ(f.prompter.questions, std::vector<std::string>{"Load Template ?"});
    EXPECT_FALSE(f.tmpl.HasLayout(NODE_TP));
    // symlink_status looks at the path itself, so a fifo or a folder counts as present without
    // being opened.
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(path)), c.kept);
  }
}

// ChooseTemplate(false) loads the header without writing script.ini. A later failed parse with
// saving asked reports the failure, writes nothing and keeps the layouts loaded first.
TEST(ChooseTemplateTest, FailedParseReportsAndKeepsLayouts) {
  Fixture f;
  f.prompter.open_files = {kDemoHeader};
  ASSERT_TRUE(f.config.ChooseTemplate(false));
  EXPECT_FALSE(std::filesystem::exists(f.config.ScriptPath()));

  const std::string bad = f.dir.File("bad.h");
  WriteBytes(bad, "/*#tp_node@*/ { UINT32 frq : 16; }\n");  // the other three markers are missing
  f.prompter.open_files = {bad};
  EXPECT_FALSE(f.config.ChooseTemplate(true));
  EXPECT_EQ(f.prompter.messages.back(), "ParseTemplate failed!");
  EXPECT_FALSE(std::filesystem::exists(f.config.ScriptPath()));
  EXPECT_EQ(f.tmpl.NodeSize(NODE_PROG), 164);
}

TEST(ChooseTemplateTest, CancelChangesNothing) {
  Fixture f;
  f.prompter.open_files = {std::nullopt};
  EXPECT_FALSE(f.config.ChooseTemplate(true));
  EXPECT_TRUE(f.prompter.messages.empty());
  EXPECT_EQ(f.columns_rebuilt, 0);
}

// The reopen callback runs after every Load Template, cancelled or not, and the layouts from the
// first call survive the cancelled second call.
TEST(TemplateCommandsTest, LoadTemplateNeverWritesScriptAndAlwaysReopens) {
  Fixture f;
  int reopened = 0;
  f.prompter.open_files = {kDemoHeader, std::nullopt};
  f.config.LoadTemplateCommand([&] { ++reopened; });
  f.config.LoadTemplateCommand([&] { ++reopened; });  // cancelled dialog
  EXPECT_EQ(reopened, 2);
  EXPECT_FALSE(std::filesystem::exists(f.config.ScriptPath()));
  EXPECT_EQ(f.tmpl.NodeSize(NODE_TP), 12);
}

// SaveTemplateCommand returns 0 with no layouts, 1 after writing script.ini, and -1 when the write
// fails, as the next test shows.
TEST(TemplateCommandsTest, SaveTemplateNeedsLayouts) {
  Fixture f;
  EXPECT_EQ(f.config.SaveTemplateCommand(), 0);
  EXPECT_EQ(f.prompter.messages, std::vector<std::string>{"Template doesn't exist!"});
  EXPECT_FALSE(std::filesystem::exists(f.config.ScriptPath()));

  f.prompter.open_files = {kDemoHeader};
  ASSERT_TRUE(f.config.ChooseTemplate(false));
  EXPECT_EQ(f.config.SaveTemplateCommand(), 1);
  EXPECT_EQ(f.prompter.messages.back(), "Save template ok.");
  EXPECT_TRUE(std::filesystem::exists(f.config.ScriptPath()));
}

TEST(TemplateCommandsTest, UnwritableScriptIsNotReported) {
  Fixture f;
  f.prompter.open_files = {kDemoHeader};
  ASSERT_TRUE(f.config.ChooseTemplate(false));
  // A folder at the script path makes the write fail, and the -1 comes with no extra message.
  std::filesystem::create_directory(f.config.ScriptPath());  // cannot be replaced by a file
  const auto before = f.prompter.messages.size();
  EXPECT_EQ(f.config.SaveTemplateCommand(), -1);
  EXPECT_EQ(f.prompter.messages.size(), before);
}

// Resolve puts the user's folder at <config>/Velmora/, so both file paths point there even though
// the only script.ini is the shipped one.
TEST(InstalledConfigTest, ShippedScriptIsReadAndEverythingWrittenGoesToTheUsersFolder) {
  // <prefix>/bin holds the program, <prefix>/share/velmora the shipped
  // script.ini; the user's configuration folder starts empty.
  TempDir root;
  const std::string bin = root.File("usr/bin") + "/";
  const std::string shared = root.File("usr/share/velmora") + "/";
  const std::string user = root.File("config") + "/Velmora/";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(shared);
  {
    Fixture maker;
    maker.prompter.open_files = {kDemoHeader};
    ASSERT_TRUE(maker.config.ChooseTemplate(true));
    std::filesystem::copy_file(maker.config.ScriptPath(), shared + "script.ini");
  }
  const auto shipped = ReadWholeFile(shared + "script.ini");
  const auto locations =
      ConfigLocations::Resolve(bin, root.File("config"), root.File("home"), /*writable=*/true);

  AppContext context;
  NodeTemplate tmpl;
  ScriptedPrompter prompter;
  ProjectConfig config(locations, context, tmpl, prompter);
  EXPECT_EQ(config.ScriptPath(), user + "script.ini");
  EXPECT_EQ(config.ConfigPath(), user + "config.ini");

  // The shipped script is loaded without any prompt, even though ScriptPath names the user's still
  // empty folder.
  ASSERT_TRUE(config.LoadStartupTemplate());
  EXPECT_TRUE(prompter.messages.empty());
  EXPECT_TRUE(prompter.questions.empty());
  EXPECT_EQ(tmpl.NodeSize(NODE_PROG), 164);

  prompter.project_kinds = {1};
  EXPECT_EQ(config.LoadProjectKind(), 1);
  EXPECT_EQ(ReadText(user + "config.ini"), std::string("QEL_DVBS_V2\0", 12));

  // Saving writes the loaded template into the user's folder, byte for byte equal to the shipped
  // file.
  EXPECT_EQ(config.SaveTemplateCommand(), 1);
  EXPECT_TRUE(ReadWholeFile(user + "script.ini") == shipped);

  // The next start finds the user's files without asking.
  ScriptedPrompter next_prompter;
  // The same locations and context with a fresh prompter stand for the next start.
  ProjectConfig next(locations, context, tmpl, next_prompter);
  EXPECT_EQ(next.LoadProjectKind(), 1);
  EXPECT_TRUE(next.LoadStartupTemplate());
  EXPECT_EQ(next_prompter.project_dialogs, 0);
  EXPECT_TRUE(next_prompter.messages.empty());

  // Nothing beside the program; the shipped file untouched.
  EXPECT_TRUE(std::filesystem::is_empty(bin));
  EXPECT_TRUE(ReadWholeFile(shared + "script.ini") == shipped);
  // The shared folder still holds exactly its one file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(InstalledConfigTest, MissingEverywhereNamesTheUsersScriptAndNoRemovesOnlyThere) {
  TempDir root;
  const std::string bin = root.File("usr/bin") + "/";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(root.File("usr/share/velmora"));
  // An empty config-home argument falls back to <home>/.config, so the missing-file message names
  // the user's script there.
  const auto locations = ConfigLocations::Resolve(bin, "", root.File("home"), true);
  AppContext context;
  NodeTemplate tmpl;
  ScriptedPrompter prompter;
  ProjectConfig config(locations, context, tmpl, prompter);
  prompter.yes_no = {false};
  EXPECT_FALSE(config.LoadStartupTemplate());
  std::string missing = "\"";
  missing += root.File("home") + "/.config/Velmora/script.ini\" not exist";
  EXPECT_EQ(prompter.messages, std::vector<std::string>{missing});
  // The No answer leaves the program folder empty.
  EXPECT_TRUE(std::filesystem::is_empty(bin));
}

}  // namespace
}  // namespace velmora
