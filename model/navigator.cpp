/*
 * Builds and edits the navigator tree from the database and keeps observers informed. Fill reads
 * the satellite, transponder and service tables once to create the items, then IdUsage is rebuilt
 * from the tree so that new satellites and transponders get unused ids. Editing commands act on
 * the tree's selected item: they reorder siblings through SwapIn, renumber transponder labels,
 * mark the database modified and notify observers of changed children. DeleteItem releases an
 * item's database nodes before detaching it. notified_selection_ remembers the last selection
 * reported, so observers hear only of changes unless a notification is forced.
 */
#include "model/navigator.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/service_database.h"

namespace velmora {
namespace {

constexpr std::string_view kTransponderMark = "TP";
constexpr std::string_view kBlank = " \t";

// "[ %d ]  " of a transponder's number under its satellite.
std::string NumberPrefix(int number) {
  char text[32];
  std::snprintf(text, sizeof text, "[ %d ]  ", number);
  return text;
}

// Where "TP" starts in `label` when it is found after the first character.
std::string_view::size_type TransponderMarkAt(std::string_view label) {
  const auto at = label.find(kTransponderMark);
  // A mark at index 0 does not count, so a label that starts with "TP" has no number prefix to
  // replace.
  return at != std::string_view::npos && at > 0 ? at : std::string_view::npos;
}

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlank);
  return text.substr(first, last - first + 1);
}

// The part of a label that HasSiblingLabel compares.
std::string_view ComparablePart(std::string_view label, bool transponder_mode) {
  if (transponder_mode) {
    const auto at = TransponderMarkAt(label);
    // Everything before "TP" is ignored, so "[ 2 ]  TP_1_H_2" and "[ 5 ]  TP_1_H_2" compare equal.
    if (at != std::string_view::npos) label = label.substr(at);
  }
  return Trim(label);
}

bool InSubtree(const NavItem* item, const NavItem* root) {
  for (const NavItem* p = item; p != nullptr; p = p->parent) {
    if (p == root) return true;
  }
  return false;
}

bool Movable(const NavItem* item) {
  return item != nullptr && (item->kind == NAV_SATELLITE || item->kind == NAV_TP);
}

// Gives the siblings orders 0, 1, 2, ... in their current sequence, exchanges
// the orders of `a` and `b` and sorts the siblings by order.
void SwapIn(std::vector<std::unique_ptr<NavItem>>& siblings, NavItem* a, NavItem* b) {
  // Renumbering first makes the result independent of stale or repeated stored orders. Example:
  // siblings A, B, C with A and C swapped get orders 2, 1, 0 and the sequence C, B, A.
  for (std::size_t i = 0; i < siblings.size(); ++i) {
    siblings[i]->order = static_cast<int32_t>(i);
  }
  std::swap(a->order, b->order);
  std::stable_sort(siblings.begin(), siblings.end(),
                   [](const auto& x, const auto& y) { return x->order < y->order; });
}

// Releases `nodes` of `kind` up to the first -1.
void ReleaseList(Database& db, int kind, const std::vector<int32_t>& nodes) {
  for (const int32_t node : nodes) {
    if (node == ServiceList::kEmpty) break;
    db.image().DeleteNode(kind, node, db.prompter());
  }
}

}  // namespace

std::string TransponderLabel(int number, int32_t frq, int32_t pol, int32_t sym) {
  char text[96];
  // Example: TransponderLabel(3, 11493, 1, 22000) gives "[ 3 ]  TP_11493_V_22000"; a zero polarity
  // gives 'H'.
  std::snprintf(text, sizeof text, "[ %d ]  TP_%d_%c_%d", number, frq, pol != 0 ? 'V' : 'H', sym);
  return text;
}

// --- IdUsage -----------------------------------------------------------------

void IdUsage::Clear() {
  satellites_ = {};
  transponders_ = {};
}

void IdUsage::Rebuild(const NavTree& tree) {
  Clear();
  // Mark ignores ids outside 0 .. kIdCount - 1.
  tree.ForEach([this](NavItem& item) {
    if (item.kind == NAV_SATELLITE) Mark(satellites_, item.sat_id);
    if (item.kind == NAV_TP) Mark(transponders_, item.tp_id);
  });
}

