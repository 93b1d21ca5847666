/*
 * Edits one SAT record through the satellite dialog's eleven boxes, built in Box order from
 * kBoxPlans. Reset fills defaults and, in edit mode, lays the stored fields over them; Changed
 * refills the frequency lists when the LNB type changes; Check validates the boxes; WriteBack,
 * called after a passed check, allocates the record in new mode and writes each field that
 * differs. Every field goes through Column, so a field the SAT column table lacks is skipped in
 * both directions. EncodeOrbit and DecodeOrbit convert between the longitude boxes and the stored
 * tenths of a degree.
 */
#include "model/satellite_form.h"

#include <cmath>
#include <cstdio>

namespace velmora {
namespace {

constexpr int32_t kMaxPosition = 59;
constexpr double kMaxLongitude = 180.0;
// Used by WriteBack to split a DiSEqC row value: the type comes from bits 16..18 after the shift,
// and the port from the low four bits.
constexpr int32_t kDiseqcTypeMask = 7;
constexpr int32_t kDiseqcPortMask = 15;
// Keeps the shifted type within bits 0..18 when LoadSatellite builds a row value, so types up to 7
// survive and higher bits are dropped.
constexpr uint32_t kDiseqcRowMask = 0x7FFFF;

constexpr std::string_view kFieldLnbType = "lnb_type";
constexpr std::string_view kFieldLnbLow = "lnb_low";
constexpr std::string_view kFieldLnbHigh = "lnb_high";
constexpr std::string_view kFieldPosition = "position";
constexpr std::string_view kFieldOrbit = "sat_orbit";
constexpr std::string_view kFieldDiseqcType = "DiSEqC_type";
constexpr std::string_view kFieldDiseqcPort = "DiSEqC_port";
constexpr std::string_view kField22k = "k22";
constexpr std::string_view kField12Volt = "v12";
constexpr std::string_view kFieldToneBurst = "toneburst";

struct BoxPlan {
  std::string_view label;
  BoxKind kind;
  std::span<const ComboEntry> rows;
};
// Entries must follow the Box enum order, because the constructor pushes boxes in this order and
// later code reaches them by enum value. An empty row span leaves a choice list to be filled
// later, as FillFrequencies does for the two frequency lists.
constexpr BoxPlan kBoxPlans[SatelliteForm::kBoxCount] = {
    {"Satellite name", BoxKind::kText, {}},
    {"LNB type", BoxKind::kChoice, kLnbTypeRows},
    {"First local-oscillator frequency", BoxKind::kChoice, {}},
    {"Second local-oscillator frequency", BoxKind::kChoice, {}},
    {"Satellite position", BoxKind::kInteger, {}},
    {"Satellite longitude", BoxKind::kDecimal, {}},
    {"East/West", BoxKind::kChoice, kEastWestRows},
    {"DiSEqC", BoxKind::kChoice, kDiseqcRows},
    {"22K", BoxKind::kChoice, k22kRows},
    {"0 / 12V", BoxKind::kChoice, k12VoltRows},
    {"Tone burst", BoxKind::kChoice, kToneBurstRows},
};

// The frequencies a type selects when it is chosen: (first, second); 0 means
// the second list is emptied and disabled.
struct LnbDefaults {
  int32_t type;
  int32_t low;
  int32_t high;
};
// Only these three types change the frequency lists. For example, Universal selects 9750 first and
// 10600 second, while Standard empties and disables the second list.
constexpr LnbDefaults kLnbDefaults[] = {
    {kLnbStandard, 5150, 0}, {kLnbUser, 5150, 5750}, {kLnbUniversal, 9750, 10600}};

FormProblem Problem(int box, std::string_view message) {
  return FormProblem{box, std::string(message)};
}

}  // namespace

int32_t EncodeOrbit(const Longitude& longitude) {
  // Example: 30.5 West is 305 tenths, stored as 3600 - 305 = 3295; 30.5 East is stored as 305. Any
  // digit past the first decimal is dropped.
  const auto tenths = static_cast<int32_t>(std::trunc(longitude.degrees * 10.0));
  return longitude.west ? kOrbitFullCircle - tenths : tenths;
}

std::optional<Longitude> DecodeOrbit(int32_t stored) {
  // The split is at 1800: 0..1800 read as East and 1801..3600 as West. So 1801 gives 179.9 West,
  // 3600 gives 0.0 West, and 3295 gives about 30.5 West, which LongitudeText shows as 30.5.
  if (stored < 0 || stored > kOrbitFullCircle) return std::nullopt;
  if (stored <= kOrbitEastEnd) return Longitude{stored * 0.1, false};
  return Longitude{(kOrbitFullCircle - stored) * 0.1, true};
}

std::string LongitudeText(double degrees) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", degrees);
  return text;
}

std::span<const ComboEntry> LocalOscillatorRows(int32_t /*lnb_type*/) {
  return kLocalOscillatorRows;
}

