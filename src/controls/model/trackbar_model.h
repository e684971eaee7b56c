#pragma once
// The track bar without its widget: a horizontal bar showing the range
// Min..Max (real numbers, typically seconds) with a cursor at Position,
// coloured zones, chapter marks, a selection band and an optional border.
// In tbmTrackBar mode the user moves the cursor and the marks; in
// tbmProgressBar mode clicks move nothing (the wheel and the arrow keys
// still do). Linked to a section source it draws that source's sections in
// place of its zones and its zoom range in place of its selection.
//
// The model holds the settings and state, maps times to pixels and back,
// lays every layer out for painting (the widget paints exactly what the
// Layout* functions return, in DrawAll's order), hit-tests, and answers the
// mouse, the wheel and the keys given as plain calls. The hint logic runs
// here too, on the hint data's window interface.
//
// The bar and cursor rectangles are outputs of the layout: before the first
// layout they are empty, so nothing is hit.
//
// Times: NaN positions, bounds and limits are refused; every time-to-pixel
// conversion saturates (see geometry.h).
//
// Thread rules: none; the GUI thread only.
#include <functional>
#include <string>
#include <vector>

#include <QFont>
#include <QPoint>

#include "controls/model/colors.h"
#include "controls/model/geometry.h"
#include "controls/model/hint_data.h"
#include "controls/model/section_source.h"
#include "controls/model/settings.h"
#include "controls/model/trackbar_items.h"

class QPainter;

namespace qel {

enum ECursorKind : uint8_t { ckNone, ckCircle, ckSquare, ckBar, ckLine, ckText, ckCustom };
enum ETrckDragMode : uint8_t { tdmIdle, tdmCursor, tdmMark };
enum ETrackBarMode : uint8_t { tbmTrackBar, tbmProgressBar };
enum EQelTrackBarWhatsAtPos : uint8_t { qtwapNothing, qtwapTrackBar, qtwapZone, qtwapSection, qtwapCursor, qtwapMark };
enum EHintMode : uint8_t { qhmHover, qhmCursor, qhmMark, qhmZone, qhmTrackBar, qhmSection };

// One turn of the mouse wheel as the handlers see it.
struct TWheelMessage {
  int WheelDelta = 0;  // positive: away from the user
  QPoint Pos;          // client coordinates
  Qt::KeyboardModifiers Modifiers;
  bool Result = false;  // a handler sets it when it took the turn
};

// How a rectangle is filled.
struct TFill {
  enum TKind : uint8_t { fkNone, fkSolid, fkHorGradient, fkVerGradient, fkPattern };
  TKind Kind = fkNone;
  TColor From = clNone;  // solid colour, gradient start, or the pattern's colour
  TColor To = clNone;    // gradient end, or the colour under the pattern
  Qt::BrushStyle Pattern = Qt::SolidPattern;
};

// One mark as it is drawn.
enum EMarkState : uint8_t { msDisabled, msEnabled, msMoved, msHover, msSelected };
struct TMarkItem {
  const TQelTrackBarMark* Mark = nullptr;
  TRect Box;
  EMarkState State = msEnabled;
  const QImage* Picture = nullptr;  // null: nothing to draw
};

// One zone or linked section as it is drawn.
struct TZoneItem {
  const TQelTrackBarZone* Zone = nullptr;  // null for a section
  TRect Rect;
  TFill Fill;
  std::string Text;  // empty: no text
  TAlignment Alignment = taCenter;
  TColor TextColor = clWindowText;
};

// The bar itself.
struct TBarLayout {
  TRect Drawn;           // the painted rectangle
  bool Outline = false;  // a 1-pixel frame in Pen around the filled inside
  TColor Pen = clNone;
  TFill Fill;
  TRect BarRect;  // what the zones are drawn in (inside the frame when outlined)
};

// The cursor glyph.
struct TCursorLayout {
  enum TShape : uint8_t { csNone, csEllipse, csRect, csText, csCustom };
  TShape Shape = csNone;
  TRect Outer;  // the outline, drawn with OuterPen of OuterWidth; empty: none
  TColor OuterPen = clNone;
  int OuterWidth = 1;
  TRect Inner;  // filled with InnerFill (an ellipse for csEllipse); empty: none
  TColor InnerFill = clNone;
  TColor InnerPen = clNone;  // clNone: no outline around the inner fill
  std::string Text;          // csText
  QFont TextFont;
  TColor TextColor = clNone;
};

struct TSelectionLayout {
  bool Visible = false;
  TRect Rect;
  TFill Fill;
};

// What one paint works with (the first steps of DrawAll).
struct TDrawState {
  TColor BackColor = clBtnFace;
  int CursorX = 0;
  int MarkY = 0;
  QPoint Mouse;
  bool Hovered = false;
};

// A font grown from 2 points until its line height reaches a target; the
// line height, not a text's, so an empty text ends the search too, which is
// bounded in any case. Remembers its last answer.
class TFontGrower {
 public:
  QFont Grow(const QFont& base, int target);