int IdUsage::NewSatelliteId() {
  return TakeLowest(satellites_);
}
int IdUsage::NewTransponderId() {
  return TakeLowest(transponders_);
}
bool IdUsage::SatelliteIdUsed(int id) const {
  return Used(satellites_, id);
}
bool IdUsage::TransponderIdUsed(int id) const {
  return Used(transponders_, id);
}

std::vector<uint8_t> IdUsage::Encode() const {
  std::vector<uint8_t> out;
  out.reserve(2 * (kMapBytes + 4));
  // Layout: the satellite map, then the transponder map, each as its bitmap bytes followed by its
  // cursor as four bytes, least significant first; Restore reads the same layout.
  for (const Map* map : {&satellites_, &transponders_}) {
    out.insert(out.end(), map->used.begin(), map->used.end());
    const auto lowest = static_cast<uint32_t>(map->lowest);
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(lowest >> (8 * b)));
  }
  return out;
}

bool IdUsage::Restore(std::span<const uint8_t> bytes) {
  // A wrong length is refused and leaves both maps untouched.
  if (bytes.size() != 2 * (kMapBytes + 4)) return false;
  std::size_t at = 0;
  for (Map* map : {&satellites_, &transponders_}) {
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), kMapBytes, map->used.begin());
    at += kMapBytes;
    uint32_t lowest = 0;
    for (int b = 0; b < 4; ++b) lowest |= uint32_t{bytes[at++]} << (8 * b);
    // Capped at kIdCount, so TakeLowest never scans past the bitmap.
    map->lowest = static_cast<int>(std::min<uint32_t>(lowest, kIdCount));
  }
  return true;
}

int IdUsage::TakeLowest(Map& map) {
  while (map.lowest < kIdCount && Used(map, map.lowest)) ++map.lowest;
  if (map.lowest == kIdCount) return kNoFreeId;
  Mark(map, map.lowest);
  return map.lowest++;
}

bool IdUsage::Used(const Map& map, int id) {
  if (id < 0 || id >= kIdCount) return false;
  const auto at = static_cast<std::size_t>(id);
  // Bit id % 8 of byte id / 8; out-of-range ids count as unused.
  return ((map.used[at / 8] >> (at % 8)) & 1u) != 0;
}

void IdUsage::Mark(Map& map, int32_t id) {
  if (id < 0 || id >= kIdCount) return;
  const auto at = static_cast<std::size_t>(id);
  map.used[at / 8] = static_cast<uint8_t>(map.used[at / 8] | (1u << (at % 8)));
}

// --- Navigator -----------------------------------------------------------------

Navigator::Navigator(NavTree& tree, Database& db) : tree_(tree), db_(db) {}

void Navigator::AddObserver(NavigatorObserver* observer) {
  // Null and already registered observers are ignored, so each is called once per event.
  if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
    observers_.push_back(observer);
  }
}

void Navigator::RemoveObserver(NavigatorObserver* observer) {
  std::erase(observers_, observer);
}

