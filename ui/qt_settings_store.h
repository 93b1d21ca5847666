#pragma once

#include <optional>
#include <string>

#include "common/settings_store.h"

namespace velmora::ui {

// The settings store on QSettings, under the organisation and application
// name "Velmora" (on Linux ~/.config/Velmora/Velmora.conf).
class QtSettingsStore : public SettingsStore {
 public:
  static constexpr const char* kOrganisation = "Velmora";
  static constexpr const char* kApplication = "Velmora";

  std::optional<std::string> ReadString(const std::string& key) const override;
  bool WriteString(const std::string& key, const std::string& value) override;
};

}  // namespace velmora::ui
