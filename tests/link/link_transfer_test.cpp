/*
 * Checks LinkTransfer and LinkBurn against scripted receivers on a virtual-clock LineScript, so
 * timeouts of many seconds pass instantly and elapsed time can be asserted exactly.
 * TransferReceiver and BurnReceiver wrap a LineScript with an on_packet handler that plays the far
 * end of the packet form (generation 0x30). Tests that leave the generation unset drive the raw
 * form through on_line and on_bytes instead. Each test changes the receiver's answers through a
 * hook or callback, then checks the returned code, the progress values, packet counts and virtual
 * time spent.
 */
#include <gtest/gtest.h>
#include <lzma.h>

#include <algorithm>
#include <map>
#include <random>

#include "link/link_commands.h"
#include "link/packet.h"
#include "tests/link/link_script.h"

namespace velmora {
namespace {

using testing::Be32;
using testing::Bytes;
using testing::DataFrame;
using testing::LineScript;
using testing::SeenPacket;
using testing::StatusFrame;

// Cycles the 13 characters "channel list ", so the data packs far below its size and the transfer
// takes the packed path.
std::vector<uint8_t> Pattern(std::size_t n) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>("channel list "[i % 13]);
  return v;
}

// A fixed seed gives the same bytes on every run, and random bytes do not pack smaller, so the
// transfer sends them as they are.
std::vector<uint8_t> Noise(std::size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Decodes an .lzma stream with no memory limit. The buffer has 16 spare bytes, so a stream that
// yields more than `size` shows up as a mismatch instead of being cut to fit. EXPECT rather than
// ASSERT lets the caller still compare what was produced.
std::vector<uint8_t> Unpack(const std::vector<uint8_t>& packed, std::size_t size) {
  lzma_stream s = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_alone_decoder(&s, UINT64_MAX), LZMA_OK);
  std::vector<uint8_t> out(size + 16);
  s.next_in = packed.data();
  s.avail_in = packed.size();
  s.next_out = out.data();
  s.avail_out = out.size();
  lzma_ret r = lzma_code(&s, LZMA_FINISH);
  EXPECT_TRUE(r == LZMA_STREAM_END || r == LZMA_OK) << r;
  // total_out is clamped to the buffer, so the erase below never runs past the end.
  const std::size_t produced = std::min<std::size_t>(s.total_out, out.size());
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(produced), out.end());
  lzma_end(&s);
  return out;
}

// A packet receiver taking a transfer: acknowledges each data block with its
// number; `hook` may change the answer (nothing = stay silent).
struct TransferReceiver {
  LineScript s;
  std::string command;
  // Keyed and ordered by block number, so a block sent twice overwrites itself and Joined
  // concatenates in block order.
  std::map<uint32_t, std::vector<uint8_t>> blocks;
  // Counts every data packet, repeats included; the zero-based count before this packet is the
  // hook's `data_index`.
  int data_packets = 0;
  // Counts packets whose type is not 0, 1 or 3, that is, the client's requests for the last
  // acknowledged block.
  int requests = 0;
  std::vector<SeenPacket> statuses;
  std::function<bool(const SeenPacket&, int data_index)> hook;  // true: handled

  TransferReceiver() {
    // A generation of 0x30 or above selects the packet form.
    s.ctx.link.generation = 0x30;
    s.on_packet = [this](const SeenPacket& p) {
      // Type 0 is the command line; it is always accepted with status 0, code 0.
      if (p.type == 0) {
        command = p.text();
        s.Reply(StatusFrame(p.seq, 0, 0));
        return;
      }
      // Type 3 packets from the client (such as the abort status) are recorded and never answered.
      if (p.type == 3) {
        statuses.push_back(p);
        return;
      }
      // The first four data bytes are the big-endian block number and the rest is payload. When
      // the hook returns true, nothing is stored or answered unless the hook does it itself.
      if (p.type == 1) {
        ++data_packets;
        if (hook && hook(p, data_packets - 1)) return;
        blocks[p.block()] = std::vector<uint8_t>(p.data.begin() + 4, p.data.end());
        s.Reply(StatusFrame(p.seq, 0, p.block()));
        return;
      }
      ++requests;
      // A request is answered with its block number if that block arrived, else with one less. For
      // example, a request for block 2 after block 2 was stored gets 2; if block 2 was lost, it
      // gets 1.
      uint32_t have = blocks.count(p.block()) ? p.block() : p.block() - 1;
      s.Reply(StatusFrame(p.seq, 0, have));
    };
  }
  std::vector<uint8_t> Joined() const {
    std::vector<uint8_t> out;
    for (auto& [n, b] : blocks) out.insert(out.end(), b.begin(), b.end());
    return out;
  }
};

