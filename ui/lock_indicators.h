#pragma once

#include <QObject>
#include <memory>

class QLabel;
class QStatusBar;
class QTimer;

namespace velmora::ui {

// The Caps Lock, Num Lock and Scroll Lock panes of the status bar. Qt has no
// portable lock-state call; on X11 the state is read from the X server's
// keyboard indicators (XKB). Where the platform does not report it (Wayland
// without XWayland, offscreen), the panes are left out.
class LockIndicators : public QObject {
  Q_OBJECT

 public:
  // Adds the panes to `bar` when the lock state can be read.
  explicit LockIndicators(QStatusBar* bar);
  ~LockIndicators() override;

  bool available() const { return reader_ != nullptr; }
  // Reads the state again and shows it.
  void refresh();

  class Reader;

 private:
  std::unique_ptr<Reader> reader_;
  QLabel* caps_ = nullptr;
  QLabel* num_ = nullptr;
  QLabel* scroll_ = nullptr;
  QTimer* timer_ = nullptr;
};

}  // namespace velmora::ui
