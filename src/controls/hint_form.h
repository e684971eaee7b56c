#pragma once
// The window of a custom hint (controls/model/hint_data.h): borderless, on
// top, never activated, painting what its hint data lays out. The hint data
// owns it; the window has no parent widget, so that only the hint data
// frees it.
//
// Thread rules: GUI thread only.
#include <functional>

#include <QWidget>

#include "controls/model/hint_data.h"

namespace qel {

class TQelHintForm : public QWidget, public IHintWindow {
  Q_OBJECT

 public:
  explicit TQelHintForm(const TQelCustomHintData& data);

  // Installs a new window into data and returns it.
  static TQelHintForm* Install(TQelCustomHintData& data);

  void ShowNoActivate() override;
  void HideWindow() override { hide(); }
  TRect WindowRect() const override { return FromQRect(geometry()); }
  void SetWindowRect(const TRect& r) override;
  void MoveLeft(int left) override { move(left, y()); }
  void WriteHintText(int hint_width) override;

  // The mouse left the window (the owning control hides the hint).
  std::function<void()> OnMouseLeave;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  const TQelCustomHintData& data_;
  int hint_width_ = 0;
};

}  // namespace qel
