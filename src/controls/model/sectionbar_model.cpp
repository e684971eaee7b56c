#include "controls/model/sectionbar_model.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "common/debug_output.h"
#include "common/various_utils.h"
#include "controls/model/text_width.h"
#include "rtl/exceptions.h"

namespace qel {

namespace {

constexpr const char* kUnit = "C_QelSectionBar";
const QPoint kNowhere(INT_MIN / 2, INT_MIN / 2);

void Report(const char* text) { DebugOutputFmt("%s: %s", kUnit, text); }

// A rectangle from two x positions in either order.
TRect SpanRect(int a, int b, int top, int bottom) { return TRect(std::min(a, b), top, std::max(a, b), bottom); }

}  // namespace

// ---- the cursor

void TQelSectionCursor::SetPosition(double v) {
  if (std::isnan(v) || v == position_) return;
  position_ = EnsureRange(v, bar_.Min(), bar_.Max());
  if (OnChange) OnChange();
}

bool TQelSectionCursor::Hovered() const {
  if (!visible_) return false;
  const QPoint m = bar_.Mouse();
  const EMouseDragState d = bar_.MouseDragState();
  if (PtInRect(RectGrab, m) && (d == mdsIdle || d == mdsDragCursor)) return true;
  return NudgesVisible && (PtInRect(RectLeftNudge, m) || PtInRect(RectRightNudge, m));
}

// ---- the wrapper

TQelSection* TQelSectionWrapper::Section() const { return bar_.Sections() ? bar_.Sections()->Selected() : nullptr; }

bool TQelSectionWrapper::Check() const {
  if (Section()) return true;
  Report("No section selected, returning default value");
  return false;
}

void TQelSectionWrapper::SetSection(TQelSection* s) {
  if (!bar_.Sections() || s == Section()) return;
  bar_.Sections()->SetSelected(s);
  if (bar_.OnSectionSelected) bar_.OnSectionSelected(bar_, s);
  Changed();
}

void TQelSectionWrapper::GetFrom(const TQelSection& s) {
  if (TQelSection* e = Section()) e->Assign(s);
}

void TQelSectionWrapper::PutIn(TQelSection& s) const {
  if (const TQelSection* e = Section()) s.Assign(*e);
}

double TQelSectionWrapper::TimeIn() const { return Check() ? Section()->TimeIn() : bar_.Min(); }
double TQelSectionWrapper::TimeOut() const { return Check() ? Section()->TimeOut() : bar_.Min(); }
double TQelSectionWrapper::Center() const { return Check() ? Section()->Center() : bar_.Min(); }
int TQelSectionWrapper::index() const { return Check() ? Section()->Index() : -1; }
ESectionKind TQelSectionWrapper::Kind() const { return Check() ? Section()->Kind() : skOther; }
std::string TQelSectionWrapper::name() const { return Check() ? Section()->name() : "No section"; }
TQelSection* TQelSectionWrapper::NextSection() const { return Check() ? Section()->NextSection() : nullptr; }
TQelSection* TQelSectionWrapper::PreviousSection() const { return Check() ? Section()->PreviousSection() : nullptr; }
std::string TQelSectionWrapper::StrTimeIn() const { return bar_.GetStrTime(TimeIn()); }
std::string TQelSectionWrapper::StrTimeOut() const { return bar_.GetStrTime(TimeOut()); }

// The previous section's end follows the new start; at the timeline's start
// a section of the other kind fills the room in front.
void TQelSectionWrapper::EdgeIn(TQelSection* s, double x) {
  if (x != s->TimeIn()) s->SetTimeIn(EnsureRange(x, bar_.Min(), bar_.Max()));
  if (TQelSection* prev = s->PreviousSection()) {
    prev->SetTimeOut(s->TimeIn());
    return;
  }
  if (s->TimeIn() > bar_.Min()) FillRoom(s, bar_.Min(), s->TimeIn());
}

void TQelSectionWrapper::EdgeOut(TQelSection* s, double x) {
  if (x != s->TimeOut()) s->SetTimeOut(EnsureRange(x, bar_.Min(), bar_.Max()));
  if (TQelSection* next = s->NextSection()) {
    next->SetTimeIn(s->TimeOut());
    return;
  }
  if (s->TimeOut() < bar_.Max()) FillRoom(s, s->TimeOut(), bar_.Max());
}

// A section of the other kind than s over [in, out] (a cut beside a keep
// section, kept material beside a cut); s stays the edited section, found
// again by its centre since the collection consolidates.
void TQelSectionWrapper::FillRoom(TQelSection* s, double in, double out) {
  TQelSectionCollection& c = *bar_.Sections();
  const double centre = s->Center();
  TQelSection* added = nullptr;
  switch (s->Kind()) {
    case skKeep:
      added = c.AddCut(in, out);
      break;
    case skCut:
      added = c.AddSection(in, out, skKeep);
      break;
    default:
      Report("Wrong case value");
      return;
  }
  c.SetSelected(c.FindFromPosition(centre));
  if (bar_.OnSectionCreated) bar_.OnSectionCreated(bar_, added);
}

void TQelSectionWrapper::SetTimeIn(double x) {
  TQelSection* s = Section();
  if (!s || std::isnan(x) || x == s->TimeIn()) return;
  EdgeIn(s, x);
  Changed();
}

void TQelSectionWrapper::SetTimeOut(double x) {
  TQelSection* s = Section();
  if (!s || std::isnan(x) || x == s->TimeOut()) return;
  EdgeOut(s, x);
  Changed();
}

void TQelSectionWrapper::SetCenter(double c) {
  if (TQelSection* s = Section()) {
    s->SetCenter(c);
    Changed();
  }
}

void TQelSectionWrapper::SetIndex(int i) {
  if (TQelSection* s = Section()) s->SetIndex(i);
}

void TQelSectionWrapper::SetKind(ESectionKind k) {
  if (TQelSection* s = Section()) s->SetKind(k);
}

void TQelSectionWrapper::SetName(std::string n) {
  if (TQelSection* s = Section()) s->SetName(std::move(n));
}

void TQelSectionWrapper::Switch() {
  TQelSection* s = Section();
  if (!s) return;
  if (s->Kind() != skKeep && s->Kind() != skCut) {
    Report("Wrong case value");
    return;
  }
  s->SetTime(s->TimeOut(), s->TimeIn());
  EdgeIn(s, s->TimeIn());
  if (TQelSection* e = Section()) EdgeOut(e, e->TimeOut());
}

// The edited cut takes [in, out]: what lies inside goes, what overlaps is
// trimmed, the neighbours join it (or a keep section fills the room at an
// end), then it is consolidated.
void TQelSectionWrapper::HardCutSet(double in, double out) {
  TQelSection* s = Section();
  if (!s || std::isnan(in) || std::isnan(out) || in == out) return;
  if (s->Kind() != skCut) {
    if (s->Kind() != skKeep) Report("Wrong case value");
    return;
  }
  const double lo = EnsureRange(std::min(in, out), bar_.Min(), bar_.Max());
  const double hi = EnsureRange(std::max(in, out), bar_.Min(), bar_.Max());
  if (lo == s->TimeIn() && hi == s->TimeOut()) return;
  const EMouseDragState change = lo != s->TimeIn() && hi != s->TimeOut() ? mdsDragSection
                                 : lo != s->TimeIn()                     ? mdsDragLeft
                                                                         : mdsDragRight;
  TQelSectionCollection& c = *bar_.Sections();
  s->SetTime(lo, hi);
  c.DeleteWhere([&](TCollectionItem* item) {
    auto* o = static_cast<TQelSection*>(item);
    return o != s && o->Inside(lo, hi);
  });
  for (int i = 0; i < c.Count(); ++i) {
    TQelSection* o = c.GetItem(i);
    if (o == s) continue;
    if (o->TimeIn() >= lo && o->TimeIn() < hi)
      o->SetTime(hi, o->TimeOut());
    else if (o->TimeOut() > lo && o->TimeOut() <= hi)
      o->SetTime(o->TimeIn(), lo);
  }
  EdgeIn(s, lo);
  if (TQelSection* e = Section()) EdgeOut(e, hi);
  const double centre = (lo + hi) / 2;
  if (bar_.AutoConsolidate) c.FullConsolidation();
  c.SetSelected(c.FindFromPosition(centre));
  if (bar_.OnSectionChanged) bar_.OnSectionChanged(bar_, Section(), change);
  Changed();
}

// ---- the bar

TQelSectionBarModel::TQelSectionBarModel() : sections_(std::make_shared<TQelSectionCollection>(0, 5400, nullptr, 0.5)) {
  sections_->SectionBarMode = true;
  sections_->BoundaryConflictResolution = bcrIgnore;
  const auto repaint = [this] { Invalidate(); };
  Colors.OnChange = repaint;
  Slider.OnChange = repaint;
  Padding.OnChange = repaint;
  EditedSection.OnChange = repaint;
  TrackCursor.OnChange = [this] { CursorMoved(); };
  hintData.TimerShow.callOnTimeout([this] { HintShowTimerTick(); });
  hintData.TimerHide.callOnTimeout([this] { HideHint(); });
}

TQelSectionBarModel::~TQelSectionBarModel() {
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
  if (CxMode && value) {
    sections_ = std::move(value);
    sections_->SectionBarMode = true;
  } else if (value && value != sections_) {
    sections_->Assign(*value);
  }
  min_ = sections_->LowerBound();
  max_ = sections_->UpperBound();
  TQelSection* selected = sections_->Selected();
  sections_->SetSelected(nullptr);
  if (IsEditable(selected)) EditedSection.SetSection(selected);
  locked_ = false;
  Invalidate();
}

bool TQelSectionBarModel::IsEditable(const TQelSection* s) const {
  return s && ((s->Kind() == skKeep && edit_keep_) || (s->Kind() == skCut && edit_cut_));
}

std::string TQelSectionBarModel::GetStrTime(double t) const { return FormatSeconds(time_format_, t); }

// ---- zoom and mapping

void TQelSectionBarModel::ClampView() {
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
  if (OnScroll) OnScroll(*this);
  Invalidate();
}

void TQelSectionBarModel::SetZoomLevel(double v) {
  if (std::isnan(v) || v == zoom_level_) return;
  zoom_level_ = std::clamp(v, 0.01, 1.0);
  ClampView();
  if (OnScaleChange) OnScaleChange(*this);
  Invalidate();
}

void TQelSectionBarModel::SetZoomRange(double lower, double upper, double marging) {
  if (std::isnan(lower) || std::isnan(upper)) return;
  zoom_center_ = (lower + upper) / 2;
  if (max_ != min_ && marging != -1)
    SetZoomLevel((upper - lower) / (max_ - min_) * (1 + marging));
  else
    SetZoomLevel(1);
  ClampView();
  Invalidate();
}

void TQelSectionBarModel::ZoomOnPosition(double level, double pos) {
  if (std::isnan(pos)) return;
  zoom_center_ = pos == -1 ? TrackCursor.Position() : EnsureRange(pos, min_, max_);
  SetZoomLevel(level);
  ClampView();
  Invalidate();
}

void TQelSectionBarModel::CenterOnSection(TQelSection* s, ECursorPosition cursor) {
  if (!s) return;
  TrackCursor.StorePosition(cursor == cpStart ? s->TimeIn() : cursor == cpEnd ? s->TimeOut() : s->Center());
  zoom_center_ = s->Center();
  while (!s->Inside(ZoomLowerBound(), ZoomUpperBound()) && zoom_level_ < 1) SetZoomLevel(zoom_level_ + 0.05);
  ClampView();
  Invalidate();
}

// The cursor stays inside the view, ZoomThreshold of it away from its ends.
void TQelSectionBarModel::CursorMoved() {
  const double span = ZoomUpperBound() - ZoomLowerBound();
  const double p = TrackCursor.Position();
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
  const double range = ZoomUpperBound() - ZoomLowerBound();
  if (range == 0) return 0;
  // Both terms within +-kPixelLimit: the sum keeps room for a few more.
  return SaturatePixel(UsableWidth() * (t - ZoomLowerBound()) / range, true) + PixelSum(Padding.Left());
}

double TQelSectionBarModel::PixelToTime(int x) const {
  const int w = UsableWidth();
  if (w == 0) return 0;
  return std::nearbyint(ZoomLowerBound() +
                        (ZoomUpperBound() - ZoomLowerBound()) / w * (static_cast<double>(x) - Padding.Left()));
}

// ---- operations

TQelSection* TQelSectionBarModel::AddCut(double in, double out) {
  TQelSection* cut = sections_->AddCut(in, out);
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
  TQelSection* s = index == -1 ? EditedSection.Section() : sections_->GetItem(index);
  if (!s) return;
  bool accept = true;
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
  EditedSection.SetSection(nullptr);
  SetCutInProgress(true);
  SetStartCutPosition(start == kCursorPos ? TrackCursor.Position() : start);
}

void TQelSectionBarModel::EndCutSection(double end) {
  SetCutInProgress(false);
  if (end == kCursorPos) end = TrackCursor.Position();
  if (end != start_cut_) AddCut(std::min(start_cut_, end), std::max(start_cut_, end));
}

// One step of NudgeSize on an edge of the edited section, never past the
// other edge less one unit nor out of the range.
void TQelSectionBarModel::NudgeEdge(bool left, bool plus) {
  TQelSection* s = EditedSection.Section();
  if (!s) return;
  const double step = Slider.NudgeSize();
  const double t = left ? (plus ? std::min(s->TimeOut() - 1, s->TimeIn() + step) : std::max(min_, s->TimeIn() - step))
                        : (plus ? std::min(max_, s->TimeOut() + step) : std::max(s->TimeIn() + 1, s->TimeOut() - step));
  if (!(t >= min_ && t <= max_)) return;
  if (left)
    EditedSection.SetTimeIn(t);
  else
    EditedSection.SetTimeOut(t);
  if (AutoConsolidate) sections_->FullConsolidation();
  const EMouseDragState state = left ? mdsDragLeft : mdsDragRight;
  drag_state_ = state;
  try {
    FollowEdit(state, !plus);
  } catch (...) {
    drag_state_ = mdsIdle;
    throw;
  }
  drag_state_ = mdsIdle;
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

// ---- layout

TSectionPaint TQelSectionBarModel::PaintOf(const TQelSection& s, const TRect& r, bool edited) const {
  TSectionPaint p;
  p.Section = &s;
  p.Rect = r;
  p.Kind = s.Kind();
  p.Edited = edited;
  p.Selected = &s == EditedSection.Section();
  const TQelSectionBarSlider& sl = Slider;
  const bool on_handle = TrackCursor.Hovered() || PtInRect(sl.RectLeft, mouse_) || PtInRect(sl.RectRight, mouse_) ||
                         PtInRect(sl.RectLeftFlag, mouse_) || PtInRect(sl.RectRightFlag, mouse_);
  p.Hovered =
      drag_state_ != mdsIdle ? edited : PtInRect(r, mouse_) && IsEditable(&s) && !cut_in_progress_ && !on_handle;
  TColor base = clFuchsia;
  switch (s.Kind()) {
    case skKeep:
      base = p.Selected ? Colors.SectionSelected() : Colors.Section();
      break;
    case skCut:
      if (p.Selected) {
        p.CutStyle = true;
        p.Rect.Left += 1;
        p.Fill = Colors.SectionCut;
        const bool cursor_busy = TrackCursor.Hovered() || drag_state_ == mdsDragCursor;
        p.Outline = p.Hovered || cursor_busy ? Colors.SectionCutSelected() : Darken(Colors.SectionCutSelected(), 80);
        return p;
      }
      base = Colors.SectionCut;
      break;
    default:
      Report("Wrong case");
      break;
  }
  p.Fill = Darken(base, 20);
  if (!p.Hovered)
    p.Inside = {TFill::fkVerGradient, Darken(base, 30), base, Qt::SolidPattern};
  else if (primary_down_)
    p.Inside = {TFill::fkVerGradient, base, Lighten(base, 40), Qt::SolidPattern};
  else
    p.Inside = {TFill::fkVerGradient, Lighten(base, 40), base, Qt::SolidPattern};
  return p;
}

TSliderPaint TQelSectionBarModel::LayoutSlider(bool left, int x, ESectionKind kind, int top, bool hovered, int other_x,
                                               bool lower_enabled, bool upper_enabled) {
  TSliderPaint sp;
  sp.Drawn = true;
  sp.Left = left;
  sp.Hovered = hovered;
  const int w = PixelSum(Slider.Width()), h = PixelSum(Slider.HeightTop());
  const int band_top = PixelSum(Padding.Top());
  sp.Bar = left ? TRect(x - w, band_top, x, BandBottom()) : TRect(x, band_top, x + w, BandBottom());
  (void)top;
  // The flag points into the section, in the top band.
  sp.Flag = Slider.ShowTop() ? (left ? TRect(x - w, band_top, x - w + h, band_top + h)
                                     : TRect(x + w - h, band_top, x + w, band_top + h))
                             : TRect::Empty();
  switch (kind) {
    case skKeep:
      sp.Fill = Darken(Colors.Slider(), 20);
      break;
    case skCut:
      sp.Fill = Darken(Colors.SliderCut(), 20);
      break;
    default:
      Report("Wrong case item");
      sp.Fill = clFuchsia;
      break;
  }
  sp.Outline = Darken(sp.Fill, 80);
  if (hovered && Slider.ShowNudgeButtons() == npTop && Slider.ShowTop()) {
    const bool apart = std::abs(other_x - x) > h + 4;
    TRect lower, upper;
    if (left) {
      lower = apart ? TRect(x - w - h, band_top, x - w, band_top + h)
                    : TRect(x - w - 2 * h, band_top, x - w - h, band_top + h);
      upper = apart ? TRect(x, band_top, x + h, band_top + h) : TRect(x - w - h, band_top, x - w, band_top + h);
    } else {
      lower = apart ? TRect(x - h, band_top, x, band_top + h) : TRect(x + w, band_top, x + w + h, band_top + h);
      upper = apart ? TRect(x + w, band_top, x + w + h, band_top + h)
                    : TRect(x + w + h, band_top, x + w + 2 * h, band_top + h);
    }
    sp.Lower = {lower, lower_enabled, PtInRect(lower, mouse_), '<'};
    sp.Upper = {upper, upper_enabled, PtInRect(upper, mouse_), '>'};
    sp.Flag = TRect(std::min(lower.Left, upper.Left), band_top, std::max(lower.Right, upper.Right), band_top + h);
  }
  return sp;
}

void TQelSectionBarModel::LayoutSliders(TSectionBarFrame& f, const TQelSection& s, int left_px, int right_px, int top) {
  TQelSectionBarSlider& sl = Slider;
  const int w = PixelSum(sl.Width()), bbt = BandBottom(), tolerance = PixelSum(sl.HitTolerance);
  const int limit = std::min(width_, TimeToPixel(max_));
  const int xr = std::min(right_px, limit - w - 1);
  const int xl = std::max(left_px, w);
  // The hover test while painting: with the hit tolerance.
  const TRect test_left(xl - w - tolerance, 0, xl, bbt), test_right(xr, 0, xr + w + tolerance, bbt);
  const bool cursor_hovered = TrackCursor.Hovered();
  const bool left_raw = PtInRect(test_left, mouse_) || PtInRect(sl.RectLeftFlag, mouse_) ||
                        (sl.LeftLowerNudgeEnabled && PtInRect(sl.RectLeftLowerNudge, mouse_)) ||
                        (sl.LeftUpperNudgeEnabled && PtInRect(sl.RectLeftUpperNudge, mouse_)) ||
                        drag_state_ == mdsDragLeft;
  const bool right_raw = PtInRect(test_right, mouse_) || PtInRect(sl.RectRightFlag, mouse_) ||
                         (sl.RightLowerNudgeEnabled && PtInRect(sl.RectRightLowerNudge, mouse_)) ||
                         (sl.RightUpperNudgeEnabled && PtInRect(sl.RectRightUpperNudge, mouse_)) ||
                         drag_state_ == mdsDragRight;
  sl.LeftSliderHovered = left_raw && !right_raw && !cursor_hovered && !cut_in_progress_;
  sl.RightSliderHovered = right_raw && !left_raw && !cursor_hovered && !cut_in_progress_;
  const double tin = s.TimeIn(), tout = s.TimeOut(), nudge = sl.NudgeSize();
  TSliderPaint left = LayoutSlider(true, xl, s.Kind(), top, sl.LeftSliderHovered, xr, tin > min_ && tin < tout,
                                   tin < max_ && tin < tout - nudge);
  TSliderPaint right = LayoutSlider(false, xr, s.Kind(), top, sl.RightSliderHovered, xl,
                                    tout > min_ && tout > tin + nudge, tout < max_ && tin < tout);
  sl.RectLeft = TRect(xl - w - (sl.LeftSliderHovered ? 2 : 0), 0, xl, bbt);
  sl.RectRight = TRect(xr, 0, xr + w + (sl.RightSliderHovered ? 2 : 0), bbt);
  sl.RectLeftFlag = left.Flag;
  sl.RectRightFlag = right.Flag;
  sl.RectLeftLowerNudge = left.Lower.Rect;
  sl.RectLeftUpperNudge = left.Upper.Rect;
  sl.RectRightLowerNudge = right.Lower.Rect;
  sl.RectRightUpperNudge = right.Upper.Rect;
  if (sl.ShowTimes() && sl.ShowBottom()) {
    left.TimeText = GetStrTime(tin);
    right.TimeText = GetStrTime(tout);
    const int text_bottom = PixelSum(int64_t{height_} - Padding.Bottom());
    left.TimeRect = sl.RectLeftText = TRect(xl - 200, bbt, xl, text_bottom);
    right.TimeRect = sl.RectRightText = TRect(xr, bbt, xr + 200, text_bottom);
  }
  const bool right_on_top =
      (PtInRect(sl.RectRight, mouse_) || PtInRect(sl.RectRightFlag, mouse_) || drag_state_ == mdsDragRight) &&
      !cursor_hovered;
  if (right_on_top) {
    f.Sliders.push_back(left);
    f.Sliders.push_back(right);
  } else {
    f.Sliders.push_back(right);
    f.Sliders.push_back(left);
  }
}

TSectionBarFrame TQelSectionBarModel::Layout() {
  TSectionBarFrame f;
  f.Client = TRect(0, 0, width_, height_);
  f.Background = Color;
  f.OutOfRangeColor = Colors.OutOfRange();
  const int top = PixelSum(int64_t{Padding.Top()} + (Slider.ShowTop() ? Slider.HeightTop() : 0));
  const int bottom = PixelSum(int64_t{height_} - Padding.Bottom() - (Slider.ShowBottom() ? Slider.HeightBottom() : 0));
  f.Top = top;
  f.Bottom = bottom;
  const int w = UsableWidth();
  const double lo = ZoomLowerBound(), hi = ZoomUpperBound();

  TQelSectionCursor& cur = TrackCursor;
  if (cur.Visible()) {
    const int x = TimeToPixel(cur.Position()), cw = PixelSum(cur.Width());
    const int mid = (top + bottom) / 2;
    cur.RectMain = TRect(x, top, x + 1, bottom);
    cur.RectGrab = TRect(x - cw, mid - cw, x + 1 + cw, mid + cw).Inflated(2, 2);
    const TRect strip(cur.RectLeftNudge.Left, cur.RectGrab.Top, cur.RectRightNudge.Right, cur.RectGrab.Bottom);
    const bool show = cur.ShowNudges && drag_state_ == mdsIdle &&
                      (PtInRect(cur.RectGrab, mouse_) || (cur.NudgesVisible && PtInRect(strip, mouse_)));
    cur.NudgesVisible = show;
    const TRect& g = cur.RectGrab;
    cur.RectLeftNudge = show ? TRect(g.Left - 2 - 2 * cw - 8, g.Top, g.Left - 2, g.Bottom) : TRect::Empty();
    cur.RectRightNudge = show ? TRect(g.Right + 2, g.Top, g.Right + 2 + 2 * cw + 8, g.Bottom) : TRect::Empty();
  } else {
    cur.RectMain = cur.RectGrab = cur.RectLeftNudge = cur.RectRightNudge = TRect::Empty();
    cur.NudgesVisible = false;
  }

  TQelSectionBarSlider& sl = Slider;
  const TQelSection* edited = EditedSection.Section();
  if (edited) {
    sl.LeftSliderVisible = edited->TimeIn() >= lo && edited->TimeIn() <= hi;
    sl.LeftLowerNudgeEnabled = edited->TimeIn() > min_;
    sl.LeftUpperNudgeEnabled = edited->TimeIn() < edited->TimeOut() - 1;
    sl.RightSliderVisible = edited->TimeOut() >= lo && edited->TimeOut() <= hi;
    sl.RightLowerNudgeEnabled = edited->TimeOut() > edited->TimeIn() + 1;
    sl.RightUpperNudgeEnabled = edited->TimeOut() < max_;
  } else {
    sl.LeftSliderVisible = sl.RightSliderVisible = false;
  }
  bool sliders_laid = false;

  if (!sections_ || sections_->Count() == 0) {
    f.OutOfRange.push_back(TRect(Padding.Left(), top, w, bottom));
  } else {
    const TRect before(Padding.Left(), top, std::min(w, TimeToPixel(min_)), bottom);
    if (!before.IsEmpty()) f.OutOfRange.push_back(before);
    for (int i = 0; i < sections_->Count(); ++i) {
      const TQelSection* s = sections_->GetItem(i);
      if (s == edited || !s->Intersects(lo, hi)) continue;
      f.Sections.push_back(PaintOf(*s, TRect(TimeToPixel(s->TimeIn()), top, TimeToPixel(s->TimeOut()), bottom), false));
    }
    if (cut_in_progress_) {
      const int xs = TimeToPixel(start_cut_), xc = TimeToPixel(cur.Position());
      f.TempCut = true;
      f.TempCutRect = SpanRect(xs, xc, top, bottom);
      f.TempFill = Colors.SectionCut;
      f.TempPen = Colors.Cursor();
      f.TempHatch = Colors.SectionCutSelected();
      sl.LeftLowerNudgeEnabled = start_cut_ > min_;
      sl.LeftUpperNudgeEnabled = start_cut_ < max_;
      sl.LeftSliderVisible = true;
      TSliderPaint cut =
          LayoutSlider(true, xs, skCut, top, false, xc, sl.LeftLowerNudgeEnabled, sl.LeftUpperNudgeEnabled);
      sl.RectLeft = TRect(PixelSum(int64_t{xs} - sl.Width()), 0, xs, BandBottom());
      sl.RectLeftFlag = cut.Flag;
      f.Sliders.push_back(cut);
      sliders_laid = true;
    } else if (edited && edited->Intersects(lo, hi)) {
      const TRect r(TimeToPixel(edited->TimeIn()), top, TimeToPixel(edited->TimeOut()), bottom);
      f.Sections.push_back(PaintOf(*edited, r, true));
      if (IsEditable(edited)) {
        LayoutSliders(f, *edited, r.Left, r.Right, top);
        sliders_laid = true;
      }
    }
    const TRect after(std::min(w, TimeToPixel(max_)), top, w, bottom);
    if (!after.IsEmpty()) f.OutOfRange.push_back(after);
  }
  // Sliders not laid out, or not shown, are not there to be hit.
  if (!sliders_laid || !sl.LeftSliderVisible) sl.RectLeft = sl.RectLeftFlag = TRect::Empty();
  if (!sliders_laid || !sl.RightSliderVisible || cut_in_progress_) sl.RectRight = sl.RectRightFlag = TRect::Empty();
  if (!sliders_laid || sl.ShowNudgeButtons() != npTop || !sl.LeftSliderVisible)
    sl.RectLeftLowerNudge = sl.RectLeftUpperNudge = TRect::Empty();
  if (!sliders_laid || sl.ShowNudgeButtons() != npTop || !sl.RightSliderVisible)
    sl.RectRightLowerNudge = sl.RectRightUpperNudge = TRect::Empty();
  if (!sliders_laid) sl.LeftSliderHovered = sl.RightSliderHovered = false;

  if (cur.ShowCutGuideLines()) {
    const double p = cur.Position(), d = CutDefaultSize;
    double a = p - d / 2, b = p + d / 2;
    switch (CutDefaultPosition) {
      case cpCenter:
        break;
      case cpStart:
        a = p, b = p + d;
        break;
      case cpEnd:
        a = p - d, b = p;
        break;
      default:
        Report("Wrong case value");
        break;
    }
    const int cw = PixelSum(cur.Width());
    for (double t : {a, b}) {
      const int x = TimeToPixel(t);
      f.GuideLines.push_back(TRect(x - cw / 2, top, x - cw / 2 + cw, bottom));
    }
    f.GuideColor = Colors.SliderCut();
  }

  TCursorPaint& cp = f.Cursor;
  cur.RectText = cur.RectTextLowerNudge = cur.RectTextUpperNudge = TRect::Empty();
  if (cur.Visible()) {
    cp.Visible = true;
    cp.Main = cur.RectMain;
    cp.Color = Colors.Cursor();
    cp.GrabHovered = cur.Hovered() || drag_state_ == mdsDragCursor;
    cp.Grab = cp.GrabHovered ? cur.RectGrab : cur.RectGrab.Inflated(-2, -2);
    if (cur.NudgesVisible) {
      cp.LeftNudge = {cur.RectLeftNudge, cur.Position() > min_, PtInRect(cur.RectLeftNudge, mouse_), '<'};
      cp.RightNudge = {cur.RectRightNudge, cur.Position() < max_, PtInRect(cur.RectRightNudge, mouse_), '>'};
    }
    const double pos = cur.Position();
    if (sl.ShowBottom() && cur.ShowBottomTime() && pos >= lo && pos <= hi) {
      const int hb = PixelSum(sl.HeightBottom()), bbt = BandBottom();
      cp.TextShown = true;
      cp.Text = GetStrTime(pos);
      cp.TextFont = time_font_.Grow(sl.Font(), hb - 2);
      const int tw = TextWidth(cp.TextFont, cp.Text) + 4;
      const int extra = cur.ShowBottomNudges() ? 2 * hb + 2 : 0;
      const int x = TimeToPixel(pos);
      TRect r(x - (tw + extra) / 2, bbt, x - (tw + extra) / 2 + tw + extra, bbt + hb);
      if (r.Left < 0) r = r.Adjusted(-r.Left, 0, -r.Left, 0);
      if (r.Right > width_) {
        const int back = PixelSum(int64_t{width_} - r.Right);
        r = r.Adjusted(back, 0, back, 0);
      }
      cur.RectText = r;
      cp.TextRect = cur.ShowBottomNudges() ? r.Adjusted(hb + 1, 0, -hb - 1, 0) : r;
      if (cur.ShowBottomNudges()) {
        cur.RectTextLowerNudge = TRect(r.Left, r.Top, r.Left + hb, r.Bottom);
        cur.RectTextUpperNudge = TRect(r.Right - hb, r.Top, r.Right, r.Bottom);
        cp.TextLower = {cur.RectTextLowerNudge, pos > min_, PtInRect(cur.RectTextLowerNudge, mouse_), '<'};
        cp.TextUpper = {cur.RectTextUpperNudge, pos < max_, PtInRect(cur.RectTextUpperNudge, mouse_), '>'};
      }
    }
  }
  return f;
}

// ---- hit tests

bool TQelSectionBarModel::InSectionsBand(QPoint p) const {
  if (Slider.ShowTop() && p.y() < Slider.HeightTop()) return false;
  if (Slider.ShowBottom() && p.y() > BandBottom()) return false;
  return true;
}

bool TQelSectionBarModel::SectionAtPoint(QPoint p, TQelSection*& section, bool editable_only, bool& changed) const {
  const int remembered = section ? section->Index() : -1;
  section = nullptr;
  if (InSectionsBand(p) && sections_) {
    const double t = PixelToTime(p.x());
    for (int i = 0; i < sections_->Count(); ++i) {
      TQelSection* s = sections_->GetItem(i);
      if (!(s->TimeOut() >= t)) continue;
      if (s->TimeIn() <= t && (!editable_only || IsEditable(s))) section = s;
      break;
    }
  }
  changed = remembered != (section ? section->Index() : -1);
  return section != nullptr;
}

bool TQelSectionBarModel::FindSectionUnderMouse(TQelSection*& section) const {
  bool changed;
  return SectionAtPoint(mouse_, section, true, changed);
}

EUnderMouse TQelSectionBarModel::WhatsUnderMouse(TQelSection*& section) const {
  const QPoint p = mouse_;
  const TQelSectionCursor& cur = TrackCursor;
  const TQelSectionBarSlider& sl = Slider;
  if (cur.NudgesVisible && PtInRect(cur.RectLeftNudge, p)) return umCursorNudgeLeft;
  if (cur.NudgesVisible && PtInRect(cur.RectRightNudge, p)) return umCursorNudgeRight;
  if (PtInRect(sl.RectLeft, p)) return umSliderLeft;
  if (PtInRect(sl.RectRight, p)) return umSliderRight;
  if (cur.Hovered()) return umCursor;
  if (PtInRect(cur.RectTextLowerNudge, p)) return umTextNudgeMinus;
  if (PtInRect(cur.RectTextUpperNudge, p)) return umTextNudgePlus;
  if (PtInRect(sl.RectLeftLowerNudge, p) && sl.LeftLowerNudgeEnabled && sl.LeftSliderHovered)
    return umLowerSliderNudgeMinus;
  if (PtInRect(sl.RectLeftUpperNudge, p) && sl.LeftUpperNudgeEnabled && sl.LeftSliderHovered)
    return umLowerSliderNudgePlus;
  if (PtInRect(sl.RectRightLowerNudge, p) && sl.RightLowerNudgeEnabled && sl.RightSliderHovered)
    return umUpperSliderNudgeMinus;
  if (PtInRect(sl.RectRightUpperNudge, p) && sl.RightUpperNudgeEnabled && sl.RightSliderHovered)
    return umUpperSliderNudgePlus;
  if (cut_in_progress_) {
    const TRect temp = SpanRect(TimeToPixel(start_cut_), TimeToPixel(cur.Position()), BandTop(), BandBottom());
    if (PtInRect(temp, p)) return umTempCutSection;
  }
  bool changed;
  TQelSection* s = nullptr;
  if (!SectionAtPoint(p, s, false, changed)) return umNothing;
  section = s;
  if (s == EditedSection.Section()) return umSelectedSection;
  switch (s->Kind()) {
    case skKeep:
      return umKeepSection;
    case skCut:
      return umCutSection;
    default:
      return umNothing;
  }
}

double TQelSectionBarModel::TimeUnderMouse_Relative(ESectionKind kind) const {
  const double t = TimeUnderMouse();
  TQelSection* s = nullptr;
  switch (WhatsUnderMouse()) {
    case umSelectedSection:
    case umCutSection:
      if ((s = sections_->FindFromPosition(t))) {
        TQelSection* next = nullptr;
        if (s->Next(kind, next)) s = next;
      }
      break;
    case umKeepSection:
      s = sections_->FindFromPosition(t);
      break;
    default:
      break;
  }
  return s ? s->RelativeTimeIn() + (t - s->TimeIn()) : t;
}

std::string TQelSectionBarModel::TooltipText(EUnderMouse what) {
  switch (what) {
    case umSelectedSection:
      return "Section you are currently editing";
    case umKeepSection:
      return "Green sections will be kept in the final project";
    case umCutSection:
      return "Red sections will be be removed";
    case umCursor:
      return "Click and drag to move";
    case umCursorNudgeLeft:
      return "Click to move the cursor one step left";
    case umCursorNudgeRight:
      return "Click to move the cursor one step right";
    case umSliderLeft:
      return "Drag to move the left slider";
    case umSliderRight:
      return "Drag to move the right slider";
    case umLowerSliderNudgeMinus:
    case umUpperSliderNudgeMinus:
    case umTextNudgeMinus:
      return "Click to move the slider one step left";
    case umLowerSliderNudgePlus:
    case umUpperSliderNudgePlus:
    case umTextNudgePlus:
      return "Click to move the slider one step right";
    default:
      return {};
  }
}

// ---- hints

void TQelSectionBarModel::HideHint() { hintData.Hide(); }

void TQelSectionBarModel::UpdateHint(EUnderMouse v, TQelSection* section, QPoint p, bool was_shown) {
  DebugOutput("UpdateHint");
  std::string caption = hintData.Caption;
  if (OnHint) OnHint(*this, v, caption, hintData.Text(), section);
  hintData.Caption = caption;
  TRect r;
  hintData.FindHintFrame(ClientToScreen(QPoint(p.x(), 0)), r, HintEnclosingRect());
  hintData.ShowAt(r, was_shown);
  DebugOutput("UpdateHint");
}

void TQelSectionBarModel::HintShowTimerTick() {
  hintData.TimerShow.stop();
  if (hintData.HintShown() || !mouse_inside_) return;
  std::string caption = hintData.Caption;
  if (OnHint) OnHint(*this, umNothing, caption, hintData.Text(), nullptr);
  hintData.Caption = caption;
  TRect r;
  hintData.FindHintFrame(ClientToScreen(mouse_), r, HintEnclosingRect());
  hintData.ShowAt(r, false);
  hintData.TimerHide.start();
}

// ---- input

void TQelSectionBarModel::LeftButtonDown(QPoint p) {
  primary_down_ = true;
  mouse_ = p;
  SetFocusToControl();
  mouse_original_pos_ = p;
  drag_state_ = mdsIdle;
  hintData.Cancel();
  Invalidate();
}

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
  EditedSection.SetSection(sections_->GetItem(1));
}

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
  if ((PtInRect(sl.RectRight, o) || (flags && PtInRect(sl.RectRightFlag, o))) && !TrackCursor.Hovered() && edited) {
    state = mdsDragRight;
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
    if (TQelSection* e = EditedSection.Section(); e && e->Index() == sections_->Count() - 1) MakeRoomAtEnd(e);
  } else if (InSectionsBand(p) && !TrackCursor.NudgesVisible) {
    state = mdsDragBar;
  }
  drag_state_ = state;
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
      const double offset = w == 0 ? 0 : (p.x() - mouse_original_pos_.x()) * (ZoomUpperBound() - ZoomLowerBound()) / w;
      const double lower = sections_->LowerBound(), upper = sections_->UpperBound();
      const double in = EnsureRange(backup_.TimeIn() + offset, lower, upper - 1);
      const double out = EnsureRange(backup_.TimeOut() + offset, lower + 1, upper);
      // Never past the section two places away on either side.
      const TQelSection* after2 = sections_->GetItem(s->Index() + 2);
      const TQelSection* before2 = sections_->GetItem(s->Index() - 2);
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
      if (p.x() != last_mouse_pos_.x()) last_drag_delta_ = p.x() - last_mouse_pos_.x();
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
      if (std::hypot(static_cast<double>(d.x()), static_cast<double>(d.y())) >= 2) StartDrag(p, shift, changed);
    }
    DragTo(p);
    last_mouse_pos_ = p;
    if (changed) Invalidate();
    return;
  }
  if (p == last_mouse_pos_) return;
  TQelSection* section = nullptr;
  const EUnderMouse v = WhatsUnderMouse(section);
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
  if (!shift || editable != EditedSection.Section()) Invalidate();
}

