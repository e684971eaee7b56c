#pragma once
// The send window's progress bar: a plain progress widget offering the two
// operations the send window drives on it, the bar's maximum and the right
// bound of its first zone (the amount done). Both are 64-bit byte counts; the
// widget shows their ratio. Thread rules: GUI thread only.
#include <cstdint>

#include <QProgressBar>

namespace qel {

class TZoneProgressBar : public QProgressBar {
  Q_OBJECT

 public:
  explicit TZoneProgressBar(QWidget* parent = nullptr);

  int64_t Max() const { return max_; }
  void SetMax(int64_t max);
  int64_t FirstZoneRight() const { return first_zone_right_; }
  void SetFirstZoneRight(int64_t right);

  static constexpr int kSteps = 1000;

 private:
  void Sync();

  int64_t max_ = 100;
  int64_t first_zone_right_ = 0;
};

}  // namespace qel
