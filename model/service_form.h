#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "model/database.h"
#include "model/form.h"
#include "model/nav_tree.h"

namespace velmora {

// How the service list opens the service dialog.
enum class ServiceFormMode : int {
  kAdd = 0,     // a new service at the end of a transponder's list
  kEdit = 1,    // the service at a position of an item's list
  kInsert = 2,  // a new service before a position of a transponder's list
};

// Choice rows of the service dialog.
inline constexpr ComboEntry kServiceTypeRows[] = {{1, "TV"}, {0, "Radio"}};
inline constexpr ComboEntry kFavoriteGroupRows[] = {
    {0, "None"},
    {1, "Favorite Group 1"},
    {2, "Favorite Group 2"},
    {4, "Favorite Group 3"},
    {8, "Favorite Group 4"},
    {16, "Favorite Group 5"},
    {32, "Favorite Group 6"},
    {64, "Favorite Group 7"},
    {128, "Favorite Group 8"},
};
inline constexpr ComboEntry kNoYesRows[] = {{0, "No"}, {1, "Yes"}};

inline constexpr std::string_view kNewServiceName = "New Channel";

// Messages of the service checks and write-back.
inline constexpr std::string_view kEmptyChannelNameMessage = "Empty channel name!";
inline constexpr std::string_view kTvVideoPidMessage = "Video Pid: [32,  8190]";
inline constexpr std::string_view kRadioVideoPidMessage = "Video Pid: [32,  8191]";
inline constexpr std::string_view kAudioPid1Message = "Audio Pid1:  [32,  8191]";
inline constexpr std::string_view kAudioPid2Message = "Audio Pid2:  0 or [32,  8191]";
inline constexpr std::string_view kAudioPid3Message = "Audio Pid3:  0 or [32,  8191]";
inline constexpr std::string_view kPcrPidMessage = "PCR Pid: [32,  8191]";
inline constexpr std::string_view kAudioPid1InvalidMessage = "Audio Pid1 invalid";
inline constexpr std::string_view kAudioPid2InvalidMessage = "Audio Pid2 invalid";
inline constexpr std::string_view kAudioPid3InvalidMessage = "Audio Pid3 invalid";

// PIDs are 13-bit; 8191 is the null PID a radio service gives as its video PID.
inline constexpr int kMinPid = 32;
inline constexpr int kNullPid = 8191;

// The bytes a new service node starts from before the form's fields are
// written: these non-zero bytes, zeros elsewhere. A node larger than the image
// is filled with zeros beyond it.
inline constexpr int kDefaultServiceImageSize = 256;
std::array<uint8_t, kDefaultServiceImageSize> DefaultServiceImage();

// The service dialog as a form: one service of a navigator item's list,
// edited in place or created at a position. Each box edits the PROG field of
// the same name in the column table; a box whose field the template lacks is
// neither read nor written.
//
// The database and the item must outlive the form; the item's service list
// must have been built (the list view shows it).
class ServiceForm : public Form {
 public:
  enum Box : int {
    kName,       // "Service name", text of at most 17 characters: "Service Name"
    kType,       // "Service type": "Service Type"
    kVideoPid,   // "Video PID": "Video Pid"
    kAudioPid1,  // "Audio PID 1": "Audio Pid1"
    kAudioPid2,  // "Audio PID 2": "Audio Pid2"
    kAudioPid3,  // "Audio PID 3": "Audio Pid3"
    kPcrPid,     // "PCR PID": "PCR Pid"
    kFavorite,   // "Favourite group": "Favorite Group"
    kScrambled,  // "Scrambled": "Scramble"
    kFactory,    // "Factory": "Factory"
    kServiceId,  // "Service ID", unsigned: "Service ID"
    kBoxCount,
  };
  // The PROG field each box edits, in write-back order.
  static constexpr std::array<std::string_view, kBoxCount> kFieldNames = {
      "Service Name", "Service Type",   "Video Pid", "Audio Pid1", "Audio Pid2", "Audio Pid3",
      "PCR Pid",      "Favorite Group", "Scramble",  "Factory",    "Service ID"};

  // Opens the form on `item`'s list. Edit and insert take `position` (the
  // picked row's list position); add takes the end of the list (the entries
  // before the first -1). `type_filter` is the list view's: 1 TV only,
  // 0 radio only, 2 both.
  ServiceForm(Database& db, NavItem& item, int position, ServiceFormMode mode, int type_filter);

  ServiceFormMode mode() const { return mode_; }
  NavItem& item() const { return *item_; }
  int position() const { return position_; }
  // The service's "PT01" slot: in edit mode from the start, after add or
  // insert once WriteBack created it; -1 otherwise.
  int32_t slot() const { return slot_; }

  // Add and insert: the defaults for the filter. Edit: every box loaded from
  // the service.
  void Reset() override;
  // Number boxes that do not hold a whole number first ("Please enter an
  // integer.", the Service ID "Please enter a positive integer."), then: an
  // empty name; a non-zero Service ID passes at once; the Video PID (TV 32 ..
  // 8190, else 32 .. 8191), Audio PID 1 (32 .. 8191), Audio PID 2 and 3 (0 or
  // 32 .. 8191) and the PCR PID (32 .. 8191).
  FormCheck Check() const override;

  // After a passed check. Add and insert first create the service: the
  // lowest free order number, a PROG node filled from the default image,
  // inserted into the list at the position, and the order numbers bubbled so
  // that they stay ascending along the list ("Order Error!" on two equal
  // ones); without room for a node "AllocNode for Program failed" is shown,
  // nothing is written and the result is false. Then "tp_id" and "sat_id" of
  // the item (add and insert), and every box's field, each only when its text
  // differs, so the modified flag is set only by a real change. A non-zero
  // Audio PID outside 32 .. 8191 shows "Audio PidN invalid" and writes 0.
  // A choice list without a selection writes nothing. Where the template has
  // "audio_count", it is raised to cover the last non-zero audio PID written
  // (never lowered), so the PIDs entered are kept.
  bool WriteBack();

 protected:
  void Changed(int box) override;

 private:
  // The field's column, or -1 when the template lacks it.
  int Column(int box) const;
  // The field's text of the service at `slot`, or nothing.
  std::optional<std::string> Read(int box, int32_t slot) const;
  void LoadDefaults();
  void LoadService();
  // Enables or disables the five PID boxes by the Service ID text.
  void FollowServiceId();
  bool CreateService();
  void WriteNumberBox(int box, int32_t value);
  // Raises "audio_count" to `audio_in_use` when it is lower.
  void CoverAudioPids(int audio_in_use);

  Database* db_;
  NavItem* item_;
  ServiceFormMode mode_;
  int type_filter_;
  int position_;
  int32_t slot_ = -1;
};

}  // namespace velmora
