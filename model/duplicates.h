#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/database.h"
#include "model/nav_tree.h"

namespace velmora {

// Services that are probably the same channel twice: the same service id on
// the same transponder, or the same name on the same satellite.

enum class DuplicateKind {
  kServiceId,  // same "Service ID" on the same satellite and transponder
  kName,       // same name (first list column) on the same satellite
};

// Why a group's services belong together, as the duplicates dialog says it:
// "Same service ID 10301 on 11494 H 22000" ...
inline constexpr std::string_view kSameServiceIdText = "Same service ID";
inline constexpr std::string_view kSameNameText = "Same name";

struct DuplicateEntry {
  int32_t slot = -1;        // "PT01" slot of the service
  std::string name;         // its name (first list column)
  std::string satellite;    // its satellite's label in the tree ("" when not in the tree)
  std::string transponder;  // its transponder's label in the tree ("" when not in the tree)
  int position = 0;         // 1-based place in its satellite's list (order-number order)

  bool operator==(const DuplicateEntry&) const = default;
};

struct DuplicateGroup {
  DuplicateKind kind = DuplicateKind::kName;
  std::string key;  // the shared service id or name
  // Two or more services, in their satellite's list order.
  std::vector<DuplicateEntry> services;

  // "Same service ID 10301" or "Same name \"Das Erste\"".
  std::string Description() const;
};

// Every group of duplicates among the live services: satellites in tree order
// (then those not in the tree by id), and within a satellite the service-id
// groups before the name groups, each ordered by its first service's place.
// A template without "Service ID" gives no service-id groups; services whose
// satellite, transponder or name cannot be read take part in no group they
// need.
std::vector<DuplicateGroup> FindDuplicates(Database& db, const NavTree& tree);

// The services "delete duplicates" removes: every service of a group but its
// first, each once, in increasing slot order. A service that comes first in
// any group stays, so every group keeps at least one of its services.
std::vector<int32_t> ExtraCopies(const std::vector<DuplicateGroup>& groups);

}  // namespace velmora
