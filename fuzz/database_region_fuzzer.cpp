// A receiver's database region: `free_addr`, the three table headers, the
// node and field reads and writes of every kind through each layout set, the
// compaction into working and flash form, node allocation and deletion, and
// the navigator tree and service lists built on it. A region that parses and
// is written back in flash form must parse again with the same live nodes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/database_checks.h"
#include "fuzz/template_checks.h"
#include "model/database.h"

using namespace velmora;

namespace {

void Region(std::span<const uint8_t> region, const NodeTemplate& layouts) {
  fuzz::QuietPrompter prompter;
  Database db(layouts, prompter);
  if (db.image().parserdb(region, prompter) != 0) {
    if (prompter.messages.size() != 1) fuzz::Fail("a refused region gave no single message");
    return;
  }
  // Reads through the addresses as the headers gave them (field access after
  // the compaction is the node_fields target's).
  fuzz::ReadAll(db);
  if (db.image().Rearrange(RearrangeMode::kWorkingRenumber, layouts, prompter) == 0) return;
  fuzz::Browse(db);
  fuzz::WriteAll(db);

  // Flash form and headers, as a save writes them: they must parse back to
  // the same live nodes.
  if (db.image().Rearrange(RearrangeMode::kFlash, layouts, prompter) == 1) {
    const int written = db.image().WriteHeaders(db.image().free_pointer());
    const std::vector<uint8_t> saved(db.image().bytes().begin(), db.image().bytes().end());
    // The receiver finds the end of its headers by a binary search that
    // takes two erased words 60 bytes apart for free flash; nodes holding
    // such runs hide the headers from it (and so from us) whatever the
    // writer does. Only regions whose end the search finds are checked, and
    // whose headers the check a save makes finds again (a save refuses the
    // others: extra bytes holding a table's key).
    const int end = db.image().free_pointer() + written;
    if (written > 0 && DatabaseImage::free_addr(saved, 0) == ((end + 3) & ~3) &&
        db.image().HeadersReadBack(db.image().free_pointer())) {
      fuzz::QuietPrompter again_prompter;
      Database again(layouts, again_prompter);
      if (again.image().parserdb(saved, again_prompter) != 0) {
        fuzz::Report("flash form of %d bytes, headers at %d: %s", db.image().size(),
                     db.image().free_pointer(),
                     again_prompter.messages.empty() ? "" : again_prompter.messages[0].c_str());
        fuzz::Fail("a region written in flash form does not parse again");
      }
      for (int kind : {NODE_TP, NODE_SAT, NODE_PROG}) {
        if (again.image().LiveCount(kind) != db.image().LiveCount(kind)) {
          fuzz::Fail("a region written in flash form lost or gained nodes");
        }
      }
    }
    if (db.image().Rearrange(RearrangeMode::kWorkingRenumber, layouts, prompter) == 0) return;
  }

  // Allocation until the image or a table is full, deletion, and compaction.
  for (int round = 0; round < 3; ++round) {
    for (int kind : {NODE_TP, NODE_SAT, NODE_PROG}) {
      (void)db.image().AllocNode(kind, layouts, prompter);
      db.image().DeleteNode(kind, round, prompter);
      db.image().DeleteNode(kind, round, prompter);
    }
  }
  (void)db.image().Rearrange(RearrangeMode::kWorkingKeep, layouts, prompter);
  fuzz::Browse(db);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> region(data, size);
  for (fuzz::LayoutSet set : fuzz::kAllLayoutSets) Region(region, fuzz::Layouts(set));
  return 0;
}
