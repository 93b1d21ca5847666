// Field access through layouts that come from a compiled template, whose seven
// numbers per field (kind, masked, pos, width, total bits, bit offset, word
// index) are all untrusted: reads and writes of a record held apart, detached
// reads, and the same record as the one node of every table of a region.
//
// Input: u16 (little-endian) n, n bytes of compiled template, then the record.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "fuzz/database_checks.h"
#include "fuzz/fuzz_support.h"
#include "model/compiled_template.h"
#include "model/database.h"
#include "model/database_image.h"
#include "model/node_record.h"

using namespace velmora;

namespace {

void RecordAccess(const NodeTemplate& layouts, std::span<const uint8_t> record) {
  static const std::string kTexts[] = {"", "0x7fffffff", "12", "héllo", std::string(70, 'z')};
  for (int kind : fuzz::kKinds) {
    for (FieldTable table : {FieldTable::kDeclarations, FieldTable::kColumns}) {
      const FieldList* list = layouts.Layout(kind, table);
      const int count = list ? static_cast<int>(std::min<std::size_t>(list->size(), 64)) : 0;
      for (int i = -1; i <= count; ++i) {
        (void)GetDetachedFieldText(layouts, kind, record, i);
        const FieldLayout* field = list ? list->at(i) : nullptr;
        if (field == nullptr) continue;
        (void)FieldEnd(*field);
        for (int element : fuzz::kElements) {
          (void)ReadFieldText(record, *field, element, ArrayRead::kElement);
          (void)ReadFieldNumber(record, *field, element);
          std::vector<uint8_t> copy(record.begin(), record.end());
          for (const std::string& text : kTexts) (void)WriteFieldText(copy, *field, text, element);
          (void)WriteFieldNumber(copy, *field, -5, element);
        }
        (void)ReadFieldText(record, *field, 0, ArrayRead::kRawBytes);
      }
    }
  }
  (void)StringFieldText(record);
  std::vector<uint8_t> copy(record.begin(), record.end());
  EncodeStringField("Astra 19.2°E", copy);
}

// The record as the one live node of all three tables, headers after it.
std::vector<uint8_t> RegionWith(std::span<const uint8_t> record) {
  std::vector<uint8_t> region(record.begin(), record.end());
  const std::string_view ids[] = {kServiceTableId, kTransponderTableId, kSatelliteTableId};
  for (std::string_view id : ids) {
    region.insert(region.end(), kTableMagic.begin(), kTableMagic.end());
    region.insert(region.end(), id.begin(), id.end());
    const uint8_t fixed[] = {0, 0, 1, 0, 0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12};
    region.insert(region.end(), std::begin(fixed), std::end(fixed));
  }
  region.resize(region.size() + 256, kErasedByte);
  return region;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t compiled_size = std::min<std::size_t>(LoadLe16(data), size - 2);
  const std::span<const uint8_t> compiled(data + 2, compiled_size);
  const std::span<const uint8_t> record(data + 2 + compiled_size, size - 2 - compiled_size);

  NodeTemplate layouts;
  LoadCompiledTemplate(compiled, layouts);
  RecordAccess(layouts, record);

  fuzz::QuietPrompter prompter;
  Database db(layouts, prompter);
  if (db.image().parserdb(RegionWith(record), prompter) != 0) return 0;
  fuzz::ReadAll(db);
  fuzz::WriteAll(db);
  if (db.image().Rearrange(RearrangeMode::kWorkingRenumber, layouts, prompter) == 0) return 0;
  fuzz::ReadAll(db);
  fuzz::Browse(db);
  return 0;
}
