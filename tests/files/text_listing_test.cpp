/*
 * Tests the plain-text service listing and the load trace. A fixture writes transponder and
 * service records into a flash region, parses it into a database, renumbers it and lists every
 * service slot in order. Each test then checks the exact output of BuildTextListing: which
 * services a type filter keeps, how a service is matched to a transponder, and where the list
 * stops. Other tests check how ExportTextListing replaces or refuses a file, and the lines and
 * file path of LoadTrace.
 */
#include "files/text_listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "tests/support/region_builder.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"
#include "tests/support/template_builder.h"

namespace velmora {
namespace {

using testing::Number;
using testing::RecordBuilder;
using testing::ScriptedPrompter;
using testing::String;

// One transponder record: Open writes these five values into the TP fields of the same names.
struct Tp {
  int tp_id, sat_id, frq, pol, sym;
};
// One service record: Open writes its name, mark, type and both ids into the PROG layout set up
// below.
struct Service {
  std::u16string name;
  int mark;  // the marker column
  int type;
  int sat_id;
  int tp_id;
};

// Demo SAT and TP layouts; a PROG layout whose column index 1 is a marker of
// its own, so that the marker and the type filter can be told apart.
NodeTemplate ListingTemplate() {
  // Starts from the demo template so the SAT and TP layouts stay as they are, and only the PROG
  // layout is replaced.
  NodeTemplate t = testing::DemoTemplate();
  testing::SetLayout(
      t, NODE_PROG,
      {String("Service Name", 17, 1), Number("Mark", 8, 2), Number("Service Type", 8, 3),
       Number("sat_id", 16), Number("tp_id", 16), Number("pad", 16)});
  return t;
}

class TextListingTest : public ::testing::Test {
 protected:
  // Builds one record per entry in the given order, so the k-th service lands in PROG slot k.
  // Parsing must return 0 and the renumbering rearrange must return 1. The list then holds slots 0
  // to n-1, one per service.
  void Open(const std::vector<Tp>& tps, const std::vector<Service>& services) {
    std::vector<std::vector<uint8_t>> tp_records, prog_records;
    for (const Tp& t : tps) {
      RecordBuilder r(layouts_, NODE_TP);
      r.Set("tp_id", t.tp_id).Set("sat_id", t.sat_id).Set("frq", t.frq).Set("pol", t.pol);
      r.Set("sym", t.sym);
      tp_records.push_back(r.bytes());
    }
    for (const Service& s : services) {
      RecordBuilder r(layouts_, NODE_PROG);
      r.SetText("Service Name", s.name).Set("Mark", s.mark).Set("Service Type", s.type);
      r.Set("sat_id", s.sat_id).Set("tp_id", s.tp_id);
      prog_records.push_back(r.bytes());
    }
    const auto region = testing::BuildFlashRegion(0x8000, {}, tp_records, prog_records);
    ASSERT_EQ(db_.image().parserdb(region, prompter_), 0);
    ASSERT_EQ(db_.image().Rearrange(RearrangeMode::kWorkingRenumber, layouts_, prompter_), 1);
    std::vector<int32_t> slots;
    for (std::size_t i = 0; i < services.size(); ++i) slots.push_back(static_cast<int32_t>(i));
    list_ = ServiceList(slots);
  }
  // Lists every entry of the fixture's list, using the given type filter.
  std::string Listing(int filter) { return BuildTextListing(db_, &list_, list_.count(), filter); }

