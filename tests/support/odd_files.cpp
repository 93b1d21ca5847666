/*
 * Makes awkward files for reader tests, namely sparse files and named pipes. When the process runs
 * as root, it runs checks in a forked child that has dropped to uid and gid 65534, so that
 * permission bits apply.
 */
#include "tests/support/odd_files.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::testing {
namespace {

constexpr uid_t kNobody = 65534;
constexpr int kChildCouldNotDrop = 3;

}  // namespace

bool MakeSparseFile(const std::string& path, unsigned long long size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // Extends the empty file to `size` without writing any data. The descriptor is closed whether or
  // not this succeeded.
  const bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  ::close(fd);
  return ok;
}

bool MakeFifo(const std::string& path) {
  return ::mkfifo(path.c_str(), 0644) == 0;
}

std::optional<bool> RunWithoutPrivileges(const std::function<bool()>& check) {
  // A non-root process is already bound by permission bits, so `check` runs in-process.
  if (::geteuid() != 0) return check();
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    // Groups, then gid, then uid: after setuid the child can no longer change its groups or gid.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(kChildCouldNotDrop);
    }
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  // A child that failed to wait or died by a signal gives no result.
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return std::nullopt;
  // The check itself maps only to exit codes 0 and 1, so 3 can only mean the drop failed.
  if (WEXITSTATUS(status) == kChildCouldNotDrop) return std::nullopt;
  return WEXITSTATUS(status) == 0;
}

}  // namespace velmora::testing
