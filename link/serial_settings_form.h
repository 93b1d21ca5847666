#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_context.h"
#include "common/settings_store.h"
#include "link/line_settings.h"
#include "link/serial_ports.h"

namespace velmora {

// The serial settings dialog without its widgets: the items of its six
// lists, what is selected when it opens, the notes it shows, and what OK
// applies.
inline constexpr std::array<std::string_view, 13> kBaudItems = {
    "110",   "300",   "600",   "1200",  "2400",  "4800",  "9600",
    "14400", "19200", "38400", "56000", "57600", "115200"};
inline constexpr std::array<std::string_view, 5> kParityItems = {"None", "Even", "Odd", "Mark",
                                                                 "Space"};
inline constexpr std::array<std::string_view, 5> kDataBitsItems = {"4", "5", "6", "7", "8"};
inline constexpr std::array<std::string_view, 3> kStopBitsItems = {"1", "1.5", "2"};
inline constexpr std::array<std::string_view, 2> kFormatItems = {"Format 1", "Format 2"};

// The notes for choices the line cannot honour.
inline constexpr std::string_view kDataBitsNote =
    "The receiver's line always carries 8 data bits: 8 are used.";
inline constexpr std::string_view kStopBitsNote =
    "1.5 stop bits only go with 5 data bits: 1 stop bit is used.";

// The dialog's state: the port as typed or chosen, and the index of the item
// selected in each list.
struct SerialSettingsChoice {
  std::string port;
  int baud = 0;
  int parity = 0;
  int data_bits = 0;
  int stop_bits = 0;
  int format = 0;

  bool operator==(const SerialSettingsChoice&) const = default;
};

// The port list: the system's ports, and the current port at the end when
// the system does not list it (a pseudo-terminal, an unplugged adapter), so
// that it can be chosen again.
std::vector<SerialPortEntry> PortItems(const LineSettings& current,
                                       std::vector<SerialPortEntry> system_ports);

// What is selected when the dialog opens: the current port, baud, parity,
// stop bits and format; 8 data bits. With the line's initial settings that is
// "115200" (the last item), "Even" (the second), "8" (the last), "1" (the
// first) and the format in use.
SerialSettingsChoice InitialChoice(const LineSettings& current);

// The note under the lists for the current choice: empty, or one line per
// choice that the line cannot honour (kDataBitsNote, kStopBitsNote).
std::string ChoiceNote(const SerialSettingsChoice& choice);

// The line settings a confirmed choice gives: the port typed or chosen, blanks
// around it dropped (none at all: the default port), the baud, the parity and
// the stop bits (1.5 runs as 1), the format. Data bits stay 8.
LineSettings SettingsForChoice(const SerialSettingsChoice& choice);

// OK: the line settings take the choice, the protocol generation becomes the
// one the format names (0x10 "Format 1", 0x20 "Format 2"), and the port is
// kept under "Serial Port" in `store` (a store that refuses is not an error).
void ApplySerialSettings(const SerialSettingsChoice& choice, LineSettings& settings,
                         AppContext& context, SettingsStore& store);

}  // namespace velmora
