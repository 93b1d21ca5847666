#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <ostream>

#include "cli/cli_app.h"
#include "files/flash_image.h"

namespace velmora::cli {
namespace {

const char* CrcStatusName(ChunkCrcStatus status) {
  switch (status) {
    case ChunkCrcStatus::kOk: return "ok";
    case ChunkCrcStatus::kBad: return "bad";
    default: return "none";
  }
}

void RunChunks(CliRun& run, const std::string& path, bool json) {
  ChunkScan scan = ScanChunks(path, run.context.crc);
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
    nlohmann::json doc = {{"count", scan.count},
                          {"chunks", std::move(chunks)},
                          {"user_db_offset", scan.layout.user_db_offset},
                          {"user_db_size", scan.layout.user_db_size},
                          {"default_db_offset", scan.layout.default_db_offset},
                          {"default_db_size", scan.layout.default_db_size}};
    // Names come from the image; keep the output valid JSON whatever bytes they hold.
    run.out << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  } else {
    char line[256];
    std::snprintf(line, sizeof line, "%-10s %-10s %-10s %-10s %-10s %-4s %-16s %-16s %s\n", "at",
                  "id", "length", "offset", "crc", "crc", "name", "version", "time");
    run.out << line;
    for (const ChunkEntry& c : scan.chunks) {
      std::snprintf(line, sizeof line,
                    "0x%08llX 0x%08X 0x%08X 0x%08X 0x%08X %-4s %-16s %-16s %s\n",
                    static_cast<unsigned long long>(c.at), c.header.id, c.header.length,
                    c.header.offset, c.header.crc, CrcStatusName(c.crc_status),
                    c.header.name.c_str(), c.header.version.c_str(), c.header.time.c_str());
      run.out << line;
    }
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
    run.err << "no chunk chain in " << path << '\n';
    run.Fail();
  }
}

}  // namespace

void RegisterFileCommands(CLI::App& app, CliRun& run) {
  struct ChunksArgs {
    std::string path;
    bool json = false;
  };
  auto args = std::make_shared<ChunksArgs>();
  CLI::App* chunks = app.add_subcommand("chunks", "Walk and check the chunk chain of a flash image");
  chunks->add_option("image", args->path, "Flash image (.bin)")->required();
  chunks->add_flag("--json", args->json, "Print one JSON document");
  chunks->callback([&run, args] { RunChunks(run, args->path, args->json); });
}

}  // namespace velmora::cli
