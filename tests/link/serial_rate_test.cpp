// Every rate the settings dialog offers runs the line, the Win32 rates 14400
// and 56000 included, and a port that does not open says why.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "link/port_problem.h"
#include "link/serial_port.h"
#include "link/serial_rate.h"
#include "link/serial_settings_form.h"
#include "tests/support/temp_dir.h"
#include "tools/simrx/pty_line.h"

namespace velmora {
namespace {

TEST(SerialRateTest, Tolerance) {
  // The cases set the bound at 3% either way, inclusive: 14400 + 432 passes and + 433 fails; 56000
  // − 1680 passes and − 1681 fails. A rate of 0, wanted or actual, never passes.
  struct Case {
    uint32_t wanted;
    uint32_t actual;
    bool ok;
  } cases[] = {{14400, 14400, true}, {14400, 14832, true},  {14400, 14833, false},
               {56000, 54320, true}, {56000, 54319, false}, {115200, 115200, true},
               {0, 0, false},        {9600, 0, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(RateWithinTolerance(c.wanted, c.actual), c.ok) << c.wanted << " " << c.actual;
  }
}

TEST(SerialRateTest, EveryListedRateRunsTheLine) {
  simrx::PtyLine master;
  ASSERT_TRUE(master.Create());
  CSerialPort port;
  // Each item is a decimal string that stoul turns into the rate. The same slave is reopened for
  // every rate, and it is closed at the end of each pass.
  for (std::string_view item : kBaudItems) {
    const auto baud = static_cast<uint32_t>(std::stoul(std::string(item)));
    SCOPED_TRACE(baud);
    ASSERT_TRUE(port.Open(master.slave_path(), baud, kParityEven, kOneStopBit))
        << port.OpenProblem();
    EXPECT_EQ(port.Baud(), baud);
    // The driver reports the rate back through the arbitrary-rate interface.
    EXPECT_EQ(port.LineRate(), baud);
    // A successful open leaves no failure on record.
    EXPECT_EQ(port.open_error().failure, PortFailure::kNone);
    // The line works at that rate.
    const uint8_t byte = 0x5A;
    ASSERT_EQ(port.Write(&byte, 1), 1u);
    uint8_t got = 0;
    EXPECT_TRUE(master.ReadExact(&got, 1, 1000));
    EXPECT_EQ(got, byte);
    port.Close();
  }
  // A rate no list has but the hardware might: set as asked.
  ASSERT_TRUE(port.Open(master.slave_path(), 250000, kParityNone, 2));
  EXPECT_EQ(port.LineRate(), 250000u);
  port.Close();
  // Once closed, the port has no line rate to report.
  EXPECT_EQ(port.LineRate(), std::nullopt);
}

TEST(SerialRateTest, SetArbitraryRateOnATerminal) {
  simrx::PtyLine master;
  // simrx::PtyLine master creates a pseudo-terminal whose slave end the tests open.
  ASSERT_TRUE(master.Create());
  // The slave is opened directly, so SetArbitraryRate and ReadLineRate are tested on a bare
  // descriptor without CSerialPort.
  const int fd = ::open(master.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(SetArbitraryRate(fd, 56000));
  EXPECT_EQ(ReadLineRate(fd), 56000u);
  // A rate of 0 is refused even on a terminal.
  EXPECT_FALSE(SetArbitraryRate(fd, 0));
  ::close(fd);
  // Not a terminal at all.
  const int null = ::open("/dev/null", O_RDWR);
  ASSERT_GE(null, 0);
  // On a descriptor that is not a terminal, setting fails and reading gives no rate.
  EXPECT_FALSE(SetArbitraryRate(null, 14400));
  EXPECT_EQ(ReadLineRate(null), std::nullopt);
  ::close(null);
}

// A process id that no longer runs.
int GonePid() {
  // The child exits at once and waitpid reaps it. Its pid then names no process until the system
  // hands it out again.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return static_cast<int>(child);
}

void WriteText(const std::string& path, const std::string& text) {
  // Binary mode writes the text byte for byte, which the four-byte lock form below depends on.
  std::ofstream out(path, std::ios::binary);
  out << text;
}

TEST(SerialOpenProblemTest, FailuresAreRecorded) {
  simrx::PtyLine master;
  ASSERT_TRUE(master.Create());
  testing::TempDir dir;
  CSerialPort port;
  // Lock files are looked for only in a fresh temporary folder, so locks elsewhere on the machine
  // do not affect these opens.
  port.set_lock_folders({dir.Dir()});
  struct Case {
    const char* name;
    std::string path;
    uint32_t baud;
    int parity;
    PortFailure failure;
  };
  // One port object runs through every case, so each failed open has to replace the record left by
  // the one before.
  const Case cases[] = {
      {"missing device", "/dev/ttyUSB-none-here", 115200, kParityEven, PortFailure::kMissing},
      {"missing folder", "/nonexistent/ttyS9", 115200, kParityEven, PortFailure::kMissing},
      {"not a terminal", "/dev/null", 115200, kParityEven, PortFailure::kNotTerminal},
      {"a folder", dir.Dir(), 115200, kParityEven, PortFailure::kNotTerminal},
      {"rate 0", master.slave_path(), 0, kParityEven, PortFailure::kRate},
      {"no such parity", master.slave_path(), 115200, 7, PortFailure::kSettings},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(port.Open(c.path, c.baud, c.parity, kOneStopBit));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.open_error().failure, c.failure);
    EXPECT_EQ(port.open_error().device, c.path);
    EXPECT_EQ(port.OpenProblem(), PortOpenHint(port.open_error()));
    EXPECT_FALSE(port.OpenProblem().empty());
  }
  // A later open that works clears the record.
  ASSERT_TRUE(port.Open(master.slave_path(), 115200, kParityEven, kOneStopBit));
  EXPECT_EQ(port.open_error().failure, PortFailure::kNone);
  EXPECT_EQ(port.OpenProblem(), "");
}

TEST(SerialOpenProblemTest, LockFilesOfLiveProgramsHoldThePort) {
  simrx::PtyLine master;
  ASSERT_TRUE(master.Create());
  testing::TempDir locks;
  // The lock name is "LCK.." plus the text after the last '/'. A slave at /dev/pts/3, for example,
  // gives "LCK..3" in the lock folder.
  const std::string name = master.slave_path().substr(master.slave_path().rfind('/') + 1);
  const std::string lock = locks.Dir() + "LCK.." + name;
  CSerialPort port;
  // The first folder does not exist, so the search must skip it and go on to the second.
  port.set_lock_folders({locks.Dir() + "missing", locks.Dir()});

  // A live program (the one that started this test) in the usual ASCII form.
  const int parent = static_cast<int>(::getppid());
  // The pid is padded with leading blanks and ends in a newline.
  WriteText(lock, "      " + std::to_string(parent) + "\n");
  EXPECT_FALSE(port.Open(master.slave_path(), 115200, kParityEven, kOneStopBit));
  EXPECT_EQ(port.open_error().failure, PortFailure::kBusy);
  ASSERT_FALSE(port.open_error().holders.empty());
  // The pid read from the lock is reported as the first holder and named in the hint.
  EXPECT_EQ(port.open_error().holders[0].pid, parent);
  EXPECT_NE(port.OpenProblem().find("is in use by another program: "), std::string::npos)
      << port.OpenProblem();
  EXPECT_NE(port.OpenProblem().find("(process " + std::to_string(parent) + ")"), std::string::npos);

  // The old binary form.
  const int32_t binary = parent;
  // The four raw bytes of the pid, in this machine's byte order, with no newline.
  WriteText(lock, std::string(reinterpret_cast<const char*>(&binary), sizeof binary));
  EXPECT_FALSE(port.Open(master.slave_path(), 115200, kParityEven, kOneStopBit));
  EXPECT_EQ(port.open_error().failure, PortFailure::kBusy);

  // Stale locks, our own lock and rubbish do not count.
  for (const std::string& text :
       {std::to_string(GonePid()) + "\n", std::to_string(::getpid()) + "\n",
        std::string("not a pid\n"), std::string()}) {
    SCOPED_TRACE(text);
    WriteText(lock, text);
    EXPECT_TRUE(port.Open(master.slave_path(), 115200, kParityEven, kOneStopBit))
        << port.OpenProblem();
    // Closing releases the exclusive hold, so the next pass can open the same slave again.
    port.Close();
  }
}

TEST(SerialOpenProblemTest, ProgramsHoldingADeviceAreFound) {
  simrx::PtyLine master;
  ASSERT_TRUE(master.Create());
  // The pseudo-terminal's own end keeps the slave open in this process.
  const std::vector<PortHolder> self = FindPortHolders(master.slave_path(), "/proc", true);
  ASSERT_FALSE(self.empty());
  EXPECT_TRUE(std::any_of(self.begin(), self.end(),
                          [](const PortHolder& h) { return h.pid == ::getpid(); }));
  // The first holder found must also carry a program name.
  EXPECT_FALSE(self[0].name.empty());
  // Left out unless asked for; nobody holds a device that is not there.
  const std::vector<PortHolder> others = FindPortHolders(master.slave_path());
  EXPECT_TRUE(std::none_of(others.begin(), others.end(),
                           [](const PortHolder& h) { return h.pid == ::getpid(); }));
  // A device that is not there has no holders.
  EXPECT_TRUE(FindPortHolders("/dev/ttyUSB-none-here", "/proc", true).empty());
}

TEST(SerialOpenProblemTest, PermissionFactsComeFromTheDevice) {
  testing::TempDir dir;
  // An empty ordinary file that this process creates, so its user and group own it.
  const std::string device = dir.File("ttyFAKE0");
  WriteText(device, "");
  struct Case {
    mode_t mode;
    bool group_named;
  } cases[] = {{0660, true}, {0600, false}, {0640, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(::chmod(device.c_str(), c.mode), 0);
    PortOpenError error;
    error.failure = PortFailure::kPermission;
    error.device = device;
    DescribePermission(error);
    EXPECT_FALSE(error.owner.empty());
    EXPECT_EQ(!error.group.empty(), c.group_named);
    if (c.group_named) {
      // The file was made with this process's group, so it is in it.
      EXPECT_TRUE(error.session_in_group);
      EXPECT_TRUE(error.account_in_group);
    }
  }
}

TEST(SerialOpenProblemTest, Hints) {
  // Builds a bare record for /dev/ttyUSB0; each case below sets only the fields its hint needs.
  const auto error = [](PortFailure failure) {
    PortOpenError e;
    e.failure = failure;
    e.device = "/dev/ttyUSB0";
    return e;
  };
  // The permission hints step through the group facts. A named group the account is not in gives
  // the usermod advice; account in the group but session not gives log out and in; both in and
  // still refused gives the last wording.
  PortOpenError add = error(PortFailure::kPermission);
  add.group = "dialout";
  PortOpenError relog = add;
  relog.account_in_group = true;
  PortOpenError odd = relog;
  odd.session_in_group = true;
  PortOpenError owner_only = error(PortFailure::kPermission);
  owner_only.owner = "root";
  PortOpenError held = error(PortFailure::kBusy);
  // A holder without a name is shown as "a program".
  held.holders = {{4242, "minicom"}, {77, ""}};
  PortOpenError rate = error(PortFailure::kRate);
  rate.baud = 14400;
  PortOpenError other = error(PortFailure::kOther);
  other.error_number = EIO;
  // Each record is paired with its exact hint text. A record with no failure gives the empty
  // string.
  const std::pair<PortOpenError, std::string> cases[] = {
      {error(PortFailure::kNone), ""},
      {error(PortFailure::kMissing),
       "There is no serial device \"/dev/ttyUSB0\". Is the adapter plugged in? Choose the port "
       "under Settings > Serial port."},
      {add,
       "Permission denied: \"/dev/ttyUSB0\" may be opened by the group \"dialout\". Add your "
       "user to it (sudo usermod -aG dialout $USER), then log out and in again."},
      {relog,
       "Permission denied: your account is in the group \"dialout\", which may open "
       "\"/dev/ttyUSB0\", but this login session started before it joined. Log out and in "
       "again."},
      {odd,
       "Permission denied: \"/dev/ttyUSB0\" may be opened by the group \"dialout\", which you "
       "are in, but the system still refuses it."},
      {owner_only, "Permission denied: only \"root\" may open \"/dev/ttyUSB0\"."},
      {error(PortFailure::kPermission), "Permission denied: you may not open \"/dev/ttyUSB0\"."},
      {error(PortFailure::kBusy),
       "\"/dev/ttyUSB0\" is in use by another program. Close it and try again."},
      {held,
       "\"/dev/ttyUSB0\" is in use by another program: minicom (process 4242), a program "
       "(process 77). Close it and try again."},
      {error(PortFailure::kNotTerminal),
       "\"/dev/ttyUSB0\" is not a serial port. Choose the port under Settings > Serial port."},
      {rate,
       "\"/dev/ttyUSB0\" does not run at 14400 baud. Choose another rate under Settings > "
       "Serial port."},
      {error(PortFailure::kSettings),
       "\"/dev/ttyUSB0\" refused the parity or the stop bits. Choose others under Settings > "
       "Serial port."},
      {other, "\"/dev/ttyUSB0\": " + std::string(std::strerror(EIO)) + "."},
  };
  for (const auto& [e, text] : cases) EXPECT_EQ(PortOpenHint(e), text);

  // With no reason the message stands alone; a reason follows after one blank line.
  EXPECT_EQ(CannotOpenPortMessage(""), "can not open port");
  EXPECT_EQ(CannotOpenPortMessage("Why."), "can not open port\n\nWhy.");

  // ENODEV and ENXIO count as a missing device like ENOENT, EPERM counts as a permission failure
  // like EACCES, and an errno with no entry of its own, such as EIO, falls to kOther.
  const std::pair<int, PortFailure> errnos[] = {
      {ENOENT, PortFailure::kMissing},     {ENODEV, PortFailure::kMissing},
      {ENXIO, PortFailure::kMissing},      {EACCES, PortFailure::kPermission},
      {EPERM, PortFailure::kPermission},   {EBUSY, PortFailure::kBusy},
      {ENOTTY, PortFailure::kNotTerminal}, {EIO, PortFailure::kOther}};
  for (const auto& [number, failure] : errnos) EXPECT_EQ(FailureForErrno(number), failure);
}

}  // namespace
}  // namespace velmora
