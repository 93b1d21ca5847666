#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmora {

// Which transponder each service loaded from a default database stream came
// with: pairs (transponder id, service node index), appended in load order.
// The table lives as long as the program and is never emptied; it holds at
// most kCapacity pairs. Pairs that arrive when it is full are dropped (the load
// itself goes on), so the first loads of a run are the ones recorded.
class ServiceTransponderTable {
 public:
  static constexpr std::size_t kCapacity = 10000;

  struct Pair {
    int32_t tp_id = 0;
    int32_t service = 0;
    bool operator==(const Pair&) const = default;
  };

  // Appends a pair; false (nothing stored) when the table is full.
  bool Add(int32_t tp_id, int32_t service) {
    if (pairs_.size() >= kCapacity) return false;
    pairs_.push_back({tp_id, service});
    return true;
  }
  // The transponder id of the first pair naming `service`, or nothing.
  std::optional<int32_t> TransponderOf(int32_t service) const {
    for (const Pair& p : pairs_) {
      if (p.service == service) return p.tp_id;
    }
    return std::nullopt;
  }
  std::span<const Pair> pairs() const { return pairs_; }
  std::size_t size() const { return pairs_.size(); }
  bool full() const { return pairs_.size() >= kCapacity; }

 private:
  std::vector<Pair> pairs_;
};

}  // namespace velmora