TEST(LinkPacketTransferTest, PackedWhenSmaller) {
  TransferReceiver r;
  // 5000 patterned bytes pack to under 1024, so a single block carries them and progress jumps
  // straight to 100.
  auto data = Pattern(5000);
  std::vector<int> progress;
  ASSERT_EQ(LinkTransfer(
                r.s.client(), r.s.ctx, data, [&](int p) { progress.push_back(p); }, nullptr),
            kLinkOk);
  auto packed = r.Joined();
  // The packed form announces both the unpacked size and the packed size after "-z".
  EXPECT_EQ(r.command, "transfer -z 5000 " + std::to_string(packed.size()) + "\r");
  EXPECT_LT(packed.size(), 1024u);
  EXPECT_EQ(Unpack(packed, data.size()), data);
  EXPECT_EQ(progress, std::vector<int>{100});
}

TEST(LinkPacketTransferTest, SentAsItIsWhenPackingDoesNotHelp) {
  TransferReceiver r;
  // 3000 bytes in 1024-byte blocks numbered from 1 gives 1024, 1024 and 952. Progress truncates:
  // 1024/3000 is 34.1 % and 2048/3000 is 68.3 %.
  auto data = Noise(3000, 1);
  std::vector<int> progress;
  ASSERT_EQ(LinkTransfer(
                r.s.client(), r.s.ctx, data, [&](int p) { progress.push_back(p); }, nullptr),
            kLinkOk);
  EXPECT_EQ(r.command, "transfer 3000\r");
  ASSERT_EQ(r.blocks.size(), 3u);
  EXPECT_EQ(r.blocks.begin()->first, 1u);
  EXPECT_EQ(r.blocks[3].size(), 952u);
  EXPECT_EQ(r.Joined(), data);
  EXPECT_EQ(progress, (std::vector<int>{34, 68, 100}));
}

TEST(LinkPacketTransferTest, NothingToSend) {
  TransferReceiver r;
  // Empty data still sends the command with size 0, but no data packet.
  ASSERT_EQ(LinkTransfer(r.s.client(), r.s.ctx, {}, nullptr, nullptr), kLinkOk);
  EXPECT_EQ(r.command, "transfer 0\r");
  EXPECT_EQ(r.data_packets, 0);
}

TEST(LinkPacketTransferTest, LostAnswerIsAskedForWithARequest) {
  TransferReceiver r;
  // 4096 bytes make four blocks. The second is stored without an answer, so one request recovers
  // the acknowledgement and no block goes out twice.
  auto data = Noise(4096, 2);
  r.hook = [&](const SeenPacket& p, int index) {
    if (index != 1) return false;
    r.blocks[p.block()] = std::vector<uint8_t>(p.data.begin() + 4, p.data.end());
    return true;  // stored, answer lost
  };
  ASSERT_EQ(LinkTransfer(r.s.client(), r.s.ctx, data, nullptr, nullptr), kLinkOk);
  EXPECT_EQ(r.Joined(), data);
  EXPECT_EQ(r.requests, 1);
  EXPECT_EQ(r.data_packets, 4);
}

