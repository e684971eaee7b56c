/*
 * Turns the model's times, offsets and sizes into pixel rectangles, colours and fonts for
 * painting, and tells what lies under a point. The two halves share track_bar_rect_ and
 * cursor_rect_: laying out the bar and the cursor stores them, and the hit tests and the next
 * hover test read them. The bar must therefore be laid out before the cursor, whose visibility can
 * depend on the bar's fresh rectangle. Marks and zones are not cached this way; their hit tests
 * compute positions from the current model.
 */
#include "controls/model/trackbar_model.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>

#include "controls/model/text_width.h"
#include "rtl/exceptions.h"

// The track bar's hit tests and its layout for painting.

namespace qel {

namespace {

constexpr const char* kUnit = "C_QelTrackBar";
constexpr int kMarkHalf = 8;  // a mark's box is 16 x 16 around its point
constexpr int kLighten = 35;  // the gradients' far end
// Bounds the search in TFontGrower::Grow when no size reaches the wanted height.
constexpr int kMaxFontSize = 400;

TFill Solid(TColor c) { return {TFill::fkSolid, c, clNone, Qt::SolidPattern}; }
TFill VerticalToLight(TColor c) { return {TFill::fkVerGradient, c, Lighten(c, kLighten), Qt::SolidPattern}; }

}  // namespace

// ---- hit tests

bool TQelTrackBarModel::MarkAtPos(QPoint p, TQelTrackBarMark*& mark) const {
  // Widening to 64 bits before adding keeps extreme offsets from overflowing int; PixelSum then
  // gives the pixel value. The same pattern is used throughout the layout.
  const int mark_y = PixelSum(int64_t{MiddleY()} + Marks.Offset());
  // All marks share one row, so a point outside it is rejected without converting a single mark's
  // time.
  if (p.y() < mark_y - kMarkHalf || p.y() > mark_y + kMarkHalf) return false;
  for (int i = 0; i < Marks.Count(); ++i) {
    TQelTrackBarMark* m = Marks.GetItem(i);
    const int x = TimeToPosition(m->Position());
    // Where boxes overlap, the mark with the lowest index wins. On a miss the caller's pointer is
    // not touched, so HitTest clears it first.
    if (PtInRect(TRect(x - kMarkHalf, mark_y - kMarkHalf, x + kMarkHalf, mark_y + kMarkHalf), p)) {
      mark = m;
      return true;
    }
  }
  return false;
}

TRect TQelTrackBarModel::PressBand(bool full_width) const {
  // The height comes from the cursor size, not the bar's thickness. Adding the full CursorSize to
  // top keeps odd sizes exact: a middle of 20, offset 0 and size 15 give 13 to 28.
  const int top = PixelSum(int64_t{MiddleY()} + offset_ - CursorSize / 2);
  const int bottom = PixelSum(int64_t{top} + CursorSize);
  return full_width ? TRect(0, top, width_, bottom)
                    : TRect(PixelSum(Padding.Left()), top, PixelSum(int64_t{width_} - Padding.Right()), bottom);
}

// A fixed-size zone: from its start time, RightBound pixels wide (at most to
// the client's right edge); a glowing one grows 2 pixels on each side while
// the mouse is over it.
TRect TQelTrackBarModel::FixedZoneRect(const TQelTrackBarZone& z, QPoint mouse) const {
  const int left = TimeToPosition(std::max(z.LeftBound(), min_));
  const int right = std::min(width_, left + SaturatePixel(z.RightBound(), false));
  // Only the horizontal extent is meaningful; callers supply their own top and bottom.
  TRect r(left, 0, right, 0);
  if (z.Glow) {
    const TRect grown(left - 2, 0, right + 2, 0);
    // The test uses the grown extent, so a zone from 100 to 130 is already 98 to 132 with the
    // mouse at 131. Only x is compared.
    if (mouse.x() >= grown.Left && mouse.x() < grown.Right) r = grown;
  }
  return r;
}

bool TQelTrackBarModel::GetZoneAtPos(QPoint p, TQelTrackBarZone*& zone) const {
  zone = nullptr;
  const TRect band = PressBand(false);
  if (!PtInRect(band, p)) return false;
  // Most kinds are compared in time, not pixels. With a position of 10, a maximum of 60 and a left
  // bound of 2, a tskLeft zone is hit from 12 to 60, both ends included.
  const double t = PositionToTime(p.x());
  const double pos = position_;
  for (int i = 0; i < TrackZones.Count(); ++i) {
    TQelTrackBarZone* z = TrackZones.GetItem(i);
    if (!z->HintSensitive) continue;
    bool hit = false;
    switch (z->Kind()) {
      case tskLeft:
        hit = t >= pos + z->LeftBound() && t <= max_;
        break;
      case tskRight:
        hit = t >= min_ && t <= pos + z->RightBound();
        break;
      case tskBoth:
        hit = t >= pos + z->LeftBound() && t <= pos + z->RightBound();
        break;
      case tskFree:
        hit = t >= z->LeftBound() && t <= z->RightBound();
        break;
      case tskCursorToMouse:
        break;
      case tskFixedSize:
        if (z->Glow) {
          const TRect drawn = FixedZoneRect(*z, p);
          hit = PtInRect(TRect(drawn.Left - 2, band.Top, drawn.Right + 2, band.Bottom), p);
        }
        break;
    }
    // The first matching zone in collection order is returned; priorities play no part here.
    if (hit) {
      zone = z;
      return true;
    }
  }
  return false;
}

EHintMode TQelTrackBarModel::HitTest(QPoint p, TQelTrackBarMark*& mark, TQelTrackBarZone*& zone) const {
  mark = nullptr;
  zone = nullptr;
  // The order of tests sets what wins where things overlap: cursor, mark, zone, then bar. The
  // cursor and bar rectangles date from the last layout, so call UpdateLayout first if the model
  // has changed without a paint. An empty cursor_rect_ lets the test fall through to the marks.
  if (PtInRect(cursor_rect_, p)) return qhmCursor;
  if (MarkAtPos(p, mark)) return qhmMark;
  if (GetZoneAtPos(p, zone)) return qhmZone;
  if (PtInRect(track_bar_rect_, p)) return qhmTrackBar;
  return qhmHover;
}

EHintMode TQelTrackBarModel::HitTest(QPoint p, TCollectionItem*& object) const {
  // These need no initial value because the called overload sets both to null before testing
  // anything.
  TQelTrackBarMark* mark;
  TQelTrackBarZone* zone;
  const EHintMode mode = HitTest(p, mark, zone);
  object = mode == qhmMark ? static_cast<TCollectionItem*>(mark) : mode == qhmZone ? zone : nullptr;
  return mode;
}

EQelTrackBarWhatsAtPos TQelTrackBarModel::WhatsAtPos(QPoint p, TCollectionItem*& object) const {
  switch (HitTest(p, object)) {
    case qhmCursor:
      return qtwapCursor;
    case qhmMark:
      return qtwapMark;
    case qhmZone:
      return qtwapZone;
    case qhmTrackBar:
      return qtwapTrackBar;
    default:
      return qtwapNothing;
  }
}

bool TQelTrackBarModel::HasVisibleZones() const {
  if (section_bar_ && section_bar_->SectionsCount() > 0) return true;
  for (int i = 0; i < TrackZones.Count(); ++i)
    if (TrackZones.GetItem(i)->Visible()) return true;
  return false;
}

// ---- layout

TDrawState TQelTrackBarModel::BeginDraw(QPoint mouse) const {
  TDrawState st;
  st.BackColor = Colors.BackGround();
  // Clamping keeps the cursor on the bar even when the position lies outside the range.
  st.CursorX = TimeToPosition(EnsureRange(position_, min_, max_));
  st.MarkY = PixelSum(int64_t{MiddleY()} + Marks.Offset());
  st.Mouse = mouse;
  // This reads the rectangle left by the previous layout, so it must run before LayoutTrackBar
  // replaces it.
  st.Hovered = PtInRect(track_bar_rect_, mouse);
  return st;
}

TRect TQelTrackBarModel::BorderRect() const {
  // The larger half-height is used so that the border encloses a cursor taller than the bar. With
  // y at 20, thickness 10, cursor size 16, border padding 2 and vertical paddings of 1, the border
  // runs from 9 to 31.
  const int64_t a = std::max(thickness_ / 2, CursorSize / 2);
  const int64_t y = PixelSum(int64_t{MiddleY()} + offset_);
  return TRect(PixelSum(int64_t{Padding.Left()} - border_padding_), PixelSum(y - a - border_padding_ - Padding.Top()),
               PixelSum(int64_t{width_} + border_padding_ - Padding.Right()),
               PixelSum(y + a + border_padding_ + Padding.Bottom()));
}

// The bar, flat or shaded. A flat bar under the mouse (or while the cursor is
// dragged) is outlined and its zones go inside the outline; the rectangle
// the next paint tests the hover with is then one pixel larger than the
// outline, so that the outline itself counts as the bar.
TRect TQelTrackBarModel::BarBaseRect() const {
  // The bottom is derived from top plus the full thickness, so halving an odd value loses no
  // pixel: a middle of 20, offset 0 and thickness 9 give 16 to 25.
  const int top = PixelSum(int64_t{MiddleY()} + offset_ - thickness_ / 2);
  return TRect(PixelSum(Padding.Left()), top, PixelSum(int64_t{width_} - Padding.Right()),
               PixelSum(int64_t{top} + thickness_));
}

TBarLayout TQelTrackBarModel::LayoutTrackBar(bool hovered, TColor back) {
  TRect rect = BarBaseRect();
  TBarLayout out;
  out.Drawn = rect;
  // During a cursor drag the bar stays highlighted even when the mouse has left it.
  const bool highlighted = hovered || drag_mode_ == tdmCursor;
  if (flat_) {
    out.Pen = Colors.CursorOutSide();
    out.Fill = Solid(back);
    if (highlighted) {
      out.Outline = true;
      rect = rect.Adjusted(2, 1, -1, -1);
    }
  } else {
    out.Fill = VerticalToLight(back);
  }
  // Taken before the hover enlargement below, so the caller gets the area inside the outline
  // rather than the hover area.
  out.BarRect = rect;
  // A flat bar spanning 10 to 110 by 16 to 24 has an inner area of 12 to 109 by 17 to 23 and a
  // hover area of 9 to 111 by 15 to 25. A shaded bar skips the inset, so its hover area grows to 7
  // to 112 by 14 to 26. The larger area also stops the highlight flickering at the edge.
  if (highlighted) rect = rect.Adjusted(-3, -2, 2, 2);
  track_bar_rect_ = rect;
  return out;
}

std::vector<TMarkItem> TQelTrackBarModel::LayoutMarks(int mark_y, QPoint mouse) const {
  // The items point at the marks and their pictures instead of copying them, so they must be used
  // before either changes.
  std::vector<TMarkItem> out;
  if (!Marks.Visible()) return out;
  out.reserve(static_cast<size_t>(Marks.Count()));
  const TQelImageList* images = Marks.Images();
  const TQelTrackBarMark* selected = Marks.Selected();
  for (int i = 0; i < Marks.Count(); ++i) {
    const TQelTrackBarMark* m = Marks.GetItem(i);
    const int x = TimeToPosition(m->Position());
    TMarkItem item;
    item.Mark = m;
    item.Box = TRect(x - kMarkHalf, mark_y - kMarkHalf, x + kMarkHalf, mark_y + kMarkHalf);
    // Disabled outranks selected, and selected outranks hover, so a selected mark under the mouse
    // keeps its selected or moved picture.
    if (!m->Enabled())
      item.State = msDisabled;
    else if (m == selected)
      item.State = drag_mode_ == tdmMark ? msMoved : msSelected;
    else if (PtInRect(item.Box, mouse))
      item.State = msHover;
    else
      item.State = msEnabled;
    // In EMarkState's order.
    const int idx[] = {Marks.MarkDisabledIdx(), Marks.MarkEnabledIdx(), Marks.MarkMovedIdx(), Marks.MarkHoverIdx(),
                       Marks.MarkSelectedIdx()};
    const int index = idx[item.State];
    // With a list of three pictures, index 2 draws the third, index 3 draws nothing, and -1 falls
    // back to the pin pictures.
    if (images && index >= 0) {
      // An index past the list draws nothing rather than reading past it.
      item.Picture = index < images->Count() ? &images->Images[static_cast<size_t>(index)] : nullptr;
    } else {
      const QImage* pins[] = {&Marks.BmpPinDesabled, &Marks.BmpPinEnabled, &Marks.BmpPinMove, &Marks.BmpPinHover,
                              &Marks.BmpPinSelected};
      item.Picture = pins[item.State]->isNull() ? nullptr : pins[item.State];
    }
    // Null images from the list become null pointers too, so a painter needs only one test.
    if (item.Picture && item.Picture->isNull()) item.Picture = nullptr;
    out.push_back(item);
  }
  return out;
}

QFont TFontGrower::Grow(const QFont& base, int target) {
  // The search below may measure hundreds of sizes, so the last result is kept and reused while
  // both the base font and the target stay the same.
  if (valid_ && base == base_ && target == target_) return grown_;
  QFont f = base;
  // Finds the smallest point size whose height reaches the target. The base font's own size is
  // overwritten and does not affect the result; a target that no size reaches ends with
  // kMaxFontSize.
  for (int size = 2; size <= kMaxFontSize; ++size) {
    f.setPointSize(size);
    if (QFontMetrics(f).height() >= target) break;
  }
  valid_ = true;
  base_ = base;
  target_ = target;
  grown_ = f;
  return f;
}

// Two pixels are kept free of the bar's thickness, so a bar of 20 asks for a font height of 18.
// The zones have a separate grower from the cursor text, so their different targets do not evict
// each other's cached font.
QFont TQelTrackBarModel::ZoneFont() const { return zone_font_.Grow(Font, PixelSum(int64_t{thickness_} - 2)); }

std::vector<TZoneItem> TQelTrackBarModel::LayoutZones(bool hovered, int cursor_x, QPoint mouse, TColor back, int top,
                                                      int bottom) {
  std::vector<TZoneItem> out;
  if (section_bar_ && section_bar_->SectionsCount() >= 0) {
    const int n = section_bar_->SectionsCount();
    out.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      const TSectionSpan s = section_bar_->SectionSpan(i);
      const TColor c = s.Kind == skKeep  ? section_bar_->SectionColor()
                       : s.Kind == skCut ? section_bar_->SectionCutColor()
                                         : clFuchsia;
      TZoneItem item;
      item.Rect = TRect(TimeToPosition(s.TimeIn), top, TimeToPosition(s.TimeOut), bottom);
      item.Fill = flat_ ? Solid(c) : VerticalToLight(c);
      out.push_back(item);
    }
    return out;
  }
  // Lowest priority first, so that later zones cover earlier ones.
  TQelTrackBarZone* z = nullptr;
  // The walk's state lives in TrackZones, so nothing in this loop may start another walk. A
  // continue still runs NextByPriority, which makes skipping a zone harmless to the order.
  for (bool more = TrackZones.Vip(z); more; more = TrackZones.NextByPriority(z)) {
    if (!z->Visible()) continue;
    const double p = position_;
    int left = 0, right = 0;
    switch (z->Kind()) {
      case tskLeft:
        left = PixelSum(int64_t{TimeToPosition(p + z->LeftBound())} - Padding.Right());
        right = PixelSum(int64_t{width_} - Padding.Right());
        break;
      case tskRight:
        left = PixelSum(Padding.Left());
        // The extra pixel makes the end position part of the zone, since right is exclusive: an
        // end at x 50 gives 51. The max turns a zone ending before the bar's left edge into an
        // empty span, which is dropped below.
        right = std::max(left, TimeToPosition(p + z->RightBound()) + 1);
        break;
      case tskBoth:
        left = TimeToPosition(p + z->LeftBound());
        right = TimeToPosition(p + z->RightBound()) + 1;
        break;
      case tskFree:
        left = TimeToPosition(std::max(z->LeftBound(), min_));
        right = TimeToPosition(std::min(z->RightBound(), max_)) + 1;
        break;
      case tskCursorToMouse:
        // This continue leaves the switch and moves on to the next zone, so without hover no item
        // is produced.
        if (!hovered) continue;
        // The mouse may be on either side of the cursor, so the two ends are put in order here.
        left = std::min(cursor_x, mouse.x());
        right = std::max(cursor_x, mouse.x());
        break;
      case tskFixedSize: {
        const TRect r = FixedZoneRect(*z, mouse);
        left = r.Left;
        right = r.Right;
        break;
      }
    }
    // Drops empty spans and those whose bounds are reversed.
    if (left >= right) continue;
    if (flat_ && hovered && z->LeftBound() == 0) ++left;
    TZoneItem item;
    item.Zone = z;
    item.Rect = TRect(left, top, right, bottom);
    const TColor c = z->Color();
    switch (z->DrawKind()) {
      case tsdkInherited:
        item.Fill = flat_ ? Solid(c) : VerticalToLight(c);
        break;
      // The item keeps its default fill but is still added, so a zone can show its text alone.
      case tsdkNone:
        break;
      case tsdkFlat:
        item.Fill = Solid(c);
        break;
      case tsdkHorGradient:
        item.Fill = {TFill::fkHorGradient, c, z->EndColor(), Qt::SolidPattern};
        break;
      case tsdkVerGradient:
        item.Fill = {TFill::fkVerGradient, c, z->EndColor(), Qt::SolidPattern};
        break;
      // The pattern kinds combine the zone's colour with the bar's background; the zone's end
      // colour is used only by the two gradient kinds.
      case tsdkHorizontal:
        item.Fill = {TFill::fkPattern, c, back, Qt::HorPattern};
        break;
      case tsdkVertical:
        item.Fill = {TFill::fkPattern, c, back, Qt::VerPattern};
        break;
      case tsdkFDiagonal:
        item.Fill = {TFill::fkPattern, c, back, Qt::FDiagPattern};
        break;
      case tsdkBDiagonal:
        item.Fill = {TFill::fkPattern, c, back, Qt::BDiagPattern};
        break;
      case tsdkCross:
        item.Fill = {TFill::fkPattern, c, back, Qt::CrossPattern};
        break;
      case tsdkDiagCross:
        item.Fill = {TFill::fkPattern, c, back, Qt::DiagCrossPattern};
        break;
      default:
        QEL_ASSERT(false, "Invalid case value", kUnit);
    }
    if (z->ShowText() && !z->Text().empty()) {
      item.Text = z->Text();
      item.Alignment = z->TextAlignment();
      item.TextColor = z->FontColor();
    }
    out.push_back(item);
  }
  return out;
}

