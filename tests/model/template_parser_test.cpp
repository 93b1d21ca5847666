/*
 * Tests the template header parser one stage at a time and then as a whole. Text passes through
 * StripLineComments and then StripBlockComments. LocateNodeBody finds each node kind's body after
 * its marker, SplitDeclarations cuts that body into declarations, ParseDeclaration reads each one
 * with its attribute comment, and ParseLayout packs the fields into 32-bit words.
 * ParseTemplateText runs this chain over a whole header and replaces a NodeTemplate's layouts in
 * kind order, and ParseTemplate reads the header from a file first. A ScriptedPrompter records
 * every message shown, and TemplateWithOldLayouts pre-fills layouts so tests can tell which kinds
 * a failure replaced. The last test feeds thousands of damaged headers through every stage on
 * exactly sized buffers.
 */
#include "model/template_parser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "common/text_codec.h"
#include "tests/support/odd_files.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"
#include "tests/support/template_fixtures.h"

namespace velmora {
namespace {

using testing::FirstFieldName;
using testing::NodeHeader;
using testing::ScriptedPrompter;
using testing::TemplateWithOldLayouts;

// ---------------------------------------------------------------------------
// Comment passes

struct TextCase {
  // Label passed to SCOPED_TRACE so a failing row in a table can be told apart from the others.
  const char* what;
  std::string input;
  std::string expected;
};

TEST(StripLineCommentsTest, CutsLineCommentsOutsideStringsAndBlockComments) {
  const TextCase cases[] = {
      {"plain", "a // c\nb\n", "a \nb\n"},
      {"last line without line feed", "x", "x\n"},
      {"empty text", "", ""},
      {"CR LF line ends", "a // c\r\nb\r\n", "a \nb\n"},
      {"slashes inside a string", "s = \"http://x\"; // c", "s = \"http://x\"; \n"},
      {"escaped quote keeps the string open", "\"a\\\"//b\" // c", "\"a\\\"//b\" \n"},
      {"string state ends with the line", "\"abc\nx // y", "\"abc\nx \n"},
      {"block comment on one line", "a /* b */ // c", "a /* b */ \n"},
      {"block comment across lines", "/* start\n // inside\n end */ x // y\n",
       "/* start\n // inside\n end */ x \n"},
      {"//* is a line comment", "//*\nx", "\nx\n"},
      {"a*// is a product and a comment", "a*// c", "a*\n"},
      {"markers survive", "/*#tp_node@*/ // x", "/*#tp_node@*/ \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(StripLineComments(c.input), c.expected);
  }
}

// The first input leaves a block comment open. The second call still cuts its "// b", so no block
// state may carry from one call to the next.
TEST(StripLineCommentsTest, BlockCommentStateStartsFreshForEveryText) {
  // An unterminated block comment in one header must not swallow the line
  // comments of the next one.
  EXPECT_EQ(StripLineComments("/* never closed\n"), "/* never closed\n");
  // Would come back unchanged if the open comment from the call above had leaked into this one.
  EXPECT_EQ(StripLineComments("a // b\n"), "a \n");
}

TEST(StripBlockCommentsTest, DropsCommentsAndKeepsMarkersAndAttributes) {
  const TextCase cases[] = {
      {"one comment", "a /* b */ c", "a  c"},
      {"across lines", "a /* b\n c */ d", "a  d"},
      {"empty comment", "/**/x", "x"},
      {"marker", "x /*#tp_node@*/ {", "x /*#tp_node@*/ {"},
      {"attribute comment", "UINT8 a /*#name:A|pos:1@*/;", "UINT8 a /*#name:A|pos:1@*/;"},
      {"comment opener inside a string", "s = \"/* not */\";", "s = \"/* not */\";"},
      {"quotes inside a comment hide its end", "/* \"*/\" */ x", " x"},
      {"@*/ does not close a plain comment", "/* x @*/ y */ z", " z"},
      {"unterminated comment runs to the end", "a /* b", "a "},
      {"/* at the very end opens nothing", "a /*", "a /*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(StripBlockComments(c.input), c.expected);
  }
}

// ---------------------------------------------------------------------------
// Node bodies and declarations

TEST(LocateNodeBodyTest, FindsTheBodyAfterTheMarker) {
  // body holds the expected text between the braces, or nullopt when no body should be found.
  struct Case {
    const char* what;
    std::string text;
    int kind;
    std::optional<std::string> body;
  };
  // Blanks, line breaks and semicolons after the marker are skipped. A '{' as the first or second
  // remaining character opens the body ("x{a;}" gives "a;"), but one at the third ("xy{a;}") finds
  // nothing. Text with no '{' is taken up to the first '}'. The body ends at the first '}' with no
  // nesting, only the first marker counts, and the marker must name the kind exactly.
  const Case cases[] = {
      {"brace right after", "/*#tp_node@*/{a;b;} rest", NODE_TP, "a;b;"},
      {"blanks, line breaks, semicolons skipped", "/*#tp_node@*/\n\t ;\r{a;}", NODE_TP, "a;"},
      {"brace as second character", "/*#tp_node@*/ x{a;}", NODE_TP, "a;"},
      {"brace as third character", "/*#tp_node@*/ xy{a;}", NODE_TP, std::nullopt},
      {"no brace at all", "/*#tp_node@*/ a; b; } x", NODE_TP, "a; b; "},
      {"no closing brace", "/*#tp_node@*/ {a;", NODE_TP, std::nullopt},
      {"ends at the first closing brace", "/*#sat_node@*/{a;}b;}", NODE_SAT, "a;"},
      {"first marker wins", "/*#prog_node@*/{a;} /*#prog_node@*/{b;}", NODE_PROG, "a;"},
      {"other kind's marker", "/*#sat_node@*/{a;}", NODE_TP, std::nullopt},
      {"def_prog is not prog", "/*#def_prog_node@*/{a;}", NODE_PROG, std::nullopt},
      {"marker at the end", "/*#def_prog_node@*/", NODE_DEF_PROG, std::nullopt},
      {"empty text", "", NODE_TP, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The result is converted to std::string below before being compared with the expected text.
    const auto body = LocateNodeBody(c.text, c.kind);
    ASSERT_EQ(body.has_value(), c.body.has_value());
    if (body) {
      EXPECT_EQ(std::string(*body), *c.body);
    }
  }
}

TEST(SplitDeclarationsTest, CutsAtSemicolonsAndSkipsEmptyStatements) {
  // Leading blanks and line breaks are trimmed from each piece, but trailing ones stay ("UINT8 b
  // "). Empty statements are dropped, and the text after the last semicolon is not a declaration.
  const std::string body = " \n\tUINT8 a;;\r\n UINT8 b ; ;UINT8 c; trailing";
  const auto pieces = SplitDeclarations(body);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], "UINT8 a");
  EXPECT_EQ(pieces[1], "UINT8 b ");
  EXPECT_EQ(pieces[2], "UINT8 c");
  // CountDeclarations counts every semicolon, including the two empty statements: a; ; b ; ; c;
  // gives 5, while only 3 pieces remain above.
  EXPECT_EQ(CountDeclarations(body), 5);
  // Without any semicolon the body yields no pieces at all.
  EXPECT_TRUE(SplitDeclarations(" no semicolon ").empty());
}

// Defaults fit the failure rows, which set only declaration and ok. A pos of -1 means no pos
// attribute was given.
struct DeclCase {
  const char* declaration;
  bool ok;
  const char* name = "";
  int32_t kind = FIELD_NUMBER;
  int32_t width = 0;
  int32_t total_bits = 0;
  int32_t pos = -1;
  int32_t masked = 0;
};

// Each row must parse without any prompter message. Placement in words is ParseLayout's job, so a
// lone declaration always reports word 0, offset 0.
void CheckDeclarations(const std::vector<DeclCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.declaration);
    ScriptedPrompter prompter;
    const auto f = ParseDeclaration(c.declaration, prompter);
    EXPECT_TRUE(prompter.messages.empty());
    ASSERT_EQ(f.has_value(), c.ok);
    if (!f) continue;
    EXPECT_EQ(f->name, c.name);
    EXPECT_EQ(f->kind, c.kind);
    EXPECT_EQ(f->width, c.width);
    EXPECT_EQ(f->total_bits, c.total_bits);
    EXPECT_EQ(f->pos, c.pos);
    EXPECT_EQ(f->masked, c.masked);
    EXPECT_EQ(f->word_index, 0);
    EXPECT_EQ(f->bit_offset, 0);
  }
}

// Worked rows: "UINT16 audio_pid[3]" is an array of width 16 with 16×3 = 48 bits, and its name
// attribute replaces the identifier. type:string turns name[17] into a string of 17×16 = 272 bits,
// while type:bool leaves a number. Counts and widths read hex: [0x10] gives 8×16 = 128 and ":0x1F"
// gives 31. A bit-field on an array makes a plain number of the bit width. A ':' or '[' after the
// attribute comment is not part of the declaration. Attribute values are trimmed, unknown keys are
// ignored, the last duplicate wins, and a pos of -1 is stored as 0.
TEST(ParseDeclarationTest, TypesArraysBitFieldsAndAttributes) {
  CheckDeclarations({
      {"UINT16 audio_pid[3] /*#name:Audio Pid1|pos:5@*/", true, "Audio Pid1", FIELD_ARRAY, 16, 48,
       5},
      {"UINT32 sat_id : 12 /*#pos:1@*/", true, "sat_id", FIELD_NUMBER, 12, 12, 1},
      {"UINT16 name[17] /*#name:Service Name|type:string|pos:1@*/", true, "Service Name",
       FIELD_STRING, 16, 272, 1},
      {"UINT16 title /*#type:string@*/", true, "title", FIELD_STRING, 16, 16},
      {"UINT8 flag /*#type:bool@*/", true, "flag", FIELD_NUMBER, 8, 8},
      {"UINT32 a", true, "a", FIELD_NUMBER, 32, 32},
      {"UINT16 a", true, "a", FIELD_NUMBER, 16, 16},
      {"UINT8 a", true, "a", FIELD_NUMBER, 8, 8},
      {"char a", true, "a", FIELD_NUMBER, 8, 8},
      {"short a", true, "a", FIELD_NUMBER, 16, 16},
      {"int a", true, "a", FIELD_NUMBER, 32, 32},
      {"long a", true, "a", FIELD_NUMBER, 32, 32},
      {"UINT8 x: 3", true, "x", FIELD_NUMBER, 3, 3},
      {"UINT32 x:0x1F", true, "x", FIELD_NUMBER, 31, 31},
      {"UINT32 x : 32", true, "x", FIELD_NUMBER, 32, 32},
      {"UINT16 pids [3]", true, "pids", FIELD_ARRAY, 16, 48},
      {"UINT8 data[0x10]", true, "data", FIELD_ARRAY, 8, 128},
      {"UINT8 none[zz]", true, "none", FIELD_ARRAY, 8, 0},
      {"UINT8 x[2] : 3", true, "x", FIELD_NUMBER, 3, 3},  // a bit-field is no array
      {"UINT8 x[2] /*#type:string@*/", true, "x", FIELD_STRING, 8, 16},
      {"UINT8\t\tx\t: 2", true, "x", FIELD_NUMBER, 2, 2},  // aligned with tabs
      {"UINT32   x : 3", true, "x", FIELD_NUMBER, 3, 3},   // aligned with blanks
      {"UINT8 x\n", true, "x", FIELD_NUMBER, 8, 8},
      {"\n\t;UINT8 x", true, "x", FIELD_NUMBER, 8, 8},
      {"UINT8 x/*#name:Y@*/", true, "Y", FIELD_NUMBER, 8, 8},
      {"UINT8 x /*#name:Foo@*/ : 3", true, "Foo", FIELD_NUMBER, 8, 8},  // `:` after the comment
      {"UINT8 x /*#name:[7]@*/", true, "[7]", FIELD_NUMBER, 8, 8},      // `[` after the comment
      {"UINT8 x : 3 /*#name:a:b@*/", true, "a:b", FIELD_NUMBER, 3, 3},
      {"UINT8 x /*#pos:0x0A@*/", true, "x", FIELD_NUMBER, 8, 8, 10},
      {"UINT8 x /*#pos:-1@*/", true, "x", FIELD_NUMBER, 8, 8, 0},
      {"UINT8 x /*#masked:1|pos:2@*/", true, "x", FIELD_NUMBER, 8, 8, 2, 1},
      {"UINT8 x /*#  name :  Foo Bar \t|pos: 3 @*/", true, "Foo Bar", FIELD_NUMBER, 8, 8, 3},
      {"UINT8 x /*#colour:red|pos:4@*/", true, "x", FIELD_NUMBER, 8, 8, 4},
      {"UINT8 x /*#name:\"A|B\"|pos:2@*/", true, "\"A|B\"", FIELD_NUMBER, 8, 8, 2},
      {"UINT8 x /*#name:{A|B}|pos:2@*/", true, "{A|B}", FIELD_NUMBER, 8, 8, 2},
      {"UINT8 x /*#pos:2|name:a//b|c@*/", true, "a//b|c", FIELD_NUMBER, 8, 8, 2},
      {"UINT8 x /*#name:A|name:B@*/", true, "B", FIELD_NUMBER, 8, 8},
      {"UINT8 x /*#@*/", true, "x", FIELD_NUMBER, 8, 8},
      // Without a closing "@*/" there is no attribute comment, so its `:` is a
      // bit-field colon.
      {"UINT8 x /*#pos:3", true, "x", FIELD_NUMBER, 3, 3},
      {"UINT8 x @*/ /*#pos:3", true, "x", FIELD_NUMBER, 3, 3},
      {"UINT32 : 4", true, "", FIELD_NUMBER, 4, 4},  // unnamed padding
  });
}

// The type words after "unsigned" set the width, optionally followed by "int", and the next word
// is the name. "charge" is a name, not "char". "unsigned x", "unsigned interval" and a type with
// no name fail, but "unsigned int : 4" parses as unnamed padding.
TEST(ParseDeclarationTest, UnsignedTakesWidthAndNameAfterItsTypeWords) {
  CheckDeclarations({
      {"unsigned char flags : 3", true, "flags", FIELD_NUMBER, 3, 3},
      {"unsigned char flags", true, "flags", FIELD_NUMBER, 8, 8},
      {"unsigned short x", true, "x", FIELD_NUMBER, 16, 16},
      {"unsigned int x", true, "x", FIELD_NUMBER, 32, 32},
      {"unsigned long x", true, "x", FIELD_NUMBER, 32, 32},
      {"unsigned short int x", true, "x", FIELD_NUMBER, 16, 16},
      {"unsigned long int x", true, "x", FIELD_NUMBER, 32, 32},
      {"unsigned\tchar\tc[4]", true, "c", FIELD_ARRAY, 8, 32},
      {"unsigned short charge", true, "charge", FIELD_NUMBER, 16, 16},  // "char" inside a name
      {"unsigned int : 4", true, "", FIELD_NUMBER, 4, 4},
      {"unsigned x", false},
      {"unsigned interval", false},
      {"unsigned char", false},
      {"unsigned", false},
  });
}

// Widths outside 1..32 fail, and 0xFFFFFFFF read as int32 is negative. Total bits must fit int32:
// 0x10000000×8 = 2^31 is one past the limit, while 0x0FFFFFFF×8 = 2147483640 below still fits.
TEST(ParseDeclarationTest, MalformedDeclarationsFail) {
  CheckDeclarations({
      {"UINT8x", false},  // no blank after the type word
      {"UINT8\nx", false},
      {"float f", false},  // unknown type word
      {"struct foo x", false},
      {"", false},
      {"UINT8 x[", false},  // `[` without `]`
      {"UINT8 x[3 : 2", false},
      {"UINT8 x : 0", false},  // width 0
      {"UINT8 x :", false},
      {"UINT32 x : 33", false},           // wider than a word
      {"UINT32 x : 0xFFFFFFFF", false},   // wraps to a negative width
      {"UINT32 big[0x7FFFFFFF]", false},  // total bits beyond int32
      {"UINT8 big[0x10000000]", false},
      {"UINT8 neg[0xFFFFFFFF]", false},  // negative element count
  });
  // The largest array that still fits.
  CheckDeclarations({{"UINT8 huge[0x0FFFFFFF]", true, "huge", FIELD_ARRAY, 8, 2147483640}});
}

// An attribute item not in key:value form, or with an empty key, is reported as "<text from that
// item to the end> error". The item and every item after it are dropped, so in the first row pos
// stays -1 while the earlier name A is kept. The field itself still parses. A trailing '|' gives
// no empty item, and the message appears even when the type word makes the declaration fail.
TEST(ParseDeclarationTest, MalformedAttributeItemIsReportedAndTheFieldStillParses) {
  struct Case {
    const char* declaration;
    std::vector<std::string> messages;
    bool ok;
    const char* name;
    int32_t pos;
  };
  const Case cases[] = {
      {"UINT8 x /*#name:A|bad|pos:2@*/", {"bad|pos:2 error"}, true, "A", -1},
      {"UINT8 x /*#:v|pos:2@*/", {":v|pos:2 error"}, true, "x", -1},
      {"UINT8 x /*#pos:2||name:A@*/", {"|name:A error"}, true, "x", 2},
      {"UINT8 x /*#  bad@*/", {"bad error"}, true, "x", -1},
      {"UINT8 x /*#pos:2| @*/", {"  error"}, true, "x", 2},
      {"UINT8 x /*#pos:2|@*/", {}, true, "x", 2},  // a trailing separator adds no item
      {"float x /*#bad@*/", {"bad error"}, false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.declaration);
    ScriptedPrompter prompter;
    const auto f = ParseDeclaration(c.declaration, prompter);
    EXPECT_EQ(prompter.messages, c.messages);
    ASSERT_EQ(f.has_value(), c.ok);
    if (!f) continue;
    EXPECT_EQ(f->name, c.name);
    EXPECT_EQ(f->pos, c.pos);
  }
}

// A 300-byte identifier is cut to 255 bytes.
TEST(ParseDeclarationTest, LongNamesAreCutTo255BytesOnACharacterBoundary) {
  ScriptedPrompter prompter;
  const std::string identifier(300, 'n');
  auto f = ParseDeclaration("UINT8 " + identifier, prompter);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->name, std::string(255, 'n'));

