#pragma once

#include <string>
#include <vector>

#include "model/node_template.h"

namespace velmora::testing {

// Builds NodeTemplate layouts in code, without a template header: list the
// fields in declaration order and they are placed the way the receiver's
// compiler packs them (one after another from bit 0 of word 0, no padding).
//
//   NodeTemplate t;
//   SetLayout(t, NODE_TP, {Number("frq", 16, 1), Number("sym", 16, 2)});

// One field as a template declares it, before bit placement.
struct FieldPlan {
  std::string name;
  int kind = FIELD_NUMBER;
  int width = 0;  // bits of one element (for strings: 16)
  int count = 1;  // elements of an array or units of a string; 1 for a number
  int pos = -1;   // display column, -1 for none
  int masked = 0;
};

FieldPlan Number(std::string name, int width, int pos = -1, int masked = 0);
FieldPlan String(std::string name, int units, int pos = -1, int masked = 0);
FieldPlan Array(std::string name, int width, int count, int pos = -1, int masked = 0);

// FieldLayouts with word index and bit offset filled in.
std::vector<FieldLayout> PlaceFields(const std::vector<FieldPlan>& plans);

// Replaces the layout of `kind` (declared count = number of fields).
void SetLayout(NodeTemplate& layouts, int kind, const std::vector<FieldPlan>& plans);

// The demo receiver's layouts (data/demo_template.h): TP 12 bytes, SAT 48
// bytes, PROG 164 bytes ("Audio Pid1" at byte 48, 20 audio PIDs, a second
// 20-entry array at byte 88), DEF_PROG 64 bytes.
std::vector<FieldPlan> DemoTpFields();
std::vector<FieldPlan> DemoSatFields();
std::vector<FieldPlan> DemoProgFields();
std::vector<FieldPlan> DemoDefProgFields();
NodeTemplate DemoTemplate();

}  // namespace velmora::testing
