/*
 * Drives LinkDump through three forms chosen by the generation in the context. The stream dump is
 * used by default, the block dump at 0x20 and 0x21 is served by BlockReceiver, and the packet dump
 * at 0x30 is served by PacketDumpReceiver. Each receiver serves a seeded pseudo-random flash image
 * in answer to what the client sends, and can corrupt, delay, repeat or withhold replies. This
 * checks CRC handling, retries, bounds on announced sizes and block headers, stall timeouts and
 * cancel, and that the buffer ends up equal to the image.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "link/link_commands.h"
#include "link/packet.h"
#include "tests/link/link_script.h"

namespace velmora {
namespace {

using testing::Be32;
using testing::Bytes;
using testing::Cat;
using testing::DataFrame;
using testing::Frame;
using testing::LineScript;
using testing::SeenPacket;
using testing::StatusFrame;
using testing::TestCrc;

// A small flash: noise, with one erased 1 KiB block and a short tail.
std::vector<uint8_t> Flash(std::size_t size) {
  // The fixed seed makes every run build the same image.
  std::mt19937 rng(11);
  std::vector<uint8_t> v(size);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  // Bytes 1024–2047 become 0xFF only when the image is over 2048 bytes, making its second 1 KiB
  // block erased.
  if (size > 2048) std::fill(v.begin() + 1024, v.begin() + 2048, 0xFF);
  return v;
}

// ---- Stream dump, generation 0x10 ----

TEST(LinkStreamDumpTest, CrcDecidesAndOnlyMissingCrcIsAccepted) {
  const auto flash = Flash(3000);
  const auto crc = Be32(TestCrc(flash.data(), flash.size()));
  auto bad_crc = crc;
  bad_crc[3] ^= 1;
  std::vector<uint8_t> lost_byte = flash;
  lost_byte.erase(lost_byte.begin() + 1500);
  // The client asks with "dump\r", gets the size as a word and answers 'O', then reads the bytes
  // and a trailing CRC. Dropping byte 1500 moves the CRC one byte early, so it no longer matches,
  // while a stream with no CRC at all is still accepted.
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    int result;
  } cases[] = {
      {"good CRC", Cat(flash, crc), kLinkOk},
      {"CRC mismatch", Cat(flash, bad_crc), kLinkReadDataError},
      {"part of a CRC", Cat(flash, {crc[0], crc[1]}), kLinkReadDataError},
      {"a byte lost on the way", Cat(lost_byte, crc), kLinkReadDataError},
      {"no CRC at all", flash, kLinkOk},
      {"stream cut short", std::vector<uint8_t>(flash.begin(), flash.begin() + 2000),
       kLinkReadTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineScript s;
    s.on_line = [&](const std::string& line) {
      EXPECT_EQ(line, "dump\r");
      s.echo = false;
      s.Reply(Be32(3000));
    };
    s.on_bytes = [&](const std::vector<uint8_t>& b) {
      EXPECT_EQ(b, std::vector<uint8_t>{'O'});
      s.Reply(c.stream);
    };
    std::vector<uint8_t> buffer(4096, 0);
    uint32_t size = 0;
    std::vector<int> progress;
    EXPECT_EQ(
        LinkDump(
            s.client(), s.ctx, buffer, size, [&](int p) { progress.push_back(p); }, nullptr, 0, 0),
        c.result);
    if (c.result != kLinkOk) continue;
    EXPECT_EQ(size, 3000u);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 3000), flash);
    // Progress is reported per 1024 bytes read: 1024*100/3000 truncates to 34, 2048*100/3000 to
    // 68, then 100 at the end.
    EXPECT_EQ(progress, (std::vector<int>{0, 34, 68, 100}));
  }
}

// Totals over the 4096-byte buffer must be refused before the client sends its 'O', which answered
// checks.
TEST(LinkStreamDumpTest, AnnouncedTotalOverTheBufferIsRefusedBeforeReading) {
  for (uint32_t total : {4097u, 0x80000000u}) {
    SCOPED_TRACE(total);
    LineScript s;
    bool answered = false;
    s.on_line = [&](const std::string&) {
      s.echo = false;
      s.Reply(Be32(total));
    };
    s.on_bytes = [&](const std::vector<uint8_t>&) { answered = true; };
    std::vector<uint8_t> buffer(4096, 0);
    uint32_t size = 0;
    EXPECT_EQ(LinkDump(s.client(), s.ctx, buffer, size, nullptr, nullptr, 0, 0),
              kLinkDumpLengthError);
    EXPECT_FALSE(answered);
  }
}

// ---- Block dump, generations 0x20 and 0x21 ----

// Serves `flash` in 1 KiB blocks: 'H' → head (from 0x21 with its CRCs), 'G' →
// block, 9-byte answer → next block on 'O', same block on 'E'. `mangle` may
// change what goes out for a given send (index counts every block sent).
struct BlockReceiver {
  LineScript s;
  std::vector<uint8_t> flash;
  uint32_t generation;
  // Number of the next block to serve. It advances only on an 'O' answer.
  uint32_t next = 0;
  // Counts every head sent, including repeats. mangle sees this value before it is incremented.
  int sends = 0;
  int answers_ok = 0;
  int answers_error = 0;
  // Holds client bytes until a whole 'H', 'G' or 9-byte answer is there, since they may arrive in
  // pieces.
  std::vector<uint8_t> inbox;
  std::function<void(int send, std::vector<uint8_t>& head, std::vector<uint8_t>& body)> mangle;
  std::function<void(const std::vector<uint8_t>& answer)> on_answer;

  BlockReceiver(std::vector<uint8_t> f, uint32_t gen) : flash(std::move(f)), generation(gen) {
    s.ctx.link.generation = gen;
    // The client's "dump 0 0\r" is answered by the image size as a word, with echo off from then
    // on.
    s.on_line = [this](const std::string& line) {
      EXPECT_EQ(line, "dump 0 0\r");
      s.echo = false;
      s.Reply(Be32(static_cast<uint32_t>(flash.size())));
    };
    s.on_bytes = [this](const std::vector<uint8_t>& b) {
      inbox.insert(inbox.end(), b.begin(), b.end());
      Step();
    };
  }

  // Returns block n followed by its CRC, or "BLANKPCK" plus the CRC of those 8 bytes when the
  // block is all 0xFF and at least 12 bytes long.
  std::vector<uint8_t> Body(uint32_t n) const {
    std::size_t start = std::size_t{n} * 1024;
    std::size_t len = std::min<std::size_t>(1024, flash.size() - start);
    std::vector<uint8_t> block(flash.begin() + static_cast<std::ptrdiff_t>(start),
                               flash.begin() + static_cast<std::ptrdiff_t>(start + len));
    if (len >= 12 && std::all_of(block.begin(), block.end(), [](uint8_t x) { return x == 0xFF; })) {
      return Cat(Bytes("BLANKPCK"), Be32(TestCrc("BLANKPCK", 8)));
    }
    return Cat(block, Be32(TestCrc(block.data(), block.size())));
  }

  void SendHead() {
    // The last block is the remainder, so a 3*1024+5 image ends with a 5-byte block 3.
    uint32_t len = static_cast<uint32_t>(std::min<std::size_t>(1024, flash.size() - next * 1024));
    std::vector<uint8_t> head = Cat(Be32(next), Be32(len));
    std::vector<uint8_t> body = Body(next);
    // From 0x21 the head gets two more words: the CRC of the block number and the CRC of the
    // length, each as 4 little-endian bytes. This makes the head 16 bytes.
    if (generation >= 0x21) {
      uint8_t le[4] = {static_cast<uint8_t>(next), static_cast<uint8_t>(next >> 8),
                       static_cast<uint8_t>(next >> 16), static_cast<uint8_t>(next >> 24)};
      head = Cat(head, Be32(TestCrc(le, 4)));
      uint8_t ll[4] = {static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8), 0, 0};
      head = Cat(head, Be32(TestCrc(ll, 4)));
    }
    if (mangle) mangle(sends, head, body);
    ++sends;
    // The body is kept so a later 'G' can send it. Before 0x21 it follows the head at once.
    pending_body = body;
    s.Reply(head);
    if (generation < 0x21) s.Reply(pending_body);
  }

  // Consumes the inbox until it holds only a partial answer. A 9-byte answer is a status byte,
  // then four bytes, then the CRC of the first five.
  void Step() {
    while (!inbox.empty()) {
      if (inbox[0] == 'H') {
        inbox.erase(inbox.begin());
        // From 0x21 an 'H' instead of 'G' refuses the head; the next 'H'
        // asks for it again.
        if (awaiting_go) {
          awaiting_go = false;
          continue;
        }
        // Once every block has been answered 'O', further 'H' requests get nothing.
        if (next * 1024 >= flash.size()) continue;
        SendHead();
        awaiting_go = generation >= 0x21;
      } else if (inbox[0] == 'G') {
        inbox.erase(inbox.begin());
        awaiting_go = false;
        s.Reply(pending_body);
      } else if (inbox.size() >= 9) {
        std::vector<uint8_t> answer(inbox.begin(), inbox.begin() + 9);
        inbox.erase(inbox.begin(), inbox.begin() + 9);
        EXPECT_EQ(LoadBe32(answer.data() + 5), TestCrc(answer.data(), 5));
        if (on_answer) on_answer(answer);
        if (answer[0] == 'O') {
          ++answers_ok;
          ++next;
        } else {
          // Any status other than 'O' leaves next unchanged, so the next 'H' serves the same block
          // again.
          ++answers_error;
        }
      } else {
        return;
      }
    }
  }

  int Run(std::vector<uint8_t>& buffer, uint32_t& size, const LinkLimits& limits = {}) {
    return LinkDump(s.client(), s.ctx, buffer, size, nullptr, nullptr, 0, 0, limits);
  }

 private:
  std::vector<uint8_t> pending_body;
  bool awaiting_go = false;
};

// An image of 3*1024+5 bytes is four blocks: block 1 goes out as the blank marker and block 3
// holds 5 bytes, so four 'O' answers and no refusals are expected.
TEST(LinkBlockDumpTest, BlankBlockAndShortTailInBothGenerations) {
  const auto flash = Flash(3 * 1024 + 5);
  for (uint32_t gen : {0x20u, 0x21u}) {
    SCOPED_TRACE(gen);
    BlockReceiver r(flash, gen);
    std::vector<uint8_t> buffer(8192, 0);
    uint32_t size = 0;
    ASSERT_EQ(r.Run(buffer, size), kLinkOk);
    EXPECT_EQ(size, flash.size());
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + flash.size()), flash);
    EXPECT_EQ(r.answers_ok, 4);
    EXPECT_EQ(r.answers_error, 0);
  }
}

TEST(LinkBlockDumpTest, BrokenBlockIsRefusedAndFetchedAgain) {
  const auto flash = Flash(4 * 1024);
  for (uint32_t gen : {0x20u, 0x21u}) {
    SCOPED_TRACE(gen);
    BlockReceiver r(flash, gen);
    r.mangle = [](int send, std::vector<uint8_t>&, std::vector<uint8_t>& body) {
      // Sends 2 and 3 are the third block and its repeat, so the third block is refused twice
      // before a clean copy is accepted.
      if (send == 2) body[100] ^= 0x40;              // corrupted byte
      if (send == 3) body.erase(body.begin() + 10);  // a lost byte
    };
    std::vector<uint8_t> buffer(4096, 0);
    uint32_t size = 0;
    ASSERT_EQ(r.Run(buffer, size), kLinkOk);
    EXPECT_EQ(buffer, flash);
    EXPECT_EQ(r.answers_error, 2);
  }
}

TEST(LinkBlockDumpTest, CheckedHeadWithBadCrcIsAskedForAgain) {
  BlockReceiver r(Flash(2048), 0x21);
  r.mangle = [](int send, std::vector<uint8_t>& head, std::vector<uint8_t>&) {
    // Byte 9 lies in the CRC word of the block number. From 0x21 the client answers 'H' instead of
    // 'G' and the head is sent again, so two blocks take three sends with no 'E'.
    if (send == 1) head[9] ^= 1;
  };
  std::vector<uint8_t> buffer(2048, 0);
  uint32_t size = 0;
  ASSERT_EQ(r.Run(buffer, size), kLinkOk);
  EXPECT_EQ(buffer, r.flash);
  EXPECT_EQ(r.sends, 3);
  EXPECT_EQ(r.answers_error, 0);
}

// Bounded heads with correct CRCs pointing past a 2 KiB dump, longer than 1024 or of zero length
// must end the dump with kLinkDumpLengthError.
TEST(LinkBlockDumpTest, HeadOutsideTheDumpNeverWritesOutsideIt) {
  struct Case {
    const char* name;
    uint32_t gen;
    uint32_t number;
    uint32_t length;
  } cases[] = {{"checked, block past the end", 0x21, 5, 1024},
               {"checked, length over 1024", 0x21, 0, 1500},
               {"checked, zero length", 0x21, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockReceiver r(Flash(2048), c.gen);
    r.mangle = [&](int, std::vector<uint8_t>& head, std::vector<uint8_t>&) {
      head = Cat(Be32(c.number), Be32(c.length));
      uint8_t n[4] = {static_cast<uint8_t>(c.number), 0, 0, 0};
      uint8_t l[4] = {static_cast<uint8_t>(c.length), static_cast<uint8_t>(c.length >> 8), 0, 0};
      // The CRCs are recomputed for the new values so the head passes its own check and only the
      // bounds can reject it.
      head = Cat(Cat(head, Be32(TestCrc(n, 4))), Be32(TestCrc(l, 4)));
    };
    std::vector<uint8_t> buffer(2048, 0);
    uint32_t size = 0;
    EXPECT_EQ(r.Run(buffer, size), kLinkDumpLengthError);
  }
}

TEST(LinkBlockDumpTest, UncheckedHeadOutsideTheDumpIsRefusedAndRetried) {
  BlockReceiver r(Flash(2048), 0x20);
  r.mangle = [](int send, std::vector<uint8_t>& head, std::vector<uint8_t>&) {
    // At 0x20 the head carries no CRC, so this noise reaches the bounds check, is answered with
    // one refusal, and the block is fetched again.
    if (send == 0) head = Cat(Be32(0x41414141), Be32(0x42424242));  // noise for a head
  };
  std::vector<uint8_t> buffer(2048, 0);
  uint32_t size = 0;
  ASSERT_EQ(r.Run(buffer, size), kLinkOk);
  EXPECT_EQ(buffer, r.flash);
  EXPECT_EQ(r.answers_error, 1);
}

TEST(LinkBlockDumpTest, BlockSentAgainAfterLostAnswerCountsOnce) {
  BlockReceiver r(Flash(3 * 1024), 0x21);
  // The receiver misses the client's 'O' for block 0 once and sends it again.
  int seen = 0;
  r.on_answer = [&](const std::vector<uint8_t>&) {
    // Taking next back once makes block 0 go out twice. Four sends for three blocks must still
    // leave exactly 3*1024 bytes.
    if (++seen == 1) --r.next;
  };
  std::vector<uint8_t> buffer(3 * 1024, 0);
  uint32_t size = 0;
  ASSERT_EQ(r.Run(buffer, size), kLinkOk);
  EXPECT_EQ(size, 3u * 1024);
  EXPECT_EQ(buffer, r.flash);
  EXPECT_EQ(r.sends, 4);
}

TEST(LinkBlockDumpTest, EndlessBadBlocksEndWithTimeOut) {
  BlockReceiver r(Flash(2048), 0x21);
  // Every body is corrupted, so progress never resumes and the 5000 ms stall limit ends the dump
  // with a timeout after several refusals.
  r.mangle = [](int, std::vector<uint8_t>&, std::vector<uint8_t>& body) { body[0] ^= 1; };
  std::vector<uint8_t> buffer(2048, 0);
  uint32_t size = 0;
  LinkLimits limits;
  limits.stall_limit_ms = 5000;
  EXPECT_EQ(r.Run(buffer, size, limits), kLinkReadTimeout);
  EXPECT_GT(r.answers_error, 3);
}

// ---- Packet dump, generation 0x30 ----

struct PacketDumpReceiver {
  LineScript s;
  std::vector<uint8_t> flash;
  std::vector<uint32_t> requests;
  std::vector<SeenPacket> statuses;
  std::function<bool(const SeenPacket&, std::size_t index)> hook;  // true: handled

  explicit PacketDumpReceiver(std::vector<uint8_t> f) : flash(std::move(f)) {
    s.ctx.link.generation = 0x30;
    // A type 0 packet must be "dump 0 0\r" and gets status 0. Type 3 packets are only recorded. A
    // type 2 packet asks for a block, and hook may answer it instead and return true.
    s.on_packet = [this](const SeenPacket& p) {
      if (p.type == 0) {
        EXPECT_EQ(p.text(), "dump 0 0\r");
        s.Reply(StatusFrame(p.seq, 0, 0));
      } else if (p.type == 3) {
        statuses.push_back(p);
      } else if (p.type == 2) {
        requests.push_back(p.block());
        if (hook && hook(p, requests.size() - 1)) return;
        s.Reply(Answer(p.seq, p.block()));
      }
    };
  }

  // Block 0 answers with the image size. Block n carries bytes from (n-1)*1024, and an all-0xFF
  // block is sent through Frame with the block number as extra wire bytes instead of through
  // DataFrame.
  std::vector<uint8_t> Answer(uint32_t seq, uint32_t block) const {
    if (block == 0) return DataFrame(seq, 0, Be32(static_cast<uint32_t>(flash.size())));
    std::size_t start = (block - 1) * std::size_t{1024};
    std::size_t len = std::min<std::size_t>(1024, flash.size() - start);
    std::vector<uint8_t> payload(flash.begin() + static_cast<std::ptrdiff_t>(start),
                                 flash.begin() + static_cast<std::ptrdiff_t>(start + len));
    if (std::all_of(payload.begin(), payload.end(), [](uint8_t x) { return x == 0xFF; })) {
      std::vector<uint8_t> wire = Be32(block);
      return Frame(1, 1, seq, 0, Cat(Be32(block), payload), &wire);
    }
    return DataFrame(seq, block, payload);
  }

  int Run(std::vector<uint8_t>& buffer, uint32_t& size, const LinkCancel& cancel = nullptr,
          const LinkLimits& limits = {}) {
    return LinkDump(s.client(), s.ctx, buffer, size, nullptr, cancel, 0, 0, limits);
  }
};

TEST(LinkPacketDumpTest, WholeFlashWithBlankBlock) {
  PacketDumpReceiver r(Flash(3 * 1024 + 100));
  std::vector<uint8_t> buffer(8192, 0);
  uint32_t size = 0;
  ASSERT_EQ(r.Run(buffer, size), kLinkOk);
  EXPECT_EQ(size, r.flash.size());
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + size), r.flash);
  // 3*1024+100 bytes need block 0 for the size plus four data blocks, the last one 100 bytes long.
  EXPECT_EQ(r.requests, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
}

TEST(LinkPacketDumpTest, AnnouncedSizeOverTheBuffer) {
  PacketDumpReceiver r(Flash(4096));
  std::vector<uint8_t> buffer(4095, 0);
  uint32_t size = 0;
  EXPECT_EQ(r.Run(buffer, size), kLinkDumpLengthError);
  // A 4096-byte image does not fit the 4095-byte buffer, so nothing past block 0 is asked for.
  EXPECT_EQ(r.requests.size(), 1u);
}

TEST(LinkPacketDumpTest, LateAnswerDoesNotLeaveTheClientOneBehind) {
  PacketDumpReceiver r(Flash(8 * 1024));
  r.hook = [&](const SeenPacket& p, std::size_t index) {
    if (index != 2) return false;
    // The third request, for block 2, is answered only after 2500 ms. The expected list shows one
    // repeat request for block 2 and then blocks 3–8 asked once each.
    r.s.Reply(r.Answer(p.seq, p.block()), 2500);  // after the client gave up waiting
    return true;
  };
  std::vector<uint8_t> buffer(8 * 1024, 0);
  uint32_t size = 0;
  ASSERT_EQ(r.Run(buffer, size), kLinkOk);
  EXPECT_EQ(buffer, r.flash);
  // One extra request for the late block, none after it.
  EXPECT_EQ(r.requests, (std::vector<uint32_t>{0, 1, 2, 2, 3, 4, 5, 6, 7, 8}));
}

// From the third request on, a finished status gives kReceiverDumpIncomplete, a refusal code is
// passed through, and silence times out within the 10 s stall limit.
TEST(LinkPacketDumpTest, EndingsFromTheReceiver) {
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>(uint32_t seq)> answer;
    int result;
  } cases[] = {
      {"finished early", [](uint32_t seq) { return StatusFrame(seq, 3, 0); },
       kReceiverDumpIncomplete},
      {"refused", [](uint32_t seq) { return StatusFrame(seq, 1, 0x10000); }, 0x10000},
      {"silent", [](uint32_t) { return std::vector<uint8_t>{}; }, kLinkReadTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacketDumpReceiver r(Flash(4096));
    r.hook = [&](const SeenPacket& p, std::size_t index) {
      if (index < 2) return false;
      r.s.Reply(c.answer(p.seq));
      return true;
    };
    std::vector<uint8_t> buffer(4096, 0);
    uint32_t size = 0;
    LinkLimits limits;
    limits.stall_limit_ms = 10000;
    EXPECT_EQ(r.Run(buffer, size, nullptr, limits), c.result);
  }
}

TEST(LinkPacketDumpTest, ZeroSizeAndCancel) {
  {
    PacketDumpReceiver r({});
    std::vector<uint8_t> buffer(16, 0);
    uint32_t size = 0;
    // An empty image announces size 0, which ends the dump with kLinkGenericError.
    EXPECT_EQ(r.Run(buffer, size), kLinkGenericError);
  }
  PacketDumpReceiver r(Flash(4096));
  std::vector<uint8_t> buffer(4096, 0);
  uint32_t size = 0;
  int asked = 0;
  // The third poll of cancel stops the dump. The client then sends exactly one type 3 packet,
  // whose data must be {4, 0, 0, 0, 0}.
  EXPECT_EQ(r.Run(buffer, size, [&] { return ++asked == 3; }), kLinkUserCanceled);
  ASSERT_EQ(r.statuses.size(), 1u);
  EXPECT_EQ(r.statuses[0].data, (std::vector<uint8_t>{4, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace velmora
