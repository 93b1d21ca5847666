/*
 * Exercises ServiceForm, the model behind the dialog that adds, inserts or edits one service,
 * against the database that the FormTest fixture opens. Each test builds a form on the first
 * transponder's service list, drives its boxes by label through Set or SetAll, and then reads back
 * Shown values, enabled states, Check's first problem, and, after WriteBack, the stored node
 * bytes, fields, slots and order numbers. The expectations cover several behaviours: defaults that
 * follow the type filter, a Video PID that follows the service type, a Service ID that disables
 * the PID boxes, insert renumbering that bubbles order numbers along the list, and a failed node
 * allocation that leaves the image untouched.
 */
#include "model/service_form.h"

#include <gtest/gtest.h>

#include <optional>

#include "model/service_database.h"
#include "tests/model/form_fixture.h"

namespace velmora::form_test {
namespace {

using Sets = std::vector<std::pair<std::string, std::string>>;
using SF = ServiceForm;

// Adds helpers on top of FormTest that all target the first satellite's first transponder, so
// every form here works on the same three-service list.
class ServiceFormTest : public FormTest {
 protected:
  // Open comes from FormTest; every test below assumes the plan's services are already in the
  // database when it starts.
  void SetUp() override { Open(); }
  // Astra's first transponder: One, Two, Three with order numbers 0, 1, 2.
  NavItem& FirstTp() {
    // ShowList builds and stores the item's service list, so services.services holds slots before
    // the form or ListOrderNumbers reads it.
    view_.ShowList(Tp(0, 0));
    return *Tp(0, 0);
  }
  // The position is a row in the transponder list. In add mode it is not kept: the form appends at
  // the end, so position 1 becomes 3 on a three-row list.
  ServiceForm Form(ServiceFormMode mode, int position = 0, int filter = kFilterAll) {
    return ServiceForm(db_, FirstTp(), position, mode, filter);
  }
  // Boxes that let a TV service pass every check.
  static Sets InRange() {
    // Video and PCR share 100 and Audio PID 1 is 101. These values lie inside both the TV range
    // [32, 8190] and the [32, 8191] ranges, so a TV service passes Check without further sets.
    return {{"Video PID", "100"}, {"Audio PID 1", "101"}, {"PCR PID", "100"}};
  }
  // Lists the order number stored in each slot's node, in the list's current slot order. Tests can
  // then see the order of the list and its numbering side by side.
  std::vector<int> ListOrderNumbers(const NavItem& item) {
    std::vector<int> out;
    // Precondition: the item's services must already hold a built list, because it is dereferenced
    // without a check.
    for (int32_t slot : item.services.services->slots()) out.push_back(Order(slot));
    return out;
  }
};

// The SF box constants follow dialog order, so looking up each label in array order must return
// exactly its index from 0 to kBoxCount minus 1.
TEST_F(ServiceFormTest, BoxesCarryTheDialogsLabelsKindsAndRows) {
  const ServiceForm form = Form(ServiceFormMode::kAdd);
  const char* labels[] = {"Service name", "Service type", "Video PID", "Audio PID 1",
                          "Audio PID 2",  "Audio PID 3",  "PCR PID",   "Favourite group",
                          "Scrambled",    "Factory",      "Service ID"};
  ASSERT_EQ(form.box_count(), SF::kBoxCount);
  for (int i = 0; i < SF::kBoxCount; ++i) EXPECT_EQ(form.FindBox(labels[i]), i) << labels[i];
  EXPECT_EQ(form.FindBox("service name"), kNoBox);  // labels are case-sensitive
  // The name box takes at most 17 characters. Longer text gives SetResult::kTooLong, as
  // ServiceIdDisablesThePidBoxes shows.
  EXPECT_EQ(form.box(SF::kName).max_length, 17);
  EXPECT_EQ(form.box(SF::kServiceId).kind, BoxKind::kUnsigned);
  // There are nine rows: None plus eight groups. Each group row stores a single bit value, so row
  // 3 stores 4 and row 8 stores 128, matching the favourite mapping in the list view tests.
  ASSERT_EQ(form.box(SF::kFavorite).rows.size(), 9u);
  EXPECT_EQ(form.box(SF::kFavorite).rows[3].label, "Favorite Group 3");
  EXPECT_EQ(form.box(SF::kFavorite).rows[3].value, 4);
  EXPECT_EQ(form.box(SF::kFavorite).rows[8].value, 128);
}

TEST_F(ServiceFormTest, NewServiceDefaultsFollowTheTypeFilter) {
  struct Case {
    ServiceFormMode mode;
    int filter;
    const char* type;
    bool type_enabled;
    const char* video;
    bool video_enabled;
  };
  // A TV or Radio filter fixes the service type and disables the Type box. Only the all filter
  // leaves the type choosable. Radio also puts 8191 into a disabled Video PID box.
  const Case cases[] = {
      {ServiceFormMode::kAdd, kFilterTv, "TV", false, "0", true},
      {ServiceFormMode::kAdd, kFilterAll, "TV", true, "0", true},
      {ServiceFormMode::kAdd, kFilterRadio, "Radio", false, "8191", false},
      {ServiceFormMode::kInsert, kFilterTv, "TV", false, "0", true},
      {ServiceFormMode::kInsert, kFilterRadio, "Radio", false, "8191", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "mode " << static_cast<int>(c.mode) << " filter " << c.filter);
    // Row 1 is used in both modes. Only insert keeps it as the position; add moves to the end.
    const ServiceForm form = Form(c.mode, 1, c.filter);
    EXPECT_EQ(Shown(form, SF::kName), "New Channel");
    EXPECT_EQ(Shown(form, SF::kType), c.type);
    EXPECT_EQ(form.box(SF::kType).enabled, c.type_enabled);
    EXPECT_EQ(Shown(form, SF::kVideoPid), c.video);
    EXPECT_EQ(form.box(SF::kVideoPid).enabled, c.video_enabled);
    // Whatever the type, the audio, PCR and Service ID boxes of a new service start at 0 and stay
    // enabled.
    for (int box : {SF::kAudioPid1, SF::kAudioPid2, SF::kAudioPid3, SF::kPcrPid, SF::kServiceId}) {
      EXPECT_EQ(Shown(form, box), "0");
      EXPECT_TRUE(form.box(box).enabled);
    }
    EXPECT_EQ(Shown(form, SF::kFavorite), "None");
    EXPECT_EQ(Shown(form, SF::kScrambled), "No");
    EXPECT_EQ(Shown(form, SF::kFactory), "No");
  }
  // Add goes to the end of the list, insert before its position.
  EXPECT_EQ(Form(ServiceFormMode::kAdd, 1).position(), 3);
  // Insert keeps the row it was given, so the new service lands before the service that is now at
  // row 1.
  EXPECT_EQ(Form(ServiceFormMode::kInsert, 1).position(), 1);
}

TEST_F(ServiceFormTest, ChecksInTheDialogsOrder) {
  struct Case {
    const char* name;
    int filter;
    Sets sets;
    std::optional<FormProblem> problem;
  };
  const auto problem = [](int box, std::string_view text) {
    return std::optional<FormProblem>(FormProblem{box, std::string(text)});
  };
  // Check reports only the first problem and never moves on. TV video must lie in [32, 8190] and
  // radio video in [32, 8191]. Audio 2 and 3 may also be 0. The message texts, with their doubled
  // blanks, must match exactly. In "decimal PID" the Video PID is still at its default 0, yet the
  // PCR parse error is the one reported, so every box is parsed before any range is checked. Any
  // non-zero Service ID skips the PID checks but not the name check, and kNoBox means the focus
  // stays where it is.
  const Case cases[] = {
      {"all in range", kFilterAll, InRange(), std::nullopt},
      {"TV video 8190",
       kFilterAll,
       {{"Video PID", "8190"}, {"Audio PID 1", "32"}, {"PCR PID", "8191"}},
       std::nullopt},
      {"TV video 8191",
       kFilterAll,
       {{"Video PID", "8191"}, {"Audio PID 1", "32"}, {"PCR PID", "32"}},
       problem(SF::kVideoPid, "Video Pid: [32,  8190]")},
      {"TV video 31",
       kFilterTv,
       {{"Video PID", "31"}},
       problem(SF::kVideoPid, "Video Pid: [32,  8190]")},
      {"radio defaults in range",
       kFilterRadio,
       {{"Audio PID 1", "8191"}, {"PCR PID", "8191"}},
       std::nullopt},
      {"radio puts 8191 back",
       kFilterAll,
       {{"Video PID", "31"}, {"Service type", "Radio"}, {"Audio PID 1", "40"}, {"PCR PID", "40"}},
       std::nullopt},
      // A Service ID set and cleared again enables every PID box, the Video
      // PID of a radio service too.
      {"radio video 31",
       kFilterAll,
       {{"Service type", "Radio"},
        {"Service ID", "5"},
        {"Service ID", "0"},
        {"Video PID", "31"},
        {"Audio PID 1", "40"},
        {"PCR PID", "40"}},
       problem(SF::kVideoPid, "Video Pid: [32,  8191]")},
      {"audio 1 below",
       kFilterAll,
       {{"Video PID", "100"}, {"Audio PID 1", "31"}},
       problem(SF::kAudioPid1, "Audio Pid1:  [32,  8191]")},
      {"audio 1 zero",
       kFilterAll,
       {{"Video PID", "100"}, {"Audio PID 1", "0"}},
       problem(SF::kAudioPid1, "Audio Pid1:  [32,  8191]")},
      {"audio 1 above",
       kFilterAll,
       {{"Video PID", "100"}, {"Audio PID 1", "8192"}},
       problem(SF::kAudioPid1, "Audio Pid1:  [32,  8191]")},
      {"audio 2 zero",
       kFilterAll,
       {{"Video PID", "100"}, {"Audio PID 1", "101"}, {"Audio PID 2", "0"}, {"PCR PID", "100"}},
       std::nullopt},
      {"audio 2 = 31",
       kFilterAll,
       {{"Video PID", "100"}, {"Audio PID 1", "101"}, {"Audio PID 2", "31"}},
       problem(SF::kAudioPid2, "Audio Pid2:  0 or [32,  8191]")},
      {"audio 3 above",
       kFilterAll,
       {{"Video PID", "100"}, {"Audio PID 1", "101"}, {"Audio PID 3", "8192"}},
       problem(SF::kAudioPid3, "Audio Pid3:  0 or [32,  8191]")},
      {"PCR zero",
       kFilterAll,
       {{"Video PID", "100"}, {"Audio PID 1", "101"}},
       problem(SF::kPcrPid, "PCR Pid: [32,  8191]")},
      {"PCR above",
       kFilterAll,
       {{"Video PID", "100"}, {"Audio PID 1", "101"}, {"PCR PID", "8192"}},
       problem(SF::kPcrPid, "PCR Pid: [32,  8191]")},
      {"empty name, focus stays",
       kFilterAll,
       {{"Service name", ""}},
       problem(kNoBox, "Empty channel name!")},
      {"a name of blanks is a name",
       kFilterAll,
       {{"Service name", " "}, {"Video PID", "100"}, {"Audio PID 1", "101"}, {"PCR PID", "100"}},
       std::nullopt},
      {"unreadable video before the name",
       kFilterAll,
       {{"Service name", ""}, {"Video PID", "1x"}},
       problem(SF::kVideoPid, "Please enter an integer.")},
      {"decimal PID",
       kFilterAll,
       {{"PCR PID", "12.5"}},
       problem(SF::kPcrPid, "Please enter an integer.")},
      {"blanks and sign",
       kFilterAll,
       {{"Video PID", " +100 "}, {"Audio PID 1", "101\t"}, {"PCR PID", "100"}},
       std::nullopt},
      {"negative service id",
       kFilterAll,
       {{"Service ID", "-1"}},
       problem(SF::kServiceId, "Please enter a positive integer.")},
      {"service id 5 skips the PIDs", kFilterAll, {{"Service ID", "5"}}, std::nullopt},
      {"service id 5 with audio 9000",
       kFilterAll,
       {{"Audio PID 1", "9000"}, {"Service ID", "5"}},
       std::nullopt},
      {"service id 5, empty name",
       kFilterAll,
       {{"Service name", ""}, {"Service ID", "5"}},
       problem(kNoBox, "Empty channel name!")},
  };
  // In "radio puts 8191 back", the 31 typed into Video PID is replaced by 8191 when the type turns
  // to Radio, which is why that case passes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh add form for every case, at position 0, so sets from one case never carry over into
    // the next.
    ServiceForm form = Form(ServiceFormMode::kAdd, 0, c.filter);
    SetAll(form, c.sets);
    const FormCheck check = form.Check();
    // None of these inputs produce notices; only the problem differs from case to case.
    EXPECT_TRUE(check.notices.empty());
    EXPECT_EQ(check.problem, c.problem);
  }
}

TEST_F(ServiceFormTest, TypeReactsOnTheVideoPid) {
  // Service Type 0 is Radio, as ListCellText shows it, so row 1 becomes a radio service with a
  // stored Video PID of 513.
  SetField(NODE_PROG, 1, "Video Pid", "513");
  SetField(NODE_PROG, 1, "Service Type", "0");

  // Edit: Radio puts 8191 and disables; TV takes the stored PID back.
  ServiceForm edit = Form(ServiceFormMode::kEdit, 1);
  // Editing a radio service keeps the stored 513 on show rather than 8191, but the box is
  // disabled.
  EXPECT_EQ(Shown(edit, SF::kType), "Radio");
  EXPECT_FALSE(edit.box(SF::kVideoPid).enabled);
  EXPECT_EQ(Shown(edit, SF::kVideoPid), "513");
  // Turning the service to TV enables the Video PID box again, so the 600 that follows is
  // accepted.
  EXPECT_EQ(edit.Set("Service type", "TV"), SetResult::kOk);
  EXPECT_TRUE(edit.box(SF::kVideoPid).enabled);
  EXPECT_EQ(edit.Set("Video PID", "600"), SetResult::kOk);
  // Going back to Radio writes 8191 over the entered 600 and disables the box again.
  EXPECT_EQ(edit.Set("Service type", "Radio"), SetResult::kOk);
  EXPECT_EQ(Shown(edit, SF::kVideoPid), "8191");
  EXPECT_FALSE(edit.box(SF::kVideoPid).enabled);
  // A disabled box refuses any new value with kDisabled, but setting the value it already shows
  // returns kOk.
  EXPECT_EQ(edit.Set("Video PID", "600"), SetResult::kDisabled);
  EXPECT_EQ(edit.Set("Video PID", "8191"), SetResult::kOk);  // its own value is fine
  // TV brings back the stored 513, not the 600 typed earlier, because the value is taken from the
  // stored service.
  EXPECT_EQ(edit.Set("Service type", "TV"), SetResult::kOk);
  EXPECT_EQ(Shown(edit, SF::kVideoPid), "513");

  // Insert before row 1 takes that service's PID; add has none and keeps 8191.
  ServiceForm insert = Form(ServiceFormMode::kInsert, 1);
  // Insert has no stored node of its own. On the way back to TV it takes 513 from the service at
  // its position, row 1.
  ASSERT_EQ(insert.Set("Service type", "Radio"), SetResult::kOk);
  ASSERT_EQ(insert.Set("Service type", "TV"), SetResult::kOk);
  EXPECT_EQ(Shown(insert, SF::kVideoPid), "513");
  ServiceForm add = Form(ServiceFormMode::kAdd);
  ASSERT_EQ(add.Set("Service type", "Radio"), SetResult::kOk);
  ASSERT_EQ(add.Set("Service type", "TV"), SetResult::kOk);
  // Add has no service to borrow a PID from, so the radio 8191 stays in the box, now enabled, and
  // fails the TV range [32, 8190].
  EXPECT_EQ(Shown(add, SF::kVideoPid), "8191");
  EXPECT_TRUE(add.box(SF::kVideoPid).enabled);
  EXPECT_EQ(add.Check().problem, (FormProblem{SF::kVideoPid, "Video Pid: [32,  8190]"}));
}

TEST_F(ServiceFormTest, ServiceIdDisablesThePidBoxes) {
  const int pids[] = {SF::kVideoPid, SF::kAudioPid1, SF::kAudioPid2, SF::kAudioPid3, SF::kPcrPid};
  struct Case {
    const char* id;
    bool pids_enabled;
  };
  // Read as the template numbers are: decimal or "0x" hexadecimal.
  const Case cases[] = {{"5", false}, {"0x10", false}, {"0", true}, {"", true}, {"0x0", true}};
  // One form is reused for all cases, so each Set flips the state left by the previous case.
  // Non-zero ids disable all five PID boxes; 0, empty and "0x0" enable them again.
  ServiceForm form = Form(ServiceFormMode::kAdd);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(form.Set("Service ID", c.id), SetResult::kOk);
    for (int box : pids) EXPECT_EQ(form.box(box).enabled, c.pids_enabled) << box;
  }
  // With Service ID 7 the PID boxes are disabled again, so the audio set right after it is
  // refused.
  EXPECT_EQ(form.Set("Service ID", "7"), SetResult::kOk);
  EXPECT_EQ(form.Set("Audio PID 2", "40"), SetResult::kDisabled);
  // This name is one character over the 17-character limit.
  EXPECT_EQ(form.Set("Service name", "Long name of 18 ch"), SetResult::kTooLong);
  // The literal is split after the \x9C escape because a hex escape would otherwise also consume
  // the following "b", which is a hex digit.
  EXPECT_EQ(form.Set("Service name",
                     "Kanal \xC3\x9C"
                     "bersicht"),
            SetResult::kOk);  // 17 characters
  // Only None and groups 1 to 8 exist as rows, so "Favorite Group 9" matches no row.
  EXPECT_EQ(form.Set("Favourite group", "Favorite Group 9"), SetResult::kNoSuchRow);
  // The box label is spelled "Favourite group", so this spelling finds no box at all.
  EXPECT_EQ(form.Set("Favorite group", "None"), SetResult::kNoSuchBox);
}

