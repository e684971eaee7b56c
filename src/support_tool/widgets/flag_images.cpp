/*
 * Paints small images on request in a 16 x 16 logical coordinate system, whatever the pixel ratio.
 * Image picks a painter routine by index and then outlines the flags; Icon bundles two renderings
 * of the same image. Nothing is cached, so each call draws afresh.
 */
#include "support_tool/widgets/flag_images.h"

#include <initializer_list>
#include <utility>

#include <QPainter>
#include <QPainterPath>

namespace qel {

namespace {

// 2.5 units stay free above and below: 2.5 + 11 + 2.5 = 16.
const QRectF kFlagRect(0, 2.5, 16, 11);

// Shares are fractions of the flag's width or height and must add up to 1 to cover it. With 0.25,
// 0.5 and 0.25 as rows, the bands start at y = 2.5, 5.25 and 10.75.
void Stripes(QPainter& p, bool vertical, std::initializer_list<std::pair<QColor, double>> bands) {
  double at = 0;
  for (const auto& [color, share] : bands) {
    const QRectF band = vertical ? QRectF(kFlagRect.left() + at * kFlagRect.width(), kFlagRect.top(),
                                          share * kFlagRect.width(), kFlagRect.height())
                                 : QRectF(kFlagRect.left(), kFlagRect.top() + at * kFlagRect.height(),
                                          kFlagRect.width(), share * kFlagRect.height());
    p.fillRect(band, color);
    at += share;
  }
}

// The union flag on a 60 x 30 grid, squeezed into the flag rectangle.
void UnionFlag(QPainter& p) {
  // The clip and the scale must not outlive this function, since Image draws the edge afterwards
  // in unscaled coordinates.
  p.save();
  p.setClipRect(kFlagRect);
  p.translate(kFlagRect.topLeft());
  p.scale(kFlagRect.width() / 60.0, kFlagRect.height() / 30.0);
  p.fillRect(QRectF(0, 0, 60, 30), QColor(0x01, 0x21, 0x69));
  const QLineF d1(0, 0, 60, 30), d2(60, 0, 0, 30);
  // Painting order matters: the narrower red lines lie on the wider white ones, and the upright
  // cross covers the diagonals. The clip cuts off the line ends that pass the corners.
  p.setPen(QPen(Qt::white, 6));
  p.drawLine(d1);
  p.drawLine(d2);
  p.setPen(QPen(QColor(0xC8, 0x10, 0x2E), 2));
  p.drawLine(d1);
  p.drawLine(d2);
  p.fillRect(QRectF(25, 0, 10, 30), Qt::white);
  p.fillRect(QRectF(0, 10, 60, 10), Qt::white);
  p.fillRect(QRectF(27, 0, 6, 30), QColor(0xC8, 0x10, 0x2E));
  p.fillRect(QRectF(0, 12, 60, 6), QColor(0xC8, 0x10, 0x2E));
  p.restore();
}

void AddImage(QPainter& p) {
  QRadialGradient ground(QPointF(6, 5), 10);
  ground.setColorAt(0, QColor(0x6C, 0xD0, 0x6A));
  ground.setColorAt(1, QColor(0x21, 0x8A, 0x2C));
  p.setPen(QPen(QColor(0x17, 0x66, 0x1F), 1));
  p.setBrush(ground);
  p.drawEllipse(QRectF(1, 1, 14, 14));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  // The two bars cross at (8, 8), the centre of the disc.
  p.drawRect(QRectF(7, 4, 2, 8));
  p.drawRect(QRectF(4, 7, 8, 2));
}

}  // namespace

QPixmap TFlagImageList::Image(int index, qreal device_pixel_ratio) {
  if (index < 0 || index >= kCount) return {};
  const QSize size = ImageSize();
  QPixmap pixmap(size * device_pixel_ratio);
  // Lets the painter work in logical units: at ratio 2 the pixmap has 32 x 32 pixels but is still
  // addressed as 16 x 16.
  pixmap.setDevicePixelRatio(device_pixel_ratio);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  switch (index) {
    case kEnglish:
      UnionFlag(p);
      break;
    case kFrench:
      Stripes(p, true,
              {{QColor(0x00, 0x55, 0xA4), 1 / 3.0}, {Qt::white, 1 / 3.0}, {QColor(0xEF, 0x41, 0x35), 1 / 3.0}});
      break;
    case kGerman:
      Stripes(p, false,
              {{Qt::black, 1 / 3.0}, {QColor(0xDD, 0x00, 0x00), 1 / 3.0}, {QColor(0xFF, 0xCE, 0x00), 1 / 3.0}});
      break;
    case kSpanish:
      Stripes(p, false,
              {{QColor(0xAA, 0x15, 0x1B), 0.25}, {QColor(0xF1, 0xBF, 0x00), 0.5}, {QColor(0xAA, 0x15, 0x1B), 0.25}});
      break;
    case kItalian:
      Stripes(p, true,
              {{QColor(0x00, 0x92, 0x46), 1 / 3.0}, {Qt::white, 1 / 3.0}, {QColor(0xCE, 0x2B, 0x37), 1 / 3.0}});
      break;
    case kAdd:
      AddImage(p);
      break;
  }
  if (index != kAdd) {
    // A faint edge keeps white bands apart from a white list background.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(0, 0, 0, 70));
    p.setBrush(Qt::NoBrush);
    // An outline reaches past its rectangle at the right and bottom, so both sides move in by one
    // device pixel, which is 0.5 units at ratio 2.
    p.drawRect(kFlagRect.adjusted(0, 0, -1.0 / device_pixel_ratio, -1.0 / device_pixel_ratio));
  }
  return pixmap;
}

QIcon TFlagImageList::Icon(int index) {
  QIcon icon;
  // For an index out of range both pixmaps are null and the icon stays empty.
  icon.addPixmap(Image(index, 1.0));
  icon.addPixmap(Image(index, 2.0));
  return icon;
}

}  // namespace qel
