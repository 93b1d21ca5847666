/*
 * Runs the command line's template and layout commands in-process through RunCliForTest, each test
 * in a fresh temporary folder. The template command compiles a header of tagged structs into an
 * ini file. The layout command reports, for each record, its size, its column count and, per
 * field, the word, bit offset, width and kind, either as a table or as JSON. The tests check that
 * a header and its compiled ini give identical layouts, that failed operations exit with code 1
 * and that usage errors exit with 2.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "common/file_io.h"
#include "model/compiled_template.h"
#include "model/node_template.h"
#include "tests/cli/cli_test_util.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

using testing::RunCliForTest;
using testing::TempDir;

// Built from VELMORA_SOURCE_DIR, so the path is absolute whatever folder the test runs from.
const std::string kDemoHeader = std::string(VELMORA_SOURCE_DIR) + "/data/demo_template.h";

TEST(CliTemplateTest, CompilesHeaderAndShowsLayoutFromIt) {
  TempDir dir;
  // The ini is written into the same folder that the following layout run gets as its program
  // directory.
  auto r = RunCliForTest(dir.Dir(), {"template", kDemoHeader, "-o", dir.File("script.ini")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "Save template ok.\n");

  // layout reads script.ini from the program directory by default.
  r = RunCliForTest(dir.Dir(), {"layout", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["tp"]["size"], 12);
  EXPECT_EQ(doc["sat"]["size"], 48);
  EXPECT_EQ(doc["prog"]["size"], 164);
  EXPECT_EQ(doc["def_prog"]["size"], 64);
  EXPECT_EQ(doc["prog"]["columns"], 15);
  EXPECT_EQ(doc["def_prog"]["columns"], 0);
  // "Audio Pid1" starts 48 bytes into the service record.
  bool found = false;
  for (const auto& f : doc["prog"]["fields"]) {
    if (f["name"] == "Audio Pid1") {
      found = true;
      // Word 12 at bit offset 0 is byte 12 × 4 = 48 of the record.
      EXPECT_EQ(f["word"], 12);
      EXPECT_EQ(f["offset"], 0);
      EXPECT_EQ(f["width"], 16);
      EXPECT_EQ(f["pos"], 4);
    }
    if (f["name"] == "Service Name") {
      EXPECT_EQ(f["kind"], "string");
      // 272 bits is a 34-byte string.
      EXPECT_EQ(f["bits"], 272);
    }
  }
  EXPECT_TRUE(found);
  // The first prog field listed is sat_id, and it is reported as masked.
  EXPECT_EQ(doc["prog"]["fields"][0]["name"], "sat_id");
  EXPECT_EQ(doc["prog"]["fields"][0]["masked"], 1);
}

TEST(CliTemplateTest, LayoutFromHeaderOrCompiledFileGivesTheSameLayouts) {
  TempDir dir;
  ASSERT_EQ(RunCliForTest(dir.Dir(), {"template", kDemoHeader, "-o", dir.File("demo.ini")}).code, 0);
  auto a = RunCliForTest(dir.Dir(), {"layout", "--json", "--template", kDemoHeader});
  auto b = RunCliForTest(dir.Dir(), {"layout", "--json", "--template", dir.File("demo.ini")});
  ASSERT_EQ(a.code, 0);
  ASSERT_EQ(b.code, 0);
  // Comparing the raw output, not parsed JSON, also pins field order and formatting.
  EXPECT_EQ(a.out, b.out);
  // The readable table names every field.
  auto t = RunCliForTest(dir.Dir(), {"layout", "--template", kDemoHeader});
  ASSERT_EQ(t.code, 0);
  EXPECT_NE(t.out.find("prog: 164 bytes, 15 columns"), std::string::npos);
  EXPECT_NE(t.out.find("Favorite Group"), std::string::npos);
}

TEST(CliTemplateTest, AnotherFirmwareHeader) {
  // A different receiver's header: other names, widths and a straddling field.
  TempDir dir;
  // Worked layout: tp is 2 + 2 + 1 + 1 = 6 bytes; satname is 9 × 2 = 18 bytes, so sat_id sits at
  // bit 144; in prog, a takes bits 0 to 27, b bits 28 to 35 and c bits 36 to 63.
  std::ofstream(dir.File("other.h")) << R"(
    // other firmware
    struct tp /*#tp_node@*/ { UINT16 frq /*#pos:1@*/; UINT16 sym /*#pos:2@*/; UINT8 pol; UINT8 x; };
    struct sat /*#sat_node@*/ {
      UINT16 satname[9] /*#type:string|pos:1@*/;  /* short names */
      unsigned short sat_id /*#pos:2@*/;
    };
    struct prog /*#prog_node@*/ {
      UINT32 a : 28 /*#name:Service Name|pos:1@*/;
      UINT32 b : 8 /*#name:Service Type|pos:2|masked:1@*/;
      UINT32 c : 28;
    };
    struct d /*#def_prog_node@*/ { char tag[4]; };
  )";
  auto r = RunCliForTest(dir.Dir(), {"layout", "--json", "--template", dir.File("other.h")});
  ASSERT_EQ(r.code, 0) << r.err;
  auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["tp"]["size"], 6);
  EXPECT_EQ(doc["sat"]["size"], 20);
  EXPECT_EQ(doc["sat"]["fields"][1]["name"], "sat_id");
  // Bit 144 falls in word 4 (bits 128 to 159) at offset 16, and the record ends at byte 20.
  EXPECT_EQ(doc["sat"]["fields"][1]["word"], 4);
  EXPECT_EQ(doc["sat"]["fields"][1]["offset"], 16);
  EXPECT_EQ(doc["prog"]["size"], 8);
  // b starts at bit 28 of word 0 and straddles into word 1, but it is reported by its starting
  // word and offset.
  EXPECT_EQ(doc["prog"]["fields"][1]["word"], 0);
  EXPECT_EQ(doc["prog"]["fields"][1]["offset"], 28);
  // c starts at bit 28 + 8 = 36, which is word 1 offset 4; 64 bits in all gives the 8-byte size.
  EXPECT_EQ(doc["prog"]["fields"][2]["word"], 1);
  EXPECT_EQ(doc["prog"]["fields"][2]["offset"], 4);
  // Only a and b carry a pos tag in this header, and columns is 2.
  EXPECT_EQ(doc["prog"]["columns"], 2);
  // char tag[4] is reported as an array of 4 × 8 = 32 bits.
  EXPECT_EQ(doc["def_prog"]["fields"][0]["kind"], "array");
  EXPECT_EQ(doc["def_prog"]["fields"][0]["bits"], 32);

  ASSERT_EQ(RunCliForTest(dir.Dir(), {"template", dir.File("other.h"), "-o", dir.File("o.ini")})
                .code,
            0);
  auto compiled = RunCliForTest(dir.Dir(), {"layout", "--json", "--template", dir.File("o.ini")});
  // The compiled ini must reproduce the header's layout byte for byte.
  EXPECT_EQ(compiled.out, r.out);
}

