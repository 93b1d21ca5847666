/*
 * Checks the LineSettings defaults and the format-to-generation mapping, and how the port is saved
 * to and loaded from a MemorySettingsStore under "Serial Port". A stored bare number is read as a
 * port number and becomes a /dev/ttyS path. OpenLine is checked to hand the record's port, parity
 * and stop selector to one end of a MemoryLinePair.
 */
#include "link/line_settings.h"

#include <gtest/gtest.h>

#include "link/memory_line.h"

namespace velmora {
namespace {

TEST(LinkLineSettingsTest, Defaults) {
  LineSettings s;
  EXPECT_EQ(s.port, "/dev/ttyS0");
  EXPECT_EQ(s.baud, 115200u);
  EXPECT_EQ(s.parity, kParityEven);
  EXPECT_EQ(s.stop_selector, 1);
  EXPECT_EQ(s.format, 1);
  EXPECT_EQ(GenerationForFormat(1), 0x10u);
  EXPECT_EQ(GenerationForFormat(2), 0x20u);
  // Format 0 falls back to the same generation as format 1.
  EXPECT_EQ(GenerationForFormat(0), 0x10u);
}

TEST(LinkLineSettingsTest, PortIsKeptUnderSerialPort) {
  MemorySettingsStore store;
  LineSettings s;
  // An empty store makes the load report false and leaves the default port in place.
  EXPECT_FALSE(LoadSerialPort(store, s));
  EXPECT_EQ(s.port, "/dev/ttyS0");
  s.port = "/dev/ttyUSB1";
  ASSERT_TRUE(SaveSerialPort(store, s));
  EXPECT_EQ(store.ReadString("Serial Port"), "/dev/ttyUSB1");
  LineSettings loaded;
  EXPECT_TRUE(LoadSerialPort(store, loaded));
  EXPECT_EQ(loaded.port, "/dev/ttyUSB1");
}

TEST(LinkLineSettingsTest, StoredNumbersAreComPorts) {
  // A stored number n maps to /dev/ttyS(n-1), so "12" gives ttyS11; "0" and the empty value both
  // end at ttyS0.
  const std::pair<const char*, const char*> cases[] = {
      {"1", "/dev/ttyS0"}, {"12", "/dev/ttyS11"}, {"0", "/dev/ttyS0"}, {"", "/dev/ttyS0"}};
  for (auto [stored, port] : cases) {
    SCOPED_TRACE(stored);
    MemorySettingsStore store;
    store.WriteString("Serial Port", stored);
    LineSettings s;
    LoadSerialPort(store, s);
    EXPECT_EQ(s.port, port);
  }
}

TEST(LinkLineSettingsTest, OpenLineUsesTheRecord) {
  MemoryLinePair pair;
  LineSettings s;
  s.port = "/dev/ttyUSB3";
  s.parity = kParityMark;
  s.stop_selector = 2;
  ASSERT_TRUE(OpenLine(pair.a(), s));
  EXPECT_EQ(pair.a().port(), "/dev/ttyUSB3");
  EXPECT_EQ(pair.a().parity(), kParityMark);
  EXPECT_EQ(pair.a().stop_selector(), 2);
}

}  // namespace
}  // namespace velmora
