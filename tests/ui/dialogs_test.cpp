/*
 * Tests each dialog of the editor, and the Qt prompter and settings store built on them, either by
 * making a dialog directly and working its widgets, or by queuing a handler with OnNextDialog
 * before a prompter call that blocks in a modal exec(). The queued zero-delay timer fires inside
 * that exec(), finds the dialog as the active modal widget, and must end it by accepting,
 * rejecting or clicking a button, or the call never returns. Where a dialog reports a bad entry, a
 * ScriptedPrompter records the message text instead of showing it.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>

#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"
#include "ui/database_choice_dialog.h"
#include "ui/file_dialog.h"
#include "ui/find_dialog.h"
#include "ui/index_dialog.h"
#include "ui/project_choice_dialog.h"
#include "ui/qt_prompter.h"
#include "ui/qt_settings_store.h"

namespace velmora::ui_test {
namespace {

using ui::FileDialog;

// Runs `handle` on the modal dialog the next call opens.
template <typename Dialog>
void OnNextDialog(std::function<void(Dialog*)> handle) {
  // A zero timeout fires only when an event loop next runs, which is the modal exec() the caller
  // starts right after this returns. `handle` is captured by value because the timer runs after
  // this frame is gone.
  QTimer::singleShot(0, [handle] {
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    handle(dialog);
  });
}

// The checked states as (default box, user box), so a test can compare both in one expectation.
std::pair<bool, bool> Boxes(const ui::DatabaseChoiceDialog& d) {
  return {d.defaultBox()->isChecked(), d.userBox()->isChecked()};
}

// Exclusive mode clears the other box when one is checked, but clicking a checked box clears it,
// so both can end clear: (true,false), user click gives (false,true), user again (false,false),
// then default (true,false).
TEST(DatabaseChoiceDialogTest, ExclusiveBoxesMayBothBeClear) {
  ui::DatabaseChoiceDialog dialog("Load database config", {true, false}, /*exclusive=*/true);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Load database config");
  EXPECT_EQ(Boxes(dialog), std::pair(true, false));
  QTest::mouseClick(dialog.userBox(), Qt::LeftButton);
  EXPECT_EQ(Boxes(dialog), std::pair(false, true));
  QTest::mouseClick(dialog.userBox(), Qt::LeftButton);
  EXPECT_EQ(Boxes(dialog), std::pair(false, false));
  QTest::mouseClick(dialog.defaultBox(), Qt::LeftButton);
  EXPECT_EQ(Boxes(dialog), std::pair(true, false));
  EXPECT_TRUE(dialog.choice().default_db);
  EXPECT_FALSE(dialog.choice().user_db);
}

// Without exclusivity each click toggles only its own box: (true,false), then user (true,true),
// then default (false,true).
TEST(DatabaseChoiceDialogTest, IndependentBoxes) {
  ui::DatabaseChoiceDialog dialog("Save database config", {true, false}, /*exclusive=*/false);
  dialog.show();
  QTest::mouseClick(dialog.userBox(), Qt::LeftButton);
  EXPECT_EQ(Boxes(dialog), std::pair(true, true));
  QTest::mouseClick(dialog.defaultBox(), Qt::LeftButton);
  EXPECT_EQ(Boxes(dialog), std::pair(false, true));
  EXPECT_TRUE(dialog.choice().user_db);
}

// The three project kinds appear in this order. choice() stays nullopt until a button is clicked,
// then holds that button's id (1 here).
TEST(ProjectChoiceDialogTest, NothingSelectedAtFirst) {
  ui::ProjectChoiceDialog dialog;
  dialog.show();
  QStringList labels;
  for (QAbstractButton* button : dialog.buttons()->buttons()) labels << button->text();
  EXPECT_EQ(labels, (QStringList{"QEL_DVBS_V1", "QEL_DVBS_V2", "QEL_DVBS_V4"}));
  EXPECT_EQ(dialog.choice(), std::nullopt);
  QTest::mouseClick(dialog.buttons()->button(1), Qt::LeftButton);
  EXPECT_EQ(dialog.choice(), 1);
}

// The title decides the range: under "Move Service Information" -2 is taken, under "Move" it fails
// with the positive-integer message. Surrounding spaces are ignored (" 7 " gives 7), and a
// rejected entry leaves one message, an open dialog and the text selected for retyping.
TEST(IndexDialogTest, ChecksTheEntryOnOk) {
  testing::ScriptedPrompter messages;
  struct Case {
    const char* title;
    const char* text;
    std::optional<long long> value;
    const char* message;
  };
  const Case cases[] = {
      {"Move Service Information", "4", 4, nullptr},
      {"Move Service Information", "-2", -2, nullptr},
      {"Move Service Information", "four", std::nullopt, "Please enter an integer."},
      {"Move", "-2", std::nullopt, "Please enter a positive integer."},
      {"Move", " 7 ", 7, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.title) + " " + c.text);
    // Cleared per case, so each comparison sees only the message this case produced.
    messages.messages.clear();
    ui::IndexDialog dialog(c.title, 1, messages);
    EXPECT_EQ(dialog.windowTitle(), c.title);
    EXPECT_EQ(dialog.edit()->text(), "1");
    dialog.show();
    dialog.edit()->setText(c.text);
    // accept() is called directly, so the dialog's own entry check runs just as it does for OK.
    dialog.accept();
    EXPECT_EQ(dialog.value(), c.value);
    if (c.message) {
      EXPECT_EQ(messages.messages, std::vector<std::string>{c.message});
      EXPECT_TRUE(dialog.isVisible());  // the dialog stays open
      EXPECT_EQ(dialog.edit()->selectedText(), c.text);
    } else {
      EXPECT_TRUE(messages.messages.empty());
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
  }
}

