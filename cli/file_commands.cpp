/*
 * Implements the file subcommands (chunks, tree, list, save and duplicates) and the open and save
 * steps the edit commands share. All but chunks, which only walks an image's chunk chain, open the
 * file through OpenLikeEditor, which prepares the run, builds a Document and answers its database
 * dialog in advance from --db. SaveLikeEditor likewise queues the output path and chosen databases
 * before calling Save As. Results go to run.out as text or, with --json, as one JSON document.
 * Errors go to run.err, and run.Fail sets the exit code; the prompter's message count decides
 * whether a generic error line is still needed.
 */
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <ostream>

#include "cli/cli_app.h"
#include "cli/file_commands.h"
#include "common/display_width.h"
#include "common/file_io.h"
#include "files/document.h"
#include "files/flash_image.h"
#include "model/duplicates.h"
#include "model/service_list_view.h"

namespace velmora::cli {
namespace {

// Any status other than ok or bad, including an unchecked one, shows as "none".
const char* CrcStatusName(ChunkCrcStatus status) {
  switch (status) {
    case ChunkCrcStatus::kOk: return "ok";
    case ChunkCrcStatus::kBad: return "bad";
    default: return "none";
  }
}

void RunChunks(CliRun& run, const std::string& path, bool json) {
  // An odd file (a folder, a fifo, one larger than any image) is never read
  // nor waited for; it shows as an empty chain, with its reason.
  const FileContents file = ReadLimitedFile(path, kFlashImageLimit);
  // The scan runs whatever the read reported; file.ok() is consulted only at the end, when no
  // chunk was found.
  const ChunkScan scan = ScanChunks(file.bytes, run.context.crc);
  if (json) {
    nlohmann::json chunks = nlohmann::json::array();
    for (const ChunkEntry& c : scan.chunks) {
      chunks.push_back({{"at", c.at},
                        {"id", c.header.id},
                        {"length", c.header.length},
                        {"offset", c.header.offset},
                        {"crc", c.header.crc},
                        {"crc_status", CrcStatusName(c.crc_status)},
                        {"name", c.header.name},
                        {"version", c.header.version},
                        {"time", c.header.time}});
    }
    // Offsets and sizes of the user and default databases come from the layout the scan derived,
    // next to the chunk list.
    nlohmann::json doc = {{"count", scan.count},
                          {"chunks", std::move(chunks)},
                          {"user_db_offset", scan.layout.user_db_offset},
                          {"user_db_size", scan.layout.user_db_size},
                          {"default_db_offset", scan.layout.default_db_offset},
                          {"default_db_size", scan.layout.default_db_size}};
    // Names come from the image; keep the output valid JSON whatever bytes they hold.
    run.out << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  } else {
    // The header row uses the same field widths as the hex columns below, so each title sits over
    // its column.
    char line[256];
    std::snprintf(line, sizeof line, "%-10s %-10s %-10s %-10s %-10s %-4s %-16s %-16s %s\n", "at",
                  "id", "length", "offset", "crc", "crc", "name", "version", "time");
    run.out << line;
    for (const ChunkEntry& c : scan.chunks) {
      // Numbers are zero-padded to eight hex digits, so a chunk at 4096 prints as 0x00001000 and
      // the columns stay aligned.
      std::snprintf(line, sizeof line, "0x%08llX 0x%08X 0x%08X 0x%08X 0x%08X %-4s ",
                    static_cast<unsigned long long>(c.at), c.header.id, c.header.length,
                    c.header.offset, c.header.crc, CrcStatusName(c.crc_status));
      // Name and version come from the image: padded by display width.
      run.out << line << PadToWidth(c.header.name, 16) << ' ' << PadToWidth(c.header.version, 16)
              << ' ' << c.header.time << '\n';
    }
    // A count of zero gets a note, since the table above is then empty.
    run.out << "chunks: " << scan.count << (scan.count == 0 ? " (chain broken or unreadable)" : "")
            << '\n';
    std::snprintf(line, sizeof line,
                  "user database: offset 0x%llX size %lld; default database: offset 0x%llX size "
                  "%lld\n",
                  static_cast<unsigned long long>(scan.layout.user_db_offset),
                  static_cast<long long>(scan.layout.user_db_size),
                  static_cast<unsigned long long>(scan.layout.default_db_offset),
                  static_cast<long long>(scan.layout.default_db_size));
    run.out << line;
  }
  // The walk itself is the answer; a broken chain is reported, not a failure,
  // unless nothing at all could be read.
  if (scan.chunks.empty()) {
    // The read's own message is printed only when the read failed, before the general line.
    if (!file.ok()) run.err << file.message << '\n';
    run.err << "no chunk chain in " << path << '\n';
    run.Fail();
  }
}

}  // namespace

void AddOpenOptions(CLI::App& command, OpenArgs& args) {
  command.add_option("file", args.path, "Flash image (.bin) or default database (.ddf, .df2)")
      ->required();
  command.add_option("--db", args.db, "Database of a flash image to open: user or default")
      ->check(CLI::IsMember({"user", "default"}));
  // Every command that opens a file gets the same --db and common options.
  AddCommonOptions(command, args.common, true);
}

std::unique_ptr<Document> OpenLikeEditor(CliRun& run, const OpenArgs& args) {
  // Prepare runs before anything else; when it refuses, it has already reported, and nothing is
  // built.
  if (!run.Prepare(args.common, true)) return nullptr;
  run.context.backups.set_enabled(!args.common.no_backup);
  auto doc = std::make_unique<Document>(run.context, run.node_template, run.prompter);
  doc->set_save_after_default_open(false);
  doc->LayoutsChanged();
  // The extension is checked, ignoring case so ".BIN" is accepted, before any file is read; any
  // other type is a usage error.
  const std::string ext = ExtensionOf(args.path);
  if (!EqualsIgnoreCase(ext, "bin") && !EqualsIgnoreCase(ext, "ddf") &&
      !EqualsIgnoreCase(ext, "df2")) {
    run.err << "cannot open " << args.path << ": use a .bin, .ddf or .df2 file\n";
    run.Fail(kExitUsage);
    return nullptr;
  }
  // The choice is queued as the prompter's only answer to the database dialog, replacing any
  // earlier one. Without --db both flags stay false.
  Prompter::DatabaseChoice choice;
  choice.default_db = args.db == "default";
  choice.user_db = args.db == "user";
  run.prompter.database_choices = {choice};
  if (!doc->OpenFile(args.path)) {
    // When the prompter already showed a message, that message is the explanation, so the generic
    // line is added only when none was shown.
    if (run.prompter.messages_shown() == 0) run.err << "cannot open " << args.path << '\n';
    run.Fail();
    return nullptr;
  }
  return doc;
}

// Any name other than tv or radio maps to all; the option checks admit only these three names.
int FilterValue(const std::string& name) {
  if (name == "tv") return kFilterTv;
  if (name == "radio") return kFilterRadio;
  return kFilterAll;
}

int SaveLikeEditor(CliRun& run, Document& doc, const std::string& output,
                   const std::vector<std::string>& write) {
  // Builds the database choice from --write, so {"default","user"} sets both flags and an unknown
  // entry sets neither.
  Prompter::DatabaseChoice choice;
  for (const auto& w : write) {
    if (w == "default") choice.default_db = true;
    if (w == "user") choice.user_db = true;
  }
  // The output path is queued as the answer to the Save As file dialog, and the choice as the
  // answer to the database dialog.
  run.prompter.save_files = {output};
  run.prompter.database_choices = {choice};
  const int result = doc.SaveDocumentAs();
  // Only 1 counts as written. A negative result reads "cannot write" and any other result "nothing
  // written to", each only when no message was shown.
  if (result != 1) {
    if (run.prompter.messages_shown() == 0) {
      run.err << (result < 0 ? "cannot write " : "nothing written to ") << output << '\n';
    }
    run.Fail();
  } else if (!doc.save_notice().empty()) {
    run.err << doc.save_notice() << '\n';
  }
  return result;
}

namespace {

const char* NavKindName(NavKind kind) {
  switch (kind) {
    case NAV_ALL_SERVICES: return "all";
    case NAV_SATELLITES: return "satellites";
    case NAV_SATELLITE: return "satellite";
    case NAV_TP: return "tp";
  }
  return "unknown";
}

// Entries of the item's list before the first empty one.
int ServiceCount(const NavItem& item) {
  if (!item.services.services) return 0;
  int n = 0;
  for (int32_t slot : item.services.services->slots()) {
    if (slot == ServiceList::kEmpty) break;
    ++n;
  }
  return n;
}

nlohmann::json ItemJson(const NavItem& item) {
  nlohmann::json children = nlohmann::json::array();
  // Children are converted recursively, so the JSON nests the whole subtree under each root.
  for (const auto& child : item.children) children.push_back(ItemJson(*child));
  return {{"label", item.label},       {"kind", NavKindName(item.kind)},
          {"sat_id", item.sat_id},     {"tp_id", item.tp_id},
          {"record", item.record},     {"services", ServiceCount(item)},
          {"children", std::move(children)}};
}

void PrintItem(std::ostream& out, const NavItem& item, int depth) {
  // Each level indents two more spaces; depth 2 starts with four.
  out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << item.label << "  ("
      << ServiceCount(item) << " services)\n";
  for (const auto& child : item.children) PrintItem(out, *child, depth + 1);
}

std::string Dump(const nlohmann::json& doc) {
  // Labels come from the file; keep the output valid JSON whatever they hold.
  return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

void RunTree(CliRun& run, const OpenArgs& args) {
  auto doc = OpenLikeEditor(run, args);
  if (!doc) return;
  if (args.common.json) {
    nlohmann::json roots = nlohmann::json::array();
    for (const auto& root : doc->tree().roots()) roots.push_back(ItemJson(*root));
    run.out << Dump({{"roots", std::move(roots)}}) << '\n';
  } else {
    for (const auto& root : doc->tree().roots()) PrintItem(run.out, *root, 0);
  }
}

struct ListArgs {
  OpenArgs open;
  int sat = 0;  // 1-based satellite in tree order; 0 for all services
  int tp = 0;   // 1-based transponder of that satellite
  std::string filter = "all";
};

// The navigator item --sat/--tp name, or nullptr after reporting.
NavItem* PickItem(CliRun& run, Document& doc, int sat, int tp) {
  if (sat == 0) {
    if (tp != 0) {
      run.err << "--tp needs --sat\n";
      run.Fail(kExitUsage);
      return nullptr;
    }
    return doc.tree().FindRoot(NAV_ALL_SERVICES);
  }
  NavItem* satellites = doc.tree().FindRoot(NAV_SATELLITES);
  NavItem* satellite = satellites ? satellites->Child(sat - 1) : nullptr;
  if (!satellite) {
    run.err << "no satellite " << sat << '\n';
    run.Fail();
    return nullptr;
  }
  if (tp == 0) return satellite;
  NavItem* transponder = satellite->Child(tp - 1);
  if (!transponder) {
    run.err << "satellite " << sat << " has no transponder " << tp << '\n';
    run.Fail();
    return nullptr;
  }
  return transponder;
}

void PrintRows(std::ostream& out, const ServiceListView& view) {
  const auto& columns = view.columns();
  std::vector<std::size_t> widths(columns.size());
  // Names in any script line up by the columns a terminal gives them.
  const auto text_width = [](const std::string& s) { return DisplayWidth(s); };
  // Each column is as wide as the widest of its title and every cell in the view.
  for (std::size_t c = 0; c < columns.size(); ++c) widths[c] = text_width(columns[c].title);
  for (int r = 0; r < view.row_count(); ++r) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      widths[c] = std::max(widths[c], text_width(view.CellText(r, static_cast<int>(c))));
    }
  }
  // Header and rows share this layout: the callback gives the text of column c.
  auto line = [&](auto cell) {
    std::string text;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      std::string value = cell(c);
      text += value;
      // Each column but the last is padded to its width plus two blanks; a width of 5 and a cell
      // "ab" get 5 blanks.
      if (c + 1 < columns.size()) text += std::string(widths[c] - text_width(value) + 2, ' ');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << text << '\n';
  };
  line([&](std::size_t c) { return columns[c].title; });
  for (int r = 0; r < view.row_count(); ++r) {
    line([&](std::size_t c) { return view.CellText(r, static_cast<int>(c)); });
  }
}

void RunList(CliRun& run, const ListArgs& args) {
  auto doc = OpenLikeEditor(run, args.open);
  if (!doc) return;
  NavItem* item = PickItem(run, *doc, args.sat, args.tp);
  if (!item) return;
  // The item is selected before the filter is set, so row_count and the cells are those of the
  // filtered list.
  doc->navigator().Select(item);
  ServiceListView& view = doc->list_view();
  if (FilterValue(args.filter) != view.type_filter()) view.SetTypeFilter(FilterValue(args.filter));
  if (args.open.common.json) {
    nlohmann::json columns = nlohmann::json::array();
    for (const auto& c : view.columns()) columns.push_back(c.title);
    nlohmann::json rows = nlohmann::json::array();
    // Each row is pushed as Cells returns it, in the same column order as the titles.
    for (int r = 0; r < view.row_count(); ++r) rows.push_back(view.Cells(r));
    run.out << Dump({{"columns", std::move(columns)}, {"rows", std::move(rows)}}) << '\n';
  } else {
    PrintRows(run.out, view);
  }
}

struct SaveArgs {
  OpenArgs open;
  std::string output;
  std::vector<std::string> write = {"default"};
  std::string filter = "all";
};

void RunSave(CliRun& run, const SaveArgs& args) {
  auto doc = OpenLikeEditor(run, args.open);
  if (!doc) return;
  // The filter changes only the view, which decides the services of a .txt or .csv listing.
  if (FilterValue(args.filter) != doc->list_view().type_filter()) {
    doc->list_view().SetTypeFilter(FilterValue(args.filter));
  }
  SaveLikeEditor(run, *doc, args.output, args.write);
}

const char* DuplicateKindName(DuplicateKind kind) {
  // Every kind other than a service-ID match is named "name".
  return kind == DuplicateKind::kServiceId ? "service_id" : "name";
}

void RunDuplicates(CliRun& run, const OpenArgs& args) {
  auto doc = OpenLikeEditor(run, args);
  if (!doc) return;
  const std::vector<DuplicateGroup> groups = doc->edits().FindDuplicates();
  if (args.common.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const DuplicateGroup& g : groups) {
      nlohmann::json services = nlohmann::json::array();
      for (const DuplicateEntry& e : g.services) {
        services.push_back({{"slot", e.slot},
                            {"name", e.name},
                            {"satellite", e.satellite},
                            {"transponder", e.transponder},
                            {"position", e.position}});
      }
      list.push_back({{"kind", DuplicateKindName(g.kind)},
                      {"key", g.key},
                      {"description", g.Description()},
                      {"services", std::move(services)}});
    }
    run.out << Dump({{"groups", std::move(list)}}) << '\n';
    return;
  }
  for (const DuplicateGroup& g : groups) {
    // The first entry's satellite heads the group; an empty group or an empty satellite name drops
    // the " on" part.
    const std::string satellite = g.services.empty() ? "" : g.services.front().satellite;
    run.out << g.Description() << (satellite.empty() ? "" : " on " + satellite) << ":\n";
    for (const DuplicateEntry& e : g.services) {
      run.out << "  " << e.position << "  " << e.name << "  " << e.transponder << '\n';
    }
  }
  // The closing count is printed even when there are no groups, as "0 groups of duplicates".
  run.out << groups.size() << (groups.size() == 1 ? " group" : " groups") << " of duplicates\n";
}

}  // namespace

