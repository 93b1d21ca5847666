/*
 * Turns a failed serial-port open into a hint for the user, and gathers the system facts that hint
 * needs. FailureForErrno sorts an errno into a PortFailure. DescribePermission reads the device's
 * owner, group and the user's memberships. FindPortHolders and LivePortLock name the processes
 * that hold the device, through open descriptors under a /proc-like tree or through live UUCP lock
 * files. PortOpenHint builds text only from the filled PortOpenError, and CannotOpenPortMessage
 * appends that hint as a paragraph after the fixed text.
 */
#include "link/port_problem.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "link/transfer_session.h"

namespace velmora {
namespace {

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// Joins holders with ", ", naming an unnamed one "a program": {12,"minicom"},{40,""} gives
// "minicom (process 12), a program (process 40)".
std::string HolderList(const std::vector<PortHolder>& holders) {
  std::string out;
  for (const PortHolder& h : holders) {
    if (!out.empty()) out += ", ";
    out += h.name.empty() ? "a program" : h.name;
    out += " (process " + std::to_string(h.pid) + ")";
  }
  return out;
}

// When a group is known, the first match of these cases wins: the account is in the group but the
// session is not (log in again), the account is not in it (usermod), or both are in it and access
// still fails. Without a group, the owner is named if known, else a generic refusal is given.
std::string PermissionHint(const PortOpenError& e) {
  const std::string device = Quoted(e.device);
  if (!e.group.empty()) {
    if (e.account_in_group && !e.session_in_group) {
      return "Permission denied: your account is in the group " + Quoted(e.group) +
             ", which may open " + device +
             ", but this login session started before it joined. Log out and in again.";
    }
    if (!e.account_in_group) {
      return "Permission denied: " + device + " may be opened by the group " + Quoted(e.group) +
             ". Add your user to it (sudo usermod -aG " + e.group +
             " $USER), then log out and in again.";
    }
    return "Permission denied: " + device + " may be opened by the group " + Quoted(e.group) +
           ", which you are in, but the system still refuses it.";
  }
  if (!e.owner.empty()) {
    return "Permission denied: only " + Quoted(e.owner) + " may open " + device + ".";
  }
  return "Permission denied: you may not open " + device + ".";
}

// The device a path finally names, or the path itself when it cannot be
// resolved.
std::string Resolved(const std::string& path) {
  // realpath requires a buffer of at least PATH_MAX bytes.
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return path;
  return buffer;
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Empty when the comm file is gone or unreadable, since getline then reads nothing.
std::string CommandName(const std::string& proc_root, int pid) {
  std::ifstream in(proc_root + "/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

bool ProcessRuns(const std::string& proc_root, int pid) {
  if (pid <= 0) return false;
  // kill with signal 0 only probes; EPERM means the process exists but belongs to another user.
  // Under any other root the pid directory's existence is the test, because kill would probe this
  // system's processes.
  if (proc_root == "/proc") return ::kill(pid, 0) == 0 || errno == EPERM;
  struct stat st {};
  return ::stat((proc_root + "/" + std::to_string(pid)).c_str(), &st) == 0;
}

// A lock file's process id: ASCII digits (padded with blanks) as UUCP and
// lockdev write it, or a 4-byte binary number as old programs did.
std::optional<int> LockPid(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Exactly 4 bytes containing no blank, newline or digit are read as a native-order binary
  // number; "1234" or "  42\n" are parsed as text instead.
  if (text.size() == 4 && !std::any_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\n' || (c >= '0' && c <= '9');
      })) {
    int32_t pid = 0;
    std::memcpy(&pid, text.data(), sizeof pid);
    return pid > 0 ? std::optional<int>(pid) : std::nullopt;
  }
  std::istringstream digits(text);
  long pid = 0;
  // operator>> skips leading blanks; zero, negative or over-INT_MAX values count as no lock.
  if (!(digits >> pid) || pid <= 0 || pid > INT_MAX) return std::nullopt;
  return static_cast<int>(pid);
}

}  // namespace

std::string PortOpenHint(const PortOpenError& e) {
  const std::string device = Quoted(e.device);
  switch (e.failure) {
    case PortFailure::kNone:
      return {};
    case PortFailure::kMissing:
      return "There is no serial device " + device +
             ". Is the adapter plugged in? Choose the port under Settings > Serial port.";
    case PortFailure::kPermission:
      return PermissionHint(e);
    case PortFailure::kBusy:
      // Holders stay empty when neither a lock file nor the proc scan named anyone.
      if (e.holders.empty()) {
        return device + " is in use by another program. Close it and try again.";
      }
      return device + " is in use by another program: " + HolderList(e.holders) +
             ". Close it and try again.";
    case PortFailure::kNotTerminal:
      return device + " is not a serial port. Choose the port under Settings > Serial port.";
    case PortFailure::kRate:
      return device + " does not run at " + std::to_string(e.baud) +
             " baud. Choose another rate under Settings > Serial port.";
    case PortFailure::kSettings:
      return device +
             " refused the parity or the stop bits. Choose others under Settings > Serial port.";
    case PortFailure::kOther:
      return device + ": " + std::string(std::strerror(e.error_number)) + ".";
  }
  // Reached only for a value outside the enumerators.
  return {};
}

std::string CannotOpenPortMessage(std::string_view hint) {
  std::string message = kCannotOpenPortText;
  if (!hint.empty()) {
    message += "\n\n";
    message += hint;
  }
  return message;
}

// EISDIR counts as "not a serial port", so a directory chosen as the port gets that hint.
PortFailure FailureForErrno(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return PortFailure::kMissing;
    case EACCES:
    case EPERM:
    case EROFS:
      return PortFailure::kPermission;
    case EBUSY:
      return PortFailure::kBusy;
    case ENOTTY:
    case EISDIR:
      return PortFailure::kNotTerminal;
    default:
      return PortFailure::kOther;
  }
}

void DescribePermission(PortOpenError& e) {
  struct stat st {};
  // When stat fails, owner, group and memberships keep their defaults, and the hint falls back to
  // the generic refusal.
  if (::stat(e.device.c_str(), &st) != 0) return;
  // One buffer serves both lookups; the owner's name is copied into e.owner before getgrgid_r
  // reuses it.
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* owner = nullptr;
  if (::getpwuid_r(st.st_uid, &pw, buffer.data(), buffer.size(), &owner) == 0 && owner) {
    e.owner = owner->pw_name;
  }
  // The group is reported only if it may both read and write; otherwise group stays empty and the
  // hint names the owner.
  const bool group_may = (st.st_mode & S_IRGRP) != 0 && (st.st_mode & S_IWGRP) != 0;
  if (!group_may) return;
  group gr{};
  group* found = nullptr;
  if (::getgrgid_r(st.st_gid, &gr, buffer.data(), buffer.size(), &found) != 0 || !found) return;
  e.group = found->gr_name;

  // This session's groups.
  const int n = ::getgroups(0, nullptr);
  std::vector<gid_t> session(static_cast<std::size_t>(std::max(n, 0)));
  if (n > 0 && ::getgroups(n, session.data()) == n) {
    e.session_in_group = std::find(session.begin(), session.end(), st.st_gid) != session.end();
  }
  e.session_in_group = e.session_in_group || ::getegid() == st.st_gid;

  // The account's groups as the user database has them now.
  std::vector<char> user_buffer(16384);
  passwd me{};
  passwd* user = nullptr;
  if (::getpwuid_r(::getuid(), &me, user_buffer.data(), user_buffer.size(), &user) != 0 || !user) {
    // With no user database entry, the account is taken to match the session.
    e.account_in_group = e.session_in_group;
    return;
  }
  // getgrouplist returns -1 when the array is too small and stores the needed count; one retry
  // uses that size, and a second failure means no groups.
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) count = 0;
  }
  groups.resize(static_cast<std::size_t>(std::max(count, 0)));
  // Session membership also counts for the account, so a session-only member never gets the
  // usermod hint.
  e.account_in_group =
      std::find(groups.begin(), groups.end(), st.st_gid) != groups.end() || e.session_in_group;
}

