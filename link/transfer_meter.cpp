/*
 * Measures a transfer from the time and line byte count remembered at the bar's start: Read
 * divides the bytes moved since then by the elapsed time and extrapolates the time left from how
 * far the percent has come. The text functions turn a reading into the line shown under the bar.
 */
#include "link/transfer_meter.h"

#include <cstdio>

namespace velmora {

void TransferMeter::Start(uint64_t now_ms, uint64_t bytes) {
  start_ms_ = now_ms;
  start_bytes_ = bytes;
}

MeterReading TransferMeter::Read(int percent, uint64_t now_ms, uint64_t bytes) const {
  MeterReading reading;
  // Before the settle time, or with a clock earlier than the start, nothing is read; this also
  // keeps elapsed at least 500 ms so the division below never divides by zero.
  if (now_ms < start_ms_ + kMeterSettleMs) return reading;
  const uint64_t elapsed = now_ms - start_ms_;
  // A byte count below the start gives zero rather than a wrapped huge value.
  const uint64_t moved = bytes >= start_bytes_ ? bytes - start_bytes_ : 0;
  // For example 6000 bytes over 2000 ms gives 3000 B/s.
  reading.bytes_per_second = static_cast<double>(moved) * 1000.0 / static_cast<double>(elapsed);
  if (percent > 0 && percent < 100) {
    const auto done = static_cast<uint64_t>(percent);
    // Elapsed scaled by the percent still to go, rounded up: 1000 ms at 30 % gives (70000 + 29) /
    // 30 = 2334 ms.
    reading.remaining_ms = (elapsed * (100 - done) + done - 1) / done;
  }
  return reading;
}

std::string SpeedText(double bytes_per_second) {
  char text[32];
  // Units step at 1024: 11468.8 B/s shows as "11.2 KiB/s".
  if (bytes_per_second < 1024.0) {
    std::snprintf(text, sizeof text, "%.0f B/s", bytes_per_second);
  } else if (bytes_per_second < 1024.0 * 1024.0) {
    std::snprintf(text, sizeof text, "%.1f KiB/s", bytes_per_second / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%.1f MiB/s", bytes_per_second / (1024.0 * 1024.0));
  }
  return text;
}

std::string TimeLeftText(uint64_t remaining_ms) {
  // Rounds up to whole seconds: 41001 ms gives 42 s, "0:42 left"; 3723 s gives "1:02:03 left".
  const uint64_t seconds = (remaining_ms + 999) / 1000;
  char text[48];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu left",
                  static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60),
                  static_cast<unsigned long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu left",
                  static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
  }
  return text;
}

std::string MeterText(const MeterReading& reading) {
  std::string text;
  // Presence decides, not value, so a measured 0 still shows as "0 B/s".
  if (reading.bytes_per_second) text = SpeedText(*reading.bytes_per_second);
  if (reading.remaining_ms) {
    if (!text.empty()) text += ", ";
    text += TimeLeftText(*reading.remaining_ms);
  }
  return text;
}

}  // namespace velmora
