/*
 * Draws the section bar from its model and turns Qt events into calls on that model. A paint asks
 * the model for one finished layout and draws it from back to front through virtual steps, so
 * geometry, colours and hover flags are settled before the first pixel and a subclass can replace
 * a single layer. Mouse, wheel, key and size events go the other way, and no handler here requests
 * a repaint itself. The hint form ties both directions together: leaving the form hides the hint,
 * and leaving the bar tells the model whether the pointer went onto the form.
 */
#include "controls/sectionbar.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QWheelEvent>

#include "common/guarded.h"
#include "controls/hint_form.h"
#include "controls/paint.h"
#include "controls/widget_events.h"
#include "platform/qt_text.h"

namespace qel {

namespace {
// Draws only the pattern lines; the gaps keep what is already there, so callers fill the rectangle
// first.
void Hatch(QPainter& p, const TRect& r, TColor c, Qt::BrushStyle style) {
  if (!r.IsEmpty()) p.fillRect(ToQRect(r), QBrush(ToQColor(c), style));
}
}  // namespace

TQelSectionBarBase::TQelSectionBarBase(QWidget* parent) : QWidget(parent) {
  // Without tracking, Qt sends moves only while a button is held, and nothing would light up on
  // hover.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  // Qt no longer clears the area before a paint, so DrawBackground has to cover the whole client
  // rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent);
  Slider.SetFont(font());
  hint_form_ = TQelHintForm::Install(hintData);
  hint_form_->OnMouseLeave = [this] { hintData.Hide(); };
  // Gives the model a size at once, since the first resize event may come only when the widget is
  // shown.
  SetBounds(width(), height());
}

TQelSectionBarBase::~TQelSectionBarBase() = default;

TRect TQelSectionBarBase::HintEnclosingRect() const { return ParentClientOnScreen(*this); }

void TQelSectionBarBase::SetMouseCursor(TBarCursor shape) {
  TQelSectionBarModel::SetMouseCursor(shape);
  // Indexed by the enumerator's value, so the entries must stay in the order of TBarCursor.
  // crDefault is handled before the lookup and gives the cursor back to the parent's choice.
  static constexpr Qt::CursorShape kShapes[] = {Qt::ArrowCursor, Qt::WhatsThisCursor, Qt::SizeAllCursor,
                                                Qt::SizeHorCursor, Qt::PointingHandCursor};
  if (shape == crDefault)
    unsetCursor();
  else
    setCursor(kShapes[shape]);
}

// ---- painting

void TQelSectionBarBase::DrawAll(QPainter& p) {
  // The order below is the stacking order: each layer covers the ones before it. The temporary cut
  // therefore hides sections but not sliders, and the cursor lies on top of everything.
  const TSectionBarFrame f = Layout();
  DrawBackground(p, f.Client, f.Background);
  for (const TRect& r : f.OutOfRange) DrawOutOfRange(p, r, f.OutOfRangeColor);
  for (const TSectionPaint& s : f.Sections) DrawSectionItem(p, s);
  if (f.TempCut) DrawTempCutSection(p, f.TempCutRect, f.TempHatch, f.TempPen, f.TempFill);
  DrawSliders(p, f.Sliders);
  for (const TRect& g : f.GuideLines) FillRect(p, g, f.GuideColor);
  DrawCursor(p, f.Cursor);
}

void TQelSectionBarBase::DrawBackground(QPainter& p, const TRect& r, TColor c) { FillRect(p, r, c); }

void TQelSectionBarBase::DrawOutOfRange(QPainter& p, const TRect& r, TColor c) {
  FillRect(p, r, c);
  Hatch(p, r, Lighten(c, 50), Qt::BDiagPattern);
}

void TQelSectionBarBase::DrawSectionItem(QPainter& p, const TSectionPaint& s) { DrawSection(p, s); }

// A handler in OnSectionDraw replaces the built-in look entirely, while OnAfterSectionDraw runs in
// all cases, even for a section of zero width that painted nothing. Both handlers get times read
// from s.Section, which must not be null when either is set.
void TQelSectionBarBase::DrawSection(QPainter& p, const TSectionPaint& s) {
  const TQelSection* sec = s.Section;
  if (OnSectionDraw) {
    OnSectionDraw(*this, p, s.Rect, sec, sec->TimeIn(), sec->TimeOut(), s.Kind, s.Selected, s.Hovered);
  } else if (s.CutStyle) {
    FillRect(p, s.Rect, s.Fill);
    Hatch(p, s.Rect, s.Outline, Qt::DiagCrossPattern);
    FrameRect(p, s.Rect, s.Outline);
  } else if (s.Rect.Width() != 0) {
    FillRect(p, s.Rect, s.Fill);
    PaintFill(p, s.Rect.Inflated(-2, -2), s.Inside);
  }
  if (OnAfterSectionDraw)
    OnAfterSectionDraw(*this, p, s.Rect, sec, sec->TimeIn(), sec->TimeOut(), s.Kind, s.Selected, s.Hovered);
}

void TQelSectionBarBase::DrawTempCutSection(QPainter& p, const TRect& r, TColor hatch, TColor pen, TColor fill) {
  FillRect(p, r, fill);
  Hatch(p, r, hatch, Qt::DiagCrossPattern);
  FrameRect(p, r, pen);
}

void TQelSectionBarBase::DrawSliders(QPainter& p, const std::vector<TSliderPaint>& sliders) {
  // Left and right have their own virtual step so that a subclass can restyle one side; by default
  // both end in DrawLeftSlider.
  for (const TSliderPaint& s : sliders) s.Left ? DrawLeftSlider(p, s) : DrawRightSlider(p, s);
}

// A bar with a pennant at its top pointing into the section, or the nudge
// buttons there while it is hovered.
void TQelSectionBarBase::DrawLeftSlider(QPainter& p, const TSliderPaint& s) {
  FillRect(p, s.Bar, s.Fill);
  if (s.Bar.Width() >= 3) FrameRect(p, s.Bar, s.Outline);  // a thin bar is all fill
  // One non-empty button rectangle is enough to drop the pennant; DrawNudgeButton skips the other
  // if it is empty.
  if (!s.Lower.Rect.IsEmpty() || !s.Upper.Rect.IsEmpty()) {
    DrawNudgeButton(p, s.Lower, 2);
    DrawNudgeButton(p, s.Upper, 2);
  } else if (!s.Flag.IsEmpty()) {
    const TRect& f = s.Flag;
    // x0 is the upright base and x1 the tip, so swapping them mirrors the shape. A flag from 10 to
    // 20 across and 0 to 12 down gives (10,0), (20,6), (10,12) for a left slider and (20,0),
    // (10,6), (20,12) for a right one.
    const int x0 = s.Left ? f.Left : f.Right, x1 = s.Left ? f.Right : f.Left;
    const QPolygon flag({QPoint(x0, f.Top), QPoint(x1, (f.Top + f.Bottom) / 2), QPoint(x0, f.Bottom)});
    p.save();
    p.setPen(ToQColor(s.Outline));
    p.setBrush(ToQColor(s.Fill));
    p.drawPolygon(flag);
    p.restore();
  }
  if (!s.TimeText.empty()) {
    p.setFont(Slider.Font());
    DrawSingleLine(p, s.TimeRect, s.TimeText, clBtnText, s.Left ? Qt::AlignRight : Qt::AlignLeft);
  }
}

// Mirroring comes from s.Left inside the shared routine, not from this method.
void TQelSectionBarBase::DrawRightSlider(QPainter& p, const TSliderPaint& s) { DrawLeftSlider(p, s); }

void TQelSectionBarBase::DrawNudgeButton(QPainter& p, const TNudgePaint& n, int kind) {
  if (n.Rect.IsEmpty()) return;
  TRect r = n.Rect;
  // An enabled slider nudge gets a rim in the cut colour: the full rectangle is filled first and
  // the button face is then drawn on a smaller one.
  if (kind == 2 && n.Enabled) {
    FillRect(p, r, Colors.SliderCut());
    r = r.Inflated(-2, -2);
  }
  // It looks pressed only if hovered with the primary button down and no drag under way, so
  // dragging something across the button does not push it in.
  DrawButtonFace(p, r, n.Hovered && MouseDragState() == mdsIdle && PrimaryDown(), n.Hovered, n.Enabled,
                 std::string(1, n.Sign));
}

void TQelSectionBarBase::DrawButtonFace(QPainter& p, const TRect& r, bool pressed, bool hovered, bool enabled,
                                        const std::string& text) {
  if (r.IsEmpty()) return;
  // The first match wins: disabled beats pressed, and pressed beats hovered. A button both hovered
  // and pressed is therefore drawn in the shadow colour.
  const TColor face = !enabled ? clBtnFace : pressed ? clBtnShadow : hovered ? clBtnHighlight : clWindow;
  FillRect(p, r, face);
  FrameRect(p, r, clWindowText);
  if (!text.empty()) {
    p.save();
    p.setPen(ToQColor(enabled ? clWindowText : clGrayText));
    p.drawText(ToQRect(r), Qt::AlignCenter | Qt::TextSingleLine, ToQString(text));
    p.restore();
  }
}

void TQelSectionBarBase::DrawSignButton(QPainter& p, const TRect& r, ESectionKind kind, char sign, bool enabled,
                                        bool hovered) {
  if (r.IsEmpty()) return;
  TColor c = kind == skKeep ? Colors.Slider() : kind == skCut ? Colors.SliderCut() : Colors.Cursor();
  // Hovering darkens an enabled button by 40 instead of 20; a disabled one ignores both kind and
  // hover.
  c = enabled ? Darken(c, hovered ? 40 : 20) : Darken(clBtnFace, 40);
  const TRect in = r.Inflated(-2, -2);
  p.save();
  p.setPen(Qt::black);
  p.setBrush(ToQColor(c));
  p.drawRoundedRect(ToQRect(in).adjusted(0, 0, -1, -1), 2.5, 2.5);
  const QPoint m((in.Left + in.Right) / 2, (in.Top + in.Bottom) / 2);
  // An inner width of 16 gives an arm of 4, so the minus is 8 pixels long and the plus adds an
  // upright of the same length. The lower limit of 1 keeps the sign visible on tiny buttons.
  const int arm = std::max(1, in.Width() / 4);
  p.fillRect(QRect(m.x() - arm, m.y(), 2 * arm, 1), ToQColor(clBtnFace));
  if (sign == '+') p.fillRect(QRect(m.x(), m.y() - arm, 1, 2 * arm), ToQColor(clBtnFace));
  p.restore();
}

void TQelSectionBarBase::DrawCursor(QPainter& p, const TCursorPaint& c) {
  if (!c.Visible) return;
  FillRect(p, c.Main, c.Color);
  DrawButtonFace(p, c.Grab, MouseDragState() == mdsDragCursor, c.GrabHovered, true, {});
  if (!c.Grab.IsEmpty()) {
    // Two small arrows, left and right.
    const int mid = (c.Grab.Top + c.Grab.Bottom) / 2, cx = (c.Grab.Left + c.Grab.Right) / 2;
    // With a grab 16 high centred at (50,8), a is 4: the left arrow has its tip at (45,8) and its
    // base at x 49, the right one its tip at (55,8) and its base at x 51.
    const int a = std::max(1, c.Grab.Height() / 4);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(ToQColor(Lighten(clBtnText, 60)));
    p.drawPolygon(QPolygon({QPoint(cx - 1, mid - a), QPoint(cx - 1 - a, mid), QPoint(cx - 1, mid + a)}));
    p.drawPolygon(QPolygon({QPoint(cx + 1, mid - a), QPoint(cx + 1 + a, mid), QPoint(cx + 1, mid + a)}));
    p.restore();
  }
  DrawNudgeButton(p, c.LeftNudge, 0);
  DrawNudgeButton(p, c.RightNudge, 0);
  if (c.TextShown) {
    p.setFont(c.TextFont);
    DrawSingleLine(p, c.TextRect, c.Text, clBtnText, Qt::AlignHCenter);
    DrawNudgeButton(p, c.TextLower, 1);
    DrawNudgeButton(p, c.TextUpper, 1);
  }
}

void TQelSectionBarBase::paintEvent(QPaintEvent*) {
  // While locked nothing is drawn, matching Invalidate and Repaint, which also do nothing then.
  if (Locked()) return;
  QPainter p(this);
  // A failure while painting (an assertion, a drawing handler that raised)
  // goes to the debugger output; the event loop never sees it.
  Guarded("TQelSectionBarBase.Paint", [&] { DrawAll(p); });
}

// ---- input

void TQelSectionBarBase::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (event->button() == LeftButton)
    LeftButtonDown(p);
  else if (event->button() == Qt::RightButton || event->button() == Qt::LeftButton)
    RightButtonDown(p, event->buttons());
  QWidget::mousePressEvent(event);
}

