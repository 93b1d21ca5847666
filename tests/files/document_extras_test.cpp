// What the document adds around its edits: the undo history through opens,
// saves and closes, the copies kept of the files it overwrites, and the note
// after saving a reordered user database.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/files/document_fixture.h"

namespace velmora::files_test {
namespace {

class DocumentExtrasTest : public DocumentTest {
 protected:
  // Moves the first service of "All Services" to the end (a step).
  void MoveFirstServiceDown() {
    ServiceListView& view = doc_->list_view();
    doc_->navigator().SelectAllServices();
    ASSERT_GT(view.row_count(), 1);
    const std::vector<int> rows{0};
    ASSERT_TRUE(doc_->edits().MoveRowsTo(rows, view.row_count()));
  }
  // Renames the first service of "All Services" through the service form.
  void RenameFirstService(const std::string& name) {
    doc_->navigator().SelectAllServices();
    doc_->list_view().SelectRow(0);
    auto edit = ServiceEdit::Open(doc_->list_view(), ServiceFormMode::kEdit);
    ASSERT_TRUE(edit);
    ASSERT_EQ(edit->form().Set("Service name", name), SetResult::kOk);
    ASSERT_TRUE(doc_->edits().AcceptServiceEdit(*edit));
  }
  int Save(bool default_db, bool user_db) {
    ChooseForSave(default_db, user_db);
    return doc_->SaveDocument();
  }
  std::vector<DocumentEvent> events_;
};

// --- history -----------------------------------------------------------------------

TEST_F(DocumentExtrasTest, OpenSaveAndCloseStartAFreshHistory) {
  const std::string path = StandardImage();
  ASSERT_TRUE(OpenUser(path));
  EXPECT_FALSE(doc_->edits().CanUndo());
  RenameFirstService("Uno");
  EXPECT_EQ(doc_->edits().UndoText(), "Undo Edit service");
  EXPECT_TRUE(doc_->modified());

  ASSERT_EQ(Save(false, true), 1);
  EXPECT_FALSE(doc_->edits().CanUndo());
  EXPECT_FALSE(doc_->modified());

  RenameFirstService("Due");
  EXPECT_TRUE(doc_->edits().CanUndo());
  prompter_.yes_no.push_back(false);  // "Do you save file?" No
  EXPECT_TRUE(doc_->Close());
  EXPECT_EQ(prompter_.questions, std::vector<std::string>{"Do you save file?"});
  EXPECT_FALSE(doc_->edits().CanUndo());
}

TEST_F(DocumentExtrasTest, UndoBackToTheOpenedStateNeedsNoSave) {
  const std::string path = StandardImage();
  ASSERT_TRUE(OpenUser(path));
  doc_->AddObserver([this](DocumentEvent e) { events_.push_back(e); });
  MoveFirstServiceDown();
  RenameFirstService("Uno");
  EXPECT_EQ(std::count(events_.begin(), events_.end(), DocumentEvent::kModifiedChanged), 1);
  ASSERT_TRUE(doc_->edits().Undo());
  ASSERT_TRUE(doc_->edits().Undo());
  EXPECT_FALSE(doc_->modified());
  EXPECT_EQ(std::count(events_.begin(), events_.end(), DocumentEvent::kModifiedChanged), 2);
  // Closing asks nothing (no answer is scripted: a question would fail).
  EXPECT_TRUE(doc_->Close());
  EXPECT_TRUE(prompter_.questions.empty());
}

// --- copies kept ------------------------------------------------------------------------

TEST_F(DocumentExtrasTest, TheFirstSaveOfARunKeepsTheImageAsItWas) {
  const std::string path = StandardImage();
  const auto original = Read(path);
  ASSERT_TRUE(OpenUser(path));
  RenameFirstService("Uno");
  ASSERT_EQ(Save(false, true), 1);
  EXPECT_EQ(Read(path + ".bak"), original);
  const auto first_save = Read(path);
  EXPECT_NE(first_save, original);

  RenameFirstService("Due");
  ASSERT_EQ(Save(false, true), 1);
  EXPECT_EQ(Read(path + ".bak"), original);  // once per file and run

  // The next run keeps the file as that run found it.
  AppContext next_run;
  next_run.project_kind = context_.project_kind;
  Document doc(next_run, layouts_, prompter_);
  doc.set_trace_folder(dir_.Dir());
  prompter_.database_choices.push_back(Prompter::DatabaseChoice{false, true});
  ASSERT_TRUE(doc.OpenFile(path));
  const auto second_save = Read(path);
  doc.SetModified(true);
  ChooseForSave(true, false);
  ASSERT_EQ(doc.SaveDocument(), 1);
  EXPECT_EQ(Read(path + ".bak"), second_save);
}

TEST_F(DocumentExtrasTest, DatabaseFilesAreKeptListingsAreNot) {
  const std::string path = StandardImage();
  ASSERT_TRUE(OpenUser(path));
  struct Case {
    const char* name;
    bool kept;
  };
  const Case cases[] = {
      {"out.df2", true}, {"out.ddf", true}, {"out.txt", false}, {"out.csv", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = Write(c.name, {'o', 'l', 'd'});
    prompter_.save_files.push_back(out);
    ASSERT_EQ(doc_->SaveDocumentAs(), 1);
    EXPECT_EQ(std::filesystem::exists(out + ".bak"), c.kept);
    if (c.kept) {
      EXPECT_EQ(Read(out + ".bak"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    }
  }
  // Save As to a new name has nothing to keep.
  prompter_.save_files.push_back(dir_.File("new.bin"));
  ChooseForSave(true, false);
  ASSERT_EQ(doc_->SaveDocumentAs(), 1);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("new.bin.bak")));
}

TEST_F(DocumentExtrasTest, NoCopyWhenTurnedOff) {
  context_.backups.set_enabled(false);
  const std::string path = StandardImage();
  ASSERT_TRUE(OpenUser(path));
  RenameFirstService("Uno");
  ASSERT_EQ(Save(false, true), 1);
  EXPECT_FALSE(std::filesystem::exists(path + ".bak"));
}

TEST_F(DocumentExtrasTest, ACopyThatCannotBeKeptStopsTheSave) {
  const std::string path = StandardImage();
  const auto original = Read(path);
  std::filesystem::create_directory(path + ".bak");
  ASSERT_TRUE(OpenUser(path));
  RenameFirstService("Uno");
  EXPECT_EQ(Save(false, true), -1);
  EXPECT_EQ(Read(path), original);
  EXPECT_TRUE(doc_->modified());
  ASSERT_FALSE(prompter_.messages.empty());
  EXPECT_NE(prompter_.messages.back().find(path + ".bak"), std::string::npos);
}

// --- the order of a user database ----------------------------------------------------

TEST_F(DocumentExtrasTest, SavingAReorderedUserDatabaseSaysTheOrderIsNotKept) {
  const std::string path = StandardImage();
  ASSERT_TRUE(OpenUser(path));
  RenameFirstService("Uno");
  ASSERT_EQ(Save(false, true), 1);
  EXPECT_EQ(doc_->save_notice(), "");

  MoveFirstServiceDown();
  ASSERT_EQ(Save(true, false), 1);  // the default database keeps the order
  EXPECT_EQ(doc_->save_notice(), "");
  doc_->SetModified(true);
  ASSERT_EQ(Save(false, true), 1);
  EXPECT_EQ(doc_->save_notice(), kUserOrderNotSavedNotice);
  // The written flow is as before: shown again, the list has the table's order.
  doc_->navigator().Select(doc_->tree().FindRoot(NAV_SATELLITES));
  doc_->navigator().SelectAllServices();
  EXPECT_EQ(doc_->list_view().CellText(0, 1), "Uno");

  // The save before a transfer says the same.
  MoveFirstServiceDown();
  EXPECT_EQ(doc_->SaveImageInPlace(), 1);
  EXPECT_EQ(doc_->save_notice(), kUserOrderNotSavedNotice);
  EXPECT_EQ(doc_->SaveImageInPlace(), 0);
  EXPECT_EQ(doc_->save_notice(), "");
}

}  // namespace
}  // namespace velmora::files_test
