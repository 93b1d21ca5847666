/*
 * Builds each edit dialog over a form taken from a ServiceEdit or NavigatorEdit opened on the
 * demo. It then drives the dialog with keys, typing and button clicks, and compares its widgets
 * with the form. The fixture opens the demo before every test. Its helpers select a list row or
 * tree item first, and then open the edit on the list view or navigator. ExpectShowsForm walks
 * every box of a form and checks the widget the dialog built for it, so a test can end with that
 * blanket check after its own expectations. Messages from failed checks are read back from
 * prompter_, which collects what the dialogs report.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "model/form_commands.h"
#include "tests/ui/dialog_driver.h"
#include "tests/ui/ui_fixture.h"
#include "ui/qt_text.h"
#include "ui/satellite_dialog.h"
#include "ui/service_dialog.h"
#include "ui/service_pane.h"
#include "ui/switch_bar.h"
#include "ui/transponder_dialog.h"

// The three edit dialogs on the demo: they show their form (texts, rows,
// selections, enabled states, limits), hand the user's typing and choices to
// it and show its reactions, and on a failed check show the message, focus the
// box and select its text. The forms' own rules are tested in the core.

namespace velmora::ui_test {
namespace {

using Box = ServiceForm::Box;

// The label shown beside a box.
QString LabelOf(const QWidget* dialog, const QWidget* box) {
  // Finds the label through its buddy, the widget the label hands focus to. When no label names
  // the box as buddy it returns an empty string, so the label check below fails rather than
  // crashing.
  for (const QLabel* label : dialog->findChildren<QLabel*>()) {
    if (label->buddy() == box) return label->text();
  }
  return {};
}

// Collects the combo's rows in order, so a whole list can be compared with one QStringList
// equality.
QStringList Items(const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

// Every box of the dialog shows the form's box: label, text or rows and
// selection, enabled state and length limit.
void ExpectShowsForm(const ui::FormDialog& dialog) {
  const Form& form = dialog.form();
  for (int i = 0; i < form.box_count(); ++i) {
    const FormBox& box = form.box(i);
    // Tags any failure with the box's label, since one loop checks every box under a single test.
    SCOPED_TRACE(std::string(box.label));
    QWidget* widget = dialog.boxWidget(i);
    // ASSERT leaves this helper at once when a box has no widget, so the dereferences below never
    // see null.
    ASSERT_NE(widget, nullptr);
    // The shown label is the form's label with a colon appended: a label X shows as "X:".
    EXPECT_EQ(LabelOf(&dialog, widget), ui::Q(box.label) + ":");
    EXPECT_EQ(widget->isEnabled(), box.enabled);
    // Choice boxes are combo boxes and are compared by rows and selected index; the other boxes
    // are line edits and are compared by text.
    if (box.is_choice()) {
      QStringList rows;
      for (const ComboEntry& row : box.rows) rows << ui::Q(row.label);
      EXPECT_EQ(Items(dialog.comboBox(i)), rows);
      EXPECT_EQ(dialog.comboBox(i)->currentIndex(), box.selected);
      // Nothing is cut: the list is as wide as its longest row needs.
      if (dialog.isVisible()) {
        EXPECT_GE(widget->width(), widget->sizeHint().width());
      }
    } else {
      EXPECT_EQ(dialog.lineEdit(i)->text(), ui::Q(box.text));
      // The whole text shows, with room for the frame.
      if (dialog.isVisible()) {
        // The 8 pixels taken off the width leave room for the frame and margins; the comparison is
        // strict, so text that reaches the inner edge fails.
        EXPECT_LT(widget->fontMetrics().horizontalAdvance(ui::Q(box.text)), widget->width() - 8);
      }
      // A max_length of zero or below means the form sets no limit, and then the line edit's own
      // default is not checked.
      if (box.max_length > 0) {
        EXPECT_EQ(dialog.lineEdit(i)->maxLength(), box.max_length);
      }
    }
  }
}

// Each test starts with the demo open; SetUp asserts it, so no test runs on an empty document.
class EditDialogsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ASSERT_TRUE(OpenDemo());
  }
  // Astra's second transponder: Bergblick, Zürich Info, Radio Alpenrose.
  void ShowAstraTransponder2(int filter = kFilterAll) {
    // The filter button is clicked first because the filter decides which services the list shows,
    // and so which service a row index picks. With radio only, for example, row 0 is Radio
    // Alpenrose rather than Bergblick.
    window().servicePane()->switchBar()->button(filter)->click();
    SelectTreeItem(TreeChild(Satellite("Astra 19.2E"), "[ 2 ]  TP_11836_H_27500"));
  }
  std::unique_ptr<ServiceEdit> OpenService(ServiceFormMode mode, int row) {
    // A negative row clears the selection, as add mode uses. Otherwise the row is selected before
    // ServiceEdit::Open is handed the list view.
    if (row >= 0) {
      doc().list_view().SelectRow(row);
    } else {
      doc().list_view().ClearSelection();
    }
    return ServiceEdit::Open(doc().list_view(), mode);
  }
  std::unique_ptr<NavigatorEdit> OpenItem(const QModelIndex& index, bool add) {
    // Selects the tree item, then asks the navigator for an add or an edit. Callers read
    // satellite_form() or transponder_form() from the result, depending on the kind of item.
    SelectTreeItem(index);
    return add ? NavigatorEdit::Add(doc().navigator()) : NavigatorEdit::Edit(doc().navigator());
  }
  // The focus is checked within the dialog (its focus widget), which holds
  // whether or not the window system made the dialog active.
  void ShowActive(QWidget& dialog) {
    dialog.show();
    dialog.activateWindow();
  }
};

TEST_F(EditDialogsTest, ServiceDialogShowsTheFormOfEachModeAndFilter) {
  // One case per mode and filter: the row to open (-1 for none), then the title, texts and enabled
  // states the dialog must show.
  struct Case {
    const char* name;
    int filter;
    ServiceFormMode mode;
    int row;
    const char* title;
    const char* service_name;
    const char* type;
    bool type_enabled;
    const char* video;
    bool video_enabled;
    const char* favourite;
    const char* service_id;
  };
  // With only TV or only radio shown, the type is fixed to that kind and its box is disabled. The
  // radio cases show video PID 8191 and disable that box.
  const Case cases[] = {
      {"add, TV only", kFilterTv, ServiceFormMode::kAdd, -1, "Add Service", "New Channel", "TV",
       false, "0", true, "None", "0"},
      {"add, TV and radio", kFilterAll, ServiceFormMode::kAdd, -1, "Add Service", "New Channel",
       "TV", true, "0", true, "None", "0"},
      {"add, radio only", kFilterRadio, ServiceFormMode::kAdd, -1, "Add Service", "New Channel",
       "Radio", false, "8191", false, "None", "0"},
      {"insert", kFilterAll, ServiceFormMode::kInsert, 1, "Insert Service", "New Channel", "TV",
       true, "0", true, "None", "0"},
      // A service id disables the PID boxes.
      {"edit a TV service", kFilterAll, ServiceFormMode::kEdit, 0, "Edit Service", "Bergblick",
       "TV", true, "101", false, "Favorite Group 2", "28106"},
      {"edit a radio service, radio only", kFilterRadio, ServiceFormMode::kEdit, 0, "Edit Service",
       "Radio Alpenrose", "Radio", false, "8191", false, "None", "28108"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case reselects the transponder under its own filter before opening, so that rows and
    // defaults match that filter.
    ShowAstraTransponder2(c.filter);
    auto edit = OpenService(c.mode, c.row);
    ASSERT_NE(edit, nullptr);
    // The dialog lives for one loop pass and is destroyed before the next case opens another edit.
    ui::ServiceDialog dialog(edit->form(), prompter_, &window());
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), c.title);
    EXPECT_EQ(dialog.lineEdit(Box::kName)->text(), c.service_name);
    EXPECT_EQ(dialog.comboBox(Box::kType)->currentText(), c.type);
    EXPECT_EQ(dialog.comboBox(Box::kType)->isEnabled(), c.type_enabled);
    EXPECT_EQ(dialog.lineEdit(Box::kVideoPid)->text(), c.video);
    EXPECT_EQ(dialog.lineEdit(Box::kVideoPid)->isEnabled(), c.video_enabled);
    EXPECT_EQ(dialog.comboBox(Box::kFavorite)->currentText(), c.favourite);
    EXPECT_EQ(dialog.lineEdit(Box::kServiceId)->text(), c.service_id);
    // 17 is the name limit that the next test exercises by typing past it.
    EXPECT_EQ(dialog.lineEdit(Box::kName)->maxLength(), 17);
    // The name is ready to be typed over.
    EXPECT_EQ(dialog.lineEdit(Box::kName)->selectedText(), c.service_name);
    ExpectShowsForm(dialog);
  }
}

TEST_F(EditDialogsTest, NamesStopAtSeventeenCharacters) {
  ShowAstraTransponder2();
  auto service = OpenService(ServiceFormMode::kAdd, -1);
  ASSERT_NE(service, nullptr);
  ui::ServiceDialog service_dialog(service->form(), prompter_, &window());
  // Adding under the top-level Satellite Information item gives a satellite form.
  auto satellite = OpenItem(TreeChild({}, "Satellite Information"), /*add=*/true);
  ASSERT_NE(satellite, nullptr);
  ui::SatelliteDialog satellite_dialog(*satellite->satellite_form(), prompter_, &window());
  struct Case {
    ui::FormDialog* dialog;
    const char* typed;
    const char* kept;
  };
  // Text typed past 17 characters keeps its first 17. The 18 letters lose R. "Zürich Info Kanal
  // Süd" keeps "Zürich Info Kanal": 6 + 1 + 4 + 1 + 5 = 17 characters, with ü counted as one.
  const Case cases[] = {
      {&service_dialog, "ABCDEFGHIJKLMNOPQR", "ABCDEFGHIJKLMNOPQ"},
      {&satellite_dialog, "Zürich Info Kanal Süd", "Zürich Info Kanal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    c.dialog->show();
    // Box index 0 is the name box in both dialogs.
    Type(c.dialog->lineEdit(0), QString::fromUtf8(c.typed));
    EXPECT_EQ(c.dialog->lineEdit(0)->text(), QString::fromUtf8(c.kept));
    // The cut text also reaches the form. The form holds UTF-8 text, so it is compared with the
    // raw literal rather than a QString.
    EXPECT_EQ(c.dialog->form().box(0).text, c.kept);
    // Each dialog is shown only while it is being typed into.
    c.dialog->hide();
  }
}

