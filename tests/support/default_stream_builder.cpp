/*
 * Writes default database streams by hand for tests. Demo SAT, TP and PROG nodes are filled with
 * RecordBuilder against the demo layouts. EncodeStream then nests them satellite by satellite and
 * transponder by transponder, with a little-endian 16-bit count before each list. Each service
 * node is shortened by CompactServiceRecord to its first A audio entries before being appended.
 * The ordered format adds a magic, version and total at the front and an order number before every
 * service record.
 */
#include "tests/support/default_stream_builder.h"

#include "tests/support/region_builder.h"

namespace velmora::testing {
namespace {

// Writes the low byte first and keeps only the low 16 bits, so 0x1234 becomes 34 12.
void PutLe16(std::vector<uint8_t>& out, int value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

void Append(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

std::vector<uint8_t> DemoSatNode(const NodeTemplate& t, std::u16string name, int sat_id) {
  RecordBuilder r(t, NODE_SAT);
  // Set and SetText throw for a field the layout lacks, so these demo nodes need layouts such as
  // DemoTemplate.
  r.SetText("satname", name).Set("sat_id", sat_id).Set("lnb_low", 9750).Set("lnb_high", 10600);
  return r.bytes();
}

std::vector<uint8_t> DemoTpNode(const NodeTemplate& t, int frq, int pol, int sym, int tp_id) {
  RecordBuilder r(t, NODE_TP);
  r.Set("frq", frq).Set("pol", pol).Set("sym", sym).Set("tp_id", tp_id).Set("sat_id", 77);
  r.Set("fec", 5);
  return r.bytes();
}

std::vector<uint8_t> DemoProgNode(const NodeTemplate& t, std::u16string name, int audio_count,
                                  int type) {
  RecordBuilder r(t, NODE_PROG);
  r.SetText("Service Name", name).Set("audio_count", audio_count).Set("Service Type", type);
  r.Set("sat_id", 77).Set("tp_id", 900).Set("Video Pid", 0x1FF).Set("Service ID", 4242);
  r.Set("Audio Pid1", 0x101).Set("Audio Pid2", 0x102).Set("Audio Pid3", 0x103);
  // Element i is 0x104 + i, which continues Audio Pid1..3, so audio PID n is 0x100 + n for n from
  // 1 to 20.
  for (int i = 0; i < 17; ++i) r.Set("audio_pid_more", 0x104 + i, i);
  // Element i is 0x201 + i, so language n (counting from 1) is 0x200 + n.
  for (int i = 0; i < 20; ++i) r.Set("audio_lang", 0x201 + i, i);
  r.Set("teletext_pid", 0x301).Set("reserved2", 0x302).Set("reserved3", 0x0A0B0C0D, 7);
  return r.bytes();
}

// With the demo PROG layout e is 48, the byte where Audio Pid1 starts. The 20 PIDs take 40 bytes,
// the languages take the next 40, and teletext, reserved2 and reserved3 take the last 36. For a =
// 2 the result is bytes 0..47, 48..51, 88..91 and 128..163, so 48 + 4 + 4 + 36 = 92 bytes.
std::vector<uint8_t> CompactServiceRecord(std::span<const uint8_t> node, int e, int a) {
  std::vector<uint8_t> out;
  const auto at = [&](int from, int count) {
    return node.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(count));
  };
  Append(out, at(0, e));
  Append(out, at(e, 2 * a));
  Append(out, at(e + 40, 2 * a));
  Append(out, at(e + 80, 36));
  return out;
}

std::vector<uint8_t> EncodeStream(const StreamPlan& plan) {
  std::vector<uint8_t> out;
  // Services are counted first because the ordered header's total defaults to this number.
  int services = 0;
  for (const auto& s : plan.satellites) {
    for (const auto& t : s.transponders) services += static_cast<int>(t.services.size());
  }
  if (plan.ordered) {
    out.push_back(0xFE);
    out.push_back(0xEF);
    PutLe16(out, plan.version);
    // A set total replaces the count, which lets a test write a total that disagrees with the
    // records.
    PutLe16(out, plan.total.value_or(static_cast<int16_t>(services)));
  }
  PutLe16(out, static_cast<int>(plan.satellites.size()));
  for (const auto& s : plan.satellites) {
    Append(out, s.node);
    PutLe16(out, static_cast<int>(s.transponders.size()));
    for (const auto& t : s.transponders) {
      Append(out, t.node);
      PutLe16(out, static_cast<int>(t.services.size()));
      for (const auto& p : t.services) {
        // The order number goes directly before its compacted record, and only in the ordered
        // format.
        if (plan.ordered) PutLe16(out, p.order);
        Append(out, CompactServiceRecord(p.node, plan.audio_offset, p.audio_count));
      }
    }
  }
  return out;
}

}  // namespace velmora::testing