TEST(LinkPacketTransferTest, LateAnswerDoesNotLeaveTheClientOneBehind) {
  TransferReceiver r;
  // The second block's answer arrives 1700 ms late. Before then, the request it provokes has
  // already been answered from `blocks`. Eight data packets for eight blocks show that the late
  // answer is not taken as the reply to the next block.
  auto data = Noise(8 * 1024, 3);
  r.hook = [&](const SeenPacket& p, int index) {
    if (index != 1) return false;
    r.blocks[p.block()] = std::vector<uint8_t>(p.data.begin() + 4, p.data.end());
    r.s.Reply(StatusFrame(p.seq, 0, p.block()), 1700);  // after the client gave up waiting
    return true;
  };
  ASSERT_EQ(LinkTransfer(r.s.client(), r.s.ctx, data, nullptr, nullptr), kLinkOk);
  EXPECT_EQ(r.Joined(), data);
  // Each block went out once as data; a client one reply behind sends every
  // later block twice.
  EXPECT_EQ(r.data_packets, 8);
}

TEST(LinkPacketTransferTest, ReceiverThatStopsAnsweringEndsWithTimeOut) {
  TransferReceiver r;
  auto data = Noise(8 * 1024, 4);
  // From the third data packet on, nothing is answered.
  r.hook = [](const SeenPacket&, int index) { return index >= 2; };
  // The init-capture copies the old handler before the assignment replaces it, so the wrapper can
  // still forward everything except requests.
  r.s.on_packet = [&r, old = r.s.on_packet](const SeenPacket& p) {
    if (p.type == 2) return;  // requests unanswered too
    old(p);
  };
  LinkLimits limits;
  limits.stall_limit_ms = 20000;
  uint64_t t0 = r.s.now();
  // With the stall limit at 20 s, the transfer must end with a read timeout between 20 s and 22 s
  // of virtual time.
  EXPECT_EQ(LinkTransfer(r.s.client(), r.s.ctx, data, nullptr, nullptr, limits), kLinkReadTimeout);
  uint64_t spent = r.s.now() - t0;
  EXPECT_GE(spent, 20000u);
  EXPECT_LT(spent, 20000u + 2000u);
}

TEST(LinkPacketTransferTest, CancelSendsAbortStatus) {
  TransferReceiver r;
  auto data = Noise(4096, 5);
  int asked = 0;
  // The cancel callback answers true on its third call. By then two data packets have gone out,
  // and the client ends with one status packet.
  EXPECT_EQ(LinkTransfer(r.s.client(), r.s.ctx, data, nullptr, [&] { return ++asked == 3; }),
            kLinkUserCanceled);
  ASSERT_EQ(r.statuses.size(), 1u);
  // Status byte 4 followed by a big-endian code of 0, in the StatusFrame layout.
  EXPECT_EQ(r.statuses[0].data, (std::vector<uint8_t>{4, 0, 0, 0, 0}));
  EXPECT_EQ(r.data_packets, 2);
}

TEST(LinkPacketTransferTest, ReceiverCodeAndFinishedStatus) {
  // Status 1 with a code makes LinkTransfer return that code. Status 3 means the receiver is
  // finished, so the transfer returns 0 and reports 100 after only two of the four blocks.
  for (auto [status, code, result] : {std::tuple{1, 0x10005, 0x10005}, {3, 0, 0}}) {
    SCOPED_TRACE(code);
    TransferReceiver r;
    // The structured bindings are copied into init-captures so the lambda can use them.
    r.hook = [&, st = status, cd = code](const SeenPacket& p, int index) {
      if (index != 1) return false;
      r.s.Reply(StatusFrame(p.seq, static_cast<uint8_t>(st), static_cast<uint32_t>(cd)));
      return true;
    };
    std::vector<int> progress;
    EXPECT_EQ(
        LinkTransfer(
            r.s.client(), r.s.ctx, Noise(4096, 6), [&](int p) { progress.push_back(p); }, nullptr),
        result);
    EXPECT_EQ(r.data_packets, 2);
    if (result == 0) {
      EXPECT_EQ(progress.back(), 100);
    }
  }
}

