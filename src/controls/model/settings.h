#pragma once
// The small settings objects of the timeline controls. Each setter stores a
// changed value and then calls OnChange (the owning control repaints);
// setting the value a setting already has does nothing, and so does a NaN
// time. AssignTo copies the values into another object of the class without
// an event.
//
// Thread rules: none; the GUI thread only.
#include <cmath>
#include <functional>
#include <type_traits>

#include "controls/model/colors.h"

namespace qel {

// Stores value when it differs from field (a NaN is never stored); true
// when it did.
template <typename T>
bool StoreChanged(T& field, T value) {
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(value)) return false;
  }
  if (field == value) return false;
  field = std::move(value);
  return true;
}

class TChangeNotifier {
 public:
  std::function<void()> OnChange;

 protected:
  template <typename T>
  void Store(T& field, T value) {
    if (StoreChanged(field, std::move(value)) && OnChange) OnChange();
  }
};

// Room around a control's drawing (shared by the track bar and the section bar).
class TQelPadding : public TChangeNotifier {
 public:
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Right() const { return right_; }
  int Bottom() const { return bottom_; }
  void SetLeft(int v) { Store(left_, v); }
  void SetTop(int v) { Store(top_, v); }
  void SetRight(int v) { Store(right_, v); }
  void SetBottom(int v) { Store(bottom_, v); }
  void AssignTo(TQelPadding& dest) const {
    dest.left_ = left_;
    dest.top_ = top_;
    dest.right_ = right_;
    dest.bottom_ = bottom_;
  }

 private:
  int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
};

// The track bar's colours.
class TQelTckBarColors : public TChangeNotifier {
 public:
  TColor BackGround() const { return background_; }
  TColor Border() const { return border_; }
  TColor CursorInside() const { return cursor_inside_; }
  TColor CursorOutSide() const { return cursor_outside_; }
  void SetBackGround(TColor c) { Store(background_, c); }
  void SetBorder(TColor c) { Store(border_, c); }
  void SetCursorInside(TColor c) { Store(cursor_inside_, c); }
  void SetCursorOutSide(TColor c) { Store(cursor_outside_, c); }
  void AssignTo(TQelTckBarColors& dest) const {
    dest.background_ = background_;
    dest.border_ = border_;
    dest.cursor_inside_ = cursor_inside_;
    dest.cursor_outside_ = cursor_outside_;
  }

 private:
  TColor background_ = clBtnFace;
  TColor border_ = clBlack;
  TColor cursor_inside_ = clBtnFace;
  TColor cursor_outside_ = clBlue;
};

// The track bar's selection band.
class TQelTrckBarSelection : public TChangeNotifier {
 public:
  TColor Color() const { return color_; }
  double SelStart() const { return sel_start_; }
  double SelEnd() const { return sel_end_; }
  int Offset() const { return offset_; }
  int Thickness() const { return thickness_; }
  bool Visible() const { return visible_; }
  void SetColor(TColor c) { Store(color_, c); }
  void SetSelStart(double v) { Store(sel_start_, v); }
  void SetSelEnd(double v) { Store(sel_end_, v); }
  void SetOffset(int v) { Store(offset_, v); }
  void SetThickness(int v) { Store(thickness_, v); }
  void SetVisible(bool v) { Store(visible_, v); }

 private:
  TColor color_ = clBlue;
  double sel_start_ = 0, sel_end_ = 0;
  int offset_ = 0;
  int thickness_ = 6;
  bool visible_ = false;
};

}  // namespace qel
