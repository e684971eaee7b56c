/*
 * Keeps the bar's range, view and sections consistent and reports changes to its handlers. The
 * view is held as a centre and a zoom level; setters change these, ClampView pulls the view back
 * into the range, and the mapping functions read the bounds that result. Section operations work
 * on the shared collection, raise their events and ask for a repaint. Cursor moves and edits can
 * scroll the view in turn, through CursorMoved and FollowEdit.
 */
#include "controls/model/sectionbar_model.h"

#include <algorithm>
#include <cmath>

#include "common/various_utils.h"
#include "controls/model/sectionbar_unit.h"
#include "rtl/exceptions.h"

// The bar itself: its settings, the zoom and the time<->pixel mapping, and
// the section operations. The layout and hit tests are in
// sectionbar_layout.cpp, the hints and input in sectionbar_input.cpp.

namespace qel {

using section_bar::kUnit;
using section_bar::Report;

// ---- the bar

TQelSectionBarModel::TQelSectionBarModel() : sections_(std::make_shared<TQelSectionCollection>(0, 5400, nullptr, 0.5)) {
  sections_->SectionBarMode = true;
  sections_->BoundaryConflictResolution = bcrIgnore;
  const auto repaint = [this] { Invalidate(); };
  Colors.OnChange = repaint;
  Slider.OnChange = repaint;
  Padding.OnChange = repaint;
  EditedSection.OnChange = repaint;
  // The cursor gets its own handler, since moving it may have to scroll the view and not just
  // repaint it.
  TrackCursor.OnChange = [this] { CursorMoved(); };
  hintData.TimerShow.callOnTimeout([this] { HintShowTimerTick(); });
  hintData.TimerHide.callOnTimeout([this] { HideHint(); });
}

TQelSectionBarModel::~TQelSectionBarModel() {
  // The handlers capture this, so they are detached before the members are destroyed; one firing
  // during destruction would call into a half-destroyed bar.
  Colors.OnChange = nullptr;
  Slider.OnChange = nullptr;
  Padding.OnChange = nullptr;
  EditedSection.OnChange = nullptr;
  TrackCursor.OnChange = nullptr;
}

TSectionSpan TQelSectionBarModel::SectionSpan(int index) const {
  const TQelSection* s = sections_ ? sections_->GetItem(index) : nullptr;
  return s ? TSectionSpan{s->TimeIn(), s->TimeOut(), s->Kind()} : TSectionSpan{};
}

void TQelSectionBarModel::SetMin(double v) {
  // Written as !(v < max_), the test refuses an empty or reversed range without notice. To move
  // 0..5400 up to 6000..7000, SetMax must come first, as SetMin(6000) would be ignored; moving
  // down needs the opposite order.
  if (std::isnan(v) || v == min_ || !(v < max_)) return;
  min_ = v;
  sections_->SetLowerBound(v);
  ClampView();
  Invalidate();
}

void TQelSectionBarModel::SetMax(double v) {
  if (std::isnan(v) || v == max_ || !(v > min_)) return;
  max_ = v;
  sections_->SetUpperBound(v);
  ClampView();
  Invalidate();
}

void TQelSectionBarModel::SetBoundaryConflictResolution(EBoundaryConflictResolution v) {
  bcr_ = v;
  sections_->BoundaryConflictResolution = v;
}

void TQelSectionBarModel::SetEditKeepSections(bool v) {
  if (StoreChanged(edit_keep_, v)) Invalidate();
}

void TQelSectionBarModel::SetEditCutSections(bool v) {
  if (StoreChanged(edit_cut_, v)) Invalidate();
}

void TQelSectionBarModel::SetMinSectionSize(double v) {
  if (std::isnan(v)) return;
  min_size_ = v;
  sections_->SetMinSectionSize(v);
}

void TQelSectionBarModel::SetTimeFormatDisplay(std::string v) {
  if (StoreChanged(time_format_, std::move(v))) Invalidate();
}

void TQelSectionBarModel::SetBounds(int width, int height) {
  width = PixelSum(width);
  height = PixelSum(height);
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  Invalidate();
}

void TQelSectionBarModel::SetSections(std::shared_ptr<TQelSectionCollection> value) {
  locked_ = true;
  // In CxMode the bar shares the caller's collection, so edits reach both; otherwise the contents
  // are assigned to the collection it already has. A null value keeps the present collection and
  // only rereads its range and selection.
  if (CxMode && value) {
    sections_ = std::move(value);
    sections_->SectionBarMode = true;
  } else if (value && value != sections_) {
    sections_->Assign(*value);
  }
  // Both bounds are stored directly: SetMin and SetMax, called one after the other, could refuse a
  // range that lies beyond the old one.
  min_ = sections_->LowerBound();
  max_ = sections_->UpperBound();
  // The collection's selection is cleared first and then handed to EditedSection, but only if its
  // kind may be edited; otherwise it is dropped.
  TQelSection* selected = sections_->Selected();
  sections_->SetSelected(nullptr);
  if (IsEditable(selected)) EditedSection.SetSection(selected);
  locked_ = false;
  Invalidate();
}

bool TQelSectionBarModel::IsEditable(const TQelSection* s) const {
  // Accepts null, which SetSections relies on when nothing is selected.
  return s && ((s->Kind() == skKeep && edit_keep_) || (s->Kind() == skCut && edit_cut_));
}

std::string TQelSectionBarModel::GetStrTime(double t) const { return FormatSeconds(time_format_, t); }

// ---- zoom and mapping

void TQelSectionBarModel::ClampView() {
  // The flag stops a nested call from correcting the centre again. With the range 0..100, a span
  // of 40 and the centre at 10, the view would begin at -10, so the centre becomes 20 and the view
  // 0..40.
  if (consolidating_) return;
  consolidating_ = true;
  const double span = Span();
  if (ZoomLowerBound() < min_) zoom_center_ = min_ + span / 2;
  if (ZoomUpperBound() > max_) zoom_center_ = max_ - span / 2;
  consolidating_ = false;
}

void TQelSectionBarModel::SetZoomCenter(double v) {
  if (std::isnan(v) || v == zoom_center_) return;
  zoom_center_ = v;
  ClampView();
  // Called after clamping, so the handler sees the final centre, even if clamping has undone the
  // move.
  if (OnScroll) OnScroll(*this);
  Invalidate();
}

void TQelSectionBarModel::SetZoomLevel(double v) {
  if (std::isnan(v) || v == zoom_level_) return;
  // A level of 1 shows the whole range and 0.01 a hundredth of it. The comparison above uses the
  // value before clamping, so asking for 1.2 at level 1 still raises OnScaleChange.
  zoom_level_ = std::clamp(v, 0.01, 1.0);
  ClampView();
  if (OnScaleChange) OnScaleChange(*this);
  Invalidate();
}

void TQelSectionBarModel::SetZoomRange(double lower, double upper, double marging) {
  if (std::isnan(lower) || std::isnan(upper)) return;
  // With the range 0..1000, the call 200..400 with marging 0.1 centres on 300 at level 200 / 1000
  // * 1.1 = 0.22, a view of 190..410. A marging of -1 or an empty range shows everything.
  zoom_center_ = (lower + upper) / 2;
  if (max_ != min_ && marging != -1)
    SetZoomLevel((upper - lower) / (max_ - min_) * (1 + marging));
  else
    SetZoomLevel(1);
  // Needed although SetZoomLevel clamps too: it returns early when the level is unchanged, while
  // the centre has already moved.
  ClampView();
  Invalidate();
}

void TQelSectionBarModel::ZoomOnPosition(double level, double pos) {
  if (std::isnan(pos)) return;
  // -1 stands for the cursor's position; other positions are limited to the range.
  zoom_center_ = pos == -1 ? TrackCursor.Position() : EnsureRange(pos, min_, max_);
  SetZoomLevel(level);
  ClampView();
  Invalidate();
}

void TQelSectionBarModel::CenterOnSection(TQelSection* s, ECursorPosition cursor) {
  if (!s) return;
  TrackCursor.StorePosition(cursor == cpStart ? s->TimeIn() : cursor == cpEnd ? s->TimeOut() : s->Center());
  // The loop below zooms out in steps of 0.05 until the section fits in the view. It ends because
  // SetZoomLevel stops at 1. Each step raises OnScaleChange.
  zoom_center_ = s->Center();
  while (!s->Inside(ZoomLowerBound(), ZoomUpperBound()) && zoom_level_ < 1) SetZoomLevel(zoom_level_ + 0.05);
  ClampView();
  Invalidate();
}

// The cursor stays inside the view, ZoomThreshold of it away from its ends.
void TQelSectionBarModel::CursorMoved() {
  const double span = ZoomUpperBound() - ZoomLowerBound();
  const double p = TrackCursor.Position();
  // For a view of 100..200 and a threshold of 0.1 the cursor may move freely in 110..190. At 195
  // it is 5 too far, so the upper bound is asked to go from 200 to 205.
  const double low = ZoomLowerBound() + span * ZoomThreshold, high = ZoomUpperBound() - span * ZoomThreshold;
  if (p < low) {
    SetZoomLowerBound(ZoomLowerBound() - (low - p));
    if (OnScroll) OnScroll(*this);
  } else if (p > high) {
    SetZoomUpperBound(ZoomUpperBound() + (p - high));
    if (OnScroll) OnScroll(*this);
  }
  Invalidate();
}

int TQelSectionBarModel::TimeToPixel(double t) const {
  // With a usable width of 500, a left padding of 10 and the view 100..200, t = 150 gives 250 + 10
  // = 260.
  const double range = ZoomUpperBound() - ZoomLowerBound();
  if (range == 0) return 0;
  // Both terms within +-kPixelLimit: the sum keeps room for a few more.
  return SaturatePixel(UsableWidth() * (t - ZoomLowerBound()) / range, true) + PixelSum(Padding.Left());
}

double TQelSectionBarModel::PixelToTime(int x) const {
  const int w = UsableWidth();
  if (w == 0) return 0;
  // The inverse of TimeToPixel, rounded to a whole time unit, so a round trip through pixels can
  // change a fractional time. In the same example x = 262 gives 150.4, hence 150.
  return std::nearbyint(ZoomLowerBound() +
                        (ZoomUpperBound() - ZoomLowerBound()) / w * (static_cast<double>(x) - Padding.Left()));
}

// ---- operations

TQelSection* TQelSectionBarModel::AddCut(double in, double out) {
  TQelSection* cut = sections_->AddCut(in, out);
  // The event is raised only if the collection returned a cut.
  if (cut && OnCutSectionCreated) OnCutSectionCreated(*this, cut);
  Invalidate();
  return cut;
}

TQelSection* TQelSectionBarModel::AddCut(ECursorPosition position, double duration) {
  const double p = TrackCursor.Position();
  switch (position) {
    case cpCenter:
      return AddCut(p - duration / 2, p + duration / 2);
    case cpStart:
      return AddCut(p, p + duration);
    case cpEnd:
      return AddCut(p - duration, p);
    default:
      QEL_ASSERT(false, "Wrong case value", kUnit);
  }
  return nullptr;
}

void TQelSectionBarModel::AddCutSections() {
  if (sections_->FillGapsWith(skCut) > 0) Invalidate();
}

TQelSection* TQelSectionBarModel::AddSection(double in, double out) {
  TQelSection* s = sections_->AddSection(in, out, skKeep);
  // Where keep sections can't be edited, the new one is neither announced nor selected. Otherwise
  // the handler runs before the selection changes.
  if (edit_keep_) {
    if (OnSectionCreated) OnSectionCreated(*this, s);
    EditedSection.SetSection(s);
  }
  Invalidate();
  return s;
}

void TQelSectionBarModel::DeleteCutSecions() {
  if (sections_->RemoveSections(skCut) > 0) Invalidate();
}

TQelSection* TQelSectionBarModel::InsertSection(double in, double out, int index, ESectionKind kind) {
  TQelSection* s = sections_->InsertSection(in, out, index, kind);
  Invalidate();
  return s;
}

// Deleting a section gives its time to the other kind: a keep section
// becomes a cut and merges with the cuts beside it, and the reverse.
void TQelSectionBarModel::DeleteSection(int index, bool select_other, bool silent) {
  // An index of -1 means the edited section.
  TQelSection* s = index == -1 ? EditedSection.Section() : sections_->GetItem(index);
  if (!s) return;
  bool accept = true;
  // The handler may clear accept to stop the deletion before anything has changed.
  if (OnSectionDeleting) OnSectionDeleting(*this, s, accept);
  if (!accept) return;
  switch (s->Kind()) {
    case skKeep:
      s->SetKind(skCut);
      break;
    case skCut:
      s->SetKind(skKeep);
      break;
    default:
      Report("Wrong case scenarion");
      break;
  }
  // Merging may remove sections, so s is not used after this point, and the edited section is
  // fetched anew.
  sections_->FullConsolidation();
  if (!silent && OnSectionDeleted) OnSectionDeleted(*this);
  if (!select_other) {
    EditedSection.SetSection(nullptr);
  } else if (TQelSection* e = EditedSection.Section(); e && !IsEditable(e)) {
    TQelSection* other = nullptr;
    EditedSection.SetSection(PrevSection(other, true) ? other : nullptr);
  }
  Repaint();
}

// From the edited section (or from an end of the timeline without one), the
// nearest editable section in the direction of step; with cycle, once more
// from the end after clearing the selection.
bool TQelSectionBarModel::FindEditable(int step, TQelSection*& s, bool cycle) {
  const TQelSection* from = EditedSection.Section();
  const int n = sections_->Count();
  for (int pass = 0; pass < 2; ++pass) {
    // With five sections, index 3 edited and step 1, the first pass tests 4 and, with cycle, the
    // second starts at 0. That second pass covers all the sections, so it can return to the one it
    // began from. s is left untouched when nothing is found.
    for (int i = from ? from->Index() + step : step > 0 ? 0 : n - 1; i >= 0 && i < n; i += step)
      if (IsEditable(sections_->GetItem(i))) {
        s = sections_->GetItem(i);
        return true;
      }
    if (!cycle || n == 0 || !from) break;
    sections_->SetSelected(nullptr);
    from = nullptr;
  }
  return false;
}

void TQelSectionBarModel::SetCutInProgress(bool v) {
  if (StoreChanged(cut_in_progress_, v)) Invalidate();
}

void TQelSectionBarModel::SetStartCutPosition(double v) {
  if (std::isnan(v)) return;
  start_cut_ = v;
  Invalidate();
}

void TQelSectionBarModel::StartCutSection(double start) {
  // Deselecting comes first, so no edited section competes with the cut for the sliders.
  EditedSection.SetSection(nullptr);
  SetCutInProgress(true);
  SetStartCutPosition(start == kCursorPos ? TrackCursor.Position() : start);
}

void TQelSectionBarModel::EndCutSection(double end) {
  // Cleared before AddCut, so that an OnCutSectionCreated handler finds the cut already ended.
  SetCutInProgress(false);
  if (end == kCursorPos) end = TrackCursor.Position();
  // The end may lie before the start: 80 and then 50 give a cut of 50..80. Equal ends give none.
  if (end != start_cut_) AddCut(std::min(start_cut_, end), std::max(start_cut_, end));
}

// One step of NudgeSize on an edge of the edited section, never past the
// other edge less one unit nor out of the range.
void TQelSectionBarModel::NudgeEdge(bool left, bool plus) {
  TQelSection* s = EditedSection.Section();
  if (!s) return;
  const double step = Slider.NudgeSize();
  // For a section of 10..12 and a step of 5, moving the left edge right gives min(11, 15) = 11,
  // and moving the right edge left gives max(11, 7) = 11.
  const double t = left ? (plus ? std::min(s->TimeOut() - 1, s->TimeIn() + step) : std::max(min_, s->TimeIn() - step))
                        : (plus ? std::min(max_, s->TimeOut() + step) : std::max(s->TimeIn() + 1, s->TimeOut() - step));
  if (!(t >= min_ && t <= max_)) return;
  if (left)
    EditedSection.SetTimeIn(t);
  else
    EditedSection.SetTimeOut(t);
  if (AutoConsolidate) sections_->FullConsolidation();
  const EMouseDragState state = left ? mdsDragLeft : mdsDragRight;
  // The nudge poses as a drag of that edge while the view follows, so a Layout or handler run
  // meanwhile treats it as one. The state must return to idle even on an exception, or the bar
  // would stay in a drag.
  drag_state_ = state;
  try {
    FollowEdit(state, !plus);
  } catch (...) {
    drag_state_ = mdsIdle;
    throw;
  }
  drag_state_ = mdsIdle;
  // Fetched again, as the consolidation above may have changed the edited section.
  if (OnSectionChanged) OnSectionChanged(*this, EditedSection.Section(), state);
}

// After an edit the view follows the edge that left it; the cursor then
// goes to the view's centre.
void TQelSectionBarModel::FollowEdit(EMouseDragState what, bool moving_left) {
  const TQelSection* s = EditedSection.Section();
  if (!Scroll.AutoScroll || !s) {
    Invalidate();
    return;
  }
  const double span = ZoomUpperBound() - ZoomLowerBound();
  const double lo = ZoomLowerBound(), hi = ZoomUpperBound();
  bool moved = true;
  // The edge is brought back with a small margin: in a view of 100..200, a left edge at 95 asks
  // for a lower bound of 94, and one at 210 for an upper bound of 211.25. An edge still in view
  // clears moved.
  const auto left_edge = [&](double t) {
    if (t < lo)
      SetZoomLowerBound(t - span / 100);
    else if (t > hi)
      SetZoomUpperBound(t + span / 80);
    else
      moved = false;
  };
  const auto right_edge = [&](double t) {
    if (t < lo)
      SetZoomLowerBound(t - span / 80);
    else if (t > hi)
      SetZoomUpperBound(t + span / 100);
    else
      moved = false;
  };
  switch (what) {
    case mdsDragLeft:
      left_edge(s->TimeIn());
      break;
    case mdsDragRight:
      right_edge(s->TimeOut());
      break;
    case mdsDragSection:
      // A section at least as long as the view can't fit, so the zoom widens to show it with a
      // margin of 0.1. A shorter one is followed only at the edge leading the movement.
      if (s->Duration() >= span)
        SetZoomRange(*s, 0.1);
      else if (s->TimeIn() < lo && moving_left)
        left_edge(s->TimeIn());
      else if (s->TimeOut() > hi && !moving_left)
        right_edge(s->TimeOut());
      else
        moved = false;
      break;
    default:
      moved = false;
      break;
  }
  if (moved)
    TrackCursor.SetPosition(zoom_center_);
  else
    Invalidate();
}

}  // namespace qel
