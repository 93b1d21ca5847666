#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "files/default_stream.h"
#include "tests/files/document_fixture.h"
#include "tests/support/odd_files.h"
#include "tests/support/region_builder.h"

namespace velmora::files_test {
namespace {

using testing::ChannelPlan;

TEST_F(DocumentTest, StartsEmpty) {
  EXPECT_EQ(doc_->title(), "Velmora");
  EXPECT_FALSE(doc_->HasOpenFile());
  EXPECT_FALSE(doc_->modified());
  EXPECT_TRUE(doc_->tree().empty());
  // Close with nothing open asks nothing.
  EXPECT_TRUE(doc_->Close());
  EXPECT_TRUE(prompter_.questions.empty());
}

TEST_F(DocumentTest, OpensTheUserDatabaseOfAnUpperCaseBin) {
  const std::string path = StandardImage("IMAGE.BIN");
  ASSERT_TRUE(OpenUser(path));
  ASSERT_EQ(prompter_.database_questions.size(), 1u);
  const auto& question = prompter_.database_questions[0];
  EXPECT_EQ(question.caption, "Load database config");
  EXPECT_TRUE(question.initial.default_db);
  EXPECT_FALSE(question.initial.user_db);
  EXPECT_TRUE(question.exclusive);

  EXPECT_EQ(doc_->title(), "Velmora - IMAGE.BIN");
  EXPECT_EQ(doc_->image_path(), path);
  EXPECT_EQ(doc_->current_file_path(), path);
  EXPECT_TRUE(doc_->default_db_path().empty());
  EXPECT_EQ(doc_->loaded_database(), LoadedDatabase::kUser);
  EXPECT_TRUE(doc_->ordered_format());
  EXPECT_FALSE(doc_->modified());
  EXPECT_EQ(TreeLabels(),
            (std::vector<std::string>{"Astra: [ 1 ]  TP_11778_H_27500 [ 2 ]  TP_12000_V_22000",
                                      "Hotbird: [ 1 ]  TP_10971_V_29700"}));
  // "All Services" is selected and shown, every service marked "Factory".
  ASSERT_NE(doc_->navigator().selected(), nullptr);
  EXPECT_EQ(doc_->navigator().selected()->kind, NAV_ALL_SERVICES);
  EXPECT_EQ(doc_->list_view().row_count(), 4);
  Database& db = doc_->database();
  const int factory = db.FindField(NODE_PROG, kFieldFactory, FieldTable::kDeclarations);
  for (int slot = 0; slot < 4; ++slot) {
    EXPECT_EQ(db.GetFieldTextByDeclaration(NODE_PROG, slot, factory), "1");
    EXPECT_EQ(db.ReadOrderNumber(NODE_PROG, slot), slot);
  }
  EXPECT_TRUE(db.renumber());  // for as long as this database is open
  // The ids in use were taken from the tree.
  EXPECT_TRUE(doc_->id_usage().SatelliteIdUsed(7));
  EXPECT_EQ(doc_->id_usage().NewTransponderId(), 0);
  EXPECT_TRUE(prompter_.messages.empty());
}

// The renumbering switched on by opening a user database lasts as long as
// that database is open: a later listing of all services (after an edit, a
// delete, another selection) still marks every service "Factory". Opening a
// default database, or the user database without renumbering, and Close
// switch it off.
TEST_F(DocumentTest, RenumberingLastsAsLongAsTheOpen) {
  const std::string path = StandardImage();
  Database& db = doc_->database();
  // Sets "Factory" of slot 0 to 0, as the service dialog would, and lists
  // all services again after looking at a satellite.
  auto edit_then_relist = [&] {
    const int factory = db.FindField(NODE_PROG, kFieldFactory, FieldTable::kDeclarations);
    EXPECT_TRUE(db.SetFieldTextIfChanged(NODE_PROG, 0, factory, "0", 0,
                                         FieldTable::kDeclarations));
    doc_->navigator().Select(doc_->tree().FindRoot(NAV_SATELLITES)->Child(0));
    doc_->navigator().SelectAllServices();
    return db.GetFieldTextByDeclaration(NODE_PROG, 0, factory).value_or("?");
  };
  struct Case {
    const char* what;
    std::function<bool()> open;
    std::string factory_after;
  };
  const Case cases[] = {
      {"user database, renumbered", [&] { return OpenUser(path); }, "1"},
      {"user database, order kept", [&] { return doc_->OpenUserDatabase(path, false); }, "0"},
      {"default database of the image", [&] { return OpenDefault(path); }, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (doc_->modified()) prompter_.yes_no.push_back(false);  // "Do you save file?"
    ASSERT_TRUE(c.open());
    EXPECT_TRUE(prompter_.yes_no.empty());
    EXPECT_EQ(edit_then_relist(), c.factory_after);
    EXPECT_EQ(edit_then_relist(), c.factory_after);  // and again
  }
  prompter_.yes_no.push_back(false);
  ASSERT_TRUE(doc_->Close());
  EXPECT_FALSE(db.renumber());
}

// Listing all services at the open clears the audio PIDs beyond the count.
TEST_F(DocumentTest, OpenClearsSurplusAudioPids) {
  auto records = testing::BuildChannelRecords(layouts_, DemoChannels());
  testing::PutBits(records.services[0], (48 + 2) * 8, 16, 0x55);  // "Audio Pid2", count 1
  testing::PutBits(records.services[1], (48 + 2) * 8, 16, 0x66);  // "Audio Pid2", count 2
  ImageParts parts = StandardParts();
  parts.user_region = testing::BuildFlashRegion(0x10000, records.satellites, records.transponders,
                                                records.services);
  ASSERT_TRUE(OpenUser(Write("audio.bin", BuildImage(parts))));
  Database& db = doc_->database();
  const int pid2 = db.FindField(NODE_PROG, kFieldAudioPid2, FieldTable::kColumns);
  EXPECT_EQ(db.GetFieldText(NODE_PROG, 0, pid2), "0");
  EXPECT_EQ(db.GetFieldText(NODE_PROG, 1, pid2), "102");
  EXPECT_FALSE(doc_->modified());
}

// Without layouts nothing can be opened; each open fails with its message.
TEST_F(DocumentTest, NoLayouts) {
  const std::string image = StandardImage();
  const std::string file = Write("list.ddf", testing::EncodeStream(DefaultPlan(false)));
  const NodeTemplate none;
  Document doc(context_, none, prompter_);
  doc.set_trace_folder(dir_.Dir());
  struct Case {
    std::string path;
    std::optional<Prompter::DatabaseChoice> choice;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {image, Prompter::DatabaseChoice{false, true}, {"Open Database Failed"}},
      {image,
       Prompter::DatabaseChoice{true, false},
       {"AllocNode for Satellite failed", "Open Database Failed"}},
      {file, std::nullopt, {"AllocNode for Satellite failed", "Load Default DB Failed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.messages.back());
    prompter_.messages.clear();
    if (c.choice) prompter_.database_choices.push_back(c.choice);
    EXPECT_FALSE(doc.OpenFile(c.path));
    EXPECT_EQ(prompter_.messages, c.messages);
    EXPECT_FALSE(doc.HasOpenFile());
    EXPECT_TRUE(doc.tree().empty());
  }
}

TEST_F(DocumentTest, OpensTheDefaultDatabaseOfAnImage) {
  const std::string path = StandardImage();
  ASSERT_TRUE(OpenDefault(path));
  EXPECT_EQ(doc_->loaded_database(), LoadedDatabase::kDefault);
  EXPECT_EQ(doc_->title(), "Velmora - image.bin");
  EXPECT_EQ(TreeLabels(), (std::vector<std::string>{"Arte: [ 1 ]  TP_10744_H_22000", "Eutelsat:"}));
  EXPECT_TRUE(doc_->ordered_format());
  EXPECT_FALSE(doc_->modified());
  // The database image is as large as the user database chunk's data.
  EXPECT_EQ(doc_->database().image().size(), 0x10000 + 128);
  // The load trace lists Arte's two services.
  const auto trace = Read(dir_.File("def.txt"));
  EXPECT_EQ(std::string(trace.begin(), trace.end()),
            "No.  Nome        Freq       Pol    SR\r\n"
            "Arte..........................\r\n"
            " Arte HD# 10744# H# 22000# 0 ____0\r\n"
            "Eutelsat..........................\r\n");
  EXPECT_TRUE(prompter_.messages.empty());
}

TEST_F(DocumentTest, LoadingAgainRewritesTheTrace) {
  const std::string path = StandardImage();
  ASSERT_TRUE(OpenDefault(path));
  ASSERT_TRUE(OpenDefault(path));
  const auto trace = Read(dir_.File("def.txt"));
  const std::string text(trace.begin(), trace.end());
  EXPECT_EQ(text.find("No.  Nome"), 0u);
  EXPECT_EQ(text.find("No.  Nome", 1), std::string::npos);
  EXPECT_EQ(TreeLabels().size(), 2u);
}

TEST_F(DocumentTest, DatabaseChoices) {
  const std::string path = StandardImage();
  struct Case {
    const char* name;
    std::optional<Prompter::DatabaseChoice> choice;
  };
  const Case cases[] = {{"cancel", std::nullopt},
                        {"both clear", Prompter::DatabaseChoice{false, false}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prompter_.database_choices.push_back(c.choice);
    EXPECT_FALSE(doc_->OpenFile(path));
    EXPECT_FALSE(doc_->HasOpenFile());
    EXPECT_EQ(doc_->title(), "Velmora");
    // The path is remembered before the question.
    EXPECT_EQ(doc_->current_file_path(), path);
  }
}

TEST_F(DocumentTest, OtherExtensionsDoNothing) {
  const std::string image = StandardImage();
  ASSERT_TRUE(OpenUser(image));
  for (const char* name : {"image.dat", "image", "image.bin.bak", "image.txt"}) {
    SCOPED_TRACE(name);
    const std::string other = Write(name, Read(image));
    EXPECT_FALSE(doc_->OpenFile(other));
    EXPECT_EQ(doc_->image_path(), image);
    EXPECT_EQ(doc_->title(), "Velmora - image.bin");
    EXPECT_EQ(TreeLabels().size(), 2u);
  }
  EXPECT_EQ(prompter_.database_questions.size(), 1u);
}

TEST_F(DocumentTest, OpenCommandAsksToSaveFirst) {
  const std::string path = StandardImage();
  ASSERT_TRUE(OpenUser(path));
  doc_->SetModified(true);
  prompter_.yes_no.push_back(false);
  prompter_.open_files.push_back(std::nullopt);
  EXPECT_FALSE(doc_->OpenCommand());
  EXPECT_EQ(prompter_.questions, std::vector<std::string>{"Do you save file?"});
  EXPECT_EQ(prompter_.filters.back(),
            "Open Bin File(*.bin)|Default DB File With Order(*.df2)|Default DB File(*.ddf)");
  // Cancelling the file dialog changes nothing: still open, still modified.
  EXPECT_TRUE(doc_->HasOpenFile());
  EXPECT_TRUE(doc_->modified());

  // "No", then a flash image whose database choice is cancelled: the same.
  prompter_.yes_no.push_back(false);
  prompter_.open_files.push_back(path);
  prompter_.database_choices.push_back(std::nullopt);
  EXPECT_FALSE(doc_->OpenCommand());
  EXPECT_TRUE(doc_->modified());
  EXPECT_EQ(doc_->image_path(), path);

  // "No", then a file that opens: the question is not asked a second time.
  prompter_.yes_no.push_back(false);
  prompter_.open_files.push_back(path);
  prompter_.database_choices.push_back(Prompter::DatabaseChoice{false, true});
  EXPECT_TRUE(doc_->OpenCommand());
  EXPECT_EQ(prompter_.questions.size(), 3u);
  EXPECT_FALSE(doc_->modified());

  // Not modified: no question.
  prompter_.open_files.push_back(std::nullopt);
  EXPECT_FALSE(doc_->OpenCommand());
  EXPECT_EQ(prompter_.questions.size(), 3u);
}

// "Yes" to "Do you save file?" with a save that does not complete stops the
// Close, the window's close (the prompt alone) and the Open it was part of:
// the user learns why, the document stays open and modified, the file is as
// it was.
TEST_F(DocumentTest, SaveThatDoesNotCompleteStopsTheCommand) {
  enum Failure { kRefusedWriteBack, kCancelledChoice, kWriteError };
  enum Command { kClose, kPrompt, kOpen };
  // An image that ends 0x9FFFF bytes after the user database's data: the
  // user database is never written back into it.
  ImageParts parts = StandardParts();
  parts.trailing = 0x9FFFF - 0x10000 - (128 + 200);
  const std::string path = Write("short.bin", BuildImage(parts));
  const std::string refusal =
      "The image ends 655359 bytes after the start of the user database, short of the 655360 "
      "bytes it must reach. Nothing was written.";
  for (Failure failure : {kRefusedWriteBack, kCancelledChoice, kWriteError}) {
    for (Command command : {kClose, kPrompt, kOpen}) {
      SCOPED_TRACE(::testing::Message() << "failure " << failure << " command " << command);
      MakeDocument(0);
      const auto before = Read(path);
      ASSERT_TRUE(OpenUser(path));
      ASSERT_TRUE(doc_->database().SetFieldTextIfChanged(NODE_PROG, 0, 0, "Uno", 0,
                                                         FieldTable::kColumns));
      std::vector<std::string> expected;
      if (failure == kWriteError) {
        doc_->set_file_writer([](const std::string& target, std::span<const uint8_t>,
                                 std::string& error) {
          error = "Can't write " + target + ": Read-only file system";
          return false;
        });
        expected = {"Can't write " + path + ": Read-only file system"};
      }
      if (failure == kRefusedWriteBack) expected = {refusal};
      prompter_.messages.clear();
      prompter_.yes_no.push_back(true);
      if (failure == kCancelledChoice) {
        prompter_.database_choices.push_back(std::nullopt);
      } else {
        // The default database alone fits this image; the user database not.
        ChooseForSave(failure == kWriteError, failure == kRefusedWriteBack);
      }
      const std::size_t dialogs = prompter_.filters.size();
      switch (command) {
        case kClose:
          EXPECT_FALSE(doc_->Close());
          break;
        case kPrompt:
          EXPECT_EQ(doc_->SavePrompt(), -1);
          break;
        case kOpen:
          EXPECT_FALSE(doc_->OpenCommand());
          EXPECT_EQ(prompter_.filters.size(), dialogs);  // no file dialog
          break;
      }
      EXPECT_EQ(prompter_.messages, expected);
      EXPECT_TRUE(doc_->HasOpenFile());
      EXPECT_TRUE(doc_->modified());
      EXPECT_EQ(doc_->title(), "Velmora - short.bin");
      EXPECT_EQ(doc_->database().GetFieldText(NODE_PROG, 0, 0), "Uno");
      EXPECT_EQ(Read(path), before);
    }
  }
}

// Save and the save before a transfer say why the user database was not
// written back, and report the refusal as a failure.
TEST_F(DocumentTest, RefusedWriteBackIsReported) {
  ImageParts parts = StandardParts();
  parts.trailing = 0x9FFFF - 0x10000 - (128 + 200);
  const std::string path = Write("short.bin", BuildImage(parts));
  const auto before = Read(path);
  ASSERT_TRUE(OpenUser(path));
  doc_->SetModified(true);
  const std::string refusal =
      "The image ends 655359 bytes after the start of the user database, short of the 655360 "
      "bytes it must reach. Nothing was written.";
  ChooseForSave(false, true);
  EXPECT_EQ(doc_->SaveDocument(), 0);
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{refusal});
  EXPECT_EQ(doc_->SaveImageInPlace(), -1);
  EXPECT_EQ(prompter_.messages, (std::vector<std::string>{refusal, refusal}));
  EXPECT_TRUE(doc_->modified());
  EXPECT_EQ(Read(path), before);
}

TEST_F(DocumentTest, CloseAsksAndClears) {
  const std::string path = StandardImage();
  const auto before = Read(path);
  ASSERT_TRUE(OpenUser(path));
  doc_->SetModified(true);
  prompter_.yes_no.push_back(false);
  EXPECT_TRUE(doc_->Close());
  EXPECT_EQ(prompter_.questions, std::vector<std::string>{"Do you save file?"});
  EXPECT_EQ(doc_->title(), "Velmora");
  EXPECT_FALSE(doc_->HasOpenFile());
  EXPECT_TRUE(doc_->tree().empty());
  EXPECT_EQ(doc_->list_view().row_count(), 0);
  EXPECT_EQ(doc_->database().image().size(), 0);
  EXPECT_FALSE(doc_->modified());
  EXPECT_EQ(Read(path), before);
}

TEST_F(DocumentTest, UnrecognizedImages) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  ImageParts parts = StandardParts();
  ImageBuilder broken = ImageChunks(parts);
  broken.chunk(1).id = 0x03FD0100u;  // second chunk's top bytes do not add up to 0xFF
  ImageBuilder bad_crc = ImageChunks(parts);
  bad_crc.chunk(0).crc = Crc::kWrong;
  const Case cases[] = {{"broken chain", broken.Build()},
                        {"bad crc before the databases", bad_crc.Build()},
                        {"too short", std::vector<uint8_t>(100, 0)},
                        {"empty", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("bad.bin", c.bytes);
    for (bool user : {true, false}) {
      prompter_.messages.clear();
      EXPECT_FALSE(user ? OpenUser(path) : OpenDefault(path));
      EXPECT_EQ(prompter_.messages, std::vector<std::string>{"Unrecognized file"});
      EXPECT_TRUE(doc_->image_path().empty());
      EXPECT_EQ(doc_->title(), "Velmora");
      EXPECT_TRUE(doc_->tree().empty());
    }
  }
  prompter_.messages.clear();
  EXPECT_FALSE(OpenUser(dir_.File("missing.bin")));
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{"Unrecognized file"});
}

// A database chunk that ends a chain running to the end of the file without
// a zero offset is still found.
TEST_F(DocumentTest, RecognisedThoughTheChainDoesNotEnd) {
  ImageParts parts = StandardParts();
  ImageBuilder b = ImageChunks(parts);
  b.chunk(3).offset_override = static_cast<uint32_t>(128 + 200 + parts.trailing);
  const std::string path = Write("open.bin", b.Build(parts.trailing));
  ASSERT_TRUE(OpenUser(path));
  EXPECT_EQ(TreeLabels().size(), 2u);
}

TEST_F(DocumentTest, MissingDatabaseChunksFailSilently) {
  ImageParts no_user = StandardParts();
  no_user.user_chunk = false;
  ImageParts no_default = StandardParts();
  no_default.default_chunk = false;
  ImageParts default_last = StandardParts();
  default_last.default_last = true;
  ImageBuilder tiny = ImageChunks(StandardParts());
  tiny.chunk(1).body.resize(0);  // a region cannot fit: offset 64, length 48
  tiny.chunk(1).offset_override = 64;
  tiny.chunk(1).length_override = 48;
  tiny.chunk(1).crc = Crc::kNone;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool user;
    bool other_opens;
  };
  const Case cases[] = {
      {"no user chunk", BuildImage(no_user), true, true},
      {"no default chunk", BuildImage(no_default), false, true},
      {"default chunk is the last chunk", BuildImage(default_last), false, true},
      {"default region smaller than its header", tiny.Build(0x1000), false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("image.bin", c.bytes);
    EXPECT_FALSE(c.user ? OpenUser(path) : OpenDefault(path));
    EXPECT_TRUE(prompter_.messages.empty());
    EXPECT_TRUE(doc_->image_path().empty());
    EXPECT_TRUE(doc_->tree().empty());
    if (c.other_opens) {
      EXPECT_TRUE(c.user ? OpenDefault(path) : OpenUser(path));
      EXPECT_TRUE(doc_->Close());
    }
  }
}

TEST_F(DocumentTest, LeadBytes) {
  struct Case {
    uint8_t lead;
    int region;
    bool opens;
  };
  // 0x02 puts the database 131,072 bytes after the header; 0x80..0xFE would
  // put it before the chunk's data; a lead past the chunk leaves nothing.
  const Case cases[] = {{0x00, 0x10000, true},
                        {0x02, 0x10000, true},
                        {0x7F, 0, false},
                        {0x80, 0x10000, false},
                        {0xFE, 0x10000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.lead));
    prompter_.messages.clear();
    ImageParts parts = StandardParts();
    parts.lead = c.lead;
    if (c.region == 0) {
      parts.user_region.clear();
    }
    std::vector<uint8_t> bytes = BuildImage(parts);
    if (c.lead == 0x7F) {
      // A header claiming 127 blocks over a chunk of a few bytes.
      ImageBuilder b = ImageChunks(parts);
      b.chunk(2).body.assign(64, 0xFF);
      bytes = b.Build(parts.trailing);
    } else if (c.lead >= 0x80) {
      ImageBuilder b = ImageChunks(StandardParts());
      b.chunk(2).lead = c.lead;
      bytes = b.Build(parts.trailing);
    }
    const std::string path = Write("lead.bin", bytes);
    EXPECT_EQ(OpenUser(path), c.opens);
    if (c.opens) {
      EXPECT_EQ(TreeLabels().size(), 2u);
      EXPECT_EQ(doc_->layout().user_db_size, static_cast<int64_t>(128 + c.region));
    } else {
      EXPECT_EQ(prompter_.messages, std::vector<std::string>{"Unrecognized file"});
      EXPECT_TRUE(doc_->tree().empty());
    }
    // The default database of such an image does not depend on the lead
    // unless it is refused.
    prompter_.messages.clear();
    EXPECT_EQ(OpenDefault(path), c.opens);
  }
}

TEST_F(DocumentTest, UserChunkRunningPastTheFile) {
  ImageParts parts = StandardParts();
  parts.end_chunk = false;
  ImageBuilder b = ImageChunks(parts);
  b.chunk(2).length_override = 0x00F00000u;  // no CRC, last chunk: nothing checks it
  const std::string path = Write("long.bin", b.Build(0));
  EXPECT_FALSE(OpenUser(path));
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{"Unrecognized file"});
  EXPECT_TRUE(doc_->tree().empty());
}

TEST_F(DocumentTest, UserRegionThatDoesNotParse) {
  ImageParts parts = StandardParts();
  parts.user_region.assign(0x10000, 0xFF);
  EXPECT_FALSE(OpenUser(Write("erased.bin", BuildImage(parts))));
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{"can't get free_addr"});
  EXPECT_TRUE(doc_->image_path().empty());
  EXPECT_TRUE(doc_->tree().empty());
  EXPECT_EQ(doc_->title(), "Velmora");
}

TEST_F(DocumentTest, DefaultStreamThatDoesNotLoad) {
  ImageParts parts = StandardParts();
  parts.default_bytes = {0xFE, 0xEF, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00};
  const std::string path = Write("old.bin", BuildImage(parts));
  EXPECT_FALSE(OpenDefault(path));
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{"Open Database Failed"});
  EXPECT_TRUE(doc_->tree().empty());
  EXPECT_TRUE(doc_->image_path().empty());