TEST_F(ServiceFormTest, EditLoadsTheStoredService) {
  const Sets stored = {{"Video Pid", "1001"}, {"Audio Pid1", "1002"}, {"Audio Pid2", "1003"},
                       {"Audio Pid3", "0"},   {"PCR Pid", "1004"},    {"Favorite Group", "4"},
                       {"Scramble", "1"},     {"Factory", "0"},       {"Service Type", "1"}};
  // These are node field names, which differ from the dialog labels. Favorite Group 4 is the bit
  // of group 3, and Service Type 1 is TV.
  for (const auto& [name, value] : stored) SetField(NODE_PROG, 2, name, value);

  // Row 2 of a list holding slots 0, 1 and 2 is slot 2, the service named Three.
  ServiceForm form = Form(ServiceFormMode::kEdit, 2, kFilterTv);
  EXPECT_EQ(form.slot(), 2);
  const Sets shown = {{"Service name", "Three"}, {"Service type", "TV"},
                      {"Video PID", "1001"},     {"Audio PID 1", "1002"},
                      {"Audio PID 2", "1003"},   {"Audio PID 3", "0"},
                      {"PCR PID", "1004"},       {"Favourite group", "Favorite Group 3"},
                      {"Scrambled", "Yes"},      {"Factory", "No"},
                      {"Service ID", "0"}};
  // Labels are looked up by text so that each failure names the box concerned.
  for (const auto& [label, value] : shown)
    EXPECT_EQ(Shown(form, form.FindBox(label)), value) << label;
  EXPECT_FALSE(form.box(SF::kType).enabled);  // TV only
  EXPECT_TRUE(form.box(SF::kVideoPid).enabled);

  // Radio only disables the Video PID box but shows the stored value.
  EXPECT_EQ(Shown(Form(ServiceFormMode::kEdit, 2, kFilterRadio), SF::kVideoPid), "1001");
  EXPECT_FALSE(Form(ServiceFormMode::kEdit, 2, kFilterRadio).box(SF::kVideoPid).enabled);

  // Two favourite groups match no row; a Service ID disables the PID boxes.
  SetField(NODE_PROG, 2, "Favorite Group", "3");
  // A non-zero stored Service ID disables the PID boxes as soon as the form loads.
  SetField(NODE_PROG, 2, "Service ID", "28106");
  ServiceForm other = Form(ServiceFormMode::kEdit, 2);
  // The stored value 3 sets two group bits, which no single row represents, so no row is selected.
  EXPECT_EQ(other.box(SF::kFavorite).selected, -1);
  EXPECT_EQ(Shown(other, SF::kServiceId), "28106");
  for (int box : {SF::kVideoPid, SF::kAudioPid1, SF::kAudioPid2, SF::kAudioPid3, SF::kPcrPid}) {
    EXPECT_FALSE(other.box(box).enabled);
  }
}

