/*
 * Lists serial device nodes under the dev root, grouped by name prefix and sorted by number, then
 * appends the links under serial/by-id sorted by path. Descriptions come from the sys tree: a ttyS
 * node is kept only when its UART type is not "0" and is named COM n+1, a ttyUSB or ttyACM node
 * gets the maker and product found by walking up its canonical device folder, and a by-id link
 * gets the description of the node it resolves to, or one made from its own name. A folder that
 * cannot be read adds nothing rather than failing. DescribePortChoice looks a path up in that list
 * and otherwise falls back to a stat of the path.
 */
#include "link/serial_ports.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Device name prefixes, in the order they are listed.
constexpr std::string_view kFamilies[] = {"ttyS", "ttyUSB", "ttyACM"};
// How far up from a tty's device folder the USB device's own folder lies.
constexpr int kUsbSearchDepth = 4;

// Only the first line is read, with trailing whitespace such as the newline stripped; a file that
// cannot be opened gives an empty string.
std::string ReadLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

// An empty text is not a number, so a bare prefix such as "ttyS" is skipped.
bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// Maker and product of the USB device behind a tty, from the kernel's device
// folders: "FTDI FT232R USB UART".
std::string UsbDescription(const SerialPortRoots& roots, const std::string& name) {
  std::error_code ec;
  // Canonical resolves the tty's device link to the real folder, so that parent_path below climbs
  // the actual device tree; on error there is no description.
  fs::path device = fs::canonical(fs::path(roots.sys) / "class/tty" / name / "device", ec);
  if (ec) return {};
  // Looks in the start folder and up to three of its parents for a product file; the nearest
  // folder that has one wins.
  for (int up = 0; up < kUsbSearchDepth && !device.empty(); ++up) {
    const std::string product = ReadLine(device / "product");
    if (!product.empty()) {
      const std::string maker = ReadLine(device / "manufacturer");
      // A product that already begins with the maker is returned alone: maker "Acme" with product
      // "Acme Serial" gives "Acme Serial", while product "Serial" gives "Acme Serial".
      if (maker.empty() || product.rfind(maker, 0) == 0) return product;
      return maker + " " + product;
    }
    device = device.parent_path();
  }
  return {};
}

// Whether a built-in port has a UART behind it: the kernel lists ttyS0 ...
// ttyS31 whether or not there is one, and says "0" (unknown) for the empty
// ones. Without the kernel's word the port is kept.
bool HasUart(const SerialPortRoots& roots, const std::string& name) {
  const fs::path type = fs::path(roots.sys) / "class/tty" / name / "type";
  std::error_code ec;
  // A missing type file, or one whose existence cannot be checked, keeps the port.
  if (!fs::exists(type, ec)) return true;
  return ReadLine(type) != "0";
}

// "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0" -> "FTDI FT232R USB UART A50285BI".
std::string DescriptionFromStableName(std::string name) {
  // Only the first matching bus prefix is removed.
  for (std::string_view bus : {"usb-", "pci-", "platform-"}) {
    if (name.rfind(bus, 0) == 0) {
      name.erase(0, bus.size());
      break;
    }
  }
  // Cuts from the last "-if" to the end, dropping both the interface and the port suffix.
  const auto interface = name.rfind("-if");
  if (interface != std::string::npos) name.erase(interface);
  std::replace(name.begin(), name.end(), '_', ' ');
  return name;
}

// family is the index into kFamilies and drives the group order; number is the parsed suffix and
// drives the order within a group.
struct Numbered {
  int family;
  long number;
  std::string name;
};

}  // namespace

std::vector<SerialPortEntry> ListSerialPorts(const SerialPortRoots& roots) {
  std::vector<SerialPortEntry> out;
  std::vector<Numbered> nodes;
  std::error_code ec;
  // With an error code the iterator is an empty range when the folder cannot be read, so a missing
  // dev root lists no nodes.
  for (const fs::directory_entry& entry : fs::directory_iterator(roots.dev, ec)) {
    const std::string name = entry.path().filename().string();
    for (int f = 0; f < static_cast<int>(std::size(kFamilies)); ++f) {
      const std::string_view prefix = kFamilies[f];
      if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string digits = name.substr(prefix.size());
      // At most six digits, so stol cannot overflow: "ttyUSB12" gives family 1, number 12.
      if (!AllDigits(digits) || digits.size() > 6) continue;
      nodes.push_back({f, std::stol(digits), name});
    }
  }
  // Numeric order within a group puts ttyUSB2 before ttyUSB10, which string order would not.
  std::sort(nodes.begin(), nodes.end(), [](const Numbered& a, const Numbered& b) {
    return a.family != b.family ? a.family < b.family : a.number < b.number;
  });
  for (const Numbered& node : nodes) {
    const std::string path = (fs::path(roots.dev) / node.name).string();
    // Family 0 is ttyS; ttyS0 is shown as COM1.
    if (node.family == 0) {
      if (!HasUart(roots, node.name)) continue;
      out.push_back({path, "Built-in serial port (COM" + std::to_string(node.number + 1) + ")"});
    } else {
      out.push_back({path, UsbDescription(roots, node.name)});
    }
  }

  std::vector<SerialPortEntry> stable;
  const fs::path by_id = fs::path(roots.dev) / "serial/by-id";
  for (const fs::directory_entry& entry : fs::directory_iterator(by_id, ec)) {
    const std::string name = entry.path().filename().string();
    std::error_code link_ec;
    // A dangling link, such as one left by an unplugged adapter, fails to resolve; it is still
    // listed, described from its name alone.
    const fs::path target = fs::canonical(entry.path(), link_ec);
    std::string description;
    if (!link_ec) {
      const std::string device = target.filename().string();
      const std::string usb = UsbDescription(roots, device);
      description = (usb.empty() ? DescriptionFromStableName(name) : usb) + ", now " +
                    (fs::path(roots.dev) / device).string();
    } else {
      description = DescriptionFromStableName(name);
    }
    stable.push_back({entry.path().string(), description});
  }
  // Directory iteration order is unspecified, so the stable names are sorted to keep the list
  // steady.
  std::sort(stable.begin(), stable.end(),
            [](const SerialPortEntry& a, const SerialPortEntry& b) { return a.path < b.path; });
  out.insert(out.end(), stable.begin(), stable.end());
  return out;
}

// The listed description wins even for a device that is gone now; only unlisted paths are checked
// on disk.
std::string DescribePortChoice(std::string_view path, const std::vector<SerialPortEntry>& listed) {
  for (const SerialPortEntry& entry : listed) {
    if (entry.path == path) return entry.description;
  }
  if (path.empty()) return {};
  struct stat st {};
  // stat follows links, so a by-id link with nothing behind it also reports no device.
  if (::stat(std::string(path).c_str(), &st) != 0) return "No such device at the moment.";
  if (path.rfind("/dev/pts/", 0) == 0) return "Pseudo-terminal";
  return {};
}

}  // namespace velmora