SatelliteForm::SatelliteForm(Database& db, IdUsage& ids, NavItem& item, NavFormMode mode)
    : db_(&db), ids_(&ids), item_(&item), mode_(mode) {
  for (const BoxPlan& plan : kBoxPlans) {
    FormBox b;
    b.label = plan.label;
    b.kind = plan.kind;
    b.rows = plan.rows;
    boxes_.push_back(std::move(b));
  }
  // The constructor ends with Reset, so a newly built form is already filled.
  mutable_box(kName).max_length = kNameBoxLength;
  Reset();
}

int SatelliteForm::Column(std::string_view field) const {
  // Returns -1 when the SAT column table is absent or lacks the field; every read and write below
  // then skips that field.
  return db_->FindField(NODE_SAT, field, FieldTable::kColumns);
}

std::optional<int32_t> SatelliteForm::ReadNumber(std::string_view field) const {
  const int column = Column(field);
  if (column < 0) return std::nullopt;
  const auto text = db_->GetFieldText(NODE_SAT, item_->record, column);
  if (!text) return std::nullopt;
  // Gives nothing when the field is absent, has no text for this record, or its text is not a
  // whole number; the caller then keeps the box as it is.
  return ParseWholeNumber(*text);
}

void SatelliteForm::WriteNumber(std::string_view field, int32_t value) {
  const int column = Column(field);
  // A missing column writes nothing. Otherwise the value goes through its text form and is written
  // only when it differs.
  if (column >= 0) {
    db_->SetFieldTextIfChanged(NODE_SAT, item_->record, column, NumberText(value), 0,
                               FieldTable::kColumns);
  }
}

void SatelliteForm::FillFrequencies(int32_t lnb_type) {
  // An LNB type not in kLnbDefaults leaves both lists untouched.
  for (const LnbDefaults& d : kLnbDefaults) {
    if (d.type != lnb_type) continue;
    SetRows(kLowFrequency, LocalOscillatorRows(lnb_type));
    SelectValue(kLowFrequency, d.low);
    if (d.high == 0) {
      SetRows(kHighFrequency, {});
      Enable(kHighFrequency, false);
    } else {
      Enable(kHighFrequency, true);
      SetRows(kHighFrequency, LocalOscillatorRows(lnb_type));
      SelectValue(kHighFrequency, d.high);
    }
  }
}

void SatelliteForm::Reset() {
  // All boxes are enabled first, which undoes an earlier disable of the second frequency list; the
  // steps below disable it again only for a Standard layout.
  for (FormBox& b : boxes_) b.enabled = true;
  LoadDefaults();
  // Edit mode lays the stored record over the defaults, so a field the template lacks keeps its
  // default.
  if (mode_ == NavFormMode::kNew) {
    item_->label = std::string(kNewSatelliteName);
  } else {
    LoadSatellite();
  }
}

void SatelliteForm::LoadDefaults() {
  Put(kName, mode_ == NavFormMode::kNew ? std::string(kNewSatelliteName) : std::string());
  SelectValue(kLnbType, kLnbStandard);
  FillFrequencies(kLnbStandard);
  Put(kPosition, "0");
  Put(kLongitude, LongitudeText(0.0));
  SelectValue(kEastWest, 0);
  SelectValue(kDiseqc, 0);
  SelectValue(k22k, 0);
  SelectValue(k12Volt, 0);
  SelectValue(kToneBurst, 0);
}

void SatelliteForm::LoadSatellite() {
  // The name comes from the navigator label, not from the record.
  Put(kName, item_->label);
  // The lists as they are before the stored type is known: the Standard table
  // without a selection, the second list empty.
  SetRows(kLowFrequency, LocalOscillatorRows(kLnbStandard));
  SetRows(kHighFrequency, {});
  Enable(kHighFrequency, false);

  const auto lnb_type = ReadNumber(kFieldLnbType);
  if (lnb_type) SelectValue(kLnbType, *lnb_type);
  // A missing or Standard type keeps the single first list. A stored type other than 0, 16 or 32
  // leaves the lists as set above, with no frequency selected.
  if (!lnb_type || *lnb_type == kLnbStandard) {
    if (const auto low = ReadNumber(kFieldLnbLow)) SelectValue(kLowFrequency, *low);
  } else if (*lnb_type == kLnbUser || *lnb_type == kLnbUniversal) {
    SetRows(kLowFrequency, LocalOscillatorRows(*lnb_type));
    SetRows(kHighFrequency, LocalOscillatorRows(*lnb_type));
    Enable(kHighFrequency, true);
    if (const auto low = ReadNumber(kFieldLnbLow)) SelectValue(kLowFrequency, *low);
    if (const auto high = ReadNumber(kFieldLnbHigh)) SelectValue(kHighFrequency, *high);
  }

  const int position_column = Column(kFieldPosition);
  if (position_column >= 0) {
    // The position is shown as its stored text; Check later decides whether it parses as a whole
    // number.
    if (auto text = db_->GetFieldText(NODE_SAT, item_->record, position_column)) {
      Put(kPosition, std::move(*text));
    }
  }
  if (const auto orbit = ReadNumber(kFieldOrbit)) {
    // An orbit outside 0..3600 leaves the East/West and longitude boxes at their defaults.
    if (const auto longitude = DecodeOrbit(*orbit)) {
      SelectValue(kEastWest, longitude->west ? 1 : 0);
      Put(kLongitude, LongitudeText(longitude->degrees));
    } else {
      db_->prompter().ShowMessage(kBadOrbitMessage);
    }
  }

  const int32_t type = ReadNumber(kFieldDiseqcType).value_or(0);
  const int32_t port = ReadNumber(kFieldDiseqcPort).value_or(0);
  // Example: type 3 and port 5 give 3 × 65536 | 5 = 0x30005, the "6/8" row.
  const uint32_t row = (static_cast<uint32_t>(type) * kDiseqcTypeUnit) & kDiseqcRowMask;
  SelectValue(kDiseqc, static_cast<int32_t>(row) | (port & kDiseqcPortMask));

  const std::pair<int, std::string_view> choices[] = {
      {k22k, kField22k}, {k12Volt, kField12Volt}, {kToneBurst, kFieldToneBurst}};
  for (const auto& [box_index, field] : choices) {
    if (const auto value = ReadNumber(field)) SelectValue(box_index, *value);
  }
}