 private:
  bool valid_ = false;
  QFont base_, grown_;
  int target_ = 0;
};

class TQelTrackBarModel {
 public:
  TQelTrackBarModel();
  virtual ~TQelTrackBarModel();
  TQelTrackBarModel(const TQelTrackBarModel&) = delete;
  TQelTrackBarModel& operator=(const TQelTrackBarModel&) = delete;

  // ---- settings
  double Min() const { return min_; }
  double Max() const { return max_; }
  double Position() const { return position_; }
  void SetMin(double v);
  void SetMax(double v);
  // The overflow rule, the position events and a repaint (see the .cpp).
  void SetPosition(double v);
  int Offset() const { return offset_; }
  void SetOffset(int v) { StoreAndRepaint(offset_, v); }
  bool Flat() const { return flat_; }
  void SetFlat(bool v) { StoreAndRepaint(flat_, v); }
  bool ShowTrackBarBorder() const { return show_border_; }
  void SetShowTrackBarBorder(bool v) { StoreAndRepaint(show_border_, v); }
  int TrackBarBorderPadding() const { return border_padding_; }
  void SetTrackBarBorderPadding(int v) { StoreAndRepaint(border_padding_, v); }
  int Thickness() const { return thickness_; }
  // -1 stands for the control's current height.
  void SetThickness(int v);
  ISectionSource* SectionBar() const { return section_bar_; }
  void SetSectionBar(ISectionSource* source);

  // Stored without a repaint.
  bool AllowOverflow = false;
  ECursorKind CursorKind = ckCircle;
  int CursorSize = 10;
  std::string DefaultText = "QEL";
  bool ShyCursor = false;
  double Step = 10;
  ETrackBarMode TrackBarMode = tbmTrackBar;

  TQelTckBarColors Colors;
  TQelPadding Padding;
  TQelTrackBarZoneCollection TrackZones;
  TQelTrackBarMarkCollection Marks;
  TQelTrckBarSelection Selection;
  TQelHintData hintData;

  // The control's own look: background, font and font colour.
  TColor Color = clBtnFace;
  QFont Font;
  TColor FontColor = clWindowText;

  // The client size; the widget keeps it current.
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetBounds(int width, int height);

  // ---- state
  ETrckDragMode DragMode() const { return drag_mode_; }
  TQelTrackBarMark* SelectedMark() const { return Marks.Selected(); }
  // Fires OnMarkSelected when the mark differs from the selected one.
  void SetSelectedMark(TQelTrackBarMark* mark);
  const TRect& TrackBarRect() const { return track_bar_rect_; }
  const TRect& CursorRect() const { return cursor_rect_; }
  QPoint MouseOriginalPos() const { return mouse_original_pos_; }
  QPoint LastMousePos() const { return last_mouse_pos_; }
  // The primary button: the left one; the platform applies a swap before
  // the events arrive, so this is read once and only tests change it.
  Qt::MouseButton LeftButton = Qt::LeftButton;

  // ---- events (Sender is the track bar)
  std::function<void(TQelTrackBarModel&, double OldPosition, double& NewPosition)> OnOverflow;
  std::function<void(TQelTrackBarModel&)> OnPosChange, OnUserPosChange, OnMarkDeleted;
  std::function<void(TQelTrackBarModel&, TQelTrackBarMark*)> OnMarkAdded, OnMarkSelected, OnMarkChanged, OnMarkChanging;
  std::function<void(TQelTrackBarModel&, TQelTrackBarZone*)> OnZoneClicked;
  std::function<void(TQelTrackBarModel&, std::string& DisplayText)> OnGetText;
  std::function<void(TQelTrackBarModel&, QPainter&, int Position, int CursorHeight, const TRect& ODrawRect)>
      OnDrawCursor;
  // QelMark: the mark or zone concerned, or none.
  std::function<void(TQelTrackBarModel&, EHintMode, TQelHintData&, TCollectionItem* QelMark)> OnHint;
  std::function<void(TQelTrackBarModel&, TWheelMessage&)> OnMouseWheel;

  // ---- mapping
  int TimeToPosition(double t) const;
  double PositionToTime(int x) const;
  // The bar's middle row.
  int MiddleY() const { return height_ / 2; }

  // ---- marks
  TQelTrackBarMark* AddMark(double pos);
  TQelTrackBarMark* AddMark() { return AddMark(position_); }
  // -1: the selected mark. Other negative indexes, -1 without a selection
  // and indexes past the end do nothing.
  void DeleteMark(int index);
  // The mark nearest to a time (the lower index on a tie) / to a pixel x.
  void DeleteMarkClosessTo(double pos);
  void DeleteMarkClosessTo(int x) { DeleteMarkClosessTo(PositionToTime(x)); }

