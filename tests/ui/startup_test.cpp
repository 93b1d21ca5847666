#include <QAbstractItemModel>
#include <filesystem>

#include "common/file_io.h"
#include "tests/ui/ui_fixture.h"

namespace velmora::ui_test {
namespace {

std::string ReadText(const std::string& path) {
  const auto bytes = ReadWholeFile(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
}

// Start-up on program folders prepared by each test.
class StartupTest : public UiTest {
 protected:
  void SetUp() override {
    program_dir_ = dir_.Dir() + "program/";
    user_dir_ = dir_.Dir() + "home/.config/Velmora/";
    std::filesystem::create_directories(program_dir_);
  }
  std::string user_dir_;
};

// A fresh program folder: the project is asked for until chosen, script.ini is
// reported missing, and a header answers "Load Template ?".
TEST_F(StartupTest, FreshProgramFolder) {
  prompter_.project_kinds = {std::nullopt, 2};
  prompter_.yes_no = {true};
  prompter_.open_files = {DemoHeaderPath()};
  MakeWindow(ConfigLocations::Beside(program_dir_));
  EXPECT_EQ(prompter_.project_dialogs, 2);
  EXPECT_EQ(context_.project_kind, kProjectDvbsV4);
  EXPECT_EQ(ReadText(program_dir_ + "config.ini"), std::string("QEL_DVBS_V4\0", 12));
  EXPECT_EQ(prompter_.messages,
            (std::vector<std::string>{"\"" + program_dir_ + "script.ini\" not exist",
                                      "Save template ok."}));
  EXPECT_EQ(prompter_.questions, std::vector<std::string>{"Load Template ?"});
  EXPECT_EQ(prompter_.filters, std::vector<std::string>{"Template File(*.h)"});
  EXPECT_TRUE(std::filesystem::exists(program_dir_ + "script.ini"));
  EXPECT_EQ(listModel()->headerData(1, Qt::Horizontal).toString(), "Service Name");
  ASSERT_TRUE(OpenDemo());
  EXPECT_EQ(listModel()->rowCount(), kDemoServices);
}

TEST_F(StartupTest, NoTemplateRunsWithoutLayouts) {
  ASSERT_TRUE(WriteProjectKindFile(program_dir_, kProjectDvbsV4));
  prompter_.yes_no = {false};
  MakeWindow(ConfigLocations::Beside(program_dir_));
  EXPECT_EQ(prompter_.project_dialogs, 0);
  EXPECT_EQ(prompter_.messages.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(program_dir_ + "script.ini"));
  EXPECT_EQ(listModel()->columnCount(), 1);  // only "Index"
  EXPECT_FALSE(OpenDemo());
  EXPECT_EQ(prompter_.messages.back(), "Open Database Failed");
  EXPECT_EQ(window().windowTitle(), "Velmora");
}

// An installed program: its folder takes no files. The choice and a saved
// template go to the user's folder, the shipped script.ini is read, and the
// next start asks nothing.
TEST_F(StartupTest, ReadOnlyProgramFolder) {
  std::filesystem::copy_file(DemoScriptPath(), program_dir_ + "script.ini");
  const ConfigLocations location = ConfigLocations::Resolve(
      program_dir_, dir_.Dir() + "home/.config", "", /*program_dir_writable=*/false);
  prompter_.project_kinds = {1};
  MakeWindow(location);
  EXPECT_EQ(context_.project_kind, kProjectDvbsV2);
  EXPECT_EQ(ReadText(user_dir_ + "config.ini"), std::string("QEL_DVBS_V2\0", 12));
  EXPECT_FALSE(std::filesystem::exists(program_dir_ + "config.ini"));
  EXPECT_TRUE(prompter_.messages.empty());
  EXPECT_EQ(listModel()->headerData(1, Qt::Horizontal).toString(), "Service Name");

  window().actions().save_template->trigger();
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{"Save template ok."});
  EXPECT_TRUE(std::filesystem::exists(user_dir_ + "script.ini"));

  context_.project_kind = kProjectUnset;
  MakeWindow(location);
  EXPECT_EQ(prompter_.project_dialogs, 1);
  EXPECT_EQ(context_.project_kind, kProjectDvbsV2);
  EXPECT_EQ(window().frame().config().ScriptPath(), user_dir_ + "script.ini");
}

}  // namespace
}  // namespace velmora::ui_test
