/*
 * Turns mouse, wheel and key events into cursor moves, mark drags, selections and zone clicks, and
 * decides when a hint appears and where. A press picks the drag mode, moves act on that mode, and
 * the release finishes it and returns to idle, so the three handlers depend on drag_mode_ and on
 * arriving in that order. Moves without the button only drive hints, either at once or through the
 * show timer, whose tick hit-tests the last stored mouse point. Hints shown here are offered to
 * OnHint first and then placed over an anchor on the time axis.
 */
#include "controls/model/trackbar_model.h"

#include <algorithm>
#include <climits>

// The track bar's hints and its answers to the mouse, the wheel and the keys.

namespace qel {

namespace {

// Half of INT_MIN leaves room for arithmetic: adding or subtracting a screen offset cannot
// overflow, as it could with INT_MIN itself.
const QPoint kNowhere(INT_MIN / 2, INT_MIN / 2);

}  // namespace

// ---- hints

void TQelTrackBarModel::HideHint() { hintData.Hide(); }

// Hiding first makes the hint open anew; MoveHint alone keeps one that is already up and shifts
// it.
void TQelTrackBarModel::PopHint(EHintMode mode, TCollectionItem* object) {
  if (hintData.HintShown()) HideHint();
  MoveHint(mode, object);
}

// A mark or zone mode whose object is null or of another class falls through to the mouse point,
// so callers may pass nullptr.
QPoint TQelTrackBarModel::HintAnchor(EHintMode mode, TCollectionItem* object) const {
  switch (mode) {
    case qhmCursor:
      return QPoint(TimeToPosition(position_), 0);
    case qhmMark:
      if (auto* mark = dynamic_cast<TQelTrackBarMark*>(object)) return QPoint(TimeToPosition(mark->Position()), 0);
      break;
    case qhmZone:
      if (auto* zone = dynamic_cast<TQelTrackBarZone*>(object)) return QPoint(TimeToPosition(zone->Center()), 0);
      break;
    default:
      break;
  }
  return mouse_;
}

void TQelTrackBarModel::MoveHint(EHintMode mode, TCollectionItem* object) {
  if (OnHint) OnHint(*this, mode, hintData, object);
  PlaceHint(HintAnchor(mode, object));
}

// The hint sits above the control's top edge, inside the parent's client
// width.
void TQelTrackBarModel::PlaceHint(QPoint anchor) {
  // Only the anchor's x counts; the mouse fallback still carries the pointer's row, which is
  // dropped here.
  anchor.setY(0);
  TRect r;
  hintData.FindHintFrame(ClientToScreen(anchor), r, HintEnclosingRect());
  hintData.ShowAt(r, hintData.HintShown());
}

// Does nothing once the pointer has left or a hint is already up. OnHint runs before the
// placement, so the frame is computed from hintData as the handler left it.
void TQelTrackBarModel::HintShowTimerTick() {
  hintData.TimerShow.stop();
  if (hintData.HintShown() || !mouse_inside_) return;
  TCollectionItem* object;
  const EHintMode mode = HitTest(mouse_, object);
  if (OnHint) OnHint(*this, mode, hintData, object);
  PlaceHint(HintAnchor(mode, object));
  hintData.TimerHide.start();
}

std::string TQelTrackBarModel::HintShowText(QPoint p) {
  TCollectionItem* object;
  const EHintMode mode = HitTest(p, object);
  const std::string saved = hintData.Caption;
  if (OnHint) OnHint(*this, mode, hintData, object);
  hintData.Caption = saved;
  return hintData.Caption;
}

// ---- input

void TQelTrackBarModel::LeftButtonDown(QPoint p) {
  primary_down_ = true;
  if (TrackBarMode == tbmProgressBar) return;
  SetFocusToControl();
  hintData.Cancel();
  const TRect band = PressBand(true);
  mouse_original_pos_ = p;
  TQelTrackBarMark* mark = nullptr;
  const bool on_mark = MarkAtPos(p, mark);
  // With drag editing off, a press on a mark sends the cursor there and starts a cursor drag. With
  // it on, a mark outside the band leaves the mode idle, and MouseMove may then start a mark drag.
  if (on_mark && !Marks.AllowDragEdit()) {
    if (hintData.AllowMarkHint) PopHint(qhmMark, mark);
    SetPosition(mark->Position());
    SetDragMode(tdmCursor);
  } else if (PtInRect(band, p)) {
    SetPosition(PositionToTime(p.x()));
    if (hintData.AllowCursorHint) {
      PopHint(qhmCursor, nullptr);
      hintData.Arm();
      MoveHint(qhmCursor, nullptr);
    }
    SetDragMode(tdmCursor);
  } else if (hintData.AllowMarkHint && on_mark) {
    PopHint(qhmMark, mark);
  }
  Repaint();
}

void TQelTrackBarModel::MouseMove(QPoint p, Qt::MouseButtons buttons) {
  mouse_ = p;
  mouse_inside_ = true;
  primary_down_ = (buttons & LeftButton) != 0;
  // A repeated event at the same point still refreshes the button state above, but goes no
  // further, so it does not restart the hint pause.
  if (p == last_mouse_pos_) return;
  last_mouse_pos_ = p;
  if (primary_down_) {
    switch (drag_mode_) {
      case tdmIdle: {
        const QPoint d = p - mouse_original_pos_;
        TQelTrackBarMark* mark = nullptr;
        // The threshold keeps a slightly shaky click from becoming a drag: from (100, 5), a move
        // to (101, 6) is about 1.4 pixels and is ignored, while (102, 5) is 2 and counts.
        if (std::hypot(static_cast<double>(d.x()), static_cast<double>(d.y())) >= 2 && MarkAtPos(p, mark) &&
            mark->Enabled()) {
          SetSelectedMark(mark);
          if (Marks.AllowDragEdit()) SetDragMode(tdmMark);
          if (hintData.AllowMarkHint) hintData.Arm();
        }
        break;
      }
      case tdmCursor:
        SetPosition(PositionToTime(p.x()));
        if (hintData.AllowCursorHint) MoveHint(qhmCursor, nullptr);
        break;
      case tdmMark:
        if (TQelTrackBarMark* mark = Marks.Selected()) {
          const int i = mark->Index();
          const bool restrict = Marks.RestrictToAdjacent();
          // With marks at 10 and 40 on either side and bounds of 0 and 100, the dragged mark is
          // held between 15 and 35; the first and last marks use min_ or max_ on their open side.
          const double lower = i > 0 && restrict ? std::min(max_, Marks.GetItem(i - 1)->Position() + 5) : min_;
          const double upper =
              i < Marks.Count() - 1 && restrict ? std::max(min_, Marks.GetItem(i + 1)->Position() - 5) : max_;
          const double t = EnsureRange(PositionToTime(p.x()), lower, upper);
          mark->SetPosition(t);
          if (Marks.BindCursor()) SetPosition(t);
          if (hintData.AllowMarkHint) MoveHint(qhmMark, mark);
          if (OnMarkChanging) OnMarkChanging(*this, mark);
        }
        break;
    }
  } else {
    TQelTrackBarZone* zone = nullptr;
    if (hintData.AllowHoverHint && PtInRect(track_bar_rect_, p) && !GetZoneAtPos(p, zone)) {
      hintData.TimerShow.stop();
      if (!hintData.HintShown()) {
        PopHint(qhmTrackBar, nullptr);
        hintData.Arm();
      }
      MoveHint(qhmTrackBar, nullptr);
    } else {
      // A hint for a zone, the cursor or a mark shows after the hint pause.
      hintData.TimerShow.stop();
      if (hintData.HintShown()) HideHint();
      hintData.TimerShow.start();
    }
  }
  Invalidate();
}

void TQelTrackBarModel::LeftButtonUp(QPoint p) {
  primary_down_ = false;
  if (TrackBarMode == tbmProgressBar) return;
  // The mode is reset only after this switch, which needs it to tell a plain click from the end of
  // a drag; selection and zone clicks happen only for the former.
  switch (drag_mode_) {
    case tdmIdle: {
      if (Marks.Visible()) {
        TQelTrackBarMark* mark = nullptr;
        if (MarkAtPos(p, mark) && mark->Enabled())
          SetSelectedMark(mark);
        else
          SetSelectedMark(nullptr);
      }
      TQelTrackBarZone* zone = nullptr;
      if (GetZoneAtPos(p, zone) && zone->AllowClick && OnZoneClicked) OnZoneClicked(*this, zone);
      break;
    }
    case tdmCursor:
      if (hintData.HintShown()) HideHint();
      break;
    case tdmMark:
      if (hintData.HintShown()) HideHint();
      if (OnMarkChanged) OnMarkChanged(*this, Marks.Selected());
      break;
  }
  SetDragMode(tdmIdle);
  Invalidate();
}

void TQelTrackBarModel::MouseWheel(TWheelMessage& message) {
  if (OnMouseWheel) {
    OnMouseWheel(*this, message);
    return;
  }
  // A delta of zero counts as a step forward. With position 10 and Step 2, a negative delta gives
  // 8.
  SetPosition(position_ + Step * (message.WheelDelta >= 0 ? 1 : -1));
}

bool TQelTrackBarModel::KeyDown(int key) {
  if (key == Qt::Key_Left) {
    SetPosition(position_ - Step);
    return true;
  }
  if (key == Qt::Key_Right) {
    SetPosition(position_ + Step);
    return true;
  }
  return false;
}

void TQelTrackBarModel::MouseLeave(bool into_hint) {
  mouse_inside_ = false;
  // When the pointer moves into the hint, the stored point and the hint are kept; otherwise both
  // are dropped.
  if (!into_hint) {
    mouse_ = kNowhere;
    hintData.Cancel();
  }
  Repaint();
}

}  // namespace qel