TEST_F(EditDialogsTest, TypeAndServiceIdChangesShowTheFormsReaction) {
  ShowAstraTransponder2();
  auto edit = OpenService(ServiceFormMode::kInsert, 0);  // before Bergblick (video PID 101)
  ASSERT_NE(edit, nullptr);
  ui::ServiceDialog dialog(edit->form(), prompter_, &window());
  dialog.show();
  QComboBox* type = dialog.comboBox(Box::kType);
  QLineEdit* video = dialog.lineEdit(Box::kVideoPid);

  // Down on the type combo moves from TV to Radio. The form answers by setting the video PID to
  // 8191 and disabling its box.
  QTest::keyClick(type, Qt::Key_Down);
  EXPECT_EQ(type->currentText(), "Radio");
  EXPECT_EQ(video->text(), "8191");
  EXPECT_FALSE(video->isEnabled());
  // Back on TV the video PID is 101 again, not the 0 an add shows.
  QTest::keyClick(type, Qt::Key_Up);
  EXPECT_EQ(video->text(), "101");  // from the service the new one goes before
  EXPECT_TRUE(video->isEnabled());

  // The five PID boxes that the service id enables or disables together.
  const int pids[] = {Box::kVideoPid, Box::kAudioPid1, Box::kAudioPid2, Box::kAudioPid3,
                      Box::kPcrPid};
  struct Step {
    const char* service_id;
    bool pids_enabled;
  };
  // A nonzero id, decimal or hex, disables the PIDs: 5 and 0x10 do. Zero in either form, and an
  // empty box, enable them: 0x0, "" and 0 do.
  for (const Step& step : {Step{"5", false}, Step{"0x0", true}, Step{"0x10", false}, Step{"", true},
                           Step{"0", true}}) {
    SCOPED_TRACE(step.service_id);
    Type(dialog.lineEdit(Box::kServiceId), step.service_id);
    for (const int box : pids) EXPECT_EQ(dialog.lineEdit(box)->isEnabled(), step.pids_enabled);
    // The form keeps the typed text as typed, including the hex prefix and the empty string.
    EXPECT_EQ(edit->form().box(Box::kServiceId).text, step.service_id);
  }
  ExpectShowsForm(dialog);
}

