#pragma once
// What the section bar's files share: the unit name its reports and
// assertions carry, and the span rectangle both the layout and the hit tests
// draw a cut with.
//
// Thread rules: pure functions.
#include <algorithm>

#include "common/debug_output.h"
#include "controls/model/geometry.h"

namespace qel::section_bar {

inline constexpr const char* kUnit = "C_QelSectionBar";

// A case the bar does not expect, told to the debugger output.
inline void Report(const char* text) { DebugOutputFmt("%s: %s", kUnit, text); }

// A rectangle from two x positions in either order.
inline TRect SpanRect(int a, int b, int top, int bottom) { return TRect(std::min(a, b), top, std::max(a, b), bottom); }

}  // namespace qel::section_bar
