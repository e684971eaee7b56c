#pragma once
// TQelTrackBarBase: the track bar's widget (controls/model/trackbar_model.h
// holds its logic). It paints the model's layout, layer by layer through the
// virtual Draw* operations a skinned subclass replaces, and hands the mouse,
// the wheel and the keys to the model. The bar keeps the arrow keys and the
// tab key while it has the focus.
//
// Painting failures are written to the debugger output; the paint ends there.
//
// Thread rules: GUI thread only.
#include <QWidget>

#include "controls/model/trackbar_model.h"

namespace qel {

class TQelHintForm;

class TQelTrackBarBase : public QWidget, public TQelTrackBarModel {
  Q_OBJECT

 public:
  explicit TQelTrackBarBase(QWidget* parent = nullptr);
  ~TQelTrackBarBase() override;

  void Invalidate() override { update(); }
  void Repaint() override { repaint(); }

  TQelHintForm* HintWindow() const { return hint_form_; }

  // The layers, in this order.
  virtual void DrawAll(QPainter& p);
  virtual void DrawBackground(QPainter& p, const TRect& r);
  virtual void DrawTrackBarBorder(QPainter& p, TColor back);
  virtual void DrawTrackBar(QPainter& p, bool hovered, TColor back, TRect& bar_rect);
  virtual void DrawSelection(QPainter& p);
  virtual void DrawMarks(QPainter& p, int mark_y, QPoint mouse);
  virtual void DrawZones(QPainter& p, bool hovered, int cursor_x, QPoint mouse, TColor back, int top, int bottom);
  virtual void DrawCursor(QPainter& p);

 protected:
  // Paints the whole control into p (the skinned bar paints into a cache).
  void PaintControl(QPainter& p);

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;
  bool focusNextPrevChild(bool) override { return false; }

  void SetFocusToControl() override { setFocus(Qt::MouseFocusReason); }
  QPoint ClientToScreen(QPoint p) const override { return mapToGlobal(p); }
  TRect HintEnclosingRect() const override;

 private:
  TQelHintForm* hint_form_;  // owned by hintData
};

}  // namespace qel
