#pragma once
// A drop-down list that tells its owner just before the list opens, so the
// owner can size the list first. Thread rules: GUI thread only.
#include <QComboBox>

namespace qel {

class TDropDownComboBox : public QComboBox {
  Q_OBJECT

 public:
  using QComboBox::QComboBox;

  void showPopup() override;

 signals:
  void DropDown();
};

}  // namespace qel
