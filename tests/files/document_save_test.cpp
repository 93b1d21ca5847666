/*
 * Tests how an opened document is saved: the user and default databases written back into their
 * image, Save As to a new image, a listing or a stand-alone default database file, and the cases
 * where a save writes nothing. Each test builds an image with Parts and Image, then opens it
 * through the fixture. Image also records the chunk layout in layout_, so the offset helpers
 * describe only the image built last. Expected bytes are rebuilt from the same channel plan with
 * the region builder or the stream encoder and compared slice by slice, while ExpectSameOutside
 * shows that nothing else in the file moved. The prompter's answers (save choices, file names,
 * yes/no) are queued before the call that reads them, and its messages are checked afterwards.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "files/default_stream.h"
#include "tests/files/document_fixture.h"
#include "tests/support/region_builder.h"

namespace velmora::files_test {
namespace {

using testing::StreamSatellite;
using testing::StreamService;
using testing::StreamPlan;
using testing::StreamTransponder;

// The user database's place in the image, 65536 bytes; this is the figure the header refusal
// message quotes.
constexpr std::size_t kUserRegion = 0x10000;
// Default database region of the standard image; streams saved there are zero-padded to this
// length before comparison.
constexpr std::size_t kDefaultRegion = 0x4000;

// Fixture adding image layout helpers and expected-byte builders on top of DocumentTest.
class DocumentSaveTest : public DocumentTest {
 protected:
  // The channels as the saved images must hold them: every service "Factory"
  // (opening the user database marks them).
  testing::ChannelPlan SavedChannels() {
    // Starts from the demo plan and sets the factory flag on every service, so regions built from
    // it match what a save of an opened user database writes.
    auto plan = DemoChannels();
    for (auto& s : plan.services) s.factory = 1;
    return plan;
  }
  // The standard parts with the user region rebuilt from SavedChannels at full size, so saving an
  // unedited database would reproduce it byte for byte.
  ImageParts Parts() {
    ImageParts p = StandardParts();
    p.user_region = testing::BuildChannelRegion(layouts_, SavedChannels(), kUserRegion);
    return p;
  }
  // layout_ is set before the image is written, so DefaultChunkAt, UserChunkAt and UserRegionAt
  // refer to this image until the next call.
  std::string Image(const ImageParts& parts, const std::string& name = "image.bin") {
    layout_ = ImageChunks(parts);
    return Write(name, BuildImage(parts));
  }
  // Chunk 1 of the chain is the default database chunk and chunk 2 is the user chunk.
  std::size_t DefaultChunkAt() const { return layout_.OffsetOf(1); }
  std::size_t UserChunkAt() const { return layout_.OffsetOf(2); }
  // Data starts after the 128-byte chunk header; a lead other than 0xFF skips lead blocks of 65536
  // bytes each, e.g. lead 2 gives chunk + 128 + 131072.
  std::size_t UserRegionAt(uint8_t lead = 0xFF) const {
    return UserChunkAt() + 128 + (lead == 0xFF ? 0 : std::size_t{lead} * 65536);
  }
  std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, std::size_t at, std::size_t n) {
    // Reports a slice that would run past the end of the bytes.
    EXPECT_LE(at + n, bytes.size());
    return std::vector<uint8_t>(bytes.begin() + static_cast<long>(at),
                                bytes.begin() + static_cast<long>(at + n));
  }
  // `after` equals `before` outside [at, at + n).
  void ExpectSameOutside(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                         std::size_t at, std::size_t n) {
    // A size mismatch ends only this helper, not the calling test.
    ASSERT_EQ(before.size(), after.size());
    // Checks the prefix [0, at) here and the suffix [at + n, end) below, leaving the written range
    // free to differ.
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + static_cast<long>(at), after.begin()));
    EXPECT_TRUE(std::equal(before.begin() + static_cast<long>(at + n), before.end(),
                           after.begin() + static_cast<long>(at + n)));
  }
  // The stream the user database's tree gives (Astra: 11778 with One and
  // Four, 12000 with Two; Hotbird: 10971 with Three), order numbers 0..3.
  std::vector<uint8_t> UserTreeStream(bool ordered) {
    // Records come from the same plan as the image, so the stream carries the very node bytes that
    // were opened.
    const auto r = testing::BuildChannelRecords(layouts_, SavedChannels());
    // `ordered` selects the form with order numbers; the default database of an image is compared
    // in ordered form.
    StreamPlan plan{.ordered = ordered};
    // The last field of each service entry is its order number, equal to the service's slot here:
    // Two is slot 1, Three slot 2, Four slot 3.
    plan.satellites = {
        StreamSatellite{
            r.satellites[0],
            {StreamTransponder{r.transponders[0], {{r.services[0], 1, 0}, {r.services[3], 0, 3}}},
             StreamTransponder{r.transponders[1], {{r.services[1], 2, 1}}}}},
        StreamSatellite{r.satellites[1],
                        {StreamTransponder{r.transponders[2], {{r.services[2], 1, 2}}}}}};
    return testing::EncodeStream(plan);
  }
  // Renames service slot 0 ("One") in the open database.
  void RenameFirstService(const std::string& name) {
    // Slot 0, field 0 of the service table, set for every column; the call must succeed and mark
    // the document modified, since later saves write only then.
    ASSERT_TRUE(
        doc_->database().SetFieldTextIfChanged(NODE_PROG, 0, 0, name, 0, FieldTable::kColumns));
    ASSERT_TRUE(doc_->modified());
  }

  // Chunk layout of the image built last by Image.
  ImageBuilder layout_;
};

TEST_F(DocumentSaveTest, SavesTheUserDatabase) {
  // Save question asked here: the user database alone.
  const std::string path = Image(Parts());
  const auto before = Read(path);
  ASSERT_TRUE(OpenUser(path));
  RenameFirstService("Uno");
  ChooseForSave(false, true);
  EXPECT_EQ(doc_->SaveDocument(), 1);
  // Two questions: the first asked while the image was opened, the second by this save.
  ASSERT_EQ(prompter_.database_questions.size(), 2u);
  const auto& question = prompter_.database_questions[1];
  EXPECT_EQ(question.caption, "Save database config");
  // The save question starts with the default database ticked and the user database not, whatever
  // was chosen.
  EXPECT_TRUE(question.initial.default_db);
  EXPECT_FALSE(question.initial.user_db);
  EXPECT_FALSE(question.exclusive);
  EXPECT_FALSE(doc_->modified());
  // A successful save leaves no image copy held by the document.
  EXPECT_TRUE(doc_->image_copy().empty());

  const auto after = Read(path);
  auto channels = SavedChannels();
  // The only change from the opened plan is the new name, so the rebuilt region must equal the
  // written one.
  channels.services[0].name = u"Uno";
  // Nodes packed in slot order, the PT01, TT01 and ST01 headers, erased rest;
  // the chunk header (no CRC) is left alone.
  EXPECT_EQ(Slice(after, UserRegionAt(), kUserRegion),
            testing::BuildChannelRegion(layouts_, channels, kUserRegion));
  ExpectSameOutside(before, after, UserRegionAt(), kUserRegion);

  // Editing goes on in working form with order numbers 0..n-1.
  EXPECT_EQ(doc_->database().ReadOrderNumber(NODE_PROG, 3), 3);
  EXPECT_EQ(doc_->database().GetFieldText(NODE_PROG, 0, 0), "Uno");
  // Reopening shows the name was written to the file, not only kept in memory.
  ASSERT_TRUE(OpenUser(path));
  EXPECT_EQ(doc_->database().GetFieldText(NODE_PROG, 0, 0), "Uno");
}

TEST_F(DocumentSaveTest, SavesTheDefaultDatabaseWithItsChunkHeader) {
  const std::string path = Image(Parts());
  const auto before = Read(path);
  ASSERT_TRUE(OpenUser(path));
  // The document's flag is cleared, yet the region below is compared with the ordered stream and
  // the flag stays false after the save.
  doc_->set_ordered_format(false);  // an image's default database is always ordered
  ChooseForSave(true, false);
  EXPECT_EQ(doc_->SaveDocument(), 1);
  EXPECT_FALSE(doc_->ordered_format());

  const auto after = Read(path);
  const std::size_t chunk = DefaultChunkAt();
  // The expected region is the ordered stream padded with zeros up to 0x4000 bytes.
  auto region = UserTreeStream(true);
  region.resize(kDefaultRegion, 0);
  EXPECT_EQ(Slice(after, chunk + 128, kDefaultRegion), region);
  // length = 128 + 0x4000 - 16; crc over that many bytes from chunk offset 16.
  EXPECT_EQ(Slice(after, chunk + 4, 4), (std::vector<uint8_t>{0x00, 0x00, 0x40, 0x70}));
  // The CRC at chunk + 12 is recomputed over the 0x4070 bytes that follow the 16-byte header
  // start.
  CrcTable crc;
  EXPECT_EQ(LoadBe32(&after[chunk + 12]),
            ChunkCrc(std::span<const uint8_t>(after).subspan(chunk + 16, 0x4070), crc));
  // Copying the new length and CRC fields into the old bytes leaves the region as the only other
  // place allowed to differ.
  auto expected = before;
  std::copy(after.begin() + static_cast<long>(chunk + 4),
            after.begin() + static_cast<long>(chunk + 8),
            expected.begin() + static_cast<long>(chunk + 4));
  std::copy(after.begin() + static_cast<long>(chunk + 12),
            after.begin() + static_cast<long>(chunk + 16),
            expected.begin() + static_cast<long>(chunk + 12));
  ExpectSameOutside(expected, after, chunk + 128, kDefaultRegion);
  // The chain still walks to all four chunks after the header was rewritten.
  EXPECT_EQ(ScanChunks(after, crc).count, 4);
}

TEST_F(DocumentSaveTest, SaveChoicesThatWriteNothing) {
  const std::string path = Image(Parts());
  const auto before = Read(path);
  ASSERT_TRUE(OpenUser(path));
  RenameFirstService("Uno");
  // A cancelled question (no choice) and a choice of neither database both return 0, keep the
  // document modified and leave the file as it was.
  for (auto choice : {std::optional<Prompter::DatabaseChoice>{},
                      std::optional<Prompter::DatabaseChoice>{{false, false}}}) {
    prompter_.database_choices.push_back(choice);
    EXPECT_EQ(doc_->SaveDocument(), 0);
    EXPECT_TRUE(doc_->modified());
    EXPECT_EQ(Read(path), before);
  }
}

// The image must reach 0xA0000 bytes beyond the user database data start.
TEST_F(DocumentSaveTest, ImageTooShortForTheUserDatabase) {
  // `beyond` is the file length past the user data start; `result` is the save's return for it.
  struct Case {
    std::size_t beyond;
    int result;
  };
  // Exactly 0xA0000 bytes saves; one byte less refuses.
  const Case cases[] = {{0xA0000, 1}, {0x9FFFF, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.beyond);
    ImageParts parts = Parts();
    // The last chunk after the user region is 128 + 200 bytes, so for 0xA0000 the trailing part is
    // 0xA0000 - 0x10000 - 328 = 589496 bytes.
    parts.trailing = c.beyond - kUserRegion - (128 + 200);  // after the user region: last chunk
    const std::string path = Image(parts);
    // Confirms the built image really ends `beyond` bytes after the user data start.
    ASSERT_EQ(Read(path).size() - (UserChunkAt() + 128), c.beyond);
    const auto before = Read(path);
    ASSERT_TRUE(OpenUser(path));
    RenameFirstService("Uno");
    ChooseForSave(false, true);
    EXPECT_EQ(doc_->SaveDocument(), c.result);
    // On refusal the file is untouched and the edit remains unsaved.
    if (c.result == 0) {
      EXPECT_EQ(Read(path), before);
      EXPECT_TRUE(doc_->modified());
    }
  }
}

// Nodes that fill the database image leave no room for the headers: nothing is
// written, and the services keep their order numbers.
TEST_F(DocumentSaveTest, HeadersThatDoNotFitAreNotWritten) {
  const std::string path = Image(Parts());
  const auto before = Read(path);
  ASSERT_TRUE(OpenUser(path));
  Database& db = doc_->database();
  // Swapping order numbers gives a state the save would renumber; the checks at the end show a
  // refused save leaves them swapped.
  ASSERT_TRUE(db.SwapOrderNumbers(0, 1));
  int added = 0;
  while (db.image().AllocNode(NODE_PROG, layouts_, prompter_)) ++added;
  ASSERT_GT(added, 100);
  // The nodes alone still fit in flash form.
  const int services = db.image().LiveCount(NODE_PROG);
  // The nodes alone stay under the region size, so the refusal comes from the headers that follow
  // them.
  ASSERT_LT(db.image().free_pointer() - 2 * services, static_cast<int>(kUserRegion));
  doc_->SetModified(true);
  prompter_.messages.clear();
  ChooseForSave(false, true);
  EXPECT_EQ(doc_->SaveDocument(), 0);
  // The user learns why: the nodes and headers need more than the region.
  ASSERT_EQ(prompter_.messages.size(), 1u);
  // rfind with position 0 is a prefix test on the message.
  EXPECT_EQ(prompter_.messages[0].rfind("The user database needs ", 0), 0u);
  EXPECT_NE(prompter_.messages[0].find(" bytes, more than the 65536 bytes of its place in the "
                                       "image. Nothing was written."),
            std::string::npos);
  EXPECT_EQ(Read(path), before);
  EXPECT_TRUE(doc_->modified());
  EXPECT_EQ(db.ReadOrderNumber(NODE_PROG, 0), 1);
  EXPECT_EQ(db.ReadOrderNumber(NODE_PROG, 1), 0);
  // Slot 3 still holds its original service after the refused save.
  EXPECT_EQ(db.GetFieldText(NODE_PROG, 3, 0), "Four");
}

TEST_F(DocumentSaveTest, HeadersTheReceiverWouldNotFindAgainAreNotWritten) {
  const std::string path = Image(Parts());
  const auto before = Read(path);
  ASSERT_TRUE(OpenUser(path));
  Database& db = doc_->database();
  ASSERT_TRUE(db.SwapOrderNumbers(0, 1));
  // The satellite header's extra bytes hold the satellite table's key: going
  // back from the end of the headers, the receiver would meet it first.
  db.image().header(NODE_SAT)->extra = {'D', 'B', '@', 'T', 'S', 'T', '0', '1', 0, 0};
  doc_->SetModified(true);
  prompter_.messages.clear();
  ChooseForSave(false, true);
  EXPECT_EQ(doc_->SaveDocument(), 0);
  // Exactly one message, the fixed text for headers that would not be read back.
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{std::string(kHeadersNotReadBackMessage)});
  EXPECT_EQ(Read(path), before);
  EXPECT_TRUE(doc_->modified());
  EXPECT_EQ(db.ReadOrderNumber(NODE_PROG, 0), 1);
  EXPECT_EQ(db.ReadOrderNumber(NODE_PROG, 1), 0);

  // Other extra bytes are written and read back.
  db.image().header(NODE_SAT)->extra = {'D', 'B', '@', 'T', 0, 0};
  prompter_.messages.clear();
  ChooseForSave(false, true);
  ASSERT_EQ(doc_->SaveDocument(), 1);
  EXPECT_TRUE(prompter_.messages.empty());
  EXPECT_NE(Read(path), before);
  ASSERT_TRUE(OpenUser(path));
  EXPECT_EQ(doc_->database().image().header(NODE_SAT)->extra,
            (std::vector<uint8_t>{'D', 'B', '@', 'T', 0, 0}));
}

TEST_F(DocumentSaveTest, FailedWriteKeepsTheEditsAndTheFile) {
  const std::string path = Image(Parts());
  const auto before = Read(path);
  ASSERT_TRUE(OpenUser(path));
  RenameFirstService("Uno");
  ASSERT_TRUE(doc_->database().SwapOrderNumbers(0, 2));
  int writes = 0;
  // Every write fails with a reason in `error`; `writes` counts the attempts.
  doc_->set_file_writer([&](const std::string& target, std::span<const uint8_t>,
                            std::string& error) {
    ++writes;
    error = "Can't write " + target + ": No space left on device";
    return false;
  });
  // Both databases are chosen, yet the writer runs only once: the whole image goes out in one
  // write.
  ChooseForSave(true, true);
  // A failed write returns -1, unlike the 0 of a save that writes nothing.
  EXPECT_EQ(doc_->SaveDocument(), -1);
  EXPECT_EQ(writes, 1);
  // The reason reaches the user.
  EXPECT_EQ(prompter_.messages,
            std::vector<std::string>{"Can't write " + path + ": No space left on device"});
  EXPECT_TRUE(doc_->modified());
  // The swapped order numbers survive, so a failed write leaves the working database as edited.
  EXPECT_EQ(doc_->database().ReadOrderNumber(NODE_PROG, 0), 2);
  EXPECT_EQ(doc_->database().ReadOrderNumber(NODE_PROG, 2), 0);
  EXPECT_EQ(Read(path), before);

  // Closing after "Yes" with a save that cannot write keeps the document.
  prompter_.yes_no.push_back(true);
  ChooseForSave(false, true);
  EXPECT_FALSE(doc_->Close());
  EXPECT_TRUE(doc_->HasOpenFile());
  EXPECT_TRUE(doc_->modified());
  // The writer still fails, so saving in place also returns -1.
  EXPECT_EQ(doc_->SaveImageInPlace(), -1);
  EXPECT_EQ(Read(path), before);
}

// A write that fails part-way (the file size limit) leaves the old image whole
// and no temporary file behind.
TEST_F(DocumentSaveTest, WriteFailingPartWayLeavesTheOldFile) {
  const std::string path = Image(Parts());
  const auto before = Read(path);
  ASSERT_TRUE(OpenUser(path));
  RenameFirstService("Uno");
  // The file size limit is lowered to 4096 bytes and SIGXFSZ ignored, so an oversized write fails
  // with an error instead of ending the process.
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit limit = old_limit;
  limit.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  ChooseForSave(false, true);
  const int result = doc_->SaveDocument();
  // The limit and handler are restored before the expectations, so later tests write normally.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(Read(path), before);
  EXPECT_TRUE(doc_->modified());
  // Only the image remains in the directory: no temporary file is left behind.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST_F(DocumentSaveTest, UserChunkWithACrcKeepsAMatchingCrc) {
  ImageParts parts = Parts();
  // A user chunk carrying a real CRC must be left with a CRC that matches its new contents.
  parts.user_crc = Crc::kReal;
  const std::string path = Image(parts);
  ASSERT_TRUE(OpenUser(path));
  RenameFirstService("Uno");
  ChooseForSave(false, true);
  ASSERT_EQ(doc_->SaveDocument(), 1);
  CrcTable crc;
  const auto after = Read(path);
  const ChunkScan scan = ScanChunks(after, crc);
  EXPECT_EQ(scan.count, 4);
  ASSERT_EQ(scan.chunks.size(), 4u);
  EXPECT_EQ(scan.chunks[2].crc_status, ChunkCrcStatus::kOk);
  // Header length = 128 - 16 + region = 112 + 65536.
  EXPECT_EQ(scan.chunks[2].header.length, 112u + kUserRegion);
  ASSERT_TRUE(OpenUser(path));
  EXPECT_EQ(doc_->database().GetFieldText(NODE_PROG, 0, 0), "Uno");
}

TEST_F(DocumentSaveTest, LeadPlacesTheDatabase) {
  ImageParts parts = Parts();
  // Lead 2 moves the database two 65536-byte blocks past the chunk's data start.
  parts.lead = 0x02;
  const std::string path = Image(parts);
  ASSERT_TRUE(OpenUser(path));
  RenameFirstService("Uno");
  ChooseForSave(false, true);
  ASSERT_EQ(doc_->SaveDocument(), 1);
  const auto after = Read(path);
  auto channels = SavedChannels();
  channels.services[0].name = u"Uno";
  EXPECT_EQ(Slice(after, UserChunkAt() + 128 + 131072, kUserRegion),
            testing::BuildChannelRegion(layouts_, channels, kUserRegion));
  // The lead blocks stay as they were.
  const auto lead = Slice(after, UserChunkAt() + 128, 131072);
  // The skipped lead blocks stay erased (0xFF) after the save.
  EXPECT_TRUE(std::all_of(lead.begin(), lead.end(), [](uint8_t b) { return b == 0xFF; }));
}

// A database image smaller than its place in the image: "Out of Range", the
// image is copied and the rest of the place erased.
TEST_F(DocumentSaveTest, SmallerDatabaseImage) {
  const std::string path = Image(Parts());
  ASSERT_TRUE(OpenUser(path));
  Database& db = doc_->database();
  // An 0x2000-byte database image, smaller than the 65536-byte place.
  const auto small = testing::BuildChannelRegion(layouts_, SavedChannels(), 0x2000);
  ASSERT_EQ(db.image().parserdb(small, prompter_), 0);
  // Renumbering into working form is needed before the save can write the database.
  ASSERT_EQ(db.image().Rearrange(RearrangeMode::kWorkingRenumber, layouts_, prompter_), 1);
  doc_->SetModified(true);
  ChooseForSave(false, true);
  EXPECT_EQ(doc_->SaveDocument(), 1);
  // The save still succeeds, with only the "Out of Range" message.
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{"Out of Range"});
  // The place equals a full-size region from the same channels: the small image copied and the
  // remaining bytes erased.
  EXPECT_EQ(Slice(Read(path), UserRegionAt(), kUserRegion),
            testing::BuildChannelRegion(layouts_, SavedChannels(), kUserRegion));
}

TEST_F(DocumentSaveTest, DefaultChunkWithoutRegion) {
  ImageParts parts = Parts();
  // The default chunk is last and has no region after its header.
  parts.default_last = true;
  const std::string path = Image(parts);
  const auto before = Read(path);
  ASSERT_TRUE(OpenUser(path));
  doc_->SetModified(true);
  ChooseForSave(true, true);
  // With both databases chosen the failing default generation stops the whole save, so not even
  // the user database is written.
  EXPECT_EQ(doc_->SaveDocument(), 0);
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{"Generate Default DataBase failed"});
  EXPECT_EQ(Read(path), before);
  // The user database alone is saved.
  ChooseForSave(false, true);
  // Choosing only the user database avoids the default region and succeeds.
  EXPECT_EQ(doc_->SaveDocument(), 1);
}

// Without a default database chunk the fixed region 0xC0080..0xDFF80 is used,
// but only where no chunk of the chain lies.
TEST_F(DocumentSaveTest, FixedDefaultRegion) {
  ImageParts outside = Parts();
  outside.default_chunk = false;
  // Trailing bytes make the image reach past 0xDFF80, so the fixed region lies entirely in the
  // file and outside any chunk.
  outside.trailing = 0xD0000;
  const std::string path = Image(outside);
  const auto before = Read(path);
  ASSERT_GT(before.size(), 0xDFF80u);
  ASSERT_TRUE(OpenUser(path));
  ChooseForSave(true, false);
  EXPECT_EQ(doc_->SaveDocument(), 1);
  const auto after = Read(path);
  auto region = UserTreeStream(true);
  // 0xDFF80 - 0xC0080 = 0x1FF00 = 130816 bytes, zero-padded after the stream.
  region.resize(0xDFF80 - 0xC0080, 0);
  EXPECT_EQ(Slice(after, 0xC0080, region.size()), region);
  ExpectSameOutside(before, after, 0xC0080, region.size());

  ImageParts inside = Parts();
  inside.default_chunk = false;
  // An 0xE0000-byte user region makes the user chunk cover the fixed region, so the default
  // database is refused.
  inside.user_region = testing::BuildChannelRegion(layouts_, SavedChannels(), 0xE0000);
  const std::string inside_path = Image(inside, "inside.bin");
  const auto inside_before = Read(inside_path);
  ASSERT_TRUE(OpenUser(inside_path));
  ChooseForSave(true, false);
  EXPECT_EQ(doc_->SaveDocument(), 0);
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{"Generate Default DataBase failed"});
  EXPECT_EQ(Read(inside_path), inside_before);
}

// A region too small for every service is never written with a shorter
// stream: the save says how many services do not fit, writes nothing and
// keeps the edits.
TEST_F(DocumentSaveTest, FullDefaultRegionIsNeverCut) {
  ImageParts parts = Parts();
  // Only 200 bytes of default region.
  parts.default_region = 200;
  const std::string path = Image(parts);
  const auto before = Read(path);
  ASSERT_TRUE(OpenUser(path));
  RenameFirstService("Uno");
  ChooseForSave(true, true);
  EXPECT_EQ(doc_->SaveDocument(), 0);
  // Ordered (as an image's default database always is): 8 header bytes, the
  // Astra node and count (50), its first transponder (14) and one service
  // record (2 + 164 + 4 - 80) leave too little for the second.
  EXPECT_EQ(prompter_.messages,
            (std::vector<std::string>{"GenerateProgInfo : Out of Range",
                                      "3 of 4 services do not fit in the image's default database "
                                      "region (200 bytes). Nothing was written."}));
  EXPECT_EQ(Read(path), before);
  EXPECT_TRUE(doc_->modified());
  // The same through Save As of the default database alone.
  prompter_.messages.clear();
  // Save As to a .df2 runs the same generation and is refused the same way; the file is never
  // created.
  prompter_.save_files.push_back(dir_.File("alone.df2"));
  EXPECT_EQ(doc_->SaveDocumentAs(), 0);
  EXPECT_EQ(prompter_.messages.back(),
            "3 of 4 services do not fit in the image's default database region (200 bytes). "
            "Nothing was written.");
  EXPECT_FALSE(std::filesystem::exists(dir_.File("alone.df2")));
  EXPECT_EQ(Read(path), before);
  EXPECT_TRUE(doc_->modified());
}

TEST_F(DocumentSaveTest, SaveAsBinMovesToTheNewFile) {
  // The .bin extension is recognised in either case.
  for (const char* name : {"copy.bin", "COPY2.BIN"}) {
    SCOPED_TRACE(name);
    const std::string path = Image(Parts());
    const auto before = Read(path);
    ASSERT_TRUE(OpenUser(path));
    RenameFirstService("Uno");
    prompter_.save_files.push_back(dir_.File(name));
    ChooseForSave(false, true);
    EXPECT_EQ(doc_->SaveDocumentAs(), 1);
    // Filter list offered when the open document is an image.
    EXPECT_EQ(prompter_.filters.back(),
              "Save Bin File(*.bin)|Default DB File With Order(*.df2)|Default DB File(*.ddf)|TXT "
              "File(*.txt)|CSV File(*.csv)");
    // The old image is untouched; the path, title and saved state move to the new file.
    EXPECT_EQ(Read(path), before);
    EXPECT_EQ(doc_->image_path(), dir_.File(name));
    EXPECT_EQ(doc_->title(), std::string("Velmora - ") + name);
    EXPECT_FALSE(doc_->modified());
    auto channels = SavedChannels();
    channels.services[0].name = u"Uno";
    EXPECT_EQ(Slice(Read(dir_.File(name)), UserRegionAt(), kUserRegion),
              testing::BuildChannelRegion(layouts_, channels, kUserRegion));
  }
}

TEST_F(DocumentSaveTest, SaveAsByExtension) {
  const std::string path = Image(Parts());
  const auto before = Read(path);
  ASSERT_TRUE(OpenUser(path));
  struct Case {
    const char* name;
    int result;
    bool written;
  };
  // Only a lowercase ".txt" name writes a listing; the other names return 0 and create nothing.
  const Case cases[] = {
      {"list.TXT", 0, false}, {"list.dat", 0, false}, {"list", 0, false}, {"list.txt", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prompter_.save_files.push_back(dir_.File(c.name));
    EXPECT_EQ(doc_->SaveDocumentAs(), c.result);
    EXPECT_EQ(std::filesystem::exists(dir_.File(c.name)), c.written);
  }
  // The listing shows the services of "All Services" with their transponders.
  const auto text = Read(dir_.File("list.txt"));
  // Rows end in CRLF, each field followed by a space and the next one marked by '#'.
  EXPECT_EQ(std::string(text.begin(), text.end()),
            "No.  Nome        Freq       Pol    SR\r\n"
            "1 #One #11778 #H #27500 \r\n"
            "2 #Two #12000 #V #22000 \r\n"
            "3 #Three #10971 #V #29700 \r\n"
            "4 #Four #11778 #H #27500 \r\n");
  EXPECT_EQ(Read(path), before);
  // Save As to a listing asks no database question beyond the open's.
  EXPECT_TRUE(prompter_.database_questions.size() == 1u);
}

TEST_F(DocumentSaveTest, SaveAsDefaultDatabaseLeavesTheImage) {
  const std::string path = Image(Parts());
  const auto before = Read(path);
  ASSERT_TRUE(OpenUser(path));
  doc_->SetModified(true);
  struct Case {
    const char* name;
    bool ordered;
  };
  // .df2 writes the ordered form and .DDF the unordered one; the document's format follows the
  // chosen extension.
  for (const Case& c : {Case{"out.df2", true}, Case{"out.DDF", false}}) {
    SCOPED_TRACE(c.name);
    prompter_.save_files.push_back(dir_.File(c.name));
    EXPECT_EQ(doc_->SaveDocumentAs(), 1);
    EXPECT_EQ(doc_->ordered_format(), c.ordered);
    auto expected = UserTreeStream(c.ordered);
    // The file is written at the region's full length, zero-padded after the stream.
    expected.resize(kDefaultRegion, 0);  // the region's full length
    EXPECT_EQ(Read(dir_.File(c.name)), expected);
    EXPECT_EQ(Read(path), before);
    EXPECT_FALSE(doc_->modified());
    // The document stays on the image: writing a default database file does not move it.
    EXPECT_EQ(doc_->image_path(), path);
  }
}

TEST_F(DocumentSaveTest, CompressedDefaultDatabaseInImageAndFile) {
  // This project kind stores the default database compressed.
  MakeDocument(kProjectDvbsV4);
  const std::string path = Image(Parts());
  ASSERT_TRUE(OpenUser(path));
  const auto plain = UserTreeStream(true);
  auto unpack = [](const std::vector<uint8_t>& packed) {
    // Output buffer of 0x60000 bytes, shrunk to the size the decoder reports.
    std::vector<uint8_t> out(0x60000);
    std::size_t size = 0;
    EXPECT_EQ(Uncompress(packed, out, size), 0);
    out.resize(size);
    return out;
  };
  prompter_.save_files.push_back(dir_.File("out.df2"));
  EXPECT_EQ(doc_->SaveDocumentAs(), 1);
  const auto file = Read(dir_.File("out.df2"));
  EXPECT_EQ(unpack(file), plain);
  std::vector<uint8_t> packed(plain.size() + 64);
  std::size_t size = 0;
  ASSERT_EQ(CompressLevel1(plain, packed, size), 0);
  packed.resize(size);
  // The file is exactly the level-1 compression of the plain stream, with nothing appended.
  EXPECT_EQ(file, packed);  // level 1, nothing after the stream

  ChooseForSave(true, false);
  EXPECT_EQ(doc_->SaveDocument(), 1);
  const auto image = Read(path);
  auto region = packed;
  region.resize(kDefaultRegion, 0);
  // In the image the packed stream is zero-padded to the region length.
  EXPECT_EQ(Slice(image, DefaultChunkAt() + 128, kDefaultRegion), region);
  ASSERT_TRUE(OpenDefault(path));
  // Reopening the written default database gives one tree entry per satellite, two here.
  EXPECT_EQ(TreeLabels().size(), 2u);
}

TEST_F(DocumentSaveTest, CompressedFormTooLarge) {
  MakeDocument(kProjectDvbsV4);
  ImageParts parts = Parts();
  // A 64-byte region cannot take the compressed stream.
  parts.default_region = 64;
  const std::string path = Image(parts);
  const auto before = Read(path);
  ASSERT_TRUE(OpenUser(path));
  ChooseForSave(true, false);
  EXPECT_EQ(doc_->SaveDocument(), 0);
  ASSERT_EQ(prompter_.messages.size(), 2u);
  // The first message reports the compressor's error code; the file is left unchanged.
  EXPECT_EQ(prompter_.messages[0], "Compressed ERROR FFFFFFFB\n");
  EXPECT_EQ(Read(path), before);

  // A stand-alone file whose services do not compress below 65,280 bytes.
  StreamPlan plan{.ordered = true};
  StreamTransponder tp{testing::DemoTpNode(layouts_, 11000, 1, 27500), {}};
  for (int i = 0; i < 700; ++i) {
    // Pattern bytes seeded per service so each record differs and compresses poorly.
    auto node = testing::PatternBytes(164, static_cast<uint32_t>(i + 7));
    testing::PutBits(node, 35, 5, 10);  // audio_count
    tp.services.push_back({node, 10, static_cast<int16_t>(i)});
  }
  plan.satellites = {StreamSatellite{testing::DemoSatNode(layouts_, u"Big", 1), {tp}}};
  const auto stream = testing::EncodeStream(plan);
  std::vector<uint8_t> file(stream.size() + 1024);
  std::size_t size = 0;
  ASSERT_EQ(CompressLevel1(stream, file, size), 0);
  file.resize(size);
  // The packed file itself exceeds 65280 bytes, so the document could never save it back at that
  // size.
  ASSERT_GT(size, 65280u);
  const std::string big = Write("big.df2", file);
  prompter_.messages.clear();
  // Opening generates the default stream again and reports what does not fit.
  ASSERT_TRUE(doc_->OpenFile(big));
  // The number that does not fit is the number the file cannot take: the
  // stream of the first 529 services compresses into 65,280 bytes, that of
  // 530 does not.
  auto compressed_size = [&](int services) {
    // Generates the ordered stream for the opened database with at most `services` services and
    // returns the level-1 compressed size.
    DefaultStreamGenerator generator(doc_->database(), doc_->tree(), true);
    generator.set_service_limit(services);
    std::vector<uint8_t> plain(0x60000);
    const int length = generator.GenerateDefaultStream(plain);
    EXPECT_EQ(generator.counters().services, services);
    std::vector<uint8_t> out(plain.size() + 1024);
    std::size_t n = 0;
    EXPECT_EQ(CompressLevel1(std::span<const uint8_t>(plain).first(static_cast<std::size_t>(length)),
                             out, n),
              0);
    return n;
  };
  // 529 services fit and 530 do not, so 700 - 529 = 171 is the count the refusal gives.
  EXPECT_LE(compressed_size(529), 65280u);
  EXPECT_GT(compressed_size(530), 65280u);
  EXPECT_EQ(prompter_.messages,
            (std::vector<std::string>{"Compressed ERROR FFFFFFFB\n",
                                      "171 of 700 services do not fit in the default database file "
                                      "(65280 bytes once compressed). Nothing was written."}));
  EXPECT_EQ(Read(big), file);
  EXPECT_TRUE(doc_->modified());
}

// 2,500 services in a stand-alone default database of kinds 0 and 1 need more
// than its 196,352 bytes. Opening it saves nothing (the file stays byte for
// byte as it was), and neither does any later save or Save As: each says how
// many services do not fit, and the document stays modified.
TEST_F(DocumentSaveTest, DefaultDatabaseFileThatCannotHoldEveryService) {
  // Enough services to overflow the 196,352-byte file in either form.
  constexpr int kServices = 2500;
  auto big_plan = [&](bool ordered) {
    StreamPlan plan{.ordered = ordered};
    StreamTransponder tp{testing::DemoTpNode(layouts_, 11000, 1, 27500), {}};
    for (int i = 0; i < kServices; ++i) {
      tp.services.push_back({testing::DemoProgNode(layouts_, u"Service", 1),
                             1, static_cast<int16_t>(i)});
    }
    plan.satellites = {StreamSatellite{testing::DemoSatNode(layouts_, u"Big", 1), {tp}}};
    return plan;
  };
  // What fits: the stream header, the satellite (48 + 2) and transponder
  // (12 + 2) records, then records of 164 + 4 - 80 bytes (plus 2 ordered).
  auto missing = [](bool ordered) {
    const int header = ordered ? 8 : 2;
    const int record = 88 + (ordered ? 2 : 0);
    // Unordered: (196352 - 2 - 64) / 88 = 2230 fit, so 270 are missing; ordered: (196352 - 8 - 64)
    // / 90 = 2180 fit, so 320 are missing.
    return kServices - (196352 - header - 50 - 14) / record;
  };
  ASSERT_EQ(missing(false), 270);
  struct Case {
    const char* what;
    const char* name;
    bool ordered;
    // After the open: 0 nothing more, 1 Save, 2 Save As to a new .ddf.
    int then;
  };
  const Case cases[] = {
      {"open .ddf", "big.ddf", false, 0},
      {"open .df2", "big.df2", true, 0},
      {"save later", "later.ddf", false, 1},
      {"save as", "as.df2", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh document of kind 1 for each case, so messages and state from the previous case do
    // not carry over.
    MakeDocument(kProjectDvbsV1);
    const auto content = testing::EncodeStream(big_plan(c.ordered));
    ASSERT_GT(content.size(), 196352u);
    const std::string path = Write(c.name, content);
    const std::string refusal = std::to_string(missing(c.ordered)) +
                                " of 2500 services do not fit in the default database file "
                                "(196352 bytes). Nothing was written.";
    prompter_.messages.clear();
    // The open succeeds and generates, giving the generation message and the refusal.
    ASSERT_TRUE(doc_->OpenFile(path));
    EXPECT_EQ(prompter_.messages,
              (std::vector<std::string>{"GenerateProgInfo : Out of Range", refusal}));
    // All 2,500 services are still listed even though they cannot be saved.
    EXPECT_EQ(doc_->list_view().row_count(), kServices);
    EXPECT_TRUE(doc_->modified());
    prompter_.messages.clear();
    if (c.then == 1) {
      EXPECT_EQ(doc_->SaveDocument(), 0);
    } else if (c.then == 2) {
      // The copy keeps the ordered/unordered extension of the case.
      const std::string copy = dir_.File(c.ordered ? "copy.df2" : "copy.ddf");
      prompter_.save_files.push_back(copy);
      EXPECT_EQ(doc_->SaveDocumentAs(), 0);
      EXPECT_FALSE(std::filesystem::exists(copy));
    }
    if (c.then != 0) {
      ASSERT_FALSE(prompter_.messages.empty());
      EXPECT_EQ(prompter_.messages.back(), refusal);
    }
    // In every case the source file is byte for byte as written.
    EXPECT_EQ(Read(path), content);
    EXPECT_TRUE(doc_->modified());
  }
}

TEST_F(DocumentSaveTest, SaveImageInPlace) {
  const std::string path = Image(Parts());
  const auto before = Read(path);
  ASSERT_TRUE(OpenUser(path));
  // Nothing modified: saving in place writes nothing and returns 0.
  EXPECT_EQ(doc_->SaveImageInPlace(), 0);
  EXPECT_EQ(Read(path), before);
  RenameFirstService("Uno");
  EXPECT_EQ(doc_->SaveImageInPlace(), 1);
  // Saving in place asks no save question.
  EXPECT_TRUE(prompter_.database_questions.size() == 1u);  // only the open's
  auto channels = SavedChannels();
  channels.services[0].name = u"Uno";
  EXPECT_EQ(Slice(Read(path), UserRegionAt(), kUserRegion),
            testing::BuildChannelRegion(layouts_, channels, kUserRegion));

  // The default database keeps the document's format here.
  ASSERT_TRUE(OpenDefault(path));
  // Unlike Save, saving in place writes the default database in the document's own unordered
  // format.
  doc_->set_ordered_format(false);
  doc_->SetModified(true);
  EXPECT_EQ(doc_->SaveImageInPlace(), 1);
  const auto image = Read(path);
  // In unordered form the region starts with the little-endian satellite count, 2.
  EXPECT_EQ(LoadLe16(&image[DefaultChunkAt() + 128]), 2);  // unordered: the satellite count
  EXPECT_FALSE(doc_->modified());
}

TEST_F(DocumentSaveTest, StandaloneSaveAs) {
  const std::string path = Write("list.ddf", testing::EncodeStream(DefaultPlan(false)));
  ASSERT_TRUE(doc_->OpenFile(path));
  // A cancelled file question returns 0.
  prompter_.save_files.push_back(std::nullopt);
  EXPECT_EQ(doc_->SaveDocumentAs(), 0);
  // Filter list offered for a stand-alone default database, ending with '|'.
  EXPECT_EQ(prompter_.filters.back(),
            "Default DB File with order(*.df2)|Default DB File(*.ddf)|CSV File(*.csv)|");

  struct Case {
    const char* name;
    bool ordered;
  };
  // new.DF2 writes the ordered form and new.txt the unordered one; both become the document's
  // default database path.
  for (const Case& c : {Case{"new.DF2", true}, Case{"new.txt", false}}) {
    SCOPED_TRACE(c.name);
    prompter_.save_files.push_back(dir_.File(c.name));
    EXPECT_EQ(doc_->SaveDocumentAs(), 1);
    EXPECT_EQ(doc_->default_db_path(), dir_.File(c.name));
    EXPECT_EQ(doc_->title(), std::string("Velmora - ") + c.name);
    EXPECT_EQ(doc_->ordered_format(), c.ordered);
    const auto file = Read(dir_.File(c.name));
    // A stand-alone file is written at its full 196352 bytes.
    ASSERT_EQ(file.size(), 196352u);
    // The first two bytes are 0xFE 0xEF exactly when the file is ordered.
    EXPECT_EQ(file[0] == 0xFE && file[1] == 0xEF, c.ordered);
  }
  // Save writes only when modified.
  EXPECT_EQ(doc_->SaveDocument(), 0);
  doc_->SetModified(true);
  EXPECT_EQ(doc_->SaveDocument(), 1);
  // A target that cannot be written: -1, the path and title stay.
  std::filesystem::create_directory(dir_.File("dir.df2"));
  doc_->SetModified(true);
  prompter_.save_files.push_back(dir_.File("dir.df2"));
  EXPECT_EQ(doc_->SaveDocumentAs(), -1);
  EXPECT_EQ(doc_->title(), "Velmora - dir.df2");
  EXPECT_TRUE(doc_->modified());
}

}  // namespace
}  // namespace velmora::files_test
