#include "files/editor_frame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "model/compiled_template.h"
#include "tests/files/document_fixture.h"

namespace velmora::files_test {
namespace {

using States = FrameCommandStates;
constexpr States kNone{};
constexpr States kImageStates{.save = true, .save_as = true, .close = true, .download = true};
constexpr States kDefaultFileStates{.save = true, .save_as = true, .close = true};

// A program folder with script.ini (the demo layouts) and config.ini (kind 0),
// and an editor frame started in it.
class EditorFrameTest : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    program_dir_ = dir_.Dir() + "program/";
    std::filesystem::create_directories(program_dir_);
    ASSERT_TRUE(SaveCompiledTemplate(layouts_, program_dir_ + kScriptFileName));
    ASSERT_TRUE(WriteProjectKindFile(program_dir_, kProjectDvbsV1));
    frame_ = std::make_unique<EditorFrame>(frame_context_, prompter_,
                                           ConfigLocations::Beside(program_dir_));
    frame_->document().set_trace_folder(dir_.Dir());
    frame_->StartUp();
  }

  Document& doc() { return frame_->document(); }

  bool OpenUserImage(const std::string& path) {
    prompter_.open_files.push_back(path);
    prompter_.database_choices.push_back(Prompter::DatabaseChoice{false, true});
    return frame_->Open();
  }

  std::string program_dir_;
  AppContext frame_context_;
  std::unique_ptr<EditorFrame> frame_;
};

TEST_F(EditorFrameTest, StartsWithTheKindTheLayoutsAndNothingEnabled) {
  EXPECT_EQ(frame_context_.project_kind, kProjectDvbsV1);
  EXPECT_EQ(frame_->layouts().NodeSize(NODE_PROG), layouts_.NodeSize(NODE_PROG));
  EXPECT_EQ(frame_->states(), kNone);
  EXPECT_EQ(doc().title(), "Velmora");
  // The list's columns were built from the PROG layout.
  ASSERT_GT(doc().list_view().columns().size(), 2u);
  EXPECT_EQ(doc().list_view().columns()[1].title, "Service Name");
  EXPECT_EQ(prompter_.project_dialogs, 0);
  EXPECT_TRUE(prompter_.messages.empty());
}