TEST_F(EditDialogsTest, ServiceCheckMovesTheFocusAndSelectsTheText) {
  ShowAstraTransponder2();
  struct Case {
    int box;
    const char* text;
    const char* message;
  };
  // Each case makes one box invalid; the others are valid. The messages are matched exactly,
  // spacing included: the audio PIDs have two spaces after the colon. The video PID range ends at
  // 8190, while the audio ranges end at 8191.
  const Case cases[] = {
      {Box::kVideoPid, "8191", "Video Pid: [32,  8190]"},
      {Box::kAudioPid1, "31", "Audio Pid1:  [32,  8191]"},
      {Box::kAudioPid2, "31", "Audio Pid2:  0 or [32,  8191]"},
      {Box::kAudioPid3, "8192", "Audio Pid3:  0 or [32,  8191]"},
      {Box::kPcrPid, "12x", "Please enter an integer."},
      {Box::kServiceId, "-1", "Please enter a positive integer."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    prompter_.messages.clear();
    auto edit = OpenService(ServiceFormMode::kAdd, -1);
    ASSERT_NE(edit, nullptr);
    ui::ServiceDialog dialog(edit->form(), prompter_, &window());
    ShowActive(dialog);
    // Valid video, audio 1 and PCR PIDs, so only the case's box fails. That box is typed last and
    // so overrides these, as "12x" does for the PCR PID.
    Type(dialog.lineEdit(Box::kVideoPid), "100");
    Type(dialog.lineEdit(Box::kAudioPid1), "101");
    Type(dialog.lineEdit(Box::kPcrPid), "100");
    Type(dialog.lineEdit(c.box), c.text);
    // The focus is moved away from the bad box before OK, so that any focus on it afterwards comes
    // from the check.
    dialog.lineEdit(Box::kName)->setFocus();
    dialog.okButton()->click();
    EXPECT_EQ(prompter_.messages, std::vector<std::string>{c.message});
    EXPECT_TRUE(dialog.isVisible());
    // result() is still Rejected, the value a dialog has before any accept.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.focusWidget(), dialog.lineEdit(c.box));
    // The whole bad text is selected, ready to be typed over.
    EXPECT_EQ(dialog.lineEdit(c.box)->selectedText(), c.text);
    // Fixed, the dialog closes; writing is its caller's business.
    Type(dialog.lineEdit(c.box), c.box == Box::kServiceId ? "0" : "200");
    dialog.okButton()->click();
    // Still one message: the second OK passed the check without reporting anything.
    EXPECT_EQ(prompter_.messages.size(), 1u);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
  }
  // Six dialogs were accepted, yet the document is unmodified and the list still has its three
  // rows.
  EXPECT_FALSE(doc().modified());
  EXPECT_EQ(listModel()->rowCount(), 3);

  // An empty name leaves the focus where it was.
  prompter_.messages.clear();
  auto edit = OpenService(ServiceFormMode::kEdit, 1);
  ui::ServiceDialog dialog(edit->form(), prompter_, &window());
  ShowActive(dialog);
  Type(dialog.lineEdit(Box::kName), "");
  // The focus sits on the favourite combo, to show that the empty-name check does not move it to
  // the name box.
  dialog.comboBox(Box::kFavorite)->setFocus();
  QTest::keyClick(dialog.comboBox(Box::kFavorite), Qt::Key_Return);  // the default button
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{"Empty channel name!"});
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.focusWidget(), dialog.comboBox(Box::kFavorite));
}

