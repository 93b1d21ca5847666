/*
 * Finds groups of services that share a service id on one transponder, or a name on one satellite,
 * and picks which copies a cleanup deletes. FindDuplicates reads every live "PT01" slot through
 * the Database and buckets the services by satellite. It orders each bucket by order number, then
 * labels the entries from the navigator tree, which ReadTree scans once. ExtraCopies works only on
 * groups that FindDuplicates has already built.
 */
#include "model/duplicates.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace velmora {
namespace {

// Looked up by title among the PT01 columns; when it is absent the column is negative and no
// service ids are read.
constexpr std::string_view kServiceIdField = "Service ID";
constexpr int kNameColumn = 0;

// One live service as read for grouping; the optional fields are those whose read can fail.
struct Service {
  int32_t slot;
  int32_t sat_id;
  std::optional<int32_t> tp_id;
  std::optional<std::string> name;
  std::optional<int32_t> service_id;
  int16_t order;
};

// The satellite and transponder items of the tree by their ids, first found.
struct TreeLabels {
  // In first-seen order; a satellite met twice in the tree is listed once.
  std::vector<int32_t> satellite_order;  // sat ids in tree order
  std::map<int32_t, std::string> satellites;
  std::map<std::pair<int32_t, int32_t>, std::string> transponders;
};

// Walks the tree once; emplace never overwrites, so for a satellite or a (satellite, transponder)
// pair seen more than once the first label wins.
TreeLabels ReadTree(const NavTree& tree) {
  TreeLabels out;
  tree.ForEach([&](NavItem& item) {
    if (item.kind == NAV_SATELLITE && !out.satellites.count(item.sat_id)) {
      out.satellites.emplace(item.sat_id, item.label);
      out.satellite_order.push_back(item.sat_id);
    }
    if (item.kind == NAV_TP)
      out.transponders.emplace(std::pair{item.sat_id, item.tp_id}, item.label);
  });
  return out;
}

}  // namespace

std::string DuplicateGroup::Description() const {
  if (kind == DuplicateKind::kServiceId) return std::string(kSameServiceIdText) + " " + key;
  return std::string(kSameNameText) + " \"" + key + "\"";
}

