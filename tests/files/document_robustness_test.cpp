// Damaged images must be refused or opened cleanly, never read or written
// outside a buffer; the sanitizers turn any such access into a failure here.

#include <random>

#include "tests/files/document_fixture.h"

namespace velmora::files_test {
namespace {

class DocumentRobustnessTest : public DocumentTest {
 protected:
  // The standard image, with the default chunk carrying no CRC so that damage
  // inside its stream reaches the stream reader instead of stopping the walk.
  std::vector<uint8_t> Pristine() {
    ImageBuilder b = ImageChunks(StandardParts());
    b.chunk(1).crc = Crc::kNone;
    pristine_offsets_ = {b.OffsetOf(0), b.OffsetOf(1), b.OffsetOf(2), b.OffsetOf(3)};
    return b.Build(StandardParts().trailing);
  }

  // Exercises what an opened document offers: lists, generation, listing.
  void UseOpenDocument() {
    doc_->navigator().SelectAllServices();
    doc_->tree().ForEach([&](NavItem& item) { doc_->navigator().Select(&item); });
    prompter_.save_files.push_back(dir_.File("out.df2"));
    (void)doc_->SaveDocumentAs();
    prompter_.save_files.push_back(dir_.File("out.txt"));
    (void)doc_->SaveDocumentAs();
  }

  std::vector<std::size_t> pristine_offsets_;
};

TEST_F(DocumentRobustnessTest, DamagedImagesNeverBreakTheOpen) {
  for (int kind : {0, 2}) {
    SCOPED_TRACE(kind);
    MakeDocument(kind);
    const std::vector<uint8_t> pristine = Pristine();
    // Where damage matters most: chunk headers, the default stream, the
    // user region's nodes and, at its end, its table headers.
    const std::size_t user_data = pristine_offsets_[2] + 128;
    const std::size_t user_end = user_data + UserRegion().size();
    std::vector<std::pair<std::size_t, std::size_t>> areas = {
        {pristine_offsets_[0], pristine_offsets_[0] + 128},
        {pristine_offsets_[1], pristine_offsets_[1] + 128 + 400},
        {pristine_offsets_[2], pristine_offsets_[2] + 128},
        {user_data, user_data + 600},
    };
    // The table headers sit right after the nodes: find the last non-0xFF byte.
    std::size_t last = user_end;
    while (last > user_data && pristine[last - 1] == 0xFF) --last;
    areas.push_back({last > 400 ? last - 400 : user_data, last});

    std::mt19937 rng(1234 + kind);
    int opened = 0, refused = 0;
    for (int round = 0; round < 150; ++round) {
      std::vector<uint8_t> image = pristine;
      const int edits = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < edits; ++e) {
        const auto& [from, to] = areas[rng() % areas.size()];
        const std::size_t at = from + rng() % (to - from);
        switch (rng() % 3) {
          case 0:
            image[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
          case 1:  // a random 16-bit count or a large 32-bit value
            image[at] = static_cast<uint8_t>(rng());
            if (at + 1 < image.size()) image[at + 1] = static_cast<uint8_t>(rng());
            break;
          default:
            for (std::size_t k = 0; k < 4 && at + k < image.size(); ++k) image[at + k] = 0xFF;
        }
      }
      if (round % 10 == 9) image.resize(rng() % image.size());  // cut short
      const std::string path = Write("damaged.bin", image);
      for (bool user : {true, false}) {
        MakeDocument(kind);
        const bool ok = user ? OpenUser(path) : OpenDefault(path);
        if (ok) {
          ++opened;
          EXPECT_TRUE(doc_->HasOpenFile());
          UseOpenDocument();
        } else {
          ++refused;
          EXPECT_FALSE(doc_->HasOpenFile());
          EXPECT_TRUE(doc_->tree().empty());
        }
      }
    }
    // Both outcomes occur, so the damage reaches the readers.
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
  }
}

}  // namespace
}  // namespace velmora::files_test