// Old generations: "transferraw", then block + CRC, one reply byte each.
TEST(LinkRawTransferTest, RepliesPerBlock) {
  // Each reply character answers the block of the same index: 'O' accepts, 'E' refuses, and any
  // other character is unknown.
  struct Case {
    const char* name;
    std::string replies;  // one per block sent, in order
    int result;
    int blocks_sent;
  } cases[] = {{"all good", "OOO", kLinkOk, 3},
               {"one refused, sent again", "OEOO", kLinkOk, 4},
               {"five refusals in a row", "OEEEEE", kLinkOverrunRetries, 6},
               {"unknown reply", "OX", kLinkTargetNotRecognised, 2}};
  // 2500 bytes split into blocks of 1024, 1024 and 452.
  auto data = Noise(2500, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineScript s;
    std::vector<uint8_t> pending;
    std::vector<std::vector<uint8_t>> sent;
    // With echo on, the command arrives as a line. Turning echo off sends the raw blocks that
    // follow to on_bytes, and 'O' accepts the command.
    s.on_line = [&](const std::string& line) {
      EXPECT_EQ(line, "transferraw 2500\r");
      s.echo = false;
      s.Reply({'O'});
    };
    s.on_bytes = [&](const std::vector<uint8_t>& b) {
      pending.insert(pending.end(), b.begin(), b.end());
      std::size_t offset = 0;
      // Only blocks answered 'O' advance the offset, so a refused block is expected again at the
      // same place. With "OEOO", the third block sent starts again at offset 1024.
      for (std::size_t i = 0; i < sent.size(); ++i) {
        if (c.replies[i] == 'O') offset += sent[i].size();
      }
      std::size_t n = std::min<std::size_t>(1024, data.size() - offset);
      // A block and its 4-byte CRC may come in several writes, so bytes are gathered until the
      // whole block is there.
      if (pending.size() < n + 4) return;
      std::vector<uint8_t> block(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
      // The bytes after the block must be exactly the big-endian CRC32 of that block.
      EXPECT_EQ(
          std::vector<uint8_t>(pending.begin() + static_cast<std::ptrdiff_t>(n), pending.end()),
          Be32(testing::TestCrc(block.data(), n)));
      EXPECT_EQ(block,
                std::vector<uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(offset),
                                     data.begin() + static_cast<std::ptrdiff_t>(offset + n)));
      pending.clear();
      sent.push_back(block);
      // sent.size() - 1 is the index of the block just taken, so each block gets its own scripted
      // reply.
      s.Reply({static_cast<uint8_t>(c.replies[sent.size() - 1])});
    };
    EXPECT_EQ(LinkTransfer(s.client(), s.ctx, data, nullptr, nullptr), c.result);
    EXPECT_EQ(static_cast<int>(sent.size()), c.blocks_sent);
  }
}

// A report is a data packet with block number 0 whose payload is text such as "B1024", "F" or "E".
std::vector<uint8_t> Report(uint32_t seq, const std::string& text) {
  return DataFrame(seq, 0, Bytes(text));
}