  // A region whose end lies beyond the file.
  ImageBuilder b = ImageChunks(StandardParts());
  b.chunk(1).offset_override = 0x00100000u;
  prompter_.messages.clear();
  EXPECT_FALSE(OpenDefault(Write("cut.bin", b.Build(0))));
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{"Open Database Failed"});
}

// Without a user database chunk the database image is three times the file
// length, but never larger than the compaction area allows.
TEST_F(DocumentTest, DefaultOpenWithoutUserChunkClampsTheImage) {
  for (std::size_t trailing : {std::size_t{1000}, std::size_t{0x100000}}) {
    SCOPED_TRACE(trailing);
    ImageParts parts = StandardParts();
    parts.user_chunk = false;
    parts.trailing = trailing;
    const auto bytes = BuildImage(parts);
    ASSERT_TRUE(OpenDefault(Write("nouser.bin", bytes)));
    EXPECT_EQ(doc_->database().image().size(),
              std::min<int>(3 * static_cast<int>(bytes.size()), kMaxImageSize));
    EXPECT_EQ(TreeLabels().size(), 2u);
  }
}

TEST_F(DocumentTest, CompressedDefaultDatabase) {
  MakeDocument(kProjectDvbsV4);
  const std::string path = StandardImage();
  ASSERT_TRUE(OpenDefault(path));
  EXPECT_EQ(TreeLabels(), (std::vector<std::string>{"Arte: [ 1 ]  TP_10744_H_22000", "Eutelsat:"}));

  struct Case {
    const char* name;
    std::vector<uint8_t> region;
    std::string message;
  };
  // More than the 393,216-byte work buffer holds.
  const std::vector<uint8_t> huge(0x60001, 0);
  std::vector<uint8_t> too_long(4096);
  std::size_t size = 0;
  ASSERT_EQ(CompressLevel1(huge, too_long, size), 0);
  too_long.resize(size);
  const Case cases[] = {
      {"not a zlib stream", std::vector<uint8_t>(64, 0x5A), "invalid or incomplete default data\n"},
      {"too long", too_long, "ERROR: uncompress failed!\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prompter_.messages.clear();
    ImageParts parts = StandardParts();
    parts.default_bytes = c.region;
    EXPECT_FALSE(OpenDefault(Write("bad.bin", BuildImage(parts))));
    EXPECT_EQ(prompter_.messages, std::vector<std::string>{c.message});
    EXPECT_TRUE(doc_->tree().empty());
  }
}

// --- Stand-alone default database files ------------------------------------

TEST_F(DocumentTest, StandaloneFileIsSavedBackAtOnce) {
  struct Case {
    const char* name;
    bool ordered_content;
    bool ordered_after;
  };
  // The content decides the format, whatever the extension said.
  const Case cases[] = {{"plain.ddf", false, false},
                        {"ordered.ddf", true, true},
                        {"plain.df2", false, false},
                        {"ORDERED.DF2", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto content = testing::EncodeStream(DefaultPlan(c.ordered_content));
    if (c.ordered_content) content[2] = 0x02;  // version 2 is read and written as 3
    const std::string path = Write(c.name, content);
    prompter_.messages.clear();
    ASSERT_TRUE(doc_->OpenFile(path));
    EXPECT_EQ(doc_->default_db_path(), path);
    EXPECT_TRUE(doc_->image_path().empty());
    EXPECT_EQ(doc_->title(), std::string("Velmora - ") + c.name);
    EXPECT_EQ(doc_->ordered_format(), c.ordered_after);
    EXPECT_FALSE(doc_->modified());
    const auto saved = Read(path);
    ASSERT_EQ(saved.size(), 196352u);
    const auto expected = testing::EncodeStream(DefaultPlan(c.ordered_after));
    // Ids are given afresh from 0: Arte 0 (stored 19), Eutelsat 1.
    auto expected_ids = expected;
    const std::size_t sat = c.ordered_after ? 8 : 2;
    StoreLe16(&expected_ids[sat + 34], 0);
    const std::size_t tp = sat + 48 + 2;
    StoreLe16(&expected_ids[tp + 4], 0);
    StoreLe16(&expected_ids[tp + 6], 0);
    std::size_t prog = tp + 12 + 2 + (c.ordered_after ? 2 : 0);
    StoreLe32(&expected_ids[prog], 0);
    prog += 92 + (c.ordered_after ? 2 : 0);
    StoreLe32(&expected_ids[prog], 0);
    const std::size_t eutelsat = prog + 88;
    StoreLe16(&expected_ids[eutelsat + 34], 1);
    // Showing "All Services" after the load closed the gaps in the order
    // numbers: 4 and 1 became 1 and 0.
    if (c.ordered_after) {
      StoreLe16(&expected_ids[tp + 12 + 2], 1);
      StoreLe16(&expected_ids[tp + 12 + 2 + 2 + 92], 0);
    }
    EXPECT_EQ(
        std::vector<uint8_t>(saved.begin(), saved.begin() + static_cast<long>(expected.size())),
        expected_ids);
    EXPECT_TRUE(std::all_of(saved.begin() + static_cast<long>(expected.size()), saved.end(),
                            [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(prompter_.messages.empty());
  }
}

TEST_F(DocumentTest, StandaloneOpenWithoutSaveBack) {
  doc_->set_save_after_default_open(false);
  const auto content = testing::EncodeStream(DefaultPlan(false));
  const std::string path = Write("list.ddf", content);
  ASSERT_TRUE(doc_->OpenFile(path));
  EXPECT_EQ(Read(path), content);
  EXPECT_FALSE(doc_->modified());
  EXPECT_EQ(doc_->SaveDocument(), 0);  // nothing to save
  EXPECT_EQ(Read(path), content);
}

TEST_F(DocumentTest, StandaloneOpenFailures) {
  std::filesystem::create_directory(dir_.File("folder.ddf"));
  struct Case {
    std::string path;
    std::vector<std::string> messages;
  };
  const std::string old_version =
      Write("old.df2", {0xFE, 0xEF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00});
  const std::string truncated = Write("cut.ddf", {0x01, 0x00, 0x41});
  const Case cases[] = {
      {dir_.File("missing.ddf"), {"Check failed"}},
      {dir_.File("folder.ddf"), {"Can't open " + dir_.File("folder.ddf") + ": Is a directory"}},
      {old_version, {"Load Default DB Failed"}},
      {truncated, {"Load Default DB Failed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    prompter_.messages.clear();
    EXPECT_FALSE(doc_->OpenFile(c.path));
    EXPECT_EQ(prompter_.messages, c.messages);
    EXPECT_FALSE(doc_->HasOpenFile());
    EXPECT_TRUE(doc_->tree().empty());
    EXPECT_EQ(doc_->title(), "Velmora");
  }
  EXPECT_EQ(Read(old_version), (std::vector<uint8_t>{0xFE, 0xEF, 0x01, 0x00, 0, 0, 0, 0}));
}

// Files that cannot be an image or a default database are refused before
// anything is read: a huge (sparse) file costs neither time nor memory, a fifo
// is never waited for, and each gives its reason.
TEST_F(DocumentTest, OddFilesAreRefusedBeforeTheyAreRead) {
  enum Open { kUser, kDefault, kStandalone };
  struct Kind {
    std::string name;
    std::function<bool(const std::string&)> make;
    std::string reason;  // "%s" is the limit's text
  };
  const Kind kinds[] = {
      {"folder", [](const std::string& p) { return std::filesystem::create_directory(p); },
       "Is a directory"},
      {"fifo", [](const std::string& p) { return testing::MakeFifo(p); }, "not a regular file"},
      {"huge", [](const std::string& p) { return testing::MakeSparseFile(p, 200ull << 30); },
       "the file is 214748364800 bytes, larger than any %s"},
  };
  struct Mode {
    Open open;
    std::string extension;
    std::string limit;
  };
  const Mode modes[] = {
      {kUser, ".bin", "flash image (at most 33554432 bytes)"},
      {kDefault, ".bin", "flash image (at most 33554432 bytes)"},
      {kStandalone, ".ddf", "default database file (at most 1048576 bytes)"},
      {kStandalone, ".df2", "default database file (at most 1048576 bytes)"},
  };
  // The document that was open stays untouched by a refused open of another
  // image; a stand-alone open closes it first, as the Open command does.
  for (const Kind& k : kinds) {
    for (const Mode& m : modes) {
      const std::string path = dir_.File(k.name + std::to_string(m.open) + m.extension);
      SCOPED_TRACE(path);
      ASSERT_TRUE(k.make(path));
      MakeDocument(0);
      prompter_.messages.clear();
      const bool opened = m.open == kUser      ? OpenUser(path)
                          : m.open == kDefault ? OpenDefault(path)
                                               : doc_->OpenFile(path);
      EXPECT_FALSE(opened);
      std::string reason = k.reason;
      if (const auto at = reason.find("%s"); at != std::string::npos) reason.replace(at, 2, m.limit);
      EXPECT_EQ(prompter_.messages, std::vector<std::string>{"Can't open " + path + ": " + reason});
      EXPECT_FALSE(doc_->HasOpenFile());
      EXPECT_TRUE(doc_->tree().empty());
    }
  }
  // The image limit still takes the largest images a chain can describe.
  static_assert(kFlashImageLimit.max_bytes == 16u * 0x200000u);
}

TEST_F(DocumentTest, UnreadableFilesAreRefusedWithTheSystemsReason) {
  const std::string image = StandardImage();
  const std::string ddf = Write("list.ddf", testing::EncodeStream(DefaultPlan(false)));
  for (const std::string& path : {image, ddf}) ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  const auto refused = testing::RunWithoutPrivileges([&] {
    bool ok = true;
    for (const std::string& path : {image, ddf}) {
      MakeDocument(0);
      prompter_.messages.clear();
      const bool opened = path == image ? OpenUser(path) : doc_->OpenFile(path);
      ok = ok && !opened &&
           prompter_.messages ==
               std::vector<std::string>{"Can't open " + path + ": Permission denied"};
    }
    return ok;
  });
  ASSERT_TRUE(refused.has_value()) << "could not give up root for the permission check";
  EXPECT_TRUE(*refused);
}

TEST_F(DocumentTest, CompressedStandaloneFile) {
  MakeDocument(kProjectDvbsV4);
  const std::string path = Write("list.df2", DefaultBytes(true));
  ASSERT_TRUE(doc_->OpenFile(path));
  const auto saved = Read(path);
  ASSERT_LE(saved.size(), 65280u);
  std::vector<uint8_t> plain(0x60000);
  std::size_t size = 0;
  ASSERT_EQ(Uncompress(saved, plain, size), 0);
  // Exactly the compressed stream: nothing follows it.
  std::vector<uint8_t> again(saved.size() + 64);
  std::size_t again_size = 0;
  ASSERT_EQ(CompressLevel1(std::span<const uint8_t>(plain).first(size), again, again_size), 0);
  EXPECT_EQ(again_size, saved.size());
  EXPECT_EQ(size, testing::EncodeStream(DefaultPlan(true)).size());

  const std::string bad = Write("bad.df2", {1, 2, 3, 4});
  prompter_.messages.clear();
  EXPECT_FALSE(doc_->OpenFile(bad));
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{"invalid or incomplete default data\n"});
}

TEST_F(DocumentTest, ObserversHearOpenTitleAndClose) {
  std::vector<DocumentEvent> events;
  const int id = doc_->AddObserver([&](DocumentEvent e) { events.push_back(e); });
  ASSERT_TRUE(OpenUser(StandardImage()));
  EXPECT_EQ(events,
            (std::vector<DocumentEvent>{DocumentEvent::kTitleChanged, DocumentEvent::kOpened}));
  events.clear();
  EXPECT_TRUE(doc_->Close());
  EXPECT_EQ(events,
            (std::vector<DocumentEvent>{DocumentEvent::kTitleChanged, DocumentEvent::kClosed}));
  doc_->RemoveObserver(id);
  events.clear();
  ASSERT_TRUE(OpenUser(StandardImage()));
  EXPECT_TRUE(events.empty());
}

// A default database load builds items straight into the tree; the
// navigator's observers hear that the whole tree changed.
TEST_F(DocumentTest, DefaultLoadTellsTheNavigatorObservers) {
  // The number of satellites the tree holds at each whole-tree notification.
  struct Counter : NavigatorObserver {
    const NavTree* tree = nullptr;
    std::vector<int> satellites;
    void OnNavChildrenChanged(NavItem* parent) override {
      if (parent != nullptr) return;
      const NavItem* root = tree->FindRoot(NAV_SATELLITES);
      satellites.push_back(root ? root->ChildCount() : -1);
    }
  } counter;
  counter.tree = &doc_->tree();
  doc_->navigator().AddObserver(&counter);
  ASSERT_TRUE(OpenDefault(StandardImage()));
  ASSERT_FALSE(counter.satellites.empty());
  EXPECT_EQ(counter.satellites.back(), 2);
  EXPECT_TRUE(doc_->Close());
  EXPECT_EQ(counter.satellites.back(), -1);
  doc_->navigator().RemoveObserver(&counter);
}

}  // namespace
}  // namespace velmora::files_test
