/*
 * Shows a speech bubble that points at a control without taking the focus. ActivateHint measures
 * the text, places the bubble above the control or, lacking room there, below it, and stores the
 * layout in widget coordinates. Outline derives the shape from that layout for both the window
 * mask and paintEvent, so the layout must be set first. CancelHint hides the bubble on request, on
 * timeout or when the anchor is destroyed.
 */
#include "controls/balloon_hint.h"

#include <algorithm>

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace qel {

namespace {
constexpr int kPadding = 7;
constexpr int kRadius = 5;
constexpr int kStemHeight = 12;
constexpr int kStemWidth = 12;
constexpr int kStemInset = 14;  // from the box's left edge to the stem's point
constexpr int kMaxTextWidth = 260;
}  // namespace

TBalloonHint::TBalloonHint(QWidget* owner) : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_WindowPropagation);  // the owner's font
  setFocusPolicy(Qt::NoFocus);
  hide_timer_.setSingleShot(true);
  connect(&hide_timer_, &QTimer::timeout, this, &TBalloonHint::CancelHint);
}

void TBalloonHint::ActivateHint(QWidget* anchor, const QString& text, int visible_ms) {
  // A timeout still pending from the previous hint would otherwise hide a new one that has no time
  // limit.
  hide_timer_.stop();
  if (!anchor || text.isEmpty() || !anchor->isVisible()) {
    CancelHint();
    return;
  }
  if (anchor_ && anchor_ != anchor) disconnect(anchor_, nullptr, this, nullptr);
  if (anchor_ != anchor) connect(anchor, &QObject::destroyed, this, &TBalloonHint::CancelHint);
  anchor_ = anchor;
  text_ = text;
  visible_ms_ = visible_ms;

  const QFontMetrics fm(font());
  const QRect text_bounds = fm.boundingRect(QRect(0, 0, kMaxTextWidth, 10000), Qt::TextWordWrap, text_);
  // The minimum width of 14 + 12 + 5 = 31 keeps the clamp in Outline valid: its upper bound is
  // then at least 31 - 5 - 12 = 14, above kRadius.
  const int box_w = std::max(text_bounds.width() + 2 * kPadding, kStemInset + kStemWidth + kRadius);
  const int box_h = text_bounds.height() + 2 * kPadding;

  // The spot: near the right end of the control, halfway down.
  const QPoint spot =
      anchor->mapToGlobal(QPoint(std::max(anchor->width() - 24, anchor->width() / 2), anchor->height() / 2));
  QRect area = QRect(spot, QSize(1, 1));
  if (const QScreen* screen = anchor->screen()) area = screen->availableGeometry();
  stem_below_ = spot.y() - kStemHeight - box_h >= area.top();

  const int total_h = box_h + kStemHeight;
  // The + 1 puts the window's last row on the spot: with spot y 500 and total_h 60 the rows run
  // from 441 to 500.
  QPoint top_left(spot.x() - kStemInset, stem_below_ ? spot.y() - total_h + 1 : spot.y());
  if (top_left.x() + box_w > area.right() + 1) top_left.setX(std::max(area.left(), area.right() + 1 - box_w));
  body_ = QRect(0, stem_below_ ? 0 : kStemHeight, box_w, box_h);
  // Normally x is kStemInset; it grows by as much as the screen edge pushed the box left.
  tip_ = spot - top_left;
  text_rect_ = body_.adjusted(kPadding, kPadding, -kPadding, -kPadding);

  setGeometry(QRect(top_left, QSize(box_w, total_h)));
  setMask(QRegion(Outline().toFillPolygon().toPolygon()));
  show();
  raise();
  update();
  if (visible_ms > 0) hide_timer_.start(visible_ms);
}

void TBalloonHint::CancelHint() {
  hide_timer_.stop();
  hide();
}

QPainterPath TBalloonHint::Outline() const {
  QPainterPath box;
  box.addRoundedRect(QRectF(body_).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
  // The stem leaves the box at a spot above (or below) its point, so it
  // stays upright even when the box was pushed left by the screen edge.
  const int base_x = std::clamp(tip_.x(), kRadius, body_.width() - kRadius - kStemWidth);
  // For a box 48 high above the spot, the outline ends at 47.5 and the stem starts at 46.5; this
  // overlap lets united() merge them without a line between.
  const double edge = stem_below_ ? body_.bottom() - 0.5 : body_.top() + 0.5;
  QPainterPath stem;
  stem.moveTo(base_x, edge);
  stem.lineTo(tip_.x() + 0.5, tip_.y() + 0.5);
  stem.lineTo(base_x + kStemWidth, edge);
  stem.closeSubpath();
  return box.united(stem);
}

void TBalloonHint::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x76, 0x76, 0x76), 1));
  p.setBrush(QColor(0xFF, 0xFF, 0xE1));
  p.drawPath(Outline());
  p.setPen(Qt::black);
  p.drawText(text_rect_, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text_);
}

}  // namespace qel