  std::string accented;
  // 200 two-byte characters make 400 bytes. A 255-byte cut would split the 128th character, so the
  // name stops at 254 bytes, and the test checks that the result stays valid UTF-8.
  for (int i = 0; i < 200; ++i) accented += "\xC3\xA9";  // U+00E9, two bytes each
  f = ParseDeclaration("UINT8 x /*#name:" + accented + "@*/", prompter);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->name.size(), 254u);
  EXPECT_TRUE(IsValidUtf8(f->name));
  EXPECT_EQ(f->name, accented.substr(0, 254));
}

// ---------------------------------------------------------------------------
// Layouts

TEST(ParseLayoutTest, PlacesFieldsBackToBackAcrossWords) {
  // Fields pack back to back with no alignment. a takes bits 0..27, and b starts at bit 28 of word
  // 0 even though it runs 4 bits into word 1. c then starts at bit 36 (word 1, offset 4), d at 40
  // (word 1, offset 8), the 48-bit e at 72 (word 2, offset 8) and f at 120 (word 3, offset 24).
  ScriptedPrompter prompter;
  const auto layout =
      ParseLayout("UINT32 a : 28; UINT8 b; UINT8 c : 4; UINT32 d; UINT16 e[3]; UINT8 f;", prompter);
  ASSERT_TRUE(layout.complete);
  struct Place {
    const char* name;
    int32_t word;
    int32_t offset;
  };
  const Place expected[] = {
      {"a", 0, 0}, {"b", 0, 28},  // straddles into word 1 and is still placed here
      {"c", 1, 4}, {"d", 1, 8},  {"e", 2, 8}, {"f", 3, 24},
  };
  ASSERT_EQ(layout.fields.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(layout.fields[i].name, expected[i].name);
    EXPECT_EQ(layout.fields[i].word_index, expected[i].word);
    EXPECT_EQ(layout.fields[i].bit_offset, expected[i].offset);
  }
}