TSelectionLayout TQelTrackBarModel::LayoutSelection() const {
  TSelectionLayout out;
  if (!Selection.Visible()) return out;
  out.Visible = true;
  double a = Selection.SelStart(), b = Selection.SelEnd();
  // An attached section bar's zoom bounds replace the selection's own start and end, though
  // Selection still decides visibility, thickness and colour.
  if (section_bar_) {
    a = section_bar_->ZoomLowerBound();
    b = section_bar_->ZoomUpperBound();
  }
  const int top = PixelSum(int64_t{MiddleY()} + Selection.Offset() - Selection.Thickness() / 2);
  // Each end is clamped separately: with a range of 0 to 60, a selection from -5 to 70 is drawn
  // from 0 to 60.
  out.Rect = TRect(TimeToPosition(EnsureRange(a, min_, max_)), top, TimeToPosition(EnsureRange(b, min_, max_)),
                   PixelSum(int64_t{top} + Selection.Thickness()));
  out.Fill = flat_ ? Solid(Selection.Color()) : VerticalToLight(Selection.Color());
  return out;
}

TCursorLayout TQelTrackBarModel::LayoutCursor(QPoint mouse) {
  // Cleared first so that each early return, such as a hidden shy cursor or ckNone, leaves no old
  // rectangle for HitTest to find.
  cursor_rect_ = TRect::Empty();
  TCursorLayout out;
  // Depends on track_bar_rect_, so LayoutTrackBar has to run first. A drag keeps a shy cursor
  // visible outside the bar.
  if (ShyCursor && !PtInRect(track_bar_rect_, mouse) && drag_mode_ != tdmCursor) return out;
  const bool dragging = drag_mode_ == tdmCursor;
  const int x = TimeToPosition(EnsureRange(position_, min_, max_));
  const int y = PixelSum(int64_t{MiddleY()} + offset_);
  // Vertical extents below start at y - h and add the full s, so an odd size keeps its height: 15
  // gives h = 7 and runs from y - 7 to y + 8.
  const int s = PixelSum(CursorSize), h = s / 2;
  const TColor outside = Colors.CursorOutSide(), inside = Colors.CursorInside();
  out.OuterPen = Colors.Border();
  switch (CursorKind) {
    case ckNone:
      return out;
    case ckCircle:
    case ckSquare:
    case ckBar: {
      out.Shape = CursorKind == ckCircle ? TCursorLayout::csEllipse : TCursorLayout::csRect;
      if (outside != clNone) {
        cursor_rect_ =
            CursorKind == ckBar ? TRect(x - 2, y - h, x + 3, y - h + s) : TRect(x - h, y - h, x + h + 1, y - h + s);
        out.Outer = cursor_rect_;
        out.OuterWidth = 3;
        out.OuterPen = PtInRect(cursor_rect_, mouse) || ShyCursor ? Lighten(outside, 50) : outside;
      }
      if (inside != clNone) {
        // Reusing the outer pen carries its hover highlight to the inner shape. If there is no
        // outer colour, this is still the border colour set above.
        out.InnerPen = CursorKind == ckBar ? clNone : out.OuterPen;
        if (CursorKind == ckCircle) {
          // Leaves a two-pixel rim: for size 15 at (100, 20) the outer shape is 93 to 108 by 13 to
          // 28 and the inner one 95 to 106 by 15 to 26.
          out.Inner = TRect(x - h + 2, y - h + 2, x + h - 1, y - h + s - 2);
          out.InnerFill = dragging ? Lighten(inside, 50) : inside;
        } else if (CursorKind == ckSquare) {
          out.Inner = TRect(x - h + 2, y - h + 2, x + h - 1, y - h + s - 2);
          out.InnerFill = dragging || ShyCursor ? Lighten(inside, 50) : inside;
        } else {
          out.Inner = TRect(x, y - h + 2, x + 1, y - h + s - 2);
          out.InnerFill = dragging || ShyCursor ? Darken(inside, 50) : inside;
        }
      }
      return out;
    }
    case ckLine: {
      out.Shape = TCursorLayout::csRect;
      const TRect line(x, y - h, x + 2, y - h + s);
      // The enlarged line is the hit area even when the thin one is drawn, which makes a two-pixel
      // cursor easier to grab.
      const TRect grown = line.Adjusted(-1, -1, 1, 2);
      if ((dragging && primary_down_) || ShyCursor) {
        out.Inner = grown;
        out.InnerFill = Lighten(outside, 50);
      } else if (PtInRect(grown, mouse)) {
        out.Inner = grown;
        out.InnerFill = outside;
      } else {
        out.Inner = line;
        out.InnerFill = inside;
      }
      cursor_rect_ = grown;
      return out;
    }
    case ckText: {
      // The handler runs before the text is measured and copied, so a text it sets now is already
      // used in this layout.
      if (OnGetText) OnGetText(*this, DefaultText);
      out.Shape = TCursorLayout::csText;
      out.TextFont = cursor_font_.Grow(Font, s);
      const int tw = TextWidth(out.TextFont, DefaultText);
      TRect r(x - tw / 2 - 1, y - h - 1, x + tw / 2 + 1, y + h + 1);
      const int first = PixelSum(int64_t{Padding.Left()} + 3), last = PixelSum(int64_t{width_} - Padding.Right() - 3);
      // Shifts the text back inside the paddings plus a three-pixel margin. With width 200, no
      // padding and text 40 wide, a cursor at 10 gives 3 to 43 and one at 190 gives 157 to 197. If
      // the text is wider than the space, the right-edge test runs last and wins, so the left end
      // overflows.
      if (r.Left < first) {
        r.Left = first;
        r.Right = r.Left + tw;
      }
      if (r.Right > last) {
        r.Right = last;
        r.Left = r.Right - tw;
      }
      cursor_rect_ = r;
      out.Outer = r;
      out.Text = DefaultText;
      out.TextColor = dragging                          ? Darken(FontColor, 50)
                      : PtInRect(r, mouse) || ShyCursor ? Lighten(FontColor, 50)
                                                        : FontColor;
      return out;
    }
    // No rectangle is set for this kind, so cursor_rect_ stays empty and HitTest does not report a
    // cursor.
    case ckCustom:
      out.Shape = TCursorLayout::csCustom;
      return out;
  }
  return out;
}

void TQelTrackBarModel::UpdateLayout() {
  // Runs the same steps as a paint but drops the returned layouts; only the stored bar and cursor
  // rectangles matter. The order is fixed: hover from the old bar rectangle, then the new bar
  // rectangle, then the cursor that reads it.
  const TDrawState st = BeginDraw(mouse_);
  LayoutTrackBar(st.Hovered, st.BackColor);
  LayoutCursor(mouse_);
}

}  // namespace qel
