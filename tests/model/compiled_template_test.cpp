/*
 * Tests the compiled template format. SerializeCompiledTemplate turns a NodeTemplate's field
 * layouts for each kind into sections, each a marker, a 16-bit record count and fixed-size
 * little-endian records. LoadCompiledTemplate reads those sections back into a NodeTemplate.
 * Byte-exact fixtures pin the format in both directions, and the save and load file wrappers are
 * checked in a temporary folder. The tests also fix the load rules: TP, SAT and PROG are cleared
 * on every load, DEF_PROG is kept unless the file has one, unknown markers are skipped, and a
 * damaged section ends the load. A mutation run checks that damaged files never fault.
 */
#include "model/compiled_template.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "common/text_codec.h"
#include "model/template_parser.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"
#include "tests/support/template_fixtures.h"

namespace velmora {
namespace {

using testing::FirstFieldName;
using testing::NodeHeader;
using testing::ScriptedPrompter;
using testing::TemplateWithOldLayouts;

// Little-endian byte builder for hand-made compiled templates.
class Bytes {
 public:
  // Writes the low byte first, then the high byte; 0x0D becomes 0x0D, 0x00 as in kTinyBytes.
  Bytes& U16(uint16_t v) {
    bytes_.push_back(static_cast<uint8_t>(v & 0xFF));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  Bytes& I32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    // Writes the four bytes from lowest to highest; -1 becomes 0xFF, 0xFF, 0xFF, 0xFF through the
    // unsigned cast.
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<uint8_t>(u >> shift));
    return *this;
  }
  Bytes& Text(const std::string& text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  Bytes& Raw(const std::vector<uint8_t>& raw) {
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return *this;
  }
  // A section header: marker and record count.
  Bytes& Section(const std::string& marker, int16_t count) {
    // The count is written through a 16-bit unsigned cast, so a negative count such as -1 comes
    // out as 0xFF, 0xFF, the way the stop-rule test needs it.
    return U16(static_cast<uint16_t>(marker.size())).Text(marker).U16(static_cast<uint16_t>(count));
  }
  // A record with the given name and pos; width and total bits 8.
  Bytes& Record(const std::string& name, int32_t pos = -1) {
    U16(static_cast<uint16_t>(name.size())).Text(name);
    // The seven 32-bit values after the name come in the order kind, masked, pos, width, total
    // bits, bit offset and word index, which makes 28 bytes per record after the name.
    return I32(FIELD_NUMBER).I32(0).I32(pos).I32(8).I32(8).I32(0).I32(0);
  }
  const std::vector<uint8_t>& get() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Builds a FieldLayout with its arguments in the same order as the values of a written record.
FieldLayout Field(const std::string& name, int32_t kind, int32_t masked, int32_t pos, int32_t width,
                  int32_t total_bits, int32_t bit_offset, int32_t word_index) {
  return FieldLayout{name, kind, masked, pos, width, total_bits, bit_offset, word_index};
}

// TP {a}, SAT {}, PROG {bc}.
NodeTemplate TinyTemplate() {
  // The kTinyBytes table is this template written out, so the two must change together.
  NodeTemplate tmpl;
  tmpl.SetLayout(NODE_TP, {Field("a", FIELD_NUMBER, 0, 1, 8, 8, 0, 0)}, 1);
  tmpl.SetLayout(NODE_SAT, {}, 0);
  tmpl.SetLayout(NODE_PROG, {Field("bc", FIELD_ARRAY, 1, -1, 16, 48, 8, 1)}, 1);
  return tmpl;
}

// Worked out by hand from the file format.
const std::vector<uint8_t> kTinyBytes = {
    // "/*#tp_node@*/": 13 bytes, one record
    0x0D, 0x00, '/', '*', '#', 't', 'p', '_', 'n', 'o', 'd', 'e', '@', '*', '/', 0x01, 0x00, 0x01,
    0x00, 'a',               // name
    0x00, 0x00, 0x00, 0x00,  // kind FIELD_NUMBER
    0x00, 0x00, 0x00, 0x00,  // masked
    0x01, 0x00, 0x00, 0x00,  // pos 1
    0x08, 0x00, 0x00, 0x00,  // width
    0x08, 0x00, 0x00, 0x00,  // total bits
    0x00, 0x00, 0x00, 0x00,  // bit offset
    0x00, 0x00, 0x00, 0x00,  // word index
    // "/*#sat_node@*/": 14 bytes, no records
    0x0E, 0x00, '/', '*', '#', 's', 'a', 't', '_', 'n', 'o', 'd', 'e', '@', '*', '/', 0x00, 0x00,
    // "/*#prog_node@*/": 15 bytes, one record
    0x0F, 0x00, '/', '*', '#', 'p', 'r', 'o', 'g', '_', 'n', 'o', 'd', 'e', '@', '*', '/', 0x01,
    0x00, 0x02, 0x00, 'b', 'c',  // name
    0x02, 0x00, 0x00, 0x00,      // kind FIELD_ARRAY
    0x01, 0x00, 0x00, 0x00,      // masked
    0xFF, 0xFF, 0xFF, 0xFF,      // pos -1
    0x10, 0x00, 0x00, 0x00,      // width 16
    0x30, 0x00, 0x00, 0x00,      // total bits 48
    0x08, 0x00, 0x00, 0x00,      // bit offset 8
    0x01, 0x00, 0x00, 0x00,      // word index 1
};

// "/*#def_prog_node@*/": 19 bytes, no records.
const std::vector<uint8_t> kEmptyDefProgSection = {0x13, 0x00, '/', '*', '#', 'd',  'e', 'f',
                                                   '_',  'p',  'r', 'o', 'g', '_',  'n', 'o',
                                                   'd',  'e',  '@', '*', '/', 0x00, 0x00};

// Compares two templates for one node kind: the counts, the node size, and field by field both the
// declaration table and the column table. A null slot must be null in both.
void ExpectSameLayouts(const NodeTemplate& a, const NodeTemplate& b, int kind) {
  SCOPED_TRACE(kind);
  ASSERT_EQ(a.HasLayout(kind), b.HasLayout(kind));
  EXPECT_EQ(a.EntryCount(kind), b.EntryCount(kind));
  EXPECT_EQ(a.DeclaredFieldCount(kind), b.DeclaredFieldCount(kind));
  EXPECT_EQ(a.NodeSize(kind), b.NodeSize(kind));
  EXPECT_EQ(a.ColumnCount(kind), b.ColumnCount(kind));
  // Both tables are checked because the column table of a loaded template is rebuilt from the
  // records' pos values, not read separately.
  for (FieldTable table : {FieldTable::kDeclarations, FieldTable::kColumns}) {
    const FieldList* la = a.Layout(kind, table);
    const FieldList* lb = b.Layout(kind, table);
    ASSERT_EQ(la == nullptr, lb == nullptr);
    if (!la) continue;
    ASSERT_EQ(la->size(), lb->size());
    for (std::size_t i = 0; i < la->size(); ++i) {
      const FieldLayout* fa = la->at(static_cast<int>(i));
      const FieldLayout* fb = lb->at(static_cast<int>(i));
      ASSERT_EQ(fa == nullptr, fb == nullptr) << i;
      if (fa) {
        EXPECT_EQ(*fa, *fb) << i;
      }
    }
  }
}

TEST(CompiledTemplateTest, WritesExactBytes) {
  // With no DEF_PROG layout, no DEF_PROG section is written at all.
  EXPECT_EQ(SerializeCompiledTemplate(TinyTemplate()), kTinyBytes);

  NodeTemplate with_def = TinyTemplate();
  with_def.SetLayout(NODE_DEF_PROG, {}, 0);
  std::vector<uint8_t> expected = kTinyBytes;
  // A DEF_PROG layout, even an empty one, adds its own section after PROG.
  expected.insert(expected.end(), kEmptyDefProgSection.begin(), kEmptyDefProgSection.end());
  EXPECT_EQ(SerializeCompiledTemplate(with_def), expected);
}

TEST(CompiledTemplateTest, ReadsExactBytes) {
  NodeTemplate tmpl;
  LoadCompiledTemplate(kTinyBytes, tmpl);
  const NodeTemplate expected = TinyTemplate();
  // Every kind is compared, which also shows that loading creates no layout for kinds missing from
  // the file.
  for (int kind = 0; kind < kNodeKindCount; ++kind) ExpectSameLayouts(tmpl, expected, kind);
  EXPECT_FALSE(tmpl.HasLayout(NODE_DEF_PROG));
  EXPECT_EQ(tmpl.ColumnCount(NODE_TP), 1);
  EXPECT_EQ(tmpl.NodeSize(NODE_TP), 1);
  // PROG's single field has 48 total bits, which gives a node size of 6, while TP's 8 bits give 1.
  EXPECT_EQ(tmpl.NodeSize(NODE_PROG), 6);
}

// A ";;" in a node body counts as a declaration but adds no field; the record
// count written must be the number of records, or the file cannot be read back.
TEST(CompiledTemplateTest, RecordCountIsTheNumberOfRecordsWritten) {
  ScriptedPrompter prompter;
  NodeTemplate parsed;
  ASSERT_EQ(ParseTemplateText(NodeHeader("UINT8 a;; UINT8 b;", "UINT8 s;", "UINT8 p;", "UINT8 d;"),
                              parsed, prompter),
            1);
  ASSERT_EQ(parsed.DeclaredFieldCount(NODE_TP), 3);
  const auto bytes = SerializeCompiledTemplate(parsed);
  ASSERT_TRUE(bytes);
  // The record count comes right after the 2-byte marker length and the 13 bytes of the TP marker,
  // at offset 15.
  constexpr std::size_t kTpCountOffset = 2 + 13;
  // Three declarations minus the field-less ";;" leaves 2 records; the count is written
  // little-endian as 2, 0.
  EXPECT_EQ((*bytes)[kTpCountOffset], 2);
  EXPECT_EQ((*bytes)[kTpCountOffset + 1], 0);

  NodeTemplate loaded;
  LoadCompiledTemplate(*bytes, loaded);
  EXPECT_EQ(loaded.EntryCount(NODE_TP), 2);
  // After loading, the declared count is the record count from the file, so the ";;" entry is
  // gone.
  EXPECT_EQ(loaded.DeclaredFieldCount(NODE_TP), 2);
  EXPECT_EQ(FirstFieldName(loaded, NODE_SAT), "s");
  EXPECT_EQ(FirstFieldName(loaded, NODE_PROG), "p");
  EXPECT_EQ(FirstFieldName(loaded, NODE_DEF_PROG), "d");
}

TEST(CompiledTemplateTest, SavingNeedsTpSatAndProg) {
  testing::TempDir dir;
  // Each of TP, SAT and PROG is required: taking away any one of them makes both the check and the
  // serializer refuse.
  for (int missing : {NODE_TP, NODE_SAT, NODE_PROG}) {
    SCOPED_TRACE(missing);
    NodeTemplate tmpl = TemplateWithOldLayouts();
    tmpl.Clear(missing);
    EXPECT_FALSE(CanSaveCompiledTemplate(tmpl));
    EXPECT_FALSE(SerializeCompiledTemplate(tmpl));
    const std::string path = dir.File("script.ini");
    EXPECT_FALSE(SaveCompiledTemplate(tmpl, path));
    // A refused save must not leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  NodeTemplate without_def = TemplateWithOldLayouts();
  without_def.Clear(NODE_DEF_PROG);
  // DEF_PROG is optional for saving.
  EXPECT_TRUE(CanSaveCompiledTemplate(without_def));
  EXPECT_TRUE(SerializeCompiledTemplate(without_def));
  EXPECT_EQ(kTemplateMissingText, "Template doesn't exist!");
}

TEST(CompiledTemplateTest, SaveWritesTheFileOrFails) {
  testing::TempDir dir;
  const NodeTemplate tmpl = TinyTemplate();
  const std::string path = dir.File("script.ini");
  ASSERT_TRUE(SaveCompiledTemplate(tmpl, path));
  EXPECT_EQ(ReadWholeFile(path), kTinyBytes);
  // Writing into a folder that does not exist reports failure instead of creating the folder.
  EXPECT_FALSE(SaveCompiledTemplate(tmpl, dir.File("no_such_folder/script.ini")));
  EXPECT_EQ(kSaveTemplateOkText, "Save template ok.");
}

TEST(CompiledTemplateTest, LoadClearsTpSatProgAndKeepsDefProgUnlessPresent) {
  NodeTemplate tmpl = TemplateWithOldLayouts();
  // The file holds only a SAT section, yet TP and PROG from the old template are cleared. DEF_PROG
  // survives because the file has none.
  LoadCompiledTemplate(Bytes().Section("/*#sat_node@*/", 1).Record("s").get(), tmpl);
  EXPECT_FALSE(tmpl.HasLayout(NODE_TP));
  EXPECT_EQ(FirstFieldName(tmpl, NODE_SAT), "s");
  EXPECT_FALSE(tmpl.HasLayout(NODE_PROG));
  EXPECT_EQ(FirstFieldName(tmpl, NODE_DEF_PROG), "old_def");

  // A second load with only DEF_PROG replaces the old DEF_PROG and clears the SAT that the
  // previous load had set.
  LoadCompiledTemplate(Bytes().Section("/*#def_prog_node@*/", 1).Record("d").get(), tmpl);
  EXPECT_FALSE(tmpl.HasLayout(NODE_SAT));
  EXPECT_EQ(FirstFieldName(tmpl, NODE_DEF_PROG), "d");

  NodeTemplate empty_file = TemplateWithOldLayouts();
  // An empty file still clears TP, SAT and PROG.
  LoadCompiledTemplate({}, empty_file);
  for (int kind : {NODE_TP, NODE_SAT, NODE_PROG}) EXPECT_FALSE(empty_file.HasLayout(kind));
  EXPECT_EQ(FirstFieldName(empty_file, NODE_DEF_PROG), "old_def");
}

TEST(CompiledTemplateTest, RebuildsColumnsAndTakesTheDeclaredCountFromTheFile) {
  NodeTemplate tmpl;
  LoadCompiledTemplate(Bytes()
                           .Section("/*#tp_node@*/", 3)
                           .Record("second", 2)
                           .Record("first", 1)
                           .Record("hidden")
                           .get(),
                       tmpl);
  // The declared count is 3, taken from the section's record count, while only the two records
  // with a pos of at least 1 get columns.
  EXPECT_EQ(tmpl.DeclaredFieldCount(NODE_TP), 3);
  EXPECT_EQ(tmpl.ColumnCount(NODE_TP), 2);
  // pos values are 1-based: "first" with pos 1 lands in column 0 even though it was written
  // second. "hidden" has pos -1, so it has no column but keeps declaration index 2.
  EXPECT_EQ(tmpl.FindField(NODE_TP, FieldTable::kColumns, "first"), 0);
  EXPECT_EQ(tmpl.FindField(NODE_TP, FieldTable::kColumns, "hidden"), -1);
  EXPECT_EQ(tmpl.FindField(NODE_TP, FieldTable::kDeclarations, "hidden"), 2);
  // Three records of 8 total bits each give a node size of 3.
  EXPECT_EQ(tmpl.NodeSize(NODE_TP), 3);
}

TEST(CompiledTemplateTest, UnknownSectionsAreSkipped) {
  NodeTemplate tmpl;
  // The unknown section's two records are read past, so the sections after it still load.
  LoadCompiledTemplate(Bytes()
                           .Section("/*#tp_node@*/", 1)
                           .Record("t")
                           .Section("/*#foo_node@*/", 2)
                           .Record("x")
                           .Record("y")
                           .Section("/*#TP_NODE@*/", 1)  // markers are case-sensitive
                           .Record("upper")
                           .Section("/*#sat_node@*/", 1)
                           .Record("s")
                           .Section("/*#prog_node@*/", 1)
                           .Record("p")
                           .get(),
                       tmpl);
  EXPECT_EQ(FirstFieldName(tmpl, NODE_TP), "t");
  // The upper-case section is skipped rather than merged into TP, so TP keeps one entry.
  EXPECT_EQ(tmpl.EntryCount(NODE_TP), 1);
  EXPECT_EQ(FirstFieldName(tmpl, NODE_SAT), "s");
  EXPECT_EQ(FirstFieldName(tmpl, NODE_PROG), "p");
  EXPECT_FALSE(tmpl.HasLayout(NODE_DEF_PROG));
}

// A damaged section stops the load: the sections before it stay, it and
// everything after it are not read.
TEST(CompiledTemplateTest, StopRules) {
  const std::string sat = "/*#sat_node@*/";
  const std::string prog = "/*#prog_node@*/";
  // A damaged section in the middle of the file is followed by a good PROG
  // section; a cut-short one ends the file.
  enum Where { kMiddle, kEnd };
  struct Case {
    const char* what;
    std::vector<uint8_t> section;
    Where where;
    bool stops;
  };
  // The limits shown here: marker lengths up to 1023 pass and 1024 stops; names up to 255 pass and
  // 256 stops; a record count of 0 passes and a negative one stops. A truncated field of any kind
  // stops.
  const Case cases[] = {
      {"marker length 0", Bytes().U16(0).U16(0).get(), kMiddle, true},
      {"marker length 1024", Bytes().U16(1024).Text(std::string(1024, 'm')).U16(0).get(), kMiddle,
       true},
      {"marker length 1023", Bytes().U16(1023).Text(std::string(1023, 'm')).U16(0).get(), kMiddle,
       false},
      {"negative record count", Bytes().Section(sat, -1).get(), kMiddle, true},
      {"record count 0", Bytes().Section(sat, 0).get(), kMiddle, false},
      {"name length 256",
       Bytes()
           .Section(sat, 1)
           .U16(256)
           .Text(std::string(256, 'n'))
           .Raw(std::vector<uint8_t>(28))
           .get(),
       kMiddle, true},
      {"name length 255",
       Bytes()
           .Section(sat, 1)
           .U16(255)
           .Text(std::string(255, 'n'))
           .Raw(std::vector<uint8_t>(28))
           .get(),
       kMiddle, false},
      {"marker cut short", Bytes().U16(14).Text("/*#sat").get(), kEnd, true},
      {"record count missing", Bytes().U16(14).Text(sat).get(), kEnd, true},
      {"record count cut short", Bytes().U16(14).Text(sat).Raw({0x01}).get(), kEnd, true},
      {"name cut short", Bytes().Section(sat, 1).U16(5).Text("ab").get(), kEnd, true},
      {"values cut short",
       Bytes().Section(sat, 1).U16(1).Text("s").Raw(std::vector<uint8_t>(27)).get(), kEnd, true},
      {"fewer records than counted", Bytes().Section(sat, 2).Record("s").get(), kEnd, true},
      {"one stray byte", Bytes().Raw({0x0E}).get(), kEnd, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes;
    // Each case comes after a good TP section, so every case has a layout loaded before any
    // damage.
    bytes.Section("/*#tp_node@*/", 1).Record("t").Raw(c.section);
    // Only the middle cases get a PROG section after the damage; whether PROG loads tells whether
    // the load went past it.
    if (c.where == kMiddle) bytes.Section(prog, 1).Record("p");
    NodeTemplate tmpl = TemplateWithOldLayouts();
    // Damage that ends the load after a layout was read is no failure.
    EXPECT_TRUE(LoadCompiledTemplate(bytes.get(), tmpl).ok);
    EXPECT_EQ(FirstFieldName(tmpl, NODE_TP), "t");
    // No case holds a DEF_PROG section, so the old one must survive whether the load stops or not.
    EXPECT_EQ(FirstFieldName(tmpl, NODE_DEF_PROG), "old_def");
    if (c.stops) {
      EXPECT_FALSE(tmpl.HasLayout(NODE_SAT));
      EXPECT_FALSE(tmpl.HasLayout(NODE_PROG));
    } else {
      // A section that passes its limits, such as an unknown marker of length 1023, is skipped and
      // PROG after it loads.
      EXPECT_EQ(FirstFieldName(tmpl, NODE_PROG), "p");
    }
  }
}

// A column position beyond any real layout fails the template where it is
// read: the load stops before that section and names the field and its node.
TEST(CompiledTemplateTest, PosBeyondTheLastColumnFailsTheTemplate) {
  const std::string tp = "/*#tp_node@*/";
  const std::string sat = "/*#sat_node@*/";
  const std::string prog = "/*#prog_node@*/";
  const std::string def = "/*#def_prog_node@*/";
  struct Case {
    const char* what;
    std::string marker;  // of the second section, after a good TP section
    int32_t pos;
    std::string message;  // empty: loads
  };
  const Case cases[] = {
      {"prog near the top of the range", prog, 0x7FFFFFFE,
       "pos 2147483646 of field \"f\" in prog_node is beyond the last column (1024)"},
      {"sat one past the last column", sat, 1025,
       "pos 1025 of field \"f\" in sat_node is beyond the last column (1024)"},
      {"sat at the last column", sat, 1024, ""},
      {"def_prog has no columns", def, 0x7FFFFFFE, ""},
      {"no pos", prog, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The failing field is the second record of the second section, after a good TP section whose
    // record has pos 1.
    const auto bytes = Bytes().Section(tp, 1).Record("t", 1).Section(c.marker, 2)
                           .Record("e", 1).Record("f", c.pos).get();
    NodeTemplate tmpl = TemplateWithOldLayouts();
    const CompiledTemplateLoad load = LoadCompiledTemplate(bytes, tmpl);
    // A refused position fails the whole load even though TP was already read, unlike the damage
    // cases in StopRules.
    EXPECT_EQ(load.ok, c.message.empty());
    EXPECT_EQ(load.message, c.message);
    EXPECT_EQ(FirstFieldName(tmpl, NODE_TP), "t");
    if (!c.message.empty()) {
      // The refused section is not loaded; nothing spans the huge position.
      EXPECT_FALSE(tmpl.HasLayout(NODE_SAT));
      EXPECT_FALSE(tmpl.HasLayout(NODE_PROG));
    } else if (c.marker == sat) {
      // pos 1024 is still accepted, and the SAT column table then holds 1026 slots.
      EXPECT_EQ(tmpl.Layout(NODE_SAT, FieldTable::kColumns)->size(), 1026u);
    }
  }
}

TEST(CompiledTemplateTest, NoLayoutsIsAFailedTemplate) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"only an unknown section", Bytes().Section("/*#other_node@*/", 1).Record("o").get()},
      {"damaged first section", Bytes().U16(0).U16(0).get()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeTemplate tmpl = TemplateWithOldLayouts();
    const CompiledTemplateLoad load = LoadCompiledTemplate(c.bytes, tmpl);
    EXPECT_FALSE(load.ok);
    EXPECT_EQ(load.message, "No node layouts in the compiled template");
    // Even a failed load clears the old TP layout.
    EXPECT_FALSE(tmpl.HasLayout(NODE_TP));
  }
  // The file form names the file.
  testing::TempDir dir;
  const std::string empty = dir.File("script.ini");
  ASSERT_TRUE(WriteFileAtomically(empty, {}));
  NodeTemplate tmpl;
  // The file form puts the file's path where the byte form says "the compiled template".
  EXPECT_EQ(LoadCompiledTemplateFile(empty, tmpl).message, "No node layouts in " + empty);
  // A file that cannot be read fails with its reason and changes nothing.
  const std::string folder = dir.File("folder.ini");
  std::filesystem::create_directory(folder);
  NodeTemplate untouched = TemplateWithOldLayouts();
  const CompiledTemplateLoad load = LoadCompiledTemplateFile(folder, untouched);
  EXPECT_FALSE(load.ok);
  // A folder opens as a path but cannot be read as a file; the message carries the system's reason
  // text.
  EXPECT_EQ(load.message, "Can't open " + folder + ": Is a directory");
  // Because the read failed before any parsing, the old TP layout is still in place.
  EXPECT_EQ(FirstFieldName(untouched, NODE_TP), "old_tp");
}

TEST(CompiledTemplateTest, NamesAreWrittenCutTo255Bytes) {
  NodeTemplate tmpl = TinyTemplate();
  std::string accented;
  // Each repetition adds two bytes, 400 in all.
  for (int i = 0; i < 200; ++i) accented += "\xC3\xA9";
  tmpl.SetLayout(NODE_SAT,
                 {Field(std::string(300, 'x'), FIELD_NUMBER, 0, 1, 8, 8, 0, 0),
                  Field(accented, FIELD_NUMBER, 0, 2, 8, 8, 0, 0)},
                 2);
  const auto bytes = SerializeCompiledTemplate(tmpl);
  ASSERT_TRUE(bytes);
  NodeTemplate loaded;
  LoadCompiledTemplate(*bytes, loaded);
  ASSERT_EQ(loaded.EntryCount(NODE_SAT), 2);
  const FieldList* sat = loaded.Layout(NODE_SAT, FieldTable::kDeclarations);
  // A 300-byte name is written as its first 255 bytes.
  EXPECT_EQ(sat->at(0)->name, std::string(255, 'x'));
  // 255 bytes would split the last two-byte pair, so the cut stops at 254 and the name stays valid
  // UTF-8.
  EXPECT_EQ(sat->at(1)->name, accented.substr(0, 254));
  EXPECT_TRUE(IsValidUtf8(sat->at(1)->name));
  // The long names do not upset the reading of the PROG section that follows SAT.
  EXPECT_EQ(FirstFieldName(loaded, NODE_PROG), "bc");
}

TEST(CompiledTemplateTest, MoreRecordsThanTheCountCanHoldAreNotWritten) {
  NodeTemplate tmpl = TinyTemplate();
  const FieldLayout f = Field("f", FIELD_NUMBER, 0, -1, 8, 8, 0, 0);
  // 32767 is the largest count that fits the signed 16-bit field; it still writes and loads back
  // in full.
  tmpl.SetLayout(NODE_PROG, std::vector<FieldLayout>(32767, f), 32767);
  const auto bytes = SerializeCompiledTemplate(tmpl);
  ASSERT_TRUE(bytes);
  NodeTemplate loaded;
  LoadCompiledTemplate(*bytes, loaded);
  EXPECT_EQ(loaded.EntryCount(NODE_PROG), 32767);

  tmpl.SetLayout(NODE_PROG, std::vector<FieldLayout>(32768, f), 32768);
  // One more record cannot be counted, so serialization refuses instead of writing a wrong count.
  EXPECT_FALSE(SerializeCompiledTemplate(tmpl));
}

TEST(CompiledTemplateTest, RealisticHeaderRoundTripsThroughTheFile) {
  ScriptedPrompter prompter;
  NodeTemplate parsed;
  ASSERT_EQ(ParseTemplateText(testing::kRealisticHeader, parsed, prompter), 1);
  testing::TempDir dir;
  const std::string path = dir.File("script.ini");
  ASSERT_TRUE(SaveCompiledTemplate(parsed, path));

  NodeTemplate loaded;
  ASSERT_TRUE(LoadCompiledTemplateFile(path, loaded).ok);
  // A realistic template parsed from text must come back identical for every kind after a save and
  // a load.
  for (int kind = 0; kind < kNodeKindCount; ++kind) ExpectSameLayouts(loaded, parsed, kind);

  NodeTemplate untouched = TemplateWithOldLayouts();
  // A missing file fails the load and leaves the old layouts untouched.
  EXPECT_FALSE(LoadCompiledTemplateFile(dir.File("missing.ini"), untouched).ok);
  EXPECT_EQ(FirstFieldName(untouched, NODE_TP), "old_tp");
}

// Robustness: damaged compiled files must give a result, never a fault (the
// sanitizers abort the test program on any bad access).
TEST(CompiledTemplateRobustnessTest, MutatedFilesNeverFault) {
  ScriptedPrompter prompter;
  NodeTemplate parsed;
  ASSERT_EQ(ParseTemplateText(testing::kRealisticHeader, parsed, prompter), 1);
  const auto original = SerializeCompiledTemplate(parsed);
  ASSERT_TRUE(original);

  // A fixed seed makes every run mutate the same way, so a failure can be repeated.
  testing::MutationRng rng(0x5EED0002);
  int complete = 0;
  for (int iteration = 0; iteration < 3000; ++iteration) {
    SCOPED_TRACE(iteration);
    std::vector<uint8_t> bytes = *original;
    // Each iteration applies one to three mutations on top of one another to a fresh copy of the
    // serialized template.
    const int steps = 1 + static_cast<int>(rng.Below(3));
    for (int s = 0; s < steps; ++s) {
      const std::size_t at = rng.Below(bytes.size());
      switch (rng.Below(5)) {
        case 0:
          // Truncates the file at a random point.
          bytes.resize(at);
          break;
        case 1:
          if (at < bytes.size()) bytes[at] = static_cast<uint8_t>(rng.Below(256));
          break;
        case 2:  // a large or negative 16-bit length
          // The second byte becomes the high byte of a little-endian 16-bit value at that
          // position.
          if (at + 1 < bytes.size()) {
            bytes[at] = static_cast<uint8_t>(rng.Below(256));
            bytes[at + 1] = rng.Below(2) ? 0xFF : 0x80;
          }
          break;
        case 3:
          bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       static_cast<uint8_t>(rng.Below(256)));
          break;
        default:
          // Removes up to 39 bytes, limited to the end of the buffer.
          bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() +
                          static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + rng.Below(40))));
          break;
      }
    }
    NodeTemplate tmpl = TemplateWithOldLayouts();
    const testing::ExactBuffer exact(bytes);
    LoadCompiledTemplate(exact.bytes(), tmpl);
    // DEF_PROG is written last, so counting loads where it comes back with 7 entries shows how
    // often a mutated file was read to its end.
    if (tmpl.HasLayout(NODE_DEF_PROG) && tmpl.EntryCount(NODE_DEF_PROG) == 7) ++complete;
    for (int kind = 0; kind < kNodeKindCount; ++kind) {
      EXPECT_GE(tmpl.NodeSize(kind), 0);
      EXPECT_GE(tmpl.ColumnCount(kind), 0);
      const FieldList* list = tmpl.Layout(kind, FieldTable::kDeclarations);
      if (!list) continue;
      // A loaded layout can never hold more entries than the 16-bit count allows, nor names longer
      // than kMaxFieldName.
      EXPECT_LE(list->size(), 32767u);
      for (std::size_t i = 0; i < list->size(); ++i) {
        const FieldLayout* f = list->at(static_cast<int>(i));
        ASSERT_NE(f, nullptr);
        EXPECT_LE(f->name.size(), kMaxFieldName);
      }
    }
    // Stops at the first failing iteration instead of repeating the same failure up to 3000 times.
    if (::testing::Test::HasFailure()) break;
  }
  // Some mutations leave the DEF_PROG section readable, most do not.
  EXPECT_GT(complete, 0);
  // If every iteration still read DEF_PROG in full, the mutations would not be reaching the
  // parser, so both bounds are checked.
  EXPECT_LT(complete, 3000);
}

}  // namespace
}  // namespace velmora
