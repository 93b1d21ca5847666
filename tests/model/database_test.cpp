/*
 * Checks how Database reads and writes fields of a flash image through a NodeTemplate. The first
 * two tests pin the demo template's node sizes and field word and bit positions, and check that
 * parsing the demo header gives the same layouts. DatabaseTest then builds a small image, parses
 * it and renumbers it. Each test reads or writes through column indexes, declaration indexes or
 * order numbers, and checks the results, the untouched bytes after a refusal, the modified flag
 * and the prompter's messages.
 */
#include "model/database.h"

#include <gtest/gtest.h>

#include "model/template_parser.h"
#include "tests/support/region_builder.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/template_builder.h"

namespace velmora {
namespace {

using testing::RecordBuilder;
using testing::ScriptedPrompter;

// Words are four bytes: TP's 12 bytes make three words, and PROG's audio_lang at word 22 starts at
// byte 88, which the out-of-range test below relies on.
TEST(DemoLayoutTest, PlacesFieldsLikeTheReceiver) {
  const NodeTemplate layouts = testing::DemoTemplate();
  EXPECT_EQ(layouts.NodeSize(NODE_TP), 12);
  EXPECT_EQ(layouts.NodeSize(NODE_SAT), 48);
  EXPECT_EQ(layouts.NodeSize(NODE_PROG), 164);
  EXPECT_EQ(layouts.NodeSize(NODE_DEF_PROG), 64);
  EXPECT_EQ(layouts.ColumnCount(NODE_PROG), 15);
  struct Case {
    int kind;
    const char* name;
    int word;
    int bit;
  };
  const Case cases[] = {
      {NODE_TP, "pol", 2, 0},
      {NODE_SAT, "sat_id", 8, 16},
      {NODE_SAT, "lnb_low", 10, 16},
      {NODE_PROG, "Service ID", 1, 16},
      {NODE_PROG, "Service Name", 3, 0},
      {NODE_PROG, "PMT Pid", 11, 16},
      {NODE_PROG, "Audio Pid1", 12, 0},
      {NODE_PROG, "audio_lang", 22, 0},
      {NODE_PROG, "reserved3", 33, 0},
      {NODE_DEF_PROG, "audio_pid", 11, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The names are looked up in the declaration list, because that is the table whose word and
    // bit positions the cases give.
    const FieldList* list = layouts.Layout(c.kind, FieldTable::kDeclarations);
    const FieldLayout* f = list->at(list->Find(c.name));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->word_index, c.word);
    EXPECT_EQ(f->bit_offset, c.bit);
  }
}

TEST(DemoLayoutTest, MatchesTheDemoTemplateHeader) {
  NodeTemplate parsed;
  ScriptedPrompter prompter;
  // ParseTemplate is expected to return 1 for the demo header. The parsed layouts are then
  // compared in order, field by field, for every node kind, with the ones the test support builds
  // by hand.
  ASSERT_EQ(
      ParseTemplate(std::string(VELMORA_SOURCE_DIR) + "/data/demo_template.h", parsed, prompter),
      1);
  const NodeTemplate built = testing::DemoTemplate();
  for (int kind = 0; kind < kNodeKindCount; ++kind) {
    SCOPED_TRACE(kind);
    const FieldList* a = parsed.Layout(kind, FieldTable::kDeclarations);
    const FieldList* b = built.Layout(kind, FieldTable::kDeclarations);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->size(), b->size());
    for (int i = 0; i < static_cast<int>(a->size()); ++i) {
      SCOPED_TRACE(b->at(i)->name);
      EXPECT_EQ(*a->at(i), *b->at(i));
    }
  }
}

// A demo database: one satellite, two transponders, three services, opened
// the way a flash image is (parse, then working form with fresh numbers).
class DatabaseTest : public ::testing::Test {
 protected:
  // The records are built from the same layouts_ that the database reads through, so the field
  // positions agree. tp1 sets pol to 1 and tp2 leaves it unset.
  void SetUp() override {
    const auto sat = RecordBuilder(layouts_, NODE_SAT)
                         .SetText("satname", u"Astra 19.2E")
                         .Set("sat_id", 7)
                         .Set("lnb_low", 9750)
                         .bytes();
    const auto tp1 = RecordBuilder(layouts_, NODE_TP)
                         .Set("frq", 11778)
                         .Set("sym", 27500)
                         .Set("tp_id", 1)
                         .Set("sat_id", 7)
                         .Set("pol", 1)
                         .bytes();
    const auto tp2 = RecordBuilder(layouts_, NODE_TP)
                         .Set("frq", 12188)
                         .Set("sym", 27500)
                         .Set("tp_id", 2)
                         .Set("sat_id", 7)
                         .bytes();
    // Every service shares satellite 7, Service ID 0x1234 (read back as 4660), an audio_count of 2
    // and element 0 of audio_lang. Only the name, the transponder and the type differ.
    auto service = [&](std::u16string name, int tp, int type) {
      return RecordBuilder(layouts_, NODE_PROG)
          .Set("sat_id", 7)
          .Set("tp_id", tp)
          .Set("Service Type", type)
          .Set("audio_count", 2)
          .Set("Service ID", 0x1234)
          .SetText("Service Name", name)
          .Set("Audio Pid1", 0x101)
          .Set("audio_lang", 0x6465, 0)
          .bytes();
    };
    // The slots follow list order: service slot 1 is ZDF, and slot 2 is Radio Eins on tp 2 with
    // type 0.
    const std::vector<uint8_t> region = testing::BuildFlashRegion(
        4096, {sat}, {tp1, tp2},
        {service(u"Das Erste", 1, 1), service(u"ZDF", 1, 1), service(u"Radio Eins", 2, 0)});
    // parserdb is expected to return 0 and Rearrange 1. After the working renumber, each service's
    // order number equals its slot.
    ASSERT_EQ(db_.image().parserdb(region, prompter_), 0);
    ASSERT_EQ(db_.image().Rearrange(RearrangeMode::kWorkingRenumber, layouts_, prompter_), 1);
  }

