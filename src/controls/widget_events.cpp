/*
 * Helpers shared by the bar widgets, turning Qt's wheel, pointer and tooltip details into the
 * simple forms their handlers use.
 */
#include "controls/widget_events.h"

#include <QApplication>
#include <QCursor>
#include <QHelpEvent>
#include <QToolTip>
#include <QWheelEvent>
#include <QWidget>

namespace qel {

bool ToWheelMessage(const QWheelEvent& e, TWheelMessage& m) {
  m.WheelDelta = e.angleDelta().y();
  m.Pos = e.position().toPoint();
  m.Modifiers = e.modifiers();
  // The message is filled in either way; false means there was no vertical movement.
  return m.WheelDelta != 0;
}

TRect ParentClientOnScreen(const QWidget& w) {
  const QPoint origin = w.mapToGlobal(QPoint(0, 0));
  const QSize size = w.parentWidget() ? w.parentWidget()->size() : w.size();
  return TRect(origin.x(), origin.y(), origin.x() + size.width(), origin.y() + size.height());
}

bool PointerOver(const QWidget* window) {
  const QWidget* under = QApplication::widgetAt(QCursor::pos());
  // The null test keeps a null window from matching when no widget of the program is under the
  // pointer.
  return under && under == window;
}

void ShowTooltip(const QHelpEvent& help, const QString& text, QWidget* w) {
  if (text.isEmpty())
    QToolTip::hideText();
  else
    QToolTip::showText(help.globalPos(), text, w);
}

}  // namespace qel
