#include "files/project_config.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/file_io.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

using testing::ScriptedPrompter;
using testing::TempDir;

const std::string kDemoHeader = std::string(VELMORA_SOURCE_DIR) + "/data/demo_template.h";

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadText(const std::string& path) {
  auto bytes = ReadWholeFile(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
}

struct Fixture {
  TempDir dir;
  AppContext context;
  NodeTemplate tmpl;
  ScriptedPrompter prompter;
  int columns_rebuilt = 0;
  ProjectConfig config{dir.Dir(), context, tmpl, prompter};
  Fixture() {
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
    if (c.content != "<none>") WriteBytes(f.config.ConfigPath(), c.content);
    if (c.dialog) f.prompter.project_kinds = {2};
    EXPECT_EQ(f.config.LoadProjectKind(), c.kind);
    EXPECT_EQ(f.context.project_kind, c.kind);
    EXPECT_EQ(f.prompter.project_dialogs, c.dialog ? 1 : 0);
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
  EXPECT_EQ(f.config.LoadProjectKind(), 1);
  EXPECT_EQ(f.prompter.project_dialogs, 3);
  EXPECT_EQ(ReadText(f.config.ConfigPath()), std::string("QEL_DVBS_V2\0", 12));
}

TEST(ProjectKindTest, IdentifierTable) {
  EXPECT_EQ(ProjectIdentifier(0), "QEL_DVBS_V1");
  EXPECT_EQ(ProjectIdentifier(1), "QEL_DVBS_V2");
  EXPECT_EQ(ProjectIdentifier(2), "QEL_DVBS_V4");
  EXPECT_EQ(ProjectIdentifier(3), "");
  EXPECT_EQ(ProjectIdentifier(-1), "");
  EXPECT_EQ(ProjectKindFromIdentifier("Qel_Dvbs_V4"), 2);
  EXPECT_FALSE(ProjectKindFromIdentifier(" QEL_DVBS_V4").has_value());
}

TEST(StartupTemplateTest, LoadsScriptIniWithoutQuestions) {
  Fixture f;
  // Make a script.ini from the demo header through the save path.
  f.prompter.open_files = {kDemoHeader};
  ASSERT_TRUE(f.config.ChooseTemplate(true));
  ASSERT_TRUE(std::filesystem::exists(f.config.ScriptPath()));
  EXPECT_EQ(f.prompter.messages, std::vector<std::string>{"Save template ok."});

  Fixture g;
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
  std::filesystem::create_directory(f.config.ScriptPath());  // cannot be replaced by a file
  const auto before = f.prompter.messages.size();
  EXPECT_EQ(f.config.SaveTemplateCommand(), -1);
  EXPECT_EQ(f.prompter.messages.size(), before);
}

TEST(ConfigLocationTest, ReadAndWritePaths) {
  TempDir dir;
  const std::string program = dir.Dir() + "program/";
  const std::string user = dir.Dir() + "user/";
  std::filesystem::create_directories(program);
  std::filesystem::create_directories(user);
  WriteBytes(user + "script.ini", "x");  // the user has a copy of script.ini only
  struct Case {
    const char* name;
    ConfigLocation location;
    std::string config_read, config_write, script_read, script_write;
  };
  const Case cases[] = {
      {"writable program folder",
       {program, user, true},
       program + "config.ini",
       program + "config.ini",
       program + "script.ini",
       program + "script.ini"},
      {"read-only program folder",
       {program, user, false},
       program + "config.ini",  // no user copy yet: a shipped file is read
       user + "config.ini",
       user + "script.ini",  // the user's copy comes first
       user + "script.ini"},
      {"read-only without a user folder",
       {program, "", false},
       program + "config.ini",
       program + "config.ini",
       program + "script.ini",
       program + "script.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.location.ReadPath(kConfigFileName), c.config_read);
    EXPECT_EQ(c.location.WritePath(kConfigFileName), c.config_write);
    EXPECT_EQ(c.location.ReadPath(kScriptFileName), c.script_read);
    EXPECT_EQ(c.location.WritePath(kScriptFileName), c.script_write);
  }
}

TEST(ConfigLocationTest, ProbesTheProgramFolder) {
  TempDir dir;
  EXPECT_TRUE(DirectoryWritable(dir.Dir()));
  EXPECT_TRUE(DirectoryWritable(dir.path().string()));  // without the slash
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));   // the probe file is gone
  EXPECT_FALSE(DirectoryWritable(dir.Dir() + "missing/"));
  // procfs takes no new files, whoever asks.
  EXPECT_FALSE(DirectoryWritable("/proc/self/"));
  // A read-only folder: the probe tells what a write would do, and root
  // writes there regardless of the mode.
  const std::string read_only = dir.Dir() + "ro/";
  std::filesystem::create_directories(read_only);
  std::filesystem::permissions(
      read_only, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  EXPECT_EQ(DirectoryWritable(read_only), ::geteuid() == 0);
  std::filesystem::permissions(read_only, std::filesystem::perms::owner_all);
  EXPECT_TRUE(std::filesystem::is_empty(read_only));

  const ConfigLocation writable = ChooseConfigLocation(dir.path().string(), "/tmp/u");
  EXPECT_EQ(writable.program_dir, dir.Dir());
  EXPECT_EQ(writable.user_dir, "/tmp/u/");
  EXPECT_TRUE(writable.program_dir_writable);
  const ConfigLocation installed = ChooseConfigLocation("/proc/self", "");
  EXPECT_EQ(installed.program_dir, "/proc/self/");
  EXPECT_TRUE(installed.user_dir.empty());
  EXPECT_FALSE(installed.program_dir_writable);
}

// An installed program: its folder cannot be written, a template is shipped
// in it. The choices and saved templates land in the user's folder, which is
// made on the first write, and are read from there at the next start.
TEST(ConfigLocationTest, InstalledProgramKeepsItsFilesInTheUserFolder) {
  TempDir dir;
  const std::string program = dir.Dir() + "program/";
  const std::string user = dir.Dir() + "home/.config/Velmora/";
  std::filesystem::create_directories(program);
  {
    // The shipped script.ini, compiled from the demo header.
    AppContext context;
    NodeTemplate tmpl;
    ScriptedPrompter prompter;
    ProjectConfig shipping(program, context, tmpl, prompter);
    prompter.open_files = {kDemoHeader};
    ASSERT_TRUE(shipping.ChooseTemplate(true));
  }
  const auto shipped = ReadText(program + "script.ini");
  const ConfigLocation location{program, user, false};

  AppContext context;
  NodeTemplate tmpl;
  ScriptedPrompter prompter;
  ProjectConfig first(location, context, tmpl, prompter);
  prompter.project_kinds = {1};
  EXPECT_EQ(first.LoadProjectKind(), 1);
  EXPECT_EQ(ReadText(user + "config.ini"), std::string("QEL_DVBS_V2\0", 12));
  EXPECT_FALSE(std::filesystem::exists(program + "config.ini"));
  EXPECT_TRUE(first.LoadStartupTemplate());  // the shipped one
  EXPECT_EQ(tmpl.NodeSize(NODE_PROG), 164);
  EXPECT_TRUE(prompter.messages.empty());
  // Save Template writes the user's copy and leaves the shipped file alone.
  tmpl.Clear(NODE_DEF_PROG);
  EXPECT_EQ(first.SaveTemplateCommand(), 1);
  EXPECT_EQ(ReadText(program + "script.ini"), shipped);
  EXPECT_NE(ReadText(user + "script.ini"), shipped);

  AppContext next_context;
  NodeTemplate next_tmpl;
  ScriptedPrompter next_prompter;
  ProjectConfig next(location, next_context, next_tmpl, next_prompter);
  EXPECT_EQ(next.LoadProjectKind(), 1);
  EXPECT_EQ(next_prompter.project_dialogs, 0);
  EXPECT_EQ(next.ScriptPath(), user + "script.ini");
  EXPECT_TRUE(next.LoadStartupTemplate());
  EXPECT_EQ(next_tmpl.NodeSize(NODE_DEF_PROG), 0);  // the user's copy was read
}

}  // namespace
}  // namespace velmora
