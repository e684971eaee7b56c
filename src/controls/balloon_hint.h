#pragma once
// A balloon hint: a small rounded box with a stem that points at a spot of a
// control, shown above and to the right of that spot (below it when there is
// no room above), hidden again after its visible time, when the control goes
// away, or on CancelHint. It never takes the focus.
//
// One balloon serves a whole window: showing it for another control moves it.
// Thread rules: GUI thread only.
#include <QPainterPath>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace qel {

class TBalloonHint : public QWidget {
  Q_OBJECT

 public:
  // owner: the window the balloon belongs to (it takes the owner's font).
  explicit TBalloonHint(QWidget* owner);

  // Shows text beside anchor for visible_ms milliseconds (0: until
  // cancelled). An empty text or a hidden anchor hides the balloon.
  void ActivateHint(QWidget* anchor, const QString& text, int visible_ms);
  void CancelHint();

  bool IsShowing() const { return isVisible(); }
  QWidget* Anchor() const { return anchor_; }
  QString Text() const { return text_; }
  // The visible time of the last ActivateHint.
  int VisibleTime() const { return visible_ms_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPainterPath Outline() const;

  QPointer<QWidget> anchor_;
  QString text_;
  int visible_ms_ = 0;
  QTimer hide_timer_;
  QRect body_;              // the box, in widget coordinates
  QRect text_rect_;         // where the text goes
  QPoint tip_;              // the stem's point, in widget coordinates
  bool stem_below_ = true;  // the box is above the spot
};

}  // namespace qel
