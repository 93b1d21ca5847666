#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Why a serial port could not be opened, and the hint the transfer dialogs
// show under "can not open port". The facts come from the system (errno, the
// device's owner and group, lock files, the programs that hold the device);
// the texts are built here from those facts alone, so that they can be
// checked without the devices.

// A program that has a serial device open.
struct PortHolder {
  int pid = 0;
  std::string name;  // its command name ("minicom"); empty when unknown

  bool operator==(const PortHolder&) const = default;
};

enum class PortFailure {
  kNone,
  kMissing,      // no such device (unplugged adapter, mistyped name)
  kPermission,   // the user may not open it
  kBusy,         // another program holds it: an exclusive open, or its lock file
  kNotTerminal,  // the path is not a serial device
  kRate,         // the device does not run at the rate
  kSettings,     // the device refused the parity or the stop bits
  kOther,        // anything else; error_number tells
};

struct PortOpenError {
  PortFailure failure = PortFailure::kNone;
  std::string device;  // the path as the settings name it
  int error_number = 0;
  uint32_t baud = 0;  // kRate: the rate asked for

  // kPermission: the group that owns the device when the group may read and
  // write it (empty otherwise), whether the user's account belongs to it, and
  // whether this login session has it already. The owner's name is for a
  // device only its owner may open.
  std::string group;
  bool account_in_group = false;
  bool session_in_group = false;
  std::string owner;

  // kBusy: the programs known to hold it (from a lock file or /proc); empty
  // when the system does not tell.
  std::vector<PortHolder> holders;
};

// The hint for a failed open; empty when there is nothing to add to "can not
// open port" (no failure recorded).
std::string PortOpenHint(const PortOpenError& error);

// The message a transfer shows when its port does not open: "can not open
// port", and the hint (when there is one) as a paragraph of its own.
std::string CannotOpenPortMessage(std::string_view hint);

// What an errno of open() or of the first terminal call says.
PortFailure FailureForErrno(int error_number);

// Fills in the owner, the group and the memberships of a kPermission error
// from the device file and the user's account.
void DescribePermission(PortOpenError& error);

// Programs that have `device` (or the device a link such as
// /dev/serial/by-id/... names) open, found through `proc_root`, lowest
// process id first. The calling process is left out unless `include_self`.
// Processes the user may not look into are not seen.
std::vector<PortHolder> FindPortHolders(const std::string& device,
                                        const std::string& proc_root = "/proc",
                                        bool include_self = false);

// Where UUCP-style lock files ("LCK..ttyUSB0" holding a process id) are kept.
std::vector<std::string> DefaultLockFolders();

// The process that holds `device` through a lock file in one of `folders`,
// when that process still runs and is not this one. A stale lock (the
// process is gone) does not count.
std::optional<PortHolder> LivePortLock(const std::string& device,
                                       const std::vector<std::string>& folders,
                                       const std::string& proc_root = "/proc");

}  // namespace velmora