TEST(ParseLayoutTest, StopsAtTheFirstFailingDeclaration) {
  ScriptedPrompter prompter;
  // float c fails, so only a and b are kept, b at bit 8 after the 8-bit a. d is never reached and
  // complete is false.
  const auto layout = ParseLayout("UINT8 a; UINT8 b : 4; float c; UINT8 d;", prompter);
  EXPECT_FALSE(layout.complete);
  ASSERT_EQ(layout.fields.size(), 2u);
  EXPECT_EQ(layout.fields[1].name, "b");
  EXPECT_EQ(layout.fields[1].bit_offset, 8);
}

// ---------------------------------------------------------------------------
// Whole templates

TEST(ParseTemplateTest, RealisticHeader) {
  ScriptedPrompter prompter;
  NodeTemplate tmpl;
  // A return value of 1 means success. The realistic header must parse without a single message.
  ASSERT_EQ(ParseTemplateText(testing::kRealisticHeader, tmpl, prompter), 1);
  EXPECT_TRUE(prompter.messages.empty());

  struct KindExpect {
    int kind;
    int entries;
    int node_size;
    int columns;
  };
  // Each kind's entries equal its declared fields because this header has no empty statements.
  // def_prog has no columns.
  const KindExpect kinds[] = {
      {NODE_TP, 7, 12, 5}, {NODE_SAT, 5, 40, 5}, {NODE_PROG, 10, 47, 7}, {NODE_DEF_PROG, 7, 42, 0}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    EXPECT_EQ(tmpl.EntryCount(k.kind), k.entries);
    EXPECT_EQ(tmpl.DeclaredFieldCount(k.kind), k.entries);
    EXPECT_EQ(tmpl.NodeSize(k.kind), k.node_size);
    EXPECT_EQ(tmpl.ColumnCount(k.kind), k.columns);
  }

  // The transponder layout field by field.
  const FieldLayout tp[] = {
      {"TP Id", FIELD_NUMBER, 0, 1, 16, 16, 0, 0},
      {"sat_id", FIELD_NUMBER, 0, 2, 12, 12, 16, 0},
      {"Polarity", FIELD_NUMBER, 0, 3, 1, 1, 28, 0},
      {"reserved", FIELD_NUMBER, 0, -1, 3, 3, 29, 0},
      {"Frequency", FIELD_NUMBER, 0, 4, 32, 32, 0, 1},
      {"Symbol Rate", FIELD_NUMBER, 0, 5, 16, 16, 0, 2},
      {"fec", FIELD_NUMBER, 0, -1, 16, 16, 16, 2},
  };
  // The transponder rows trace the packing. 16+12+1+3 bits fill word 0, Frequency takes all of
  // word 1, and Symbol Rate and fec share word 2: 96 bits, the 12-byte node size above. Fields
  // with a pos of -1 have no column.
  const FieldList* decl = tmpl.Layout(NODE_TP, FieldTable::kDeclarations);
  ASSERT_NE(decl, nullptr);
  for (int i = 0; i < static_cast<int>(std::size(tp)); ++i) {
    SCOPED_TRACE(tp[i].name);
    ASSERT_NE(decl->at(i), nullptr);
    EXPECT_EQ(*decl->at(i), tp[i]);
  }

  // Columns follow pos, declarations follow the header.
  EXPECT_EQ(tmpl.FindField(NODE_SAT, FieldTable::kColumns, "Longitude"), 1);
  EXPECT_EQ(tmpl.FindField(NODE_SAT, FieldTable::kDeclarations, "Longitude"), 2);
  EXPECT_EQ(tmpl.FindField(NODE_TP, FieldTable::kColumns, "fec"), -1);
  EXPECT_EQ(tmpl.FindField(NODE_TP, FieldTable::kDeclarations, "fec"), 6);
  EXPECT_EQ(tmpl.FindField(NODE_PROG, FieldTable::kDeclarations, "volume"), -1);
  EXPECT_EQ(tmpl.FindField(NODE_PROG, FieldTable::kDeclarations, "Volume"), 8);
  EXPECT_EQ(tmpl.FindField(NODE_PROG, FieldTable::kDeclarations, "audio_ch"), 9);

  // The column table is indexed by position, and this entry is a 256-bit string placed from word
  // 1.
  const FieldLayout* sat_name = tmpl.Layout(NODE_SAT, FieldTable::kColumns)->at(3);
  ASSERT_NE(sat_name, nullptr);
  EXPECT_EQ(sat_name->name, "Satellite Name");
  EXPECT_EQ(sat_name->kind, FIELD_STRING);
  EXPECT_EQ(sat_name->total_bits, 256);
  EXPECT_EQ(sat_name->word_index, 1);
  const FieldLayout* lnb_freq = tmpl.Layout(NODE_SAT, FieldTable::kColumns)->at(4);
  ASSERT_NE(lnb_freq, nullptr);
  EXPECT_EQ(lnb_freq->masked, 1);

  const FieldLayout* audio = tmpl.Layout(NODE_PROG, FieldTable::kColumns)->at(5);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->name, "Audio Pid1");
  EXPECT_EQ(audio->kind, FIELD_ARRAY);
  EXPECT_EQ(audio->word_index, 10);
  EXPECT_EQ(audio->bit_offset, 0);
}

