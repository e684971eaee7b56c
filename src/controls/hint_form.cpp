/*
 * Draws a hint as its hint data lays it out. Install gives the window to the data, which shows,
 * moves and hides it through IHintWindow; every paint asks the data for a new layout, so changed
 * texts or pictures need only a repaint.
 */
#include "controls/hint_form.h"

#include <QPainter>

#include "controls/paint.h"
#include "imagery_qt/qel_graphic.h"

namespace qel {

TQelHintForm::TQelHintForm(const TQelCustomHintData& data)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), data_(data) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
}

TQelHintForm* TQelHintForm::Install(TQelCustomHintData& data) {
  // The pointer is taken before the move empties form; the data owns the window afterwards.
  auto form = std::make_unique<TQelHintForm>(data);
  TQelHintForm* p = form.get();
  data.SetHintForm(std::move(form));
  return p;
}

void TQelHintForm::ShowNoActivate() {
  show();
  raise();
}

void TQelHintForm::SetWindowRect(const TRect& r) {
  setGeometry(ToQRect(r));
  raise();
}

void TQelHintForm::WriteHintText(int hint_width) {
  hint_width_ = hint_width;
  update();
}

void TQelHintForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Until WriteHintText has given a positive width, the window's own width serves.
  const int w = hint_width_ > 0 ? hint_width_ : width();
  const THintLayout layout = data_.TextLayout(w, height());
  // The border is what the inner fill leaves uncovered of this full fill, so it must be painted
  // first.
  FillRect(p, TRect(0, 0, w, height()), layout.Border);
  if (layout.PictureMode) {
    FillRect(p, layout.Inner, layout.Fill);
    const QSize picture = data_.PictureSize();
    if (!picture.isEmpty()) data_.Image().Draw(p, FromQRect(QRect(layout.ImagePos, picture)));  // at its own size
  } else if (layout.FillTo != clNone) {
    PaintFill(p, layout.Inner, {TFill::fkVerGradient, layout.Fill, layout.FillTo, Qt::SolidPattern});
  } else {
    FillRect(p, layout.Inner, layout.Fill);
  }
  QFont bold = data_.Font;
  bold.setBold(true);
  for (const THintTextItem& item : layout.Texts) {
    p.setFont(item.Bold ? bold : data_.Font);
    DrawSingleLine(p, item.Rect, item.Text, layout.TextColor, item.Centered ? Qt::AlignHCenter : Qt::AlignLeft);
  }
}

void TQelHintForm::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (OnMouseLeave) OnMouseLeave();
}

}  // namespace qel