void TQelSectionBarModel::SelectAndConsolidate(EMouseDragState state) {
  TQelSection* s = EditedSection.Section();
  if (!s) return;
  const double c = s->Center();
  if (AutoConsolidate) sections_->FullConsolidation();
  EditedSection.SetSection(sections_->FindFromPosition(c));
  if (OnSectionChanged) OnSectionChanged(*this, EditedSection.Section(), state);
}

void TQelSectionBarModel::LeftButtonUp(QPoint p) {
  primary_down_ = false;
  mouse_ = p;
  if (lock_selection_) {
    lock_selection_ = false;
    return;
  }
  const double step = Slider.NudgeSize();
  TQelSectionCursor& cur = TrackCursor;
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
        if (s->TimeOut() <= s->TimeIn()) EditedSection.Switch();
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
  drag_state_ = mdsIdle;
  Invalidate();
}

bool TQelSectionBarModel::LeftButtonDblClick(QPoint p, bool has_handler) {
  mouse_ = p;
  lock_selection_ = true;
  mouse_original_pos_ = p;
  if (has_handler) return false;
  const TQelSectionCursor& cur = TrackCursor;
  if ((Slider.ShowBottom() && p.y() > BandBottom()) || (Slider.ShowTop() && p.y() < Slider.HeightTop()) ||
      (cur.NudgesVisible && (PtInRect(cur.RectLeftNudge, p) || PtInRect(cur.RectRightNudge, p))))
    return false;
  TQelSection* s = nullptr;
  bool changed;
  if (SectionAtPoint(p, s, true, changed)) {
    EditedSection.SetSection(s);
    CenterOnSection(s, cpStart);
  } else {
    TrackCursor.SetPosition(PixelToTime(p.x()));
    if (OnCusorManuallyChanged) OnCusorManuallyChanged(*this, TrackCursor.Position());
    SetZoomCenter(TrackCursor.Position());
  }
  if (OnScroll) OnScroll(*this);
  return true;
}

void TQelSectionBarModel::RightButtonDown(QPoint p, Qt::MouseButtons buttons) {
  mouse_ = p;
  if (buttons & LeftButton) return;
  SetFocusToControl();
  TQelSection* s = nullptr;
  bool changed;
  SectionAtPoint(p, s, true, changed);
  const bool differs = s != EditedSection.Section();
  if (s && !cut_in_progress_) EditedSection.SetSection(s);
  if (differs) Invalidate();
}

void TQelSectionBarModel::MouseWheel(TWheelMessage& message) {
  if (OnMouseWheel) {
    OnMouseWheel(*this, message);
    return;
  }
  const bool forward = message.WheelDelta >= 0;
  if (WheelFunction == wfZoom) {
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
  if (cursor_shape_ == crSizeAll && drag_state_ == mdsIdle) SetMouseCursor(crDefault);
}

void TQelSectionBarModel::MouseLeave(bool into_hint) {
  mouse_inside_ = false;
  if (!into_hint) {
    mouse_ = kNowhere;
    hintData.Cancel();
  }
  Repaint();
}

}  // namespace qel