TEST_F(EditDialogsTest, ResetShowsTheStoredValuesAgain) {
  ShowAstraTransponder2();
  auto edit = OpenService(ServiceFormMode::kEdit, 0);
  ASSERT_NE(edit, nullptr);
  ui::ServiceDialog dialog(edit->form(), prompter_, &window());
  dialog.show();
  // Three changes: a text, a choice, and a service id of 0 that enables the PID boxes. This gives
  // reset texts, a selection and enabled states to restore.
  Type(dialog.lineEdit(Box::kName), "Anders");
  Choose(dialog.comboBox(Box::kScrambled), "Yes");
  Type(dialog.lineEdit(Box::kServiceId), "0");
  ASSERT_TRUE(dialog.lineEdit(Box::kAudioPid1)->isEnabled());
  // Reset brings back Bergblick's stored values, including service id 28106 and the disabled PID
  // boxes that id brings, and the dialog stays open.
  dialog.resetButton()->click();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.lineEdit(Box::kName)->text(), "Bergblick");
  EXPECT_EQ(dialog.comboBox(Box::kScrambled)->currentText(), "No");
  EXPECT_EQ(dialog.lineEdit(Box::kServiceId)->text(), "28106");
  EXPECT_FALSE(dialog.lineEdit(Box::kAudioPid1)->isEnabled());
  ExpectShowsForm(dialog);
}

