#pragma once
// The program's own mouse cursors, by the index the screen's cursor table
// gives them (negative, as the built-in ones). The hint unit's start-up
// files the drag-copy cursor and its shutdown takes it out again. The
// start-up runs before the application object exists, so the cursor itself
// is made at its first lookup.
//
// Thread rules: start-up, shutdown and lookups on the GUI thread.
#include <QCursor>

namespace qel {

inline constexpr int crDragCopy = -23;

// The cursor filed under index, or null (also before the application exists).
const QCursor* ScreenCursor(int index);

}  // namespace qel
