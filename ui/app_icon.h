#pragma once

#include <QIcon>

namespace velmora::ui {

// Velmora's window icon, drawn at the usual sizes (no image files to ship).
QIcon AppIcon();

}  // namespace velmora::ui
