// The Operation menu's flows on the editor frame: upload from the receiver,
// download of the open image and of a chosen file, with the dialogs stood in
// by runners.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/editor_frame.h"
#include "model/compiled_template.h"
#include "tests/files/document_fixture.h"

namespace velmora::files_test {
namespace {

using States = FrameCommandStates;
constexpr States kNone{};
// Command states expected whenever an image is open: save, save as, close and download on, every
// other flag value-initialised. Tests compare the whole struct, so any other flag an open image
// turns on must be added here.
constexpr States kImageStates{.save = true, .save_as = true, .close = true, .download = true};

// Gives each test an editor frame that has already started up against a program folder holding a
// compiled template and a project kind file.
class TransferFlowTest : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    program_dir_ = dir_.Dir() + "program/";
    std::filesystem::create_directories(program_dir_);
    // ASSERT inside SetUp stops the test if either file cannot be written, before the frame is
    // built on a half-made folder.
    ASSERT_TRUE(SaveCompiledTemplate(layouts_, program_dir_ + kScriptFileName));
    ASSERT_TRUE(WriteProjectKindFile(program_dir_, kProjectDvbsV1));
    // The frame resolves its configuration beside the program folder, so it reads the two files
    // just written.
    frame_ = std::make_unique<EditorFrame>(frame_context_, prompter_,
                                           ConfigLocations::Beside(program_dir_));
    frame_->document().set_trace_folder(dir_.Dir());
    frame_->StartUp();
  }

  Document& doc() { return frame_->document(); }

  // Queues the answer to the open dialog and a database choice with only the user database ticked,
  // then runs Open, which takes both from the scripted prompter.
  bool OpenUserImage(const std::string& path) {
    prompter_.open_files.push_back(path);
    prompter_.database_choices.push_back(Prompter::DatabaseChoice{false, true});
    return frame_->Open();
  }

  // A download runner that records what it was asked and answers `ok`.
  DownloadRunner RecordDownloads(std::vector<DownloadChoice>& runs, bool ok = true) {
    // The lambda holds runs by reference, so the vector must outlive every call of the returned
    // runner.
    return [&runs, ok](const DownloadChoice& choice) {
      runs.push_back(choice);
      return ok;
    };
  }

  std::string program_dir_;
  AppContext frame_context_;
  std::unique_ptr<EditorFrame> frame_;
};

