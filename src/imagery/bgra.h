#pragma once
// TBGRA: the imaging library's 4-byte colour, bytes B, G, R, A in memory
// (0xAARRGGBB as one little-endian 32-bit value). The same bytes hold a
// YCrCb colour as Zero, Y, Cr, Cb after Convert_to_YCrCb.
//
// Beside the conversions between RGB and YUV (two standards, two ranges) and
// the distances, a colour has a text form: the colour names of
// color_name_table.h, "#RRGGBB", and "@alpha" after either ("SkyBlue@128").
//
// Reading a colour text goes left to right, spaces skipped:
//   "#", "$", "&", "+", "-" or a digit   an integer (decimal, or hexadecimal
//        after "#", "$", "&h", "0x"): its low 24 bits are R, G, B, alpha 255
//   "@" and an integer                   the alpha, clamped to 0..255
//   letters and digits (up to 32)        a colour name, any case: the whole
//        colour, alpha 255
// An unreadable integer or alpha and an unknown word end the reading; the
// words "random" and "bikeshed" (as the whole rest of the text) end it
// silently and leave the colour as it was.
//
// Thread rules: a plain value. The name list is built by the colour-names
// unit before other threads run and only read afterwards.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel {

struct TBGRA {
  uint8_t B = 0, G = 0, R = 0, A = 0;

  static constexpr TBGRA From(uint32_t color32) {
    return {static_cast<uint8_t>(color32), static_cast<uint8_t>(color32 >> 8), static_cast<uint8_t>(color32 >> 16),
            static_cast<uint8_t>(color32 >> 24)};
  }
  // The whole value, 0xAARRGGBB.
  constexpr uint32_t Color32() const { return B | G << 8 | R << 16 | static_cast<uint32_t>(A) << 24; }
  constexpr uint32_t BGRA() const { return Color32(); }
  constexpr void SetColor32(uint32_t v) { *this = From(v); }

  // The YCrCb view of the same bytes.
  constexpr uint8_t& Zero() { return B; }
  constexpr uint8_t& Y() { return G; }
  constexpr uint8_t& Cr() { return R; }
  constexpr uint8_t& Cb() { return A; }

  void Set_RGBA(uint8_t Rc, uint8_t Gc, uint8_t Bc, uint8_t Ac) { *this = {Bc, Gc, Rc, Ac}; }
  void Set_RGB(uint8_t Rc, uint8_t Gc, uint8_t Bc) { *this = {Bc, Gc, Rc, A}; }  // alpha kept
  void Get_RGBA(uint8_t& Rc, uint8_t& Gc, uint8_t& Bc, uint8_t& Ac) const;
  void Get_RGB(uint8_t& Rc, uint8_t& Gc, uint8_t& Bc) const;
  // Takes src's B, G, R (alpha kept); true when they differed.
  bool Set_BGR(TBGRA src);

  // dB² + dG² + dR², and the same plus dA².
  uint32_t BGR_distance(TBGRA Color) const;
  uint32_t BGRA_distance(TBGRA Color) const;
  constexpr bool same_BGR(TBGRA Color) const { return ((Color32() ^ Color.Color32()) & 0xFFFFFF) == 0; }

  void SwapRB() { std::swap(B, R); }
  // The 32-bit value rotated by 8 bits.
  uint32_t rol() const { return Color32() << 8 | Color32() >> 24; }
  uint32_t ror() const { return Color32() >> 8 | Color32() << 24; }

  constexpr bool operator==(const TBGRA& o) const { return Color32() == o.Color32(); }

  // Integer YUV of the colour: full scale (0..255) or studio scale (Y 16..235).
  void GetYUV(uint8_t& Y, uint8_t& U, uint8_t& V, bool FullScale) const;
  // The colour of Y, U, V (alpha kept).
  void SetYUV(uint8_t Y, uint8_t U, uint8_t V, bool FullScale);
  // In place to Zero = 0, Y, Cr, Cb (alpha is lost), BT.601 or, with HDTV,
  // BT.709 coefficients.
  void Convert_to_YCrCb(bool Fullscale, bool HDTV);
  // In place back from Zero, Y, Cr, Cb; A takes the Zero byte. One set of
  // coefficients: HDTV does not change the result.
  void Convert_to_BGR(bool Fullscale, bool HDTV);

  // The colour as text: its first name in the name list with the same R, G,
  // B, else "#RRGGBB"; "@" and the alpha when it is not 255.
  std::string ToString() const;
  // Reads a colour text (see the top of this file) from a colour of 0; what
  // cannot be read is reported to the debugger output.
  static TBGRA FromString(std::string_view text);
  // Reads Value on top of this colour without messages; an unreadable integer
  // or alpha or an unknown word sets default_value. An empty text leaves the
  // colour as it is.
  void try_setas_string(std::string_view Value, TBGRA default_value);
};
static_assert(sizeof(TBGRA) == 4);

struct TColorName {
  const char* Name;
  uint32_t Color;  // 0xAARRGGBB
};

// The names of color_name_table.h in their sorted order.
extern const TColorName ColorNameTable[];
extern const int32_t ColorNameCount;

// The named colour (any case), or null.
const TColorName* FindColorName(std::string_view name);

// The sorted name list that ToString searches (empty until the colour-names
// unit starts).
const std::vector<const TColorName*>& ColorNameList();

namespace detail {
void InitColorNames();  // the colour-names unit
void FreeColorNames();
}  // namespace detail

}  // namespace qel
