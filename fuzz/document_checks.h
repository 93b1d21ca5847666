#pragma once

// A Document set up for the file targets (memory file writer, def.txt in the
// scratch folder, the demo layouts) and what they check on it.

#include <memory>
#include <string>
#include <vector>

#include "common/app_context.h"
#include "files/document.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/template_checks.h"

namespace velmora::fuzz {

struct FuzzDocument {
  AppContext context;
  QuietPrompter prompter;
  MemoryFiles files;
  std::unique_ptr<Document> document;

  explicit FuzzDocument(int project_kind, const NodeTemplate& layouts = Layouts(LayoutSet::kDemo)) {
    context.project_kind = project_kind;
    // A backup copy per input would only cost disk writes: the targets check
    // what is read and written, not the copies kept beside it.
    context.backups.set_enabled(false);
    document = std::make_unique<Document>(context, layouts, prompter);
    document->set_trace_folder(ScratchDir());
    document->set_save_after_default_open(false);
    document->set_file_writer([this](const std::string& path, std::span<const uint8_t> bytes,
                                     std::string& /*error*/) {
      return files.Write(path, bytes);
    });
  }
  Document& doc() { return *document; }
};

// The messages shown so far, for reports.
inline std::string MessageList(const QuietPrompter& prompter) {
  std::string out;
  for (const std::string& m : prompter.messages) out += (out.empty() ? "" : " | ") + m;
  return out.empty() ? "no message" : out;
}

// What a failed open must leave: no file, no tree, no database.
inline void CheckNothingOpen(Document& doc) {
  if (doc.HasOpenFile()) Fail("a failed open left a file open");
  if (!doc.tree().empty()) Fail("a failed open left a tree");
  if (!doc.database().image().empty()) Fail("a failed open left a database image");
  if (doc.title() != kAppTitle) Fail("a failed open changed the title");
}

inline TreeSummary Summarise(Document& doc) {
  TreeSummary summary;
  doc.tree().ForEach([&](NavItem& item) {
    summary.labels.push_back(item.label);
    if (item.kind == NAV_SATELLITE) ++summary.satellites;
    if (item.kind == NAV_TP) ++summary.transponders;
  });
  if (NavItem* all = doc.tree().FindRoot(NAV_ALL_SERVICES)) {
    doc.navigator().Select(all);
    summary.services = all->services.service_count;
  }
  return summary;
}

// Shows every item's list with its cells and exports its listings (into the
// memory writer) with every type shown; the TV and radio filters then on "All
// Services" alone, which holds every service (the other items' lists go
// through the same code, so repeating them per filter only costs time).
inline void BrowseDocument(Document& doc) {
  auto show = [&doc](NavItem* item) {
    doc.navigator().Select(item);
    for (int row = 0; row < doc.list_view().row_count(); ++row) (void)doc.list_view().Cells(row);
    if (doc.ExportTextListing(ScratchFile("listing.txt")) != 1) Fail("a listing was not written");
    if (doc.ExportCsvListing(ScratchFile("listing.csv")) != 1) Fail("a CSV listing was not written");
  };
  doc.list_view().SetTypeFilter(2);
  std::vector<NavItem*> items;
  doc.tree().ForEach([&](NavItem& item) { items.push_back(&item); });
  for (NavItem* item : items) show(item);
  if (NavItem* all = doc.tree().FindRoot(NAV_ALL_SERVICES)) {
    for (int filter : {1, 0}) {
      doc.list_view().SetTypeFilter(filter);
      show(all);
    }
  }
  doc.list_view().SetTypeFilter(2);
}

}  // namespace velmora::fuzz