TEST_F(EditDialogsTest, SatelliteDialogNewAndEdit) {
  using S = SatelliteForm::Box;
  auto added = OpenItem(TreeChild({}, "Satellite Information"), /*add=*/true);
  ASSERT_NE(added, nullptr);
  ui::SatelliteDialog fresh(*added->satellite_form(), prompter_, &window());
  fresh.show();
  EXPECT_EQ(fresh.windowTitle(), "Add Satellite");
  EXPECT_EQ(fresh.lineEdit(S::kName)->text(), "New Satellite");
  EXPECT_EQ(fresh.comboBox(S::kLnbType)->currentText(), "Standard");
  // The standard LNB offers 12 low frequencies and no high ones, so the high list is empty and
  // disabled.
  EXPECT_EQ(fresh.comboBox(S::kLowFrequency)->count(), 12);
  EXPECT_EQ(fresh.comboBox(S::kLowFrequency)->currentText(), "5150 MHz");
  EXPECT_EQ(fresh.comboBox(S::kHighFrequency)->count(), 0);
  EXPECT_FALSE(fresh.comboBox(S::kHighFrequency)->isEnabled());
  EXPECT_EQ(fresh.lineEdit(S::kLongitude)->text(), "0");
  EXPECT_EQ(fresh.comboBox(S::kEastWest)->currentText(), "East");
  EXPECT_EQ(fresh.comboBox(S::kDiseqc)->currentText(), "Disable");
  EXPECT_EQ(fresh.comboBox(S::kDiseqc)->count(), 31);
  EXPECT_EQ(fresh.comboBox(S::k12Volt)->currentText(), "0 V");
  EXPECT_EQ(fresh.lineEdit(S::kName)->maxLength(), 17);
  ExpectShowsForm(fresh);

  // The LNB type refills the frequency lists.
  Choose(fresh.comboBox(S::kLnbType), "Universal");
  EXPECT_EQ(fresh.comboBox(S::kLowFrequency)->currentText(), "9750 MHz");
  EXPECT_EQ(fresh.comboBox(S::kHighFrequency)->currentText(), "10600 MHz");
  EXPECT_TRUE(fresh.comboBox(S::kHighFrequency)->isEnabled());
  // The chosen 10750 MHz is not carried over. User gives its own pair, 5150 and 5750 MHz.
  Choose(fresh.comboBox(S::kHighFrequency), "10750 MHz");
  Choose(fresh.comboBox(S::kLnbType), "User");
  EXPECT_EQ(fresh.comboBox(S::kLowFrequency)->currentText(), "5150 MHz");
  EXPECT_EQ(fresh.comboBox(S::kHighFrequency)->currentText(), "5750 MHz");
  // Back on Standard, the high list is emptied and disabled again.
  Choose(fresh.comboBox(S::kLnbType), "Standard");
  EXPECT_EQ(fresh.comboBox(S::kLowFrequency)->currentText(), "5150 MHz");
  EXPECT_EQ(fresh.comboBox(S::kHighFrequency)->count(), 0);
  EXPECT_FALSE(fresh.comboBox(S::kHighFrequency)->isEnabled());
  ExpectShowsForm(fresh);
  fresh.hide();

  // Thor: 0.8 West, Universal, DiSEqC port 3 of 4.
  auto edited = OpenItem(Satellite("Thor 0.8W"), /*add=*/false);
  ASSERT_NE(edited, nullptr);
  ui::SatelliteDialog thor(*edited->satellite_form(), prompter_, &window());
  thor.show();
  EXPECT_EQ(thor.windowTitle(), "Edit Satellite");
  EXPECT_EQ(thor.lineEdit(S::kName)->text(), "Thor 0.8W");
  EXPECT_EQ(thor.comboBox(S::kLnbType)->currentText(), "Universal");
  EXPECT_EQ(thor.comboBox(S::kLowFrequency)->currentText(), "9750 MHz");
  EXPECT_EQ(thor.comboBox(S::kHighFrequency)->currentText(), "10600 MHz");
  // The longitude shows as a decimal text, 0.8, and the direction sits in its own combo.
  EXPECT_EQ(thor.lineEdit(S::kLongitude)->text(), "0.8");
  EXPECT_EQ(thor.comboBox(S::kEastWest)->currentText(), "West");
  EXPECT_EQ(thor.comboBox(S::kDiseqc)->currentText(), "3/4");
  ExpectShowsForm(thor);
}

