/*
 * Turns the bar's state into a TSectionBarFrame to paint and into the rectangles the mouse is
 * tested against. Layout does both in one pass: while filling the frame it stores the cursor's and
 * the sliders' rectangles in TrackCursor and Slider, where WhatsUnderMouse reads them. The hit
 * tests therefore answer for the latest Layout and need one to have run. Layout also reads some of
 * these rectangles before it replaces them, so hovering depends on the previous pass too.
 */
#include "controls/model/sectionbar_model.h"

#include <algorithm>
#include <cmath>

#include "controls/model/sectionbar_unit.h"
#include "controls/model/text_width.h"

// The section bar's layout for painting and its hit tests on that layout.

namespace qel {

using section_bar::Report;
using section_bar::SpanRect;

// ---- layout

TSectionPaint TQelSectionBarModel::PaintOf(const TQelSection& s, const TRect& r, bool edited) const {
  TSectionPaint p;
  p.Section = &s;
  p.Rect = r;
  p.Kind = s.Kind();
  p.Edited = edited;
  // The selection is recognised by address, so s must be the very object the edited section points
  // to, not a copy of it.
  p.Selected = &s == EditedSection.Section();
  const TQelSectionBarSlider& sl = Slider;
  // The slider rectangles read here are those of the previous Layout, because LayoutSliders runs
  // after the edited section has been through this method. A handle lying over a section takes the
  // hover away from it.
  const bool on_handle = TrackCursor.Hovered() || PtInRect(sl.RectLeft, mouse_) || PtInRect(sl.RectRight, mouse_) ||
                         PtInRect(sl.RectLeftFlag, mouse_) || PtInRect(sl.RectRightFlag, mouse_);
  // During a drag the edited section stays highlighted wherever the mouse goes, and no other
  // section lights up.
  p.Hovered =
      drag_state_ != mdsIdle ? edited : PtInRect(r, mouse_) && IsEditable(&s) && !cut_in_progress_ && !on_handle;
  TColor base = clFuchsia;
  switch (s.Kind()) {
    case skKeep:
      base = p.Selected ? Colors.SectionSelected() : Colors.Section();
      break;
    case skCut:
      // A selected cut section gets a flat fill with an outline and returns before Inside is set.
      // The outline has its full colour while the section is hovered or the cursor is hovered or
      // dragged, and is darkened otherwise.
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
  // The gradient tells three states apart: idle runs from dark to base, hovered from light to
  // base, and hovered with the button down from base to light, which reverses the hover look.
  if (!p.Hovered)
    p.Inside = {TFill::fkVerGradient, Darken(base, 30), base, Qt::SolidPattern};
  else if (primary_down_)
    p.Inside = {TFill::fkVerGradient, base, Lighten(base, 40), Qt::SolidPattern};
  else
    p.Inside = {TFill::fkVerGradient, Lighten(base, 40), base, Qt::SolidPattern};
  return p;
}

// x is the pixel of the section's edge and the bar lies outside it: with a width of 8 and x = 100,
// the left bar spans 92..100 and the right one 100..108. other_x is the x of the opposite slider,
// or of the cursor during a cut, and only decides where the nudge buttons go. Slider is read but
// not written here; the callers copy the rectangles they want to hit-test.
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
  // Nudge buttons exist only on a hovered slider, so an idle one keeps the small flag computed
  // above.
  if (hovered && Slider.ShowNudgeButtons() == npTop && Slider.ShowTop()) {
    // The two buttons flank the bar if the inner one fits before the other slider, else both go
    // outside. For the left slider with x = 100, w = 8, h = 16: with the other at 200 they span
    // 76..92 and 100..116; with the other at 110 the distance 10 is not above 20, so they span
    // 60..76 and 76..92.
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
    // The flag grows to cover both buttons and what lies between them. LayoutSliders tests the
    // flag in the next pass, so the slider stays hovered while the mouse travels from the bar to a
    // button.
    sp.Flag = TRect(std::min(lower.Left, upper.Left), band_top, std::max(lower.Right, upper.Right), band_top + h);
  }
  return sp;
}

// Places both sliders of the edited section, and refreshes the hover flags and hit rectangles in
// Slider. The raw hover tests use the flag and nudge rectangles of the previous pass, so they must
// come before the assignments further down.
void TQelSectionBarModel::LayoutSliders(TSectionBarFrame& f, const TQelSection& s, int left_px, int right_px, int top) {
  TQelSectionBarSlider& sl = Slider;
  const int w = PixelSum(sl.Width()), bbt = BandBottom(), tolerance = PixelSum(sl.HitTolerance);
  // Keeps both bars visible when the section reaches the ends. With w = 8 and limit = 500, a right
  // edge at 500 is moved to 491, so its bar spans 491..499; a left edge at 3 is moved to 8, so its
  // bar spans 0..8.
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
  // At most one slider is hovered: where both tests match, as with a narrow section whose flags
  // overlap, neither is. The cursor and a cut in progress take precedence over both.
  sl.LeftSliderHovered = left_raw && !right_raw && !cursor_hovered && !cut_in_progress_;
  sl.RightSliderHovered = right_raw && !left_raw && !cursor_hovered && !cut_in_progress_;
  const double tin = s.TimeIn(), tout = s.TimeOut(), nudge = sl.NudgeSize();
  TSliderPaint left = LayoutSlider(true, xl, s.Kind(), top, sl.LeftSliderHovered, xr, tin > min_ && tin < tout,
                                   tin < max_ && tin < tout - nudge);
  TSliderPaint right = LayoutSlider(false, xr, s.Kind(), top, sl.RightSliderHovered, xl,
                                    tout > min_ && tout > tin + nudge, tout < max_ && tin < tout);
  // A hovered slider is 2 pixels wider on its outer side. These rectangles start at 0 rather than
  // at the top padding, so they reach higher than the painted bar.
  sl.RectLeft = TRect(xl - w - (sl.LeftSliderHovered ? 2 : 0), 0, xl, bbt);
  sl.RectRight = TRect(xr, 0, xr + w + (sl.RightSliderHovered ? 2 : 0), bbt);
  sl.RectLeftFlag = left.Flag;
  sl.RectRightFlag = right.Flag;
  sl.RectLeftLowerNudge = left.Lower.Rect;
  sl.RectLeftUpperNudge = left.Upper.Rect;
  sl.RectRightLowerNudge = right.Lower.Rect;
  sl.RectRightUpperNudge = right.Upper.Rect;
  // The time texts get 200 pixels outward from each slider, the left one ending at its edge and
  // the right one starting there, so the two don't overlap while xl is not beyond xr.
  if (sl.ShowTimes() && sl.ShowBottom()) {
    left.TimeText = GetStrTime(tin);
    right.TimeText = GetStrTime(tout);
    const int text_bottom = PixelSum(int64_t{height_} - Padding.Bottom());
    left.TimeRect = sl.RectLeftText = TRect(xl - 200, bbt, xl, text_bottom);
    right.TimeRect = sl.RectRightText = TRect(xr, bbt, xr + 200, text_bottom);
  }
  // The slider pushed last is painted over the other if the frame is drawn in order. It is the
  // right one while the mouse is on it or drags it, and the left one in the remaining cases.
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

// Works in a fixed order: cursor rectangles, slider flags, sections with their sliders, clearing
// of unused slider rectangles, guide lines, and finally the cursor's own paint data. The sections
// step overrides some slider flags during a cut, and the clearing relies on the result, so these
// steps can't be swapped.
TSectionBarFrame TQelSectionBarModel::Layout() {
  TSectionBarFrame f;
  f.Client = TRect(0, 0, width_, height_);
  f.Background = Color;
  f.OutOfRangeColor = Colors.OutOfRange();
  // The sums are made in 64 bits so that large paddings or heights can't overflow before PixelSum
  // gets them.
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
    // Joins the new grab rectangle's height with the previous pass's nudge rectangles. Once shown,
    // the nudges stay while the mouse crosses the gap between grab and nudge; testing the grab
    // alone would hide them before they could be reached. With the grab at 93..108 and cw = 5 the
    // nudges are 73..91 and 110..128, so the strip is 73..128.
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
    // The inner nudges stop one unit before the opposite edge, the same limit NudgeEdge applies.
    sl.LeftLowerNudgeEnabled = edited->TimeIn() > min_;
    sl.LeftUpperNudgeEnabled = edited->TimeIn() < edited->TimeOut() - 1;
    sl.RightSliderVisible = edited->TimeOut() >= lo && edited->TimeOut() <= hi;
    sl.RightLowerNudgeEnabled = edited->TimeOut() > edited->TimeIn() + 1;
    sl.RightUpperNudgeEnabled = edited->TimeOut() < max_;
  } else {
    sl.LeftSliderVisible = sl.RightSliderVisible = false;
  }
  bool sliders_laid = false;

  // Without sections the whole band counts as out of range.
  if (!sections_ || sections_->Count() == 0) {
    f.OutOfRange.push_back(TRect(Padding.Left(), top, w, bottom));
  } else {
    const TRect before(Padding.Left(), top, std::min(w, TimeToPixel(min_)), bottom);
    if (!before.IsEmpty()) f.OutOfRange.push_back(before);
    for (int i = 0; i < sections_->Count(); ++i) {
      const TQelSection* s = sections_->GetItem(i);
      // The edited section is left out here and appended after the loop, so it comes last in
      // f.Sections.
      if (s == edited || !s->Intersects(lo, hi)) continue;
      f.Sections.push_back(PaintOf(*s, TRect(TimeToPixel(s->TimeIn()), top, TimeToPixel(s->TimeOut()), bottom), false));
    }
    // While a cut is being made, its span from the start to the cursor replaces the edited
    // section, with a single slider at the start. The cursor may be on either side of that start.
    if (cut_in_progress_) {
      const int xs = TimeToPixel(start_cut_), xc = TimeToPixel(cur.Position());
      f.TempCut = true;
      f.TempCutRect = SpanRect(xs, xc, top, bottom);
      f.TempFill = Colors.SectionCut;
      f.TempPen = Colors.Cursor();
      f.TempHatch = Colors.SectionCutSelected();
      sl.LeftLowerNudgeEnabled = start_cut_ > min_;
      sl.LeftUpperNudgeEnabled = start_cut_ < max_;
      // Set by hand because there is normally no edited section during a cut, so the flag was
      // cleared above; left false, it would empty RectLeft below.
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

  // The guides mark where AddCut would put a cut of CutDefaultSize. With the cursor at 100 and a
  // size of 30 they stand at 85 and 115 for cpCenter, 100 and 130 for cpStart, 70 and 100 for
  // cpEnd.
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
  // Emptied first, so that a time text hidden in this pass leaves no nudges to hit.
  cur.RectText = cur.RectTextLowerNudge = cur.RectTextUpperNudge = TRect::Empty();
  if (cur.Visible()) {
    cp.Visible = true;
    cp.Main = cur.RectMain;
    cp.Color = Colors.Cursor();
    cp.GrabHovered = cur.Hovered() || drag_state_ == mdsDragCursor;
    // The grab is drawn 2 pixels smaller on each side until hovered, while its hit rectangle keeps
    // the full size.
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
      // Room for two square buttons of side hb and a 1 pixel gap beside each. With hb = 16, tw =
      // 60 and x = 300, r spans 253..347, the text 270..330, and the buttons 253..269 and
      // 331..347.
      const int extra = cur.ShowBottomNudges() ? 2 * hb + 2 : 0;
      const int x = TimeToPixel(pos);
      TRect r(x - (tw + extra) / 2, bbt, x - (tw + extra) / 2 + tw + extra, bbt + hb);
      // Shifts the text back inside the bar without shrinking it. The right edge is corrected
      // last, so it wins if the text is wider than the bar.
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
  // Only the height is tested; x may lie outside the timeline.
  if (Slider.ShowTop() && p.y() < Slider.HeightTop()) return false;
  if (Slider.ShowBottom() && p.y() > BandBottom()) return false;
  return true;
}

// section is both input and output: its index on entry is compared with that of the section found,
// which gives changed. It must therefore be null or a live section, never uninitialised. No
// section counts as index -1.
bool TQelSectionBarModel::SectionAtPoint(QPoint p, TQelSection*& section, bool editable_only, bool& changed) const {
  const int remembered = section ? section->Index() : -1;
  section = nullptr;
  if (InSectionsBand(p) && sections_) {
    const double t = PixelToTime(p.x());
    for (int i = 0; i < sections_->Count(); ++i) {
      TQelSection* s = sections_->GetItem(i);
      // The first section ending at or after t decides, and the search stops there whether it fits
      // or not, which relies on the sections being in time order. For 0..10 and 10..20, t = 10
      // gives the first. If that one isn't editable and editable_only is set, the result is none.
      if (!(s->TimeOut() >= t)) continue;
      if (s->TimeIn() <= t && (!editable_only || IsEditable(s))) section = s;
      break;
    }
  }
  changed = remembered != (section ? section->Index() : -1);
  return section != nullptr;
}

// Passes the caller's pointer on to SectionAtPoint, so it must be null or valid beforehand.
bool TQelSectionBarModel::FindSectionUnderMouse(TQelSection*& section) const {
  bool changed;
  return SectionAtPoint(mouse_, section, true, changed);
}

// The order of the tests is the priority among overlapping parts: cursor nudges, sliders, the
// cursor, then the smaller buttons, and sections last. section is written only when a section is
// hit, otherwise the caller's value stays.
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
  // A slider nudge that is disabled or whose slider isn't hovered falls through to whatever lies
  // beneath it.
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
  // A local pointer starting at null, so the caller's section is neither dereferenced nor cleared
  // on a miss.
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

// Shifts the time under the mouse by the section's own offset. A keep section starting at 30 with
// RelativeTimeIn 10 turns t = 35 into 10 + (35 - 30) = 15. Where no section is found, t is
// returned unchanged.
double TQelSectionBarModel::TimeUnderMouse_Relative(ESectionKind kind) const {
  const double t = TimeUnderMouse();
  TQelSection* s = nullptr;
  switch (WhatsUnderMouse()) {
    case umSelectedSection:
    case umCutSection:
      // sections_ can't be null here, since SectionAtPoint finds nothing without a collection. If
      // Next fails, s stays the section under the mouse.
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

// Parts without a text of their own, such as umNothing and umTempCutSection, give an empty string.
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

}  // namespace qel
