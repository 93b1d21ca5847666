/*
 * Backs the transponder dialog. The constructor sets up the four boxes, Reset fills them from the
 * item's TP record (or with zeros in new mode), Check validates them, and WriteBack stores them.
 * Every field read or write goes through Column, which looks the field up in the TP column table
 * each time, so a field the template lacks is skipped rather than causing a failure. WriteBack
 * expects a passed Check. It allocates the node in new mode, writes the ids and numbers, and
 * finally replaces the item's label with the candidate label built from the boxes.
 */
#include "model/transponder_form.h"

#include <cstdio>

namespace velmora {
namespace {

// Inclusive bounds used by Check; they match the ranges quoted in kFrequencyMessage and
// kSymbolRateMessage.
constexpr int32_t kMinFrequency = 3000;
constexpr int32_t kMaxFrequency = 13450;
constexpr int32_t kMinSymbolRate = 1000;
constexpr int32_t kMaxSymbolRate = 45000;

FormProblem Problem(int box, std::string_view message) {
  return FormProblem{box, std::string(message)};
}

}  // namespace

std::string TransponderCandidateLabel(std::string_view label, int32_t frq, int32_t pol,
                                      int32_t sym) {
  // Only the prefix before the first "TP" is kept. For example, "[ 2 ]  TP_11836_H_27500" with frq
  // 11836, pol 1 and sym 27500 becomes "[ 2 ]  TP_11836_V_27500"; a label without "TP" contributes
  // an empty prefix.
  const auto at = label.find("TP");
  std::string text(at == std::string_view::npos ? std::string_view() : label.substr(0, at));
  char tail[64];
  std::snprintf(tail, sizeof tail, "TP_%d_%c_%d", frq, pol != 0 ? 'V' : 'H', sym);
  return text + tail;
}

TransponderForm::TransponderForm(Database& db, IdUsage& ids, NavItem& item, NavFormMode mode)
    : db_(&db), ids_(&ids), item_(&item), mode_(mode) {
  // The boxes must exist before mutable_box is used. Reset at the end then fills them, so a new
  // form already shows the record's values or zeros.
  boxes_.resize(kBoxCount);
  mutable_box(kName).label = "Transponder name";
  mutable_box(kFrequency).label = "Frequency (MHz)";
  mutable_box(kFrequency).kind = BoxKind::kInteger;
  mutable_box(kPolarisation).label = "Polarisation";
  mutable_box(kPolarisation).kind = BoxKind::kChoice;
  mutable_box(kPolarisation).rows = kPolarisationRows;
  mutable_box(kSymbolRate).label = "Symbol rate (kS/s)";
  mutable_box(kSymbolRate).kind = BoxKind::kInteger;
  Reset();
}

int TransponderForm::Column(std::string_view field) const {
  return db_->FindField(NODE_TP, field, FieldTable::kColumns);
}

// Text that is not a whole number reads as 0, which Check's range test would reject if
// FirstUnreadableNumber had not already stopped it.
int32_t TransponderForm::Number(int box_index) const {
  return ParseWholeNumber(box(box_index).text).value_or(0);
}

void TransponderForm::Reset() {
  // Every box is re-enabled first and the name is disabled again at the end, so repeated resets
  // leave the same state.
  for (FormBox& b : boxes_) b.enabled = true;
  Put(kFrequency, "0");
  SelectValue(kPolarisation, 0);
  Put(kSymbolRate, "0");
  // In new mode there is no record to read yet, so only the label is reset, built from zero
  // frequency, polarisation and symbol rate.
  if (mode_ == NavFormMode::kNew) {
    item_->label = TransponderLabel(item_->tp_id, 0, 0, 0);
  } else {
    const std::pair<int, std::string_view> fields[] = {
        {kFrequency, kFieldFrq}, {kPolarisation, kFieldPol}, {kSymbolRate, kFieldSym}};
    for (const auto& [box_index, field] : fields) {
      const int column = Column(field);
      // A field missing from the template, or one without text, leaves its box at the zero set
      // above.
      if (column < 0) continue;
      auto text = db_->GetFieldText(NODE_TP, item_->record, column);
      if (!text) continue;
      if (box_index == kPolarisation) {
        const auto value = ParseWholeNumber(*text);
        // Polarisation text that is not a number leaves no row selected (-1); otherwise the row
        // holding that value is selected.
        mutable_box(kPolarisation).selected = value ? box(kPolarisation).FindValue(*value) : -1;
      } else {
        Put(box_index, std::move(*text));
      }
    }
  }
  // The name box always mirrors the item's label and is shown only, never edited.
  Put(kName, item_->label);
  Enable(kName, false);
}

std::string TransponderForm::CandidateLabel() const {
  // Polarisation counts as 0 (H) when the template has no pol field, matching WriteBack, which
  // then writes no pol.
  const int32_t pol = Column(kFieldPol) >= 0 ? box(kPolarisation).value().value_or(0) : 0;
  return TransponderCandidateLabel(item_->label, Number(kFrequency), pol, Number(kSymbolRate));
}

FormCheck TransponderForm::Check() const {
  FormCheck check;
  // An unreadable number ends the check at once, before the notice and range tests.
  if ((check.problem = FirstUnreadableNumber())) return check;
  // A missing parent only adds a notice; it does not set a problem.
  if (item_->parent == nullptr) check.notices.emplace_back(kNoParentMessage);
  const int32_t frq = Number(kFrequency);
  const int32_t sym = Number(kSymbolRate);
  // Only the first failing test is reported: frequency first, then symbol rate, then the duplicate
  // label.
  if (frq < kMinFrequency || frq > kMaxFrequency) {
    check.problem = Problem(kFrequency, kFrequencyMessage);
  } else if (sym < kMinSymbolRate || sym > kMaxSymbolRate) {
    check.problem = Problem(kSymbolRate, kSymbolRateMessage);
  } else if (Navigator::HasSiblingLabel(item_->parent, CandidateLabel(), true, item_)) {
    check.problem = Problem(kNoBox, kTransponderExistsMessage);
  }
  return check;
}

bool TransponderForm::WriteBack() {
  if (mode_ == NavFormMode::kNew) {
    // Allocation comes before any write, so a failure leaves the record untouched. The new node's
    // slot becomes the record, and only then is a transponder id taken.
    const auto node = db_->image().AllocNode(NODE_TP, db_->layouts(), db_->prompter());
    if (!node) {
      db_->prompter().ShowMessage(kAllocTpFailedMessage);
      return false;
    }
    item_->record = node->slot;
    item_->tp_id = ids_->NewTransponderId();
  }
  // Writes one number through the column table and skips fields the template lacks; unchanged
  // values are left alone.
  const auto write = [&](std::string_view field, int32_t value) {
    const int column = Column(field);
    if (column >= 0) {
      db_->SetFieldTextIfChanged(NODE_TP, item_->record, column, NumberText(value), 0,
                                 FieldTable::kColumns);
    }
  };
  write(kFieldSatId, item_->sat_id);
  write(kFieldTpId, item_->tp_id);
  // Frequency and symbol rate are parsed again instead of using Number, so an unreadable box
  // writes nothing rather than 0. Pol is written only when a row is selected.
  if (const auto frq = ParseWholeNumber(box(kFrequency).text)) write(kFieldFrq, *frq);
  if (const auto pol = box(kPolarisation).value()) write(kFieldPol, *pol);
  if (const auto sym = ParseWholeNumber(box(kSymbolRate).text)) write(kFieldSym, *sym);
  // The label is rebuilt after the writes and copied into the name box, so the shown name matches
  // the stored values.
  item_->label = CandidateLabel();
  Put(kName, item_->label);
  return true;
}

}  // namespace velmora
