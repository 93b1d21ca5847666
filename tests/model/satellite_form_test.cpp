/*
 * Exercises the satellite edit form against the fixture database, plus the longitude helpers the
 * form uses. Each form test builds a SatelliteForm from db_, the navigator's id usage, a NavItem
 * and a NavFormMode. It then changes boxes through Set or SetAll, and reads the result through
 * Check, WriteBack and the stored node fields. Check reports the first problem plus any notices,
 * and WriteBack stores the boxes and updates the NavItem's record, id and label. Tests that expect
 * a clean write call Check before WriteBack, and tests that count prompts read prompter_.messages,
 * which the form and the database both append to.
 */
#include "model/satellite_form.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/model/form_fixture.h"

namespace velmora::form_test {
namespace {

using Sets = std::vector<std::pair<std::string, std::string>>;
using SatF = SatelliteForm;

// Opens the shared fixture before each test, so Sat(0) is "Astra" with sat_id 7 and Sat(1) is
// "Hotbird".
class SatelliteFormTest : public FormTest {
 protected:
  void SetUp() override { Open(); }
  // A new satellite record as the navigator's Add gives it.
  std::unique_ptr<NavItem> NewSatellite() {
    // PrepareAdd adds under the selected node, so the satellites root must be selected first; the
    // returned item has record -1 until a WriteBack succeeds.
    nav_.Select(Satellites());
    return nav_.PrepareAdd();
  }
  // Raw text of the stored sat_orbit field, used to check the encoded longitude rather than what
  // the form shows.
  std::string Orbit(int slot) { return Field(NODE_SAT, slot, "sat_orbit"); }
};

TEST(LongitudeTest, EncodesAndDecodesTenthsOfADegree) {
  struct Case {
    double degrees;
    bool west;
    int32_t stored;
    double read_degrees;  // what the stored value reads back as
    bool read_west;
  };
  // East is stored as tenths of a degree (13.0 E gives 130), and West as 3600 minus the tenths
  // (30.0 W gives 3300, 0.1 W gives 3599). So 180 W and 180 E share 1800, which reads back as
  // East. 0 W is 3600, which reads back as West, while 0 E is 0. Digits past the tenth are
  // dropped, so 13.05 stores 130.
  const Case cases[] = {
      {13.0, false, 130, 13.0, false},    {30.0, true, 3300, 30.0, true},
      {3.0, true, 3570, 3.0, true},       {180.0, true, 1800, 180.0, false},
      {0.0, true, 3600, 0.0, true},       {0.0, false, 0, 0.0, false},
      {19.2, false, 192, 19.2, false},    {13.05, false, 130, 13.0, false},  // truncated
      {180.0, false, 1800, 180.0, false}, {0.1, true, 3599, 0.1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.degrees << (c.west ? " W" : " E"));
    EXPECT_EQ(EncodeOrbit({c.degrees, c.west}), c.stored);
    const auto read = DecodeOrbit(c.stored);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->west, c.read_west);
    // Compared through LongitudeText so that a decoded double such as 3.0000000000000004 still
    // matches 3.
    EXPECT_EQ(LongitudeText(read->degrees), LongitudeText(c.read_degrees));
  }
  // Only 0 to 3600 decode; anything outside gives an empty optional.
  EXPECT_FALSE(DecodeOrbit(-1));
  EXPECT_FALSE(DecodeOrbit(3601));
  EXPECT_EQ(LongitudeText(0.0), "0");
  EXPECT_EQ(LongitudeText(3.0000000000000004), "3");
  EXPECT_EQ(LongitudeText(19.2), "19.2");
  // Every tenth typed survives the double arithmetic.
  for (int tenths = 0; tenths <= 1800; ++tenths) {
    // Builds the text a user types, for example tenths 192 gives "19.2".
    const std::string text = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
    ASSERT_EQ(EncodeOrbit({*ParseDecimalNumber(text), false}), tenths) << text;
    ASSERT_EQ(
        EncodeOrbit({*ParseDecimalNumber(LongitudeText(DecodeOrbit(tenths)->degrees)), false}),
        tenths);
  }
}

TEST_F(SatelliteFormTest, NewSatelliteDefaults) {
  auto item = NewSatellite();
  ASSERT_TRUE(item);
  const SatelliteForm form(db_, nav_.id_usage(), *item, NavFormMode::kNew);
  // The navigator label is set when the form is built, not by WriteBack.
  EXPECT_EQ(item->label, "New Satellite");  // at once, before any OK
  const Sets shown = {{"Satellite name", "New Satellite"},
                      {"LNB type", "Standard"},
                      {"First local-oscillator frequency", "5150 MHz"},
                      {"Second local-oscillator frequency", "<none>"},
                      {"Satellite position", "0"},
                      {"Satellite longitude", "0"},
                      {"East/West", "East"},
                      {"DiSEqC", "Disable"},
                      {"22K", "OFF"},
                      {"0 / 12V", "0 V"},
                      {"Tone burst", "OFF"}};
  ASSERT_EQ(form.box_count(), SatF::kBoxCount);
  for (const auto& [label, value] : shown) {
    ASSERT_NE(form.FindBox(label), kNoBox) << label;
    EXPECT_EQ(Shown(form, form.FindBox(label)), value) << label;
  }
  EXPECT_FALSE(form.box(SatF::kHighFrequency).enabled);
  EXPECT_TRUE(form.box(SatF::kHighFrequency).rows.empty());
  EXPECT_EQ(form.box(SatF::kLowFrequency).rows.size(), 12u);
  // Name input is capped at 17 characters.
  EXPECT_EQ(form.box(SatF::kDiseqc).rows.size(), 31u);
  EXPECT_EQ(form.box(SatF::kName).max_length, 17);
}

TEST_F(SatelliteFormTest, LnbTypeRefillsTheFrequencyLists) {
  auto item = NewSatellite();
  SatelliteForm form(db_, nav_.id_usage(), *item, NavFormMode::kNew);
  struct Step {
    const char* type;
    const char* low;
    const char* high;
    bool high_enabled;
  };
  // Every change of LNB type refills both frequency lists and selects their first rows. Standard
  // always leaves the second list empty and disabled, while Universal and User enable it.
  const Step steps[] = {{"Universal", "9750 MHz", "10600 MHz", true},
                        {"Standard", "5150 MHz", "<none>", false},
                        {"User", "5150 MHz", "5750 MHz", true},
                        {"Universal", "9750 MHz", "10600 MHz", true}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.type);
    ASSERT_EQ(form.Set("LNB type", s.type), SetResult::kOk);
    EXPECT_EQ(Shown(form, SatF::kLowFrequency), s.low);
    EXPECT_EQ(Shown(form, SatF::kHighFrequency), s.high);
    EXPECT_EQ(form.box(SatF::kHighFrequency).enabled, s.high_enabled);
  }
  // Choosing the type it already has refills nothing.
  ASSERT_EQ(form.Set("Second local-oscillator frequency", "11300 MHz"), SetResult::kOk);
  ASSERT_EQ(form.Set("LNB type", "Universal"), SetResult::kOk);
  EXPECT_EQ(Shown(form, SatF::kHighFrequency), "11300 MHz");
  ASSERT_EQ(form.Set("LNB type", "Standard"), SetResult::kOk);
  EXPECT_EQ(form.Set("Second local-oscillator frequency", "10600 MHz"), SetResult::kNoSuchRow);
}

