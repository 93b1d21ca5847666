// The serial settings dialog's lists, selections, notes and what OK applies,
// and the port list the system offers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link/serial_ports.h"
#include "link/serial_settings_form.h"
#include "tests/support/temp_dir.h"
#include "tools/simrx/pty_line.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Packs the five applied fields into a tuple so two settings compare in one expectation, field by
// field.
auto Fields(const LineSettings& s) {
  return std::tuple(s.port, s.baud, s.parity, s.stop_selector, s.format);
}

// Creates the parent folders first, then writes the text through a temporary stream that closes at
// the end of the statement.
void Touch(const fs::path& path, const std::string& text = {}) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A /dev and a /sys of our own: three built-in ports of which two have a
// UART, a USB adapter with its maker and product, a modem-class adapter
// without, a stable name for the USB adapter and one whose device is gone,
// and devices that are not serial ports.
struct FakeSystem {
  testing::TempDir dir;
  SerialPortRoots roots;

  FakeSystem() {
    const fs::path dev = dir.path() / "dev";
    const fs::path sys = dir.path() / "sys";
    roots = {dev.string(), sys.string()};
    for (const char* name : {"ttyS0", "ttyS1", "ttyS10", "ttyS2", "ttyUSB0", "ttyACM0", "tty",
                             "tty1", "ttySX", "ttyUSB"}) {
      Touch(dev / name);
    }
    // In the expected list, ttyS1 with type 0 is left out, while type 4 keeps ttyS0 and ttyS10.
    Touch(sys / "class/tty/ttyS0/type", "4\n");
    Touch(sys / "class/tty/ttyS1/type", "0\n");
    Touch(sys / "class/tty/ttyS10/type", "4\n");
    // ttyS2 has no type: kept, the kernel did not say.
    const fs::path usb = sys / "devices/pci0000:00/usb1/1-2";
    Touch(usb / "manufacturer", "FTDI\n");
    Touch(usb / "product", "FT232R USB UART\n");
    fs::create_directories(usb / "1-2:1.0/ttyUSB0");
    fs::create_directories(sys / "class/tty/ttyUSB0");
    // The class entry's device link leads into the USB device's interface folder. The manufacturer
    // and product files sit in the folder above it, and the listing joins them as "FTDI FT232R USB
    // UART".
    fs::create_directory_symlink(usb / "1-2:1.0/ttyUSB0", sys / "class/tty/ttyUSB0/device");
    fs::create_directories(dev / "serial/by-id");
    fs::create_symlink("../../ttyUSB0",
                       dev / "serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    // This link points to ttyUSB7, which does not exist. It is still listed, described from its
    // own name.
    fs::create_symlink("../../ttyUSB7", dev / "serial/by-id/usb-Prolific_PL2303-if00-port0");
  }
  std::string Dev(const std::string& name) const { return (fs::path(roots.dev) / name).string(); }
};

TEST(SerialPortListTest, TheSystemsPortsInOrder) {
  FakeSystem sys;
  // Built-in ports come first, in numeric order 0, 2, 10 rather than text order, each named COM n
  // + 1. The adapters follow, then the by-id links; a link whose target exists adds ", now" and
  // that path.
  const std::vector<SerialPortEntry> expected = {
      {sys.Dev("ttyS0"), "Built-in serial port (COM1)"},
      {sys.Dev("ttyS2"), "Built-in serial port (COM3)"},
      {sys.Dev("ttyS10"), "Built-in serial port (COM11)"},
      {sys.Dev("ttyUSB0"), "FTDI FT232R USB UART"},
      {sys.Dev("ttyACM0"), ""},
      {sys.Dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"),
       "FTDI FT232R USB UART, now " + sys.Dev("ttyUSB0")},
      {sys.Dev("serial/by-id/usb-Prolific_PL2303-if00-port0"), "Prolific PL2303"},
  };
  EXPECT_EQ(ListSerialPorts(sys.roots), expected);
  // A system without any of it lists nothing.
  EXPECT_TRUE(ListSerialPorts({"/nonexistent/dev", "/nonexistent/sys"}).empty());
}

TEST(SerialPortListTest, ChoicesAreDescribed) {
  FakeSystem sys;
  // The description lookups below use the ports listed from this fake system.
  const auto listed = ListSerialPorts(sys.roots);
  simrx::PtyLine pty;
  ASSERT_TRUE(pty.Create());
  EXPECT_EQ(DescribePortChoice(sys.Dev("ttyUSB0"), listed), "FTDI FT232R USB UART");
  EXPECT_EQ(DescribePortChoice(pty.slave_path(), listed), "Pseudo-terminal");
  // Paths that do not exist get the note; /dev/null exists but is not a serial port and gets
  // nothing; neither does an empty path.
  EXPECT_EQ(DescribePortChoice("/dev/pts/987654", listed), "No such device at the moment.");
  EXPECT_EQ(DescribePortChoice("/dev/ttyUSB-none-here", listed), "No such device at the moment.");
  EXPECT_EQ(DescribePortChoice("/dev/null", listed), "");
  EXPECT_EQ(DescribePortChoice("", listed), "");
}

TEST(SerialSettingsFormTest, ListsAndTheirFirstSelection) {
  EXPECT_EQ(std::vector<std::string_view>(kBaudItems.begin(), kBaudItems.end()),
            (std::vector<std::string_view>{"110", "300", "600", "1200", "2400", "4800", "9600",
                                           "14400", "19200", "38400", "56000", "57600", "115200"}));
  EXPECT_EQ(std::vector<std::string_view>(kParityItems.begin(), kParityItems.end()),
            (std::vector<std::string_view>{"None", "Even", "Odd", "Mark", "Space"}));
  EXPECT_EQ(std::vector<std::string_view>(kDataBitsItems.begin(), kDataBitsItems.end()),
            (std::vector<std::string_view>{"4", "5", "6", "7", "8"}));
  EXPECT_EQ(std::vector<std::string_view>(kStopBitsItems.begin(), kStopBitsItems.end()),
            (std::vector<std::string_view>{"1", "1.5", "2"}));
  EXPECT_EQ(std::vector<std::string_view>(kFormatItems.begin(), kFormatItems.end()),
            (std::vector<std::string_view>{"Format 1", "Format 2"}));

  // The line's first settings: the last baud, the second parity, the last
  // data bits, the first stop bits, "Format 1".
  const SerialSettingsChoice first = InitialChoice(LineSettings{});
  // Indices into the lists above: 12 is 115200, 1 is "Even", 4 is "8", 0 is one stop bit, 0 is
  // "Format 1".
  EXPECT_EQ(first, (SerialSettingsChoice{LineSettings::DefaultPortName(), 12, 1, 4, 0, 0}));
  EXPECT_EQ(ChoiceNote(first), "");

  // Settings chosen before come back.
  LineSettings chosen;
  chosen.port = "/dev/pts/7";
  chosen.baud = 14400;
  chosen.parity = kParityOdd;
  chosen.stop_selector = 2;
  chosen.format = kFormat2;
  // 14400 is baud index 7, odd parity index 2, stop selector 2 index 2 and kFormat2 index 1. The
  // data bits stay at "8", index 4.
  EXPECT_EQ(InitialChoice(chosen), (SerialSettingsChoice{"/dev/pts/7", 7, 2, 4, 2, 1}));
}

TEST(SerialSettingsFormTest, EveryItemReachesTheLineSettings) {
  const uint32_t bauds[] = {110,   300,   600,   1200,  2400,  4800,  9600,
                            14400, 19200, 38400, 56000, 57600, 115200};
  for (int i = 0; i < 13; ++i) {
    SerialSettingsChoice c = InitialChoice(LineSettings{});
    c.baud = i;
    EXPECT_EQ(SettingsForChoice(c).baud, bauds[i]);
    // And back: the dialog opens on what was applied.
    EXPECT_EQ(InitialChoice(SettingsForChoice(c)).baud, i);
  }
  const int parities[] = {kParityNone, kParityEven, kParityOdd, kParityMark, kParitySpace};
  for (int i = 0; i < 5; ++i) {
    SerialSettingsChoice c = InitialChoice(LineSettings{});
    c.parity = i;
    EXPECT_EQ(SettingsForChoice(c).parity, parities[i]) << i;
    EXPECT_EQ(InitialChoice(SettingsForChoice(c)).parity, i);
  }
  struct Stop {
    int index;
    int selector;
    bool noted;
  } stops[] = {{0, kOneStopBit, false}, {1, kOneStopBit, true}, {2, 2, false}};
  for (const Stop& s : stops) {
    SerialSettingsChoice c = InitialChoice(LineSettings{});
    c.stop_bits = s.index;
    EXPECT_EQ(SettingsForChoice(c).stop_selector, s.selector) << s.index;
    EXPECT_EQ(ChoiceNote(c), s.noted ? std::string(kStopBitsNote) : "") << s.index;
  }
  for (int i = 0; i < 5; ++i) {
    SerialSettingsChoice c = InitialChoice(LineSettings{});
    c.data_bits = i;
    // Whatever is chosen, the line keeps its 8 data bits and says so.
    EXPECT_EQ(Fields(SettingsForChoice(c)),
              Fields(SettingsForChoice(InitialChoice(LineSettings{}))));
    // Only "8", index 4, needs no note.
    EXPECT_EQ(ChoiceNote(c), i == 4 ? "" : std::string(kDataBitsNote)) << i;
  }
  SerialSettingsChoice both = InitialChoice(LineSettings{});
  both.data_bits = 0;
  both.stop_bits = 1;
  // With both notes, the data bits note comes first and the two are joined by one newline.
  EXPECT_EQ(ChoiceNote(both), std::string(kDataBitsNote) + "\n" + std::string(kStopBitsNote));

  // The port: typed text without the blanks around it; none at all gives
  // the first port.
  const std::pair<std::string, std::string> ports[] = {{"/dev/ttyUSB0", "/dev/ttyUSB0"},
                                                       {"  /dev/pts/3\t", "/dev/pts/3"},
                                                       {"", LineSettings::DefaultPortName()},
                                                       {"   ", LineSettings::DefaultPortName()}};
  for (const auto& [typed, port] : ports) {
    SerialSettingsChoice c = InitialChoice(LineSettings{});
    c.port = typed;
    // Blanks around the typed port are dropped, and a port left empty or blank falls back to the
    // default port name.
    EXPECT_EQ(SettingsForChoice(c).port, port);
  }
}

TEST(SerialSettingsFormTest, OkAppliesTheChoiceAndKeepsThePort) {
  AppContext context;
  // The checks below expect generation 0x30 to become 0x20 when Format 2 is applied, then 0x10
  // when Format 1 is applied.
  context.link.generation = 0x30;
  MemorySettingsStore store;
  LineSettings settings;
  SerialSettingsChoice c = InitialChoice(settings);
  c.port = "/dev/ttyUSB1";
  c.baud = 10;  // 56000
  c.parity = 0;
  c.stop_bits = 2;
  c.format = 1;
  ApplySerialSettings(c, settings, context, store);
  EXPECT_EQ(settings.port, "/dev/ttyUSB1");
  EXPECT_EQ(settings.baud, 56000u);
  EXPECT_EQ(settings.parity, kParityNone);
  EXPECT_EQ(settings.stop_selector, 2);
  EXPECT_EQ(settings.format, kFormat2);
  EXPECT_EQ(context.link.generation, 0x20u);
  EXPECT_EQ(store.ReadString("Serial Port"), "/dev/ttyUSB1");
  // Only the port is kept: the next start reads it back.
  LineSettings next;
  // Only the port is stored, so a fresh load gets it back and keeps the default baud.
  ASSERT_TRUE(LoadSerialPort(store, next));
  EXPECT_EQ(next.port, "/dev/ttyUSB1");
  EXPECT_EQ(next.baud, kDefaultBaud);

  c.format = 0;
  // An empty port falls back to the default name, and that name is what gets stored.
  c.port = "";
  ApplySerialSettings(c, settings, context, store);
  EXPECT_EQ(context.link.generation, 0x10u);
  EXPECT_EQ(store.ReadString("Serial Port"), LineSettings::DefaultPortName());
}

TEST(SerialSettingsFormTest, TheCurrentPortIsOfferedEvenWhenNotListed) {
  const std::vector<SerialPortEntry> system = {{"/dev/ttyS0", "Built-in serial port (COM1)"},
                                               {"/dev/ttyUSB0", "FTDI"}};
  LineSettings listed;
  listed.port = "/dev/ttyUSB0";
  // A port already in the system list leaves the list unchanged. One that is not listed is
  // appended last, with the missing-device note.
  EXPECT_EQ(PortItems(listed, system), system);
  LineSettings typed;
  typed.port = "/dev/pts/987654";
  const auto items = PortItems(typed, system);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items.back(), (SerialPortEntry{"/dev/pts/987654", "No such device at the moment."}));
}

}  // namespace
}  // namespace velmora
