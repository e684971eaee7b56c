/*
 * Lookups that tell the RGB converters where each component of a pixel sits. The packings of up to
 * 16 bits are constant entries of shifts and widths, picked by RgbPackingOf, while the whole-byte
 * formats get byte offsets that ByteOrderOf works out from the pixel format table. Neither keeps
 * any state, so calls need no particular order.
 */
#include "imagery/convert/rgb_layout.h"

namespace qel::convert {

namespace {

//                                      bytes  BE    shift R, G, B, A    bits R, G, B, A
constexpr TRgbPacking kRgb4{1, false, {3, 1, 0, 0}, {1, 2, 1, 0}};
constexpr TRgbPacking kBgr4{1, false, {0, 1, 3, 0}, {1, 2, 1, 0}};
constexpr TRgbPacking kRgb8{1, false, {5, 2, 0, 0}, {3, 3, 2, 0}};
constexpr TRgbPacking kBgr8{1, false, {0, 3, 6, 0}, {3, 3, 2, 0}};
// The widths of a 5-5-5 entry add up to 15, so bit 15 belongs to no field and packing leaves it
// zero.
constexpr TRgbPacking kRgb555LE{2, false, {10, 5, 0, 0}, {5, 5, 5, 0}};
constexpr TRgbPacking kRgb555BE{2, true, {10, 5, 0, 0}, {5, 5, 5, 0}};
constexpr TRgbPacking kBgr555LE{2, false, {0, 5, 10, 0}, {5, 5, 5, 0}};
constexpr TRgbPacking kBgr555BE{2, true, {0, 5, 10, 0}, {5, 5, 5, 0}};
constexpr TRgbPacking kRgb565LE{2, false, {11, 5, 0, 0}, {5, 6, 5, 0}};
constexpr TRgbPacking kRgb565BE{2, true, {11, 5, 0, 0}, {5, 6, 5, 0}};
constexpr TRgbPacking kBgr565LE{2, false, {0, 5, 11, 0}, {5, 6, 5, 0}};
constexpr TRgbPacking kBgr565BE{2, true, {0, 5, 11, 0}, {5, 6, 5, 0}};
constexpr TRgbPacking kArgb444LE{2, false, {8, 4, 0, 12}, {4, 4, 4, 4}};
constexpr TRgbPacking kArgb444BE{2, true, {8, 4, 0, 12}, {4, 4, 4, 4}};
constexpr TRgbPacking kAbgr444LE{2, false, {0, 4, 8, 12}, {4, 4, 4, 4}};
constexpr TRgbPacking kAbgr444BE{2, true, {0, 4, 8, 12}, {4, 4, 4, 4}};

}  // namespace

const TRgbPacking* RgbPackingOf(EPixelFormat f) {
  switch (f) {
    // The nibble format and the one that spends a whole byte on a pixel share an entry, as the
    // fields are the same; the converter tells them apart by the format's sub_byte flag.
    case PFMT_RGB4:
    case PFMT_RGB4_BYTE:
      return &kRgb4;
    case PFMT_BGR4:
    case PFMT_BGR4_BYTE:
      return &kBgr4;
    case PFMT_RGB8:
      return &kRgb8;
    case PFMT_BGR8:
      return &kBgr8;
    case PFMT_RGB555LE:
      return &kRgb555LE;
    case PFMT_RGB555BE:
      return &kRgb555BE;
    case PFMT_BGR555LE:
      return &kBgr555LE;
    case PFMT_BGR555BE:
      return &kBgr555BE;
    case PFMT_RGB565LE:
      return &kRgb565LE;
    case PFMT_RGB565BE:
      return &kRgb565BE;
    case PFMT_BGR565LE:
      return &kBgr565LE;
    case PFMT_BGR565BE:
      return &kBgr565BE;
    case PFMT_ARGB444LE:
      return &kArgb444LE;
    case PFMT_ARGB444BE:
      return &kArgb444BE;
    case PFMT_ABGR444LE:
      return &kAbgr444LE;
    case PFMT_ABGR444BE:
      return &kAbgr444BE;
    default:
      return nullptr;
  }
}

TByteOrder ByteOrderOf(EPixelFormat f) {
  // cpos counts in bits, so a component at bit 16 lies at byte 2. The marker 255 must pass
  // undivided, because 255 / 8 gives 31, which a reader would take for a real alpha offset.
  const TPixelFormatInformation& fi = PixelFormatInfo(f);
  return {static_cast<uint8_t>(fi.cpos[0] / 8), static_cast<uint8_t>(fi.cpos[1] / 8),
          static_cast<uint8_t>(fi.cpos[2] / 8), static_cast<uint8_t>(fi.cpos[3] == 255 ? 255 : fi.cpos[3] / 8)};
}

}  // namespace qel::convert