// Next emits nextRequested with the text and the partial flag and leaves the dialog open; Return
// in the text box accepts it without a further nextRequested.
TEST(FindDialogTest, NextSearchesEnterEnds) {
  ui::FindDialog dialog("news", true);
  EXPECT_EQ(dialog.text(), "news");
  EXPECT_TRUE(dialog.partial());
  QSignalSpy next(&dialog, &ui::FindDialog::nextRequested);
  dialog.show();
  dialog.textEdit()->setText("euro news");
  dialog.partialBox()->setChecked(false);
  dialog.nextButton()->click();
  ASSERT_EQ(next.size(), 1);
  EXPECT_EQ(next[0][0].toString(), "euro news");
  EXPECT_EQ(next[0][1].toBool(), false);
  EXPECT_TRUE(dialog.isVisible());
  QTest::keyClick(dialog.textEdit(), Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(next.size(), 1);  // Enter ends the dialog; it is not Next
}

// Pipe-separated "label(pattern)" entries, split by FileDialog into one name filter each.
constexpr const char* kOpenFilter =
    "Open Bin File(*.bin)|Default DB File With Order(*.df2)|Default DB File(*.ddf)";
constexpr const char* kSaveAsFilter =
    "Save Bin File(*.bin)|Default DB File With Order(*.df2)|Default DB File(*.ddf)|TXT "
    "File(*.txt)";

// setCurrentIndex emits neither activated signal, so both are emitted by hand to reach whatever is
// connected to a user's pick.
void PickType(FileDialog& dialog, int type) {
  auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  ASSERT_NE(combo, nullptr);
  // What a pick from the drop-down list does: the index, then the text.
  combo->setCurrentIndex(type);
  Q_EMIT combo->activated(type);
  Q_EMIT combo->textActivated(combo->itemText(type));
}

// The initial name is the pattern of the selected filter: "*.bin" for entry 0, "*.ddf" after
// picking entry 2. Given "channels.df2", the type follows its extension, entry 1.
TEST(FileDialogTest, TypesAndInitialName) {
  FileDialog dialog(FileDialog::Mode::kOpen, kOpenFilter);
  EXPECT_EQ(dialog.nameFilters(),
            (QStringList{"Open Bin File(*.bin)", "Default DB File With Order(*.df2)",
                         "Default DB File(*.ddf)"}));
  EXPECT_EQ(dialog.typeIndex(), 0);
  EXPECT_EQ(dialog.nameText(), "*.bin");
  // A non-native dialog has Qt child widgets, which PickType and the next test find by object
  // name.
  EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
  PickType(dialog, 2);
  EXPECT_EQ(dialog.typeIndex(), 2);
  EXPECT_EQ(dialog.nameText(), "*.ddf");

  FileDialog named(FileDialog::Mode::kSave, kSaveAsFilter, "channels.df2");
  EXPECT_EQ(named.typeIndex(), 1);
  EXPECT_EQ(named.nameText(), "channels.df2");
}

// A type change cuts the name at its first dot and adds the new extension ("my.list.bin" becomes
// "my.txt"), and a bare name gains one ("box" becomes "box.df2"). Saving a bare "box" with type 1
// then gives box.df2 in the chosen directory.
TEST(FileDialogTest, ChangingTheTypeRenamesAndSavingAddsTheExtension) {
  testing::TempDir dir;
  FileDialog dialog(FileDialog::Mode::kSave, kSaveAsFilter);
  dialog.setDirectory(QString::fromStdString(dir.path().string()));
  dialog.show();
  auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(edit, nullptr);
  edit->setText("my.list.bin");
  PickType(dialog, 3);
  EXPECT_EQ(dialog.nameText(), "my.txt");
  edit->setText("box");
  PickType(dialog, 1);
  EXPECT_EQ(dialog.nameText(), "box.df2");
  edit->setText("box");
  static_cast<QDialog&>(dialog).accept();  // QFileDialog's own accept, as the Save button runs it
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.chosenPath(), dir.File("box.df2"));
}

