/*
 * Tests an in-memory pair of connected line ends, a() and b(), that share one clock. With the
 * virtual clock, every wait moves the shared time forward instead of sleeping. That lets the tests
 * check delayed, paced and purged bytes, and reads that time out, against exact millisecond
 * values. The last case uses the real clock and a writer thread.
 */
#include "link/memory_line.h"

#include <gtest/gtest.h>

#include <thread>

namespace velmora {
namespace {

using Clock = MemoryLinePair::Clock;

TEST(LinkMemoryLineTest, VirtualClockJumpsToArrivalOrTimeOut) {
  MemoryLinePair pair({Clock::kVirtual, 0});
  const uint8_t bytes[] = {1, 2, 3};
  pair.b().WriteAfter(250, bytes, 3);
  uint8_t got[4] = {};
  EXPECT_EQ(pair.a().Available(), 0u);
  // The bytes are due at 250 ms. This 100 ms wait fails and leaves the clock at 100; the next wait
  // jumps straight to the arrival at 250 instead of using its full 1000 ms.
  EXPECT_FALSE(pair.a().ReadExact(got, 3, 100));
  EXPECT_EQ(pair.NowMs(), 100u);
  ASSERT_TRUE(pair.a().ReadExact(got, 3, 1000));
  EXPECT_EQ(pair.NowMs(), 250u);
  pair.b().Write(bytes, 3);
  EXPECT_FALSE(pair.a().ReadExact(got, 4, 50));  // nothing consumed
  EXPECT_EQ(pair.a().Read(got, 4), 3u);
  // The clock reads 250, plus 50 used by the failed four-byte wait, plus these 40, which gives
  // 340.
  pair.a().SleepMs(40);
  EXPECT_EQ(pair.NowMs(), 340u);
}

TEST(LinkMemoryLineTest, PacingSpreadsBytesOverTime) {
  // 1100 baud: 10 ms a byte.
  MemoryLinePair pair({Clock::kVirtual, 1100});
  const uint8_t bytes[10] = {};
  pair.b().Write(bytes, 10);
  EXPECT_EQ(pair.a().Available(), 0u);
  pair.a().SleepMs(35);
  // At 10 ms a byte, three whole bytes have arrived after 35 ms. ReadExact then waits until the
  // tenth byte lands at 100 ms.
  EXPECT_EQ(pair.a().Available(), 3u);
  uint8_t got[10];
  ASSERT_TRUE(pair.a().ReadExact(got, 10, 1000));
  EXPECT_EQ(pair.NowMs(), 100u);
}

TEST(LinkMemoryLineTest, PurgesTouchOnlyWhatArrivedOrWhatIsStillOnTheWire) {
  MemoryLinePair pair({Clock::kVirtual, 1100});
  const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  pair.b().Write(bytes, 10);
  pair.a().SleepMs(35);
  pair.a().PurgeInput();  // drops 0..2; 3..9 still arrive
  uint8_t got[7];
  ASSERT_TRUE(pair.a().ReadExact(got, 7, 1000));
  EXPECT_EQ(got[0], 3);
  pair.b().Write(bytes, 10);
  pair.a().SleepMs(35);
  pair.b().PurgeOutput();  // what had not left yet is gone
  pair.a().SleepMs(1000);
  // The second write starts at 100 ms. After 35 ms three bytes have reached a(); b()'s purge drops
  // the seven still queued, so a long wait brings no more.
  EXPECT_EQ(pair.a().Available(), 3u);
}

TEST(LinkMemoryLineTest, RealClockAcrossThreads) {
  MemoryLinePair pair;
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const uint8_t b[2] = {7, 8};
    pair.b().Write(b, 2);
  });
  uint8_t got[2] = {};
  EXPECT_TRUE(pair.a().ReadExact(got, 2, 2000));
  EXPECT_EQ(got[1], 8);
  writer.join();
  // The writer sent only two bytes and both were taken, so this read times out.
  EXPECT_FALSE(pair.a().ReadExact(got, 1, 20));
  pair.a().Close();
  // A closed end accepts nothing and reports zero bytes written.
  EXPECT_EQ(pair.a().Write(got, 1), 0u);
}

}  // namespace
}  // namespace velmora
