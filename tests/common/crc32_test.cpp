/*
 * Tests the table-driven CRC-32: its check value over the digits 1 to 9, the table contents, and
 * how a running value carries between calls. Crc32 takes a table, a running value, a pointer and a
 * signed count, and returns the new running value, so a buffer can be fed in pieces.
 */
#include "common/crc32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

TEST(Crc32Test, CheckValueOverDigits) {
  // A default-constructed CrcTable is already filled.
  CrcTable table;
  const std::string digits = "123456789";
  EXPECT_EQ(Crc32(table, kCrcStart, digits.data(), 9), 0x0376E6E7u);
}

TEST(Crc32Test, TableEntriesFollowThePolynomial) {
  CrcTable table;
  EXPECT_EQ(table[0], 0u);
  // Entry 1 is the polynomial itself. Spot checks pin further entries, and a table refilled by
  // BuildCrcTable must match the constructed one entry for entry.
  EXPECT_EQ(table[1], kCrcPolynomial);
  EXPECT_EQ(table[2], 0x09823B6Eu);
  EXPECT_EQ(table[0x80], 0x690CE0EEu);
  EXPECT_EQ(table[0xFF], 0xB1F740B4u);
  CrcTable rebuilt;
  BuildCrcTable(rebuilt);
  for (std::size_t i = 0; i < 256; ++i) EXPECT_EQ(rebuilt[i], table[i]) << i;
}

TEST(Crc32Test, NonPositiveCountReturnsRunningValue) {
  CrcTable table;
  const uint8_t byte = 0x55;
  // A zero or negative count reads nothing and returns the running value unchanged.
  EXPECT_EQ(Crc32(table, 0x12345678u, &byte, 0), 0x12345678u);
  EXPECT_EQ(Crc32(table, 0x12345678u, &byte, -5), 0x12345678u);
}

TEST(Crc32Test, PiecewiseEqualsWhole) {
  CrcTable table;
  std::vector<uint8_t> data(3000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  uint32_t whole = Crc32(table, kCrcStart, data.data(), static_cast<std::ptrdiff_t>(data.size()));
  uint32_t run = kCrcStart;
  // The pieces are 1024, 1024 and 952 bytes, each started from the previous result.
  for (std::size_t off = 0; off < data.size(); off += 1024) {
    std::size_t n = std::min<std::size_t>(1024, data.size() - off);
    run = Crc32(table, run, data.data() + off, static_cast<std::ptrdiff_t>(n));
  }
  EXPECT_EQ(run, whole);
}

TEST(Crc32Test, EmptyInputFromStartIsAllOnes) {
  CrcTable table;
  // A zero count returns the start value untouched, so this pins kCrcStart to all ones; the
  // pointer may be null when nothing is read.
  EXPECT_EQ(Crc32(table, kCrcStart, nullptr, 0), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace velmora
