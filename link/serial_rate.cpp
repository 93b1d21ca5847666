#include "link/serial_rate.h"

#ifdef __linux__
// Only the kernel's termios here: glibc's <termios.h> defines a different
// struct termios under the same name.
#include <asm/termbits.h>
#include <sys/ioctl.h>
#endif

#include <cerrno>

namespace velmora {

bool RateWithinTolerance(uint32_t wanted, uint32_t actual) {
  if (wanted == 0) return false;
  const uint64_t diff = wanted > actual ? wanted - actual : actual - wanted;
  return diff * 1000 <= uint64_t{wanted} * kRateTolerancePerMille;
}

#ifdef __linux__

bool SetArbitraryRate(int fd, uint32_t baud) {
  if (baud == 0) {
    errno = EINVAL;
    return false;
  }
  termios2 tio{};
  if (::ioctl(fd, TCGETS2, &tio) != 0) return false;
  tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD);
  tio.c_cflag |= BOTHER;
  tio.c_ospeed = baud;
  // The input rate follows the output rate (IBSHIFT bits clear).
  tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD << IBSHIFT);
  tio.c_ispeed = baud;
  if (::ioctl(fd, TCSETS2, &tio) != 0) return false;
  const std::optional<uint32_t> now = ReadLineRate(fd);
  if (!now || !RateWithinTolerance(baud, *now)) {
    errno = EINVAL;
    return false;
  }
  return true;
}

std::optional<uint32_t> ReadLineRate(int fd) {
  termios2 tio{};
  if (::ioctl(fd, TCGETS2, &tio) != 0) return std::nullopt;
  return static_cast<uint32_t>(tio.c_ospeed);
}

#else

bool SetArbitraryRate(int, uint32_t) {
  errno = ENOTSUP;
  return false;
}

std::optional<uint32_t> ReadLineRate(int) {
  return std::nullopt;
}

#endif

}  // namespace velmora
