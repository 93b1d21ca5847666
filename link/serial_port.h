#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/port_problem.h"
#include "link/serial_line.h"

namespace velmora {

// Win32 DCB parity codes as the line settings keep them.
enum ParityCode : int {
  kParityNone = 0,
  kParityOdd = 1,
  kParityEven = 2,
  kParityMark = 3,
  kParitySpace = 4,
};

// Stop selector: 1 means one stop bit, any other value two.
inline constexpr int kOneStopBit = 1;

// The write time-out is the byte count plus this, in milliseconds (and never
// shorter than the bytes' time on the line plus this).
inline constexpr uint32_t kWriteTimeoutMarginMs = 100;

// A serial port on POSIX termios: a device path such as /dev/ttyUSB0 or the
// slave side of a pseudo-terminal. Raw 8-bit mode, no flow control, parity and
// stop bits from the settings record; DTR and RTS are left as the driver has
// them.
//
// Rates: the standard termios rates are set the usual way; any other rate
// (the Win32 rates 14400 and 56000, say) through the arbitrary-rate interface
// (serial_rate.h). Open fails cleanly when the device does not take the rate
// rather than running the line at a rate the receiver does not use.
//
// A failed Open records why (open_error(), OpenProblem()): a missing device,
// no permission (with the group that may open it), a device another program
// holds (an exclusive open, or a live lock file in the lock folders; the
// programs holding it are named where the system tells), a rate or settings
// the device refuses.
//
// The port keeps its own receive buffer in front of the driver's queue, so that
// a ReadExact that times out consumes nothing. Waits use poll() with the
// remaining time; the port holds no lock and is used by one thread at a time.
class CSerialPort : public SerialLine {
 public:
  CSerialPort() = default;
  ~CSerialPort() override;
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  bool Open(const std::string& port, uint32_t baud, int parity, int stop_selector) override;
  void Close() override;
  bool IsOpen() const override { return fd_ >= 0; }
  std::string OpenProblem() const override { return PortOpenHint(open_error_); }
  // Why the last Open failed (failure kNone after one that worked).
  const PortOpenError& open_error() const { return open_error_; }
  // Folders searched for lock files before a device is opened
  // (DefaultLockFolders() unless set).
  void set_lock_folders(std::vector<std::string> folders) { lock_folders_ = std::move(folders); }
  std::size_t Write(const void* bytes, std::size_t count) override;
  std::size_t Available() override;
  std::size_t Read(void* bytes, std::size_t max) override;
  bool ReadExact(void* bytes, std::size_t count, uint32_t timeout_ms) override;
  bool PurgeInput() override;
  bool PurgeOutput() override;
  uint32_t Baud() const override { return baud_; }
  // The rate the open device reports it runs at (read back from the
  // driver); nothing when closed or unreadable.
  std::optional<uint32_t> LineRate() const;

 private:
  // Moves what the driver has queued into the own buffer; false on a read
  // error.
  bool Drain();
  // Waits up to `timeout_ms` for the driver to have data (true) or not.
  bool WaitReadable(uint32_t timeout_ms);

  // Records a failed open and returns false.
  bool Fail(PortFailure failure, int error_number);

  int fd_ = -1;
  uint32_t baud_ = 0;
  PortOpenError open_error_;
  std::vector<std::string> lock_folders_ = DefaultLockFolders();
  std::vector<uint8_t> pending_;  // received, not yet taken
  std::size_t pending_start_ = 0;
};

// Whether termios knows `baud` as a standard rate. Other rates are set
// through the arbitrary-rate interface.
bool IsStandardBaud(uint32_t baud);
// The standard rates, lowest first.
std::vector<uint32_t> StandardBauds();
// The standard rates as a message lists them: "50, 75, 110, ... 4000000".
std::string StandardBaudList();

// The Win32 device name for a port setting: "COM%d" names become
// "\\.\COM%d" (the device-namespace form, so that ports above 9 open too), a
// plain number n is taken as COMn, and any other name is returned unchanged.
std::string WindowsDeviceName(std::string_view port);

}  // namespace velmora
