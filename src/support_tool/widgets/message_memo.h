#pragma once
// A plain multi-line text box with an optional limit on its length, counted
// in UTF-16 code units as the rest of the tool counts characters. Whatever
// would pass the limit (typed or pasted) is cut from the end of what was
// inserted. Setting a limit does not shorten text that is already there.
// Thread rules: GUI thread only.
#include <QPlainTextEdit>

namespace qel {

class TMessageMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TMessageMemo(QWidget* parent = nullptr);

  // 0: no limit.
  void SetMaxLength(int max_length) { max_length_ = max_length; }
  int MaxLength() const { return max_length_; }
  int Length() const { return toPlainText().size(); }

 private:
  void OnContentsChange(int position, int removed, int added);

  int max_length_ = 0;
  bool trimming_ = false;
};

}  // namespace qel
