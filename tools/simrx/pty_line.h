#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link/serial_line.h"

namespace velmora::simrx {

// The receiver's end of a pseudo-terminal: the master side, with the slave
// side's path for the program under test to open as its serial port. The slave
// is kept open here too (in raw mode), so that the line stays up while the
// client closes and reopens its port.
class PtyLine : public SerialLine {
 public:
  PtyLine() = default;
  ~PtyLine() override;
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  // Creates the pseudo-terminal; false when the system refuses one.
  bool Create();
  const std::string& slave_path() const { return slave_path_; }

  // Open only checks that Create succeeded; the settings are the client's.
  bool Open(const std::string& port, uint32_t baud, int parity, int stop_selector) override;
  void Close() override;
  bool IsOpen() const override { return master_ >= 0; }
  std::size_t Write(const void* bytes, std::size_t count) override;
  std::size_t Available() override;
  std::size_t Read(void* bytes, std::size_t max) override;
  bool ReadExact(void* bytes, std::size_t count, uint32_t timeout_ms) override;
  bool PurgeInput() override;
  bool PurgeOutput() override;
  uint32_t Baud() const override { return 0; }

 private:
  void Drain();

  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
  std::vector<uint8_t> pending_;
};

}  // namespace velmora::simrx