void RegisterFileCommands(CLI::App& app, CliRun& run) {
  // Only chunks uses this struct: it reads no document, so it takes a plain path and its own
  // --json flag in place of the common open options.
  struct ChunksArgs {
    std::string path;
    bool json = false;
  };
  auto args = std::make_shared<ChunksArgs>();
  CLI::App* chunks = app.add_subcommand("chunks", "Walk and check the chunk chain of a flash image");
  chunks->add_option("image", args->path, "Flash image (.bin)")->required();
  chunks->add_flag("--json", args->json, "Print one JSON document");
  // Each args struct lives in a shared pointer captured by its callback, and run is captured by
  // reference, so run must outlive the parsed app.
  chunks->callback([&run, args] { RunChunks(run, args->path, args->json); });

  auto tree_args = std::make_shared<OpenArgs>();
  CLI::App* tree = app.add_subcommand("tree", "Open a file like the editor and print its navigator tree");
  AddOpenOptions(*tree, *tree_args);
  tree->callback([&run, tree_args] { RunTree(run, *tree_args); });

  auto list_args = std::make_shared<ListArgs>();
  CLI::App* list = app.add_subcommand("list", "Print the service list the editor shows for an item");
  AddOpenOptions(*list, list_args->open);
  list->add_option("--sat", list_args->sat, "N-th satellite (1-based, tree order)")
      ->check(CLI::PositiveNumber);
  list->add_option("--tp", list_args->tp, "M-th transponder of that satellite (1-based)")
      ->check(CLI::PositiveNumber);
  list->add_option("--filter", list_args->filter, "Service type filter: all, tv or radio")
      ->check(CLI::IsMember({"all", "tv", "radio"}));
  list->callback([&run, list_args] { RunList(run, *list_args); });

  auto save_args = std::make_shared<SaveArgs>();
  CLI::App* save = app.add_subcommand(
      "save",
      "Open a file like the editor, then Save As OUT by its extension (.bin, .df2, .ddf, .txt, "
      ".csv)");
  AddOpenOptions(*save, save_args->open);
  AddBackupOption(*save, save_args->open.common);
  save->add_option("out", save_args->output, "File to write")->required();
  // The ',' delimiter lets one --write name both databases, as in the edit commands.
  save->add_option("--write", save_args->write,
                   "Databases a .bin gets: default, user or both (default: default)")
      ->delimiter(',')
      ->check(CLI::IsMember({"default", "user"}));
  save->add_option("--filter", save_args->filter, "Service type filter of a .txt or .csv listing")
      ->check(CLI::IsMember({"all", "tv", "radio"}));
  save->callback([&run, save_args] { RunSave(run, *save_args); });

  auto dup_args = std::make_shared<OpenArgs>();
  CLI::App* duplicates = app.add_subcommand(
      "duplicates",
      "Open a file like the editor and list its duplicates: services with the same service ID "
      "on one transponder, or the same name on one satellite");
  AddOpenOptions(*duplicates, *dup_args);
  duplicates->callback([&run, dup_args] { RunDuplicates(run, *dup_args); });
}

}  // namespace velmora::cli