TEST_F(ServiceFormTest, ResetShowsTheStoredValuesAgain) {
  SetField(NODE_PROG, 0, "Video Pid", "700");
  ServiceForm form = Form(ServiceFormMode::kEdit, 0);
  // These sets include Radio and a non-zero Service ID, both of which disable PID boxes, so Reset
  // must also re-derive the enabled states.
  SetAll(form, {{"Service name", "Changed"},
                {"Video PID", "42"},
                {"Scrambled", "Yes"},
                {"Service type", "Radio"},
                {"Service ID", "9"}});
  // Reset reloads every box from the stored node of slot 0, undoing all of the sets above.
  form.Reset();
  EXPECT_EQ(Shown(form, SF::kName), "One");
  EXPECT_EQ(Shown(form, SF::kVideoPid), "700");
  EXPECT_EQ(Shown(form, SF::kScrambled), "No");
  EXPECT_EQ(Shown(form, SF::kType), "TV");
  EXPECT_EQ(Shown(form, SF::kServiceId), "0");
  // With type TV and Service ID 0 restored, the PID boxes are enabled again.
  EXPECT_TRUE(form.box(SF::kVideoPid).enabled);
  EXPECT_TRUE(form.box(SF::kPcrPid).enabled);
  // Add resets to the defaults.
  ServiceForm add = Form(ServiceFormMode::kAdd);
  // Radio changes the Video PID to 8191 and disables it, which Reset must undo.
  SetAll(add, {{"Service name", "X"}, {"Service type", "Radio"}});
  // For add, Reset returns to the new-service defaults, as there is no stored node to reload.
  add.Reset();
  EXPECT_EQ(Shown(add, SF::kName), "New Channel");
  EXPECT_EQ(Shown(add, SF::kVideoPid), "0");
  EXPECT_TRUE(add.box(SF::kVideoPid).enabled);
  // Neither reset shows a message.
  EXPECT_TRUE(prompter_.messages.empty());
}

