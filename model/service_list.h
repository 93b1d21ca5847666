#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace velmora {

// The services a navigator item shows: "PT01" slots in presentation order
// (increasing order number). An entry of -1 is empty: a service deleted from
// the list and not yet dropped by a rebuild.
class ServiceList {
 public:
  static constexpr int32_t kEmpty = -1;

  ServiceList() = default;
  explicit ServiceList(std::vector<int32_t> slots) : slots_(std::move(slots)) {}

  int count() const { return static_cast<int>(slots_.size()); }
  bool empty() const { return slots_.empty(); }
  // The slot at `position`, or kEmpty outside the list.
  int32_t at(int position) const {
    return position >= 0 && position < count() ? slots_[static_cast<std::size_t>(position)]
                                               : kEmpty;
  }
  std::vector<int32_t>& slots() { return slots_; }
  const std::vector<int32_t>& slots() const { return slots_; }

  bool operator==(const ServiceList&) const = default;

 private:
  std::vector<int32_t> slots_;
};

// What the list operations need of a navigator item (all services, one
// satellite, one transponder): the number of services it announces and its
// list, which is absent until built and after Discard.
struct ServiceListOwner {
  int service_count = 0;
  std::optional<ServiceList> services;

  // Stores a freshly built list and its count.
  void Assign(ServiceList list) {
    service_count = list.count();
    services = std::move(list);
  }
  // Drops the list so that it is built again when next shown.
  void Discard() { services.reset(); }
};

// The data behind one row of the service list view: the list position it
// shows and the item whose list that is. Rows are filtered by service type, so
// display rows and list positions differ.
struct ServiceRow {
  int position = -1;
  ServiceListOwner* owner = nullptr;
};

// The view's rows in display order; an empty optional is a row without data.
using ServiceRows = std::span<const std::optional<ServiceRow>>;

}  // namespace velmora
