#pragma once
// The text boundary to Qt: the code base keeps its texts as UTF-8
// std::string (see DESIGN.md), Qt takes QString. Windows and widgets convert
// here and nowhere else.
// Thread rules: pure functions.
#include <QString>

#include <string>
#include <string_view>

namespace qel {

// utf8 as a QString (invalid sequences become replacement characters).
inline QString ToQString(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// text as UTF-8.
inline std::string FromQString(const QString& text) { return text.toStdString(); }

}  // namespace qel
