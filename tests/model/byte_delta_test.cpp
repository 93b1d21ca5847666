/*
 * Checks ByteDelta, which Between builds from a before and an after buffer as a number of changed
 * ranges, and which Forward and Backward apply to turn one buffer into the other. Hand-made cases
 * fix the range count, including how ranges merge across short equal runs. Size tests bound
 * MemoryUsed. A length check covers fixed spans, and 300 seeded random edit runs check that both
 * directions give back the exact bytes.
 */
#include "model/byte_delta.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Copies the characters of a string into a byte vector, so the tests can write their buffers as
// text.
std::vector<uint8_t> Bytes(std::string_view text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(ByteDeltaTest, RangesAndRoundTripsOfHandMadeCases) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
    std::size_t ranges;
  };
  const std::string long_a(200, 'a');
  std::string far = long_a;
  far[10] = 'X';
  far[150] = 'Y';
  std::string near = long_a;
  near[10] = 'X';
  // Changes at 10 and 10 + kMergeGap.
  near[10 + ByteDelta::kMergeGap] = 'Y';  // kMergeGap - 1 equal bytes between: one range
  std::string gap = long_a;
  gap[10] = 'X';
  gap[10 + ByteDelta::kMergeGap + 1] = 'Y';  // just beyond the merge gap: two ranges
  const Case cases[] = {
      {"equal", "abcdef", "abcdef", 0},
      {"both empty", "", "", 0},
      {"one byte", "abcdef", "abXdef", 1},
      {"first and last, close: one range", "abcdef", "Xbcdex", 1},
      {"far apart", long_a, far, 2},
      {"near", long_a, near, 1},
      {"beyond the gap", long_a, gap, 2},
      {"grows at the end", "abc", "abcdef", 1},
      {"shrinks in the middle", "abcdef", "abf", 1},
      {"from nothing", "", "xyz", 1},
      {"to nothing", "xyz", "", 1},
      {"insert before equal tail", "aaaa", "aaXaa", 1},
  };
  // Each case is applied both ways: Forward must turn a copy of before into after, and Backward
  // must turn a copy of after into before, including cases where the length changes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = Bytes(c.before);
    const auto after = Bytes(c.after);
    const ByteDelta delta = ByteDelta::Between(before, after);
    EXPECT_EQ(delta.range_count(), c.ranges);
    // A delta with no ranges is empty, so only the "equal" and "both empty" cases report empty.
    EXPECT_EQ(delta.empty(), c.ranges == 0);
    auto forward = before;
    ASSERT_TRUE(delta.Forward(forward));
    EXPECT_EQ(forward, after);
    auto backward = after;
    ASSERT_TRUE(delta.Backward(backward));
    EXPECT_EQ(backward, before);
  }
}

TEST(ByteDeltaTest, KeepsOnlyTheChangedBytes) {
  // Only three bytes of this large buffer change, so the memory bound below shows that the delta's
  // size does not grow with the buffer.
  std::vector<uint8_t> before(2'621'440, 0xFF);
  auto after = before;
  // Bytes 1000 and 1001 are next to each other and form one range; byte 2,000,000 is far away and
  // forms the second.
  after[1000] = 1;
  after[1001] = 2;
  after[2'000'000] = 3;
  const ByteDelta delta = ByteDelta::Between(before, after);
  EXPECT_EQ(delta.range_count(), 2u);
  // Two ranges of 2 and 1 bytes, before and after, and their places.
  EXPECT_LT(delta.MemoryUsed(), 24u);
}

