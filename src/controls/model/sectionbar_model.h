#pragma once
// The section bar without its widget: a timeline editor over a section
// collection in section-bar mode. Keep and cut sections lie side by side
// between Min and Max; the user selects a section (the edited one), drags
// its edges (the sliders), moves it, nudges its edges by a step, makes cuts
// from a start point to the play cursor, moves the cursor, zooms and pans.
//
// The model holds the settings and state, maps times to pixels through the
// zoom, lays the bar out for painting (the widget paints exactly what
// Layout returns; the hit rectangles are outputs of the layout, empty before
// the first one), and answers the mouse, the wheel and the keys given as
// plain calls. It is the section source a track bar draws.
//
// Times picked with the mouse are whole time units; NaN times are refused
// and pixel conversions saturate.
//
// The collection: the bar's own, or in CxMode one it shares with its
// caller (a shared pointer, so neither frees what the other still uses).
//
// Thread rules: none; the GUI thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QFont>
#include <QPoint>

#include "controls/model/colors.h"
#include "controls/model/geometry.h"
#include "controls/model/section_source.h"
#include "controls/model/section_wrapper.h"
#include "controls/model/sectionbar_settings.h"
#include "controls/model/sections.h"
#include "controls/model/settings.h"
#include "controls/model/trackbar_model.h"

class QPainter;

namespace qel {

class TQelSectionBarModel;

// The mouse cursor shapes the bar asks for.
enum TBarCursor : uint8_t { crDefault, crHelp, crSizeAll, crSizeWE, crHandPoint };

// One section as it is painted.
struct TSectionPaint {
  const TQelSection* Section = nullptr;
  TRect Rect;
  ESectionKind Kind = skKeep;
  bool Hovered = false, Selected = false;
  bool CutStyle = false;    // a selected cut: fill, outline and diagonal cross hatch
  TColor Fill = clNone;     // CutStyle: the fill; else the 2-pixel border
  TColor Outline = clNone;  // CutStyle: outline and hatch
  TFill Inside;             // the gradient inside the border
  bool Edited = false;
};

struct TNudgePaint {
  TRect Rect = TRect::Empty();
  bool Enabled = false, Hovered = false;
  char Sign = '<';
};

struct TSliderPaint {
  bool Drawn = false;
  bool Left = true;
  TRect Bar = TRect::Empty();
  TRect Flag = TRect::Empty();
  TColor Fill = clNone, Outline = clNone;
  bool Hovered = false;
  TNudgePaint Lower, Upper;  // "<" and ">" (npTop, hovered)
  std::string TimeText;      // ShowTimes
  TRect TimeRect = TRect::Empty();
};

struct TCursorPaint {
  bool Visible = false;
  TRect Main, Grab;
  TColor Color = clMaroon;
  bool GrabHovered = false;
  TNudgePaint LeftNudge, RightNudge;
  bool TextShown = false;
  TRect TextRect;
  std::string Text;
  QFont TextFont;
  TNudgePaint TextLower, TextUpper;
};

struct TSectionBarFrame {
  TRect Client;
  TColor Background = clBtnFace;
  int Top = 0, Bottom = 0;
  std::vector<TRect> OutOfRange;  // hatched, in OutOfRange's colour
  TColor OutOfRangeColor = clBlack;
  std::vector<TSectionPaint> Sections;  // in painting order
  bool TempCut = false;
  TRect TempCutRect;
  TColor TempFill = clRed, TempPen = clMaroon, TempHatch = clYellow;
  // Painted after the sections: the edited section's sliders (the one on
  // top last) or the slider of a cut in progress.
  std::vector<TSliderPaint> Sliders;
  std::vector<TRect> GuideLines;
  TColor GuideColor = clRed;
  TCursorPaint Cursor;
};

class TQelSectionBarModel : public ISectionSource {
 public:
  TQelSectionBarModel();
  ~TQelSectionBarModel() override;

  // ---- the section source
  int SectionsCount() const override { return sections_ ? sections_->Count() : -1; }
  TSectionSpan SectionSpan(int index) const override;
  TColor SectionColor() const override { return Colors.Section(); }
  TColor SectionCutColor() const override { return Colors.SectionCut; }
  double ZoomLowerBound() const override { return zoom_center_ - Span() / 2; }
  double ZoomUpperBound() const override { return zoom_center_ + Span() / 2; }

  // ---- settings
  TQelSectionBarColors Colors;
  TQelSectionBarSlider Slider;
  TQelSectionScroll Scroll;
  TQelSectionCursor TrackCursor{*this};
  TQelPadding Padding;
  TQelSectionBarHintData hintData;
  TQelSectionWrapper EditedSection{*this};