TEST_F(EditDialogsTest, TransponderDialogNewAndEdit) {
  using T = TransponderForm::Box;
  auto added = OpenItem(Satellite("Astra 19.2E"), /*add=*/true);
  ASSERT_NE(added, nullptr);
  ui::TransponderDialog fresh(*added->transponder_form(), prompter_, &window());
  fresh.show();
  EXPECT_EQ(fresh.windowTitle(), "Add Transponder");
  // A new transponder's name is built, not typed. It is position 5 under Astra and TP_0_H_0, from
  // frequency 0, Horizontal and symbol rate 0, the same pattern as TP_12552_V_22000 below. Its box
  // is therefore disabled.
  EXPECT_EQ(fresh.lineEdit(T::kName)->text(), "[ 5 ]  TP_0_H_0");
  EXPECT_FALSE(fresh.lineEdit(T::kName)->isEnabled());
  EXPECT_EQ(fresh.lineEdit(T::kFrequency)->text(), "0");
  EXPECT_EQ(fresh.comboBox(T::kPolarisation)->currentText(), "Horizontal");
  EXPECT_EQ(fresh.lineEdit(T::kSymbolRate)->text(), "0");
  // The first box the user can type in is ready.
  EXPECT_EQ(fresh.lineEdit(T::kFrequency)->selectedText(), "0");
  ExpectShowsForm(fresh);
  fresh.hide();

  auto edited = OpenItem(TreeChild(Satellite("Astra 19.2E"), "[ 4 ]  TP_12552_V_22000"), false);
  ASSERT_NE(edited, nullptr);
  ui::TransponderDialog tp(*edited->transponder_form(), prompter_, &window());
  tp.show();
  EXPECT_EQ(tp.windowTitle(), "Edit Transponder");
  EXPECT_EQ(tp.lineEdit(T::kName)->text(), "[ 4 ]  TP_12552_V_22000");
  EXPECT_EQ(tp.lineEdit(T::kFrequency)->text(), "12552");
  EXPECT_EQ(tp.comboBox(T::kPolarisation)->currentText(), "Vertical");
  EXPECT_EQ(tp.lineEdit(T::kSymbolRate)->text(), "22000");
  ExpectShowsForm(tp);
}

