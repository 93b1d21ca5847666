#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/database.h"
#include "model/form.h"
#include "model/nav_tree.h"
#include "model/navigator.h"
#include "model/satellite_form.h"

namespace velmora {

inline constexpr ComboEntry kPolarisationRows[] = {{0, "Horizontal"}, {1, "Vertical"}};

// Messages of the transponder form.
inline constexpr std::string_view kFrequencyMessage = "Frequency: [3000,  13450]";
inline constexpr std::string_view kSymbolRateMessage = "Symbol Rate: [1000,  45000]";
inline constexpr std::string_view kTransponderExistsMessage = "TP Setting existed!";

// The label of a transponder: `label`'s text before its first "TP" (none
// without one), then "TP_%d_V_%d" (non-zero polarisation) or "TP_%d_H_%d" of
// the frequency and symbol rate.
std::string TransponderCandidateLabel(std::string_view label, int32_t frq, int32_t pol,
                                      int32_t sym);

// The transponder dialog as a form, on a transponder NavItem: in new mode a
// record not yet in the tree (Navigator::PrepareAdd, its transponder id the
// number under the satellite), in edit mode the item's own. Boxes edit the TP
// fields of the column table; a field the template lacks is neither read nor
// written and its box keeps what it holds.
//
// The database, the id usage and the item must outlive the form.
class TransponderForm : public Form {
 public:
  enum Box : int {
    kName,          // "Transponder name", shown only: the item's label
    kFrequency,     // "Frequency (MHz)", whole number: "frq"
    kPolarisation,  // "Polarisation": "pol"
    kSymbolRate,    // "Symbol rate (kS/s)", whole number: "sym"
    kBoxCount,
  };

  // New mode sets the item's label to "[ n ]  TP_0_H_0" at once, n being its
  // transponder id (its number under the satellite).
  TransponderForm(Database& db, IdUsage& ids, NavItem& item, NavFormMode mode);

  NavFormMode mode() const { return mode_; }
  NavItem& item() const { return *item_; }

  void Reset() override;
  // Frequency and symbol rate must be whole numbers; then "nItemFather = NULL"
  // as a notice for an item without a parent, the frequency (3000 .. 13450),
  // the symbol rate (1000 .. 45000) and "TP Setting existed!" when another
  // transponder of the satellite has the same frequency, polarisation and
  // symbol rate.
  FormCheck Check() const override;
  // The label the transponder will carry (see TransponderCandidateLabel);
  // polarisation 0 when the template has no "pol" field.
  std::string CandidateLabel() const;

  // After a passed check. New mode allocates the TP node (the item's record)
  // and takes a new transponder id (false, with "AllocNode for TP failed" and
  // nothing written, when no node can be allocated). Then "sat_id", "tp_id",
  // "frq", "pol" and "sym", each written only when it differs, and the label
  // becomes the candidate label.
  bool WriteBack();

 private:
  int Column(std::string_view field) const;
  int32_t Number(int box) const;

  Database* db_;
  IdUsage* ids_;
  NavItem* item_;
  NavFormMode mode_;
};

}  // namespace velmora