TEST_F(ServiceFormTest, AddWritesTheNodeByteForByte) {
  NavItem& tp = FirstTp();
  // Built directly on tp so that the slot list of that same item can be checked after the write.
  ServiceForm form(db_, tp, 0, ServiceFormMode::kAdd, kFilterAll);
  SetAll(form, {{"Service name", "Ab"},
                {"Video PID", "100"},
                {"Audio PID 1", "101"},
                {"PCR PID", "100"},
                {"Favourite group", "Favorite Group 3"},
                {"Scrambled", "Yes"}});
  ASSERT_TRUE(form.Check().passed());
  // Clearing the flag first lets the check on db_.modified() show that WriteBack set it.
  db_.set_modified(false);
  ASSERT_TRUE(form.WriteBack());
  const int32_t slot = form.slot();
  // Slots 0 to 4 hold the five planned services, so the new node takes slot 5.
  EXPECT_EQ(slot, 5);
  // sat_id 7, tp_id 1 | type TV, scrambled, audio count 1, favourite 4,
  // service id 0 | video 100, PCR 100 | "Ab" | audio PID 1 = 101; every other
  // byte zero, including the default image's bytes the fields overwrote.
  std::vector<uint8_t> expected(164, 0);
  // These offsets and values are exactly those listed in the comment above, and every other byte
  // of the 164-byte node is zero.
  const std::vector<std::pair<int, uint8_t>> set = {{0, 0x07},  {2, 0x01}, {4, 0x0B},  {5, 0x04},
                                                    {8, 0x64},  {9, 0x80}, {10, 0x0C}, {13, 0x41},
                                                    {15, 0x62}, {48, 0x65}};
  for (const auto& [at, value] : set) expected[static_cast<std::size_t>(at)] = value;
  EXPECT_EQ(Node(NODE_PROG, slot), expected);
  // No order number is free below the highest one, so the new service gets the next number, 5.
  EXPECT_EQ(Order(slot), 5);
  // Add appends the slot at the end of the transponder list and raises service_count to match.
  EXPECT_EQ(tp.services.services->slots(), (std::vector<int32_t>{0, 1, 2, 5}));
  EXPECT_EQ(tp.services.service_count, 4);
  EXPECT_TRUE(db_.modified());
  EXPECT_TRUE(prompter_.messages.empty());
}

