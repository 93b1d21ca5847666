#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "model/node_template.h"

namespace velmora::testing {

// A header holding the four node bodies in the usual typedef form.
inline std::string NodeHeader(const std::string& tp, const std::string& sat,
                              const std::string& prog, const std::string& def_prog) {
  return "typedef struct /*#tp_node@*/\n{\n" + tp + "\n} TP_NODE;\n" +
         "typedef struct /*#sat_node@*/\n{\n" + sat + "\n} SAT_NODE;\n" +
         "typedef struct /*#prog_node@*/\n{\n" + prog + "\n} PROG_NODE;\n" +
         "typedef struct /*#def_prog_node@*/\n{\n" + def_prog + "\n} DEF_PROG_NODE;\n";
}

// A template whose four layouts hold one field each, named "old_tp",
// "old_sat", "old_prog" and "old_def", to see which kinds an operation replaced.
inline NodeTemplate TemplateWithOldLayouts() {
  NodeTemplate tmpl;
  const char* names[] = {"old_tp", "old_sat", "old_prog", "old_def"};
  for (int kind = 0; kind < kNodeKindCount; ++kind) {
    FieldLayout f;
    f.name = names[kind];
    f.pos = 1;
    f.width = 8;
    f.total_bits = 8;
    tmpl.SetLayout(kind, {f}, 1);
  }
  return tmpl;
}

// Name of the first declared field of a kind, or "<none>".
inline std::string FirstFieldName(const NodeTemplate& tmpl, int kind) {
  const FieldList* list = tmpl.Layout(kind, FieldTable::kDeclarations);
  const FieldLayout* f = list ? list->at(0) : nullptr;
  return f ? f->name : std::string("<none>");
}

// A header in the style of the receiver firmware's node definitions: all four
// markers, bit-fields, arrays, strings, attribute comments, and comments of
// both kinds in awkward places (a `//` comment holding `}` and `;` inside a
// body, strings holding `//` and `/*`).
//
// Expected layouts:
//   SAT  5 fields, 40 bytes, columns 1..5
//   TP   7 fields, 12 bytes, columns 1..5
//   PROG 10 fields, 47 bytes, columns 1..7
//   DEF_PROG 7 fields, 42 bytes
inline const std::string kRealisticHeader = R"(/* nodes.h - record layouts of the channel database.
 * Fields with attribute comments are shown by the editor.
 */
#ifndef NODES_H
#define NODES_H

#define DB_VERSION "2.1 // beta"   // the quotes keep the slashes
static const char *kHelp = "see /* notes */ in the manual";

typedef struct /*#sat_node@*/
{
	UINT32 sat_id : 12 /*#name:Sat Id|pos:1@*/;
	UINT32 lnb_type : 4 /*#name:LNB Type|pos:3@*/;   // {universal} ; single
	UINT32 longitude : 16 /*#name:Longitude|pos:2@*/;
	UINT16 sat_name[16] /*#name:Satellite Name|type:string|pos:4@*/;
	UINT32 lnb_freq /*#name:LNB Freq|masked:1|pos:5@*/;
} SAT_NODE;

typedef struct /*#tp_node@*/
{
	UINT32 tp_id : 16 /*#name:TP Id|pos:1@*/;
	UINT32 sat_id : 12 /*#pos:0x2@*/;
	UINT32 pol : 1 /*#name:Polarity|pos:3@*/;
	UINT32 reserved : 3;
	UINT32 frequency /*#name:Frequency|pos:4@*/;
	/* symbol rate in kS/s;
	   range 1000..45000 } */
	UINT16 symbol_rate /*#name:Symbol Rate|pos:5@*/;
	UINT16 fec;
} TP_NODE;

typedef struct /*#prog_node@*/
{
	UINT32 prog_id : 16 /*#pos:1@*/;
	UINT32 tp_id : 16;
	UINT16 name[17] /*#name:Service Name|type:string|pos:2@*/;
	UINT16 video_pid : 13 /*#name:Video Pid|pos:3@*/;
	UINT16 av_flag : 1 /*#name:TV/Radio|pos:4@*/;
	UINT16 lock : 1 /*#name:Lock|pos:5|masked:1@*/;
	UINT16 skip : 1;
	UINT16 audio_pid[3] /*#name:Audio Pid1|pos:6@*/;
	unsigned char volume : 6 /*#name:Volume|pos:7@*/;
	unsigned char audio_ch : 2;
} PROG_NODE;

typedef struct /*#def_prog_node@*/
{
	UINT32 prog_id : 16;
	UINT32 tp_id : 16;
	UINT16 name[17] /*#name:Service Name|type:string@*/;
	UINT16 video_pid : 13;
	UINT16 av_flag : 1;
	UINT16 reserved : 2;
	UINT16 audio_pid;
} DEF_PROG_NODE;

#endif
)";

// Deterministic pseudo-random numbers for the mutation tests (xorshift64*), so
// that a failing case can be replayed from its iteration number.
class MutationRng {
 public:
  explicit MutationRng(unsigned long long seed) : state_(seed ? seed : 1) {}
  unsigned long long Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
  }
  // A number in [0, bound); 0 when bound is 0.
  std::size_t Below(std::size_t bound) {
    return bound ? static_cast<std::size_t>(Next() % bound) : 0;
  }

 private:
  unsigned long long state_;
};

// A copy of some bytes in a heap block of exactly their size, so that the
// address sanitizer reports a read even one byte past their end (a std::string
// or std::vector usually has spare capacity there that it does not guard).
class ExactBuffer {
 public:
  explicit ExactBuffer(std::string_view text)
      : size_(text.size()), data_(std::make_unique<char[]>(text.size())) {
    if (size_) std::memcpy(data_.get(), text.data(), size_);
  }
  explicit ExactBuffer(std::span<const uint8_t> bytes)
      : ExactBuffer(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) {}
  std::string_view view() const { return {data_.get(), size_}; }
  std::span<const uint8_t> bytes() const {
    return {reinterpret_cast<const uint8_t*>(data_.get()), size_};
  }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> data_;
};

}  // namespace velmora::testing
