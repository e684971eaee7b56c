/*
 * Converts colours between BGR, luma with chroma, and text, using integer sums that weigh channels
 * in 256ths and shift right by 8. Parsing finds names in the static table by binary search, while
 * ToString walks a separate list of pointers into that table, which InitColorNames fills and
 * FreeColorNames empties. Without that list parsing still works, but ToString writes hex instead
 * of names. The list has no lock, so fill and empty it while no other thread uses it.
 */
#include "imagery/bgra.h"

#include <algorithm>

#include "common/debug_output.h"
#include "common/text_utils.h"
#include "imagery/color_name_table.h"
#include "rtl/strings.h"

namespace qel {

// The rows must stand in CompareText order, since FindColorName searches them by halves.
const TColorName ColorNameTable[] = {
#define QEL_COLOR_ROW(name, color) {name, color},
    QEL_COLOR_NAMES(QEL_COLOR_ROW)
#undef QEL_COLOR_ROW
};
const int32_t ColorNameCount = static_cast<int32_t>(std::size(ColorNameTable));

namespace {

std::vector<const TColorName*> g_name_list;

uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }
int32_t Square(int32_t v) { return v * v; }

}  // namespace

void TBGRA::Get_RGBA(uint8_t& Rc, uint8_t& Gc, uint8_t& Bc, uint8_t& Ac) const {
  Get_RGB(Rc, Gc, Bc);
  Ac = A;
}

void TBGRA::Get_RGB(uint8_t& Rc, uint8_t& Gc, uint8_t& Bc) const {
  Rc = R;
  Gc = G;
  Bc = B;
}

bool TBGRA::Set_BGR(TBGRA src) {
  if (same_BGR(src)) return false;
  Set_RGB(src.R, src.G, src.B);
  return true;
}

// The squared distance, without a root: it orders colours the same way and stays whole, at most 3
// * 255 * 255 = 195075.
uint32_t TBGRA::BGR_distance(TBGRA Color) const {
  return static_cast<uint32_t>(Square(B - Color.B) + Square(G - Color.G) + Square(R - Color.R));
}

uint32_t TBGRA::BGRA_distance(TBGRA Color) const { return BGR_distance(Color) + Square(A - Color.A); }

void TBGRA::GetYUV(uint8_t& Yo, uint8_t& U, uint8_t& V, bool FullScale) const {
  const int32_t r = R, g = G, b = B;
  if (FullScale) {
    Yo = static_cast<uint8_t>((77 * r + 150 * g + 29 * b + 128) >> 8);
    // No rounding half is added here: pure blue gives 32640 >> 8 = 127 and U = 255, while 128 more
    // would give 256 and wrap to 0.
    U = static_cast<uint8_t>(((128 * b - 43 * r - 85 * g) >> 8) + 128);
    V = static_cast<uint8_t>(((128 * r - 107 * g - 21 * b) >> 8) + 128);
  } else {
    // 4224 is 16 * 256 for the offset plus 128 for rounding, so black gives 16 and white 60324 >>
    // 8 = 235.
    Yo = static_cast<uint8_t>((66 * r + 129 * g + 25 * b + 4224) >> 8);
    // Pure blue reaches 112 + 128 = 240, which is cut to 239.
    U = static_cast<uint8_t>(std::min(((112 * b - 38 * r - 74 * g + 128) >> 8) + 128, 239));
    V = static_cast<uint8_t>(std::min(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128, 239));
  }
}

void TBGRA::SetYUV(uint8_t Yi, uint8_t U, uint8_t V, bool FullScale) {
  const int32_t u = U - 128, v = V - 128;
  if (FullScale) {
    const int32_t c = 256 * Yi + 128;
    Set_RGB(Clamp255((c + 365 * v) >> 8), Clamp255((c - 188 * v - 91 * u) >> 8), Clamp255((c + 467 * u) >> 8));
  } else {
    // 4640 is 298 * 16 less 128 for rounding: with neutral chroma, Yi 16 gives 128 >> 8 = 0 and Yi
    // 235 gives 65390 >> 8 = 255.
    const int32_t c = 298 * Yi - 4640;
    Set_RGB(Clamp255((c + 410 * v) >> 8), Clamp255((c - 211 * v - 101 * u) >> 8), Clamp255((c + 520 * u) >> 8));
  }
}