TEST_F(ServiceFormTest, NewNodesStartFromTheDefaultImage) {
  // A service layout that leaves the default image's bytes alone and is
  // larger than it: ids in bytes 0..3, the name at byte 300.
  NodeTemplate layouts = testing::DemoTemplate();
  // This layout has no PID, type or flag fields, so the values from InRange have nowhere to land,
  // and the image bytes stay as they were.
  testing::SetLayout(layouts, NODE_PROG,
                     {testing::Number("sat_id", 16, 2, 1), testing::Number("tp_id", 16, 3, 1),
                      testing::Array("pad", 32, 74), testing::String("Service Name", 17, 1)});
  Sandbox box(layouts, prompter_);
  ASSERT_TRUE(box.Open(Channels()));
  // Tp(0, 1) is the transponder whose tp_id is 2, which is what the first four bytes must hold.
  ServiceForm form(box.db, box.Tp(0, 1), 0, ServiceFormMode::kAdd, kFilterAll);
  SetAll(form, InRange());
  ASSERT_TRUE(form.WriteBack());
  // NodeAddress gives a negative value when the slot has no node; the assertion guards the subspan
  // below.
  const int32_t at = box.db.image().NodeAddress(NODE_PROG, form.slot());
  ASSERT_GE(at, 0);
  // Reads far enough past byte 300 to reach the stored name.
  const auto node = box.db.image().bytes().subspan(static_cast<std::size_t>(at), 334);
  const auto image = DefaultServiceImage();
  // Bytes 4 to 255 equal the default image from its byte 4 onward, so the image is 256 bytes long
  // and the id fields replace only its first four bytes.
  EXPECT_EQ(std::vector<uint8_t>(node.begin() + 4, node.begin() + 256),
            std::vector<uint8_t>(image.begin() + 4, image.end()));
  // Spot checks of single image bytes that lie under no field of this layout and must survive
  // unchanged.
  EXPECT_EQ(node[12], 0xA0);
  EXPECT_EQ(node[19], 0x1F);
  EXPECT_EQ(node[32], 0x30);
  // Bytes from the end of the image up to the name start as zero.
  EXPECT_EQ(std::vector<uint8_t>(node.begin() + 256, node.begin() + 300),
            std::vector<uint8_t>(44, 0));  // zeros beyond the image
  EXPECT_EQ(node[301], 'N');               // "New Channel"
  // sat_id and tp_id are each written as one byte followed by a zero byte.
  EXPECT_EQ(std::vector<uint8_t>(node.begin(), node.begin() + 4),
            (std::vector<uint8_t>{7, 0, 2, 0}));  // sat_id 7, tp_id 2
}

