/*
 * Supplies the platform's default port name, maps a format to a protocol generation, and loads,
 * stores and opens with the port setting.
 */
#include "link/line_settings.h"

#include <algorithm>

namespace velmora {

std::string LineSettings::DefaultPortName() {
#ifdef _WIN32
  return "COM1";
#else
  return "/dev/ttyS0";
#endif
}

uint32_t GenerationForFormat(int format) {
  return format == kFormat2 ? kGenerationFormat2 : kGenerationFormat1;
}

bool LoadSerialPort(const SettingsStore& store, LineSettings& settings) {
  std::optional<std::string> value = store.ReadString(kSerialPortKey);
  if (!value || value->empty()) return false;
  bool number =
      std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; });
  // Nine digits at most keep std::stoi within int. "3" becomes COM3 on Windows and /dev/ttyS2
  // elsewhere; "0" and longer digit strings are refused and leave the port as it was.
  if (number && value->size() <= 9) {
    int n = std::stoi(*value);
    if (n < 1) return false;
#ifdef _WIN32
    settings.port = "COM" + std::to_string(n);
#else
    settings.port = "/dev/ttyS" + std::to_string(n - 1);
#endif
    return true;
  }
  if (number) return false;
  // Any value with a non-digit, such as "COM4" or "/dev/ttyUSB0", is taken unchanged as a name.
  settings.port = *value;
  return true;
}

bool SaveSerialPort(SettingsStore& store, const LineSettings& settings) {
  return store.WriteString(kSerialPortKey, settings.port);
}

bool OpenLine(SerialLine& line, const LineSettings& settings) {
  return line.Open(settings.port, settings.baud, settings.parity, settings.stop_selector);
}

}  // namespace velmora