void TBGRA::Convert_to_YCrCb(bool Fullscale, bool HDTV) {
  const int32_t r = R, g = G, b = B;
  int32_t y, cb, cr;
  if (Fullscale) {
    y = HDTV ? (55 * r + 183 * g + 18 * b + 128) >> 8 : (77 * r + 150 * g + 29 * b + 128) >> 8;
    cb = HDTV ? (-29 * r - 99 * g + 128 * b + 128) >> 8 : (-43 * r - 85 * g + 128 * b + 128) >> 8;
    cr = HDTV ? (128 * r - 116 * g - 12 * b + 128) >> 8 : (128 * r - 107 * g - 21 * b + 128) >> 8;
  } else {
    y = (HDTV ? (47 * r + 157 * g + 16 * b + 128) >> 8 : (66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
    cb = HDTV ? (-26 * r - 87 * g + 112 * b + 128) >> 8 : (-38 * r - 74 * g + 112 * b + 128) >> 8;
    cr = HDTV ? (112 * r - 102 * g - 10 * b + 128) >> 8 : (112 * r - 94 * g - 18 * b + 128) >> 8;
  }
  Zero() = 0;
  Y() = Clamp255(y);
  // Rounding can lift full-scale chroma to 128, as pure blue does for cb (32768 >> 8), so it is
  // held to 127; otherwise the byte would wrap to 0.
  Cr() = static_cast<uint8_t>(std::clamp(cr, -128, 127) + 128);
  Cb() = static_cast<uint8_t>(std::clamp(cb, -128, 127) + 128);
}

void TBGRA::Convert_to_BGR(bool Fullscale, bool /*HDTV*/) {
  const int32_t a = Cr() - 128, b = Cb() - 128;
  const uint8_t alpha = Zero();
  int32_t r, g, bl;
  if (Fullscale) {
    const int32_t c = 256 * Y();
    r = (c + 365 * a + 128) >> 8;
    g = (c - 188 * a - 91 * b + 128) >> 8;
    bl = (c + 454 * b + 128) >> 8;
  } else {
    // Y() below 16 counts as black instead of giving a negative luma.
    const int32_t c = 298 * std::clamp(Y() - 16, 0, 239);
    r = (c + 410 * a + 128) >> 8;
    g = (c - 211 * a - 101 * b + 128) >> 8;
    bl = (c + 520 * b + 128) >> 8;
  }
  Set_RGBA(Clamp255(r), Clamp255(g), Clamp255(bl), alpha);
}

std::string TBGRA::ToString() const {
  std::string text;
  // The list is in name order, so of several names for one colour the first in that order is
  // written.
  for (const TColorName* n : g_name_list)
    if (same_BGR(From(n->Color))) {
      text = n->Name;
      break;
    }
  if (text.empty()) text = "#" + IntToHex(Color32() & 0xFFFFFF, 6);
  if (A != 255) text += "@" + IntToStr(A);
  return text;
}

const TColorName* FindColorName(std::string_view name) {
  const TColorName* end = ColorNameTable + ColorNameCount;
  const TColorName* it = std::lower_bound(ColorNameTable, end, name, [](const TColorName& n, std::string_view key) {
    return CompareText(n.Name, key) < 0;
  });
  return it != end && CompareText(it->Name, name) == 0 ? it : nullptr;
}

namespace {

enum class TParseError { None, Integer, Alpha, Word };

bool IsAsciiAlnum(char32_t c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// Reads text on top of c; stops at the first thing it cannot read.
TParseError ParseColor(std::string_view text, TBGRA& c) {
  const std::u32string cps = Utf8ToCodePoints(text);
  const size_t end = cps.size();
  size_t i = 0;
  for (;;) {
    while (i < end && cps[i] == ' ') ++i;
    if (i >= end) return TParseError::None;
    const char32_t ch = cps[i];
    int32_t value = 0;
    if (ch == '#' || ch == '$' || ch == '&' || ch == '+' || ch == '-' || (ch >= '0' && ch <= '9')) {
      // scan_integer has to move i on, as nothing else in this branch does.
      if (!scan_integer(cps, i, end, value, false)) return TParseError::Integer;
      // Only the low 24 bits count: 0x12345678 becomes 0xFF345678. The top byte is set anew, so an
      // "@" part has to follow the number, not precede it.
      c.SetColor32(0xFF000000u | (static_cast<uint32_t>(value) & 0xFFFFFF));
    } else if (ch == '@') {
      ++i;
      if (!scan_integer(cps, i, end, value, false)) return TParseError::Alpha;
      c.A = static_cast<uint8_t>(std::clamp(value, 0, 255));
    } else {
      const std::string rest = CodePointsToUtf8(std::u32string_view(cps).substr(i));
      // These words end the parse without an error and leave c as read so far.
      if (CompareText(rest, "random") == 0 || CompareText(rest, "bikeshed") == 0) return TParseError::None;
      // A name takes at most 32 characters. If the first is neither letter nor digit, n stays 0
      // and the text fails as a word.
      size_t n = 0;
      while (i + n < end && n < 32 && IsAsciiAlnum(cps[i + n])) ++n;
      const TColorName* name = n ? FindColorName(CodePointsToUtf8(std::u32string_view(cps).substr(i, n))) : nullptr;
      if (!name) return TParseError::Word;
      c.SetColor32(name->Color);
      i += n;
    }
  }
}

}  // namespace

TBGRA TBGRA::FromString(std::string_view text) {
  TBGRA c;
  const char* what = nullptr;
  switch (ParseColor(text, c)) {
    case TParseError::None:
      return c;
    case TParseError::Integer:
      what = "color as integer is invalid";
      break;
    case TParseError::Alpha:
      what = "alpha as integer is invalid";
      break;
    case TParseError::Word:
      what = "unknown value";
      break;
  }
  DebugOutputFmt("Error parsing color string %s: %s", std::string(text), what);
  // What was read before the error is kept: a known name followed by "?" still returns that
  // colour, where try_setas_string would fall back to its default.
  return c;
}

void TBGRA::try_setas_string(std::string_view Value, TBGRA default_value) {
  // An empty text leaves the colour as it was and does not apply default_value.
  if (Value.empty()) return;
  if (ParseColor(Value, *this) != TParseError::None) *this = default_value;
}

const std::vector<const TColorName*>& ColorNameList() { return g_name_list; }

namespace detail {

void InitColorNames() {
  g_name_list.clear();
  for (const TColorName& n : ColorNameTable) g_name_list.push_back(&n);
  // Sorting brings equal names together, which unique needs; being stable, it keeps their table
  // order, so the first row of a repeated name stays.
  std::stable_sort(g_name_list.begin(), g_name_list.end(),
                   [](const TColorName* a, const TColorName* b) { return CompareText(a->Name, b->Name) < 0; });
  g_name_list.erase(
      std::unique(g_name_list.begin(), g_name_list.end(),
                  [](const TColorName* a, const TColorName* b) { return CompareText(a->Name, b->Name) == 0; }),
      g_name_list.end());
}

void FreeColorNames() {
  g_name_list.clear();
  g_name_list.shrink_to_fit();
}

}  // namespace detail

}  // namespace qel
