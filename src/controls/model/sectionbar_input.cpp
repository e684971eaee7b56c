/*
 * Turns mouse, wheel and key input into edits of the edited section, cursor moves and view shifts,
 * and keeps the hint in step with the pointer. A press only records its point; StartDrag chooses a
 * drag state once the pointer has moved far enough, DragTo applies it on each move, and
 * LeftButtonUp finishes the drag or, if none began, treats the press as a click. The press point,
 * last point, drag state and backup section carry the gesture between these calls, which therefore
 * rely on press, move and release arriving in that order.
 */
#include "controls/model/sectionbar_model.h"

#include <climits>

#include "common/debug_output.h"
#include "common/various_utils.h"
#include "controls/model/sectionbar_unit.h"

// The section bar's hints and its answers to the mouse, the wheel and the
// keys.

namespace qel {

using section_bar::Report;

namespace {

// A point far off the bar for when the pointer is gone. Halving INT_MIN leaves room to subtract
// ordinary coordinates without overflow.
const QPoint kNowhere(INT_MIN / 2, INT_MIN / 2);

}  // namespace

// ---- hints

void TQelSectionBarModel::HideHint() { hintData.Hide(); }

void TQelSectionBarModel::UpdateHint(EUnderMouse v, TQelSection* section, QPoint p, bool was_shown) {
  DebugOutput("UpdateHint");
  // The handler edits a copy of the caption, written back afterwards, while the text lines are
  // edited in place.
  std::string caption = hintData.Caption;
  if (OnHint) OnHint(*this, v, caption, hintData.Text(), section);
  hintData.Caption = caption;
  TRect r;
  // A y of 0 ties the hint to the bar's top edge, so only the pointer's x moves it.
  hintData.FindHintFrame(ClientToScreen(QPoint(p.x(), 0)), r, HintEnclosingRect());
  hintData.ShowAt(r, was_shown);
  DebugOutput("UpdateHint");
}

void TQelSectionBarModel::HintShowTimerTick() {
  // Stopping the timer makes each start give one tick. The tick does nothing if a move has already
  // shown the hint or the pointer has left.
  hintData.TimerShow.stop();
  if (hintData.HintShown() || !mouse_inside_) return;
  std::string caption = hintData.Caption;
  if (OnHint) OnHint(*this, umNothing, caption, hintData.Text(), nullptr);
  hintData.Caption = caption;
  TRect r;
  hintData.FindHintFrame(ClientToScreen(mouse_), r, HintEnclosingRect());
  // Passing false makes ShowAt arm the hint, which the test above has found not shown.
  hintData.ShowAt(r, false);
  hintData.TimerHide.start();
}

// ---- input

void TQelSectionBarModel::LeftButtonDown(QPoint p) {
  primary_down_ = true;
  mouse_ = p;
  SetFocusToControl();
  mouse_original_pos_ = p;
  // Idle while the button is down means a press that is not yet a drag; a release in this state
  // counts as a click.
  drag_state_ = mdsIdle;
  // Also stops the show timer, so a pending hint cannot appear during the press.
  hintData.Cancel();
  Invalidate();
}

// A first section has no neighbour in front to give way when it is dragged, so one of a single
// unit is made. With min_ at 0, a cut from 0 to 30 becomes a keep from 0 to 1 and a cut from 1 to
// 30.
void TQelSectionBarModel::MakeRoomAtStart(TQelSection* s) {
  switch (s->Kind()) {
    case skKeep:
      AddCut(min_, min_ + 1);
      break;
    case skCut:
      s->SetTimeIn(min_ + 1);
      InsertSection(min_, min_ + 1, 0, skKeep);
      break;
    default:
      Report("Wrong case scenario");
      return;
  }
  // The new section takes index 0, so the dragged one is now at 1.
  EditedSection.SetSection(sections_->GetItem(1));
}

// Mirror of MakeRoomAtStart: with max_ at 100, a last cut from 70 to 100 becomes 70 to 99,
// followed by a keep from 99 to 100. The dragged section is then the last but one.
void TQelSectionBarModel::MakeRoomAtEnd(TQelSection* s) {
  switch (s->Kind()) {
    case skKeep:
      AddCut(max_ - 1, max_);
      break;
    case skCut:
      s->SetTimeOut(max_ - 1);
      InsertSection(max_ - 1, max_, sections_->Count(), skKeep);
      break;
    default:
      Report("Wrong case scenario");
      return;
  }
  EditedSection.SetSection(sections_->GetItem(sections_->Count() - 2));
}

// The first rule that applies starts the drag: an edge (tested at the press
// point), the play cursor, the whole section (Shift, at the current point),
// or the view.
void TQelSectionBarModel::StartDrag(QPoint p, bool shift, bool& changed) {
  const QPoint o = mouse_original_pos_;
  TQelSectionBarSlider& sl = Slider;
  TQelSection* edited = EditedSection.Section();
  const bool flags = sl.ShowNudgeButtons() != npTop;
  const double t = EnsureRange(PixelToTime(p.x()), min_, max_);
  EMouseDragState state = mdsIdle;
  // The right edge is tested before the left, so it wins where the two overlap. A hovered cursor
  // keeps both edges from being grabbed.
  if ((PtInRect(sl.RectRight, o) || (flags && PtInRect(sl.RectRightFlag, o))) && !TrackCursor.Hovered() && edited) {
    state = mdsDragRight;
    // The last section has nothing after it to follow the edge, so a section of the other kind is
    // made first: with max_ at 100, dragging the end of a keep from 60 to 100 back to 90 adds a
    // cut from 90 to 100.
    if (edited->Index() == sections_->Count() - 1) {
      switch (edited->Kind()) {
        case skKeep:
          AddCut(t, max_);
          break;
        case skCut:
          edited->SetTimeOut(t);
          InsertSection(t, max_, sections_->Count(), skKeep);
          break;
        default:
          Report("Wrong case scenario");
          break;
      }
      EditedSection.SetSection(sections_->GetItem(sections_->Count() - 2));
    }
  } else if ((PtInRect(sl.RectLeft, o) || (flags && PtInRect(sl.RectLeftFlag, o))) && !TrackCursor.Hovered() &&
             (edited || cut_in_progress_)) {
    state = mdsDragLeft;
    // Same as for the last section, at the start: dragging the start of a first keep to 15 adds a
    // cut from min_ to 15. A cut in progress drags only its start position and needs no neighbour.
    if (!cut_in_progress_ && edited && edited->Index() == 0) {
      switch (edited->Kind()) {
        case skKeep:
          AddCut(min_, t);
          break;
        case skCut:
          edited->SetTimeIn(t);
          InsertSection(min_, t, 0, skKeep);
          break;
        default:
          Report("Wrong case scenario");
          break;
      }
      EditedSection.SetSection(sections_->GetItem(1));
    }
  } else if (TrackCursor.Visible() && PtInRect(TrackCursor.RectGrab, o)) {
    state = mdsDragCursor;
  } else if (TQelSection* s = nullptr; shift && SectionAtPoint(p, s, true, changed)) {
    EditedSection.SetSection(s);
    state = mdsDragSection;
    if (s->Index() == 0) MakeRoomAtStart(s);
    // Looked up again because MakeRoomAtStart may have changed the selection. A sole section gets
    // room at both ends, being last as well as first.
    if (TQelSection* e = EditedSection.Section(); e && e->Index() == sections_->Count() - 1) MakeRoomAtEnd(e);
  } else if (InSectionsBand(p) && !TrackCursor.NudgesVisible) {
    state = mdsDragBar;
  }
  drag_state_ = state;
  // Saved after sections were added above, so the backup holds the edges the drag really starts
  // from. DragTo measures a section drag from it, and LeftButtonUp can restore it.
  if (!cut_in_progress_ && (state == mdsDragLeft || state == mdsDragRight || state == mdsDragSection))
    if (TQelSection* e = EditedSection.Section()) backup_.Assign(*e);
}

void TQelSectionBarModel::DragTo(QPoint p) {
  TQelSection* s = EditedSection.Section();
  const double t = EnsureRange(PixelToTime(p.x()), min_, max_);
  const int w = UsableWidth();
  switch (drag_state_) {
    case mdsIdle:
      break;
    case mdsDragLeft:
      if (cut_in_progress_) {
        bool allow = true;
        if (OnSingleSliderChanging) OnSingleSliderChanging(*this, t, allow);
        if (allow) SetStartCutPosition(t);
      } else if (s) {
        // The handler sees the proposed edges before anything moves, and clearing accept drops
        // this step only; the drag goes on with the next move.
        bool accept = true;
        if (OnSectionChanging) OnSectionChanging(*this, s, t, s->TimeOut(), mdsDragLeft, accept);
        if (accept) {
          EditedSection.SetTimeIn(t);
          FollowEdit(mdsDragLeft, p.x() < last_mouse_pos_.x());
        }
      }
      break;
    case mdsDragRight:
      if (s) {
        bool accept = true;
        if (OnSectionChanging) OnSectionChanging(*this, s, s->TimeIn(), t, mdsDragRight, accept);
        if (accept) {
          EditedSection.SetTimeOut(t);
          FollowEdit(mdsDragRight, p.x() < last_mouse_pos_.x());
        }
      }
      break;
    case mdsDragSection: {
      if (!s) break;
      // Measured from the press point and applied to the backup, so clamping in one step does not
      // add up over later ones. With 500 usable pixels showing 100 units, 50 pixels to the right
      // are 10 units.
      const double offset = w == 0 ? 0 : (p.x() - mouse_original_pos_.x()) * (ZoomUpperBound() - ZoomLowerBound()) / w;
      const double lower = sections_->LowerBound(), upper = sections_->UpperBound();
      // The edges are clamped separately, leaving at least a unit for the other. At an end the
      // section is squeezed: with an upper bound of 100, moving 80 to 95 by 10 gives 90 to 100.
      const double in = EnsureRange(backup_.TimeIn() + offset, lower, upper - 1);
      const double out = EnsureRange(backup_.TimeOut() + offset, lower + 1, upper);
      // Never past the section two places away on either side.
      const TQelSection* after2 = sections_->GetItem(s->Index() + 2);
      const TQelSection* before2 = sections_->GetItem(s->Index() - 2);
      // A step that would pass either section is dropped whole, not shortened. The null tests
      // cover a side with fewer than two sections.
      if ((after2 && after2->TimeOut() < out) || (before2 && before2->TimeIn() > in)) break;
      bool accept = true;
      if (OnSectionChanging) OnSectionChanging(*this, s, in, out, mdsDragSection, accept);
      if (accept) {
        EditedSection.SetTimeIn(in);
        EditedSection.SetTimeOut(out);
        FollowEdit(mdsDragSection, p.x() < last_mouse_pos_.x());
      }
      break;
    }
    case mdsDragBar:
      // When x has not changed the previous delta is kept, so a repeated move at the same x shifts
      // the view by that amount again.
      if (p.x() != last_mouse_pos_.x()) last_drag_delta_ = p.x() - last_mouse_pos_.x();
      // Without usable width the division below has no meaning. Otherwise pixels become units: 500
      // pixels showing 100 units turn a delta of 10 into 2 units.
      if (w == 0)
        SetZoomCenter((max_ - min_) / 2);
      else
        SetZoomCenter(
            EnsureRange(zoom_center_ + (ZoomUpperBound() - ZoomLowerBound()) / w * last_drag_delta_, min_, max_));
      break;
    case mdsDragCursor:
      TrackCursor.SetPosition(t);
      if (OnCusorManuallyChanging) OnCusorManuallyChanging(*this, TrackCursor.Position());
      break;
    default:
      Report("Wrong case value for mouse drag state");
      break;
  }
}

void TQelSectionBarModel::MouseMove(QPoint p, Qt::MouseButtons buttons, bool shift) {
  mouse_ = p;
  mouse_inside_ = true;
  primary_down_ = (buttons & LeftButton) != 0;
  if (primary_down_) {
    if (hintData.HintShown()) HideHint();
    bool changed = false;
    if (drag_state_ == mdsIdle) {
      if (p == last_mouse_pos_) return;
      const QPoint d = p - mouse_original_pos_;
      // A shift of 1 pixel both ways measures about 1.41 and stays a click; 2 pixels start a drag.
      if (std::hypot(static_cast<double>(d.x()), static_cast<double>(d.y())) >= 2) StartDrag(p, shift, changed);
    }
    DragTo(p);
    // Updated after DragTo, which compares p with the previous point to find the direction and the
    // delta.
    last_mouse_pos_ = p;
    if (changed) Invalidate();
    return;
  }
  if (p == last_mouse_pos_) return;
  TQelSection* section = nullptr;
  const EUnderMouse v = WhatsUnderMouse(section);
  // Runs before was_shown is read below, so a hint for a new target is armed afresh instead of
  // being moved along.
  if (v != last_hint_active_ && hintData.HintShown()) HideHint();
  last_hint_active_ = v;
  if (hintData.ShowCustomHint && (hintData.AllowHintFor & UnderMouseSet(v))) {
    // The hint is armed before it is laid out; whether it was on screen
    // before this move decides whether its window is only moved sideways.
    const bool was_shown = hintData.HintShown();
    if (!was_shown) {
      hintData.SetHintShown(true);
      hintData.Arm();
    }
    UpdateHint(v, section, p, was_shown);
  } else if (hintData.HintShown()) {
    HideHint();
  }
  TBarCursor shape = crDefault;
  TQelSection* editable = nullptr;
  bool changed = false;
  const bool on_editable = SectionAtPoint(p, editable, true, changed);
  if (HelpMode) {
    shape = crHelp;
  } else {
    const TQelSectionBarSlider& sl = Slider;
    const TQelSectionCursor& cur = TrackCursor;
    if (shift && on_editable) shape = crSizeAll;
    if ((PtInRect(sl.RectLeft, p) && !cut_in_progress_) || PtInRect(sl.RectRight, p) ||
        ((PtInRect(sl.RectLeftFlag, p) || PtInRect(sl.RectRightFlag, p)) && sl.ShowNudgeButtons() != npTop) ||
        cur.Hovered())
      shape = crSizeWE;
    // Tested last, so the hand overrides the resize shape, which in turn overrides the move shape
    // set for Shift.
    if ((sl.LeftLowerNudgeEnabled && PtInRect(sl.RectLeftLowerNudge, p)) ||
        (sl.LeftUpperNudgeEnabled && PtInRect(sl.RectLeftUpperNudge, p)) ||
        (sl.RightLowerNudgeEnabled && PtInRect(sl.RectRightLowerNudge, p)) ||
        (sl.RightUpperNudgeEnabled && PtInRect(sl.RectRightUpperNudge, p)) ||
        (PtInRect(cur.RectTextLowerNudge, p) && cur.ShowBottomNudges() && cur.Position() > min_) ||
        (PtInRect(cur.RectTextUpperNudge, p) && cur.ShowBottomNudges() && cur.Position() < max_))
      shape = crHandPoint;
  }
  SetMouseCursor(shape);
  last_mouse_pos_ = p;
  // With Shift held over the section already being edited, the repaint is skipped.
  if (!shift || editable != EditedSection.Section()) Invalidate();
}

void TQelSectionBarModel::SelectAndConsolidate(EMouseDragState state) {
  TQelSection* s = EditedSection.Section();
  if (!s) return;
  // Consolidation may merge or replace sections, so the centre is taken first and used to find the
  // edited one again. The handler receives the section found afterwards.
  const double c = s->Center();
  if (AutoConsolidate) sections_->FullConsolidation();
  EditedSection.SetSection(sections_->FindFromPosition(c));
  if (OnSectionChanged) OnSectionChanged(*this, EditedSection.Section(), state);
}

void TQelSectionBarModel::LeftButtonUp(QPoint p) {
  primary_down_ = false;
  mouse_ = p;
  // Set by a double click, so that the release ending it is not taken as another click.
  if (lock_selection_) {
    lock_selection_ = false;
    return;
  }
  const double step = Slider.NudgeSize();
  TQelSectionCursor& cur = TrackCursor;
  // Clamps the nudged position to the bar's range and then reports the move as a manual one.
  const auto move_cursor = [&](double delta) {
    cur.SetPosition(EnsureRange(cur.Position() + delta, min_, max_));
    if (OnCusorManuallyChanged) OnCusorManuallyChanged(*this, cur.Position());
  };
  const auto nudge_click = [&] {
    if (OnCurseNudgeClick) OnCurseNudgeClick(*this);
  };
  switch (drag_state_) {
    case mdsIdle: {
      TQelSection* s = nullptr;
      const EUnderMouse v = WhatsUnderMouse(s);
      switch (v) {
        case umKeepSection:
          if (edit_keep_ && !cut_in_progress_) EditedSection.SetSection(s);
          break;
        case umCutSection:
          if (edit_cut_ && !cut_in_progress_) EditedSection.SetSection(s);
          break;
        case umCursorNudgeLeft:
          move_cursor(-step);
          break;
        case umCursorNudgeRight:
          move_cursor(step);
          break;
        case umSliderLeft:
        case umSliderRight:
          if (OnFlagClicked) OnFlagClicked(*this, EditedSection.Section(), v == umSliderLeft);
          break;
        case umLowerSliderNudgeMinus:
        case umLowerSliderNudgePlus: {
          const bool plus = v == umLowerSliderNudgePlus;
          // While a cut is in progress the lower slider marks its start, so the nudge moves that
          // position by one step and leaves the edited section's edges alone.
          if (cut_in_progress_) {
            SetStartCutPosition(EnsureRange(start_cut_ + (plus ? step : -step), min_, max_));
            if (OnSingleSliderNudgeClick) OnSingleSliderNudgeClick(*this);
          } else {
            NudgeEdge(true, plus);
          }
          nudge_click();
          break;
        }
        case umUpperSliderNudgeMinus:
          NudgeEdge(false, false), nudge_click();
          break;
        case umUpperSliderNudgePlus:
          NudgeEdge(false, true), nudge_click();
          break;
        case umTextNudgeMinus:
          move_cursor(-step), nudge_click();
          break;
        case umTextNudgePlus:
          move_cursor(step), nudge_click();
          break;
        default:
          break;
      }
      break;
    }
    case mdsDragLeft:
    case mdsDragRight:
      if (drag_state_ == mdsDragLeft && cut_in_progress_) {
        if (OnSingleSliderChanged) OnSingleSliderChanged(*this, start_cut_);
        break;
      }
      if (TQelSection* s = EditedSection.Section()) {
        // A drag may have carried one edge past the other; swapping them turns 30 to 20 into 20 to
        // 30.
        if (s->TimeOut() <= s->TimeIn()) EditedSection.Switch();
        // Swapping cannot help when both edges are equal. If this is the only section, the edges
        // saved at the start of the drag come back. The section is fetched again because Switch
        // may have selected anew.
        if ((s = EditedSection.Section()) && s->TimeOut() <= s->TimeIn() && sections_->Count() == 1)
          EditedSection.GetFrom(backup_);
        SelectAndConsolidate(drag_state_);
      }
      break;
    case mdsDragSection:
      SelectAndConsolidate(mdsDragSection);
      break;
    case mdsDragBar:
      break;
    case mdsDragCursor:
      if (OnCusorManuallyChanged) OnCusorManuallyChanged(*this, cur.Position());
      break;
    default:
      Report("Wrong case value for mouse drag state");
      break;
  }
  // Reached by clicks and drags alike, so the next press starts with no drag state left over.
  drag_state_ = mdsIdle;
  Invalidate();
}

bool TQelSectionBarModel::LeftButtonDblClick(QPoint p, bool has_handler) {
  mouse_ = p;
  lock_selection_ = true;
  mouse_original_pos_ = p;
  // The lock and the press point are already set here, so the release is still swallowed when the
  // owner's own handler takes the double click.
  if (has_handler) return false;
  const TQelSectionCursor& cur = TrackCursor;
  // Double clicks below or above the band, or on a visible cursor nudge, are left unhandled and
  // change neither selection nor view.
  if ((Slider.ShowBottom() && p.y() > BandBottom()) || (Slider.ShowTop() && p.y() < Slider.HeightTop()) ||
      (cur.NudgesVisible && (PtInRect(cur.RectLeftNudge, p) || PtInRect(cur.RectRightNudge, p))))
    return false;
  TQelSection* s = nullptr;
  bool changed;
  if (SectionAtPoint(p, s, true, changed)) {
    EditedSection.SetSection(s);
    CenterOnSection(s, cpStart);
  } else {
    // With no editable section under the pointer, the play cursor moves there and the view centres
    // on it.
    TrackCursor.SetPosition(PixelToTime(p.x()));
    if (OnCusorManuallyChanged) OnCusorManuallyChanged(*this, TrackCursor.Position());
    SetZoomCenter(TrackCursor.Position());
  }
  if (OnScroll) OnScroll(*this);
  return true;
}

void TQelSectionBarModel::RightButtonDown(QPoint p, Qt::MouseButtons buttons) {
  mouse_ = p;
  // Ignored while the left button is held, so the selection cannot change in the middle of a drag.
  if (buttons & LeftButton) return;
  SetFocusToControl();
  TQelSection* s = nullptr;
  bool changed;
  SectionAtPoint(p, s, true, changed);
  // Compared before selecting, since afterwards the two would match and the repaint would be
  // missed.
  const bool differs = s != EditedSection.Section();
  if (s && !cut_in_progress_) EditedSection.SetSection(s);
  if (differs) Invalidate();
}

void TQelSectionBarModel::MouseWheel(TWheelMessage& message) {
  // An installed handler replaces the default action entirely.
  if (OnMouseWheel) {
    OnMouseWheel(*this, message);
    return;
  }
  const bool forward = message.WheelDelta >= 0;
  if (WheelFunction == wfZoom) {
    // Forward lowers the zoom level by a twentieth and backward raises it by the same share: 200
    // becomes 190 or 210. A delta of 0 counts as forward.
    ZoomOnPosition(zoom_level_ * (forward ? 0.95 : 1.05), -1);
  } else {
    TrackCursor.SetPosition(TrackCursor.Position() + (forward ? 1 : -1) * Slider.NudgeSize());
    if (OnCusorManuallyChanged) OnCusorManuallyChanged(*this, TrackCursor.Position());
  }
}

void TQelSectionBarModel::KeyDown(int key, bool shift) {
  (void)shift;
  TQelSection* s = nullptr;
  switch (key) {
    case Qt::Key_Shift: {
      if (FindSectionUnderMouse(s)) SetMouseCursor(crSizeAll);
      break;
    }
    case Qt::Key_Left:
      // With no earlier section to go to, the selection is cleared.
      EditedSection.SetSection(PrevSection(s, true) ? s : nullptr);
      Invalidate();
      break;
    case Qt::Key_Right:
      EditedSection.SetSection(NextSection(s, true) ? s : nullptr);
      Invalidate();
      break;
    case Qt::Key_Insert:
      AddCut();
      break;
    case Qt::Key_Delete:
      DeleteSection(-1, false, false);
      break;
    default:
      break;
  }
}

void TQelSectionBarModel::KeyUp() {
  // Takes back the shape shown for Shift, except during a drag, where the pointer keeps it until
  // the button is released.
  if (cursor_shape_ == crSizeAll && drag_state_ == mdsIdle) SetMouseCursor(crDefault);
}

void TQelSectionBarModel::MouseLeave(bool into_hint) {
  mouse_inside_ = false;
  // Moving onto the hint's own window keeps the hint and the last point; otherwise the hint would
  // vanish as soon as the pointer touched it. Leaving for elsewhere stops both timers and puts
  // mouse_ off the bar.
  if (!into_hint) {
    mouse_ = kNowhere;
    hintData.Cancel();
  }
  Repaint();
}

}  // namespace qel