std::vector<PortHolder> FindPortHolders(const std::string& device, const std::string& proc_root,
                                        bool include_self) {
  std::vector<PortHolder> out;
  // fd links show the real device path, so a symlink such as a by-id name must be resolved first
  // to compare equal.
  const std::string target = Resolved(device);
  DIR* procs = ::opendir(proc_root.c_str());
  if (procs == nullptr) return out;
  const int self = static_cast<int>(::getpid());
  while (const dirent* entry = ::readdir(procs)) {
    const std::string_view name = entry->d_name;
    // Only numeric entries are processes.
    if (!AllDigits(name)) continue;
    const int pid = std::atoi(entry->d_name);
    if (pid == self && !include_self) continue;
    const std::string fd_folder = proc_root + "/" + std::string(name) + "/fd";
    DIR* fds = ::opendir(fd_folder.c_str());
    if (fds == nullptr) continue;  // gone meanwhile, or not ours to see
    bool holds = false;
    while (const dirent* fd = ::readdir(fds)) {
      if (!AllDigits(fd->d_name)) continue;
      char link[PATH_MAX];
      const std::string path = fd_folder + "/" + fd->d_name;
      // readlink writes no terminating zero; one byte is kept for it.
      const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
      if (n <= 0) continue;
      link[n] = '\0';
      if (target == link) {
        holds = true;
        break;
      }
    }
    ::closedir(fds);
    // A process is listed once, however many descriptors it has on the device.
    if (holds) out.push_back({pid, CommandName(proc_root, pid)});
  }
  ::closedir(procs);
  // readdir order is unspecified; sorting makes the result stable.
  std::sort(out.begin(), out.end(),
            [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
  return out;
}

std::vector<std::string> DefaultLockFolders() {
  return {"/run/lock", "/var/lock"};
}

std::optional<PortHolder> LivePortLock(const std::string& device,
                                       const std::vector<std::string>& folders,
                                       const std::string& proc_root) {
  const std::string resolved = Resolved(device);
  const auto slash = resolved.find_last_of('/');
  // The lock name uses the resolved base name: a link to /dev/ttyUSB0 looks for "LCK..ttyUSB0". A
  // path ending in '/' gives an empty base and no lock.
  const std::string base = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
  if (base.empty()) return std::nullopt;
  const int self = static_cast<int>(::getpid());
  for (const std::string& folder : folders) {
    const std::optional<int> pid = LockPid(folder + "/LCK.." + base);
    // Unreadable locks, our own pid and stale locks are skipped; the first live lock in folder
    // order wins.
    if (!pid || *pid == self || !ProcessRuns(proc_root, *pid)) continue;
    return PortHolder{*pid, CommandName(proc_root, *pid)};
  }
  return std::nullopt;
}

}  // namespace velmora
