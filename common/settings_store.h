#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace velmora {

// Where small persistent values live (the serial port setting). The editor
// backs it with QSettings; tests and the command line use the in-memory store.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual std::optional<std::string> ReadString(const std::string& key) const = 0;
  // False when the value could not be stored; callers treat that as silent.
  virtual bool WriteString(const std::string& key, const std::string& value) = 0;
};

class MemorySettingsStore : public SettingsStore {
 public:
  std::optional<std::string> ReadString(const std::string& key) const override {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  bool WriteString(const std::string& key, const std::string& value) override {
    values_[key] = value;
    return true;
  }

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace velmora