TEST_F(EditDialogsTest, SatelliteAndTransponderChecksFocusTheBox) {
  using S = SatelliteForm::Box;
  using T = TransponderForm::Box;
  struct Case {
    const char* name;
    QModelIndex item;
    bool satellite;
    int box;
    const char* text;
    const char* message;
    int focus;  // the box that has the focus afterwards
  };
  const QModelIndex astra = Satellite("Astra 19.2E");
  const QModelIndex tp2 = TreeChild(astra, "[ 2 ]  TP_11836_H_27500");
  // " Thor 0.8W " is refused although it is padded with spaces. "19,2" is not a number because the
  // comma is not taken as a decimal point.
  const Case cases[] = {
      {"position", astra, true, S::kPosition, "60", "Satellite Position: [0,  59]", S::kPosition},
      {"longitude", astra, true, S::kLongitude, "180.05", "Satellite Longitude: [0.0,  180.0]",
       S::kLongitude},
      {"not a number", astra, true, S::kLongitude, "19,2", "Please enter a number.", S::kLongitude},
      {"name of another satellite", astra, true, S::kName, " Thor 0.8W ", "Satellite name existed!",
       S::kName},
      {"frequency", tp2, false, T::kFrequency, "2999", "Frequency: [3000,  13450]", T::kFrequency},
      {"symbol rate", tp2, false, T::kSymbolRate, "999", "Symbol Rate: [1000,  45000]",
       T::kSymbolRate},
      // Transponder 1's settings: the focus stays where it was.
      {"same as transponder 1", tp2, false, T::kSymbolRate, "22000", "TP Setting existed!",
       T::kFrequency},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prompter_.messages.clear();
    auto edit = OpenItem(c.item, /*add=*/false);
    ASSERT_NE(edit, nullptr);
    std::unique_ptr<ui::FormDialog> dialog;
    if (c.satellite) {
      dialog = std::make_unique<ui::SatelliteDialog>(*edit->satellite_form(), prompter_, &window());
    } else {
      dialog =
          std::make_unique<ui::TransponderDialog>(*edit->transponder_form(), prompter_, &window());
      // Transponder 2's frequency becomes 11494 first, so that the frequency is valid in the
      // symbol rate cases. With symbol rate 22000 the settings then equal transponder 1's.
      Type(dialog->lineEdit(T::kFrequency), "11494");
    }
    ShowActive(*dialog);
    Type(dialog->lineEdit(c.box), QString::fromUtf8(c.text));
    // The focus goes to a box the case leaves alone, LNB type or frequency, so a move to the bad
    // box shows. In the duplicate setting case no move happens and the focus stays on the
    // frequency.
    dialog->boxWidget(c.satellite ? int{S::kLnbType} : int{T::kFrequency})->setFocus();
    dialog->okButton()->click();
    EXPECT_EQ(prompter_.messages, std::vector<std::string>{c.message});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->focusWidget(), dialog->boxWidget(c.focus));
    // The selected text is checked only where the focus moved to the typed box.
    if (c.focus == c.box) {
      EXPECT_EQ(dialog->lineEdit(c.box)->selectedText(), QString::fromUtf8(c.text));
    }
    // Closed with reject before the next case opens a new edit on the same item.
    dialog->reject();
  }
  // Nothing was written: the labels are as they were.
  EXPECT_EQ(TreeLabels(Satellite("Astra 19.2E")).at(1), "[ 2 ]  TP_11836_H_27500");
  EXPECT_FALSE(doc().modified());
}

TEST_F(EditDialogsTest, TabOrderFollowsTheBoxes) {
  using S = SatelliteForm::Box;
  auto edit = OpenItem(Satellite("Astra 19.2E"), /*add=*/false);
  ASSERT_NE(edit, nullptr);
  ui::SatelliteDialog dialog(*edit->satellite_form(), prompter_, &window());
  ShowActive(dialog);
  // The name box has the focus when the dialog first shows.
  ASSERT_EQ(dialog.focusWidget(), dialog.boxWidget(S::kName));
  QList<QWidget*> order;
  // Pressing Tab from the name box kS::kBoxCount - 1 times records the focus after each press. The
  // order must match box indexes 1 and up.
  for (int i = 1; i < S::kBoxCount; ++i) {
    QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
    order << dialog.focusWidget();
  }
  QList<QWidget*> boxes;
  for (int i = 1; i < S::kBoxCount; ++i) boxes << dialog.boxWidget(i);
  EXPECT_EQ(order, boxes);
  // Then the buttons.
  QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
  EXPECT_TRUE(qobject_cast<QPushButton*>(dialog.focusWidget()));
}

}  // namespace
}  // namespace velmora::ui_test
