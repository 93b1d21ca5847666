#pragma once

#include <QDialog>
#include <optional>

class QButtonGroup;

namespace velmora::ui {

// The project choice dialog: one group of three radio buttons, "QEL_DVBS_V1",
// "QEL_DVBS_V2" and "QEL_DVBS_V4" (kinds 0, 1, 2), none selected at first.
class ProjectChoiceDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ProjectChoiceDialog(QWidget* parent = nullptr);

  // The selected kind, or nothing.
  std::optional<int> choice() const;
  QButtonGroup* buttons() const { return group_; }

 private:
  QButtonGroup* group_;
};

}  // namespace velmora::ui
