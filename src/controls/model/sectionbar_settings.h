#pragma once
// The section bar's settings objects: colours, the sliders (the edges of the
// edited section) with their hit rectangles, scrolling, the play cursor with
// its rectangles, and the custom hint. Setters store a changed value and
// fire OnChange (the bar repaints), except those the comments name. The
// rectangles are outputs of the bar's layout, read by its hit tests.
//
// Thread rules: none; the GUI thread only.
#include <cstdint>
#include <functional>

#include <QFont>

#include "controls/model/colors.h"
#include "controls/model/geometry.h"
#include "controls/model/hint_data.h"
#include "controls/model/settings.h"

namespace qel {

enum EMouseDragState : uint8_t { mdsIdle, mdsDragLeft, mdsDragRight, mdsDragSection, mdsDragBar, mdsDragCursor };
enum ECursorPosition : uint8_t { cpCenter, cpStart, cpEnd, cpNone };
enum ENudgesPosition : uint8_t { npNowhere, npTop, npBottom };
enum EUnderMouse : uint8_t {
  umNothing,
  umSelectedSection,
  umKeepSection,
  umCutSection,
  umTempCutSection,
  umCursor,
  umCursorNudgeLeft,
  umCursorNudgeRight,
  umSliderLeft,
  umSliderRight,
  umLowerSliderNudgeMinus,
  umUpperSliderNudgeMinus,
  umLowerSliderNudgePlus,
  umUpperSliderNudgePlus,
  umTextNudgeMinus,
  umTextNudgePlus
};
using SUnderMouseSet = uint16_t;
constexpr SUnderMouseSet UnderMouseSet(EUnderMouse v) { return static_cast<SUnderMouseSet>(1u << v); }
enum EWheelFunction : uint8_t { wfZoom, wfSeek };

class TQelSectionBarColors : public TChangeNotifier {
 public:
  TColor Background() const { return background_; }
  TColor Cursor() const { return cursor_; }
  TColor OutOfRange() const { return out_of_range_; }
  TColor Section() const { return section_; }
  TColor SectionCutSelected() const { return cut_selected_; }
  TColor SectionSelected() const { return selected_; }
  TColor Slider() const { return slider_; }
  TColor SliderCut() const { return slider_cut_; }
  void SetBackground(TColor c) { Store(background_, c); }
  void SetCursor(TColor c) { Store(cursor_, c); }
  void SetOutOfRange(TColor c) { Store(out_of_range_, c); }
  void SetSection(TColor c) { Store(section_, c); }
  void SetSectionCutSelected(TColor c) { Store(cut_selected_, c); }
  void SetSectionSelected(TColor c) { Store(selected_, c); }
  void SetSlider(TColor c) { Store(slider_, c); }
  void SetSliderCut(TColor c) { Store(slider_cut_, c); }
  // Stored without an event; the last three are kept for the forms only.
  TColor SectionCut = clRed;
  TColor SliderBorderColor = clBlack;
  TColor ColorTo = clSilver;
  TColor SectionHover = clLime;
  void AssignTo(TQelSectionBarColors& dest) const {
    auto keep = std::move(dest.OnChange);
    dest = *this;
    dest.OnChange = std::move(keep);
  }

 private:
  TColor background_ = clBtnFace, cursor_ = clMaroon, out_of_range_ = clBlack, section_ = clGreen;
  TColor cut_selected_ = clYellow, selected_ = clOlive, slider_ = clBlue, slider_cut_ = clRed;
};

class TQelSectionBarSlider : public TChangeNotifier {
 public:
  const QFont& Font() const { return font_; }
  void SetFont(const QFont& f) { Store(font_, f); }
  int HeightTop() const { return height_top_; }
  int HeightBottom() const { return height_bottom_; }
  double NudgeSize() const { return nudge_size_; }
  bool ShowTop() const { return show_top_; }
  bool ShowBottom() const { return show_bottom_; }
  ENudgesPosition ShowNudgeButtons() const { return nudges_; }
  bool ShowTimes() const { return show_times_; }
  int Width() const { return width_; }
  void SetHeightTop(int v) { Store(height_top_, v); }
  void SetHeightBottom(int v) { Store(height_bottom_, v); }
  void SetNudgeSize(double v) { Store(nudge_size_, v); }
  void SetShowTop(bool v) { Store(show_top_, v); }
  void SetShowBottom(bool v) { Store(show_bottom_, v); }
  void SetShowNudgeButtons(ENudgesPosition v) { Store(nudges_, v); }
  void SetShowTimes(bool v) { Store(show_times_, v); }
  void SetWidth(int v) { Store(width_, v); }
  int HitTolerance = 0;  // stored without an event
  // Copies the font, both heights, the hit tolerance, the nudge size and
  // buttons, which bands show and the width (not ShowTimes, nor the layout).
  void AssignTo(TQelSectionBarSlider& dest) const {
    dest.font_ = font_;
    dest.height_top_ = height_top_;
    dest.height_bottom_ = height_bottom_;
    dest.HitTolerance = HitTolerance;
    dest.nudge_size_ = nudge_size_;
    dest.nudges_ = nudges_;
    dest.show_top_ = show_top_;
    dest.show_bottom_ = show_bottom_;
    dest.width_ = width_;
  }

