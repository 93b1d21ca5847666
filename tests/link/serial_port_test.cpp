/*
 * Tests CSerialPort and its helper functions against a POSIX pseudo-terminal. The test holds the
 * master end through simrx::PtyLine and opens the port on the slave path, so bytes written on one
 * end can be read on the other. The cases cover Windows device names, the standard baud list,
 * failed opens, the termios settings an open applies, read and write time-outs, and reopening.
 */
#include "link/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "tools/simrx/pty_line.h"

namespace velmora {
namespace {

TEST(LinkWindowsDeviceNameTest, ComNamesUseTheDeviceNamespace) {
  const std::pair<const char*, const char*> cases[] = {{"COM1", "\\\\.\\COM1"},
                                                       {"COM12", "\\\\.\\COM12"},
                                                       {"com3", "\\\\.\\COM3"},
                                                       {"7", "\\\\.\\COM7"},
                                                       {"/dev/ttyUSB0", "/dev/ttyUSB0"},
                                                       {"COM", "COM"},
                                                       {"COMX", "COMX"},
                                                       {"", ""}};
  // A "COM" name in any case with a number, or a bare number, maps to an upper-case \\.\COMn.
  // Anything else, including "COM" without digits and the empty string, is returned unchanged.
  for (auto [in, out] : cases) EXPECT_EQ(WindowsDeviceName(in), out) << in;
}

TEST(LinkSerialPortTest, StandardRatesOnly) {
  for (uint32_t baud : {110u, 300u, 1200u, 9600u, 19200u, 38400u, 57600u, 115200u}) {
    EXPECT_TRUE(IsStandardBaud(baud)) << baud;
  }
  for (uint32_t baud : {0u, 14400u, 56000u, 115201u}) EXPECT_FALSE(IsStandardBaud(baud)) << baud;
  // The list messages show: every rate accepted, lowest first, and nothing else.
  const std::vector<uint32_t> rates = StandardBauds();
  // The prefix checked below already names 18 rates.
  ASSERT_GE(rates.size(), 18u);
  EXPECT_TRUE(std::is_sorted(rates.begin(), rates.end()));
  for (uint32_t baud : rates) EXPECT_TRUE(IsStandardBaud(baud)) << baud;
  const std::string list = StandardBaudList();
  // rfind with position 0 can only match at the start, so this checks that the list begins with
  // exactly these rates in this order.
  EXPECT_EQ(list.rfind("50, 75, 110, 134, 150, 200, 300, 600, 1200, 1800, 2400, 4800, 9600, "
                       "19200, 38400, 57600, 115200, 230400",
                       0),
            0u)
      << list;
  // 14400 is rejected by IsStandardBaud above, so it must not show up in the text either.
  EXPECT_EQ(list.find("14400"), std::string::npos);
}

// A pseudo-terminal whose master side the test holds.
struct Pty {
  simrx::PtyLine master;
  // EXPECT rather than ASSERT, so a failed create is reported but the constructor still completes.
  Pty() { EXPECT_TRUE(master.Create()); }
  const std::string& path() const { return master.slave_path(); }
};

TEST(LinkSerialPortTest, OpenFailsCleanly) {
  Pty pty;
  CSerialPort port;
  EXPECT_FALSE(port.Open("/nonexistent/ttyS9", 115200, kParityEven, kOneStopBit));
  EXPECT_FALSE(port.Open(pty.path(), 0, kParityEven, kOneStopBit));
  EXPECT_FALSE(port.Open(pty.path(), 115200, 5, kOneStopBit));
  EXPECT_FALSE(port.Open("/dev/null", 115200, kParityEven, kOneStopBit));  // not a terminal
  // After the failed opens the port stays closed, and every operation gives zero or false without
  // waiting.
  EXPECT_FALSE(port.IsOpen());
  uint8_t b = 0;
  EXPECT_EQ(port.Write(&b, 1), 0u);
  EXPECT_EQ(port.Read(&b, 1), 0u);
  EXPECT_EQ(port.Available(), 0u);
  EXPECT_FALSE(port.ReadExact(&b, 1, 10));
}

TEST(LinkSerialPortTest, LineSettingsReachTheTerminal) {
  struct Case {
    uint32_t baud;
    int stop;
    speed_t speed;
    bool two_stop_bits;
  } cases[] = {{115200, 1, B115200, false}, {9600, 2, B9600, true}, {1200, 0, B1200, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud);
    Pty pty;
    CSerialPort port;
    ASSERT_TRUE(port.Open(pty.path(), c.baud, kParityEven, c.stop));
    EXPECT_EQ(port.Baud(), c.baud);
    int fd = ::open(pty.path().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) continue;  // exclusive: only a privileged user gets a second look
    termios tio{};
    ASSERT_EQ(::tcgetattr(fd, &tio), 0);
    ::close(fd);
    EXPECT_EQ(::cfgetospeed(&tio), c.speed);
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.two_stop_bits);
    // Whatever the parity, the open sets 8 data bits, a non-canonical mode without echo, and no
    // software flow control.
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
  }
}

TEST(LinkSerialPortTest, ReadExactConsumesNothingOnTimeOut) {
  Pty pty;
  CSerialPort port;
  ASSERT_TRUE(port.Open(pty.path(), 115200, kParityEven, kOneStopBit));
  const uint8_t three[] = {1, 2, 3};
  ASSERT_EQ(pty.master.Write(three, 3), 3u);
  uint8_t buf[4] = {};
  auto t0 = std::chrono::steady_clock::now();
  // Only three of the four bytes are there. The call waits out its 100 ms and returns false, and
  // the three stay queued, as Available shows next.
  EXPECT_FALSE(port.ReadExact(buf, 4, 100));
  auto spent = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(spent, std::chrono::milliseconds(100));
  EXPECT_LT(spent, std::chrono::milliseconds(600));
  EXPECT_EQ(port.Available(), 3u);
  const uint8_t fourth = 4;
  pty.master.Write(&fourth, 1);
  ASSERT_TRUE(port.ReadExact(buf, 4, 1000));
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  // Asking for zero bytes succeeds at once, even with a zero time-out.
  EXPECT_TRUE(port.ReadExact(buf, 0, 0));
  // Read never waits; PurgeInput drops what is queued.
  EXPECT_EQ(port.Read(buf, 4), 0u);
  pty.master.Write(three, 3);
  // This waits for the bytes to come through and takes one of the three, which leaves two for the
  // non-waiting Read.
  port.ReadExact(buf, 1, 500);
  EXPECT_EQ(port.Read(buf, 4), 2u);
  pty.master.Write(three, 3);
  // Makes sure bytes have arrived before the purge, so that Available really shows them dropped.
  ASSERT_TRUE(port.ReadExact(buf, 1, 500));
  port.PurgeInput();
  EXPECT_EQ(port.Available(), 0u);
}

TEST(LinkSerialPortTest, WritesReachTheOtherSide) {
  Pty pty;
  CSerialPort port;
  ASSERT_TRUE(port.Open(pty.path(), 115200, kParityNone, kOneStopBit));
  std::vector<uint8_t> data(3000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  // 3000 bytes must all go through in one call.
  EXPECT_EQ(port.Write(data.data(), data.size()), data.size());
  std::vector<uint8_t> got(data.size());
  ASSERT_TRUE(pty.master.ReadExact(got.data(), got.size(), 1000));
  EXPECT_EQ(got, data);
}

TEST(LinkSerialPortTest, WriteTimesOutWhenTheLineTakesNothing) {
  // Nobody reads the master: the terminal's buffers fill and a write gives up
  // after its time-out, reporting 0 bytes.
  Pty pty;
  CSerialPort port;
  ASSERT_TRUE(port.Open(pty.path(), 115200, kParityNone, kOneStopBit));
  std::vector<uint8_t> block(256, 0x55);
  std::size_t written = 0;
  bool timed_out = false;
  // 20000 writes of 256 bytes cap the loop at about 5 MB in case the buffers never fill.
  for (int i = 0; i < 20000 && !timed_out; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    std::size_t n = port.Write(block.data(), block.size());
    if (n == 0) {
      timed_out = true;
      auto spent = std::chrono::steady_clock::now() - t0;
      // For a 256-byte block the test expects the write to wait at least 256 + 100 ms, with 5 ms
      // of slack below.
      EXPECT_GE(spent, std::chrono::milliseconds(256 + 100 - 5));
      EXPECT_LT(spent, std::chrono::milliseconds(256 + 100 + 1000));
    }
    written += n;
  }
  EXPECT_TRUE(timed_out);
  // Some writes had to fit before the buffers filled, or the time-out would prove nothing.
  EXPECT_GT(written, 0u);
}

TEST(LinkSerialPortTest, OpeningAnOpenPortReopensIt) {
  Pty first;
  Pty second;
  CSerialPort port;
  ASSERT_TRUE(port.Open(first.path(), 115200, kParityEven, kOneStopBit));
  // Opening again switches the port to the second device, so the byte reaches only the second
  // master.
  ASSERT_TRUE(port.Open(second.path(), 115200, kParityEven, kOneStopBit));
  const uint8_t b = 0x42;
  ASSERT_EQ(port.Write(&b, 1), 1u);
  uint8_t got = 0;
  EXPECT_TRUE(second.master.ReadExact(&got, 1, 500));
  EXPECT_FALSE(first.master.ReadExact(&got, 1, 100));
  // The same port again works too (the exclusive hold was released).
  ASSERT_TRUE(port.Open(second.path(), 115200, kParityEven, kOneStopBit));
  port.Close();
  EXPECT_FALSE(port.IsOpen());
}

}  // namespace
}  // namespace velmora
