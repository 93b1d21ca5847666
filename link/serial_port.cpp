#include "link/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "link/serial_rate.h"

namespace velmora {
namespace {

struct RateEntry {
  uint32_t baud;
  speed_t speed;
};

constexpr RateEntry kRates[] = {
    {50, B50},           {75, B75},         {110, B110},       {134, B134},     {150, B150},
    {200, B200},         {300, B300},       {600, B600},       {1200, B1200},   {1800, B1800},
    {2400, B2400},       {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
    {57600, B57600},     {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B921600
    {921600, B921600},
#endif
#ifdef B1000000
    {1000000, B1000000},
#endif
#ifdef B2000000
    {2000000, B2000000},
#endif
#ifdef B4000000
    {4000000, B4000000},
#endif
};

std::optional<speed_t> SpeedFor(uint32_t baud) {
  for (const RateEntry& r : kRates) {
    if (r.baud == baud) return r.speed;
  }
  return std::nullopt;
}

// Poll's idea of "still waiting" on a line that went away: pause instead of
// spinning, so the caller's time-out keeps its meaning.
constexpr uint32_t kHangupPauseMs = 5;

// A pseudo-terminal has no parity: it drops the parity bits, and the C library
// reports that as a failed tcsetattr. Such a line is usable when everything
// else was taken.
bool TookAllButParity(int fd, const termios& wanted) {
  termios now{};
  if (::tcgetattr(fd, &now) != 0) return false;
  const tcflag_t checked = CSIZE | CSTOPB | CREAD | CLOCAL | CRTSCTS;
  return (now.c_cflag & checked) == (wanted.c_cflag & checked) &&
         ::cfgetospeed(&now) == ::cfgetospeed(&wanted) &&
         (now.c_lflag & (ICANON | ECHO | ISIG)) == 0;
}

}  // namespace

bool IsStandardBaud(uint32_t baud) {
  return SpeedFor(baud).has_value();
}

std::vector<uint32_t> StandardBauds() {
  std::vector<uint32_t> out;
  for (const RateEntry& r : kRates) out.push_back(r.baud);
  return out;
}

std::string StandardBaudList() {
  std::string out;
  for (const RateEntry& r : kRates) {
    if (!out.empty()) out += ", ";
    out += std::to_string(r.baud);
  }
  return out;
}

std::string WindowsDeviceName(std::string_view port) {
  std::string_view digits = port;
  if (port.size() > 3 && (port.substr(0, 3) == "COM" || port.substr(0, 3) == "com")) {
    digits = port.substr(3);
  }
  bool all_digits = !digits.empty() && std::all_of(digits.begin(), digits.end(),
                                                   [](char c) { return c >= '0' && c <= '9'; });
  if (!all_digits) return std::string(port);
  return std::string("\\\\.\\COM") + std::string(digits);
}

CSerialPort::~CSerialPort() {
  Close();
}

bool CSerialPort::Fail(PortFailure failure, int error_number) {
  open_error_.failure = failure;
  open_error_.error_number = error_number;
  if (failure == PortFailure::kPermission) DescribePermission(open_error_);
  if (failure == PortFailure::kBusy && open_error_.holders.empty()) {
    open_error_.holders = FindPortHolders(open_error_.device);
  }
  return false;
}

bool CSerialPort::Open(const std::string& port, uint32_t baud, int parity, int stop_selector) {
  if (IsOpen()) Close();
  open_error_ = PortOpenError{};
  open_error_.device = port;
  open_error_.baud = baud;
  if (baud == 0) return Fail(PortFailure::kRate, EINVAL);
  if (parity < kParityNone || parity > kParitySpace) return Fail(PortFailure::kSettings, EINVAL);
  // Another program that announced its hold with a lock file keeps the line,
  // even where it did not ask for an exclusive open.
  if (std::optional<PortHolder> holder = LivePortLock(port, lock_folders_)) {
    open_error_.holders.push_back(std::move(*holder));
    return Fail(PortFailure::kBusy, EBUSY);
  }
  // A standard rate goes through termios; any other is set once the rest of
  // the settings are in place, with a standard rate standing in until then.
  const std::optional<speed_t> standard = SpeedFor(baud);
  const speed_t speed = standard ? *standard : B38400;

  int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(FailureForErrno(errno), errno);
  const auto give_up = [&](PortFailure failure, int error_number) {
    ::close(fd);
    return Fail(failure, error_number);
  };
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    const int error_number = errno;
    return give_up(error_number == ENOTTY || error_number == EINVAL ? PortFailure::kNotTerminal
                                                                    : FailureForErrno(error_number),
                   error_number);
  }
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
  switch (parity) {
    case kParityOdd:
      tio.c_cflag |= PARENB | PARODD;
      break;
    case kParityEven:
      tio.c_cflag |= PARENB;
      break;
    case kParityMark:
      tio.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case kParitySpace:
      tio.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      break;
  }
  if (parity != kParityNone) tio.c_iflag |= INPCK;
  if (stop_selector != kOneStopBit) tio.c_cflag |= CSTOPB;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) {
    return give_up(PortFailure::kRate, errno);
  }
  if (::tcsetattr(fd, TCSANOW, &tio) != 0 && !TookAllButParity(fd, tio)) {
    return give_up(PortFailure::kSettings, errno);
  }
  if (!standard && !SetArbitraryRate(fd, baud)) return give_up(PortFailure::kRate, errno);
  // No sharing: a second opener gets EBUSY while we hold the line.
  ::ioctl(fd, TIOCEXCL);
  fd_ = fd;
  baud_ = baud;
  pending_.clear();
  pending_start_ = 0;
  return true;
}

std::optional<uint32_t> CSerialPort::LineRate() const {
  if (!IsOpen()) return std::nullopt;
  return ReadLineRate(fd_);
}

void CSerialPort::Close() {
  if (fd_ >= 0) {
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
  }
  fd_ = -1;
  baud_ = 0;
  pending_.clear();
  pending_start_ = 0;
}

std::size_t CSerialPort::Write(const void* bytes, std::size_t count) {
  if (!IsOpen()) return 0;
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint32_t timeout = LineWaitMs(*this, count, static_cast<uint32_t>(count) + kWriteTimeoutMarginMs,
                                kWriteTimeoutMarginMs);
  uint64_t deadline = NowMs() + timeout;
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd_, p + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return 0;
    uint64_t now = NowMs();
    if (now >= deadline) return 0;
    pollfd pfd{fd_, POLLOUT, 0};
    int r = ::poll(&pfd, 1, static_cast<int>(deadline - now));
    if (r < 0 && errno != EINTR) return 0;
    if (r > 0 && (pfd.revents & (POLLERR | POLLNVAL))) return 0;
  }
  return done;
}

