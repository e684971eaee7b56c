/*
 * Draws the track bar from its model's layouts and passes Qt input on to that model. Unlike a
 * single prepared layout, each layer asks the model for its own part just before drawing, starting
 * from the state that BeginDraw returns and, for the zones, from the bar rectangle the bar layer
 * hands back. The same sequence serves the screen and any other painter given to PaintControl.
 * Input handlers translate events and let the model decide; keys it does not want go on to
 * QWidget.
 */
#include "controls/trackbar.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "common/guarded.h"
#include "controls/hint_form.h"
#include "controls/paint.h"
#include "controls/widget_events.h"
#include "platform/qt_text.h"

namespace qel {

TQelTrackBarBase::TQelTrackBarBase(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  // Qt does not erase the area first, so the background layer must fill all of it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  Font = font();
  hint_form_ = TQelHintForm::Install(hintData);
  hint_form_->OnMouseLeave = [this] { HideHint(); };
  // The model needs a size before the first resize event arrives.
  SetBounds(width(), height());
}

TQelTrackBarBase::~TQelTrackBarBase() = default;

TRect TQelTrackBarBase::HintEnclosingRect() const { return ParentClientOnScreen(*this); }

// ---- painting

void TQelTrackBarBase::DrawAll(QPainter& p) {
  // Has to run first: the hover flag, back colour, mark height and cursor position used below come
  // from it.
  const TDrawState st = BeginDraw(Mouse());
  DrawBackground(p, TRect(0, 0, width(), height()));
  DrawTrackBarBorder(p, st.BackColor);
  TRect bar;
  // An override must set bar, because its top and bottom place the zones drawn afterwards.
  DrawTrackBar(p, st.Hovered, st.BackColor, bar);
  DrawMarks(p, st.MarkY, st.Mouse);
  DrawZones(p, st.Hovered, st.CursorX, st.Mouse, st.BackColor, bar.Top, bar.Bottom);
  DrawSelection(p);
  DrawCursor(p);
}

void TQelTrackBarBase::DrawBackground(QPainter& p, const TRect& r) { FillRect(p, r, Color); }

void TQelTrackBarBase::DrawTrackBarBorder(QPainter& p, TColor) {
  if (!ShowTrackBarBorder()) return;
  const TRect r = BorderRect();
  if (r.IsEmpty()) return;
  p.save();
  p.setPen(ToQColor(Colors.Border()));
  p.setBrush(Qt::NoBrush);
  // A one-pixel outline reaches one pixel beyond the QRect's size, hence the minus 1: for Left 10
  // and width 20 it covers x 10 to 29 and stays inside.
  p.drawRoundedRect(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1), 5, 5);
  p.restore();
}

void TQelTrackBarBase::DrawTrackBar(QPainter& p, bool hovered, TColor back, TRect& bar_rect) {
  const TBarLayout bar = LayoutTrackBar(hovered, back);
  PaintFill(p, bar.Drawn, bar.Fill);
  if (bar.Outline) FrameRect(p, bar.Drawn, bar.Pen);
  // Reports BarRect, not the Drawn rectangle that was just painted; the zones are aligned to the
  // former.
  bar_rect = bar.BarRect;
}

void TQelTrackBarBase::DrawMarks(QPainter& p, int mark_y, QPoint mouse) {
  // A mark without a picture takes part in the layout but paints nothing.
  for (const TMarkItem& m : LayoutMarks(mark_y, mouse))
    if (m.Picture) p.drawImage(m.Box.Left, m.Box.Top, *m.Picture);
}

void TQelTrackBarBase::DrawZones(QPainter& p, bool hovered, int cursor_x, QPoint mouse, TColor back, int top,
                                 int bottom) {
  const std::vector<TZoneItem> zones = LayoutZones(hovered, cursor_x, mouse, back, top, bottom);
  bool font_set = false;
  for (const TZoneItem& z : zones) {
    PaintFill(p, z.Rect, z.Fill);
    if (z.Text.empty()) continue;
    // The font is fetched and set at most once, and not at all when no zone has text.
    if (!font_set) {
      p.setFont(ZoneFont());
      font_set = true;
    }
    DrawSingleLine(p, z.Rect, z.Text, z.TextColor, ToQtAlignment(z.Alignment));
  }
}

void TQelTrackBarBase::DrawSelection(QPainter& p) {
  const TSelectionLayout sel = LayoutSelection();
  if (sel.Visible) PaintFill(p, sel.Rect, sel.Fill);
}

