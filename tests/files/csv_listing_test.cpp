/*
 * Exercises the CSV export. CsvField quotes a single value. The fixture opens a generated user
 * image, answers the save dialog with a .csv path and reads the written file back. Expected rows
 * tie each shown service to its satellite name and to a transponder text of frequency,
 * polarisation letter and symbol rate. The tests check that the export follows the list view's
 * type filter and the selected navigator item, and that the open document is left untouched.
 */
#include "files/csv_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/files/document_fixture.h"

namespace velmora::files_test {
namespace {

// Only commas, double quotes, line feeds and carriage returns force quoting, and an embedded quote
// is doubled. Leading spaces, semicolons and non-ASCII text pass through unchanged.
TEST(CsvFieldTest, QuotesOnlyWhatMustBeQuoted) {
  struct Case {
    const char* text;
    const char* field;
  };
  const Case cases[] = {
      {"BBC One", "BBC One"},
      {"", ""},
      {" padded ", " padded "},
      {"Eins, Zwei", "\"Eins, Zwei\""},
      {"Das \"Erste\"", "\"Das \"\"Erste\"\"\""},
      {"\"", "\"\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"carriage\rreturn", "\"carriage\rreturn\""},
      {"Zürich Info", "Zürich Info"},
      {"日本語チャンネル", "日本語チャンネル"},
      {"Ελληνικά, Νέα", "\"Ελληνικά, Νέα\""},
      {"semi;colon", "semi;colon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CsvField(c.text), c.field);
  }
}

class CsvListingTest : public DocumentTest {
 protected:
  // Astra (7) with 11778 H and 12000 V; "Hot, Bird" (3) with 10971 V.
  std::string Image() {
    testing::ChannelPlan plan;
    plan.satellites = {{u"Astra", 7}, {u"Hot, Bird", 3}};
    // Going by the expected rows, each entry reads as satellite id, transponder id, frequency,
    // polarisation and symbol rate. Polarisation 0 is shown as H and 1 as V.
    plan.transponders = {{7, 1, 11778, 0, 27500}, {7, 2, 12000, 1, 22000}, {3, 5, 10971, 1, 29700}};
    // In the rows, type 1 appears as TV and 0 as Radio, favorite 2 becomes Favorite Group 2, and
    // scramble 1 becomes Yes.
    plan.services = {
        {.name = u"Eins, Zwei", .sat_id = 7, .tp_id = 1, .type = 1, .service_id = 10},
        {.name = u"Das \"Erste\"", .sat_id = 7, .tp_id = 2, .type = 0, .service_id = 11},
        {.name = u"Zürich Info",
         .sat_id = 3,
         .tp_id = 5,
         .type = 1,
         .favorite = 2,
         .scramble = 1,
         .service_id = 12},
    };
    ImageParts p = StandardParts();
    p.user_region = testing::BuildChannelRegion(layouts_, plan, 0x10000);
    return Write("image.bin", BuildImage(p));
  }
  std::string SaveAsCsv(const std::string& name) {
    const std::string out = dir_.File(name);
    // The scripted prompter answers the next save dialog with this path, so the extension picks
    // the CSV format. SaveDocumentAs must report 1.
    prompter_.save_files.push_back(out);
    EXPECT_EQ(doc_->SaveDocumentAs(), 1);
    const auto bytes = Read(out);
    return std::string(bytes.begin(), bytes.end());
  }

  // Every line, the header included, ends in CRLF.
  static constexpr const char* kHeader =
      "Index,Service Name,Service Type,Video Pid,Audio Pid1,Audio Pid2,Audio Pid3,PCR Pid,"
      "Service ID,Favorite Group,Scramble,Factory,PMT Pid,Satellite,Transponder\r\n";
};

TEST_F(CsvListingTest, SaveAsCsvWritesTheShownRowsWithSatelliteAndTransponder) {
  ASSERT_TRUE(OpenUser(Image()));
  const auto image_before = Read(doc_->image_path());
  // Rows are numbered from 1 in list order. Satellite names go through the same quoting as service
  // names, so Hot, Bird is quoted too.
  EXPECT_EQ(SaveAsCsv("list.csv"),
            std::string(kHeader) +
                "1,\"Eins, Zwei\",TV,0,0,0,0,0,10,None,No,Yes,0,Astra,11778 H 27500\r\n"
                "2,\"Das \"\"Erste\"\"\",Radio,0,0,0,0,0,11,None,No,Yes,0,Astra,12000 V 22000\r\n"
                "3,Zürich Info,TV,0,0,0,0,0,12,Favorite Group 2,Yes,Yes,0,\"Hot, Bird\","
                "10971 V 29700\r\n");
  EXPECT_EQ(prompter_.filters.back(),
            "Save Bin File(*.bin)|Default DB File With Order(*.df2)|Default DB File(*.ddf)|TXT "
            "File(*.txt)|CSV File(*.csv)");
  // An export: the image, the title and the modified flag stay as they were.
  EXPECT_EQ(Read(doc_->image_path()), image_before);
  EXPECT_EQ(doc_->title(), "Velmora - image.bin");
  EXPECT_FALSE(doc_->modified());
}

TEST_F(CsvListingTest, FollowsTheTypeFilterTheItemAndTheCaseOfTheExtension) {
  ASSERT_TRUE(OpenUser(Image()));
  doc_->list_view().SetTypeFilter(kFilterTv);
  // The upper-case extension still selects CSV. With the TV filter the radio service drops out and
  // the Zürich row is renumbered 2.
  const std::string tv = SaveAsCsv("tv.CSV");
  EXPECT_EQ(tv, std::string(kHeader) +
                    "1,\"Eins, Zwei\",TV,0,0,0,0,0,10,None,No,Yes,0,Astra,11778 H 27500\r\n"
                    "2,Zürich Info,TV,0,0,0,0,0,12,Favorite Group 2,Yes,Yes,0,\"Hot, Bird\","
                    "10971 V 29700\r\n");
  doc_->list_view().SetTypeFilter(kFilterAll);
  // Child(1) of Astra is its 12000 V transponder, so only the service on it is written.
  doc_->navigator().Select(doc_->tree().FindRoot(NAV_SATELLITES)->Child(0)->Child(1));
  EXPECT_EQ(SaveAsCsv("tp.csv"),
            std::string(kHeader) +
                "1,\"Das \"\"Erste\"\"\",Radio,0,0,0,0,0,11,None,No,Yes,0,Astra,12000 V 22000\r\n");
}

TEST_F(CsvListingTest, StandaloneDefaultDatabaseSavesCsvWithoutMovingToIt) {
  // A standalone default database offers its own filter list and still exports CSV. Its file and
  // the remembered database path stay unchanged.
  const std::string path = Write("list.df2", testing::EncodeStream(DefaultPlan(true)));
  ASSERT_TRUE(doc_->OpenFile(path));
  const auto before = Read(path);
  const std::string csv = SaveAsCsv("list.csv");
  EXPECT_EQ(prompter_.filters.back(),
            "Default DB File with order(*.df2)|Default DB File(*.ddf)|CSV File(*.csv)|");
  EXPECT_EQ(csv.substr(0, std::string(kHeader).size()), kHeader);
  EXPECT_NE(csv.find(",Arte HD,TV,"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",Arte,10744 H 22000\r\n"), std::string::npos) << csv;
  EXPECT_EQ(doc_->default_db_path(), path);
  EXPECT_EQ(Read(path), before);
}

}  // namespace
}  // namespace velmora::files_test