// The tp column table has pos 1, 2 and 4 but no 3. Its size is the largest pos + 2 = 6, and the
// entry for pos n sits at index n-1. ColumnCount counts the columns before the first hole, here 2,
// and FindField through the column table finds nothing at or behind that hole. In prog, p and q
// both claim pos 2, and the later one, q, takes index 1. Because pos 1 is empty there, prog's
// ColumnCount is 0.
TEST(ParseTemplateTest, ColumnTableFromPosValues) {
  ScriptedPrompter prompter;
  NodeTemplate tmpl;
  const std::string header =
      NodeHeader("UINT8 a /*#pos:1@*/; UINT8 b /*#pos:2@*/; UINT8 d /*#pos:4@*/; UINT8 z;",
                 "UINT8 s; UINT8 t;", "UINT8 p /*#pos:2@*/; UINT8 q /*#pos:2@*/;", "UINT8 x;");
  ASSERT_EQ(ParseTemplateText(header, tmpl, prompter), 1);

  const FieldList* tp = tmpl.Layout(NODE_TP, FieldTable::kColumns);
  ASSERT_NE(tp, nullptr);
  EXPECT_EQ(tp->size(), 6u);  // largest pos + 2
  EXPECT_EQ(tmpl.ColumnCount(NODE_TP), 2);
  EXPECT_EQ(tp->at(2), nullptr);
  ASSERT_NE(tp->at(3), nullptr);
  EXPECT_EQ(tp->at(3)->name, "d");
  EXPECT_EQ(tmpl.FindField(NODE_TP, FieldTable::kColumns, "d"), -1);  // behind the hole

  // No pos at all: no column table, and name lookups through it find nothing.
  EXPECT_EQ(tmpl.Layout(NODE_SAT, FieldTable::kColumns), nullptr);
  EXPECT_EQ(tmpl.ColumnCount(NODE_SAT), 0);
  EXPECT_EQ(tmpl.FindField(NODE_SAT, FieldTable::kColumns, "s"), -1);
  EXPECT_EQ(tmpl.FindField(NODE_SAT, FieldTable::kDeclarations, "s"), 0);

  // The later of two fields with one pos takes the column.
  const FieldList* prog = tmpl.Layout(NODE_PROG, FieldTable::kColumns);
  ASSERT_NE(prog, nullptr);
  ASSERT_NE(prog->at(1), nullptr);
  EXPECT_EQ(prog->at(1)->name, "q");
  EXPECT_EQ(tmpl.ColumnCount(NODE_PROG), 0);
}