TEST_F(SatelliteFormTest, ChecksInTheDialogsOrder) {
  struct Case {
    const char* name;
    Sets sets;
    std::optional<FormProblem> problem;
  };
  const auto problem = [](int box, std::string_view text) {
    return std::optional<FormProblem>(FormProblem{box, std::string(text)});
  };
  // Position must be an integer in 0..59, and longitude a number in 0.0..180.0. Position is
  // checked before longitude, so with both wrong only the position is reported. An empty name is
  // reported without a box and comes before the range checks. Names are compared with other
  // satellites after trimming and with case kept, so " Astra\t" clashes but "astra" does not.
  const Case cases[] = {
      {"defaults", {}, std::nullopt},
      {"position 59, longitude 180",
       {{"Satellite position", "59"}, {"Satellite longitude", "180.0"}},
       std::nullopt},
      {"position 60",
       {{"Satellite position", "60"}},
       problem(SatF::kPosition, "Satellite Position: [0,  59]")},
      {"position -1",
       {{"Satellite position", "-1"}},
       problem(SatF::kPosition, "Satellite Position: [0,  59]")},
      {"longitude 180.05",
       {{"Satellite longitude", "180.05"}},
       problem(SatF::kLongitude, "Satellite Longitude: [0.0,  180.0]")},
      {"longitude -0.1",
       {{"Satellite longitude", "-0.1"}},
       problem(SatF::kLongitude, "Satellite Longitude: [0.0,  180.0]")},
      {"position before longitude",
       {{"Satellite longitude", "200"}, {"Satellite position", "60"}},
       problem(SatF::kPosition, "Satellite Position: [0,  59]")},
      {"position not a number",
       {{"Satellite position", "5.5"}},
       problem(SatF::kPosition, "Please enter an integer.")},
      {"longitude not a number",
       {{"Satellite longitude", "13,0"}},
       problem(SatF::kLongitude, "Please enter a number.")},
      {"longitude inf",
       {{"Satellite longitude", "inf"}},
       problem(SatF::kLongitude, "Please enter a number.")},
      {"empty name",
       {{"Satellite name", ""}, {"Satellite position", "60"}},
       problem(kNoBox, "Empty satellite name!")},
      {"another satellite's name",
       {{"Satellite name", "Hotbird"}},
       problem(SatF::kName, "Satellite name existed!")},
      {"trimmed duplicate",
       {{"Satellite name", " Astra\t"}},
       problem(SatF::kName, "Satellite name existed!")},
      {"names are case-sensitive", {{"Satellite name", "astra"}}, std::nullopt},
      {"blank name", {{"Satellite name", "  "}}, problem(SatF::kName, "Satellite name existed!")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh item and form per case, so Sets from one case do not carry into the next.
    auto item = NewSatellite();
    SatelliteForm form(db_, nav_.id_usage(), *item, NavFormMode::kNew);
    SetAll(form, c.sets);
    const FormCheck check = form.Check();
    EXPECT_TRUE(check.notices.empty());
    EXPECT_EQ(check.problem, c.problem);
  }
  // Editing a satellite does not compare it with itself.
  SatelliteForm edit(db_, nav_.id_usage(), *Sat(0), NavFormMode::kEdit);
  EXPECT_EQ(Shown(edit, SatF::kName), "Astra");
  EXPECT_TRUE(edit.Check().passed());
}

// A NavItem with no parent and record -1 still checks. The missing parent is only a notice, so
// passed() stays true, and the notice is kept alongside a later range problem. ShowFormCheck
// prompts the notices first and the problem last.
TEST_F(SatelliteFormTest, AnItemWithoutParentIsReportedAndStillChecked) {
  NavItem orphan;
  orphan.kind = NAV_SATELLITE;
  orphan.record = -1;
  SatelliteForm form(db_, nav_.id_usage(), orphan, NavFormMode::kNew);
  FormCheck check = form.Check();
  EXPECT_EQ(check.notices, (std::vector<std::string>{"nItemFather = NULL"}));
  EXPECT_TRUE(check.passed());
  ASSERT_EQ(form.Set("Satellite position", "60"), SetResult::kOk);
  check = form.Check();
  EXPECT_EQ(check.notices.size(), 1u);
  EXPECT_EQ(check.problem, (FormProblem{SatF::kPosition, "Satellite Position: [0,  59]"}));
  ShowFormCheck(check, prompter_);
  EXPECT_EQ(prompter_.messages,
            (std::vector<std::string>{"nItemFather = NULL", "Satellite Position: [0,  59]"}));
}

TEST_F(SatelliteFormTest, NewSatelliteIsWrittenByteForByte) {
  auto item = NewSatellite();
  SatelliteForm form(db_, nav_.id_usage(), *item, NavFormMode::kNew);
  SetAll(form, {{"Satellite name", "Hispasat"},
                {"LNB type", "Universal"},
                {"Satellite position", "5"},
                {"Satellite longitude", "30.0"},
                {"East/West", "West"},
                {"DiSEqC", "3/4"},
                {"22K", "ON"},
                {"0 / 12V", "12 V"},
                {"Tone burst", "B"}});
  ASSERT_TRUE(form.Check().passed());
  // Cleared so that the expectation below proves WriteBack itself marks the database modified.
  db_.set_modified(false);
  ASSERT_TRUE(form.WriteBack());
  // The new node goes to slot 2, after the fixture's Sat(0) and Sat(1).
  EXPECT_EQ(item->record, 2);
  EXPECT_EQ(item->sat_id, 0);  // the lowest id no satellite uses (3 and 7 are)
  EXPECT_EQ(item->label, "Hispasat");
  EXPECT_TRUE(db_.modified());
  // The name is stored as a zero byte before each character and padded with zeros to 34 bytes; the
  // packed fields described by the comments follow it.
  std::vector<uint8_t> expected = {0, 'H', 0, 'i', 0, 's', 0, 'p', 0, 'a', 0, 's', 0, 'a', 0, 't'};
  expected.resize(34, 0);
  const std::vector<uint8_t> rest = {
      0x00, 0x00,              // sat_id 0
      0xE4, 0x0C, 0x16, 0x92,  // orbit 3300, Universal, position 5, DiSEqC type 2 port 2, 22K on
      0x05, 0x00, 0x16, 0x26,  // 12 V, tone burst B, low 9750
      0x68, 0x29, 0x00, 0x00,  // high 10600
  };
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(Node(NODE_SAT, item->record), expected);
  EXPECT_TRUE(prompter_.messages.empty());
  // The next new satellite takes the next free id.
  auto second = NewSatellite();
  SatelliteForm next(db_, nav_.id_usage(), *second, NavFormMode::kNew);
  ASSERT_TRUE(next.WriteBack());
  EXPECT_EQ(second->sat_id, 1);
}

TEST_F(SatelliteFormTest, DiseqcRowsWriteTypeAndPort) {
  struct Case {
    const char* row;
    const char* type;
    const char* port;
  };
  // A row "k/n" writes port k-1, and types 1 to 4 for n of 2, 4, 8 and 16. For example "3/4"
  // writes type 2 and port 2, while "Disable" writes 0 and 0. These four groups plus Disable give
  // the 31 rows counted above.
  const Case cases[] = {{"Disable", "0", "0"}, {"2/2", "1", "1"},  {"3/4", "2", "2"},
                        {"8/8", "3", "7"},     {"1/16", "4", "0"}, {"16/16", "4", "15"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    SatelliteForm form(db_, nav_.id_usage(), *Sat(0), NavFormMode::kEdit);
    ASSERT_EQ(form.Set("DiSEqC", c.row), SetResult::kOk);
    ASSERT_TRUE(form.WriteBack());
    EXPECT_EQ(Field(NODE_SAT, 0, "DiSEqC_type"), c.type);
    EXPECT_EQ(Field(NODE_SAT, 0, "DiSEqC_port"), c.port);
    // And the stored pair selects the row again.
    EXPECT_EQ(
        Shown(SatelliteForm(db_, nav_.id_usage(), *Sat(0), NavFormMode::kEdit), SatF::kDiseqc),
        c.row);
  }
  // A type no row has leaves the list without a selection, and OK keeps it.
  SetField(NODE_SAT, 0, "DiSEqC_type", "5");
  SatelliteForm form(db_, nav_.id_usage(), *Sat(0), NavFormMode::kEdit);
  EXPECT_EQ(form.box(SatF::kDiseqc).selected, -1);
  ASSERT_TRUE(form.WriteBack());
  EXPECT_EQ(Field(NODE_SAT, 0, "DiSEqC_type"), "5");
}

TEST_F(SatelliteFormTest, EditLoadsTheStoredSatellite) {
  // Stored lnb_type 32 shows as Universal and sat_orbit 3570 as 3 West (3600 - 30 tenths). DiSEqC
  // type 4 with port 15 selects "16/16".
  const Sets stored = {{"lnb_type", "32"},    {"lnb_low", "9750"},   {"lnb_high", "10600"},
                       {"position", "12"},    {"sat_orbit", "3570"}, {"DiSEqC_type", "4"},
                       {"DiSEqC_port", "15"}, {"k22", "1"},          {"v12", "0"},
                       {"toneburst", "1"}};
  for (const auto& [name, value] : stored) SetField(NODE_SAT, 1, name, value);
  const SatelliteForm form(db_, nav_.id_usage(), *Sat(1), NavFormMode::kEdit);
  const Sets shown = {{"Satellite name", "Hotbird"},
                      {"LNB type", "Universal"},
                      {"First local-oscillator frequency", "9750 MHz"},
                      {"Second local-oscillator frequency", "10600 MHz"},
                      {"Satellite position", "12"},
                      {"Satellite longitude", "3"},
                      {"East/West", "West"},
                      {"DiSEqC", "16/16"},
                      {"22K", "ON"},
                      {"0 / 12V", "0 V"},
                      {"Tone burst", "A"}};
  for (const auto& [label, value] : shown)
    EXPECT_EQ(Shown(form, form.FindBox(label)), value) << label;
  EXPECT_TRUE(form.box(SatF::kHighFrequency).enabled);

  struct LnbCase {
    const char* type;
    const char* low;
    const char* low_shown;
    const char* high_shown;
    bool high_enabled;
  };
  // Each stored type refills the lists before the stored frequency is selected. Type 0 (Standard)
  // selects 10750 in its single list. Type 16 enables the second list and shows 10600. Type 8
  // matches no type, so neither list gets a selection although lnb_low holds 9750.
  const LnbCase lnbs[] = {
      {"0", "10750", "10750 MHz", "<none>", false},  // Standard: one list
      {"16", "5150", "5150 MHz", "10600 MHz", true},
      {"8", "9750", "<none>", "<none>", false},  // no such type: lists as at the start
  };
  for (const auto& c : lnbs) {
    SCOPED_TRACE(c.type);
    SetField(NODE_SAT, 1, "lnb_type", c.type);
    SetField(NODE_SAT, 1, "lnb_low", c.low);
    const SatelliteForm f(db_, nav_.id_usage(), *Sat(1), NavFormMode::kEdit);
    EXPECT_EQ(Shown(f, SatF::kLowFrequency), c.low_shown);
    EXPECT_EQ(f.box(SatF::kLowFrequency).rows.size(), 12u);
    EXPECT_EQ(Shown(f, SatF::kHighFrequency), c.high_shown);
    EXPECT_EQ(f.box(SatF::kHighFrequency).enabled, c.high_enabled);
  }
  EXPECT_TRUE(prompter_.messages.empty());
}

TEST_F(SatelliteFormTest, LongitudeThroughTheForm) {
  struct Case {
    const char* longitude;
    const char* east_west;
    const char* stored;
    const char* shown;
    const char* shown_side;
  };
  // The 180 W case stores 1800 and reopens as East. The 0 W case stores 3600 and reopens as West.
  // A whole number such as "42" is accepted and stored as 420.
  const Case cases[] = {{"13.0", "East", "130", "13", "East"},
                        {"30.0", "West", "3300", "30", "West"},
                        {"180.0", "West", "1800", "180", "East"},
                        {"0.0", "West", "3600", "0", "West"},
                        {"42", "East", "420", "42", "East"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.longitude << " " << c.east_west);
    SatelliteForm form(db_, nav_.id_usage(), *Sat(0), NavFormMode::kEdit);
    SetAll(form, {{"Satellite longitude", c.longitude}, {"East/West", c.east_west}});
    ASSERT_TRUE(form.Check().passed());
    ASSERT_TRUE(form.WriteBack());
    EXPECT_EQ(Orbit(0), c.stored);
    const SatelliteForm reopened(db_, nav_.id_usage(), *Sat(0), NavFormMode::kEdit);
    EXPECT_EQ(Shown(reopened, SatF::kLongitude), c.shown);
    EXPECT_EQ(Shown(reopened, SatF::kEastWest), c.shown_side);
  }
  // A stored value beyond 3600 is reported and leaves the boxes as they were.
  SetField(NODE_SAT, 0, "sat_orbit", "3700");
  const SatelliteForm bad(db_, nav_.id_usage(), *Sat(0), NavFormMode::kEdit);
  EXPECT_EQ(prompter_.messages, (std::vector<std::string>{"BUG"}));
  EXPECT_EQ(Shown(bad, SatF::kLongitude), "0");
  EXPECT_EQ(Shown(bad, SatF::kEastWest), "East");
}

TEST_F(SatelliteFormTest, StandardLeavesTheSecondFrequencyAlone) {
  // Starting from Universal (32) with a stored second frequency of 11300, the form passes through
  // Universal to Standard. Standard writes type 0 and its first low row 5150, and the stored
  // lnb_high stays untouched.
  SetField(NODE_SAT, 0, "lnb_type", "32");
  SetField(NODE_SAT, 0, "lnb_high", "11300");
  SatelliteForm form(db_, nav_.id_usage(), *Sat(0), NavFormMode::kEdit);
  SetAll(form, {{"LNB type", "Universal"}, {"LNB type", "Standard"}});
  EXPECT_EQ(Shown(form, SatF::kLowFrequency), "5150 MHz");
  EXPECT_FALSE(form.box(SatF::kHighFrequency).enabled);
  ASSERT_TRUE(form.WriteBack());
  EXPECT_EQ(Field(NODE_SAT, 0, "lnb_type"), "0");
  EXPECT_EQ(Field(NODE_SAT, 0, "lnb_low"), "5150");
  EXPECT_EQ(Field(NODE_SAT, 0, "lnb_high"), "11300");
}

TEST_F(SatelliteFormTest, EditWritesOnlyChangesAndResetReloads) {
  // WriteBack on an unchanged edit form writes no bytes and leaves the modified flag clear.
  SatelliteForm form(db_, nav_.id_usage(), *Sat(0), NavFormMode::kEdit);
  const std::vector<uint8_t> before = Node(NODE_SAT, 0);
  db_.set_modified(false);
  ASSERT_TRUE(form.WriteBack());
  EXPECT_FALSE(db_.modified());
  EXPECT_EQ(Node(NODE_SAT, 0), before);

  SetAll(form, {{"Satellite name", "Astra 2"}, {"Satellite position", "7"}, {"22K", "ON"}});
  // Reset drops the pending Sets and reloads the boxes from the stored record.
  form.Reset();
  EXPECT_EQ(Shown(form, SatF::kName), "Astra");
  EXPECT_EQ(Shown(form, SatF::kPosition), "0");
  EXPECT_EQ(Shown(form, SatF::k22k), "OFF");

  SetAll(form, {{"Satellite name", "Astra 2"}});
  ASSERT_TRUE(form.WriteBack());
  EXPECT_TRUE(db_.modified());
  EXPECT_EQ(Sat(0)->label, "Astra 2");
  EXPECT_EQ(Field(NODE_SAT, 0, "satname"), "Astra 2");
  // Renaming keeps the record's existing sat_id.
  EXPECT_EQ(Field(NODE_SAT, 0, "sat_id"), "7");
}

TEST_F(SatelliteFormTest, NoRoomForANodeWritesNothing) {
  // The sandbox starts with two satellites and three services.
  ChannelPlan plan = Channels();
  plan.services.resize(3);
  Sandbox box(testing::DemoTemplate(), prompter_);
  ASSERT_TRUE(box.Open(plan, 760));
  // Fill the image with services, then with the smaller transponders.
  for (int kind : {NODE_PROG, NODE_TP}) {
    while (box.db.image().AllocNode(kind, box.db.layouts(), prompter_)) {
    }
  }
  box.nav.Select(box.tree.FindRoot(NAV_SATELLITES));
  auto item = box.nav.PrepareAdd();
  SatelliteForm form(box.db, box.nav.id_usage(), *item, NavFormMode::kNew);
  EXPECT_FALSE(form.WriteBack());
  // A failed allocation is prompted and nothing changes. The item keeps record -1, the live
  // satellite count stays 2, and id 0 is not marked as used.
  EXPECT_EQ(prompter_.messages, (std::vector<std::string>{"AllocNode for Satellite failed"}));
  EXPECT_EQ(item->record, -1);
  EXPECT_EQ(box.db.image().LiveCount(NODE_SAT), 2);
  EXPECT_FALSE(box.nav.id_usage().SatelliteIdUsed(0));
}

}  // namespace
}  // namespace velmora::form_test
