/*
 * Builds the program's window icon in code with no image files: a private helper paints one square
 * pixmap at a given edge length, and the public function collects six such pixmaps into one icon
 * so that Qt can pick the closest size.
 */
#include "ui/app_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace velmora::ui {
namespace {

// A dish on a blue tile: three arcs of a signal over the bowl.
QPixmap Draw(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  QLinearGradient tile(0, 0, 0, s);
  tile.setColorAt(0, QColor(0x2f, 0x6f, 0xc0));
  tile.setColorAt(1, QColor(0x17, 0x3f, 0x7a));
  p.setPen(Qt::NoPen);
  p.setBrush(tile);
  p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.18, s * 0.18);

  const QPen white(Qt::white, s * 0.07, Qt::SolidLine, Qt::RoundCap);
  p.setPen(white);
  p.setBrush(Qt::NoBrush);
  // The bowl and its feed arm.
  QPainterPath bowl;
  bowl.moveTo(s * 0.18, s * 0.52);
  bowl.quadTo(s * 0.30, s * 0.86, s * 0.64, s * 0.80);
  p.drawPath(bowl);
  p.drawLine(QPointF(s * 0.26, s * 0.60), QPointF(s * 0.50, s * 0.48));
  p.drawLine(QPointF(s * 0.40, s * 0.78), QPointF(s * 0.36, s * 0.90));
  // The signal.
  for (int i = 0; i < 3; ++i) {
    // Radii start at 0.14 of the edge and grow by 0.12, so at size 32 the three arcs have radii of
    // about 4.5, 8.3 and 12.2 pixels, all centred where the feed arm ends.
    const qreal r = s * (0.14 + 0.12 * i);
    p.drawArc(QRectF(s * 0.50 - r, s * 0.48 - r, 2 * r, 2 * r), 10 * 16, 70 * 16);
  }
  return pixmap;
}

}  // namespace

QIcon AppIcon() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(Draw(size));
  return icon;
}

}  // namespace velmora::ui
