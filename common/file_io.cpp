#include "common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>

namespace velmora {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_;
};

// The links a write follows before giving up, as the system's own limit.
constexpr int kMaxLinkHops = 40;
constexpr std::size_t kLinkTextMax = 4096;

// False with errno set on a read error; false with errno 0 when the file
// ended before `count` bytes.
bool ReadFully(int fd, uint8_t* dst, std::size_t count, uint64_t offset) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(fd, dst + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = 0;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Opens a regular file for reading without ever blocking on a fifo or
// touching a device: -1 for anything else.
int OpenRegularForReading(const std::string& path, struct stat& st) {
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // The name may have been replaced between the two calls.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string CantOpen(const std::string& path, std::string_view reason) {
  return "Can't open " + path + ": " + std::string(reason);
}

std::string CantWrite(const std::string& path, std::string_view reason) {
  return "Can't write " + path + ": " + std::string(reason);
}

// The folder part of a path with its trailing '/', or "" for the current one.
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file `path` finally names: every symbolic link on the last component
// followed, a relative target taken from its link's folder. The result need
// not exist (a new file, or a link to a file yet to be made). Nothing, with
// errno set, when the links loop or cannot be read.
std::optional<std::string> FollowLinks(std::string path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      return std::nullopt;
    }
    if (!S_ISLNK(st.st_mode)) return path;
    std::string target(kLinkTextMax, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) >= target.size()) {
      errno = ENAMETOOLONG;
      return std::nullopt;
    }
    target.resize(static_cast<std::size_t>(n));
    path = !target.empty() && target.front() == '/' ? target : FolderOf(path) + target;
  }
  errno = ELOOP;
  return std::nullopt;
}

bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

}  // namespace

FileContents ReadLimitedFile(const std::string& path, const FileLimit& limit) {
  FileContents out;
  auto fail = [&](ReadProblem problem, std::string_view reason) {
    out.bytes.clear();
    out.problem = problem;
    out.message = CantOpen(path, reason);
    return std::move(out);
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int e = errno;
    return fail(e == ENOENT || e == ENOTDIR ? ReadProblem::kMissing : ReadProblem::kCannotOpen,
                std::strerror(e));
  }
  if (S_ISDIR(st.st_mode)) return fail(ReadProblem::kDirectory, std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(ReadProblem::kNotRegular, "not a regular file");
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return fail(ReadProblem::kCannotOpen, std::strerror(errno));
  if (::fstat(fd.get(), &st) != 0) return fail(ReadProblem::kReadFailed, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail(ReadProblem::kNotRegular, "not a regular file");
  const auto size = static_cast<uint64_t>(st.st_size);
  if (size > limit.max_bytes) {
    return fail(ReadProblem::kTooLarge,
                "the file is " + std::to_string(size) + " bytes, larger than any " +
                    std::string(limit.what) + " (at most " + std::to_string(limit.max_bytes) +
                    " bytes)");
  }
  try {
    out.bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return fail(ReadProblem::kReadFailed, std::strerror(ENOMEM));
  }
  if (!ReadFully(fd.get(), out.bytes.data(), out.bytes.size(), 0)) {
    const int e = errno;
    return fail(ReadProblem::kReadFailed,
                e != 0 ? std::string(std::strerror(e)) : "the file shrank while it was read");
  }
  return out;
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
  FileContents file = ReadLimitedFile(path, kAnyFileLimit);
  if (!file.ok()) return std::nullopt;
  return std::move(file.bytes);
}

std::optional<uint64_t> FileSize(const std::string& path) {
  struct stat st {};
  Fd fd(OpenRegularForReading(path, st));
  if (fd.get() < 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

std::optional<std::vector<uint8_t>> ReadFileRange(const std::string& path, uint64_t offset,
                                                  std::size_t count) {
  struct stat st {};
  Fd fd(OpenRegularForReading(path, st));
  if (fd.get() < 0) return std::nullopt;
  // Checked before allocating, so a count the file cannot hold costs nothing.
  const auto size = static_cast<uint64_t>(st.st_size);
  if (offset > size || count > size - offset) return std::nullopt;
  std::vector<uint8_t> data(count);
  if (!ReadFully(fd.get(), data.data(), count, offset)) return std::nullopt;
  return data;
}

std::optional<std::string> WriteTarget(const std::string& path) {
  if (path.empty()) return std::nullopt;
  return FollowLinks(path);
}

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes,
                         std::string* error) {
  if (path.empty()) return Fail(error, CantWrite(path, std::strerror(ENOENT)));
  const std::optional<std::string> resolved = FollowLinks(path);
  if (!resolved) return Fail(error, CantWrite(path, std::strerror(errno)));
  const std::string& target = *resolved;
  const std::string dir = FolderOf(target);
  const std::string base = target.substr(dir.size());

  // An existing target keeps its permissions and owner; a new file gets the
  // usual ones (0666 less the umask).
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists) {
    if (S_ISDIR(old.st_mode)) return Fail(error, CantWrite(path, std::strerror(EISDIR)));
    if (!S_ISREG(old.st_mode)) return Fail(error, CantWrite(path, "not a regular file"));
    // Renaming over the file needs only the folder's permission; the file's
    // own says whether the user may change it.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
      return Fail(error, CantWrite(path, std::strerror(errno)));
    }
  }
  const mode_t mode = exists ? (old.st_mode & 07777) : 0666;

  std::random_device rd;
  std::string tmp;
  int raw = -1;
  for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(rd()));
    tmp = dir + "." + base + suffix;
    raw = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : mode);
    if (raw < 0 && errno != EEXIST) return Fail(error, CantWrite(path, std::strerror(errno)));
  }
  if (raw < 0) return Fail(error, CantWrite(path, std::strerror(EEXIST)));
  Fd fd(raw);

  int failure = 0;
  std::size_t done = 0;
  while (failure == 0 && done < bytes.size()) {
    ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = errno;
    else if (n == 0) failure = EIO;
    else done += static_cast<std::size_t>(n);
  }
  if (failure == 0 && exists) {
    // The owner first: changing it may clear set-id bits that the mode restores.
    // Only a privileged user may give a file away; others keep their own.
    if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) errno = 0;
    if (::fchmod(fd.get(), mode) != 0) failure = errno;
  }
  if (failure == 0 && ::fsync(fd.get()) != 0) failure = errno;
  if (::close(fd.release()) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(tmp.c_str(), target.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(tmp.c_str());
    return Fail(error, CantWrite(path, std::strerror(failure)));
  }
  // Make the rename itself durable.
  Fd dirfd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirfd.get() >= 0) ::fsync(dirfd.get());
  return true;
}

}  // namespace velmora