  // The layout's output.
  TRect RectLeft = TRect::Empty(), RectRight = TRect::Empty();
  TRect RectLeftFlag = TRect::Empty(), RectRightFlag = TRect::Empty();
  TRect RectLeftText = TRect::Empty(), RectRightText = TRect::Empty();
  TRect RectLeftLowerNudge = TRect::Empty(), RectLeftUpperNudge = TRect::Empty();
  TRect RectRightLowerNudge = TRect::Empty(), RectRightUpperNudge = TRect::Empty();
  bool LeftSliderVisible = false, RightSliderVisible = false;
  bool LeftSliderHovered = false, RightSliderHovered = false;
  bool LeftLowerNudgeEnabled = false, LeftUpperNudgeEnabled = false;
  bool RightLowerNudgeEnabled = false, RightUpperNudgeEnabled = false;

 private:
  QFont font_;
  int height_top_ = 10, height_bottom_ = 20;
  double nudge_size_ = 10;
  bool show_top_ = true, show_bottom_ = true;
  ENudgesPosition nudges_ = npNowhere;
  bool show_times_ = false;
  int width_ = 1;
};

class TQelSectionScroll {
 public:
  bool AutoScroll = true;
  int ScrollSpeed() const { return speed_; }
  int ScrollThreshold() const { return threshold_; }
  // Accepted within 0..100 / from 0; stored for the forms only.
  void SetScrollSpeed(int v) {
    if (v >= 0 && v <= 100) speed_ = v;
  }
  void SetScrollThreshold(int v) {
    if (v >= 0) threshold_ = v;
  }
  void AssignTo(TQelSectionScroll& dest) const { dest = *this; }

 private:
  int speed_ = 5, threshold_ = 20;
};

class TQelSectionBarModel;

// The play cursor.
class TQelSectionCursor : public TChangeNotifier {
 public:
  explicit TQelSectionCursor(TQelSectionBarModel& bar) : bar_(bar) {}
  double Position() const { return position_; }
  // A changed value is clamped into the bar's range; the change event
  // scrolls the view to keep the cursor in it.
  void SetPosition(double v);
  // Stores without clamp or event (the bar's own moves that scroll apart).
  void StorePosition(double v) { position_ = v; }
  bool ShowCutGuideLines() const { return guides_; }
  bool ShowBottomTime() const { return bottom_time_; }
  bool ShowBottomNudges() const { return bottom_nudges_; }
  bool Visible() const { return visible_; }
  int Width() const { return width_; }
  void SetShowCutGuideLines(bool v) { Store(guides_, v); }
  void SetShowBottomTime(bool v) { Store(bottom_time_, v); }
  void SetShowBottomNudges(bool v) { Store(bottom_nudges_, v); }
  void SetVisible(bool v) { Store(visible_, v); }
  void SetWidth(int v) { Store(width_, v); }
  bool ShowNudges = false;  // stored without an event
  // Copies the position (as it is), the guide lines, the visibility and the
  // width into a cursor of another bar.
  void AssignTo(TQelSectionCursor& dest) const {
    dest.position_ = position_;
    dest.guides_ = guides_;
    dest.visible_ = visible_;
    dest.width_ = width_;
  }

  // False when invisible; over the grab handle while the bar is idle or
  // dragging the cursor, or over a visible nudge.
  bool Hovered() const;

  TRect RectMain = TRect::Empty(), RectGrab = TRect::Empty();
  TRect RectLeftNudge = TRect::Empty(), RectRightNudge = TRect::Empty();
  TRect RectText = TRect::Empty(), RectTextLowerNudge = TRect::Empty(), RectTextUpperNudge = TRect::Empty();
  bool NudgesVisible = false;

 private:
  TQelSectionBarModel& bar_;
  double position_ = 2700;
  bool guides_ = false, bottom_time_ = false, bottom_nudges_ = false, visible_ = false;
  int width_ = 3;
};

class TQelSectionBarHintData : public TQelCustomHintData {
 public:
  SUnderMouseSet AllowHintFor = 0;
};

}  // namespace qel