// A count at the start that changes and an entry removed far behind it (a
// list losing a service) keep only those bytes, whichever comes first.
TEST(ByteDeltaTest, AnInsertionOrRemovalCostsOnlyItsOwnBytes) {
  std::vector<uint8_t> list(4000);
  // Fills the list with a varying pattern rather than one repeated value.
  for (std::size_t i = 0; i < list.size(); ++i) list[i] = static_cast<uint8_t>(i * 7 + i / 251);
  struct Case {
    const char* name;
    std::size_t changed;  // a byte that changes
    std::size_t removed;  // where four bytes go
  };
  // In "removal first", the changed byte at 3500 is flipped before the erase at 100, so in after
  // it sits at 3496, behind the removed four bytes.
  const Case cases[] = {{"change first", 2, 3000}, {"removal first", 3500, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto after = list;
    // XOR with 0xFF always changes the byte, so each case has exactly one changed byte plus one
    // four-byte removal, which gives the two ranges expected below.
    after[c.changed] ^= 0xFF;
    after.erase(after.begin() + static_cast<std::ptrdiff_t>(c.removed),
                after.begin() + static_cast<std::ptrdiff_t>(c.removed) + 4);
    const ByteDelta delta = ByteDelta::Between(list, after);
    EXPECT_EQ(delta.range_count(), 2u);
    EXPECT_LT(delta.MemoryUsed(), 32u);
    auto forward = list;
    ASSERT_TRUE(delta.Forward(forward));
    EXPECT_EQ(forward, after);
    auto backward = after;
    ASSERT_TRUE(delta.Backward(backward));
    EXPECT_EQ(backward, list);
  }
}

TEST(ByteDeltaTest, RefusesABufferOfTheWrongLength) {
  const auto before = Bytes("abcdef");
  const auto after = Bytes("abXdef");
  const ByteDelta delta = ByteDelta::Between(before, after);
  auto shorter = Bytes("abcde");
  // Forward on a vector whose length does not match the delta's before-length returns false and
  // leaves the vector as it was.
  EXPECT_FALSE(delta.Forward(shorter));
  EXPECT_EQ(shorter, Bytes("abcde"));
  std::vector<uint8_t> fixed = before;
  // The span overload works in place when the delta keeps the length the same.
  EXPECT_TRUE(delta.Forward(std::span<uint8_t>(fixed)));
  EXPECT_EQ(fixed, after);
  // A delta that changes the length cannot work on a fixed buffer.
  const ByteDelta growing = ByteDelta::Between(before, Bytes("abcdefg"));
  fixed = before;
  // A span cannot be resized, so a delta that adds a byte is refused.
  EXPECT_FALSE(growing.Forward(std::span<uint8_t>(fixed)));
}

// Random buffers with random edits (changes, insertions, removals) in random
// places come back exactly either way.
TEST(ByteDeltaTest, RandomEditsRoundTrip) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    // Buffers are 0 to 399 bytes long and hold only the values 0 to 3.
    std::vector<uint8_t> before(static_cast<std::size_t>(pick(400)));
    for (auto& b : before) b = static_cast<uint8_t>(pick(4));  // few values: many equal runs
    auto after = before;
    const int edits = pick(6);
    // Half the seeds only flip bytes, keeping the length; the others only insert or remove runs of
    // bytes.
    const bool same_length = pick(2) == 0;
    for (int e = 0; e < edits; ++e) {
      if (same_length || after.empty()) {
        if (!after.empty())
          after[static_cast<std::size_t>(pick(static_cast<int>(after.size())))] ^= 0x5A;
      } else if (pick(2) == 0) {
        // Inserts 1 to 20 copies of one value at any position, including the end.
        after.insert(after.begin() + pick(static_cast<int>(after.size()) + 1),
                     static_cast<std::size_t>(1 + pick(20)), static_cast<uint8_t>(pick(256)));
      } else {
        // Removes 1 to 20 bytes, limited so the removal never runs past the end.
        const int at = pick(static_cast<int>(after.size()));
        const int n = std::min<int>(1 + pick(20), static_cast<int>(after.size()) - at);
        after.erase(after.begin() + at, after.begin() + at + n);
      }
    }
    const ByteDelta delta = ByteDelta::Between(before, after);
    auto forward = before;
    ASSERT_TRUE(delta.Forward(forward));
    ASSERT_EQ(forward, after);
    auto backward = after;
    ASSERT_TRUE(delta.Backward(backward));
    ASSERT_EQ(backward, before);
    // Compared against before == after rather than the edit count, because flips can cancel and
    // zero edits are possible.
    EXPECT_EQ(delta.empty(), before == after);
  }
}

}  // namespace
}  // namespace velmora
