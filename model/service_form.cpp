/*
 * Backs the service dialog: the constructor builds one box per PROG field from a fixed plan, works
 * out the list position and, in edit mode, the service's slot, then Reset fills the boxes from
 * that service or from defaults chosen by the list view's type filter. Changed keeps the video PID
 * box in step with the type and locks the PID boxes while the Service ID is non-zero. Check runs
 * before WriteBack, whose parsing relies on it. In add and insert modes WriteBack first creates
 * the node through CreateService, which sets slot_ and position_. It then writes each box's field
 * and finally raises "audio_count" through CoverAudioPids.
 */
#include "model/service_form.h"

#include <algorithm>

#include "common/parse_number.h"
#include "model/service_database.h"

namespace velmora {
namespace {

// 8191 is the largest 13-bit PID. A TV video PID stops one below it, because 8191 is the null PID
// a radio service uses.
constexpr int kMaxPid = 8191;
constexpr int kMaxTvVideoPid = 8190;
// These match the values of kServiceTypeRows: 1 is TV and 0 is Radio.
constexpr int32_t kTypeRadio = 0;
constexpr int32_t kTypeTv = 1;
// The type filter values of the list view.
constexpr int kRadioOnly = 0;
constexpr int kTvOnly = 1;

struct BoxPlan {
  std::string_view label;
  BoxKind kind;
  std::span<const ComboEntry> rows;
};
// Entry i describes box i of the Box enum. The constructor copies the entries in order, so a box's
// index into boxes_ and into kFieldNames are the same number.
constexpr BoxPlan kBoxPlans[ServiceForm::kBoxCount] = {
    {"Service name", BoxKind::kText, {}},
    {"Service type", BoxKind::kChoice, kServiceTypeRows},
    {"Video PID", BoxKind::kInteger, {}},
    {"Audio PID 1", BoxKind::kInteger, {}},
    {"Audio PID 2", BoxKind::kInteger, {}},
    {"Audio PID 3", BoxKind::kInteger, {}},
    {"PCR PID", BoxKind::kInteger, {}},
    {"Favourite group", BoxKind::kChoice, kFavoriteGroupRows},
    {"Scrambled", BoxKind::kChoice, kNoYesRows},
    {"Factory", BoxKind::kChoice, kNoYesRows},
    {"Service ID", BoxKind::kUnsigned, {}},
};

// These are the five boxes that a non-zero Service ID disables, in LoadService and in
// FollowServiceId.
constexpr int kPidBoxes[] = {ServiceForm::kVideoPid, ServiceForm::kAudioPid1,
                             ServiceForm::kAudioPid2, ServiceForm::kAudioPid3,
                             ServiceForm::kPcrPid};

// Both bounds are inclusive.
bool InRange(int32_t value, int32_t low, int32_t high) {
  return value >= low && value <= high;
}

FormProblem Problem(int box, std::string_view message) {
  return FormProblem{box, std::string(message)};
}

// The entries of a list before the first empty one.
int UsedEntries(const ServiceList& list) {
  const auto& slots = list.slots();
  return static_cast<int>(std::find(slots.begin(), slots.end(), ServiceList::kEmpty) -
                          slots.begin());
}

}  // namespace

std::array<uint8_t, kDefaultServiceImageSize> DefaultServiceImage() {
  // The {} zero-initializes the array, so every byte not set below is 0.
  std::array<uint8_t, kDefaultServiceImageSize> image{};
  image[2] = 0xA0;
  image[3] = 0x20;
  image[7] = 0x01;
  image[11] = 0x02;
  image[12] = 0xA0;
  image[18] = 0xFF;
  image[19] = 0x1F;
  image[20] = 0x50;
  image[32] = 0x30;
  return image;
}

ServiceForm::ServiceForm(Database& db, NavItem& item, int position, ServiceFormMode mode,
                         int type_filter)
    : db_(&db), item_(&item), mode_(mode), type_filter_(type_filter), position_(position) {
  for (const BoxPlan& plan : kBoxPlans) {
    FormBox b;
    b.label = plan.label;
    b.kind = plan.kind;
    b.rows = plan.rows;
    boxes_.push_back(std::move(b));
  }
  mutable_box(kName).max_length = kNameBoxLength;

  const ServiceListOwner& owner = item.services;
  // This takes the smaller of the entries before the first -1 and the owner's announced count. For
  // example, four entries before -1 with a count of 3 give 3. With no list built yet it gives 0.
  const int used = owner.services ? std::min(UsedEntries(*owner.services), owner.service_count) : 0;
  if (mode == ServiceFormMode::kAdd) {
    position_ = used;
  } else if (mode == ServiceFormMode::kInsert) {
    // Insert clamps the position into 0..used. For example, position 7 with 3 used entries becomes
    // 3, an append.
    position_ = std::clamp(position, 0, used);
  } else if (position >= 0 && position < used) {
    slot_ = owner.services->at(position);
  }
  // Reset must come last, because LoadService reads through slot_.
  Reset();
}

int ServiceForm::Column(int box) const {
  return db_->FindField(NODE_PROG, kFieldNames[static_cast<std::size_t>(box)],
                        FieldTable::kColumns);
}

std::optional<std::string> ServiceForm::Read(int box, int32_t slot) const {
  const int column = Column(box);
  // A missing column or an empty slot gives nothing, and callers then leave the box's current text
  // as it is.
  if (column < 0 || slot < 0) return std::nullopt;
  return db_->GetFieldText(NODE_PROG, slot, column);
}

void ServiceForm::Reset() {
  for (FormBox& b : boxes_) b.enabled = true;
  if (mode_ == ServiceFormMode::kEdit) {
    LoadService();
  } else {
    LoadDefaults();
  }
}

void ServiceForm::LoadDefaults() {
  const bool radio = type_filter_ == kRadioOnly;
  Put(kName, std::string(kNewServiceName));
  SelectValue(kType, radio ? kTypeRadio : kTypeTv);
  // The type can be chosen only when the filter is neither radio-only nor TV-only, for example 2
  // (both).
  Enable(kType, type_filter_ != kRadioOnly && type_filter_ != kTvOnly);
  Put(kVideoPid, radio ? NumberText(kNullPid) : "0");
  Enable(kVideoPid, !radio);
  for (int box : {kAudioPid1, kAudioPid2, kAudioPid3, kPcrPid, kServiceId}) Put(box, "0");
  SelectValue(kFavorite, 0);
  SelectValue(kScrambled, 0);
  SelectValue(kFactory, 0);
}

void ServiceForm::LoadService() {
  // What a box shows when the template lacks its field.
  Put(kName, "");
  SelectValue(kType, kTypeTv);
  for (int box : {kVideoPid, kAudioPid1, kAudioPid2, kAudioPid3, kPcrPid, kServiceId}) {
    Put(box, "0");
  }
  SelectValue(kFavorite, 0);
  SelectValue(kScrambled, 0);
  SelectValue(kFactory, 0);

  // When the text is not a whole number the selection becomes -1. WriteBack then writes nothing
  // for that box.
  const auto read_choice = [&](int box) {
    const auto text = Read(box, slot_);
    if (!text) return;
    const auto value = ParseWholeNumber(*text);
    mutable_box(box).selected = value ? this->box(box).FindValue(*value) : -1;
  };
  if (auto name = Read(kName, slot_)) Put(kName, std::move(*name));
  if (Read(kType, slot_)) {
    read_choice(kType);
    // The video PID is editable only when the stored type is TV.
    if (const auto type = box(kType).value()) Enable(kVideoPid, *type == kTypeTv);
  }
  Enable(kType, type_filter_ != kRadioOnly && type_filter_ != kTvOnly);
  if (type_filter_ == kRadioOnly) {
    Put(kVideoPid, NumberText(kNullPid));
    Enable(kVideoPid, false);
  }
  // When the field exists, this replaces the video PID text even under the radio filter; the box
  // still stays disabled.
  for (int box : {kVideoPid, kAudioPid1, kAudioPid2, kAudioPid3, kPcrPid}) {
    if (auto text = Read(box, slot_)) Put(box, std::move(*text));
  }
  for (int box : {kFavorite, kScrambled, kFactory}) read_choice(box);
  if (auto id = Read(kServiceId, slot_)) Put(kServiceId, std::move(*id));
  // A stored non-zero Service ID locks all five PID boxes, so the PIDs it was saved with are shown
  // but cannot be edited.
  if (ParseNumber(box(kServiceId).text) != 0) {
    for (int box : kPidBoxes) Enable(box, false);
  }
}

void ServiceForm::FollowServiceId() {
  // A zero Service ID enables all five PID boxes, and any other value disables them.
  const bool free_pids = ParseNumber(box(kServiceId).text) == 0;
  for (int box : kPidBoxes) Enable(box, free_pids);
}

void ServiceForm::Changed(int changed) {
  if (changed == kServiceId) {
    FollowServiceId();
    return;
  }
  if (changed != kType) return;
  const auto type = box(kType).value();
  if (type == kTypeRadio) {
    Put(kVideoPid, NumberText(kNullPid));
    Enable(kVideoPid, false);
  } else if (type == kTypeTv) {
    // The video PID of the service at the form's position: the edited one, or
    // the one a new service is inserted before (add has none).
    const ServiceListOwner& owner = item_->services;
    // In add mode position_ equals the used count, so the lookup usually gives kEmpty and the box
    // keeps its text. Insert reads the service that the new one goes before.
    const int32_t at = owner.services && position_ < owner.service_count
                           ? owner.services->at(position_)
                           : ServiceList::kEmpty;
    if (auto text = Read(kVideoPid, at)) Put(kVideoPid, std::move(*text));
    Enable(kVideoPid, true);
  }
}

FormCheck ServiceForm::Check() const {
  FormCheck check;
  // Unreadable numbers are checked first, so the parse results dereferenced below are always
  // present.
  if ((check.problem = FirstUnreadableNumber())) return check;
  if (box(kName).text.empty()) {
    check.problem = Problem(kNoBox, kEmptyChannelNameMessage);
    return check;
  }
  // A non-zero Service ID skips every PID range check.
  if (*ParseUnsignedNumber(box(kServiceId).text) != 0) return check;

  const auto number = [&](int box) { return *ParseWholeNumber(this->box(box).text); };
  const bool tv = box(kType).value() == kTypeTv;
  // Only the first failing box is reported, in this order.
  if (!InRange(number(kVideoPid), kMinPid, tv ? kMaxTvVideoPid : kMaxPid)) {
    check.problem = Problem(kVideoPid, tv ? kTvVideoPidMessage : kRadioVideoPidMessage);
  } else if (!InRange(number(kAudioPid1), kMinPid, kMaxPid)) {
    check.problem = Problem(kAudioPid1, kAudioPid1Message);
  } else if (number(kAudioPid2) != 0 && !InRange(number(kAudioPid2), kMinPid, kMaxPid)) {
    check.problem = Problem(kAudioPid2, kAudioPid2Message);
  } else if (number(kAudioPid3) != 0 && !InRange(number(kAudioPid3), kMinPid, kMaxPid)) {
    check.problem = Problem(kAudioPid3, kAudioPid3Message);
  } else if (!InRange(number(kPcrPid), kMinPid, kMaxPid)) {
    check.problem = Problem(kPcrPid, kPcrPidMessage);
  }
  return check;
}

bool ServiceForm::CreateService() {
  const FreeOrderNumber free = FirstFreeOrderNumber(*db_);
  // For example, live numbers 0, 1, 3 give 2. Numbers 0, 1, 2 give first_free -1 and largest 2, so
  // the new number is 3.
  const int number = free.first_free >= 0 ? free.first_free : free.largest + 1;
  Prompter& prompter = db_->prompter();
  const auto node = db_->image().AllocNode(NODE_PROG, db_->layouts(), prompter);
  // Nothing has been written yet, so a failure here leaves the list and the image unchanged.
  if (!node) {
    prompter.ShowMessage(kAllocProgramFailedMessage);
    return false;
  }
  const auto image = DefaultServiceImage();
  std::copy_n(image.begin(), std::min(node->bytes.size(), image.size()), node->bytes.begin());
  slot_ = node->slot;

  ServiceListOwner& owner = item_->services;
  // If no list has been built yet, an empty one is assigned so that the new slot has somewhere to
  // go.
  if (!owner.services) owner.Assign(ServiceList());
  std::vector<int32_t>& slots = owner.services->slots();
  const int used = std::min(UsedEntries(*owner.services), owner.service_count);
  position_ = std::clamp(position_, 0, used);
  // The entries a rebuild has not dropped yet stay after the ones in use.
  slots.insert(slots.begin() + position_, slot_);
  // The count covers the used entries plus the new one; the later entries lie beyond it.
  owner.service_count = used + 1;
  db_->WriteOrderNumber(NODE_PROG, slot_, static_cast<int16_t>(number));

  // Bubble the new number along the list so that the numbers stay ascending
  // and the new service takes the one that fits its place.
  const Database::OrderNumbers orders = db_->OrderNumberAccess();
  // Each pair that is out of order is swapped, and the walk continues to the end. For example,
  // with the list at 4, 6, 9 and a new service at position 0 numbered 8, the numbers become 4, 8,
  // 6, 9 and then 4, 6, 8, 9. The walk stops at an empty entry, an unreadable number or an equal
  // pair.
  for (int current = position_; current + 1 < owner.service_count; ++current) {
    const int32_t here = slots[static_cast<std::size_t>(current)];
    const int32_t next = slots[static_cast<std::size_t>(current) + 1];
    if (next == ServiceList::kEmpty) break;
    const auto a = orders.Read(here);
    const auto b = orders.Read(next);
    if (!a || !b) break;
    if (*b == *a) {
      prompter.ShowMessage(kOrderErrorMessage);
      break;
    }
    if (*b < *a) {
      orders.Write(here, *b);
      orders.Write(next, *a);
    }
  }
  return true;
}

void ServiceForm::WriteNumberBox(int box, int32_t value) {
  const int column = Column(box);
  // Nothing is written when the template lacks the field.
  if (column >= 0) {
    db_->SetFieldTextIfChanged(NODE_PROG, slot_, column, NumberText(value), 0,
                               FieldTable::kColumns);
  }
}

bool ServiceForm::WriteBack() {
  const bool creating = mode_ != ServiceFormMode::kEdit;
  if (creating && !CreateService()) return false;
  // Edit mode with an unresolved position has no slot and writes nothing.
  if (slot_ < 0) return false;
  if (creating) {
    const auto write_id = [&](int column, int32_t id) {
      if (column >= 0) {
        db_->SetFieldTextIfChanged(NODE_PROG, slot_, column, NumberText(id), 0,
                                   FieldTable::kColumns);
      }
    };
    // A transponder item writes both ids, a satellite item writes only "sat_id", and any other
    // kind writes neither.
    if (item_->kind == NAV_TP) write_id(db_->TpIdInProg(), item_->tp_id);
    if (item_->kind == NAV_TP || item_->kind == NAV_SATELLITE) {
      write_id(db_->SatIdInProg(), item_->sat_id);
    }
  }

  Prompter& prompter = db_->prompter();
  int audio_in_use = 0;  // the last audio PID box written non-zero, 1..3
  for (int box = 0; box < kBoxCount; ++box) {
    const int column = Column(box);
    // Boxes whose field the template lacks are skipped, and the writes follow the order of
    // kFieldNames.
    if (column < 0) continue;
    const FormBox& b = this->box(box);
    switch (b.kind) {
      case BoxKind::kText:
        db_->SetFieldTextIfChanged(NODE_PROG, slot_, column, b.text, 0, FieldTable::kColumns);
        break;
      case BoxKind::kChoice:
        if (const auto value = b.value()) WriteNumberBox(box, *value);
        break;
      case BoxKind::kUnsigned:
        if (const auto value = ParseUnsignedNumber(b.text)) {
          WriteNumberBox(box, static_cast<int32_t>(*value));
        }
        break;
      // The integer boxes are the five PIDs.
      default: {
        auto value = ParseWholeNumber(b.text);
        if (!value) break;
        // Only a non-zero Service ID lets such a PID past the checks.
        const bool audio = box == kAudioPid1 || box == kAudioPid2 || box == kAudioPid3;
        if (audio && *value != 0 && !InRange(*value, kMinPid, kMaxPid)) {
          constexpr std::string_view kInvalid[] = {
              kAudioPid1InvalidMessage, kAudioPid2InvalidMessage, kAudioPid3InvalidMessage};
          prompter.ShowMessage(kInvalid[box - kAudioPid1]);
          // A replaced PID is written as 0, so it does not count toward audio_in_use.
          value = 0;
        }
        WriteNumberBox(box, *value);
        // For example, audio PIDs 100, 0, 200 leave 3, and 100, 0, 0 leave 1.
        if (audio && *value != 0) audio_in_use = box - kAudioPid1 + 1;
        break;
      }
    }
  }
  CoverAudioPids(audio_in_use);
  return true;
}

void ServiceForm::CoverAudioPids(int audio_in_use) {
  // Audio PIDs beyond "audio_count" are cleared whenever all services are
  // listed and left out of the default database, so the count must reach the
  // last one the user entered. A new node starts with a count of 0.
  const int column = db_->FindField(NODE_PROG, kFieldAudioCount, FieldTable::kColumns);
  if (column < 0 || audio_in_use == 0) return;
  const auto count = db_->GetFieldNumber(NODE_PROG, slot_, column);
  // For example, a count of 1 with audio_in_use 3 writes 3. A count of 3 with 1 is left unchanged,
  // and an unreadable count writes nothing.
  if (count && *count < audio_in_use) {
    db_->SetFieldTextIfChanged(NODE_PROG, slot_, column, NumberText(audio_in_use), 0,
                               FieldTable::kColumns);
  }
}

}  // namespace velmora
