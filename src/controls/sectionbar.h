#pragma once
// TQelSectionBarBase: the section bar's widget (controls/model/
// sectionbar_model.h holds its logic). It paints the model's layout through
// the virtual Draw* operations and hands the mouse, the wheel and the keys
// to the model; the mouse cursor takes the shape the model asks for. The
// bar keeps the arrow keys and the tab key while it has the focus.
//
// Painting failures are written to the debugger output; the paint ends there.
//
// Thread rules: GUI thread only.
#include <functional>

#include <QWidget>

#include "controls/model/sectionbar_model.h"

namespace qel {

class TQelHintForm;

class TQelSectionBarBase : public QWidget, public TQelSectionBarModel {
  Q_OBJECT

 public:
  explicit TQelSectionBarBase(QWidget* parent = nullptr);
  ~TQelSectionBarBase() override;

  void Invalidate() override {
    if (!Locked()) update();
  }
  void Repaint() override {
    if (!Locked()) repaint();
  }
  TQelHintForm* HintWindow() const { return hint_form_; }

  // Drawing a section instead of the bar, and after it in every case.
  std::function<void(TQelSectionBarBase&, QPainter&SectionCanvas, const TRect&DrawRect, const TQelSection*,
                     double TimeIn, double TimeOut, ESectionKind Kind, bool Selected, bool Hovered)>
      OnSectionDraw, OnAfterSectionDraw;
  // A double click with this set only calls it.
  std::function<void(TQelSectionBarBase&)> OnDblClick;

  virtual void DrawAll(QPainter& p);
  virtual void DrawCursor(QPainter& p, const TCursorPaint& c);
  virtual void DrawBackground(QPainter& p, const TRect& r, TColor c);
  virtual void DrawOutOfRange(QPainter& p, const TRect& r, TColor c);
  virtual void DrawSectionItem(QPainter& p, const TSectionPaint& s);
  virtual void DrawSection(QPainter& p, const TSectionPaint& s);
  virtual void DrawSliders(QPainter& p, const std::vector<TSliderPaint>& sliders);
  virtual void DrawLeftSlider(QPainter& p, const TSliderPaint& s);
  virtual void DrawRightSlider(QPainter& p, const TSliderPaint& s);
  // kind: 0 the cursor, 1 a text nudge, 2 a slider nudge.
  virtual void DrawNudgeButton(QPainter& p, const TNudgePaint& n, int kind);
  virtual void DrawButtonFace(QPainter& p, const TRect& r, bool pressed, bool hovered, bool enabled,
                              const std::string& text);
  // A rounded button with a minus or plus sign (for the bar's users).
  virtual void DrawSignButton(QPainter& p, const TRect& r, ESectionKind kind, char sign, bool enabled, bool hovered);
  virtual void DrawTempCutSection(QPainter& p, const TRect& r, TColor hatch, TColor pen, TColor fill);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  bool focusNextPrevChild(bool) override { return false; }

  void SetFocusToControl() override { setFocus(Qt::MouseFocusReason); }
  QPoint ClientToScreen(QPoint p) const override { return mapToGlobal(p); }
  TRect HintEnclosingRect() const override;
  void SetMouseCursor(TBarCursor shape) override;

 private:
  TQelHintForm* hint_form_;  // owned by hintData
};

// The class forms place.
using TQelSectionBar = TQelSectionBarBase;

}  // namespace qel