// A column position beyond any real layout fails the layout with a message
// that names the field and its node; the kinds before it keep their new
// layouts, the failing kind the fields before the refused one, later kinds
// their old layouts. Ordinary gaps between positions stay.
TEST(ParseTemplateTest, PosBeyondTheLastColumnFailsTheTemplate) {
  // message is empty when the template parses. failing_kind chooses which leftover layouts are
  // checked.
  struct Case {
    const char* what;
    std::string tp, sat, prog, def;
    int result;
    std::string message;  // shown when it fails
    int failing_kind = -1;
  };
  // Pos 1024 is the last column allowed and 1025 is refused. Positions in def_prog are never
  // checked because that kind builds no column table.
  const Case cases[] = {
      {"tp near the top of the range", "UINT8 a /*#pos:1@*/; UINT8 far /*#pos:0x7FFFFFFE@*/;",
       "UINT8 s;", "UINT8 p;", "UINT8 x;", 0,
       "pos 2147483646 of field \"far\" in tp_node is beyond the last column (1024)", NODE_TP},
      {"prog one past the last column", "UINT8 t;", "UINT8 s;",
       "UINT16 name[17] /*#name:Service Name|type:string|pos:1025@*/; UINT8 q;", "UINT8 x;", 0,
       "pos 1025 of field \"Service Name\" in prog_node is beyond the last column (1024)",
       NODE_PROG},
      {"sat at the last column", "UINT8 t;", "UINT8 s /*#pos:1024@*/;", "UINT8 p;", "UINT8 x;", 1,
       ""},
      {"def_prog has no columns", "UINT8 t;", "UINT8 s;", "UINT8 p;",
       "UINT8 x /*#pos:0x7FFFFFFE@*/;", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPrompter prompter;
    NodeTemplate tmpl = TemplateWithOldLayouts();
    EXPECT_EQ(ParseTemplateText(NodeHeader(c.tp, c.sat, c.prog, c.def), tmpl, prompter), c.result);
    EXPECT_EQ(prompter.messages,
              c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    // far is refused after a, so tp keeps only a and no column table, and sat, which comes later,
    // keeps its old layout.
    if (c.failing_kind == NODE_TP) {
      EXPECT_EQ(tmpl.EntryCount(NODE_TP), 1);
      EXPECT_EQ(FirstFieldName(tmpl, NODE_TP), "a");
      EXPECT_EQ(tmpl.Layout(NODE_TP, FieldTable::kColumns), nullptr);
      EXPECT_EQ(FirstFieldName(tmpl, NODE_SAT), "old_sat");
    }
    // Service Name is prog's first field, so prog keeps 0 entries. The earlier sat is already new,
    // and the later def_prog is still old.
    if (c.failing_kind == NODE_PROG) {
      EXPECT_EQ(FirstFieldName(tmpl, NODE_SAT), "s");
      EXPECT_EQ(tmpl.EntryCount(NODE_PROG), 0);
      EXPECT_EQ(FirstFieldName(tmpl, NODE_DEF_PROG), "old_def");
    }
  }
}

// The layouts themselves keep a sparse column table, so even a position the
// readers would refuse costs no memory.
TEST(NodeTemplateTest, HugePosCostsNoMemory) {
  // Only pos 1 and 0x7FFFFFFF are filled. The table reports 0x7FFFFFFF + 2 = 0x80000001 entries,
  // far stands at index 0x7FFFFFFE, and ColumnCount stops at the hole after pos 1.
  NodeTemplate tmpl;
  FieldLayout a{.name = "a", .pos = 1, .width = 8, .total_bits = 8};
  FieldLayout far{.name = "far", .pos = 0x7FFFFFFF, .width = 8, .total_bits = 8};
  tmpl.SetLayout(NODE_TP, {a, far}, 2);
  const FieldList* tp = tmpl.Layout(NODE_TP, FieldTable::kColumns);
  ASSERT_NE(tp, nullptr);
  EXPECT_EQ(tp->size(), 0x80000001u);
  EXPECT_EQ(tmpl.ColumnCount(NODE_TP), 1);
  ASSERT_NE(tp->at(0x7FFFFFFE), nullptr);
  EXPECT_EQ(tp->at(0x7FFFFFFE)->name, "far");
  EXPECT_EQ(tp->at(0x7FFFFFFD), nullptr);
}

TEST(ParseTemplateTest, EmptyStatementsCountAsDeclaredFields) {
  ScriptedPrompter prompter;
  NodeTemplate tmpl;
  // The empty statement in "a;; b;" counts as a third declared field but adds no entry.
  ASSERT_EQ(ParseTemplateText(NodeHeader("UINT8 a;; UINT8 b;", "UINT8 s;", "UINT8 p;", "UINT8 x;"),
                              tmpl, prompter),
            1);
  EXPECT_EQ(tmpl.DeclaredFieldCount(NODE_TP), 3);
  EXPECT_EQ(tmpl.EntryCount(NODE_TP), 2);
}

TEST(ParseTemplateTest, NodeSizeIsZeroWhenBitsDoNotFillBytes) {
  ScriptedPrompter prompter;
  NodeTemplate tmpl;
  // 32+32+4+32 = 100 bits is no whole number of bytes, so tp's node size is 0. sat's 8 bits make 1
  // byte.
  ASSERT_EQ(ParseTemplateText(NodeHeader("UINT32 a; UINT32 b; UINT32 c : 4; UINT32 d : 32;",
                                         "UINT8 s;", "UINT8 p;", "UINT8 x;"),
                              tmpl, prompter),
            1);
  EXPECT_EQ(tmpl.NodeSize(NODE_TP), 0);  // 100 bits
  EXPECT_EQ(tmpl.NodeSize(NODE_SAT), 1);
}

// A defect found while locating or counting the bodies leaves the template
// exactly as it was.
TEST(ParseTemplateTest, MissingBodiesFailBeforeAnythingIsReplaced) {
  // Each well-formed piece sits in its own typedef, so the failure rows below can leave one out or
  // replace one.
  const std::string good_tp = "typedef struct /*#tp_node@*/\n{ UINT8 t; } TP;\n";
  const std::string good_sat = "typedef struct /*#sat_node@*/\n{ UINT8 s; } SAT;\n";
  const std::string good_prog = "typedef struct /*#prog_node@*/\n{ UINT8 p; } PROG;\n";
  const std::string good_def = "typedef struct /*#def_prog_node@*/\n{ UINT8 d; } DEF;\n";
  struct Case {
    const char* what;
    std::string header;
  };
  // Each row loses one body. It may have no marker, no closing brace, no semicolon (so no
  // declarations), or a '{' too far from its marker. A marker may also sit only inside a comment
  // that the stripping passes remove.
  const Case cases[] = {
      {"no TP marker", good_sat + good_prog + good_def},
      {"no SAT marker", good_tp + good_prog + good_def},
      {"no PROG marker", good_tp + good_sat + good_def},
      {"no DEF_PROG marker", good_tp + good_sat + good_prog},
      {"DEF_PROG without closing brace",
       good_tp + good_sat + good_prog + "typedef struct /*#def_prog_node@*/\n{ UINT8 d;"},
      {"PROG body without semicolon",
       good_tp + good_sat + "typedef struct /*#prog_node@*/ { UINT8 p } P;\n" + good_def},
      {"SAT brace too far from its marker",
       good_tp + "/*#sat_node@*/ typedef struct { UINT8 s; } SAT;\n" + good_prog + good_def},
      {"marker only inside a plain comment",
       "/* /*#tp_node@*/ */\n" + good_sat + good_prog + good_def},
      {"marker only inside a line comment",
       "// /*#tp_node@*/ { UINT8 t; }\n" + good_sat + good_prog + good_def},
      {"empty text", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPrompter prompter;
    NodeTemplate tmpl = TemplateWithOldLayouts();
    // A defect found here must return 0 before any layout changes, so all four old names remain.
    EXPECT_EQ(ParseTemplateText(c.header, tmpl, prompter), 0);
    EXPECT_EQ(FirstFieldName(tmpl, NODE_TP), "old_tp");
    EXPECT_EQ(FirstFieldName(tmpl, NODE_SAT), "old_sat");
    EXPECT_EQ(FirstFieldName(tmpl, NODE_PROG), "old_prog");
    EXPECT_EQ(FirstFieldName(tmpl, NODE_DEF_PROG), "old_def");
  }
  // The same pieces in any order parse.
  ScriptedPrompter prompter;
  NodeTemplate tmpl;
  // Bodies are found by marker, not by order, so the reversed order parses.
  EXPECT_EQ(ParseTemplateText(good_def + good_prog + good_sat + good_tp, tmpl, prompter), 1);
}

// A declaration that fails keeps the kinds before it replaced, the failing
// kind's fields before it (without a column table), and the later kinds as
// they were.
TEST(ParseTemplateTest, FailingDeclarationLeavesEarlierKindsReplacedAndLaterKindsAlone) {
  const char* good[] = {"UINT8 t /*#pos:1@*/;", "UINT8 s /*#pos:1@*/;", "UINT8 p /*#pos:1@*/;",
                        "UINT8 d;"};
  // first parses, second adds 4 bits, bad fails and after is never parsed. Across the four
  // statements that gives 4 declared fields, 2 entries and 8+4 = 12 bits.
  const char* bad = "UINT8 first /*#pos:1@*/; UINT8 second : 4; float bad; UINT8 after;";
  const char* old_names[] = {"old_tp", "old_sat", "old_prog", "old_def"};
  const char* new_names[] = {"t", "s", "p", "d"};
  // Each pass lets a different kind, in kind order, hold the bad body.
  for (int failing = 0; failing < kNodeKindCount; ++failing) {
    SCOPED_TRACE(failing);
    std::string bodies[kNodeKindCount];
    for (int k = 0; k < kNodeKindCount; ++k) bodies[k] = k == failing ? bad : good[k];
    ScriptedPrompter prompter;
    NodeTemplate tmpl = TemplateWithOldLayouts();
    ASSERT_EQ(
        ParseTemplateText(NodeHeader(bodies[0], bodies[1], bodies[2], bodies[3]), tmpl, prompter),
        0);
    for (int k = 0; k < failing; ++k) EXPECT_EQ(FirstFieldName(tmpl, k), new_names[k]);
    for (int k = failing + 1; k < kNodeKindCount; ++k)
      EXPECT_EQ(FirstFieldName(tmpl, k), old_names[k]);

    EXPECT_EQ(tmpl.EntryCount(failing), 2);
    EXPECT_EQ(tmpl.DeclaredFieldCount(failing), 4);
    EXPECT_EQ(FirstFieldName(tmpl, failing), "first");
    EXPECT_EQ(tmpl.Layout(failing, FieldTable::kDeclarations)->at(1)->name, "second");
    // 12 bits is no whole number of bytes, so the node size is 0.
    EXPECT_EQ(tmpl.NodeSize(failing), 0);  // 12 bits
    // def_prog never has a column table, so the check is left to the other kinds.
    if (failing != NODE_DEF_PROG) {
      EXPECT_EQ(tmpl.Layout(failing, FieldTable::kColumns), nullptr);
      EXPECT_EQ(tmpl.ColumnCount(failing), 0);
    }
  }
}

TEST(ParseTemplateTest, FailureOnTheFirstDeclarationLeavesAnEmptyLayout) {
  ScriptedPrompter prompter;
  NodeTemplate tmpl = TemplateWithOldLayouts();
  // "UINT8 s[" has a '[' without a ']', so sat's very first declaration fails.
  ASSERT_EQ(ParseTemplateText(NodeHeader("UINT8 t;", "UINT8 s[;", "UINT8 p;", "UINT8 d;"), tmpl,
                              prompter),
            0);
  // sat still holds a layout, an empty one, rather than its old layout or none. prog, which comes
  // later, stays old.
  EXPECT_TRUE(tmpl.HasLayout(NODE_SAT));
  EXPECT_EQ(tmpl.EntryCount(NODE_SAT), 0);
  EXPECT_EQ(tmpl.NodeSize(NODE_SAT), 0);
  EXPECT_EQ(FirstFieldName(tmpl, NODE_PROG), "old_prog");
}

TEST(ParseTemplateTest, AttributeErrorIsShownAndTheTemplateStillParses) {
  ScriptedPrompter prompter;
  NodeTemplate tmpl;
  ASSERT_EQ(
      ParseTemplateText(NodeHeader("UINT8 t /*#pos:1|oops@*/;", "UINT8 s;", "UINT8 p;", "UINT8 d;"),
                        tmpl, prompter),
      1);
  EXPECT_EQ(prompter.messages, std::vector<std::string>{"oops error"});
  EXPECT_EQ(tmpl.ColumnCount(NODE_TP), 1);
}

TEST(ParseTemplateTest, ReadsTheHeaderFile) {
  testing::TempDir dir;
  const std::string path = dir.File("nodes.h");
  {
    // The stream is written in binary mode so the bytes stay unchanged, and the inner block closes
    // it before the file is parsed.
    std::ofstream out(path, std::ios::binary);
    out << testing::kRealisticHeader;
  }
  ScriptedPrompter prompter;
  NodeTemplate tmpl;
  EXPECT_EQ(ParseTemplate(path, tmpl, prompter), 1);
  EXPECT_EQ(tmpl.NodeSize(NODE_PROG), 47);

  // This is the fixed text callers show when ParseTemplate fails.
  EXPECT_EQ(kParseTemplateFailedText, "ParseTemplate failed!");
}

// Files that cannot be a header fail with their reason, are never waited for
// or read into memory, and change no layout.
TEST(ParseTemplateTest, OddHeaderFilesFailWithTheirReason) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir.path() / "folder.h");
  ASSERT_TRUE(testing::MakeFifo(dir.File("fifo.h")));
  // 200 << 30 = 214748364800 bytes in a sparse file, which is far over the size limit quoted in
  // the expected message. A FIFO would block a reader that opened it and waited for a writer.
  ASSERT_TRUE(testing::MakeSparseFile(dir.File("huge.h"), 200ull << 30));
  // An empty file exists and opens, so its failure carries no message of its own, just as empty
  // header text gives none.
  ASSERT_TRUE(WriteFileAtomically(dir.File("empty.h"), {}));
  struct Case {
    std::string name;
    std::string reason;  // after "Can't open PATH: "; empty: no message of its own
  };
  const Case cases[] = {
      {"missing.h", "No such file or directory"},
      {"folder.h", "Is a directory"},
      {"fifo.h", "not a regular file"},
      {"huge.h",
       "the file is 214748364800 bytes, larger than any template header (at most 8388608 bytes)"},
      {"empty.h", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPrompter prompter;
    NodeTemplate untouched = TemplateWithOldLayouts();
    const std::string path = dir.File(c.name);
    // Every odd file returns 0, shows at most the one "Can't open" message, and leaves the old
    // layouts in place.
    EXPECT_EQ(ParseTemplate(path, untouched, prompter), 0);
    EXPECT_EQ(prompter.messages,
              c.reason.empty() ? std::vector<std::string>{}
                               : std::vector<std::string>{"Can't open " + path + ": " + c.reason});
    EXPECT_EQ(FirstFieldName(untouched, NODE_TP), "old_tp");
  }
}

// ---------------------------------------------------------------------------
// Robustness: damaged headers must give a result, never a fault. The sanitizers
// abort the test program on any out-of-bounds access or undefined behaviour.

std::string Mutate(std::string text, testing::MutationRng& rng) {
  // These are characters the parser reacts to. sizeof - 1 leaves out the terminating NUL so it is
  // never chosen.
  static constexpr char kAlphabet[] = "{};:[]/*#@|\"\\ \t\r\n0x9fF-_aUINT8unsignedchar";
  // Each mutation applies 1 to 4 random edits.
  const int steps = 1 + static_cast<int>(rng.Below(4));
  for (int s = 0; s < steps; ++s) {
    // at may equal the size, so truncating to the full length and inserting at the end are both
    // possible. Overwrite and duplicate test for that case.
    const std::size_t at = rng.Below(text.size() + 1);
    switch (rng.Below(6)) {
      case 0:  // truncate
        text.resize(at);
        break;
      case 1:  // overwrite with an interesting character
        if (at < text.size()) text[at] = kAlphabet[rng.Below(sizeof kAlphabet - 1)];
        break;
      case 2:  // overwrite with any byte
        if (at < text.size()) text[at] = static_cast<char>(rng.Below(256));
        break;
      case 3:  // insert
        text.insert(at, 1, kAlphabet[rng.Below(sizeof kAlphabet - 1)]);
        break;
      case 4:  // delete a run
        // std::string::erase clamps a count that runs past the end, so any run length is allowed.
        text.erase(at, rng.Below(40));
        break;
      default:  // duplicate a run
        // substr clamps the same way, so a run near the end copies only what is left.
        if (at < text.size()) text.insert(at, text.substr(at, rng.Below(60)));
        break;
    }
  }
  return text;
}

// Every template, whether or not its parse succeeded, must keep these bounds. No declaration entry
// may be null, names stay within kMaxFieldName, widths stay within 1..32, and offsets stay inside
// a 32-bit word.
void CheckSane(const NodeTemplate& tmpl) {
  for (int kind = 0; kind < kNodeKindCount; ++kind) {
    EXPECT_GE(tmpl.NodeSize(kind), 0);
    EXPECT_GE(tmpl.ColumnCount(kind), 0);
    const FieldList* list = tmpl.Layout(kind, FieldTable::kDeclarations);
    if (!list) continue;
    for (std::size_t i = 0; i < list->size(); ++i) {
      const FieldLayout* f = list->at(static_cast<int>(i));
      ASSERT_NE(f, nullptr);
      EXPECT_LE(f->name.size(), kMaxFieldName);
      EXPECT_GE(f->width, 1);
      EXPECT_LE(f->width, 32);
      EXPECT_GE(f->total_bits, 0);
      EXPECT_GE(f->bit_offset, 0);
      EXPECT_LT(f->bit_offset, 32);
      EXPECT_GE(f->word_index, 0);
    }
  }
}

// Runs every stage on its own on exactly sized copies of its input, so that a
// read past the end of any stage's input is caught.
void ParseStagesOnExactBuffers(std::string_view header, Prompter& prompter) {
  // Each stage's output is copied into an ExactBuffer before the next stage reads it, so a read
  // past the end of any stage's input is caught.
  const testing::ExactBuffer joined(StripLineComments(header));
  const testing::ExactBuffer stripped(StripBlockComments(joined.view()));
  for (int kind = 0; kind < kNodeKindCount; ++kind) {
    const auto located = LocateNodeBody(stripped.view(), kind);
    if (!located) continue;
    const testing::ExactBuffer body(*located);
    // The count is discarded. The call is made only so its reads are checked.
    CountDeclarations(body.view());
    for (const std::string_view piece : SplitDeclarations(body.view())) {
      const testing::ExactBuffer declaration(piece);
      const auto field = ParseDeclaration(declaration.view(), prompter);
      if (field) {
        EXPECT_LE(field->name.size(), kMaxFieldName);
        EXPECT_GE(field->total_bits, 0);
      }
    }
  }
}

TEST(ParseTemplateRobustnessTest, MutatedHeadersNeverFault) {
  // A fixed seed makes every run produce the same mutated headers, so a failing iteration can be
  // reproduced.
  testing::MutationRng rng(0x5EED0001);
  int parsed = 0;
  for (int iteration = 0; iteration < 3000; ++iteration) {
    SCOPED_TRACE(iteration);
    const testing::ExactBuffer text(Mutate(testing::kRealisticHeader, rng));
    ScriptedPrompter prompter;
    ParseStagesOnExactBuffers(text.view(), prompter);
    NodeTemplate tmpl;
    const int result = ParseTemplateText(text.view(), tmpl, prompter);
    // Any damaged header must end as a plain success or failure. On success, all four kinds must
    // hold layouts.
    ASSERT_TRUE(result == 0 || result == 1);
    if (result == 1) {
      ++parsed;
      for (int kind = 0; kind < kNodeKindCount; ++kind) EXPECT_TRUE(tmpl.HasLayout(kind));
    }
    CheckSane(tmpl);
    // The loop stops at the first failing iteration so its trace is not buried under later ones.
    if (::testing::Test::HasFailure()) break;
  }
  // Both outcomes must occur, or the mutations are not reaching the parser's
  // paths.
  EXPECT_GT(parsed, 0);
  EXPECT_LT(parsed, 3000);
}

}  // namespace
}  // namespace velmora