void Navigator::Fill() {
  NavItem* all = tree_.AddRoot(NAV_ALL_SERVICES, std::string(kAllServicesLabel));
  all->services.Assign(BuildAllServicesList(db_));
  NavItem* root = tree_.AddRoot(NAV_SATELLITES, std::string(kSatellitesLabel));

  const int name_column = db_.SatNameInSat();
  const int sat_id_column = db_.SatIdInSat();
  const int tp_sat_id_column = db_.SatIdInTp();
  const int tp_id_column = db_.TpIdInTp();
  const int frq_column = db_.FindField(NODE_TP, kFieldFrq, FieldTable::kColumns);
  const int pol_column = db_.FindField(NODE_TP, kFieldPol, FieldTable::kColumns);
  const int sym_column = db_.FindField(NODE_TP, kFieldSym, FieldTable::kColumns);
  const auto tp_number = [&](int slot, int column) {
    return db_.GetFieldNumber(NODE_TP, slot, column).value_or(0);
  };

  // Each table is read once: the transponders are grouped by the satellite
  // they name and the services by their satellite (and, per satellite, by
  // their transponder), so that filling costs time in proportion to the
  // tables rather than to their product. A satellite whose id an earlier
  // satellite already has gets an item of its own but no transponders and no
  // services, and likewise a transponder whose id an earlier transponder of
  // its satellite has gets no services: they stay with the first. So no node
  // is listed, and released, by two items, and a damaged table that repeats
  // one id cannot multiply the tree.
  std::unordered_map<int32_t, std::vector<int>> transponders_of;
  if (tp_id_column >= 0) {
    const int tp_slots = db_.image().SlotCount(NODE_TP);
    for (int tp_slot = 0; tp_slot < tp_slots; ++tp_slot) {
      // Transponders keep table order within each satellite, and that order numbers their labels.
      if (const auto owner = db_.GetFieldNumber(NODE_TP, tp_slot, tp_sat_id_column)) {
        transponders_of[*owner].push_back(tp_slot);
      }
    }
  }
  ServiceGroups services_of = GroupServicesBySatellite(db_);
  // Takes the group of `id` out of `groups`, sorted by order number; an id
  // taken before (or with no services) gives an empty list.
  const auto take = [this](ServiceGroups& groups, int32_t id) {
    const auto group = groups.find(id);
    if (group == groups.end()) return ServiceList();
    ServiceList list(std::move(group->second));
    groups.erase(group);
    (void)SortByOrderNumber(db_, list);
    return list;
  };
  std::unordered_set<int32_t> satellite_ids;

  const int sat_slots = db_.image().SlotCount(NODE_SAT);
  for (int slot = 0; slot < sat_slots; ++slot) {
    auto name = db_.GetFieldText(NODE_SAT, slot, name_column);
    const auto sat_id = db_.GetFieldNumber(NODE_SAT, slot, sat_id_column);
    if (!name || !sat_id) continue;
    // True only for the first satellite with this id; only that one takes services and
    // transponders.
    const bool first = satellite_ids.insert(*sat_id).second;
    auto sat = std::make_unique<NavItem>();
    sat->kind = NAV_SATELLITE;
    sat->sat_id = *sat_id;
    sat->record = slot;
    sat->label = std::move(*name);
    sat->services.Assign(first ? take(services_of, *sat_id) : ServiceList());
    NavItem* satellite = tree_.Append(root, std::move(sat));

    if (!first || tp_id_column < 0) continue;
    const auto transponders = transponders_of.find(satellite->sat_id);
    if (transponders == transponders_of.end()) continue;
    // Groups this satellite's services by transponder id; take hands each group out once, so a
    // repeated tp_id gets an empty list.
    ServiceGroups services_on = GroupServicesByTransponder(db_, *satellite->services.services);
    int number = 0;
    for (int tp_slot : transponders->second) {
      // Counted before the id check, so a row without an id still uses up its number.
      ++number;
      const auto tp_id = db_.GetFieldNumber(NODE_TP, tp_slot, tp_id_column);
      if (!tp_id) continue;
      auto tp = std::make_unique<NavItem>();
      tp->kind = NAV_TP;
      tp->sat_id = satellite->sat_id;
      tp->tp_id = *tp_id;
      tp->record = tp_slot;
      tp->label = TransponderLabel(number, tp_number(tp_slot, frq_column),
                                   tp_number(tp_slot, pol_column), tp_number(tp_slot, sym_column));
      tp->services.Assign(take(services_on, *tp_id));
      tree_.Append(satellite, std::move(tp));
    }
  }
  // Rebuilt after the tree is complete so every id read from the tables counts as used.
  ids_.Rebuild(tree_);
  NotifyChildren(nullptr);
}

void Navigator::Clear() {
  while (!tree_.roots().empty()) DeleteItem(tree_.roots().front().get());
  ids_.Clear();
  NotifyChildren(nullptr);
}

void Navigator::ReleaseNodes(NavItem& item) {
  // Children first, then the item's own record, its extra node lists and its services' program
  // slots.
  for (const auto& child : item.children) ReleaseNodes(*child);
  if (item.kind == NAV_SATELLITE) db_.image().DeleteNode(NODE_SAT, item.record, db_.prompter());
  if (item.kind == NAV_TP) db_.image().DeleteNode(NODE_TP, item.record, db_.prompter());
  ReleaseList(db_, NODE_SAT, item.sat_nodes);
  ReleaseList(db_, NODE_TP, item.tp_nodes);
  if (item.services.services) ReleaseList(db_, NODE_PROG, item.services.services->slots());
}