TEST_F(ServiceFormTest, InsertAtZeroBubblesTheNewOrderNumber) {
  // Only the three services of Astra's first transponder, numbered 0, 1, 2.
  ChannelPlan plan = Channels();
  // Keeps only the first three planned services, which hold order numbers 0, 1 and 2 with no gaps.
  plan.services.resize(3);
  Sandbox box(testing::DemoTemplate(), prompter_);
  ASSERT_TRUE(box.Open(plan));
  Database& db = box.db;
  NavItem& tp = box.Tp(0, 0);
  ASSERT_EQ(tp.services.services->slots(), (std::vector<int32_t>{0, 1, 2}));
  ASSERT_EQ(FirstFreeOrderNumber(db).first_free, -1);  // so the new number is 3

  // Insert at position 0 puts the new service before all three.
  ServiceForm form(db, tp, 0, ServiceFormMode::kInsert, kFilterAll);
  SetAll(form, InRange());
  ASSERT_TRUE(form.WriteBack());
  // The new slot 3 comes first in the list. Bubbling then swaps its number 3 along the list: with
  // slot 0 it gives 0 and 3, then slot 0's 3 with slot 1 gives 1 and 3, and so on.
  EXPECT_EQ(tp.services.services->slots(), (std::vector<int32_t>{3, 0, 1, 2}));
  std::vector<int> numbers;
  for (int32_t slot : tp.services.services->slots()) {
    numbers.push_back(*db.ReadOrderNumber(NODE_PROG, slot));
  }
  // After the swaps the numbers ascend again in list order: the new service has 0 and the old ones
  // have moved up by one.
  EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(prompter_.messages.empty());
}

