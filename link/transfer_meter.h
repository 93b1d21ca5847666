#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

// The speed and the time left that a transfer dialog shows under a progress
// bar, from the bar's percent and the bytes the line has moved since the bar
// started.

// Readings settle for this long after a bar starts before they are shown, in
// milliseconds: the first blocks say little about the rate.
inline constexpr uint64_t kMeterSettleMs = 500;

struct MeterReading {
  std::optional<double> bytes_per_second;
  std::optional<uint64_t> remaining_ms;

  bool operator==(const MeterReading&) const = default;
};

class TransferMeter {
 public:
  // The bar starts (or starts again) at `now_ms` with the line's byte count.
  void Start(uint64_t now_ms, uint64_t bytes);
  // The reading at `percent`: the speed over all bytes since the start, and
  // the time left at the pace the percent has moved so far. Nothing before
  // kMeterSettleMs has passed; no time left at 0 % or at 100 %.
  MeterReading Read(int percent, uint64_t now_ms, uint64_t bytes) const;

 private:
  uint64_t start_ms_ = 0;
  uint64_t start_bytes_ = 0;
};

// "850 B/s", "11.2 KiB/s", "1.3 MiB/s".
std::string SpeedText(double bytes_per_second);
// Whole seconds, rounded up: "0:42 left", "12:05 left", "1:02:03 left".
std::string TimeLeftText(uint64_t remaining_ms);
// The line under a bar: the speed and the time left, either one alone, or
// nothing.
std::string MeterText(const MeterReading& reading);

}  // namespace velmora