void Navigator::DeleteItem(NavItem* item) {
  // Items not in the tree are ignored, so their nodes are not released twice.
  if (item == nullptr || !tree_.Contains(item)) return;
  ReleaseNodes(*item);
  // Observers hear of the deletion while the item and its parent link are still intact.
  for (NavigatorObserver* o : observers_) o->OnNavItemDeleting(*item);
  // The last selection told to the observers dies with the subtree: whatever
  // the tree selects now is a change, even nothing or an item that later
  // takes the same address.
  const bool selection_lost = InSubtree(notified_selection_, item);
  // Saved because Detach clears item->parent.
  NavItem* parent = item->parent;
  // owned keeps the subtree alive until this function returns, after the notifications below.
  std::unique_ptr<NavItem> owned = tree_.Detach(item);
  if (selection_lost) notified_selection_ = nullptr;
  NotifySelection(selection_lost);
  NotifyChildren(parent);
}

void Navigator::Select(NavItem* item) {
  tree_.Select(item);
  NotifySelection();
}

void Navigator::SelectAllServices() {
  if (NavItem* all = tree_.FindRoot(NAV_ALL_SERVICES)) Select(all);
}

void Navigator::NotifySelection(bool force) {
  NavItem* now = tree_.selected();
  if (now == notified_selection_ && !force) return;
  notified_selection_ = now;
  for (NavigatorObserver* o : observers_)
    o->OnNavSelectionChanged(now, now ? now->parent : nullptr);
}

void Navigator::NotifyChildren(NavItem* parent) {
  for (NavigatorObserver* o : observers_) o->OnNavChildrenChanged(parent);
}

NavMenuState Navigator::MenuState(const NavItem* item) {
  NavMenuState menu;
  // Nothing and All Services get no menu.
  if (item == nullptr || item->kind == NAV_ALL_SERVICES) return menu;
  menu.shown = true;
  menu.add = item->kind != NAV_TP;
  if (!Movable(item)) return menu;
  menu.edit = true;
  menu.remove = true;
  const int index = item->IndexInParent();
  // A parentless item gets count 1 and index -1, so down and move stay off.
  const int count = item->parent ? item->parent->ChildCount() : 1;
  menu.up = index > 0;
  menu.down = index >= 0 && index < count - 1;
  menu.move = count > 1;
  return menu;
}

NavMenuState Navigator::ContextMenu(NavItem* item) {
  if (item == nullptr) return {};
  // The item is selected first so that later commands act on it.
  Select(item);
  return MenuState(item);
}

NavItem* Navigator::SelectedMovable() const {
  NavItem* item = tree_.selected();
  return Movable(item) ? item : nullptr;
}

bool Navigator::Remove() {
  NavItem* item = SelectedMovable();
  if (item == nullptr) return false;
  const bool transponder = item->kind == NAV_TP;
  NavItem* parent = item->parent;
  DeleteItem(item);
  // Transponder labels carry their position, so the remaining siblings are renumbered.
  if (transponder) {
    if (parent == nullptr) {
      db_.prompter().ShowMessage(kParentlessTransponderMessage);
      return true;
    }
    RenumberTransponderLabels(*parent);
    NotifyChildren(parent);
  }
  db_.set_modified(true);
  return true;
}

void Navigator::StepSibling(NavItem* item, int offset) {
  auto& siblings = tree_.SiblingsOf(item);
  const int index = tree_.IndexOf(item);
  const int other = index + offset;
  // Out-of-range steps do nothing, yet Up and Down still notify and mark the database modified.
  if (index < 0 || other < 0 || other >= static_cast<int>(siblings.size())) return;
  SwapIn(siblings, item, siblings[static_cast<std::size_t>(other)].get());
}

bool Navigator::Up() {
  NavItem* item = SelectedMovable();
  if (item == nullptr) return false;
  StepSibling(item, -1);
  if (item->parent) RenumberTransponderLabels(*item->parent);
  NotifyChildren(item->parent);
  db_.set_modified(true);
  return true;
}

bool Navigator::Down() {
  NavItem* item = SelectedMovable();
  if (item == nullptr) return false;
  StepSibling(item, +1);
  if (item->parent) RenumberTransponderLabels(*item->parent);
  NotifyChildren(item->parent);
  // Select notifies only if the selection differs from the last one reported.
  Select(item);
  db_.set_modified(true);
  return true;
}

bool Navigator::Move() {
  NavItem* item = SelectedMovable();
  if (item == nullptr) return false;
  // The answer is a 1-based position, checked against the sibling count and made 0-based.
  const auto position = db_.prompter().AskIndex(kMoveItemTitle, 0);
  if (!position) return false;
  const auto count = static_cast<long long>(tree_.SiblingsOf(item).size());
  if (*position < 1 || *position > count) {
    db_.prompter().ShowMessage(kMoveTargetMissingMessage);
    return false;
  }
  return MoveTo(item, static_cast<int>(*position - 1));
}