void TQelTrackBarBase::DrawCursor(QPainter& p) {
  const TCursorLayout c = LayoutCursor(Mouse());
  // The shapes change pen, brush and font, and a custom handler may too; the save and restore keep
  // that from the painter's later users.
  p.save();
  switch (c.Shape) {
    case TCursorLayout::csNone:
      break;
    case TCursorLayout::csEllipse:
    case TCursorLayout::csRect: {
      const bool ellipse = c.Shape == TCursorLayout::csEllipse;
      // Ring and core are independent: either may be empty, and the core is painted second so that
      // it lies over the ring.
      if (!c.Outer.IsEmpty()) {
        p.setPen(QPen(ToQColor(c.OuterPen), c.OuterWidth));
        p.setBrush(Qt::NoBrush);
        const QRect r(c.Outer.Left, c.Outer.Top, c.Outer.Width() - 1, c.Outer.Height() - 1);
        ellipse ? p.drawEllipse(r) : p.drawRect(r);
      }
      if (!c.Inner.IsEmpty()) {
        if (c.InnerPen == clNone) {
          FillRect(p, c.Inner, c.InnerFill);
        } else {
          p.setPen(QPen(ToQColor(c.InnerPen), 1));
          p.setBrush(ToQColor(c.InnerFill));
          const QRect r(c.Inner.Left, c.Inner.Top, c.Inner.Width() - 1, c.Inner.Height() - 1);
          ellipse ? p.drawEllipse(r) : p.drawRect(r);
        }
      }
      break;
    }
    case TCursorLayout::csText:
      p.setFont(c.TextFont);
      DrawSingleLine(p, c.Outer, c.Text, c.TextColor, Qt::AlignHCenter);
      break;
    case TCursorLayout::csCustom:
      // The handler gets the cursor's place for a position clamped to the range: with Min 0, Max
      // 100 and a position of 120 it is the place of 100. Without a handler the custom shape stays
      // invisible.
      if (OnDrawCursor)
        OnDrawCursor(*this, p, TimeToPosition(EnsureRange(Position(), Min(), Max())), CursorSize, CursorRect());
      break;
  }
  p.restore();
}

// A failure while painting (an assertion, a drawing handler that raised)
// goes to the debugger output; the event loop never sees it.
void TQelTrackBarBase::PaintControl(QPainter& p) {
  Guarded("TQelTrackBarBase.Paint", [&] { DrawAll(p); });
}

void TQelTrackBarBase::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintControl(p);
}

// ---- input

void TQelTrackBarBase::mousePressEvent(QMouseEvent* event) {
  if (event->button() == LeftButton) LeftButtonDown(event->position().toPoint());
  // QWidget's handler marks the event as ignored, so the press still reaches the parent after the
  // model has acted on it.
  QWidget::mousePressEvent(event);
}

void TQelTrackBarBase::mouseMoveEvent(QMouseEvent* event) {
  MouseMove(event->position().toPoint(), event->buttons());
  QWidget::mouseMoveEvent(event);
}

void TQelTrackBarBase::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == LeftButton) LeftButtonUp(event->position().toPoint());
  QWidget::mouseReleaseEvent(event);
}

// A double click is only passed on: its press must not act a second time.
void TQelTrackBarBase::mouseDoubleClickEvent(QMouseEvent* event) { event->ignore(); }

void TQelTrackBarBase::wheelEvent(QWheelEvent* event) {
  TWheelMessage m;
  // Sideways scrolling gives no vertical step and is left to the parent.
  if (!ToWheelMessage(*event, m)) {
    event->ignore();
    return;
  }
  MouseWheel(m);
  event->accept();
}

void TQelTrackBarBase::keyPressEvent(QKeyEvent* event) {
  // Only a key the model declines reaches QWidget, so a handled one stops here.
  if (!KeyDown(event->key())) QWidget::keyPressEvent(event);
}

void TQelTrackBarBase::leaveEvent(QEvent* event) {
  // Tells the model whether the pointer moved onto the hint form rather than away.
  MouseLeave(PointerOver(hint_form_));
  QWidget::leaveEvent(event);
}

void TQelTrackBarBase::resizeEvent(QResizeEvent* event) {
  SetBounds(width(), height());
  QWidget::resizeEvent(event);
}

void TQelTrackBarBase::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    // The model draws with its own copy of the font, which would go stale without this.
    Font = font();
    update();
  }
  QWidget::changeEvent(event);
}

bool TQelTrackBarBase::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    ShowTooltip(*help, ToQString(HintShowText(help->pos())), this);
    // Returning true keeps Qt from showing the widget's standard tooltip as well; an empty hint
    // text hides the current one.
    return true;
  }
  return QWidget::event(event);
}

}  // namespace qel
