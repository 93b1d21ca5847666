#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "model/database.h"
#include "model/form.h"
#include "model/nav_tree.h"
#include "model/navigator.h"

namespace velmora {

// How the navigator opens the satellite and transponder dialogs.
enum class NavFormMode : int {
  kNew = 0,   // a new item, its node made on OK
  kEdit = 1,  // the item's node
};

// LNB types as "lnb_type" stores them.
inline constexpr int32_t kLnbStandard = 0;
inline constexpr int32_t kLnbUser = 16;
inline constexpr int32_t kLnbUniversal = 32;

// Choice rows of the satellite dialog.
inline constexpr ComboEntry kLnbTypeRows[] = {
    {kLnbStandard, "Standard"}, {kLnbUser, "User"}, {kLnbUniversal, "Universal"}};
// The local-oscillator frequencies (MHz) every LNB type offers.
inline constexpr ComboEntry kLocalOscillatorRows[] = {
    {5150, "5150 MHz"},   {5750, "5750 MHz"},   {5950, "5950 MHz"},   {9750, "9750 MHz"},
    {10000, "10000 MHz"}, {10050, "10050 MHz"}, {10450, "10450 MHz"}, {10600, "10600 MHz"},
    {10700, "10700 MHz"}, {10750, "10750 MHz"}, {11250, "11250 MHz"}, {11300, "11300 MHz"},
};
// Only the selected row's place counts: East first, West second.
inline constexpr ComboEntry kEastWestRows[] = {{0, "East"}, {1, "West"}};
// A DiSEqC row's value is type × 65536 + port.
inline constexpr int32_t kDiseqcTypeUnit = 65536;
// clang-format off
inline constexpr ComboEntry kDiseqcRows[] = {
    {0x00000, "Disable"},
    {0x10000, "1/2"},   {0x10001, "2/2"},
    {0x20000, "1/4"},   {0x20001, "2/4"},   {0x20002, "3/4"},   {0x20003, "4/4"},
    {0x30000, "1/8"},   {0x30001, "2/8"},   {0x30002, "3/8"},   {0x30003, "4/8"},
    {0x30004, "5/8"},   {0x30005, "6/8"},   {0x30006, "7/8"},   {0x30007, "8/8"},
    {0x40000, "1/16"},  {0x40001, "2/16"},  {0x40002, "3/16"},  {0x40003, "4/16"},
    {0x40004, "5/16"},  {0x40005, "6/16"},  {0x40006, "7/16"},  {0x40007, "8/16"},
    {0x40008, "9/16"},  {0x40009, "10/16"}, {0x4000A, "11/16"}, {0x4000B, "12/16"},
    {0x4000C, "13/16"}, {0x4000D, "14/16"}, {0x4000E, "15/16"}, {0x4000F, "16/16"},
};
// clang-format on
inline constexpr ComboEntry k22kRows[] = {{0, "OFF"}, {1, "ON"}};
inline constexpr ComboEntry k12VoltRows[] = {{0, "0 V"}, {1, "12 V"}};
inline constexpr ComboEntry kToneBurstRows[] = {{0, "OFF"}, {1, "A"}, {2, "B"}};

inline constexpr std::string_view kNewSatelliteName = "New Satellite";

// Messages of the satellite form.
inline constexpr std::string_view kEmptySatelliteNameMessage = "Empty satellite name!";
inline constexpr std::string_view kSatelliteNameExistsMessage = "Satellite name existed!";
inline constexpr std::string_view kSatellitePositionMessage = "Satellite Position: [0,  59]";
inline constexpr std::string_view kSatelliteLongitudeMessage = "Satellite Longitude: [0.0,  180.0]";
// A stored "sat_orbit" outside 0 .. 3600.
inline constexpr std::string_view kBadOrbitMessage = "BUG";

// "sat_orbit" holds tenths of a degree: East 0 .. 1800 as they are, West as
// 3600 minus the tenths (1801 .. 3600).
inline constexpr int32_t kOrbitFullCircle = 3600;
inline constexpr int32_t kOrbitEastEnd = 1800;

struct Longitude {
  double degrees = 0.0;
  bool west = false;
};
// The stored value of a longitude: the degrees × 10 in double precision,
// truncated toward zero; West stores 3600 minus that.
int32_t EncodeOrbit(const Longitude& longitude);
// The longitude a stored value means; nothing outside 0 .. 3600.
std::optional<Longitude> DecodeOrbit(int32_t stored);
// How the longitude box shows degrees: up to 15 significant digits.
std::string LongitudeText(double degrees);

// The rows of the frequency lists for an LNB type (the same for every type).
std::span<const ComboEntry> LocalOscillatorRows(int32_t lnb_type);

// The satellite dialog as a form, on a satellite NavItem: in new mode a record
// not yet in the tree (Navigator::PrepareAdd), in edit mode the item's own.
// Boxes edit the SAT fields of the column table; a field the template lacks
// is neither read nor written and its box keeps what it holds.
//
// The database, the id usage and the item must outlive the form.
class SatelliteForm : public Form {
 public:
  enum Box : int {
    kName,           // "Satellite name", at most 17 characters: "satname" and the label
    kLnbType,        // "LNB type": "lnb_type"
    kLowFrequency,   // "First local-oscillator frequency": "lnb_low"
    kHighFrequency,  // "Second local-oscillator frequency": "lnb_high"
    kPosition,       // "Satellite position", whole number: "position"
    kLongitude,      // "Satellite longitude", decimal: "sat_orbit" with East/West
    kEastWest,       // "East/West"
    kDiseqc,         // "DiSEqC": "DiSEqC_type" and "DiSEqC_port"
    k22k,            // "22K": "k22"
    k12Volt,         // "0 / 12V": "v12"
    kToneBurst,      // "Tone burst": "toneburst"
    kBoxCount,
  };

  // New mode sets the item's label to "New Satellite" at once. A stored
  // orbit outside 0 .. 3600 shows "BUG" (edit mode) and leaves East/West and
  // the longitude as they were.
  SatelliteForm(Database& db, IdUsage& ids, NavItem& item, NavFormMode mode);

  NavFormMode mode() const { return mode_; }
  NavItem& item() const { return *item_; }

  void Reset() override;
  // The position must be a whole number and the longitude a number; then
  // "nItemFather = NULL" as a notice for an item without a parent, an empty
  // name, a name another satellite carries (compared trimmed), a position
  // outside 0 .. 59 and a longitude outside 0.0 .. 180.0.
  FormCheck Check() const override;

  // After a passed check. New mode allocates the SAT node (the item's record)
  // and takes a new satellite id (false, with "AllocNode for Satellite
  // failed" and nothing written, when no node can be allocated). Then
  // "sat_id", the label and "satname", "lnb_type", "lnb_low", "lnb_high"
  // (only with a selection in the second list), "position", "sat_orbit",
  // "DiSEqC_type" and "DiSEqC_port", "k22", "v12" and "toneburst", each
  // written only when it differs. A choice list without a selection writes
  // nothing.
  bool WriteBack();

 protected:
  void Changed(int box) override;

 private:
  int Column(std::string_view field) const;
  std::optional<int32_t> ReadNumber(std::string_view field) const;
  void WriteNumber(std::string_view field, int32_t value);
  // Fills the two frequency lists for an LNB type as choosing it does.
  void FillFrequencies(int32_t lnb_type);
  void LoadDefaults();
  void LoadSatellite();

  Database* db_;
  IdUsage* ids_;
  NavItem* item_;
  NavFormMode mode_;
};

}  // namespace velmora
