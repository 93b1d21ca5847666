/*
 * Test fixture that builds synthetic flash images and default database streams, writes them to a
 * temporary folder and drives a Document against them. ImageParts describes the chunks,
 * ImageChunks turns them into an ImageBuilder, and BuildImage adds the trailing erased bytes. Each
 * test starts with a fresh Document of project kind 0; MakeDocument replaces it and keeps the same
 * context, layouts, prompter and folder. Prompter answers such as database choices must be queued
 * before the call that asks for them, which is what OpenUser, OpenDefault and ChooseForSave do.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/app_context.h"
#include "common/file_io.h"
#include "files/document.h"
#include "files/zlib_codec.h"
#include "tests/support/default_stream_builder.h"
#include "tests/support/image_builder.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"
#include "tests/support/template_builder.h"

namespace velmora::files_test {

using testing::ImageBuilder;
using Crc = ImageBuilder::Chunk::Crc;

inline constexpr uint32_t kBootChunk = 0xE3000010u;
// Id of the chunk placed after the user database chunk when end_chunk is set.
inline constexpr uint32_t kMainChunk = 0x02FD0200u;

// Astra (7) with 11778 H and 12000 V, Hotbird (3) with 10971 V; four services.
inline testing::ChannelPlan DemoChannels() {
  testing::ChannelPlan plan;
  plan.satellites = {{u"Astra", 7}, {u"Hotbird", 3}};
  plan.transponders = {{7, 1, 11778, 0, 27500}, {7, 2, 12000, 1, 22000}, {3, 5, 10971, 1, 29700}};
  plan.services = {{.name = u"One", .sat_id = 7, .tp_id = 1, .type = 1},
                   {.name = u"Two", .sat_id = 7, .tp_id = 2, .type = 1, .audio_count = 2},
                   {.name = u"Three", .sat_id = 3, .tp_id = 5, .type = 1},
                   {.name = u"Four", .sat_id = 7, .tp_id = 1, .type = 1, .audio_count = 0}};
  return plan;
}

// A flash image: a boot chunk, the default database chunk (its region holding
// `default_bytes`, zero-padded), the user database chunk (lead bytes, then the
// database region), a last chunk (unless the default chunk is last) and
// erased bytes after the chain.
struct ImageParts {
  bool default_chunk = true;
  bool default_last = false;  // the default chunk ends the chain (offset 0)
  std::vector<uint8_t> default_bytes;
  // default_bytes is zero-padded up to this size; resize also cuts any bytes past it.
  std::size_t default_region = 0x4000;
  bool user_chunk = true;
  std::vector<uint8_t> user_region;
  // 0xFF means no lead blocks; any other value puts lead times 65536 bytes of 0xFF before the user
  // region.
  uint8_t lead = 0xFF;
  Crc user_crc = Crc::kNone;
  bool end_chunk = true;  // a chunk after the user database chunk
  std::size_t boot_size = 300;
  std::size_t trailing = 0x90000;
};

inline ImageBuilder ImageChunks(const ImageParts& p) {
  ImageBuilder b;
  b.Add({.id = kBootChunk, .body = testing::PatternBytes(p.boot_size, 1), .name = "boot"});
  // The default chunk is built even when it is not added yet, so it can go either before the user
  // chunk or at the end of the chain.
  ImageBuilder::Chunk def{.id = kChunkDefaultDb, .name = "defdb"};
  def.body = p.default_bytes;
  def.body.resize(p.default_region, 0);
  if (p.default_chunk && !p.default_last) b.Add(def);
  if (p.user_chunk) {
    // For example, lead 2 gives 131072 bytes of 0xFF ahead of the region.
    std::vector<uint8_t> body(p.lead == 0xFF ? 0 : std::size_t{p.lead} * 65536, 0xFF);
    body.insert(body.end(), p.user_region.begin(), p.user_region.end());
    b.Add({.id = kChunkUserDb, .body = body, .name = "userdb", .lead = p.lead, .crc = p.user_crc});
  }
  // A last default chunk replaces the main chunk, so end_chunk is ignored in that case.
  if (p.default_chunk && p.default_last) {
    b.Add(def);
  } else if (p.end_chunk) {
    b.Add({.id = kMainChunk, .body = testing::PatternBytes(200, 2), .name = "main"});
  }
  return b;
}

inline std::vector<uint8_t> BuildImage(const ImageParts& p) {
  return ImageChunks(p).Build(p.trailing);
}

class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeDocument(0); }

  void MakeDocument(int kind) {
    context_.project_kind = kind;
    // Any previous document is destroyed here; the prompter's queued answers and recorded messages
    // carry over to the new one.
    doc_ = std::make_unique<Document>(context_, layouts_, prompter_);
    doc_->set_trace_folder(dir_.Dir());
  }

  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir_.File(name);
    EXPECT_TRUE(WriteFileAtomically(path, bytes));
    return path;
  }
  std::vector<uint8_t> Read(const std::string& path) {
    // A missing or unreadable file reads as an empty vector rather than failing the test.
    return ReadWholeFile(path).value_or(std::vector<uint8_t>{});
  }

  std::vector<uint8_t> UserRegion(int size = 0x10000) {
    return testing::BuildChannelRegion(layouts_, DemoChannels(), size);
  }
  // Arte (one transponder, two services) and Eutelsat (none) as a stream.
  testing::StreamPlan DefaultPlan(bool ordered) {
    testing::StreamPlan plan{.ordered = ordered};
    plan.satellites = {
        testing::StreamSatellite{testing::DemoSatNode(layouts_, u"Arte", 19),
                                 {testing::StreamTransponder{
                                     testing::DemoTpNode(layouts_, 10744, 0, 22000),
                                     {{testing::DemoProgNode(layouts_, u"Arte HD", 2), 2, 4},
                                      {testing::DemoProgNode(layouts_, u"Radio", 1, 0), 1, 1}}}}},
        testing::StreamSatellite{testing::DemoSatNode(layouts_, u"Eutelsat", 5), {}}};
    return plan;
  }
  std::vector<uint8_t> DefaultBytes(bool ordered) {
    const auto stream = testing::EncodeStream(DefaultPlan(ordered));
    // Only kProjectDvbsV4 stores the default stream compressed; the output buffer gets 64 bytes of
    // headroom and is then cut to the compressed size.
    if (context_.project_kind != kProjectDvbsV4) return stream;
    std::vector<uint8_t> packed(stream.size() + 64);
    std::size_t size = 0;
    EXPECT_EQ(CompressLevel1(stream, packed, size), 0);
    packed.resize(size);
    return packed;
  }
  ImageParts StandardParts() {
    ImageParts p;
    // The ordered stream is used, so a default open of a standard image reports the ordered
    // format.
    p.default_bytes = DefaultBytes(true);
    p.user_region = UserRegion();
    return p;
  }
  std::string StandardImage(const std::string& name = "image.bin") {
    return Write(name, BuildImage(StandardParts()));
  }

  bool OpenUser(const std::string& path) {
    // The choice {default false, user true} answers the database question that OpenFile asks for a
    // flash image.
    prompter_.database_choices.push_back(Prompter::DatabaseChoice{false, true});
    return doc_->OpenFile(path);
  }
  bool OpenDefault(const std::string& path) {
    prompter_.database_choices.push_back(Prompter::DatabaseChoice{true, false});
    return doc_->OpenFile(path);
  }
  // This only queues the answer; the save or close that follows consumes it.
  void ChooseForSave(bool default_db, bool user_db) {
    prompter_.database_choices.push_back(Prompter::DatabaseChoice{default_db, user_db});
  }

  // Labels of the satellites and their transponders, "Sat: tp, tp".
  std::vector<std::string> TreeLabels() {
    std::vector<std::string> out;
    const NavItem* root = doc_->tree().FindRoot(NAV_SATELLITES);
    // An empty tree has no satellites root, which gives an empty list.
    if (root == nullptr) return out;
    for (const auto& s : root->children) {
      // Each line reads like "Astra: tp tp", with a space before each transponder label.
      std::string line = s->label + ":";
      for (const auto& t : s->children) line += " " + t->label;
      out.push_back(line);
    }
    return out;
  }

  AppContext context_;
  NodeTemplate layouts_ = testing::DemoTemplate();
  testing::ScriptedPrompter prompter_;
  testing::TempDir dir_;
  std::unique_ptr<Document> doc_;
};

}  // namespace velmora::files_test