TEST_F(ServiceFormTest, InsertInTheMiddleOfAGlobalOrder) {
  // Astra's first transponder holds 0, 1, 2; Four and Five have 3 and 4.
  NavItem& tp = FirstTp();
  // Insert at position 2, before Three, whose order number is 2.
  ServiceForm form(db_, tp, 2, ServiceFormMode::kInsert, kFilterAll);
  SetAll(form, InRange());
  ASSERT_TRUE(form.WriteBack());
  // Slots 3 and 4 belong to Four and Five on another list, so the new node takes slot 5.
  EXPECT_EQ(form.slot(), 5);
  EXPECT_EQ(tp.services.services->slots(), (std::vector<int32_t>{0, 1, 5, 2}));
  // The new service starts with the free number 5 and swaps it with Three's 2 once, so it holds 2
  // and Three holds 5.
  EXPECT_EQ(ListOrderNumbers(tp), (std::vector<int>{0, 1, 2, 5}));
  EXPECT_EQ(Order(3), 3);  // services of other lists keep theirs
  EXPECT_EQ(Order(4), 4);
}

TEST_F(ServiceFormTest, EqualOrderNumbersStopTheBubbling) {
  NavItem& tp = FirstTp();
  // One and Two share 2, Three holds 0: the new service takes 1.
  ASSERT_TRUE(db_.WriteOrderNumber(NODE_PROG, 0, 2));
  // After these writes One and Two share 2 and Three holds 0, leaving 1 as the lowest unused
  // number.
  ASSERT_TRUE(db_.WriteOrderNumber(NODE_PROG, 1, 2));
  ASSERT_TRUE(db_.WriteOrderNumber(NODE_PROG, 2, 0));
  ServiceForm form(db_, tp, 0, ServiceFormMode::kInsert, kFilterAll);
  SetAll(form, InRange());
  ASSERT_TRUE(form.WriteBack());
  // The tie between One and Two shows "Order Error!" and stops the pass; WriteBack still reports
  // success.
  EXPECT_EQ(prompter_.messages, (std::vector<std::string>{"Order Error!"}));
  // Stopped at One and Two: Three keeps its 0 behind them.
  EXPECT_EQ(ListOrderNumbers(tp), (std::vector<int>{1, 2, 2, 0}));
  // The node itself was written in full despite the order error.
  EXPECT_EQ(Field(NODE_PROG, form.slot(), "Service Name"), "New Channel");
}

