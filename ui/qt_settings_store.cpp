/*
 * Stores single string settings through QSettings under kOrganisation and kApplication, opening a
 * fresh QSettings for each call.
 */
#include "ui/qt_settings_store.h"

#include <QSettings>
#include <QString>

namespace velmora::ui {

std::optional<std::string> QtSettingsStore::ReadString(const std::string& key) const {
  const QSettings settings(kOrganisation, kApplication);
  const QString name = QString::fromStdString(key);
  // A missing key yields nothing, as opposed to an empty string.
  if (!settings.contains(name)) return std::nullopt;
  return settings.value(name).toString().toStdString();
}

bool QtSettingsStore::WriteString(const std::string& key, const std::string& value) {
  QSettings settings(kOrganisation, kApplication);
  settings.setValue(QString::fromStdString(key), QString::fromStdString(value));
  // sync writes to storage at once, so the status reports the write.
  settings.sync();
  return settings.status() == QSettings::NoError;
}

}  // namespace velmora::ui