bool Navigator::MoveTo(NavItem* item, int target) {
  if (!Movable(item)) return false;
  int index = tree_.IndexOf(item);
  const int count = static_cast<int>(tree_.SiblingsOf(item).size());
  if (index < 0 || target < 0 || target >= count) return false;
  // One adjacent swap per step; index 4 and target 1 take three steps up.
  for (; index > target; --index) StepSibling(item, -1);
  for (; index < target; ++index) StepSibling(item, +1);
  if (item->parent) RenumberTransponderLabels(*item->parent);
  NotifyChildren(item->parent);
  db_.set_modified(true);
  return true;
}

std::unique_ptr<NavItem> Navigator::PrepareAdd() const {
  NavItem* at = tree_.selected();
  if (at == nullptr) return nullptr;
  auto item = std::make_unique<NavItem>();
  // No node yet: the dialog sets the record when it allocates one, and an
  // item without a node must not release slot 0 when it is deleted.
  item->record = -1;
  // The parent link only tells CommitAdd where to append; the item is not yet among the parent's
  // children.
  item->parent = at;
  if (at->kind == NAV_SATELLITES) {
    item->kind = NAV_SATELLITE;
  } else if (at->kind == NAV_SATELLITE) {
    item->kind = NAV_TP;
    item->sat_id = at->sat_id;
    // A new transponder's tp_id holds its number, one past the current children.
    item->tp_id = at->ChildCount() + 1;
  } else {
    return nullptr;
  }
  return item;
}

NavItem* Navigator::CommitAdd(std::unique_ptr<NavItem> item) {
  // A parent no longer in the tree makes the commit fail, and the item is dropped.
  if (!item || item->parent == nullptr || !tree_.Contains(item->parent)) return nullptr;
  NavItem* parent = item->parent;
  NavItem* added = tree_.Append(parent, std::move(item));
  db_.set_modified(true);
  NotifyChildren(parent);
  return added;
}

void Navigator::ItemEdited(NavItem* item) {
  if (item != nullptr && tree_.Contains(item)) NotifyChildren(item->parent);
}

void Navigator::TreeChanged() {
  NotifyChildren(nullptr);
}

void Navigator::ReplaceTree(std::vector<std::unique_ptr<NavItem>> roots) {
  // Only roots are reported as deleting, and no database nodes are released here, unlike in Clear.
  for (const auto& root : tree_.roots()) {
    for (NavigatorObserver* o : observers_) o->OnNavItemDeleting(*root);
  }
  tree_.Clear();
  for (auto& root : roots) tree_.Append(nullptr, std::move(root));
  // The next non-null selection is then reported, even at an old address.
  notified_selection_ = nullptr;
  NotifyChildren(nullptr);
}

void Navigator::RenumberTransponderLabels(NavItem& satellite) {
  if (satellite.kind != NAV_SATELLITE) return;
  int number = 1;
  // The number advances for every child, so it is the 1-based position even where a label without
  // the mark is left alone.
  for (const auto& child : satellite.children) {
    const auto at = TransponderMarkAt(child->label);
    if (at != std::string_view::npos) {
      child->label = NumberPrefix(number) + child->label.substr(at);
    }
    ++number;
  }
}

bool Navigator::HasSiblingLabel(const NavItem* parent, std::string_view candidate,
                                bool transponder_mode, const NavItem* skip) {
  if (parent == nullptr) return false;
  const std::string_view wanted = ComparablePart(candidate, transponder_mode);
  for (const auto& child : parent->children) {
    // The item being edited and unlabelled siblings never clash.
    if (child.get() == skip || child->label.empty()) continue;
    // An empty candidate clashes with any labelled sibling.
    if (wanted.empty() || ComparablePart(child->label, transponder_mode) == wanted) return true;
  }
  return false;
}

void Navigator::SwapSiblings(NavItem& parent, NavItem* a, NavItem* b) {
  // Only two children of `parent` are swapped; anything else is ignored.
  if (a == nullptr || b == nullptr || a->parent != &parent || b->parent != &parent) return;
  SwapIn(parent.children, a, b);
}

}  // namespace velmora