TEST_F(ServiceFormTest, ServiceIdLetsAudioPidsPastTheChecksAndWriteBackClearsThem) {
  struct Case {
    const char* audio1;
    const char* audio3;
    std::vector<std::string> messages;
    const char* stored1;
    const char* stored3;
  };
  // Each case lists the audio inputs, the expected messages, and the values stored for Audio PID 1
  // and 3. An out-of-range value is written as 0 with a message naming that PID. A 0 in Audio PID
  // 3 is allowed and produces no message.
  const Case cases[] = {
      {"0", "0", {}, "0", "0"},
      {"9000", "0", {"Audio Pid1 invalid"}, "0", "0"},
      {"9000", "31", {"Audio Pid1 invalid", "Audio Pid3 invalid"}, "0", "0"},
      {"8191", "32", {}, "8191", "32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.audio1);
    // The stored Service ID is reset first so that the form loads with its PID boxes enabled.
    SetField(NODE_PROG, 0, "Service ID", "0");
    // Messages are cleared so that each case sees only the messages from its own WriteBack.
    prompter_.messages.clear();
    ServiceForm form = Form(ServiceFormMode::kEdit, 0);
    // The audio boxes are set before the Service ID, because a non-zero id disables them and later
    // sets would be refused.
    SetAll(form, {{"Audio PID 1", c.audio1}, {"Audio PID 3", c.audio3}, {"Service ID", "5"}});
    // The non-zero Service ID skips the PID range checks, so even 9000 passes Check.
    ASSERT_TRUE(form.Check().passed());
    ASSERT_TRUE(form.WriteBack());
    EXPECT_EQ(prompter_.messages, c.messages);
    // The values stored on write follow the rule of the message list: invalid values become 0,
    // while 8191 and 32 are kept.
    EXPECT_EQ(Field(NODE_PROG, 0, "Audio Pid1"), c.stored1);
    EXPECT_EQ(Field(NODE_PROG, 0, "Audio Pid3"), c.stored3);
    EXPECT_EQ(Field(NODE_PROG, 0, "Service ID"), "5");
  }
}

TEST_F(ServiceFormTest, AudioCountCoversTheAudioPidsEntered) {
  struct Case {
    const char* count;
    const char* audio1;
    const char* audio2;
    const char* audio3;
    const char* new_count;
  };
  // audio_count is raised to the highest audio box that is non-zero, even across a 0 in Audio PID
  // 2, and a stored count that is already higher is kept.
  const Case cases[] = {
      {"1", "101", "0", "0", "1"},   {"1", "101", "102", "0", "2"},
      {"0", "101", "0", "103", "3"}, {"3", "101", "0", "0", "3"},  // never lowered
      {"2", "101", "0", "0", "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " " << c.audio2 << " " << c.audio3);
    // Seeds the stored count that WriteBack starts from.
    SetField(NODE_PROG, 0, "audio_count", c.count);
    ServiceForm form = Form(ServiceFormMode::kEdit, 0);
    SetAll(form, {{"Audio PID 1", c.audio1}, {"Audio PID 2", c.audio2}, {"Audio PID 3", c.audio3}});
    ASSERT_TRUE(form.WriteBack());
    // Checks the count written back into node 0.
    EXPECT_EQ(Field(NODE_PROG, 0, "audio_count"), c.new_count);
    // Listing all services keeps what was entered.
    BuildAllServicesList(db_);
    // BuildAllServicesList must leave the stored Audio PID 2 and 3 as they were entered, even
    // where they exceed the count.
    EXPECT_EQ(Field(NODE_PROG, 0, "Audio Pid2"), c.audio2);
    EXPECT_EQ(Field(NODE_PROG, 0, "Audio Pid3"), c.audio3);
  }
}

TEST_F(ServiceFormTest, EditWritesOnlyWhatChanged) {
  SetField(NODE_PROG, 0, "Favorite Group", "3");  // matches no row
  // The snapshot is taken after the favourite edit, so the node bytes compared later include the
  // value 3.
  const std::vector<uint8_t> before = Node(NODE_PROG, 0);
  {
    // A form that is written back without any change must write nothing at all.
    ServiceForm form = Form(ServiceFormMode::kEdit, 0);
    // Cleared so that the next check can tell whether WriteBack touched the database.
    db_.set_modified(false);
    ASSERT_TRUE(form.WriteBack());
    // Nothing differed from the stored node, so the database is not marked as changed.
    EXPECT_FALSE(db_.modified());
    EXPECT_EQ(Node(NODE_PROG, 0), before);
  }
  ServiceForm form = Form(ServiceFormMode::kEdit, 0);
  SetAll(form, {{"Service name", "Uno"}, {"Factory", "Yes"}});
  ASSERT_TRUE(form.WriteBack());
  EXPECT_TRUE(db_.modified());
  EXPECT_EQ(Field(NODE_PROG, 0, "Service Name"), "Uno");
  EXPECT_EQ(Field(NODE_PROG, 0, "Factory"), "1");
  EXPECT_EQ(Field(NODE_PROG, 0, "Favorite Group"), "3");  // no selection: nothing written
  // Fields the form does not edit, such as tp_id, keep their stored values.
  EXPECT_EQ(Field(NODE_PROG, 0, "tp_id"), "1");
}

TEST_F(ServiceFormTest, RadioOnlyNewServiceIsAccepted) {
  NavItem& tp = FirstTp();
  // The radio filter starts the form as Radio with Video PID 8191, which lies inside the radio
  // range.
  ServiceForm form(db_, tp, 0, ServiceFormMode::kAdd, kFilterRadio);
  // Only the audio and PCR boxes need values, because the disabled Video PID already passes.
  SetAll(form, {{"Service name", "Radio Eins"}, {"Audio PID 1", "700"}, {"PCR PID", "700"}});
  ASSERT_TRUE(form.Check().passed());
  ASSERT_TRUE(form.WriteBack());
  // Service Type 0 is Radio.
  EXPECT_EQ(Field(NODE_PROG, form.slot(), "Service Type"), "0");
  // The 8191 shown in the disabled box is what gets stored.
  EXPECT_EQ(Field(NODE_PROG, form.slot(), "Video Pid"), "8191");
}

TEST_F(ServiceFormTest, NoRoomForANodeWritesNothing) {
  // A region the working image fills almost completely.
  ChannelPlan plan = Channels();
  // Three services keep the image small enough for the region size passed below.
  plan.services.resize(3);
  Sandbox box(testing::DemoTemplate(), prompter_);
  // The second argument gives the region size that the image almost fills, so no further node
  // fits.
  ASSERT_TRUE(box.Open(plan, 760));
  Database& db = box.db;
  NavItem& tp = box.Tp(0, 0);
  // A copy of the whole image, compared byte for byte once the write has failed.
  const std::vector<uint8_t> image(db.image().bytes().begin(), db.image().bytes().end());
  // Cleared so that the check below shows the failed write did not mark the database as changed.
  db.set_modified(false);
  ServiceForm form(db, tp, 0, ServiceFormMode::kInsert, kFilterAll);
  SetAll(form, InRange());
  // WriteBack returns false when no node can be allocated and shows the allocation message.
  EXPECT_FALSE(form.WriteBack());
  EXPECT_EQ(prompter_.messages, (std::vector<std::string>{"AllocNode for Program failed"}));
  EXPECT_EQ(tp.services.services->slots(), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(db.image().LiveCount(NODE_PROG), 3);
  EXPECT_FALSE(db.modified());
  // A form that never got a node reports slot -1.
  EXPECT_EQ(form.slot(), -1);
  // No byte of the image changed: the list, the live count and the order numbers are all left as
  // they were.
  EXPECT_EQ(std::vector<uint8_t>(db.image().bytes().begin(), db.image().bytes().end()), image);
}

}  // namespace
}  // namespace velmora::form_test
