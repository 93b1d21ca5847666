/*
 * Tests of the transponder form: the label helper, a new record from the navigator's Add, range
 * and duplicate checks, relabelling on write-back, the stored bytes of a new record, a layout
 * without a polarisation field, and an item with no parent. Each fixture test opens the demo data
 * in SetUp, then builds a TransponderForm over the database, the navigator's id usage and one
 * NavItem. A form is driven by box label through Set or SetAll, then Check, then WriteBack;
 * WriteBack updates the item's label and record as well as the database.
 */
#include "model/transponder_form.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/model/form_fixture.h"

namespace velmora::form_test {
namespace {

using Sets = std::vector<std::pair<std::string, std::string>>;
using TpF = TransponderForm;

// Fixture that opens the demo data before every test, so db_, nav_ and the Sat and Tp helpers
// refer to a loaded tree.
class TransponderFormTest : public FormTest {
 protected:
  void SetUp() override { Open(); }
  // A new transponder record of Astra as the navigator's Add gives it.
  std::unique_ptr<NavItem> NewTransponder() {
    // Selecting the first satellite makes PrepareAdd create the transponder under Astra, the
    // parent used by the duplicate checks below.
    nav_.Select(Sat(0));
    return nav_.PrepareAdd();
  }
};

// Everything before "TP_" is kept and the rest is rebuilt from frequency, polarisation and symbol
// rate; a text with no "TP_" gives only the rebuilt part. Polarisation 0 prints H, while 1 and 2
// both print V.
TEST(TransponderCandidateLabelTest, KeepsTheTextBeforeTp) {
  EXPECT_EQ(TransponderCandidateLabel("[ 2 ]  TP_12000_H_22000", 12000, 1, 22000),
            "[ 2 ]  TP_12000_V_22000");
  EXPECT_EQ(TransponderCandidateLabel("[ 3 ]  TP_0_H_0", 3000, 0, 1000), "[ 3 ]  TP_3000_H_1000");
  EXPECT_EQ(TransponderCandidateLabel("no mark", 11000, 2, 27500), "TP_11000_V_27500");
  EXPECT_EQ(TransponderCandidateLabel("TP_1_H_1", 5, 0, 6), "TP_5_H_6");
}

// Building the form sets the item's label at once: the bracketed number is the item's tp_id, 3,
// and the other values start at zero and Horizontal.
TEST_F(TransponderFormTest, NewTransponderStartsWithItsNumberedLabel) {
  auto item = NewTransponder();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->tp_id, 3);  // Astra has two transponders
  const TransponderForm form(db_, nav_.id_usage(), *item, NavFormMode::kNew);
  EXPECT_EQ(item->label, "[ 3 ]  TP_0_H_0");
  const Sets shown = {{"Transponder name", "[ 3 ]  TP_0_H_0"},
                      {"Frequency (MHz)", "0"},
                      {"Polarisation", "Horizontal"},
                      {"Symbol rate (kS/s)", "0"}};
  ASSERT_EQ(form.box_count(), TpF::kBoxCount);
  for (const auto& [label, value] : shown) EXPECT_EQ(Shown(form, form.FindBox(label)), value);
  // The name is derived from the other boxes, so its box is read-only while frequency can be
  // edited.
  EXPECT_FALSE(form.box(TpF::kName).enabled);
  EXPECT_TRUE(form.box(TpF::kFrequency).enabled);
}

TEST_F(TransponderFormTest, ChecksBoundsAndDuplicates) {
  struct Case {
    const char* name;
    Sets sets;
    std::optional<FormProblem> problem;
  };
  const auto problem = [](int box, std::string_view text) {
    return std::optional<FormProblem>(FormProblem{box, std::string(text)});
  };
  const auto tp = [](const char* frq, const char* sym) {
    return Sets{{"Frequency (MHz)", frq}, {"Symbol rate (kS/s)", sym}};
  };
  // Each case starts from a fresh item, so no value carries over. The range bounds are inclusive;
  // "defaults" fails because frequency stays 0. Frequency is checked before symbol rate, and text
  // that is not an integer is reported on its own box. Matching frequency, polarisation and symbol
  // rate of a transponder on the same satellite is refused with kNoBox, while the same values as a
  // Hotbird transponder pass.
  const Case cases[] = {
      {"3000/1000", tp("3000", "1000"), std::nullopt},
      {"13450/45000", tp("13450", "45000"), std::nullopt},
      {"2999", tp("2999", "1000"), problem(TpF::kFrequency, "Frequency: [3000,  13450]")},
      {"13451", tp("13451", "1000"), problem(TpF::kFrequency, "Frequency: [3000,  13450]")},
      {"defaults", {}, problem(TpF::kFrequency, "Frequency: [3000,  13450]")},
      {"999", tp("3000", "999"), problem(TpF::kSymbolRate, "Symbol Rate: [1000,  45000]")},
      {"45001", tp("3000", "45001"), problem(TpF::kSymbolRate, "Symbol Rate: [1000,  45000]")},
      {"frequency first", tp("1", "1"), problem(TpF::kFrequency, "Frequency: [3000,  13450]")},
      {"unreadable symbol rate", tp("1", "2k"),
       problem(TpF::kSymbolRate, "Please enter an integer.")},
      {"same as the first",
       {{"Frequency (MHz)", "11778"},
        {"Polarisation", "Vertical"},
        {"Symbol rate (kS/s)", "27500"}},
       problem(kNoBox, "TP Setting existed!")},
      {"other polarisation", tp("11778", "27500"), std::nullopt},
      {"same as Hotbird's",
       {{"Frequency (MHz)", "10971"},
        {"Polarisation", "Vertical"},
        {"Symbol rate (kS/s)", "29700"}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = NewTransponder();
    TransponderForm form(db_, nav_.id_usage(), *item, NavFormMode::kNew);
    SetAll(form, c.sets);
    const FormCheck check = form.Check();
    // Notices are empty here; the parentless item below is the case that yields one.
    EXPECT_TRUE(check.notices.empty());
    EXPECT_EQ(check.problem, c.problem);
  }
}

// The stored second transponder is 12000 H 22000; switching it to Vertical changes the label and
// writes 1 into its pol field.
TEST_F(TransponderFormTest, PolarisationChangeRelabelsAndRefusesDuplicates) {
  // Astra's second transponder: 12000 H 22000.
  NavItem& second = *Tp(0, 1);
  TransponderForm form(db_, nav_.id_usage(), second, NavFormMode::kEdit);
  const Sets shown = {{"Transponder name", "[ 2 ]  TP_12000_H_22000"},
                      {"Frequency (MHz)", "12000"},
                      {"Polarisation", "Horizontal"},
                      {"Symbol rate (kS/s)", "22000"}};
  for (const auto& [label, value] : shown) EXPECT_EQ(Shown(form, form.FindBox(label)), value);
  EXPECT_EQ(form.Set("Transponder name", "x"), SetResult::kDisabled);
  ASSERT_EQ(form.Set("Polarisation", "Vertical"), SetResult::kOk);
  ASSERT_TRUE(form.Check().passed());
  // Clearing the flag first lets the test see that this WriteBack sets it.
  db_.set_modified(false);
  ASSERT_TRUE(form.WriteBack());
  EXPECT_EQ(second.label, "[ 2 ]  TP_12000_V_22000");
  EXPECT_EQ(Field(NODE_TP, second.record, "pol"), "1");
  EXPECT_TRUE(db_.modified());

  // The first transponder may not become the same.
  TransponderForm first(db_, nav_.id_usage(), *Tp(0, 0), NavFormMode::kEdit);
  // With the second now 12000 V 22000, giving the first (stored as 11778 V 27500) the same
  // frequency and symbol rate collides. CandidateLabel shows the label these values would give
  // without writing anything.
  SetAll(first, {{"Frequency (MHz)", "12000"}, {"Symbol rate (kS/s)", "22000"}});
  EXPECT_EQ(first.Check().problem, (FormProblem{kNoBox, "TP Setting existed!"}));
  EXPECT_EQ(first.CandidateLabel(), "[ 1 ]  TP_12000_V_22000");
  // Reset shows the stored values again.
  first.Reset();
  EXPECT_EQ(Shown(first, TpF::kFrequency), "11778");
  EXPECT_TRUE(first.Check().passed());
  // Unchanged, it writes nothing.
  db_.set_modified(false);
  ASSERT_TRUE(first.WriteBack());
  EXPECT_FALSE(db_.modified());
  EXPECT_EQ(Tp(0, 0)->label, "[ 1 ]  TP_11778_V_27500");
}

TEST_F(TransponderFormTest, NewTransponderIsWrittenByteForByte) {
  // The new record lands at index 3, and WriteBack replaces its tp_id with the lowest id no
  // transponder uses; the comparison covers every stored byte, and no message may be shown.
  auto item = NewTransponder();
  TransponderForm form(db_, nav_.id_usage(), *item, NavFormMode::kNew);
  SetAll(form, {{"Frequency (MHz)", "12345"},
                {"Polarisation", "Vertical"},
                {"Symbol rate (kS/s)", "27500"}});
  ASSERT_TRUE(form.Check().passed());
  ASSERT_TRUE(form.WriteBack());
  EXPECT_EQ(item->record, 3);
  EXPECT_EQ(item->tp_id, 0);  // the lowest id no transponder uses (1, 2 and 5 are)
  EXPECT_EQ(item->label, "[ 3 ]  TP_12345_V_27500");
  EXPECT_EQ(Shown(form, TpF::kName), "[ 3 ]  TP_12345_V_27500");
  EXPECT_EQ(Node(NODE_TP, item->record),
            (std::vector<uint8_t>{0x39, 0x30, 0x6C, 0x6B,     // frq 12345, sym 27500
                                  0x00, 0x00, 0x07, 0x00,     // tp_id 0, sat_id 7
                                  0x01, 0x00, 0x00, 0x00}));  // vertical
  EXPECT_TRUE(prompter_.messages.empty());
}

TEST_F(TransponderFormTest, WithoutPolFieldTheLabelIsHorizontal) {
  // A layout with no pol field: the label shows H even though Vertical can be set and passes
  // Check, while the frequency change still reaches the label.
  NodeTemplate layouts = testing::DemoTemplate();
  testing::SetLayout(layouts, NODE_TP,
                     {testing::Number("frq", 16, 1), testing::Number("sym", 16, 2),
                      testing::Number("tp_id", 16, 3), testing::Number("sat_id", 16, 4)});
  Sandbox box(layouts, prompter_);
  ASSERT_TRUE(box.Open(Channels()));
  NavItem& first = box.Tp(0, 0);
  EXPECT_EQ(first.label, "[ 1 ]  TP_11778_H_27500");
  TransponderForm form(box.db, box.nav.id_usage(), first, NavFormMode::kEdit);
  SetAll(form, {{"Polarisation", "Vertical"}, {"Frequency (MHz)", "11779"}});
  ASSERT_TRUE(form.Check().passed());
  ASSERT_TRUE(form.WriteBack());
  EXPECT_EQ(first.label, "[ 1 ]  TP_11779_H_27500");
}

TEST_F(TransponderFormTest, AnItemWithoutParentIsReported) {
  // An item with no parent still goes through Check: it adds one notice and still reports the
  // symbol rate range problem, since 3000 is within the frequency bounds.
  NavItem orphan;
  orphan.kind = NAV_TP;
  orphan.tp_id = 1;
  TransponderForm form(db_, nav_.id_usage(), orphan, NavFormMode::kNew);
  SetAll(form, {{"Frequency (MHz)", "3000"}, {"Symbol rate (kS/s)", "999"}});
  const FormCheck check = form.Check();
  EXPECT_EQ(check.notices, (std::vector<std::string>{"nItemFather = NULL"}));
  EXPECT_EQ(check.problem, (FormProblem{TpF::kSymbolRate, "Symbol Rate: [1000,  45000]"}));
}

}  // namespace
}  // namespace velmora::form_test