bool CSerialPort::Drain() {
  if (pending_start_ > 0 && pending_start_ == pending_.size()) {
    pending_.clear();
    pending_start_ = 0;
  }
  uint8_t buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      pending_.insert(pending_.end(), buffer, buffer + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN: nothing more queued. 0 or EIO: the other side of a
    // pseudo-terminal is closed; treat the line as quiet.
    return n == 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EIO;
  }
}

bool CSerialPort::WaitReadable(uint32_t timeout_ms) {
  pollfd pfd{fd_, POLLIN, 0};
  int r = ::poll(&pfd, 1, static_cast<int>(timeout_ms));
  if (r <= 0) return false;
  if (pfd.revents & POLLIN) return true;
  SleepMs(std::min(timeout_ms, kHangupPauseMs));
  return false;
}

std::size_t CSerialPort::Available() {
  if (!IsOpen()) return 0;
  Drain();
  return pending_.size() - pending_start_;
}

std::size_t CSerialPort::Read(void* bytes, std::size_t max) {
  if (!IsOpen()) return 0;
  Drain();
  std::size_t n = std::min(max, pending_.size() - pending_start_);
  if (n > 0) {
    std::memcpy(bytes, pending_.data() + pending_start_, n);
    pending_start_ += n;
  }
  return n;
}

bool CSerialPort::ReadExact(void* bytes, std::size_t count, uint32_t timeout_ms) {
  if (count == 0) return true;
  if (!IsOpen()) return false;
  // NowMs() counts whole milliseconds, so the call may start just before the
  // next tick: one tick more keeps the wait from ending before the full time-out.
  uint64_t deadline = NowMs() + timeout_ms + 1;
  for (;;) {
    Drain();
    if (pending_.size() - pending_start_ >= count) {
      std::memcpy(bytes, pending_.data() + pending_start_, count);
      pending_start_ += count;
      return true;
    }
    uint64_t now = NowMs();
    if (now >= deadline) return false;
    WaitReadable(static_cast<uint32_t>(deadline - now));
  }
}

bool CSerialPort::PurgeInput() {
  if (!IsOpen()) return false;
  pending_.clear();
  pending_start_ = 0;
  if (::tcflush(fd_, TCIFLUSH) == 0) return true;
  // Kept from the Win32 port: when the receive queue cannot be purged, the
  // transmit queue is purged instead.
  return ::tcflush(fd_, TCOFLUSH) == 0;
}

bool CSerialPort::PurgeOutput() {
  if (!IsOpen()) return false;
  return ::tcflush(fd_, TCOFLUSH) == 0;
}

}  // namespace velmora
