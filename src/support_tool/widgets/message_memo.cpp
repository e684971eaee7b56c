/*
 * Enforces the length limit after each document change by deleting the surplus from the tail of
 * the inserted range.
 */
#include "support_tool/widgets/message_memo.h"

#include <algorithm>

#include <QTextCursor>
#include <QTextDocument>

namespace qel {

TMessageMemo::TMessageMemo(QWidget* parent) : QPlainTextEdit(parent) {
  connect(document(), &QTextDocument::contentsChange, this, &TMessageMemo::OnContentsChange);
}

void TMessageMemo::OnContentsChange(int position, int /*removed*/, int added) {
  if (trimming_ || max_length_ <= 0 || added <= 0) return;
  const QString text = toPlainText();
  const int over = text.size() - max_length_;
  if (over <= 0) return;
  int cut_end = std::min<int>(position + added, text.size());
  // Limit 10, five units inserted at 3, new length 13: units 5 to 7 go. The lower bound protects
  // text that stood before the insertion.
  int cut_start = std::max(position, cut_end - over);
  // Never split a surrogate pair.
  if (cut_start > 0 && cut_start < text.size() && text[cut_start].isLowSurrogate()) --cut_start;
  if (cut_start >= cut_end) return;
  // The removal raises contentsChange again; the flag makes that nested call return at once.
  trimming_ = true;
  QTextCursor cursor(document());
  cursor.setPosition(cut_start);
  cursor.setPosition(cut_end, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
  trimming_ = false;
}

}  // namespace qel
