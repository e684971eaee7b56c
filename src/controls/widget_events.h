#pragma once
// What the timeline widgets read from Qt's events in one way: the wheel
// turn, the room their hints stay in, whether the pointer went into their
// hint window, and the standard tooltip.
//
// Thread rules: GUI thread only.
#include <QString>

#include "controls/model/geometry.h"
#include "controls/model/trackbar_model.h"

class QHelpEvent;
class QWheelEvent;
class QWidget;

namespace qel {

// False for an event that turns nothing (touchpads end a scroll with one).
bool ToWheelMessage(const QWheelEvent& e, TWheelMessage& m);
// The parent's client size at the widget's own top-left on the screen.
TRect ParentClientOnScreen(const QWidget& w);
// Whether the pointer is over window.
bool PointerOver(const QWidget* window);
// text as the standard tooltip of w where help happened; an empty text hides it.
void ShowTooltip(const QHelpEvent& help, const QString& text, QWidget* w);

}  // namespace qel
