#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// A serial port the system offers.
struct SerialPortEntry {
  std::string path;         // what the line opens: /dev/ttyUSB0, /dev/serial/by-id/...
  std::string description;  // what the system says about it; empty when nothing

  bool operator==(const SerialPortEntry&) const = default;
};

// Where the device nodes and the kernel's device information are; tests
// point them into a folder of their own.
struct SerialPortRoots {
  std::string dev = "/dev";
  std::string sys = "/sys";
};

// The serial ports of the system, as the settings dialog lists them: the
// built-in ports (/dev/ttyS*, only those with a UART behind them), USB
// adapters (/dev/ttyUSB*, /dev/ttyACM*), each group by number, then the
// stable names under /dev/serial/by-id/, which keep naming the same adapter
// whatever order the adapters were plugged in. USB devices are described
// with their maker and product, a stable name also with the device it now
// stands for; a built-in port with its Windows name ("COM1").
std::vector<SerialPortEntry> ListSerialPorts(const SerialPortRoots& roots = {});

// What to say about a port the user chose or typed: its description when it
// is listed, "No such device at the moment." when nothing is there,
// "Pseudo-terminal" for /dev/pts/N (a simulated receiver, say), else nothing.
std::string DescribePortChoice(std::string_view path, const std::vector<SerialPortEntry>& listed);

}  // namespace velmora
