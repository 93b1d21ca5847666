#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The largest file each kind of input may be, and its name for messages
// ("flash image" gives "... larger than any flash image ...").
struct FileLimit {
  uint64_t max_bytes = 0;
  std::string_view what;
};

// A file no caller has a use for beyond this size; the default limit of
// ReadWholeFile, so that no read ever tries to hold an absurd file in memory.
inline constexpr FileLimit kAnyFileLimit{64u << 20, "file this program reads"};

// Why a file could not be read whole.
enum class ReadProblem {
  kNone,
  kMissing,        // no such file (or a folder on its path is missing)
  kCannotOpen,     // the system refused to open it (permissions, ...)
  kDirectory,      // a folder
  kNotRegular,     // a fifo, a device, a socket: never read, never waited for
  kTooLarge,       // larger than the limit; nothing was read
  kReadFailed,     // opened, but reading failed or the file shrank meanwhile
};

// A file read whole, or the reason it was not.
struct FileContents {
  std::vector<uint8_t> bytes;
  ReadProblem problem = ReadProblem::kNone;
  // Empty when read; otherwise the reason in the user's words, starting with
  // "Can't open " and the path: "Can't open /a/b.bin: Is a directory".
  std::string message;

  bool ok() const { return problem == ReadProblem::kNone; }
};

// Reads a whole regular file of at most `limit.max_bytes` bytes. The size is
// checked before anything is read, so a huge (or sparse) file costs nothing;
// a fifo or device is refused without waiting for a writer.
FileContents ReadLimitedFile(const std::string& path, const FileLimit& limit);

// Reads a whole file (at most kAnyFileLimit). Nothing when it cannot be opened
// or read.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path);

// Reads `count` bytes at `offset` of a regular file. Nothing when the file
// cannot be opened or holds fewer bytes there.
std::optional<std::vector<uint8_t>> ReadFileRange(const std::string& path, uint64_t offset,
                                                  std::size_t count);

// Size of a regular file in bytes, nothing when it cannot be opened or is not
// a regular file.
std::optional<uint64_t> FileSize(const std::string& path);

// The file a write of `path` replaces: every symbolic link on the last
// component followed (a relative target taken from its link's folder). It
// need not exist. Nothing when the links loop or cannot be read.
std::optional<std::string> WriteTarget(const std::string& path);

// Writes `bytes` as the new content of `path`. A symbolic link is followed
// (once, when the write starts) and its target is replaced, not the link.
// The bytes go to a temporary file in the target's folder, are flushed to
// disk and renamed over the target, which keeps its permissions (and, where
// allowed, its owner). A target the user may not write, a folder or another
// non-regular file is refused before anything is created. On any failure the
// old file is left exactly as it was, no temporary file remains, and `error`
// (when given) receives the reason: "Can't write PATH: Permission denied".
// Returns true when the target now holds `bytes`.
bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes,
                         std::string* error = nullptr);

}  // namespace velmora