// Each case starts from a closed document, may open an image, scripts the save dialog and lets the
// upload runner write bytes into the chosen path. A good image must then be open from the target,
// and every failure must leave the document closed with the command states it had before.
TEST_F(TransferFlowTest, UploadOutcomes) {
  const std::vector<uint8_t> good = BuildImage(StandardParts());
  struct Case {
    const char* name;
    bool image_open_before;
    bool save_dialog_cancelled;
    bool dialog_ok;
    std::vector<uint8_t> written;  // what the upload leaves in the file
    // Expected result of UploadFromReceiver for the case.
    bool opened;
  };
  const Case cases[] = {
      {"save dialog cancelled", true, true, false, {}, false},
      {"dialog cancelled", true, false, false, {}, false},
      {"dialog cancelled, nothing open", false, false, false, {}, false},
      {"uploaded image", false, false, true, good, true},
      {"uploaded image over an open one", true, false, true, good, true},
      {"upload that is no image", true, false, true, std::vector<uint8_t>(4096, 0xFF), false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter makes each case's file names unique, e.g. the fourth case opens open3.bin and
    // uploads to upload3.bin, so no case sees an earlier case's target.
    const std::string before_path = StandardImage("open" + std::to_string(n) + ".bin");
    const std::string target = dir_.File("upload" + std::to_string(n++) + ".bin");
    // Closing first resets the document whatever the previous case left open.
    ASSERT_TRUE(frame_->Close());
    if (c.image_open_before) {
      ASSERT_TRUE(OpenUserImage(before_path));
    }
    // Taken after the optional open, so a failed upload is compared against the open-image states
    // or the closed ones.
    const States states_before = frame_->states();
    // Cleared so the filter check below sees only the upload's save dialog and not the open
    // dialog's.
    prompter_.filters.clear();
    prompter_.messages.clear();
    if (c.save_dialog_cancelled) {
      // An empty optional stands for a cancelled save dialog; the runner must then never be
      // called.
      prompter_.save_files.push_back(std::nullopt);
    } else {
      prompter_.save_files.push_back(target);
    }
    std::vector<std::string> runs;
    // The runner plays the transfer: it records the path it got, writes the case's bytes there as
    // the receiver would, and returns the dialog result.
    const bool opened = frame_->UploadFromReceiver([&](const std::string& path) {
      runs.push_back(path);
      // The open document is closed before the dialog runs.
      EXPECT_FALSE(doc().HasOpenFile());
      if (!c.written.empty()) {
        EXPECT_TRUE(WriteFileAtomically(path, c.written));
      }
      return c.dialog_ok;
    });
    EXPECT_EQ(opened, c.opened);
    // The save dialog is shown exactly once with the bin filter, whether or not it is cancelled.
    EXPECT_EQ(prompter_.filters, std::vector<std::string>{"Save Bin File(*.bin)"});
    EXPECT_EQ(runs, c.save_dialog_cancelled ? std::vector<std::string>{}
                                            : std::vector<std::string>{target});
    if (c.opened) {
      EXPECT_EQ(doc().image_path(), target);
      EXPECT_EQ(doc().current_file_path(), target);
      EXPECT_EQ(doc().loaded_database(), LoadedDatabase::kUser);
      // The title is the product name plus the file name alone, e.g. "Velmora - upload3.bin".
      EXPECT_EQ(doc().title(), "Velmora - " + FileNameOf(target));
      const NavItem* satellites = doc().tree().FindRoot(NAV_SATELLITES);
      ASSERT_NE(satellites, nullptr);
      ASSERT_EQ(satellites->ChildCount(), 2);
      // The user database's satellites, not the default database's.
      EXPECT_EQ(satellites->Child(0)->label, "Astra");
      EXPECT_EQ(satellites->Child(1)->label, "Hotbird");
      EXPECT_EQ(frame_->states(), kImageStates);
      EXPECT_FALSE(doc().modified());
    } else {
      // The close ran; the title and the states are what it left.
      EXPECT_FALSE(doc().HasOpenFile());
      EXPECT_EQ(doc().title(), "Velmora");
      // A failed upload leaves the states as they were even though the document is now closed,
      // which is why Download can stay enabled.
      EXPECT_EQ(frame_->states(), states_before);
    }
  }
}

// Answering Yes to saving a modified image while the writer fails stops the whole upload before
// the save dialog: the runner never runs and the edits stay open and marked modified.
TEST_F(TransferFlowTest, UploadStopsWhenTheCloseCannotSave) {
  ASSERT_TRUE(OpenUserImage(StandardImage()));
  doc().SetModified(true);
  doc().set_file_writer(
      [](const std::string&, std::span<const uint8_t>, std::string&) { return false; });
  prompter_.yes_no.push_back(true);
  ChooseForSave(false, true);
  // Cleared after the open, so an empty list below proves no save dialog was shown.
  prompter_.filters.clear();
  bool ran = false;
  // The assignment in the return both marks the call and returns true.
  EXPECT_FALSE(frame_->UploadFromReceiver([&](const std::string&) { return ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_TRUE(prompter_.filters.empty());  // no save dialog
  EXPECT_TRUE(doc().HasOpenFile());
  EXPECT_TRUE(doc().modified());
}

// The download command checks for an open file itself rather than trusting the Download state, and
// shows a message before any database question.
TEST_F(TransferFlowTest, DownloadWithoutAnImageSaysSo) {
  std::vector<DownloadChoice> runs;
  EXPECT_FALSE(frame_->DownloadOpenFile(RecordDownloads(runs)));
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{"No File opened"});
  EXPECT_TRUE(prompter_.database_questions.empty());
  EXPECT_TRUE(runs.empty());
  // A cancelled upload closed the image but left Download enabled: the
  // command then says the same.
  ASSERT_TRUE(OpenUserImage(StandardImage()));
  // Cancelling the upload's save dialog is enough to close the image, as the upload cases show.
  prompter_.save_files.push_back(std::nullopt);
  EXPECT_FALSE(frame_->UploadFromReceiver([](const std::string&) { return false; }));
  EXPECT_TRUE(frame_->states().download);
  prompter_.messages.clear();
  EXPECT_FALSE(frame_->DownloadOpenFile(RecordDownloads(runs)));
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{"No File opened"});
  EXPECT_TRUE(runs.empty());
}

// Each answer to the database question maps to a run or to none. The question must start with only
// the default database ticked, and it is not exclusive, so both boxes may be ticked together.
TEST_F(TransferFlowTest, DownloadConfigChoices) {
  const std::string image = StandardImage();
  ASSERT_TRUE(OpenUserImage(image));
  using Choice = std::optional<Prompter::DatabaseChoice>;
  struct Case {
    const char* name;
    Choice answer;
    bool runs;
  };
  const Case cases[] = {
      {"cancelled", std::nullopt, false},
      {"neither ticked", Prompter::DatabaseChoice{false, false}, false},
      {"default database", Prompter::DatabaseChoice{true, false}, true},
      {"user database", Prompter::DatabaseChoice{false, true}, true},
      {"both", Prompter::DatabaseChoice{true, true}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared each round so the size check counts only this call's question.
    prompter_.database_questions.clear();
    prompter_.database_choices.push_back(c.answer);
    std::vector<DownloadChoice> runs;
    EXPECT_EQ(frame_->DownloadOpenFile(RecordDownloads(runs)), c.runs);
    ASSERT_EQ(prompter_.database_questions.size(), 1u);
    const auto& question = prompter_.database_questions[0];
    EXPECT_EQ(question.caption, "Download config");
    EXPECT_TRUE(question.initial.default_db);
    EXPECT_FALSE(question.initial.user_db);
    EXPECT_FALSE(question.exclusive);
    if (c.runs) {
      ASSERT_EQ(runs.size(), 1u);
      // The runner gets the open image's path and the two ticks exactly as answered.
      EXPECT_EQ(runs[0], (DownloadChoice{image, c.answer->default_db, c.answer->user_db}));
    } else {
      EXPECT_TRUE(runs.empty());
    }
  }
  // A dialog that does not end with OK is reported as such.
  prompter_.database_choices.push_back(Prompter::DatabaseChoice{true, false});
  std::vector<DownloadChoice> runs;
  EXPECT_FALSE(frame_->DownloadOpenFile(RecordDownloads(runs, false)));
  EXPECT_EQ(runs.size(), 1u);
  EXPECT_EQ(frame_->states(), kImageStates);
}

// The download sends the file on disk, so unsaved edits are written first without a "Do you save
// file?" question, and a failed write stops the command before the database question.
TEST_F(TransferFlowTest, DownloadWritesTheEditsFirst) {
  const std::string image = StandardImage();
  ASSERT_TRUE(OpenUserImage(image));
  std::vector<std::string> writes;
  // Records each written path and still writes for real, so the image file carries the edits.
  doc().set_file_writer(
      [&writes](const std::string& path, std::span<const uint8_t> bytes, std::string& error) {
        writes.push_back(path);
        return WriteFileAtomically(path, bytes, &error);
      });
  // Not modified: nothing is written.
  prompter_.database_choices.push_back(Prompter::DatabaseChoice{false, true});
  std::vector<DownloadChoice> runs;
  EXPECT_TRUE(frame_->DownloadOpenFile(RecordDownloads(runs)));
  EXPECT_TRUE(writes.empty());
  // Modified: the image file is written before the choice is asked.
  doc().SetModified(true);
  // The database choice is cancelled after the write, which is not undone, so modified stays
  // cleared.
  prompter_.database_choices.push_back(std::nullopt);
  EXPECT_FALSE(frame_->DownloadOpenFile([&](const DownloadChoice&) {
    ADD_FAILURE() << "ran after a cancelled choice";
    return false;
  }));
  EXPECT_EQ(writes, std::vector<std::string>{image});
  EXPECT_FALSE(doc().modified());
  EXPECT_TRUE(prompter_.questions.empty());  // no "Do you save file?"

  // A write that fails sends nothing: the file lacks the edits.
  doc().SetModified(true);
  // The command must show this error text verbatim.
  doc().set_file_writer([](const std::string&, std::span<const uint8_t>, std::string& error) {
    error = "Can't write it: Disk full";
    return false;
  });
  prompter_.messages.clear();
  prompter_.database_questions.clear();
  runs.clear();
  EXPECT_FALSE(frame_->DownloadOpenFile(RecordDownloads(runs)));
  EXPECT_TRUE(runs.empty());
  EXPECT_TRUE(prompter_.database_questions.empty());
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{"Can't write it: Disk full"});
  EXPECT_TRUE(doc().modified());
}

// Downloading a file picked in an open dialog runs the transfer on that file only: the open image
// is neither saved nor replaced, even while modified.
TEST_F(TransferFlowTest, DownloadOfAChosenFileLeavesTheDocumentAlone) {
  const std::string image = StandardImage("open.bin");
  const std::string other = StandardImage("other.bin");
  ASSERT_TRUE(OpenUserImage(image));
  doc().SetModified(true);
  std::vector<std::string> writes;
  // Records and fails, so any save attempt would show up in writes.
  doc().set_file_writer([&writes](const std::string& path, std::span<const uint8_t>, std::string&) {
    writes.push_back(path);
    return false;
  });
  prompter_.filters.clear();
  prompter_.database_questions.clear();
  // A cancelled open dialog ends the command before the database question.
  prompter_.open_files.push_back(std::nullopt);
  std::vector<DownloadChoice> runs;
  EXPECT_FALSE(frame_->DownloadChosenFile(RecordDownloads(runs)));
  EXPECT_TRUE(runs.empty());
  EXPECT_TRUE(prompter_.database_questions.empty());

  prompter_.open_files.push_back(other);
  prompter_.database_choices.push_back(Prompter::DatabaseChoice{true, true});
  EXPECT_TRUE(frame_->DownloadChosenFile(RecordDownloads(runs)));
  // Two open dialogs, the cancelled one and this one, each with the bin filter, since the filters
  // were cleared only once above.
  EXPECT_EQ(prompter_.filters, (std::vector<std::string>{"Bin File(*.bin)", "Bin File(*.bin)"}));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], (DownloadChoice{other, true, true}));
  EXPECT_EQ(prompter_.database_questions.back().caption, "Download config");
  EXPECT_FALSE(prompter_.database_questions.back().exclusive);
  // Nothing was saved or opened: the edits, the paths and the title stay.
  EXPECT_TRUE(writes.empty());
  EXPECT_TRUE(doc().modified());
  EXPECT_EQ(doc().image_path(), image);
  EXPECT_EQ(doc().current_file_path(), image);
  EXPECT_EQ(doc().title(), "Velmora - open.bin");
  EXPECT_EQ(frame_->states(), kImageStates);
}

}  // namespace
}  // namespace velmora::files_test
