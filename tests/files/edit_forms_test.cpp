/*
 * Drives the satellite, transponder and service edit forms the way the editor's commands do, then
 * saves the image and reopens it to check that the entered values come back. AddThroughTheForms
 * selects each parent in the navigator before adding, so each new item lands under the one
 * accepted just before. ExpectAdded reads the stored fields by name and reopens the forms to see
 * them shown again. One test saves as .bin and reopens with both databases, the other saves as
 * .df2.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/form_commands.h"
#include "tests/files/document_fixture.h"

namespace velmora::files_test {
namespace {

// Adds a satellite, a transponder and a service to an image through the edit
// forms as the editor's commands do, saves, opens the result and looks for
// them with the values entered.
class EditFormsTest : public DocumentTest {
 protected:
  using Sets = std::vector<std::pair<std::string, std::string>>;

  // Sets each labelled box in order, then runs the form's own check; the label streamed after a
  // refused value names the box that failed.
  static void Set(Form& form, const Sets& sets) {
    for (const auto& [label, value] : sets) {
      ASSERT_EQ(form.Set(label, value), SetResult::kOk) << label;
    }
    ASSERT_TRUE(form.Check().passed());
  }

  void AddThroughTheForms() {
    Navigator& nav = doc_->navigator();
    // Selecting the satellites root makes Add build a satellite form; selecting the new satellite
    // and then the new transponder likewise makes each next form a child of the item just
    // accepted.
    nav.Select(doc_->tree().FindRoot(NAV_SATELLITES));
    auto sat_edit = NavigatorEdit::Add(nav);
    ASSERT_TRUE(sat_edit);
    Set(sat_edit->form(), {{"Satellite name", "Hispasat"},
                           {"LNB type", "Universal"},
                           {"Satellite position", "4"},
                           {"Satellite longitude", "30.0"},
                           {"East/West", "West"},
                           {"DiSEqC", "3/4"},
                           {"22K", "ON"}});
    // Accept returns the item put into the tree, or null when the form was not taken.
    NavItem* sat = sat_edit->Accept();
    ASSERT_NE(sat, nullptr);

    nav.Select(sat);
    auto tp_edit = NavigatorEdit::Add(nav);
    ASSERT_TRUE(tp_edit);
    Set(tp_edit->form(), {{"Frequency (MHz)", "12172"},
                          {"Polarisation", "Vertical"},
                          {"Symbol rate (kS/s)", "27500"}});
    NavItem* tp = tp_edit->Accept();
    ASSERT_NE(tp, nullptr);

    nav.Select(tp);
    auto service_edit = ServiceEdit::Open(doc_->list_view(), ServiceFormMode::kAdd);
    ASSERT_TRUE(service_edit);
    Set(service_edit->form(), {{"Service name", "Canal Sur"},
                               {"Video PID", "160"},
                               {"Audio PID 1", "161"},
                               {"Audio PID 2", "162"},
                               {"PCR PID", "160"},
                               {"Favourite group", "Favorite Group 2"},
                               {"Scrambled", "Yes"}});
    ASSERT_TRUE(service_edit->Accept());
    EXPECT_TRUE(doc_->modified());
    // Column 1 of the list holds the service name, so the new service must be row 0 of the
    // selected transponder.
    EXPECT_EQ(doc_->list_view().CellText(0, 1), "Canal Sur");
  }

  // The fields of a node by name, read through the column table.
  std::string Field(Document& doc, int kind, int slot, std::string_view name) {
    Database& db = doc.database();
    const int column = db.FindField(kind, name, FieldTable::kColumns);
    // A failed read gives a marker text, so it shows as a mismatch in the expectation rather than
    // as an empty value.
    return db.GetFieldText(kind, slot, column).value_or("<unreadable>");
  }

  // Finds the three in an opened document and checks their values.
  void ExpectAdded(Document& doc) {
    NavItem* root = doc.tree().FindRoot(NAV_SATELLITES);
    ASSERT_NE(root, nullptr);
    // The standard image already holds two satellites, so the added one is the third child, at
    // index 2.
    ASSERT_EQ(root->ChildCount(), 3);
    NavItem* sat = root->Child(2);
    EXPECT_EQ(sat->label, "Hispasat");
    // The 30.0 West entered is stored as 3300, and the single Universal choice fills both the low
    // and the high LNB frequency.
    EXPECT_EQ(Field(doc, NODE_SAT, sat->record, "sat_orbit"), "3300");
    EXPECT_EQ(Field(doc, NODE_SAT, sat->record, "lnb_type"), "32");
    EXPECT_EQ(Field(doc, NODE_SAT, sat->record, "lnb_low"), "9750");
    EXPECT_EQ(Field(doc, NODE_SAT, sat->record, "lnb_high"), "10600");
    EXPECT_EQ(Field(doc, NODE_SAT, sat->record, "position"), "4");
    EXPECT_EQ(Field(doc, NODE_SAT, sat->record, "DiSEqC_type"), "2");
    EXPECT_EQ(Field(doc, NODE_SAT, sat->record, "DiSEqC_port"), "2");
    EXPECT_EQ(Field(doc, NODE_SAT, sat->record, "k22"), "1");
    // Opened again, the form shows what was entered.
    const SatelliteForm sat_form(doc.database(), doc.id_usage(), *sat, NavFormMode::kEdit);
    EXPECT_EQ(sat_form.box(SatelliteForm::kLongitude).text, "30");
    EXPECT_EQ(sat_form.box(SatelliteForm::kEastWest).selected_row()->label, "West");
    EXPECT_EQ(sat_form.box(SatelliteForm::kDiseqc).selected_row()->label, "3/4");
    ASSERT_EQ(sat->ChildCount(), 1);
    NavItem* tp = sat->Child(0);
    // The label is built from the entered frequency, the polarisation's initial and the symbol
    // rate.
    EXPECT_EQ(tp->label, "[ 1 ]  TP_12172_V_27500");

    doc.navigator().Select(tp);
    ServiceListView& view = doc.list_view();
    ASSERT_EQ(view.row_count(), 1);
    view.SelectRow(0);
    auto edit = ServiceEdit::Open(view, ServiceFormMode::kEdit);
    ASSERT_TRUE(edit);
    const ServiceForm& form = edit->form();
    // Boxes left empty when adding, the third audio PID and the service ID, read back as 0.
    const Sets shown = {{"Service name", "Canal Sur"},
                        {"Video PID", "160"},
                        {"Audio PID 1", "161"},
                        {"Audio PID 2", "162"},
                        {"Audio PID 3", "0"},
                        {"PCR PID", "160"},
                        {"Service ID", "0"}};
    for (const auto& [label, value] : shown) {
      EXPECT_EQ(form.box(form.FindBox(label)).text, value) << label;
    }
    // The type was never set in the form, yet it shows TV.
    EXPECT_EQ(form.box(ServiceForm::kType).selected_row()->label, "TV");
    EXPECT_EQ(form.box(ServiceForm::kFavorite).selected_row()->label, "Favorite Group 2");
    EXPECT_EQ(form.box(ServiceForm::kScrambled).selected_row()->label, "Yes");
    // Two audio PIDs were entered, so the stored audio count is 2.
    EXPECT_EQ(Field(doc, NODE_PROG, form.slot(), "audio_count"), "2");
  }
};

TEST_F(EditFormsTest, AddedItemsSurviveSaveAsBin) {
  ASSERT_TRUE(OpenUser(StandardImage()));
  AddThroughTheForms();
  const std::string out = dir_.File("edited.bin");
  prompter_.save_files.push_back(out);
  ChooseForSave(true, true);
  ASSERT_EQ(doc_->SaveDocumentAs(), 1);

  // The saved file must read back the same whether the user or the default database is loaded.
  for (bool user : {true, false}) {
    SCOPED_TRACE(user ? "user database" : "default database");
    MakeDocument(context_.project_kind);
    ASSERT_TRUE(user ? OpenUser(out) : OpenDefault(out));
    ExpectAdded(*doc_);
  }
  EXPECT_TRUE(prompter_.messages.empty()) << prompter_.messages.front();
}

TEST_F(EditFormsTest, AddedItemsSurviveSaveAsDf2) {
  ASSERT_TRUE(OpenUser(StandardImage()));
  AddThroughTheForms();
  const std::string out = dir_.File("edited.df2");
  prompter_.save_files.push_back(out);
  ASSERT_EQ(doc_->SaveDocumentAs(), 1);

  MakeDocument(context_.project_kind);
  doc_->set_save_after_default_open(false);
  ASSERT_TRUE(doc_->OpenFile(out));
  ExpectAdded(*doc_);
  EXPECT_TRUE(prompter_.messages.empty()) << prompter_.messages.front();
}

}  // namespace
}  // namespace velmora::files_test
