#include "controls/model/trackbar_model.h"

#include <algorithm>
#include <cmath>

// The track bar itself: its settings, the time<->pixel mapping and the
// marks. The hit tests and the layout are in trackbar_layout.cpp, the hints
// and input in trackbar_input.cpp.

namespace qel {

TQelTrackBarModel::TQelTrackBarModel() : TrackZones(this), Marks(this) {
  Colors.OnChange = [this] { Invalidate(); };
  Padding.OnChange = [this] { Invalidate(); };
  TrackZones.OnChange = [this] { Invalidate(); };
  Marks.OnChange = [this](TQelTrackBarMark*) { Invalidate(); };
  Selection.OnChange = [this] { Invalidate(); };
  hintData.TimerShow.callOnTimeout([this] { HintShowTimerTick(); });
  hintData.TimerHide.callOnTimeout([this] { HideHint(); });
}

TQelTrackBarModel::~TQelTrackBarModel() {
  SetSectionBar(nullptr);
  // The collections' events call back into a model that is going.
  Colors.OnChange = nullptr;
  Padding.OnChange = nullptr;
  TrackZones.OnChange = nullptr;
  Marks.OnChange = nullptr;
  Selection.OnChange = nullptr;
}

// ---- settings

void TQelTrackBarModel::SetMin(double v) {
  if (!std::isnan(v)) StoreAndRepaint(min_, v);
}

void TQelTrackBarModel::SetMax(double v) {
  if (!std::isnan(v)) StoreAndRepaint(max_, v);
}

// Outside Min..Max the overflow handler may change the value; unless
// overflow is allowed it is then clamped. During a cursor drag the user's
// position event replaces the plain one when it has a handler.
void TQelTrackBarModel::SetPosition(double x) {
  if (std::isnan(x) || x == position_) return;
  if (x < min_ || x > max_) {
    if (OnOverflow) OnOverflow(*this, position_, x);
    if (!AllowOverflow) x = EnsureRange(x, min_, max_);
    if (std::isnan(x)) return;
  }
  position_ = x;
  if (drag_mode_ == tdmCursor && OnUserPosChange)
    OnUserPosChange(*this);
  else if (OnPosChange)
    OnPosChange(*this);
  Invalidate();
}

void TQelTrackBarModel::SetThickness(int v) {
  if (v == -1) v = height_;
  StoreAndRepaint(thickness_, v);
}

void TQelTrackBarModel::SetSectionBar(ISectionSource* source) {
  if (section_bar_ != source) {
    if (section_bar_) std::erase(section_bar_->linked_, this);
    section_bar_ = source;
    if (source) source->linked_.push_back(this);
  }
  Invalidate();
}

void TQelTrackBarModel::SetBounds(int width, int height) {
  width = PixelSum(width);
  height = PixelSum(height);
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  Invalidate();
}

void TQelTrackBarModel::SetSelectedMark(TQelTrackBarMark* mark) {
  if (mark == Marks.Selected()) return;
  Marks.SetSelected(mark);
  if (OnMarkSelected) OnMarkSelected(*this, mark);
}

// ---- mapping

int TQelTrackBarModel::TimeToPosition(double t) const {
  const double span = max_ - min_;
  if (span == 0) return 0;
  const double w = static_cast<double>(width_) - Padding.Right() - Padding.Left();
  return SaturatePixel(w / span * (t - min_) + Padding.Left(), false);
}

double TQelTrackBarModel::PositionToTime(int x) const {
  const double w = static_cast<double>(width_) - Padding.Right() - Padding.Left();
  if (w == 0) return 0;
  return min_ + (max_ - min_) / w * (static_cast<double>(x) - Padding.Left());
}

// ---- marks

TQelTrackBarMark* TQelTrackBarModel::AddMark(double pos) {
  if (std::isnan(pos)) return nullptr;
  // The mark goes where the clamp puts it, so look for a mark there: two
  // marks past the same end would otherwise pile up at Max.
  pos = EnsureRange(pos, min_, max_);
  if (TQelTrackBarMark* existing = Marks.FindByTime(pos)) return existing;
  TQelTrackBarMark* mark = Marks.Add();
  mark->SetPosition(pos);
  Marks.SetSelected(mark);
  Marks.Sort();
  if (OnMarkAdded) OnMarkAdded(*this, mark);
  return mark;
}

void TQelTrackBarModel::DeleteMark(int index) {
  if (index == -1) {
    if (!Marks.Selected()) return;
    index = Marks.Selected()->Index();
  }
  if (index < 0 || index >= Marks.Count()) return;
  Marks.Delete(index);
  if (OnMarkDeleted) OnMarkDeleted(*this);
}

void TQelTrackBarModel::DeleteMarkClosessTo(double pos) {
  if (std::isnan(pos) || Marks.Count() == 0) return;
  if (Marks.Count() == 1) {
    DeleteMark(0);
    return;
  }
  int i = 1;
  while (i < Marks.Count() &&
         std::fabs(Marks.GetItem(i - 1)->Position() - pos) > std::fabs(Marks.GetItem(i)->Position() - pos))
    ++i;
  DeleteMark(i - 1);
}

}  // namespace qel