std::vector<DuplicateGroup> FindDuplicates(Database& db, const NavTree& tree) {
  const int sat_column = db.SatIdInProg();
  const int tp_column = db.TpIdInProg();
  const int sid_column = db.FindField(NODE_PROG, kServiceIdField, FieldTable::kColumns);
  const Database::OrderNumbers orders = db.OrderNumberAccess();

  // The live services of each satellite, in list order.
  std::map<int32_t, std::vector<Service>> by_satellite;
  const TableHeader* h = db.image().header(NODE_PROG);
  // Slots are visited in increasing order, so each satellite's services start in slot order, and
  // the stable sort below keeps that order among equal order numbers.
  for (int slot = 0; slot < h->slot_count(); ++slot) {
    if (h->addresses[static_cast<std::size_t>(slot)] == kDeletedSlot) continue;
    const auto sat_id = db.GetFieldNumber(NODE_PROG, slot, sat_column);
    // A service whose satellite id can't be read is left out of every group.
    if (!sat_id) continue;
    // An unreadable order number becomes INT16_MAX, so such services sort after all others on
    // their satellite.
    Service s{slot,
              *sat_id,
              db.GetFieldNumber(NODE_PROG, slot, tp_column),
              db.GetFieldText(NODE_PROG, slot, kNameColumn),
              sid_column >= 0 ? db.GetFieldNumber(NODE_PROG, slot, sid_column) : std::nullopt,
              orders.Read(slot).value_or(INT16_MAX)};
    by_satellite[*sat_id].push_back(std::move(s));
  }

  const TreeLabels labels = ReadTree(tree);
  std::vector<int32_t> satellites = labels.satellite_order;
  // Satellites missing from the tree follow in increasing id, as std::map iterates; e.g. tree
  // order 19, 13 with services on 13, 19 and 28 gives 19, 13, 28.
  for (const auto& [sat_id, services] : by_satellite) {
    if (!labels.satellites.count(sat_id)) satellites.push_back(sat_id);
  }

  std::vector<DuplicateGroup> groups;
  for (int32_t sat_id : satellites) {
    auto found = by_satellite.find(sat_id);
    if (found == by_satellite.end()) continue;
    std::vector<Service>& services = found->second;
    // Example: order numbers 3, INT16_MAX and 1 on slots 4, 7 and 9 give slots 9, 4, 7 at
    // positions 1, 2, 3.
    std::stable_sort(services.begin(), services.end(),
                     [](const Service& a, const Service& b) { return a.order < b.order; });
    const auto sat_label = labels.satellites.find(sat_id);
    // Builds the entry for services[index] after sorting, so position is the 1-based place in that
    // order; labels missing from the tree stay "".
    auto entry = [&](std::size_t index) {
      const Service& s = services[index];
      DuplicateEntry e;
      e.slot = s.slot;
      e.name = s.name.value_or("");
      e.satellite = sat_label != labels.satellites.end() ? sat_label->second : "";
      if (s.tp_id) {
        const auto tp = labels.transponders.find({sat_id, *s.tp_id});
        if (tp != labels.transponders.end()) e.transponder = tp->second;
      }
      e.position = static_cast<int>(index) + 1;
      return e;
    };

    // Keys in first-seen order, so that groups follow their first service.
    std::map<std::pair<int32_t, int32_t>, std::vector<std::size_t>> by_id;
    std::vector<std::pair<int32_t, int32_t>> id_keys;
    std::map<std::string, std::vector<std::size_t>> by_name;
    std::vector<std::string> name_keys;
    for (std::size_t i = 0; i < services.size(); ++i) {
      const Service& s = services[i];
      // The id key is (transponder, service id) within this satellite, so a service needs both
      // values read to join an id group.
      if (s.tp_id && s.service_id) {
        auto& members = by_id[{*s.tp_id, *s.service_id}];
        if (members.empty()) id_keys.push_back({*s.tp_id, *s.service_id});
        members.push_back(i);
      }
      if (s.name) {
        auto& members = by_name[*s.name];
        if (members.empty()) name_keys.push_back(*s.name);
        members.push_back(i);
      }
    }
    // All id groups of a satellite come before its name groups; keys with a single member make no
    // group.
    for (const auto& key : id_keys) {
      const auto& members = by_id[key];
      if (members.size() < 2) continue;
      // The key text holds only the service id, not the transponder.
      DuplicateGroup g{DuplicateKind::kServiceId, std::to_string(key.second), {}};
      for (std::size_t i : members) g.services.push_back(entry(i));
      groups.push_back(std::move(g));
    }
    for (const auto& key : name_keys) {
      const auto& members = by_name[key];
      if (members.size() < 2) continue;
      DuplicateGroup g{DuplicateKind::kName, key, {}};
      for (std::size_t i : members) g.services.push_back(entry(i));
      groups.push_back(std::move(g));
    }
  }
  return groups;
}

std::vector<int32_t> ExtraCopies(const std::vector<DuplicateGroup>& groups) {
  std::set<int32_t> keep;
  std::set<int32_t> extra;
  for (const DuplicateGroup& g : groups) {
    // A group's first service is kept even when it is a later member of another group: groups [5,
    // 9] and [9, 12] keep 5 and 9 and give only 12.
    if (!g.services.empty()) keep.insert(g.services.front().slot);
  }
  for (const DuplicateGroup& g : groups) {
    for (std::size_t i = 1; i < g.services.size(); ++i) {
      if (!keep.count(g.services[i].slot)) extra.insert(g.services[i].slot);
    }
  }
  // The std::set yields increasing slots without repeats.
  return {extra.begin(), extra.end()};
}

}  // namespace velmora