// The states after each kind of Open, starting from
// nothing open and from an open image.
TEST_F(EditorFrameTest, StatesAfterOpen) {
  const std::string image = StandardImage("image.bin");
  const std::string upper = StandardImage("UPPER.BIN");
  const std::string ddf = Write("list.ddf", testing::EncodeStream(DefaultPlan(false)));
  const std::string df2 = Write("list.df2", testing::EncodeStream(DefaultPlan(true)));
  const std::string broken_ddf = Write("broken.ddf", {1, 2, 3});
  const std::string broken_bin = Write("broken.bin", std::vector<uint8_t>(4096, 0xFF));
  const std::string text = Write("notes.txt", {'h', 'i'});
  using Choice = std::optional<Prompter::DatabaseChoice>;
  struct Case {
    const char* name;
    bool image_open_before;
    std::optional<std::string> chosen;  // nothing: the file dialog is cancelled
    Choice database;                    // the answer to "Load database config"
    bool opened;
    States states;
    std::string title;
  };
  const Choice user = Prompter::DatabaseChoice{false, true};
  const Choice def = Prompter::DatabaseChoice{true, false};
  const Choice neither = Prompter::DatabaseChoice{false, false};
  const Case cases[] = {
      {"cancelled dialog", false, std::nullopt, {}, false, kNone, "Velmora"},
      {"user database", false, image, user, true, kImageStates, "Velmora - image.bin"},
      {"default database", false, image, def, true, kImageStates, "Velmora - image.bin"},
      {"upper-case BIN", false, upper, user, true, kImageStates, "Velmora - UPPER.BIN"},
      {"database choice cancelled", false, image, std::nullopt, false, kNone, "Velmora"},
      {"neither database", true, image, neither, false, kImageStates, "Velmora - image.bin"},
      {".ddf", false, ddf, {}, true, kDefaultFileStates, "Velmora - list.ddf"},
      {".df2 over an image", true, df2, {}, true, kDefaultFileStates, "Velmora - list.df2"},
      {"other extension", true, text, {}, false, kImageStates, "Velmora - image.bin"},
      // The Close before a default database file ran before the load failed.
      {"broken .ddf over an image", true, broken_ddf, {}, false, kNone, "Velmora"},
      // A failed image load closed the old file but leaves the states alone.
      {"broken .bin over an image", true, broken_bin, user, false, kImageStates, "Velmora"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(frame_->Close());
    if (c.image_open_before) {
      ASSERT_TRUE(OpenUserImage(image));
    }
    prompter_.open_files.push_back(c.chosen);
    if (c.chosen && ClassifyOpenPath(*c.chosen) == OpenFileKind::kImage) {
      prompter_.database_choices.push_back(c.database);
    }
    EXPECT_EQ(frame_->Open(), c.opened);
    EXPECT_EQ(frame_->states(), c.states);
    EXPECT_EQ(doc().title(), c.title);
    EXPECT_TRUE(prompter_.open_files.empty());
    EXPECT_TRUE(prompter_.database_choices.empty());
  }
}

TEST_F(EditorFrameTest, CloseDisablesTheCommands) {
  ASSERT_TRUE(OpenUserImage(StandardImage()));
  ASSERT_EQ(frame_->states(), kImageStates);
  EXPECT_TRUE(frame_->Close());
  EXPECT_EQ(frame_->states(), kNone);
  EXPECT_EQ(doc().title(), "Velmora");
  EXPECT_TRUE(doc().tree().empty());
  EXPECT_EQ(doc().list_view().row_count(), 0);
  // Close with nothing open only disables again.
  EXPECT_TRUE(frame_->Close());
  EXPECT_EQ(frame_->states(), kNone);
  EXPECT_TRUE(prompter_.questions.empty());
}

// The save prompt before Open, before Close and at exit.
TEST_F(EditorFrameTest, SavePromptPaths) {
  struct Case {
    const char* name;
    int command;  // 0 Open (then cancelled), 1 Close, 2 exit
    bool answer;
    bool result;
  };
  const Case cases[] = {
      {"open, no", 0, false, false}, {"open, yes", 0, true, false}, {"close, no", 1, false, true},
      {"close, yes", 1, true, true}, {"exit, no", 2, false, true},  {"exit, yes", 2, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string image = StandardImage(std::string(c.name) + ".bin");
    ASSERT_TRUE(OpenUserImage(image));
    const auto before = Read(image);
    doc().SetModified(true);
    prompter_.questions.clear();
    prompter_.yes_no.push_back(c.answer);
    if (c.answer) ChooseForSave(false, true);
    bool result = false;
    if (c.command == 0) {
      prompter_.open_files.push_back(std::nullopt);
      result = frame_->Open();
    } else if (c.command == 1) {
      result = frame_->Close();
    } else {
      result = frame_->CloseForExit();
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(prompter_.questions, std::vector<std::string>{"Do you save file?"});
    EXPECT_FALSE(doc().modified());
    // "No" leaves the file as it was; "Yes" wrote the user database back.
    EXPECT_EQ(Read(image) == before, !c.answer);
    EXPECT_TRUE(prompter_.database_choices.empty());
  }
}

// A save that cannot write stops the Close, the exit and the Open it was part
// of: the document stays open, modified, with its commands enabled.
TEST_F(EditorFrameTest, FailedSaveStopsTheCommand) {
  ASSERT_TRUE(OpenUserImage(StandardImage()));
  doc().set_file_writer(
      [](const std::string&, std::span<const uint8_t>, std::string&) { return false; });
  for (int command = 0; command < 3; ++command) {
    SCOPED_TRACE(command);
    doc().SetModified(true);
    prompter_.yes_no.push_back(true);
    ChooseForSave(true, false);
    const bool result = command == 0   ? frame_->Open()
                        : command == 1 ? frame_->Close()
                                       : frame_->CloseForExit();
    EXPECT_FALSE(result);
    EXPECT_TRUE(doc().HasOpenFile());
    EXPECT_TRUE(doc().modified());
    EXPECT_EQ(frame_->states(), kImageStates);
  }
}

// A recent file or a file dropped on the window opens as Open does after its
// file dialog: the save prompt first, and a failed save stops it.
TEST_F(EditorFrameTest, ChosenPathAsksToSaveFirst) {
  const std::string first = StandardImage("first.bin");
  const std::string second = StandardImage("second.bin");
  ASSERT_TRUE(OpenUserImage(first));
  doc().SetModified(true);
  prompter_.questions.clear();
  prompter_.yes_no.push_back(false);
  prompter_.database_choices.push_back(Prompter::DatabaseChoice{false, true});
  ASSERT_TRUE(frame_->OpenChosenPath(second));
  EXPECT_EQ(prompter_.questions, std::vector<std::string>{"Do you save file?"});
  EXPECT_EQ(prompter_.database_questions.size(), 2u);
  EXPECT_EQ(doc().image_path(), second);
  EXPECT_EQ(frame_->states(), kImageStates);
  EXPECT_TRUE(prompter_.open_files.empty());

  doc().set_file_writer(
      [](const std::string&, std::span<const uint8_t>, std::string&) { return false; });
  doc().SetModified(true);
  prompter_.yes_no.push_back(true);
  ChooseForSave(false, true);
  EXPECT_FALSE(frame_->OpenChosenPath(first));
  EXPECT_EQ(doc().image_path(), second);
  EXPECT_TRUE(doc().modified());
}

// The recent files: every open and every Save As to a new image goes first,
// kept in the store; the store's list comes back in a new frame.
TEST_F(EditorFrameTest, RecentFilesFollowOpensAndSavesUnderANewName) {
  MemorySettingsStore store;
  frame_->UseSettings(store);
  const std::string first = StandardImage("first.bin");
  const std::string second = StandardImage("second.bin");
  const std::string copy = dir_.File("copy.bin");
  ASSERT_TRUE(OpenUserImage(first));
  ASSERT_TRUE(OpenUserImage(second));
  ASSERT_TRUE(OpenUserImage(first));
  EXPECT_EQ(frame_->recent_files().paths(), (std::vector<std::string>{first, second}));

  prompter_.save_files.push_back(copy);
  ChooseForSave(false, true);
  ASSERT_EQ(frame_->SaveAs(), 1);
  ASSERT_EQ(doc().image_path(), copy);
  EXPECT_EQ(frame_->recent_files().paths(), (std::vector<std::string>{copy, first, second}));
  // A plain save leaves the order alone.
  doc().SetModified(true);
  ChooseForSave(false, true);
  ASSERT_EQ(frame_->Save(), 1);
  EXPECT_EQ(frame_->recent_files().paths(), (std::vector<std::string>{copy, first, second}));

  EXPECT_EQ(store.ReadString("Recent File 1"), copy);
  EXPECT_EQ(store.ReadString("Recent File 3"), second);
  EditorFrame again(frame_context_, prompter_, ConfigLocations::Beside(program_dir_));
  again.UseSettings(store);
  EXPECT_EQ(again.recent_files().paths(), frame_->recent_files().paths());

  // Clear Recent Files empties the list and the store; the files stay.
  frame_->ClearRecentFiles();
  EXPECT_TRUE(frame_->recent_files().paths().empty());
  EXPECT_EQ(store.ReadString("Recent File 1").value_or(""), "");
  EXPECT_EQ(store.ReadString("Recent File 3").value_or(""), "");
  EXPECT_TRUE(std::filesystem::exists(first));
  EditorFrame third(frame_context_, prompter_, ConfigLocations::Beside(program_dir_));
  third.UseSettings(store);
  EXPECT_TRUE(third.recent_files().paths().empty());
  // The next open starts the list afresh.
  ASSERT_TRUE(OpenUserImage(second));
  EXPECT_EQ(frame_->recent_files().paths(), std::vector<std::string>{second});
}

TEST_F(EditorFrameTest, RecentFileOpensWithTheSavePromptOrIsTakenOffWhenGone) {
  MemorySettingsStore store;
  frame_->UseSettings(store);
  const std::string kept = StandardImage("kept.bin");
  const std::string gone = StandardImage("gone.bin");
  ASSERT_TRUE(OpenUserImage(gone));
  ASSERT_TRUE(OpenUserImage(kept));
  ASSERT_EQ(frame_->recent_files().paths(), (std::vector<std::string>{kept, gone}));
  ASSERT_TRUE(std::filesystem::remove(gone));

  // A file that is gone: the message, off the list and the store, and the
  // open document is not asked about.
  doc().SetModified(true);
  prompter_.questions.clear();
  prompter_.messages.clear();
  EXPECT_FALSE(frame_->OpenRecentFile(1));
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{MissingRecentFileMessage(gone)});
  EXPECT_TRUE(prompter_.questions.empty());
  EXPECT_EQ(frame_->recent_files().paths(), std::vector<std::string>{kept});
  EXPECT_EQ(store.ReadString("Recent File 2").value_or(""), "");
  EXPECT_EQ(doc().image_path(), kept);
  EXPECT_TRUE(doc().modified());
  EXPECT_FALSE(frame_->OpenRecentFile(5));

  // One that is there: "Do you save file?" first, then the open.
  prompter_.yes_no.push_back(false);
  prompter_.database_choices.push_back(Prompter::DatabaseChoice{false, true});
  EXPECT_TRUE(frame_->OpenRecentFile(0));
  EXPECT_EQ(prompter_.questions, std::vector<std::string>{"Do you save file?"});
  EXPECT_FALSE(doc().modified());
  EXPECT_EQ(frame_->states(), kImageStates);
}

TEST_F(EditorFrameTest, KeepBackupsIsASettingKeptInTheStore) {
  MemorySettingsStore store;
  ASSERT_TRUE(store.WriteString("Keep Backups", "0"));
  frame_->UseSettings(store);
  EXPECT_FALSE(frame_->keep_backups());
  EXPECT_FALSE(frame_context_.backups.enabled());
  frame_->SetKeepBackups(true);
  EXPECT_TRUE(frame_context_.backups.enabled());
  EXPECT_EQ(store.ReadString("Keep Backups"), "1");

  // Off: a save writes no NAME.bak.
  frame_->SetKeepBackups(false);
  const std::string image = StandardImage("nobak.bin");
  ASSERT_TRUE(OpenUserImage(image));
  doc().SetModified(true);
  ChooseForSave(false, true);
  ASSERT_EQ(frame_->Save(), 1);
  EXPECT_FALSE(std::filesystem::exists(image + ".bak"));
}

TEST(DroppedFileToOpenTest, TheFirstFileOpenTakes) {
  using Paths = std::vector<std::string>;
  struct Case {
    Paths dropped;
    std::optional<std::string> opened;
  };
  const Case cases[] = {
      {{"/a/notes.txt", "/a/image.BIN", "/a/list.ddf"}, "/a/image.BIN"},
      {{"/a/list.df2"}, "/a/list.df2"},
      {{"/a/notes.txt", "/a/folder"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.dropped));
    EXPECT_EQ(DroppedFileToOpen(c.dropped), c.opened);
  }
}

TEST_F(EditorFrameTest, DatabaseGivenBeforehandIsNotAsked) {
  const std::string image = StandardImage();
  ASSERT_TRUE(frame_->OpenPath(image, LoadedDatabase::kDefault));
  EXPECT_EQ(doc().loaded_database(), LoadedDatabase::kDefault);
  const NavItem* satellites = doc().tree().FindRoot(NAV_SATELLITES);
  ASSERT_NE(satellites, nullptr);
  ASSERT_EQ(satellites->ChildCount(), 2);
  EXPECT_EQ(satellites->Child(0)->label, "Arte");
  ASSERT_TRUE(frame_->OpenPath(image, LoadedDatabase::kUser));
  EXPECT_EQ(doc().loaded_database(), LoadedDatabase::kUser);
  EXPECT_TRUE(prompter_.database_questions.empty());
  EXPECT_EQ(frame_->states(), kImageStates);
  // An answer a default database file did not use is not kept for later.
  const std::string ddf = Write("list.ddf", testing::EncodeStream(DefaultPlan(false)));
  ASSERT_TRUE(frame_->OpenPath(ddf, LoadedDatabase::kUser));
  EXPECT_FALSE(frame_->prompter().HasPendingAnswer());
  prompter_.database_choices.push_back(std::nullopt);
  EXPECT_FALSE(frame_->OpenPath(image));
  EXPECT_EQ(prompter_.database_questions.size(), 1u);
}

TEST_F(EditorFrameTest, LoadTemplateReopensTheLastImage) {
  // Nothing opened yet: the header is asked for, nothing is re-opened.
  prompter_.open_files.push_back(std::nullopt);
  frame_->LoadTemplate();
  EXPECT_FALSE(doc().HasOpenFile());
  EXPECT_EQ(frame_->states(), kNone);

  const std::string image = StandardImage();
  ASSERT_TRUE(OpenUserImage(image));
  ASSERT_TRUE(frame_->Close());
  // The re-open runs even though no header was taken, and asks nothing.
  prompter_.open_files.push_back(std::nullopt);
  frame_->LoadTemplate();
  EXPECT_EQ(doc().image_path(), image);
  EXPECT_EQ(doc().loaded_database(), LoadedDatabase::kUser);
  EXPECT_EQ(frame_->states(), kImageStates);
  EXPECT_EQ(prompter_.filters.back(), "Template File(*.h)");
}

TEST_F(EditorFrameTest, SaveTemplateWritesScriptIni) {
  std::filesystem::remove(program_dir_ + kScriptFileName);
  EXPECT_EQ(frame_->SaveTemplate(), 1);
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{"Save template ok."});
  EXPECT_TRUE(std::filesystem::exists(program_dir_ + kScriptFileName));
}

TEST_F(EditorFrameTest, UploadStates) {
  frame_->UploadFinished(false);
  EXPECT_EQ(frame_->states(), kNone);
  frame_->UploadFinished(true);
  EXPECT_EQ(frame_->states(), kImageStates);
}

TEST(EditorFrameTextTest, ClassifyAndAboutLine) {
  struct Case {
    const char* path;
    OpenFileKind kind;
  };
  const Case cases[] = {
      {"/a/b.bin", OpenFileKind::kImage},
      {"B.BIN", OpenFileKind::kImage},
      {"x.Bin", OpenFileKind::kImage},
      {"x.ddf", OpenFileKind::kDefaultDatabase},
      {"x.DF2", OpenFileKind::kDefaultDatabase},
      {"x.df3", OpenFileKind::kOther},
      {"bin", OpenFileKind::kOther},
      {"x.bin.txt", OpenFileKind::kOther},
      {"", OpenFileKind::kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ClassifyOpenPath(c.path), c.kind);
  }
  EXPECT_EQ(UpgradeLibraryVersionLine("3.0.0d"), "Upgrade Library Version: 3.0.0d");
}

}  // namespace
}  // namespace velmora::files_test