void TQelSectionBarBase::mouseMoveEvent(QMouseEvent* event) {
  MouseMove(event->position().toPoint(), event->buttons(), event->modifiers() & Qt::ShiftModifier);
  QWidget::mouseMoveEvent(event);
}

void TQelSectionBarBase::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == LeftButton) LeftButtonUp(event->position().toPoint());
  QWidget::mouseReleaseEvent(event);
}

void TQelSectionBarBase::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != LeftButton) return;
  // The model learns whether a handler will take the click before that handler runs. QWidget's own
  // version is not called, because it would treat the double click as another press.
  LeftButtonDblClick(event->position().toPoint(), static_cast<bool>(OnDblClick));
  if (OnDblClick) OnDblClick(*this);
}

void TQelSectionBarBase::wheelEvent(QWheelEvent* event) {
  TWheelMessage m;
  // A wheel event without vertical movement is ignored, which lets the parent widget have it.
  if (!ToWheelMessage(*event, m)) {
    event->ignore();
    return;
  }
  MouseWheel(m);
  event->accept();
}

void TQelSectionBarBase::keyPressEvent(QKeyEvent* event) {
  QWidget::keyPressEvent(event);
  KeyDown(event->key(), event->modifiers() & Qt::ShiftModifier);
  // QWidget's handler marks the key as ignored, so accepting must come after it; otherwise the
  // parent would receive the key as well.
  event->accept();
}

void TQelSectionBarBase::keyReleaseEvent(QKeyEvent* event) {
  KeyUp();
  event->accept();
}

void TQelSectionBarBase::leaveEvent(QEvent* event) {
  MouseLeave(PointerOver(hint_form_));
  QWidget::leaveEvent(event);
}

void TQelSectionBarBase::resizeEvent(QResizeEvent* event) {
  SetBounds(width(), height());
  QWidget::resizeEvent(event);
}

bool TQelSectionBarBase::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    // Text for the part under the mouse wins; if there is none, the widget's own tooltip is used,
    // and if that is empty too, a tooltip on display is hidden.
    const std::string text = TooltipText(WhatsUnderMouse());
    ShowTooltip(*help, text.empty() ? toolTip() : ToQString(text), this);
    return true;
  }
  return QWidget::event(event);
}

}  // namespace qel