  double Min() const { return min_; }
  double Max() const { return max_; }
  // A changed value below Max / above Min only; the collection's bound follows.
  void SetMin(double v);
  void SetMax(double v);
  bool AutoConsolidate = true;
  EBoundaryConflictResolution BoundaryConflictResolution() const { return bcr_; }
  void SetBoundaryConflictResolution(EBoundaryConflictResolution v);
  ECursorPosition CutDefaultPosition = cpStart;
  double CutDefaultSize = 180;
  bool CxMode = false;
  bool EditKeepSections() const { return edit_keep_; }
  bool EditCutSections() const { return edit_cut_; }
  void SetEditKeepSections(bool v);
  void SetEditCutSections(bool v);
  double MinSectionSize() const { return min_size_; }
  void SetMinSectionSize(double v);
  const std::string& TimeFormatDisplay() const { return time_format_; }
  void SetTimeFormatDisplay(std::string v);
  EWheelFunction WheelFunction = wfSeek;
  double WheelStep = 1;      // stored for the forms only
  TColor Color = clBtnFace;  // the control's background

  // ---- zoom
  double ZoomCenter() const { return zoom_center_; }
  void SetZoomCenter(double v);
  double ZoomLevel() const { return zoom_level_; }
  // Kept within 0.01..1.
  void SetZoomLevel(double v);
  double ZoomThreshold = 0.2;
  void SetZoomLowerBound(double x) { SetZoomCenter(x + Span() / 2); }
  void SetZoomUpperBound(double x) { SetZoomCenter(x - Span() / 2); }
  void SetZoomRange(double lower, double upper, double marging);
  void SetZoomRange(const TQelSection& s, double marging) { SetZoomRange(s.TimeIn(), s.TimeOut(), marging); }
  void ZoomOnPosition(double level, double pos);
  void CenterOnSection(TQelSection* s, ECursorPosition cursor);

  // ---- the collection
  TQelSectionCollection* Sections() const { return sections_.get(); }
  std::shared_ptr<TQelSectionCollection> SharedSections() const { return sections_; }
  // CxMode: the bar works on value itself; otherwise it copies it.
  void SetSections(std::shared_ptr<TQelSectionCollection> value);
  bool Locked() const { return locked_; }

  // ---- operations
  TQelSection* AddCut(double in, double out);
  TQelSection* AddCut(ECursorPosition position, double duration);
  TQelSection* AddCut() { return AddCut(CutDefaultPosition, CutDefaultSize); }
  void AddCutSections();
  TQelSection* AddSection(double in, double out);
  void Reset() { AddSection(min_, max_); }
  void DeleteSection(int index, bool select_other, bool silent);
  void DeleteCutSecions();
  TQelSection* InsertSection(double in, double out, int index, ESectionKind kind);
  bool NextSection(TQelSection*& s, bool cycle) { return FindEditable(1, s, cycle); }
  bool PrevSection(TQelSection*& s, bool cycle) { return FindEditable(-1, s, cycle); }
  void StartCutSection(double start = kCursorPos);
  void EndCutSection(double end = kCursorPos);
  void CancelCut() { SetCutInProgress(false); }
  bool CutInProgress() const { return cut_in_progress_; }
  void SetCutInProgress(bool v);
  double StartCutPosition() const { return start_cut_; }
  void SetStartCutPosition(double v);
  bool HelpMode = false;
  EMouseDragState MouseDragState() const { return drag_state_; }
  bool IsEditable(const TQelSection* s) const;
  std::string GetStrTime(double t) const;
  // The edge nudges of the edited section (left/right edge, minus/plus).
  void NudgeEdge(bool left, bool plus);

  static constexpr double kCursorPos = 1.7976931348623157e308;  // "the cursor's position"

  // ---- mapping
  int UsableWidth() const { return PixelSum(int64_t{width_} - Padding.Left() - Padding.Right()); }
  int TimeToPixel(double t) const;
  double PixelToTime(int x) const;
  double Span() const { return (max_ - min_) * zoom_level_; }

  // ---- events (Sender is the bar)
  using TSectionEvent = std::function<void(TQelSectionBarModel&, TQelSection*)>;
  TSectionEvent OnSectionCreated, OnSectionSelected, OnCutSectionCreated;
  std::function<void(TQelSectionBarModel&)> OnSectionDeleted, OnScaleChange, OnScroll, OnCurseNudgeClick,
      OnSingleSliderNudgeClick;
  std::function<void(TQelSectionBarModel&, TQelSection*, bool& Accept)> OnSectionDeleting;
  std::function<void(TQelSectionBarModel&, TQelSection*, double NewTimeIn, double NewTimeOut, EMouseDragState,
                     bool& Accept)>
      OnSectionChanging;
  std::function<void(TQelSectionBarModel&, TQelSection*, EMouseDragState)> OnSectionChanged;
  std::function<void(TQelSectionBarModel&, TQelSection*, bool Left)> OnFlagClicked;
  std::function<void(TQelSectionBarModel&, double Position)> OnCusorManuallyChanging, OnCusorManuallyChanged,
      OnSingleSliderChanged;
  std::function<void(TQelSectionBarModel&, double Position, bool& AllowChange)> OnSingleSliderChanging;
  std::function<void(TQelSectionBarModel&, TWheelMessage&)> OnMouseWheel;
  std::function<void(TQelSectionBarModel&, EUnderMouse, std::string& ACaption, TStringList& AHint, TQelSection*)>
      OnHint;

