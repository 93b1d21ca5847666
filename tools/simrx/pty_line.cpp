/*
 * Serves the receiver's side of a serial link from the master end of a pseudo-terminal. Create
 * opens the master and the slave, both non-blocking, and puts the slave in raw mode. Every read
 * then goes through Drain, which moves whatever the master holds into pending_, and Read,
 * Available and ReadExact hand out bytes from that buffer. Writes go straight to the master and
 * give up after a bounded wait, while Open and PurgeOutput only report whether Create has
 * succeeded.
 */
#include "tools/simrx/pty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velmora::simrx {
namespace {

// How long Write keeps retrying while the terminal's buffer is full because nobody reads the
// slave; after that it returns a short count.
constexpr uint32_t kWriteTimeoutMs = 2000;
// Pause used when poll wakes for something other than input, so that ReadExact does not spin.
constexpr int kHangupPauseMs = 5;

}  // namespace

PtyLine::~PtyLine() {
  Close();
}

bool PtyLine::Create() {
  Close();
  // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
  int m = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (m < 0) return false;
  if (::grantpt(m) != 0 || ::unlockpt(m) != 0) {
    ::close(m);
    return false;
  }
  const char* name = ::ptsname(m);
  if (name == nullptr) {
    ::close(m);
    return false;
  }
  std::string path = name;
  int s = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (s < 0) {
    ::close(m);
    return false;
  }
  // Raw mode passes every byte through unchanged, with no echo, line editing or CR/NL translation.
  // If the attributes cannot be read, the defaults stay.
  termios tio{};
  if (::tcgetattr(s, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(s, TCSANOW, &tio);
  }
  ::fcntl(m, F_SETFL, ::fcntl(m, F_GETFL) | O_NONBLOCK);
  ::fcntl(m, F_SETFD, FD_CLOEXEC);
  master_ = m;
  slave_ = s;
  slave_path_ = path;
  return true;
}

bool PtyLine::Open(const std::string&, uint32_t, int, int) {
  return IsOpen();
}

// Resets both descriptors to -1, so a second Close does nothing, and drops any bytes not yet read.
void PtyLine::Close() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
  slave_ = master_ = -1;
  pending_.clear();
}

// Returns how many bytes went out; a non-retryable error or the two-second deadline yields a short
// count.
std::size_t PtyLine::Write(const void* bytes, std::size_t count) {
  if (!IsOpen()) return 0;
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint64_t deadline = NowMs() + kWriteTimeoutMs;
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(master_, p + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return done;
    uint64_t now = NowMs();
    if (now >= deadline) return done;
    pollfd pfd{master_, POLLOUT, 0};
    ::poll(&pfd, 1, static_cast<int>(deadline - now));
  }
  return done;
}

// Reads until the master would block or reports end of file or an error, retrying only on EINTR.
// The master is non-blocking, so this never waits.
void PtyLine::Drain() {
  uint8_t buffer[4096];
  for (;;) {
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      pending_.insert(pending_.end(), buffer, buffer + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

std::size_t PtyLine::Available() {
  if (!IsOpen()) return 0;
  Drain();
  return pending_.size();
}

std::size_t PtyLine::Read(void* bytes, std::size_t max) {
  if (!IsOpen()) return 0;
  Drain();
  std::size_t n = std::min(max, pending_.size());
  if (n == 0) return 0;
  std::memcpy(bytes, pending_.data(), n);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}

// All or nothing: nothing is consumed when the deadline passes first. A count of 0 succeeds even
// on a closed line.
bool PtyLine::ReadExact(void* bytes, std::size_t count, uint32_t timeout_ms) {
  if (count == 0) return true;
  if (!IsOpen()) return false;
  uint64_t deadline = NowMs() + timeout_ms;
  for (;;) {
    Drain();
    if (pending_.size() >= count) {
      std::memcpy(bytes, pending_.data(), count);
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
      return true;
    }
    uint64_t now = NowMs();
    if (now >= deadline) return false;
    pollfd pfd{master_, POLLIN, 0};
    int r = ::poll(&pfd, 1, static_cast<int>(deadline - now));
    if (r > 0 && !(pfd.revents & POLLIN)) {
      SleepMs(static_cast<uint32_t>(std::min<uint64_t>(deadline - now, kHangupPauseMs)));
    }
  }
}

// Drains first, so bytes already sitting in the kernel buffer are discarded along with pending_.
bool PtyLine::PurgeInput() {
  if (!IsOpen()) return false;
  Drain();
  pending_.clear();
  return true;
}

bool PtyLine::PurgeOutput() {
  return IsOpen();
}

}  // namespace velmora::simrx