void SatelliteForm::Changed(int changed) {
  if (changed != kLnbType) return;
  if (const auto type = box(kLnbType).value()) FillFrequencies(*type);
}

FormCheck SatelliteForm::Check() const {
  FormCheck check;
  // An unreadable number box ends the check at once. This is what lets the parsed position and
  // longitude below be dereferenced without a test.
  if ((check.problem = FirstUnreadableNumber())) return check;
  // A missing parent is only a notice; the remaining checks still run.
  if (item_->parent == nullptr) check.notices.emplace_back(kNoParentMessage);
  const std::string& name = box(kName).text;
  const int32_t position = *ParseWholeNumber(box(kPosition).text);
  const double longitude = *ParseDecimalNumber(box(kLongitude).text);
  // The checks run in this order and only the first failure is kept. An empty name points at no
  // box (kNoBox).
  if (name.empty()) {
    check.problem = Problem(kNoBox, kEmptySatelliteNameMessage);
  } else if (Navigator::HasSiblingLabel(item_->parent, name, false, item_)) {
    check.problem = Problem(kName, kSatelliteNameExistsMessage);
  } else if (position < 0 || position > kMaxPosition) {
    check.problem = Problem(kPosition, kSatellitePositionMessage);
  } else if (longitude < 0.0 || longitude > kMaxLongitude) {
    check.problem = Problem(kLongitude, kSatelliteLongitudeMessage);
  }
  return check;
}

bool SatelliteForm::WriteBack() {
  if (mode_ == NavFormMode::kNew) {
    // A failed allocation returns before anything is written, so the item keeps its old record and
    // id.
    const auto node = db_->image().AllocNode(NODE_SAT, db_->layouts(), db_->prompter());
    if (!node) {
      db_->prompter().ShowMessage(kAllocSatelliteFailedMessage);
      return false;
    }
    item_->record = node->slot;
    item_->sat_id = ids_->NewSatelliteId();
  }
  const int32_t slot = item_->record;
  // The satellite id is written in both modes; in new mode it is the id just taken.
  WriteNumber(kFieldSatId, item_->sat_id);

  const std::string& name = box(kName).text;
  item_->label = name;
  const int name_column = db_->SatNameInSat();
  if (name_column >= 0) {
    db_->SetFieldTextIfChanged(NODE_SAT, slot, name_column, name, 0, FieldTable::kColumns);
  }

  const auto write_choice = [&](std::string_view field, int box_index) {
    if (const auto value = box(box_index).value()) WriteNumber(field, *value);
  };
  write_choice(kFieldLnbType, kLnbType);
  write_choice(kFieldLnbLow, kLowFrequency);
  write_choice(kFieldLnbHigh, kHighFrequency);
  if (const auto position = ParseWholeNumber(box(kPosition).text)) {
    WriteNumber(kFieldPosition, *position);
  }
  const auto degrees = ParseDecimalNumber(box(kLongitude).text);
  const auto east_west = box(kEastWest).selected;
  // A negative East/West selection means no row is chosen, and "sat_orbit" is then left as stored.
  if (degrees && east_west >= 0) {
    WriteNumber(kFieldOrbit, EncodeOrbit(Longitude{*degrees, east_west == 1}));
  }
  if (const auto diseqc = box(kDiseqc).value()) {
    // Example: 0x30005 writes type 3 and port 5.
    WriteNumber(kFieldDiseqcType, (*diseqc >> 16) & kDiseqcTypeMask);
    WriteNumber(kFieldDiseqcPort, *diseqc & kDiseqcPortMask);
  }
  write_choice(kField22k, k22k);
  write_choice(kField12Volt, k12Volt);
  write_choice(kFieldToneBurst, kToneBurst);
  return true;
}

}  // namespace velmora
