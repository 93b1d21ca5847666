#pragma once

#include <cstdint>
#include <string>

#include "common/settings_store.h"
#include "link/serial_port.h"

namespace velmora {

// Protocol generations the settings' format selects before a handshake tells
// better: "Format 1" and "Format 2".
inline constexpr uint32_t kGenerationFormat1 = 0x10;
inline constexpr uint32_t kGenerationFormat2 = 0x20;
inline constexpr int kFormat1 = 1;
inline constexpr int kFormat2 = 2;

inline constexpr uint32_t kDefaultBaud = 115200;

// The key the port setting is kept under in the settings store.
inline constexpr const char* kSerialPortKey = "Serial Port";

// The line settings the main frame holds and every transfer opens the line
// with. The port is a name: a device path on Linux (/dev/ttyUSB0, a
// pseudo-terminal), "COMn" on Windows (see WindowsDeviceName).
struct LineSettings {
  std::string port = DefaultPortName();
  uint32_t baud = kDefaultBaud;
  int parity = kParityEven;
  int stop_selector = kOneStopBit;
  int format = kFormat1;

  // "COM1" on Windows, "/dev/ttyS0" (the first serial port) elsewhere.
  static std::string DefaultPortName();
};

// The generation a format stands for: 0x20 for "Format 2", else 0x10.
uint32_t GenerationForFormat(int format);

// Takes the stored "Serial Port" value into `settings.port` when there is one.
// A stored plain number n (as the Windows registry kept it) means COMn on
// Windows and /dev/ttyS(n-1) elsewhere. Returns true when a value was taken.
bool LoadSerialPort(const SettingsStore& store, LineSettings& settings);

// Stores the port name under "Serial Port". False when the store refused it;
// callers treat that as silent.
bool SaveSerialPort(SettingsStore& store, const LineSettings& settings);

// Opens `line` with the settings' port, baud, parity and stop selector.
bool OpenLine(SerialLine& line, const LineSettings& settings);

}  // namespace velmora