// With one argument ShowMessage uses the title "Velmora" and no icon; a title and kExclamation
// give that title and a Warning icon. AskYesNo is true only when Yes is clicked.
TEST(QtPrompterTest, MessagesAndQuestion) {
  ui::QtPrompter prompter;
  QString text, title;
  QMessageBox::Icon icon = QMessageBox::Information;
  OnNextDialog<QMessageBox>([&](QMessageBox* box) {
    text = box->text();
    title = box->windowTitle();
    icon = box->icon();
    box->accept();
  });
  prompter.ShowMessage("Unrecognized file");
  EXPECT_EQ(text, "Unrecognized file");
  EXPECT_EQ(title, "Velmora");
  EXPECT_EQ(icon, QMessageBox::NoIcon);

  OnNextDialog<QMessageBox>([&](QMessageBox* box) {
    title = box->windowTitle();
    icon = box->icon();
    box->accept();
  });
  prompter.ShowMessage("Check failed", "Download", Prompter::Icon::kExclamation);
  EXPECT_EQ(title, "Download");
  EXPECT_EQ(icon, QMessageBox::Warning);

  for (const bool yes : {true, false}) {
    // `yes` is copied into each handler, so every queued timer clicks the button for its own
    // iteration.
    OnNextDialog<QMessageBox>([&, yes](QMessageBox* box) {
      text = box->text();
      box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    EXPECT_EQ(prompter.AskYesNo("Do you save file?"), yes);
    EXPECT_EQ(text, "Do you save file?");
  }
}

// While a modal dialog runs, a message box is parented to it; with none open, to the window given
// to the prompter.
TEST(QtPrompterTest, AMessageDuringADialogShowsOverTheDialog) {
  QWidget window;
  ui::QtPrompter prompter(&window);
  QDialog dialog(&window);
  QWidget* owner = nullptr;
  const auto record_owner = [&owner](QMessageBox* box) {
    owner = box->parentWidget();
    box->accept();
  };
  // With `dialog` as context this runs inside dialog.exec(); the handler queued here fires inside
  // the message box's own exec(), and reject() then ends the outer one.
  QTimer::singleShot(0, &dialog, [&] {
    OnNextDialog<QMessageBox>(record_owner);
    prompter.ShowMessage("Video Pid: [32,  8190]");
    dialog.reject();
  });
  dialog.exec();
  EXPECT_EQ(owner, &dialog);
  // With no dialog open, over the window.
  OnNextDialog<QMessageBox>(record_owner);
  prompter.ShowMessage("Unrecognized file");
  EXPECT_EQ(owner, &window);
}

// Each prompter call returns the dialog's result on accept and nullopt on reject; a project dialog
// accepted with no button chosen also gives nullopt.
TEST(QtPrompterTest, Dialogs) {
  ui::QtPrompter prompter;
  OnNextDialog<ui::DatabaseChoiceDialog>([](ui::DatabaseChoiceDialog* d) {
    QTest::mouseClick(d->userBox(), Qt::LeftButton);
    d->accept();
  });
  const auto choice = prompter.ChooseDatabases("Load database config", {true, false}, true);
  ASSERT_TRUE(choice);
  EXPECT_FALSE(choice->default_db);
  EXPECT_TRUE(choice->user_db);

  OnNextDialog<ui::DatabaseChoiceDialog>([](ui::DatabaseChoiceDialog* d) { d->reject(); });
  EXPECT_EQ(prompter.ChooseDatabases("Download config", {true, false}, false), std::nullopt);

  OnNextDialog<ui::ProjectChoiceDialog>([](ui::ProjectChoiceDialog* d) {
    d->buttons()->button(2)->click();
    d->accept();
  });
  EXPECT_EQ(prompter.ChooseProjectKind(), 2);
  OnNextDialog<ui::ProjectChoiceDialog>([](ui::ProjectChoiceDialog* d) { d->accept(); });
  EXPECT_EQ(prompter.ChooseProjectKind(), std::nullopt);

  OnNextDialog<ui::IndexDialog>([](ui::IndexDialog* d) {
    d->edit()->setText("12");
    d->accept();
  });
  EXPECT_EQ(prompter.AskIndex("Switch Service Information", 1), 12);

  testing::TempDir dir;
  const std::string existing = dir.File("image.bin");
  { std::ofstream(existing) << "x"; }
  OnNextDialog<FileDialog>([&](FileDialog* d) {
    d->selectFile(QString::fromStdString(existing));
    static_cast<QDialog*>(d)->accept();
  });
  EXPECT_EQ(prompter.ChooseOpenFile(kOpenFilter), existing);
  OnNextDialog<FileDialog>([](FileDialog* d) { d->reject(); });
  EXPECT_EQ(prompter.ChooseSaveFile(kSaveAsFilter), std::nullopt);
}

// The key carries the process id so concurrent runs use different keys. A second store instance
// reads the value back, showing it went to the persistent settings, and the key is removed
// afterwards.
TEST(QtSettingsStoreTest, RoundTrip) {
  ui::QtSettingsStore store;
  const std::string key = "Test Key " + std::to_string(QCoreApplication::applicationPid());
  EXPECT_EQ(store.ReadString(key), std::nullopt);
  EXPECT_TRUE(store.WriteString(key, "/dev/ttyUSB0"));
  EXPECT_EQ(ui::QtSettingsStore().ReadString(key), "/dev/ttyUSB0");
  QSettings(ui::QtSettingsStore::kOrganisation, ui::QtSettingsStore::kApplication)
      .remove(QString::fromStdString(key));
}

}  // namespace
}  // namespace velmora::ui_test
