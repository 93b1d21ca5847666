#pragma once

#include <QWidget>

class QButtonGroup;
class QRadioButton;

namespace velmora::ui {

// The TV / Radio / TV/Radio bar over the service list: three exclusive
// buttons that choose the list's type filter (1, 0, 2); TV/Radio at start.
class SwitchBar : public QWidget {
  Q_OBJECT

 public:
  explicit SwitchBar(QWidget* parent = nullptr);

  // The button of a filter value (kFilterTv, kFilterRadio, kFilterAll).
  QRadioButton* button(int filter) const;

 Q_SIGNALS:
  void filterChosen(int filter);

 private:
  QButtonGroup* group_;
};

}  // namespace velmora::ui
