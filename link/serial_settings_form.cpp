/*
 * Maps between LineSettings and the dialog's list indices in both directions. InitialChoice turns
 * settings into indices, falling back to a fixed item for values not in a list, and
 * SettingsForChoice turns indices back, clamping each into its list so that no index reads past an
 * array. ChoiceNote explains the choices that get overridden, and ApplySerialSettings stores the
 * resulting settings, sets the protocol generation from the format and saves the port.
 */
#include "link/serial_settings_form.h"

#include <algorithm>
#include <cctype>

namespace velmora {
namespace {

// Parity codes in the order of kParityItems.
constexpr std::array<int, 5> kParityCodes = {kParityNone, kParityEven, kParityOdd, kParityMark,
                                             kParitySpace};
// Indices into kDataBitsItems ("8" is the fifth) and kStopBitsItems, not bit counts.
constexpr int kDataBits8 = 4;
constexpr int kStopBits1 = 0;
constexpr int kStopBits15 = 1;
constexpr int kStopBits2 = 2;

// Exact text match; the fallback is returned for any text not in the list.
template <std::size_t N>
int IndexOf(const std::array<std::string_view, N>& items, std::string_view text, int fallback) {
  const auto it = std::find(items.begin(), items.end(), text);
  return it == items.end() ? fallback : static_cast<int>(it - items.begin());
}

// The list serves only for its size: with 13 baud items an index of 20 becomes 12 and -1 becomes
// 0.
template <std::size_t N>
int Clamp(int index, const std::array<std::string_view, N>& /*items*/) {
  return std::clamp(index, 0, static_cast<int>(N) - 1);
}

std::string Trimmed(std::string_view text) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

std::vector<SerialPortEntry> PortItems(const LineSettings& current,
                                       std::vector<SerialPortEntry> system_ports) {
  const bool listed = std::any_of(system_ports.begin(), system_ports.end(),
                                  [&](const SerialPortEntry& e) { return e.path == current.port; });
  // An empty port is never appended; a described entry for an unlisted port comes only from the
  // on-disk check, since an empty list is passed.
  if (!listed && !current.port.empty()) {
    system_ports.push_back({current.port, DescribePortChoice(current.port, {})});
  }
  return system_ports;
}

SerialSettingsChoice InitialChoice(const LineSettings& current) {
  SerialSettingsChoice choice;
  choice.port = current.port;
  // A rate not in the list selects the last item: 250000 opens as "115200".
  choice.baud =
      IndexOf(kBaudItems, std::to_string(current.baud), static_cast<int>(kBaudItems.size()) - 1);
  const auto parity = std::find(kParityCodes.begin(), kParityCodes.end(), current.parity);
  // The list order differs from the codes (Odd is code 1 but index 2), so the code is looked up;
  // an unknown code selects index 1, "Even".
  choice.parity =
      parity == kParityCodes.end() ? 1 : static_cast<int>(parity - kParityCodes.begin());
  choice.data_bits = kDataBits8;
  // Any selector other than kOneStopBit selects "2"; "1.5" is never preselected.
  choice.stop_bits = current.stop_selector == kOneStopBit ? kStopBits1 : kStopBits2;
  choice.format = current.format == kFormat2 ? 1 : 0;
  return choice;
}

std::string ChoiceNote(const SerialSettingsChoice& choice) {
  std::string note;
  // Indices are clamped before they are compared, so an out-of-range index is judged as the
  // nearest edge item.
  if (Clamp(choice.data_bits, kDataBitsItems) != kDataBits8) note += kDataBitsNote;
  if (Clamp(choice.stop_bits, kStopBitsItems) == kStopBits15) {
    if (!note.empty()) note += '\n';
    note += kStopBitsNote;
  }
  return note;
}

LineSettings SettingsForChoice(const SerialSettingsChoice& choice) {
  LineSettings settings;
  const std::string port = Trimmed(choice.port);
  // Blanks alone count as no port and give the default name.
  settings.port = port.empty() ? LineSettings::DefaultPortName() : port;
  settings.baud =
      static_cast<uint32_t>(std::stoul(std::string(kBaudItems[Clamp(choice.baud, kBaudItems)])));
  settings.parity = kParityCodes[static_cast<std::size_t>(Clamp(choice.parity, kParityItems))];
  settings.stop_selector =
      Clamp(choice.stop_bits, kStopBitsItems) == kStopBits2 ? kOneStopBit + 1 : kOneStopBit;
  settings.format = Clamp(choice.format, kFormatItems) == 1 ? kFormat2 : kFormat1;
  return settings;
}

void ApplySerialSettings(const SerialSettingsChoice& choice, LineSettings& settings,
                         AppContext& context, SettingsStore& store) {
  // Settings are replaced first so that the generation and the saved port both follow the new
  // format and port.
  settings = SettingsForChoice(choice);
  context.link.generation = GenerationForFormat(settings.format);
  (void)SaveSerialPort(store, settings);
}

}  // namespace velmora
