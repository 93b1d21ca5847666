/*
 * Shows the keyboard's Caps, Num and Scroll Lock states in three status-bar panes and polls them
 * every quarter second. A Reader hides where the states come from: MakeReader gives an XKB reader
 * only when XKB support is built in, Qt runs on an X display and that display has the XKB
 * extension; otherwise it gives nullptr. Without a reader, LockIndicators adds no panes and no
 * timer and refresh does nothing, so callers test available() first.
 */
#include "ui/lock_indicators.h"

#include <QGuiApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>

#ifdef VELMORA_HAVE_XKB
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

namespace velmora::ui {
namespace {

// How often the panes follow the keyboard, in milliseconds.
constexpr int kRefreshMs = 250;

struct LockState {
  bool caps = false;
  bool num = false;
  bool scroll = false;
};

}  // namespace

class LockIndicators::Reader {
 public:
  virtual ~Reader() = default;
  virtual LockState Read() = 0;
};

namespace {

#ifdef VELMORA_HAVE_XKB
// The X server's named keyboard indicators. The display belongs to Qt.
class XkbReader : public LockIndicators::Reader {
 public:
  explicit XkbReader(Display* display) : display_(display) {
    // The names are turned into atoms once, here, so each Read only queries the three indicators.
    caps_ = XInternAtom(display_, "Caps Lock", False);
    num_ = XInternAtom(display_, "Num Lock", False);
    scroll_ = XInternAtom(display_, "Scroll Lock", False);
  }
  LockState Read() override { return {.caps = On(caps_), .num = On(num_), .scroll = On(scroll_)}; }

 private:
  bool On(Atom indicator) {
    Bool on = False;
    // A missing atom or a failed query reads as off, never as an error.
    if (indicator == None) return false;
    if (!XkbGetNamedIndicator(display_, indicator, nullptr, &on, nullptr, nullptr)) return false;
    return on != False;
  }

  Display* display_;
  Atom caps_ = None;
  Atom num_ = None;
  Atom scroll_ = None;
};

std::unique_ptr<LockIndicators::Reader> MakeReader() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr || x11->display() == nullptr) return nullptr;
  // XkbQueryExtension takes the library's version as input and fails when the server lacks XKB;
  // the constructor then makes no panes.
  int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (!XkbQueryExtension(x11->display(), &opcode, &event, &error, &major, &minor)) return nullptr;
  return std::make_unique<XkbReader>(x11->display());
}
#else
std::unique_ptr<LockIndicators::Reader> MakeReader() {
  return nullptr;
}
#endif

}  // namespace

LockIndicators::LockIndicators(QStatusBar* bar) : QObject(bar), reader_(MakeReader()) {
  if (!reader_) return;
  const auto pane = [bar](const QString& text) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    // The minimum width is taken from the full label plus 12 pixels of padding, so a pane that
    // refresh empties keeps its width.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(text) + 12);
    bar->addPermanentWidget(label);
    return label;
  };
  caps_ = pane(tr("CAP"));
  num_ = pane(tr("NUM"));
  scroll_ = pane(tr("SCRL"));
  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, &LockIndicators::refresh);
  timer_->start(kRefreshMs);
  // One read straight away, so the panes are right before the first timer tick.
  refresh();
}

LockIndicators::~LockIndicators() = default;

void LockIndicators::refresh() {
  if (!reader_) return;
  const LockState state = reader_->Read();
  // A lock that is off leaves its pane empty; the pane keeps its place.
  caps_->setText(state.caps ? tr("CAP") : QString());
  num_->setText(state.num ? tr("NUM") : QString());
  scroll_->setText(state.scroll ? tr("SCRL") : QString());
}

}  // namespace velmora::ui