TEST(CliTemplateTest, Failures) {
  TempDir dir;
  // A tagged brace block with no struct declaration, which the parser rejects.
  std::ofstream(dir.File("bad.h")) << "/*#tp_node@*/ { UINT32 frq : 16; }\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string err_contains;
  };
  // Code 1 marks a failed operation and code 2 a usage error; an empty err_contains matches any
  // stderr, because finding an empty string returns 0.
  const Case cases[] = {
      {"no script.ini", {"layout"}, 1, "script.ini\" not exist"},
      {"bad header", {"template", dir.File("bad.h"), "-o", dir.File("x.ini")}, 1,
       "ParseTemplate failed!"},
      {"bad header for layout", {"layout", "--template", dir.File("bad.h")}, 1,
       "ParseTemplate failed!"},
      {"missing output option", {"template", kDemoHeader}, 2, "output"},
      {"unknown command", {"frobnicate"}, 2, ""},
      {"no command", {}, 2, ""},
      {"unwritable output", {"template", kDemoHeader, "-o", dir.File("no/such/dir/x.ini")}, 1,
       "cannot write"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = RunCliForTest(dir.Dir(), c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.err_contains), std::string::npos) << r.err;
  }
  // The bad-header template run must not leave x.ini behind; FileSize gives no value for a missing
  // file.
  EXPECT_FALSE(FileSize(dir.File("x.ini")).has_value());
}

}  // namespace
}  // namespace velmora