  // ---- size, mouse
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetBounds(int width, int height);
  QPoint Mouse() const { return mouse_; }

  // ---- layout
  TSectionBarFrame Layout();

  // ---- hit tests at the mouse position
  EUnderMouse WhatsUnderMouse(TQelSection*& section) const;
  EUnderMouse WhatsUnderMouse() const {
    TQelSection* s = nullptr;
    return WhatsUnderMouse(s);
  }
  bool FindSectionUnderMouse(TQelSection*& section) const;
  double TimeUnderMouse() const { return PixelToTime(mouse_.x()); }
  double TimeUnderMouse_Relative(ESectionKind kind) const;
  // The standard tooltip's text for what lies under the mouse; empty: the
  // control's own hint.
  static std::string TooltipText(EUnderMouse what);

  // ---- input (client coordinates)
  void LeftButtonDown(QPoint p);
  void MouseMove(QPoint p, Qt::MouseButtons buttons, bool shift);
  void LeftButtonUp(QPoint p);
  // False when the double click was only passed on.
  bool LeftButtonDblClick(QPoint p, bool has_handler = false);
  void RightButtonDown(QPoint p, Qt::MouseButtons buttons);
  void MouseWheel(TWheelMessage& message);
  void KeyDown(int key, bool shift);
  void KeyUp();
  void MouseLeave(bool into_hint);
  void HintShowTimerTick();
  TBarCursor MouseCursor() const { return cursor_shape_; }
  bool PrimaryDown() const { return primary_down_; }
  Qt::MouseButton LeftButton = Qt::LeftButton;

  virtual void Invalidate() { ++invalidations_; }
  virtual void Repaint() { Invalidate(); }
  int Invalidations() const { return invalidations_; }

 protected:
  virtual void SetFocusToControl() {}
  virtual QPoint ClientToScreen(QPoint p) const { return p; }
  virtual TRect HintEnclosingRect() const { return TRect(0, 0, width_, height_); }
  virtual void SetMouseCursor(TBarCursor shape) { cursor_shape_ = shape; }

 private:
  friend class TQelSectionWrapper;
  friend class TQelSectionCursor;
  void ClampView();
  bool FindEditable(int step, TQelSection*& s, bool cycle);
  void CursorMoved();
  void FollowEdit(EMouseDragState what, bool moving_left);
  bool SectionAtPoint(QPoint p, TQelSection*& section, bool editable_only, bool& changed) const;
  bool InSectionsBand(QPoint p) const;
  int BandTop() const { return Slider.ShowTop() ? Slider.HeightTop() : 0; }
  int BandBottom() const { return Slider.ShowBottom() ? PixelSum(int64_t{height_} - Slider.HeightBottom()) : height_; }
  // was_shown: the hint was on screen before this move (a hint shown by
  // this move is placed and sized, not only moved sideways).
  void UpdateHint(EUnderMouse v, TQelSection* section, QPoint p, bool was_shown);
  void HideHint();
  void LayoutSliders(TSectionBarFrame& f, const TQelSection& s, int left, int right, int top);
  TSliderPaint LayoutSlider(bool left, int x, ESectionKind kind, int top, bool hovered, int other_x, bool lower_enabled,
                            bool upper_enabled);
  TSectionPaint PaintOf(const TQelSection& s, const TRect& r, bool edited) const;
  void StartDrag(QPoint p, bool shift, bool& changed);
  void DragTo(QPoint p);
  void MakeRoomAtStart(TQelSection* s);
  void MakeRoomAtEnd(TQelSection* s);
  void SelectAndConsolidate(EMouseDragState state);

  std::shared_ptr<TQelSectionCollection> sections_;
  TQelSection backup_;  // the edited section before a drag
  bool consolidating_ = false;
  bool lock_selection_ = false;
  QPoint mouse_original_pos_;
  QPoint last_mouse_pos_{0, 0};
  int last_drag_delta_ = 0;
  double zoom_center_ = 2700;
  double zoom_level_ = 1;
  EBoundaryConflictResolution bcr_ = bcrIgnore;
  bool edit_keep_ = true, edit_cut_ = true;
  double min_size_ = 0.5;
  std::string time_format_ = "h:nn:ss";
  EUnderMouse last_hint_active_ = umNothing;
  bool cut_in_progress_ = false;
  double start_cut_ = 0;
  bool locked_ = false;
  EMouseDragState drag_state_ = mdsIdle;
  double min_ = 0, max_ = 5400;
  int width_ = 0, height_ = 0;
  QPoint mouse_{-1, -1};
  bool mouse_inside_ = false;
  bool primary_down_ = false;
  TBarCursor cursor_shape_ = crDefault;
  int invalidations_ = 0;
  TFontGrower time_font_;
};

}  // namespace qel
