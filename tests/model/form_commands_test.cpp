/*
 * Tests the form-driven edit commands: the number-reading helpers, ServiceEdit opened from the
 * list view in edit, add and insert modes, and NavigatorEdit adding or editing satellites and
 * transponders. Each test selects a navigator item and list rows, opens an edit, fills fields with
 * SetAll, optionally runs Check, and calls Accept. It then checks the list rows, selection, order
 * numbers, stored record fields and the modified flag. The tests expect a second Accept on the
 * same edit to fail, and an edit dropped without Accept to leave the image unchanged.
 */
#include "model/form_commands.h"

#include <gtest/gtest.h>

#include "tests/model/form_fixture.h"

namespace velmora::form_test {
namespace {

class FormCommandsTest : public FormTest {
 protected:
  // Every test starts from the same opened channel database.
  void SetUp() override { Open(); }
  // Reads one column's text for every shown row; column 1 holds names and column 0 the padded
  // order numbers.
  std::vector<std::string> Cells(int column) const {
    std::vector<std::string> out;
    for (int r = 0; r < view_.row_count(); ++r) out.push_back(view_.CellText(r, column));
    return out;
  }
  std::vector<std::string> Names() const { return Cells(1); }
  // Fills the PID fields with values that let Check pass, so a test only has to set the name.
  static void PassAll(ServiceForm& form) {
    SetAll(form, {{"Video PID", "100"}, {"Audio PID 1", "101"}, {"PCR PID", "100"}});
  }
};

// Each row gives one text and what each reader returns. Whole numbers allow a sign and surrounding
// whitespace within int32. Unsigned rejects any sign. Decimal also takes fractions and exponents,
// but not hex, nan or values overflowing to infinity. For example, "2147483648" is too big for
// int32 but fits uint32.
TEST(FormNumberTest, Reading) {
  struct Case {
    const char* text;
    std::optional<int32_t> whole;
    std::optional<uint32_t> unsigned_value;
    std::optional<double> decimal;
  };
  const Case cases[] = {
      {"42", 42, 42u, 42.0},
      {" \t42 ", 42, 42u, 42.0},
      {"-7", -7, std::nullopt, -7.0},
      {"+7", 7, std::nullopt, 7.0},
      {"2147483647", 2147483647, 2147483647u, 2147483647.0},
      {"2147483648", std::nullopt, 2147483648u, 2147483648.0},
      {"-2147483648", INT32_MIN, std::nullopt, -2147483648.0},
      {"4294967296", std::nullopt, std::nullopt, 4294967296.0},
      {"13.5", std::nullopt, std::nullopt, 13.5},
      {".5", std::nullopt, std::nullopt, 0.5},
      {"1e2", std::nullopt, std::nullopt, 100.0},
      {"0x10", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt, std::nullopt},
      {"1 2", std::nullopt, std::nullopt, std::nullopt},
      {"nan", std::nullopt, std::nullopt, std::nullopt},
      {"1e999", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Tags each failure with the case's text.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseWholeNumber(c.text), c.whole);
    EXPECT_EQ(ParseUnsignedNumber(c.text), c.unsigned_value);
    EXPECT_EQ(ParseDecimalNumber(c.text), c.decimal);
  }
  // The length counts characters rather than bytes: the 12 UTF-8 bytes give 9, the combining mark
  // counting on its own.
  EXPECT_EQ(TextLength("Zu\xCC\x88rich \xE2\x82\xAC"), 9u);
}

// --- Service list -------------------------------------------------------------------

TEST_F(FormCommandsTest, ServiceCommandsApplyWhereTheListCommandsDo) {
  // Under All services, edit needs a selected row, while add and insert need a transponder.
  nav_.Select(AllServices());
  EXPECT_FALSE(ServiceEdit::Open(view_, ServiceFormMode::kEdit));  // no selection
  EXPECT_FALSE(ServiceEdit::Open(view_, ServiceFormMode::kAdd));   // not a transponder
  EXPECT_FALSE(ServiceEdit::Open(view_, ServiceFormMode::kInsert));
  view_.SelectRow(3);
  auto edit = ServiceEdit::Open(view_, ServiceFormMode::kEdit);
  ASSERT_TRUE(edit);
  EXPECT_EQ(Shown(edit->form(), ServiceForm::kName), "Four");
  // A selected row still does not allow insert outside a transponder.
  EXPECT_FALSE(ServiceEdit::Open(view_, ServiceFormMode::kInsert));

  // The first transponder shows three rows; with none selected, insert falls back to add at
  // position 3, the end.
  nav_.Select(Tp(0, 0));
  auto insert = ServiceEdit::Open(view_, ServiceFormMode::kInsert);
  ASSERT_TRUE(insert);
  EXPECT_EQ(insert->form().mode(), ServiceFormMode::kAdd);  // no row: acts as add
  EXPECT_EQ(insert->form().position(), 3);
  // With row 1 selected, insert places the new service there, while add still appends at 3.
  view_.SelectRow(1);
  insert = ServiceEdit::Open(view_, ServiceFormMode::kInsert);
  ASSERT_TRUE(insert);
  EXPECT_EQ(insert->form().mode(), ServiceFormMode::kInsert);
  EXPECT_EQ(insert->form().position(), 1);
  auto add = ServiceEdit::Open(view_, ServiceFormMode::kAdd);
  ASSERT_TRUE(add);
  EXPECT_EQ(add->form().position(), 3);

  // The dialog opens with the list's type filter.
  view_.SetTypeFilter(kFilterRadio);
  // Under the radio filter the type is preset to Radio and its box disabled, so the new service
  // matches the list.
  add = ServiceEdit::Open(view_, ServiceFormMode::kAdd);
  ASSERT_TRUE(add);
  EXPECT_EQ(Shown(add->form(), ServiceForm::kType), "Radio");
  EXPECT_FALSE(add->form().box(ServiceForm::kType).enabled);
}

TEST_F(FormCommandsTest, InsertRefreshesTheListAndSelectsTheNewService) {
  nav_.Select(Tp(0, 0));
  view_.SelectRow(1);
  // Clearing the flag lets the later check prove that Accept set it.
  db_.set_modified(false);
  auto edit = ServiceEdit::Open(view_, ServiceFormMode::kInsert);
  ASSERT_TRUE(edit);
  SetAll(edit->form(), {{"Service name", "Neu"}});
  PassAll(edit->form());
  ASSERT_TRUE(edit->form().Check().passed());
  ASSERT_TRUE(edit->Accept());
  EXPECT_FALSE(edit->Accept());  // once only
  EXPECT_EQ(Names(), (std::vector<std::string>{"One", "Neu", "Two", "Three"}));
  // The order column is renumbered for the new row.
  EXPECT_EQ(Cells(0), (std::vector<std::string>{"  1", "  2", "  3", "  4"}));
  EXPECT_EQ(view_.SelectedRows(), (std::vector<int>{1}));
  EXPECT_TRUE(db_.modified());
  // The satellite's list was built again. The new service took the free
  // number 5 and bubbled it to the end of its transponder's list: Three now
  // carries it and so comes after the other transponder's Five.
  ASSERT_TRUE(Sat(0)->services.services);
  EXPECT_EQ(Sat(0)->services.services->slots(), (std::vector<int32_t>{0, 5, 1, 4, 2}));
  EXPECT_EQ(Order(5), 1);
  EXPECT_EQ(Order(2), 5);
  nav_.Select(Sat(0));
  // Sorted by order over the whole satellite, Three, now carrying 5, falls after Five.
  EXPECT_EQ(Names(), (std::vector<std::string>{"One", "Neu", "Two", "Five", "Three"}));
  nav_.Select(AllServices());
  EXPECT_EQ(Names(), (std::vector<std::string>{"One", "Neu", "Two", "Four", "Five", "Three"}));
}

// The new service takes the type the filter preset, so only the audio and PCR PIDs are needed.
TEST_F(FormCommandsTest, AddUnderTheRadioFilterSelectsTheNewRow) {
  nav_.Select(Tp(1, 0));  // Hotbird's transponder: only Four, a radio service
  view_.SetTypeFilter(kFilterRadio);
  auto edit = ServiceEdit::Open(view_, ServiceFormMode::kAdd);
  ASSERT_TRUE(edit);
  SetAll(edit->form(),
         {{"Service name", "Radio Zwei"}, {"Audio PID 1", "700"}, {"PCR PID", "700"}});
  ASSERT_TRUE(edit->form().Check().passed());
  ASSERT_TRUE(edit->Accept());
  EXPECT_EQ(Names(), (std::vector<std::string>{"Four", "Radio Zwei"}));
  EXPECT_EQ(view_.SelectedRows(), (std::vector<int>{1}));
  // The record's satellite and transponder ids come from the selected transponder, Hotbird's 3 and
  // 5.
  EXPECT_EQ(Field(NODE_PROG, edit->form().slot(), "sat_id"), "3");
  EXPECT_EQ(Field(NODE_PROG, edit->form().slot(), "tp_id"), "5");
}

TEST_F(FormCommandsTest, EditRedrawsItsRowOrLeavesTheFilteredList) {
  nav_.Select(AllServices());
  view_.SetTypeFilter(kFilterTv);
  view_.SelectRow(2);  // Three
  db_.set_modified(false);
  auto edit = ServiceEdit::Open(view_, ServiceFormMode::kEdit);
  ASSERT_TRUE(edit);
  // Unchanged: nothing is marked.
  ASSERT_TRUE(edit->Accept());
  EXPECT_FALSE(db_.modified());
  EXPECT_EQ(view_.SelectedRows(), (std::vector<int>{2}));

  // A rename redraws the same row and keeps it selected.
  edit = ServiceEdit::Open(view_, ServiceFormMode::kEdit);
  SetAll(edit->form(), {{"Service name", "Drei"}});
  ASSERT_TRUE(edit->Accept());
  EXPECT_TRUE(db_.modified());
  EXPECT_EQ(Names(), (std::vector<std::string>{"One", "Two", "Drei", "Five"}));
  EXPECT_EQ(view_.SelectedRows(), (std::vector<int>{2}));

  // Under the TV filter the type list is disabled; in both, a service turned
  // radio leaves a TV list.
  view_.SetTypeFilter(kFilterAll);
  nav_.Select(Tp(0, 0));
  view_.SetTypeFilter(kFilterTv);
  view_.SelectRow(0);
  edit = ServiceEdit::Open(view_, ServiceFormMode::kEdit);
  // While the TV filter is on, the type cannot be changed.
  EXPECT_EQ(edit->form().Set("Service type", "Radio"), SetResult::kDisabled);
  view_.SetTypeFilter(kFilterAll);
  view_.SelectRow(0);
  edit = ServiceEdit::Open(view_, ServiceFormMode::kEdit);
  ASSERT_EQ(edit->form().Set("Service type", "Radio"), SetResult::kOk);
  ASSERT_TRUE(edit->Accept());
  // Without a filter the row stays and shows its new type.
  EXPECT_EQ(view_.CellText(0, 2), "Radio");
  view_.SetTypeFilter(kFilterTv);
  // Turning the TV filter back on drops One, now radio.
  EXPECT_EQ(Names(), (std::vector<std::string>{"Two", "Drei"}));
}

TEST_F(FormCommandsTest, CancelWritesNothing) {
  nav_.Select(Tp(0, 0));
  const std::vector<uint8_t> image(db_.image().bytes().begin(), db_.image().bytes().end());
  db_.set_modified(false);
  {
    // The edit is destroyed at the end of the block without Accept.
    auto edit = ServiceEdit::Open(view_, ServiceFormMode::kAdd);
    SetAll(edit->form(), {{"Service name", "Weg"}});
  }
  {
    // The same holds for a navigator add.
    nav_.Select(Satellites());
    auto add = NavigatorEdit::Add(nav_);
    ASSERT_TRUE(add);
    SetAll(add->form(), {{"Satellite name", "Weg"}});
  }
  // Compares the whole image with the snapshot taken before either edit.
  EXPECT_EQ(std::vector<uint8_t>(db_.image().bytes().begin(), db_.image().bytes().end()), image);
  EXPECT_FALSE(db_.modified());
  EXPECT_EQ(Satellites()->ChildCount(), 2);
  // Still five live service records.
  EXPECT_EQ(db_.image().LiveCount(NODE_PROG), 5);
}

// --- Navigator -------------------------------------------------------------------------

TEST_F(FormCommandsTest, NavigatorAddAndEditPickTheirForms) {
  // The All services root offers neither add nor edit.
  nav_.Select(AllServices());
  EXPECT_FALSE(NavigatorEdit::Add(nav_));
  EXPECT_FALSE(NavigatorEdit::Edit(nav_));
  // The satellites root offers only add, which gives a satellite form.
  nav_.Select(Satellites());
  EXPECT_FALSE(NavigatorEdit::Edit(nav_));
  auto add = NavigatorEdit::Add(nav_);
  ASSERT_TRUE(add && add->satellite_form());
  EXPECT_TRUE(add->adding());
  // A satellite offers a transponder add and an edit of itself.
  nav_.Select(Sat(0));
  add = NavigatorEdit::Add(nav_);
  ASSERT_TRUE(add && add->transponder_form());
  // The new transponder's label is built from its default field values before anything is typed.
  EXPECT_EQ(add->item().label, "[ 3 ]  TP_0_H_0");
  auto edit = NavigatorEdit::Edit(nav_);
  ASSERT_TRUE(edit && edit->satellite_form());
  EXPECT_FALSE(edit->adding());
  // A transponder offers edit only.
  nav_.Select(Tp(0, 1));
  EXPECT_FALSE(NavigatorEdit::Add(nav_));
  edit = NavigatorEdit::Edit(nav_);
  ASSERT_TRUE(edit && edit->transponder_form());
}

TEST_F(FormCommandsTest, NavigatorAddInsertsTheItemsAndEditRelabels) {
  // Records the label of each parent whose children change; a null parent stands for the roots.
  struct Observer : NavigatorObserver {
    std::vector<std::string> changed;
    void OnNavChildrenChanged(NavItem* parent) override {
      changed.push_back(parent ? parent->label : "<roots>");
    }
  } observer;
  nav_.AddObserver(&observer);

  nav_.Select(Satellites());
  db_.set_modified(false);
  auto add = NavigatorEdit::Add(nav_);
  SetAll(add->form(),
         {{"Satellite name", "Eutelsat"}, {"Satellite longitude", "5"}, {"East/West", "West"}});
  ASSERT_TRUE(add->form().Check().passed());
  NavItem* sat = add->Accept();
  ASSERT_NE(sat, nullptr);
  EXPECT_EQ(add->Accept(), nullptr);  // once only
  EXPECT_EQ(Satellites()->ChildCount(), 3);
  EXPECT_EQ(Sat(2), sat);
  EXPECT_EQ(sat->label, "Eutelsat");
  // Add leaves the selection where it was.
  EXPECT_EQ(tree_.selected(), Satellites());  // the new item is not selected
  EXPECT_TRUE(db_.modified());
  EXPECT_EQ(Field(NODE_SAT, sat->record, "satname"), "Eutelsat");
  EXPECT_EQ(Field(NODE_SAT, sat->record, "sat_orbit"), "3550");

  nav_.Select(sat);
  add = NavigatorEdit::Add(nav_);
  EXPECT_EQ(add->item().label, "[ 1 ]  TP_0_H_0");
  SetAll(add->form(), {{"Frequency (MHz)", "11000"}, {"Symbol rate (kS/s)", "27500"}});
  NavItem* tp = add->Accept();
  ASSERT_NE(tp, nullptr);
  EXPECT_EQ(tp->parent, sat);
  // The label is rebuilt from the entered frequency, the default H polarisation and the symbol
  // rate.
  EXPECT_EQ(tp->label, "[ 1 ]  TP_11000_H_27500");
  EXPECT_EQ(Field(NODE_TP, tp->record, "sat_id"), std::to_string(sat->sat_id));
  EXPECT_EQ(Field(NODE_TP, tp->record, "tp_id"), std::to_string(tp->tp_id));

  nav_.Select(tp);
  auto edit = NavigatorEdit::Edit(nav_);
  SetAll(edit->form(), {{"Polarisation", "Vertical"}});
  EXPECT_EQ(edit->Accept(), tp);
  EXPECT_EQ(tp->label, "[ 1 ]  TP_11000_V_27500");
  // One change on the satellites root for the satellite add, then two on the new satellite for the
  // transponder add and relabel.
  EXPECT_EQ(observer.changed,
            (std::vector<std::string>{"Satellite Information", "Eutelsat", "Eutelsat"}));

  // A new service under the new transponder.
  auto service = ServiceEdit::Open(view_, ServiceFormMode::kAdd);
  // The transponder is still selected, so the service add goes under it.
  ASSERT_TRUE(service);
  SetAll(service->form(), {{"Service name", "Euronews"}});
  PassAll(service->form());
  ASSERT_TRUE(service->Accept());
  EXPECT_EQ(Names(), (std::vector<std::string>{"Euronews"}));
  EXPECT_EQ(Field(NODE_PROG, service->form().slot(), "tp_id"), std::to_string(tp->tp_id));
  EXPECT_EQ(Field(NODE_PROG, service->form().slot(), "sat_id"), std::to_string(sat->sat_id));
  nav_.RemoveObserver(&observer);
}

TEST_F(FormCommandsTest, NoRoomAddsNoItem) {
  ChannelPlan plan = Channels();
  // Keeps three services.
  plan.services.resize(3);
  Sandbox box(testing::DemoTemplate(), prompter_);
  ASSERT_TRUE(box.Open(plan, 760));
  // Takes every free service and transponder node until allocation fails, so the transponder add
  // below finds no room.
  for (int kind : {NODE_PROG, NODE_TP}) {
    while (box.db.image().AllocNode(kind, box.db.layouts(), prompter_)) {
    }
  }
  box.nav.Select(box.tree.FindRoot(NAV_SATELLITES)->Child(0));
  box.db.set_modified(false);
  auto add = NavigatorEdit::Add(box.nav);
  SetAll(add->form(), {{"Frequency (MHz)", "11000"}, {"Symbol rate (kS/s)", "27500"}});
  ASSERT_TRUE(add->form().Check().passed());
  // A failed allocation yields no item, one prompter message, an unchanged child count and a clear
  // modified flag.
  EXPECT_EQ(add->Accept(), nullptr);
  EXPECT_EQ(prompter_.messages, (std::vector<std::string>{"AllocNode for TP failed"}));
  EXPECT_EQ(box.tree.FindRoot(NAV_SATELLITES)->Child(0)->ChildCount(), 2);
  EXPECT_FALSE(box.db.modified());
}

}  // namespace
}  // namespace velmora::form_test