  // Column and declaration indexes differ for the same field ("Factory" is column 10 but
  // declaration 4 in PROG), so each helper must be paired with the matching FieldTable.
  int Column(int kind, std::string_view name) {
    return layouts_.FindField(kind, FieldTable::kColumns, name);
  }
  int Declaration(int kind, std::string_view name) {
    return layouts_.FindField(kind, FieldTable::kDeclarations, name);
  }
  // A copy of the whole image, compared before and after a refused write to show that nothing
  // changed.
  std::vector<uint8_t> Bytes() const {
    return {db_.image().bytes().begin(), db_.image().bytes().end()};
  }

  NodeTemplate layouts_ = testing::DemoTemplate();
  ScriptedPrompter prompter_;
  // db_ is built from layouts_ and prompter_, so those two must stay declared above it to be
  // initialised first. FindField sees later edits to layouts_ at once; the cached link columns see
  // them only after ResetForOpen.
  Database db_{layouts_, prompter_};
};

TEST_F(DatabaseTest, ReadsFieldsThroughColumnsAndDeclarations) {
  EXPECT_EQ(db_.GetFieldText(NODE_SAT, 0, db_.SatNameInSat()), "Astra 19.2E");
  EXPECT_EQ(db_.GetFieldText(NODE_SAT, 0, db_.SatIdInSat()), "7");
  EXPECT_EQ(db_.GetFieldText(NODE_SAT, 0, Column(NODE_SAT, "lnb_low")), "9750");
  // Column 0 is frq for TP and the service name for PROG. Slot 1 of TP is tp2, hence 12188.
  EXPECT_EQ(db_.GetFieldText(NODE_TP, 1, 0), "12188");
  EXPECT_EQ(db_.GetFieldText(NODE_TP, 0, Column(NODE_TP, "pol")), "1");
  EXPECT_EQ(db_.GetFieldText(NODE_PROG, 1, 0), "ZDF");
  EXPECT_EQ(db_.GetFieldText(NODE_PROG, 2, Column(NODE_PROG, "Service Type")), "0");
  // Numbers come back as decimal text: 0x101 reads as 257.
  EXPECT_EQ(db_.GetFieldText(NODE_PROG, 0, Column(NODE_PROG, "Audio Pid1")), "257");
  EXPECT_EQ(db_.GetFieldNumber(NODE_PROG, 0, db_.TpIdInProg()), 1);
  EXPECT_EQ(db_.GetFieldTextByDeclaration(NODE_PROG, 0, Declaration(NODE_PROG, "Service ID")),
            "4660");
  // An array read by declaration comes back as its raw bytes.
  std::string lang(40, '\0');
  // audio_lang spans 40 bytes. Element 0 holds 0x6465, stored low byte first, so the raw text
  // starts 0x65, 0x64 and the rest stays zero.
  lang[0] = 0x65;
  lang[1] = 0x64;
  EXPECT_EQ(db_.GetFieldTextByDeclaration(NODE_PROG, 0, Declaration(NODE_PROG, "audio_lang")),
            lang);
}

TEST_F(DatabaseTest, ReadsServiceNodesThroughTheDefaultDatabaseLayout) {
  // The DEF_PROG layout puts audio_count two bits lower than PROG does, so
  // PROG's count of 2 (bit 4 of word 1) reads as 4 through it.
  EXPECT_EQ(
      db_.GetFieldTextByDeclaration(NODE_DEF_PROG, 0, Declaration(NODE_DEF_PROG, "audio_count")),
      "4");
  // The name reads back unchanged through the DEF_PROG layout, even though audio_count does not.
  EXPECT_EQ(
      db_.GetFieldTextByDeclaration(NODE_DEF_PROG, 2, Declaration(NODE_DEF_PROG, "Service Name")),
      "Radio Eins");
}

TEST_F(DatabaseTest, RefusesKindsSlotsAndIndexesOutsideTheTables) {
  struct Case {
    const char* name;
    int kind;
    int slot;
    int index;
    FieldTable table;
    bool readable;
    bool writable;
  };
  // DEF_PROG has no column table, and through its declarations it can be read but not written.
  // Kinds 4 and -1 are outside the kinds, slot 3 equals the count of three services, TP's column 5
  // is an empty entry, and declaration 7 lies past TP's list.
  const Case cases[] = {
      {"service by column", NODE_PROG, 0, 0, FieldTable::kColumns, true, true},
      {"service by declaration", NODE_PROG, 0, 0, FieldTable::kDeclarations, true, true},
      {"default layout by column", NODE_DEF_PROG, 0, 0, FieldTable::kColumns, false, false},
      {"default layout by declaration", NODE_DEF_PROG, 0, 0, FieldTable::kDeclarations, true,
       false},
      {"unknown kind", 4, 0, 0, FieldTable::kDeclarations, false, false},
      {"negative kind", -1, 0, 0, FieldTable::kColumns, false, false},
      {"slot equal to the slot count", NODE_PROG, 3, 0, FieldTable::kColumns, false, false},
      {"slot -1", NODE_PROG, -1, 0, FieldTable::kColumns, false, false},
      {"column past the table", NODE_PROG, 0, 40, FieldTable::kColumns, false, false},
      {"empty column entry", NODE_TP, 0, 5, FieldTable::kColumns, false, false},
      {"declaration past the list", NODE_TP, 0, 7, FieldTable::kDeclarations, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = c.table == FieldTable::kColumns
                          ? db_.GetFieldText(c.kind, c.slot, c.index)
                          : db_.GetFieldTextByDeclaration(c.kind, c.slot, c.index);
    EXPECT_EQ(text.has_value(), c.readable);
    // A refused write must leave the image byte for byte as it was.
    const std::vector<uint8_t> before = Bytes();
    EXPECT_EQ(db_.SetFieldText(c.kind, c.slot, c.index, "1", 0, c.table), c.writable);
    if (!c.writable) {
      EXPECT_EQ(Bytes(), before);
    }
  }
  // A deleted slot reads as nullopt and refuses writes, and it does so silently: unlike the
  // out-of-range case, the prompter gets no message.
  db_.image().DeleteNode(NODE_PROG, 1, prompter_);
  EXPECT_EQ(db_.GetFieldText(NODE_PROG, 1, 0), std::nullopt);
  EXPECT_EQ(db_.GetFieldTextByDeclaration(NODE_PROG, 1, 0), std::nullopt);
  EXPECT_FALSE(db_.SetFieldText(NODE_PROG, 1, 0, "x", 0, FieldTable::kColumns));
  EXPECT_TRUE(prompter_.messages.empty());
}

TEST_F(DatabaseTest, WritesFieldsInPlace) {
  ASSERT_TRUE(db_.SetFieldText(NODE_PROG, 1, 0, "ZDFinfo", 0, FieldTable::kColumns));
  EXPECT_EQ(db_.GetFieldText(NODE_PROG, 1, 0), "ZDFinfo");
  // Element 3 of audio_lang lands at bytes 6 and 7 of the array (two bytes per element), low byte
  // first, so 0x656E reads back as the two characters checked below.
  ASSERT_TRUE(db_.SetFieldText(NODE_PROG, 1, Declaration(NODE_PROG, "audio_lang"), "0x656E", 3,
                               FieldTable::kDeclarations));
  const auto lang =
      db_.GetFieldTextByDeclaration(NODE_PROG, 1, Declaration(NODE_PROG, "audio_lang"));
  ASSERT_TRUE(lang);
  EXPECT_EQ(lang->substr(6, 2), "ne");
  ASSERT_TRUE(db_.SetFieldText(NODE_TP, 0, Column(NODE_TP, "pol"), "0", 0, FieldTable::kColumns));
  EXPECT_EQ(db_.GetFieldText(NODE_TP, 0, Column(NODE_TP, "pol")), "0");
  // Writing pol leaves sat_id in the same TP record unchanged.
  EXPECT_EQ(db_.GetFieldText(NODE_TP, 0, Column(NODE_TP, "sat_id")), "7");
  EXPECT_FALSE(db_.modified());  // plain writes leave the flag to their caller
}

TEST_F(DatabaseTest, SetIfChangedMarksOnlyRealChanges) {
  const int name = Column(NODE_PROG, "Service Name");
  const std::vector<uint8_t> before = Bytes();
  // The IfChanged writes return true when the field already holds the value, without writing or
  // marking modified. They return false when the write is refused. Only a real change sets
  // modified.
  EXPECT_TRUE(db_.SetFieldTextIfChanged(NODE_PROG, 0, name, "Das Erste", 0, FieldTable::kColumns));
  EXPECT_FALSE(db_.modified());
  EXPECT_EQ(Bytes(), before);
  EXPECT_TRUE(db_.SetFieldNumberIfChanged(NODE_PROG, 0, Column(NODE_PROG, "Service ID"), 0x1234,
                                          FieldTable::kColumns));
  EXPECT_FALSE(db_.modified());

  EXPECT_FALSE(db_.SetFieldTextIfChanged(NODE_PROG, 3, name, "x", 0, FieldTable::kColumns));
  EXPECT_FALSE(db_.modified());
  // Readable through the default-database layout, but not writable.
  EXPECT_FALSE(db_.SetFieldTextIfChanged(NODE_DEF_PROG, 0, Declaration(NODE_DEF_PROG, "Service ID"),
                                         "1", 0, FieldTable::kDeclarations));
  EXPECT_FALSE(db_.modified());

  EXPECT_TRUE(
      db_.SetFieldTextIfChanged(NODE_PROG, 0, name, "Das Erste HD", 0, FieldTable::kColumns));
  EXPECT_TRUE(db_.modified());
  EXPECT_EQ(db_.GetFieldText(NODE_PROG, 0, name), "Das Erste HD");

  // The flag is cleared by hand so that the number write below is seen to set it by itself.
  db_.set_modified(false);
  EXPECT_TRUE(db_.SetFieldNumberIfChanged(NODE_PROG, 2, Column(NODE_PROG, "Service Type"), 1,
                                          FieldTable::kColumns));
  EXPECT_TRUE(db_.modified());
  EXPECT_EQ(db_.GetFieldText(NODE_PROG, 2, Column(NODE_PROG, "Service Type")), "1");
}

TEST_F(DatabaseTest, FieldsBeyondTheImageAreOutOfRange) {
  // A service whose record starts 100 bytes before the end of the image: its
  // name fits, its audio languages (bytes 88..127) do not.
  const int address = db_.image().size() - 100;
  // The header address is written directly, with no renumbering. The service name at word 3 still
  // fits, but reserved3 at word 33 starts at byte 132, which is also past the end.
  db_.image().header(NODE_PROG)->addresses[1] = address;
  const int name = Column(NODE_PROG, "Service Name");
  const int lang = Declaration(NODE_PROG, "audio_lang");
  const int reserved = Declaration(NODE_PROG, "reserved3");
  EXPECT_TRUE(db_.SetFieldText(NODE_PROG, 1, name, "Edge", 0, FieldTable::kColumns));
  EXPECT_EQ(db_.GetFieldText(NODE_PROG, 1, name), "Edge");
  EXPECT_TRUE(prompter_.messages.empty());

  const std::vector<uint8_t> before = Bytes();
  EXPECT_EQ(db_.GetFieldTextByDeclaration(NODE_PROG, 1, lang), std::nullopt);
  EXPECT_FALSE(db_.SetFieldText(NODE_PROG, 1, reserved, "1", 0, FieldTable::kDeclarations));
  EXPECT_FALSE(
      db_.SetFieldTextIfChanged(NODE_PROG, 1, reserved, "1", 2, FieldTable::kDeclarations));
  EXPECT_EQ(Bytes(), before);
  EXPECT_FALSE(db_.modified());
  // Each of the three refused accesses above reports one "Out of Range", including the read.
  EXPECT_EQ(prompter_.messages, std::vector<std::string>(3, "Out of Range"));
}

TEST_F(DatabaseTest, CachesTheLinkFieldColumnsUntilTheNextOpen) {
  // These are the column indexes of the link fields, taken from the template when the database was
  // opened.
  EXPECT_EQ(db_.SatNameInSat(), 0);
  EXPECT_EQ(db_.SatIdInSat(), 1);
  EXPECT_EQ(db_.SatIdInTp(), 4);
  EXPECT_EQ(db_.TpIdInTp(), 3);
  EXPECT_EQ(db_.SatIdInProg(), 11);
  EXPECT_EQ(db_.TpIdInProg(), 12);

  // A new template is honoured only after the next open.
  testing::SetLayout(layouts_, NODE_PROG,
                     {testing::Number("tp_id", 16, 1), testing::Number("sat_id", 16, 2)});
  EXPECT_EQ(db_.SatIdInProg(), 11);
  // ResetForOpen re-reads them from the new layout, where tp_id is column 0 and sat_id is column
  // 1, and it leaves the free pointer at 0.
  db_.ResetForOpen();
  EXPECT_EQ(db_.SatIdInProg(), 1);
  EXPECT_EQ(db_.TpIdInProg(), 0);
  EXPECT_EQ(db_.image().free_pointer(), 0);
}

TEST_F(DatabaseTest, FindsFieldsByKindAndTable) {
  EXPECT_EQ(db_.FindField(NODE_PROG, "Factory", FieldTable::kDeclarations), 4);
  EXPECT_EQ(db_.FindField(NODE_PROG, "Factory", FieldTable::kColumns), 10);
  // Names must match exactly: a different case, an empty name or a field that TP lacks all give
  // -1.
  EXPECT_EQ(db_.FindField(NODE_PROG, "factory", FieldTable::kColumns), -1);
  EXPECT_EQ(db_.FindField(NODE_PROG, "", FieldTable::kColumns), -1);
  EXPECT_EQ(db_.FindField(NODE_TP, "fec", FieldTable::kColumns), -1);
  // Clearing the layout shows that FindField consults the template directly.
  layouts_.Clear(NODE_SAT);
  EXPECT_EQ(db_.FindField(NODE_SAT, "satname", FieldTable::kDeclarations), -1);
}

TEST_F(DatabaseTest, OrderNumbersFollowTheServiceNode) {
  for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(db_.ReadOrderNumber(NODE_PROG, slot), slot);
  const int32_t address = db_.image().NodeAddress(NODE_PROG, 1);
  // The order number sits right after the node record: PROG nodes are 164 bytes and DEF_PROG nodes
  // 64, as pinned in DemoLayoutTest.
  EXPECT_EQ(db_.OrderNumberAddress(NODE_PROG, 1), address + 164);
  EXPECT_EQ(db_.OrderNumberAddress(NODE_DEF_PROG, 1), address + 64);

  // -5 is stored as 16 bits, low byte first: 0xFFFB is written as 0xFB then 0xFF.
  ASSERT_TRUE(db_.WriteOrderNumber(NODE_PROG, 1, -5));
  EXPECT_EQ(db_.image().bytes()[static_cast<std::size_t>(address + 164)], 0xFB);
  EXPECT_EQ(db_.image().bytes()[static_cast<std::size_t>(address + 165)], 0xFF);
  EXPECT_EQ(db_.ReadOrderNumber(NODE_PROG, 1), -5);

  // Only the order numbers of service slots 0 and 1 are exchanged.
  ASSERT_TRUE(db_.SwapOrderNumbers(0, 1));
  EXPECT_EQ(db_.ReadOrderNumber(NODE_PROG, 0), -5);
  EXPECT_EQ(db_.ReadOrderNumber(NODE_PROG, 1), 0);

  // Transponders carry no order number, and slot 3 is beyond the three services.
  EXPECT_EQ(db_.ReadOrderNumber(NODE_TP, 0), std::nullopt);
  EXPECT_EQ(db_.ReadOrderNumber(NODE_PROG, 3), std::nullopt);
  db_.image().DeleteNode(NODE_PROG, 2, prompter_);
  // Once slot 2 is deleted, writes and swaps that touch it fail, and slot 0 keeps its value.
  EXPECT_FALSE(db_.WriteOrderNumber(NODE_PROG, 2, 9));
  EXPECT_FALSE(db_.SwapOrderNumbers(0, 2));
  EXPECT_EQ(db_.ReadOrderNumber(NODE_PROG, 0), -5);
  // An order number that would lie past the image.
  db_.image().header(NODE_PROG)->addresses[1] = db_.image().size() - 165;
  // The number would occupy bytes size-1 and size, one past the end, so the read refuses it.
  EXPECT_EQ(db_.ReadOrderNumber(NODE_PROG, 1), std::nullopt);
}

}  // namespace
}  // namespace velmora
