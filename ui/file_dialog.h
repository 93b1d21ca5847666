#pragma once

#include <QFileDialog>
#include <optional>
#include <string>
#include <string_view>

#include "common/file_filter.h"

class QLineEdit;

namespace velmora::ui {

// Every file dialog of the program: Qt's own file dialog dressed by the
// program's filter text. The types are the filter's entries; the name starts
// as the default name or "*" plus the first type's extension; a default name
// preselects its type; picking another type renames the typed name; a name
// saved without an extension takes the selected type's.
class FileDialog : public QFileDialog {
  Q_OBJECT

 public:
  enum class Mode { kOpen, kSave };

  FileDialog(Mode mode, std::string_view filter, std::string_view default_name = {},
             QWidget* parent = nullptr);

  // The chosen file after the dialog was accepted.
  std::optional<std::string> chosenPath() const;
  // The type selected now, 0-based.
  int typeIndex() const;
  // The name field's text.
  QString nameText() const;

 private:
  void typeChanged(const QString& label);
  QLineEdit* nameEdit() const;

  Mode mode_;
  FileFilter filter_;
};

}  // namespace velmora::ui