  // ---- hit tests
  bool MarkAtPos(QPoint p, TQelTrackBarMark*& mark) const;
  bool GetZoneAtPos(QPoint p, TQelTrackBarZone*& zone) const;
  EHintMode HitTest(QPoint p, TQelTrackBarMark*& mark, TQelTrackBarZone*& zone) const;
  // The same with the mark or zone hit as one item (null for the other modes).
  EHintMode HitTest(QPoint p, TCollectionItem*& object) const;
  EQelTrackBarWhatsAtPos WhatsAtPos(QPoint p, TCollectionItem*& object) const;
  EQelTrackBarWhatsAtPos WhatsAtPos(int x, int y, TCollectionItem*& object) const {
    return WhatsAtPos(QPoint(x, y), object);
  }
  bool HasVisibleZones() const;

  // ---- layout, in DrawAll's order; the bar and cursor layouts store the
  // rectangles the hit tests use.
  TDrawState BeginDraw(QPoint mouse) const;
  TRect BorderRect() const;
  TBarLayout LayoutTrackBar(bool hovered, TColor back);
  std::vector<TMarkItem> LayoutMarks(int mark_y, QPoint mouse) const;
  std::vector<TZoneItem> LayoutZones(bool hovered, int cursor_x, QPoint mouse, TColor back, int top, int bottom);
  TSelectionLayout LayoutSelection() const;
  TCursorLayout LayoutCursor(QPoint mouse);
  // The zones' text font: the control's font grown until "A" is at least
  // Thickness - 2 pixels high.
  QFont ZoneFont() const;
  // The bar and cursor layouts of an unskinned paint at the mouse position,
  // for hit tests without a paint.
  void UpdateLayout();

  // ---- input (client coordinates)
  void LeftButtonDown(QPoint p);
  void MouseMove(QPoint p, Qt::MouseButtons buttons);
  void LeftButtonUp(QPoint p);
  void MouseWheel(TWheelMessage& message);
  // Arrow keys; true when the key was taken.
  bool KeyDown(int key);
  // The mouse left the control; into_hint: into the hint window.
  void MouseLeave(bool into_hint);
  // The show timer's tick.
  void HintShowTimerTick();
  // The standard tooltip: fires OnHint and gives the text to show.
  std::string HintShowText(QPoint p);
  void UpdateHint() { MoveHint(qhmTrackBar, nullptr); }
  QPoint Mouse() const { return mouse_; }
  bool MouseInside() const { return mouse_inside_; }

  // A repaint request (the widget schedules one); Repaint paints at once.
  virtual void Invalidate() { ++invalidations_; }
  virtual void Repaint() { Invalidate(); }
  int Invalidations() const { return invalidations_; }

 protected:
  // What the widget provides; the defaults serve the model alone.
  virtual void SetFocusToControl() {}
  virtual QPoint ClientToScreen(QPoint p) const { return p; }
  // The rectangle hints stay in: the parent's client size at the control's
  // own top-left on the screen.
  virtual TRect HintEnclosingRect() const { return TRect(0, 0, width_, height_); }

  void HideHint();
  void PopHint(EHintMode mode, TCollectionItem* object);
  void MoveHint(EHintMode mode, TCollectionItem* object);
  void PlaceHint(QPoint anchor);
  QPoint HintAnchor(EHintMode mode, TCollectionItem* object) const;

  // The bar's rectangle before any hover change, and the stores a painter
  // that lays a layer out differently uses.
  TRect BarBaseRect() const;
  void StoreTrackBarRect(const TRect& r) { track_bar_rect_ = r; }
  void StoreCursorRect(const TRect& r) { cursor_rect_ = r; }
  bool PrimaryDown() const { return primary_down_; }

 private:
  friend class ISectionSource;
  template <typename T>
  void StoreAndRepaint(T& field, T value) {
    if (StoreChanged(field, value)) Invalidate();
  }
  TRect PressBand(bool full_width) const;
  TRect FixedZoneRect(const TQelTrackBarZone& z, QPoint mouse) const;
  void SetDragMode(ETrckDragMode m) { drag_mode_ = m; }

  double min_ = 0, max_ = 5400, position_ = 2700;
  int offset_ = 0;
  bool flat_ = false;
  bool show_border_ = false;
  int border_padding_ = 2;
  int thickness_ = 6;
  ISectionSource* section_bar_ = nullptr;
  int width_ = 0, height_ = 0;

  ETrckDragMode drag_mode_ = tdmIdle;
  TRect track_bar_rect_ = TRect::Empty();
  TRect cursor_rect_ = TRect::Empty();
  QPoint mouse_original_pos_;
  QPoint last_mouse_pos_{2147483647, 2147483647};
  QPoint mouse_{-1, -1};
  bool mouse_inside_ = false;
  bool primary_down_ = false;
  int invalidations_ = 0;
  mutable TFontGrower zone_font_, cursor_font_;
};

}  // namespace qel
