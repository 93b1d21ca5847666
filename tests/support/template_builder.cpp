/*
 * Builds NodeTemplate layouts for tests from short field lists. Number, String and Array make
 * FieldPlans. PlaceFields packs them back to back in declaration order into 32-bit words, giving
 * each field its word index and starting bit, and SetLayout installs the result for one node kind.
 * DemoTemplate puts together the TP, SAT, PROG and DEF_PROG layouts that the stream and channel
 * builders are written against.
 */
#include "tests/support/template_builder.h"

#include <utility>

namespace velmora::testing {

FieldPlan Number(std::string name, int width, int pos, int masked) {
  // A plain number is one element of `width` bits.
  return FieldPlan{std::move(name), FIELD_NUMBER, width, 1, pos, masked};
}

FieldPlan String(std::string name, int units, int pos, int masked) {
  // A string is `units` elements of 16 bits each.
  return FieldPlan{std::move(name), FIELD_STRING, 16, units, pos, masked};
}

FieldPlan Array(std::string name, int width, int count, int pos, int masked) {
  return FieldPlan{std::move(name), FIELD_ARRAY, width, count, pos, masked};
}

std::vector<FieldLayout> PlaceFields(const std::vector<FieldPlan>& plans) {
  std::vector<FieldLayout> fields;
  int word = 0;
  int bit = 0;
  for (const FieldPlan& s : plans) {
    FieldLayout f;
    f.name = s.name;
    f.kind = s.kind;
    f.masked = s.masked;
    f.pos = s.pos;
    f.width = s.width;
    // Strings and arrays take width × count bits: Service Name is 16 × 17 = 272.
    f.total_bits = s.kind == FIELD_NUMBER ? s.width : s.width * s.count;
    f.word_index = word;
    f.bit_offset = bit;
    // There is no padding, and fields may cross word boundaries. Service Name at word 3 bit 0
    // moves the next field to word 11 bit 16.
    word += (bit + f.total_bits) / 32;
    bit = (bit + f.total_bits) % 32;
    fields.push_back(std::move(f));
  }
  return fields;
}

void SetLayout(NodeTemplate& layouts, int kind, const std::vector<FieldPlan>& plans) {
  // The field count handed over is the number of plans, which is also the number of placed fields.
  layouts.SetLayout(kind, PlaceFields(plans), static_cast<int>(plans.size()));
}

std::vector<FieldPlan> DemoTpFields() {
  // 96 bits in all, three whole words.
  return {Number("frq", 16, 1),    Number("sym", 16, 2), Number("tp_id", 16, 4),
          Number("sat_id", 16, 5), Number("pol", 1, 3),  Number("fec", 3),
          Number("reserved", 28)};
}

std::vector<FieldPlan> DemoSatFields() {
  // 384 bits in all, twelve words. satname alone fills words 0..7 and half of word 8.
  return {String("satname", 17, 1),    Number("sat_id", 16, 2),  Number("sat_orbit", 12, 7),
          Number("lnb_type", 6, 3),    Number("position", 6, 6), Number("DiSEqC_type", 3, 8),
          Number("DiSEqC_port", 4, 9), Number("k22", 1, 10),     Number("v12", 1, 11),
          Number("toneburst", 2, 12),  Number("reserved1", 13),  Number("lnb_low", 16, 4),
          Number("lnb_high", 16, 5),   Number("reserved2", 16)};
}

std::vector<FieldPlan> DemoProgFields() {
  // 1312 bits in all, which is 164 bytes. Audio Pid1 falls at byte 48, the default StreamPlan
  // audio_offset.
  return {Number("sat_id", 16, 12, 1),     Number("tp_id", 16, 13, 1),
          Number("Service Type", 1, 2),    Number("Scramble", 1, 10),
          Number("Factory", 1, 11),        Number("audio_count", 5, 14, 1),
          Number("Favorite Group", 8, 9),  Number("Service ID", 16, 8),
          Number("Video Pid", 13, 3),      Number("PCR Pid", 13, 7),
          Number("reserved1", 6),          String("Service Name", 17, 1),
          Number("PMT Pid", 16, 15),       Number("Audio Pid1", 16, 4),
          Number("Audio Pid2", 16, 5),     Number("Audio Pid3", 16, 6),
          Array("audio_pid_more", 16, 17), Array("audio_lang", 16, 20),
          Number("teletext_pid", 16),      Number("reserved2", 16),
          Array("reserved3", 32, 8)};
}

std::vector<FieldPlan> DemoDefProgFields() {
  // 512 bits in all, sixteen words.
  return {Number("sat_id", 16),     Number("tp_id", 16),        Number("Service Type", 1),
          Number("Scramble", 1),    Number("audio_count", 5),   Number("reserved1", 9),
          Number("Service ID", 16), Number("Video Pid", 13),    Number("PCR Pid", 13),
          Number("reserved2", 6),   String("Service Name", 17), Array("audio_pid", 16, 3),
          Array("reserved3", 32, 3)};
}

NodeTemplate DemoTemplate() {
  NodeTemplate t;
  SetLayout(t, NODE_TP, DemoTpFields());
  SetLayout(t, NODE_SAT, DemoSatFields());
  SetLayout(t, NODE_PROG, DemoProgFields());
  SetLayout(t, NODE_DEF_PROG, DemoDefProgFields());
  return t;
}

}  // namespace velmora::testing