  // These are declared before db_, which is built from them, so they are initialized first.
  NodeTemplate layouts_ = ListingTemplate();
  ScriptedPrompter prompter_;
  Database db_{layouts_, prompter_};
  ServiceList list_;
};

// Two transponders carry tp_id 5 (on satellites 1 and 2): a service takes the
// one of its own satellite.
TEST_F(TextListingTest, LinesByFilter) {
  // Hidden has mark 0 and appears under no filter. Orphan's satellite 3 and tp_id 99 match no
  // transponder, so its frequency and symbol rate print as 0 and its polarisation as H.
  Open({{5, 1, 11778, 0, 27500}, {5, 2, 12000, 1, 22000}, {6, 2, 10700, 1, 30000}},
       {{u"Alpha", 1, 1, 2, 5},
        {u"Beta", 1, 0, 1, 5},
        {u"Hidden", 0, 1, 2, 6},
        {u"Gamma", 7, 1, 2, 6},
        {u"Orphan", 1, 1, 3, 99}});
  // Pol 0 prints as H and 1 as V. Numbers count only the printed lines, so there is no gap where
  // Hidden is skipped.
  const std::string header = "No.  Nome        Freq       Pol    SR\r\n";
  // Filter 2 keeps every type, so Beta (type 0) is listed among the type 1 services.
  EXPECT_EQ(Listing(2), header +
                            "1 #Alpha #12000 #V #22000 \r\n"
                            "2 #Beta #11778 #H #27500 \r\n"
                            "3 #Gamma #10700 #V #30000 \r\n"
                            "4 #Orphan #0 #H #0 \r\n");
  // Filter 1 keeps only type 1, so Beta drops out and the others renumber from 1.
  EXPECT_EQ(Listing(1), header +
                            "1 #Alpha #12000 #V #22000 \r\n"
                            "2 #Gamma #10700 #V #30000 \r\n"
                            "3 #Orphan #0 #H #0 \r\n");
  // Filter 0 keeps only type 0.
  EXPECT_EQ(Listing(0), header + "1 #Beta #11778 #H #27500 \r\n");
}

// Of several transponders with the service's tp_id, the first (in slot order)
// of its own satellite, else the first of all.
TEST_F(TextListingTest, TransponderIsTheFirstOfItsIdAndSatellite) {
  // Elsewhere's satellite 9 has no transponder, so it falls back to the first tp_id 5 of all
  // (10001). OnTwo takes 10002, not 10003.
  Open({{5, 1, 10001, 0, 1}, {5, 2, 10002, 0, 2}, {5, 2, 10003, 0, 3}, {5, 3, 10004, 0, 4}},
       {{u"OnTwo", 1, 1, 2, 5}, {u"Elsewhere", 1, 1, 9, 5}, {u"OnThree", 1, 1, 3, 5}});
  EXPECT_EQ(Listing(2), std::string(kListingHeader) +
                            "1 #OnTwo #10002 #H #2 \r\n"
                            "2 #Elsewhere #10001 #H #1 \r\n"
                            "3 #OnThree #10004 #H #4 \r\n");
}

TEST_F(TextListingTest, SeventhLineOnAHorizontalTransponder) {
  std::vector<Service> services;
  // Eight one-letter services, a to h, all on satellite 1 and transponder 5.
  for (char16_t c = u'a'; c < u'a' + 8; ++c) services.push_back({std::u16string(1, c), 1, 1, 1, 5});
  Open({{5, 1, 11778, 0, 27500}}, services);
  const std::string text = Listing(2);
  std::vector<std::string> lines;
  // Splits after each CRLF and keeps it, so the header is lines[0] and lines[7] is the seventh
  // service, g.
  for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(text.substr(at, end + 2 - at));
  }
  // The header plus eight service lines.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[7], "7 #g #11778 #H #27500 \r\n");
}

TEST_F(TextListingTest, ListEnds) {
  Open({{5, 1, 11778, 0, 27500}}, {{u"One", 1, 1, 1, 5}, {u"Two", 1, 1, 1, 5}});
  const std::string header(kListingHeader);
  // A null list or a zero count gives the header alone.
  EXPECT_EQ(BuildTextListing(db_, nullptr, 0, 2), header);
  ServiceList empty;
  EXPECT_EQ(BuildTextListing(db_, &empty, 0, 2), header);
  // Up to the count, and up to the first empty entry.
  EXPECT_EQ(BuildTextListing(db_, &list_, 1, 2), header + "1 #One #11778 #H #27500 \r\n");
  // Slot -1 ends the listing even though the count is 3, so Two in slot 1 is never reached.
  ServiceList holed(std::vector<int32_t>{0, -1, 1});
  EXPECT_EQ(BuildTextListing(db_, &holed, 3, 2), header + "1 #One #11778 #H #27500 \r\n");
  // A released service has no readable name and is skipped.
  db_.image().DeleteNode(NODE_PROG, 0, prompter_);
  // With slot 0 deleted, Two is numbered 1.
  EXPECT_EQ(Listing(2), header + "1 #Two #11778 #H #27500 \r\n");
}

TEST_F(TextListingTest, ExportReplacesTheFileWhole) {
  Open({{5, 1, 11778, 1, 27500}}, {{u"One", 1, 1, 1, 5}});
  testing::TempDir dir;
  const std::string path = dir.File("list.txt");
  // A 5000-byte file exists beforehand, so any leftover tail would show in the read-back.
  ASSERT_TRUE(WriteFileAtomically(path, std::vector<uint8_t>(5000, 'x')));
  // Returns 1 on success.
  EXPECT_EQ(ExportTextListing(path, db_, &list_, 1, 2), 1);
  const auto bytes = ReadWholeFile(path);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()),
            std::string(kListingHeader) + "1 #One #11778 #V #27500 \r\n");
  // A target that cannot be written gives -1 and no file.
  EXPECT_EQ(ExportTextListing(dir.File("none/list.txt"), db_, &list_, 1, 2), -1);
  // The missing parent folder is not created.
  EXPECT_FALSE(std::filesystem::exists(dir.File("none")));
  std::filesystem::create_directory(dir.File("folder.txt"));
  EXPECT_EQ(ExportTextListing(dir.File("folder.txt"), db_, &list_, 1, 2), -1);
  // A directory as the target fails with -1 and is left a directory.
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder.txt")));
}

TEST(LoadTraceTest, Lines) {
  testing::TempDir dir;
  // The folder passed here only sets where Write puts the file.
  LoadTrace trace(dir.path().string());
  trace.Satellite("Astra");
  // Each service line prints the name, frequency, polarisation as H or V and symbol rate, then the
  // two trailing arguments, the last one after four underscores.
  trace.Service("Alpha", {11778, 0, 27500}, 3, 0);
  trace.Service("Beta", {12000, 1, 22000}, 4, 1);
  // The text opens with the same header as the listing, and a satellite name is padded with dots.
  EXPECT_EQ(trace.text(),
            "No.  Nome        Freq       Pol    SR\r\n"
            "Astra..........................\r\n"
            " Alpha# 11778# H# 27500# 3 ____0\r\n"
            " Beta# 12000# V# 22000# 4 ____1\r\n");
  // The file is def.txt inside the given folder.
  EXPECT_EQ(trace.path(), dir.File("def.txt"));
  ASSERT_TRUE(trace.Write());
  const auto bytes = ReadWholeFile(dir.File("def.txt"));
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), trace.text());
  // An empty folder gives a bare file name, and a trailing slash is not doubled.
  EXPECT_EQ(LoadTrace("").path(), "def.txt");
  EXPECT_EQ(LoadTrace("out/").path(), "out/def.txt");
}

}  // namespace
}  // namespace velmora