struct BurnReceiver {
  LineScript s;
  int commands = 0;
  std::vector<int> progress;
  std::function<void(const SeenPacket&)> on_command;
  BurnReceiver() {
    s.ctx.link.generation = 0x30;
    s.on_packet = [this](const SeenPacket& p) {
      // The only packet the client may send during a burn is the "burn" command, first or resent.
      ASSERT_EQ(p.text(), "burn\r");
      ++commands;
      on_command(p);
    };
  }
  // The flash size 0x200000 is 2048 KiB; the report digits are scaled against that.
  int Run(const LinkLimits& limits = {}) {
    return LinkBurn(
        s.client(), s.ctx, 0x200000, [this](int p) { progress.push_back(p); }, limits);
  }
};

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 at -O3 reports a bogus overlap in std::string's inlined copy (GCC bug 105329).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
TEST(LinkPacketBurnTest, ProgressReportsAreNotMisses) {
  BurnReceiver r;
  r.on_command = [&](const SeenPacket& p) {
    r.s.Reply(StatusFrame(p.seq, 0, 0));
    for (int i = 1; i <= 8; ++i) {
      // i = 1 sends "B1128", and 1128/2048 truncates to 55. Successive reports go out 3 s apart,
      // and "F" at 30 s brings 100.
      r.s.Reply(Report(p.seq, "B" + std::to_string(1000 + i * 128).substr(0, 4)), 3000 * i);
    }
    r.s.Reply(Report(p.seq, "F"), 30000);
  };
  uint64_t t0 = r.s.now();
  EXPECT_EQ(r.Run(), kLinkOk);
  EXPECT_GE(r.s.now() - t0, 30000u);
  // One "burn" only: five reports must not make the client ask again.
  EXPECT_EQ(r.commands, 1);
  EXPECT_EQ(r.progress, (std::vector<int>{55, 61, 67, 73, 80, 86, 92, 98, 100}));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST(LinkPacketBurnTest, DigitsScaleToTheFlashSize) {
  BurnReceiver r;
  r.on_command = [&](const SeenPacket& p) {
    r.s.Reply(StatusFrame(p.seq, 0, 0));
    r.s.Reply(Report(p.seq, "B1024"));
    r.s.Reply(Report(p.seq, "B2048"));
    // "B9999" exceeds the flash size and is clamped to 100, as is the finished status that
    // follows.
    r.s.Reply(Report(p.seq, "B9999"));
    r.s.Reply(StatusFrame(p.seq, 3, 0));
  };
  EXPECT_EQ(r.Run(), kLinkOk);
  EXPECT_EQ(r.progress, (std::vector<int>{50, 100, 100, 100}));
}

TEST(LinkPacketBurnTest, StillWorkingAfterResendKeepsWaiting) {
  BurnReceiver r;
  uint64_t finished_at = 0;
  r.on_command = [&](const SeenPacket& p) {
    // The first command is accepted and then nothing follows, so the client sends "burn" again
    // with a nonzero resend count.
    if (p.resend == 0) {
      r.s.Reply(StatusFrame(p.seq, 0, 0));  // then silent through five waits
      return;
    }
    // Status 2 means still working, and the client must keep waiting. "B1536" is 75 % of 2048, and
    // the finish arrives 8 s later.
    r.s.Reply(StatusFrame(p.seq, 2, 0));
    r.s.Reply(Report(p.seq, "B1536"), 4000);
    finished_at = r.s.now() + 8000;
    r.s.Reply(StatusFrame(p.seq, 3, 0), 8000);
  };
  EXPECT_EQ(r.Run(), kLinkOk);
  EXPECT_EQ(r.commands, 2);
  EXPECT_GE(r.s.now(), finished_at);
  EXPECT_EQ(r.progress, (std::vector<int>{75, 100}));
}

TEST(LinkPacketBurnTest, EndlessStillWorkingEndsWithTimeOut) {
  BurnReceiver r;
  // Every resend is answered with still working. With three silent rounds allowed, the client
  // sends four commands and then times out.
  r.on_command = [&](const SeenPacket& p) { r.s.Reply(StatusFrame(p.seq, p.resend ? 2 : 0, 0)); };
  LinkLimits limits;
  limits.burn_silent_rounds = 3;
  EXPECT_EQ(r.Run(limits), kLinkReadTimeout);
  EXPECT_EQ(r.commands, 4);
  EXPECT_TRUE(r.progress.empty());
}

TEST(LinkPacketBurnTest, FailuresAndSilence) {
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>(uint32_t seq)> after_accept;
    bool answer_resend;
    int result;
  } cases[] = {
      {"E report", [](uint32_t seq) { return Report(seq, "E"); }, true, kLinkBurnError},
      {"refused with code", [](uint32_t seq) { return StatusFrame(seq, 1, 0x10004); }, true,
       0x10004},
      {"silent, resend unanswered", [](uint32_t) { return std::vector<uint8_t>{}; }, false,
       kLinkNoPacket},
      {"silent, resend finished", [](uint32_t) { return std::vector<uint8_t>{}; }, true, kLinkOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BurnReceiver r;
    r.on_command = [&](const SeenPacket& p) {
      if (p.resend == 0) {
        r.s.Reply(StatusFrame(p.seq, 0, 0));
        // An empty reply writes nothing, which leaves the burn silent after its acceptance.
        r.s.Reply(c.after_accept(p.seq));
      } else if (c.answer_resend) {
        r.s.Reply(StatusFrame(p.seq, 3, 0));
      }
    };
    EXPECT_EQ(r.Run(), c.result);
  }
}

TEST(LinkBurnLimitTest, DerivedFromTheSizeAndScaled) {
  LinkLimits limits;
  // The limit is 60 s plus 200 ms per KiB: 2048 KiB gives 469.6 s and 512 KiB gives 162.4 s.
  EXPECT_EQ(BurnLimitMs(0x200000, limits), 60000u + 2048u * 200u);
  EXPECT_EQ(BurnLimitMs(0x80000, limits), 60000u + 512u * 200u);
  // A size of 0 is counted as the 2 MiB default.
  EXPECT_EQ(BurnLimitMs(0, limits), BurnLimitMs(0x200000, limits));
  // One byte counts as a whole KiB.
  EXPECT_EQ(BurnLimitMs(1, limits), 60000u + 200u);
  limits.burn_limit_scale = 0.5;
  EXPECT_EQ(BurnLimitMs(0x200000, limits), (60000u + 2048u * 200u) / 2);
  limits.burn_limit_scale = 0;
  // A scale of 0 still leaves a 1 ms limit.
  EXPECT_EQ(BurnLimitMs(0x200000, limits), 1u);
}

// Receivers that keep a burn going without end: each must end with 8 within
// the burn's overall limit (0x80000 bytes: 162.4 s).
TEST(LinkBurnLimitTest, EndlessBurnsEndWithinTheLimit) {
  constexpr uint32_t kFlash = 0x80000;
  const uint32_t limit = BurnLimitMs(kFlash, {});
  struct Case {
    const char* name;
    uint32_t generation;
    // What follows the acceptance of the first "burn" (and, for packets, the
    // "still working" answer to each "burn" asked again), as (delay, bytes).
    std::function<std::vector<std::pair<uint32_t, std::vector<uint8_t>>>(uint32_t seq)> after;
    bool ends_at_limit;  // else well before it, through the resends
  } cases[] = {
      {"packets: the same report again and again", 0x30,
       [](uint32_t seq) {
         std::vector<std::pair<uint32_t, std::vector<uint8_t>>> out;
         // "B0128" is 25 % of 512 KiB. Repeating it brings no new progress, so the client asks
         // again and gives up through its resends before the limit.
         for (uint32_t t = 1; t <= 6; ++t) out.push_back({2000 * t, Report(seq, "B0128")});
         return out;
       },
       false},
      {"packets: still working, unasked, for ever", 0x30,
       [](uint32_t seq) {
         std::vector<std::pair<uint32_t, std::vector<uint8_t>>> out;
         // Unasked still-working answers once a second for 399 s outlast the limit, so only the
         // overall limit ends this case.
         for (uint32_t t = 1; t < 400; ++t) out.push_back({1000 * t, StatusFrame(seq, 2, 0)});
         return out;
       },
       true},
      {"raw: the same report again and again", 0x10,
       [](uint32_t) {
         // The raw form accepts with 'O' and then repeats one line-ended report every 2 s.
         std::vector<std::pair<uint32_t, std::vector<uint8_t>>> out = {{0, Bytes("O")}};
         for (uint32_t t = 1; t < 400; ++t) out.push_back({2000 * t, Bytes("B0128\r\n")});
         return out;
       },
       true},
      {"raw: dots for ever", 0x10,
       [](uint32_t) {
         std::vector<std::pair<uint32_t, std::vector<uint8_t>>> out = {{0, Bytes("O")}};
         for (uint32_t t = 1; t < 400; ++t) out.push_back({1000 * t, Bytes(".")});
         return out;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineScript s;
    s.ctx.link.generation = c.generation;
    int commands = 0;
    const auto play = [&](uint32_t seq) {
      for (const auto& [delay, bytes] : c.after(seq)) s.Reply(bytes, delay);
    };
    // The packet cases answer on on_packet. The raw cases, with echo on, see the "burn" line on
    // on_line.
    if (c.generation >= 0x30) {
      s.on_packet = [&](const SeenPacket& p) {
        ++commands;
        if (p.resend == 0) {
          s.Reply(StatusFrame(p.seq, 0, 0));
          play(p.seq);
        } else {
          // Each resend gets still working and a fresh copy of the same script under the new
          // sequence number.
          s.Reply(StatusFrame(p.seq, 2, 0));  // still working
          play(p.seq);
        }
      };
    } else {
      s.on_line = [&](const std::string&) {
        ++commands;
        play(0);
      };
    }
    std::vector<int> progress;
    const uint64_t t0 = s.now();
    EXPECT_EQ(LinkBurn(s.client(), s.ctx, kFlash, [&](int p) { progress.push_back(p); }),
              kLinkReadTimeout);
    const uint64_t spent = s.now() - t0;
    // Every case must stop within one second past the limit.
    EXPECT_LE(spent, limit + 1000u);
    if (c.ends_at_limit) {
      EXPECT_GE(spent, limit);
    } else {
      EXPECT_LT(spent, limit);
      EXPECT_GT(commands, 1);  // asked again after the reports stopped being news
      EXPECT_EQ(progress, std::vector<int>{25});
    }
  }
}

// A burn cannot be cancelled, but it polls its caller all the while, in both
// forms, also while it asks again after silence.
TEST(LinkBurnLimitTest, PollRunsThroughTheWholeBurn) {
  for (uint32_t generation : {0x10u, 0x30u}) {
    SCOPED_TRACE(generation);
    LineScript s;
    s.ctx.link.generation = generation;
    if (generation >= 0x30) {
      s.on_packet = [&](const SeenPacket& p) {
        if (p.resend == 0) {
          // The packet form waits through five silences, resends, and is finished 1.5 s later. The
          // raw form is finished 25 s after 'O'.
          s.Reply(StatusFrame(p.seq, 0, 0));  // then silent for five waits
        } else {
          s.Reply(StatusFrame(p.seq, 3, 0), 1500);
        }
      };
    } else {
      s.on_line = [&](const std::string&) {
        s.Reply(Bytes("O"));
        s.Reply(Bytes("F"), 25000);
      };
    }
    std::vector<uint64_t> polls;
    const uint64_t t0 = s.now();
    // The poll callback stamps the virtual time of each call.
    EXPECT_EQ(LinkBurn(s.client(), s.ctx, 0x200000, nullptr, {}, [&] { polls.push_back(s.now()); }),
              kLinkOk);
    const uint64_t t1 = s.now();
    ASSERT_FALSE(polls.empty());
    // The first poll comes within one poll period of the start.
    EXPECT_LE(polls.front() - t0, uint64_t{kBurnPollMs});
    uint64_t longest = 0;
    for (std::size_t i = 1; i < polls.size(); ++i)
      longest = std::max(longest, polls[i] - polls[i - 1]);
    // The pause of 100 ms before a raw command is the longest stretch.
    EXPECT_LE(longest, 100u) << polls.size();
    // Both forms must last at least 25 s, so the poll gaps are checked over a long burn.
    EXPECT_GE(t1 - t0, 25000u);
  }
}

TEST(LinkRawBurnTest, ReportsFinishAndError) {
  struct Case {
    const char* name;
    std::vector<uint8_t> reply;
    int result;
    std::vector<int> progress;
  } cases[] = {
      {"reports and finish", Bytes("O..B1024\r\nxB2048\r\nF"), kLinkOk, {50, 100, 100}},
      {"error", Bytes("OB0512\r\nE12345678"), kLinkBurnError, {25}},
      {"error cut short", Bytes("OE123"), kLinkReadTimeout, {}},
      {"refused", Bytes("N"), kLinkTargetError, {}},
      {"silent after accept", Bytes("O"), kLinkReadTimeout, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineScript s;
    s.on_line = [&](const std::string& line) {
      EXPECT_EQ(line, "burn\r");
      s.Reply(c.reply);
    };
    std::vector<int> progress;
    EXPECT_EQ(LinkBurn(s.client(), s.ctx, 0x200000, [&](int p) { progress.push_back(p); }),
              c.result);
    EXPECT_EQ(progress, c.progress);
  }
}

}  // namespace
}  // namespace velmora
