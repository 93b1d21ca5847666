#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "model/database.h"
#include "model/service_list.h"

namespace velmora {

// Services, their order numbers and the service lists, over the open
// database. Services link to their satellite and transponder by the values of
// "sat_id" and "tp_id"; they are presented in increasing order number (the
// signed 16-bit value after each service node in the working image).

// Every live service in order-number order. Walks the "PT01" slots: with the
// renumber flag set, marks each service "Factory" = 1; clears the audio PIDs
// beyond "audio_count" ("Audio Pid1" for 0, "Audio Pid2" for 0..1, "Audio
// Pid3" for 0..2); both only where the value differs, which sets the modified
// flag. Then closes the gaps in the order numbers and orders the list. Every
// live service is listed, even one that shares its number with another.
ServiceList BuildAllServicesList(Database& db);

// The live services whose "sat_id" equals `sat_id`, sorted by order number.
// Empty when the PROG column table has no "sat_id" or no "tp_id".
ServiceList BuildSatelliteList(Database& db, int32_t sat_id);

// The entries of `satellite_list` whose "tp_id" equals `tp_id`, in that
// list's order, then sorted. Empty when the PROG column table has no "sat_id"
// or no "tp_id".
ServiceList BuildTransponderList(Database& db, int32_t tp_id, const ServiceList& satellite_list);

// Services grouped by the id they name, in slot (or list) order and not yet
// sorted, so that the lists of many satellites or transponders are built in
// one walk: sorting group `id` with SortByOrderNumber gives what
// BuildSatelliteList(db, id) or BuildTransponderList(db, id, satellite_list)
// gives. Empty under the same conditions as those.
using ServiceGroups = std::unordered_map<int32_t, std::vector<int32_t>>;
ServiceGroups GroupServicesBySatellite(Database& db);
ServiceGroups GroupServicesByTransponder(Database& db, const ServiceList& satellite_list);

// Sorts the list by order number (stable). Two services with the same number
// show "Order Error!" and give false; the list is sorted all the same. Entries
// without a readable number (-1, deleted) go to the end in their order.
bool SortByOrderNumber(Database& db, ServiceList& list);

// Renumbers the live services so that their distinct order numbers become
// 0, 1, 2, ... in the same sequence (equal numbers stay equal). Negative
// numbers count like any other: they come first.
void CloseOrderGaps(Database& db);

struct FreeOrderNumber {
  int first_free = 0;  // smallest number in 0..largest held by no live service, or -1
  int largest = 0;     // largest order number of a live service, at least 0
};
// The number a new service takes is `first_free`, or largest + 1 when it is -1.
// Negative order numbers are ignored.
FreeOrderNumber FirstFreeOrderNumber(const Database& db);

// --- List operations of the service list view ----------------------------
// Each takes the view's rows (display row -> list position and owner) and the
// selected row(s), does the whole edit, shows its messages and tells the view
// what to refresh. The modified flag is set by every operation that changed
// something.

// Rows to redraw and select after up, down, move or switch.
struct ListChange {
  bool changed = false;
  ServiceListOwner* owner = nullptr;  // the list whose positions are meant
  int redraw_from = -1;               // first list position to redraw
  int redraw_to = -1;                 // last list position to redraw (inclusive)
  int first_row = -1;                 // display row at which the redraw starts
  int select_row = -1;                // row to select afterwards
};

struct DeleteResult {
  int deleted = 0;  // services deleted: rows to remove from the end of the view
  // The navigator must refresh its items and the view re-show its current
  // item (which rebuilds its list from the image).
  bool refresh = false;
};

// Deletes the services of the selected rows, in the given order. No selected
// row at all shows "del failed 0". Each row is
// checked in turn: "del failed 0" (no such row), "del failed 1" (row without
// data), "del failed 2" (no owner), "del failed 3" (position not below the
// owner's count), "del failed 4" (owner without a list); the first failure is
// shown and ends the loop. When any service was deleted, the order-number gaps
// are closed and the database is marked modified, also after a failure.
DeleteResult DeleteServices(Database& db, ServiceRows rows, std::span<const int> selected_rows);

// Swaps the service of `row` with the one of the row above (up) or below
// (down), order numbers included. Nothing at the first (last) row, or when a
// row lacks its data.
ListChange MoveServiceUp(Database& db, ServiceRows rows, int row);
ListChange MoveServiceDown(Database& db, ServiceRows rows, int row);

// Asks "Move Service Information" for a 1-based row d and moves the service of
// `row` to the list position of row d, shifting the services in between by
// one; the order numbers of that range are handed out again in increasing
// order. "Invalid index" for d outside 1..rows, "Same to index selected" for
// the row itself, "Order Error!" when two services of the range share a number
// (nothing changes then).
ListChange MoveServiceToIndex(Database& db, ServiceRows rows, int row);

// Asks "Switch Service Information" for a 1-based row d and exchanges the
// services of `row` and row d with their order numbers. Same messages as move.
ListChange SwitchServiceWithIndex(Database& db, ServiceRows rows, int row);

inline constexpr const char* kMoveDialogTitle = "Move Service Information";
inline constexpr const char* kSwitchDialogTitle = "Switch Service Information";

}  // namespace velmora
