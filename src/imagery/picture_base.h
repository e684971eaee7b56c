#pragma once
// The picture record: the one picture type all imaging code passes around.
//
// A TQelPictureBase names up to four planes of pixel memory with their line
// sizes, the picture's size and pixel format, how it is blended when drawn,
// whether it owns its memory, and a few timing and aspect fields. Records are
// copied by value. A record either owns its planes (alloc; released by free)
// or only maps memory that belongs to someone else (a bitmap, a decoder frame,
// a rectangle of another picture), and then never releases anything.
//
// Layout by pixel type (pixel_format.h):
//   planar   plane 0 luma (or the first component), planes 1 and 2 chroma at
//            the format's subsampling; NV12 and NV21 keep both chroma
//            components interleaved in plane 1, two samples per chroma
//            position, whose line size therefore covers both
//   packed   every component in plane 0
//   palette  indices in plane 0, 4 << cbits bytes of palette in plane 1
//   hardware no pixel memory; plane 3 carries the surface (PictureSurface)
// Plane 3 is otherwise the optional alpha plane, one byte per pixel.
//
// An owned record holds its planes 0 to 2 (and the palette) in one block
// starting at data[0]; an alpha plane is a block of its own. alloc does not
// release what the record held before: release with free first.
//
// Sizes are computed in 64 bits: a picture whose main block would not fit in
// buffer_size (signed 32-bit) is refused with an empty record, false and a
// line to the debugger output.
//
// Thread rules: a record is a plain value, used by one thread at a time;
// pictures that share memory need their owners' coordination. The memory
// entry points are set by the picture memory unit before other threads run.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "imagery/bgra.h"
#include "imagery/pixel_format.h"
#include "imagery/rect.h"

namespace qel {

class ISurface;
class TBitmap32;
struct AVFrame;
struct AVPicture;
struct AVSubtitle;
struct AVSubtitleRect;

enum EBlendingMode : int32_t {
  BM_ALPHAIGNORE = 0,
  BM_ALPHAMASTER = 1,  // constant opacity main_alpha
  BM_ALPHAOVER = 2,    // per-pixel alpha combined with main_alpha
  BM_ALPHAIN = 3,
  BM_ALPHAOUT = 4,
  BM_ALPHATOP = 5,
  BM_ALPHAXOR = 6,
  BM_ALPHAPLUS = 7,
};

enum EImageStructure : int32_t {
  IMAGESTRUCTURE_COMPLETE = 0,
  IMAGESTRUCTURE_TOPFIELD = 1,
  IMAGESTRUCTURE_BOTTOMFIELD = 2,
};

struct TQelPictureBase {
  uint8_t* data[4] = {};     // planes 0 to 3 (3: alpha; palettes in plane 1)
  int32_t linesize[4] = {};  // bytes from one row of a plane to the next
  int32_t width = 0;         // pixels per row
  int32_t height = 0;        // rows
  uint8_t main_alpha = 0;    // constant opacity when drawn (255 opaque)
  EBlendingMode blend_mode = BM_ALPHAIGNORE;
  bool own_buffer = false;  // the planes were allocated for this record
  EPixelFormat pixel_format = PFMT_NONE;
  int32_t buffer_size = 0;         // bytes of the main block (planes 0 to 2 and palette)
  double sample_aspect_ratio = 0;  // 0: unknown
  double timestamp = 0;            // presentation time, seconds
  double duration = 0;
  EImageStructure structure = IMAGESTRUCTURE_COMPLETE;

  // All fields zero. Releases nothing.
  void init() { *this = TQelPictureBase{}; }

  // Planes for a w x h picture of pix_fmt (PFMT_NONE: the current format),
  // lines aligned to 16 bytes unless NoAlign, with an alpha plane when
  // alloc_alpha and the format has no alpha of its own. A width, height or
  // format of 0, or an owned record of this size and format already, leaves
  // the record as it is: true. False with an empty record for a negative
  // size, a size beyond what the record can hold, a format without layout or
  // no memory; hardware formats: false with size and format set, no memory.
  bool alloc(int32_t w, int32_t h, EPixelFormat pix_fmt = PFMT_NONE, bool alloc_alpha = false, bool NoAlign = false);
  // One block of alinesize x aheight bytes as plane 0, format PFMT_NONE,
  // width 0. False with an empty record when the sizes are not positive or
  // too large, or without memory.
  bool alloc_buffer(int32_t alinesize, int32_t aheight);
  // Releases the owned blocks. With cleanup the whole record is zeroed,
  // otherwise only data, linesize, buffer_size and own_buffer are.
  void free(bool cleanup = true);

  bool is_empty() const { return width == 0 || height == 0 || data[0] == nullptr; }
  bool has_alpha() const { return pixel_format != PFMT_DXVA2_VLD && linesize[3] > 0 && data[3] != nullptr; }
  TRect Rect() const { return {0, 0, width, height}; }
  const TPixelFormatInformation& infos() const { return PixelFormatInfo(pixel_format); }
  int32_t ff_pix_fmt() const { return infos().ff_pixfmt; }

  // The address of pixel (x, y)'s sample in plane (taken mod 4); null when
  // the plane is not set. Plane 3 has one byte per pixel.
  uint8_t* plane_ptr(int plane, int32_t x, int32_t y) const;
  // plane_ptr of every plane at (x, y).
  void pixel_planes(int32_t x, int32_t y, uint8_t* (&planes)[4]) const;
  // Moves the plane pointers so that (X, Y) becomes the origin. The palette
  // and hardware surfaces stay.
  void PixelOffset(int32_t X, int32_t Y);
  // Clips R to Rect, makes its top-left corner the origin and its size the
  // picture's.
  void ShrinkToRect(const TRect& R);
  // YRect in chroma samples.
  TRect UVRect(const TRect& YRect) const;
  // Rows of a plane: 0 for a plane without line size; height for planes 0
  // and 3, height >> y_chroma_shift for planes 1 and 2. Chroma rows count
  // only when the picture covers them fully: the last one of an odd height
  // is left out (copy moves it; mapped layouts such as a locked surface's
  // may not hold it, and their readers rely on this count).
  int32_t plane_height(int plane) const;
  // Samples per row of a plane (chroma positions for NV12/NV21's plane 1): 0
  // for a plane without line size; at most the width (width >>
  // x_chroma_shift for planes 1 and 2, so without the last chroma position
  // of an odd width) and at most what the line size holds.
  int32_t plane_width(int plane) const;
  // The bytes of plane_width samples of a plane, at most its line size.
  int64_t plane_row_bytes(int plane) const;

  // Whether the record can be read and written as a w x h picture of format
  // f (the forms without arguments: its own size and format), as every
  // operation that takes a picture asks before it touches a byte: the
  // planes the format has are set (the palette of palette formats); every
  // line holds its row, the last, partly covered chroma sample or pixel
  // group of an odd width included (PlaneExtent); an alpha plane in use
  // holds a byte a pixel; and a record that owns its planes has every row of
  // each (the alpha plane's too) inside one block that alloc or
  // alloc_buffer made and free has not released, so that a size or line
  // size written into it after alloc is caught, its planes moved to a
  // rectangle or not. Memory a mapped record names is its owner's word. A
  // negative size, an unknown format or PFMT_NONE never fits; nothing of a
  // zero size of a format is touched, so it always does; a hardware picture
  // fits (its surface describes itself).
  bool fits() const { return fits(width, height, pixel_format); }
  bool fits(int32_t w, int32_t h, EPixelFormat f) const;

  // Deep copy of src into this record: allocates when the layouts differ
  // (is_different), then copies the pixels and copy_extras. Every row and
  // sample the planes hold for src's size is copied, the last chroma row and
  // column of an odd size and the last pixel group of packed 4:2:2 and 4:1:1
  // rows included (more than plane_height and plane_width count), never
  // more than either record's line size. Hardware sources are read back
  // through a converter of the registry. False, with this record released
  // and zeroed, when the allocation fails; false, with this record as it
  // was, for a src that does not fit.
  bool copy(const TQelPictureBase& src);
  void copy_extras(const TQelPictureBase& src);
  // False only when the four line sizes, the height and the format are equal.
  bool is_different(const TQelPictureBase& src) const;
  // Width, height and format equal.
  bool is_equivalent(const TQelPictureBase& src) const;
  // Same number of planes with the same line sizes.
  bool same_linesize(const TQelPictureBase& src) const;

  // ---- Fills and padding (picture_fill.cpp) ----------------------------------------
  // A solid colour over a rectangle (right and bottom exclusive; clipped to
  // the picture, nothing outside it), packed into the format's own layout:
  // samples of 9 to 16 bits in their depth and byte order, 4:4:4:4 units for
  // the 444 formats, planar RGB into its planes, palette formats the nearest
  // entry of their palette, 1-bit formats by luma. YUV and gray samples come
  // from the one-colour conversion (color_space.h), full range for CS_YUVJ.
  // Chroma planes get the rectangle in chroma positions; a rectangle that
  // reaches the right or bottom edge of an owned picture also paints the
  // last chroma position of an odd size. A record that does not fit (planes
  // without memory, lines shorter than the rows) and hardware formats are
  // left alone. Forms without a rectangle fill the whole picture.
  void FillRGB(const TRect& fill_rect, uint8_t R, uint8_t G, uint8_t B, uint8_t A);
  void FillRGB(uint8_t R, uint8_t G, uint8_t B, uint8_t A) { FillRGB(Rect(), R, G, B, A); }
  // A VCL colour (red in the low byte; system colours through the resolver
  // below).
  void FillColor(const TRect& fill_rect, uint32_t color, uint8_t A);
  void FillColor(uint32_t color, uint8_t A) { FillColor(Rect(), color, A); }
  // A 32-bit colour 0xAARRGGBB.
  void FillColor32(const TRect& fill_rect, uint32_t color);
  void FillColor32(uint32_t color) { FillColor32(Rect(), color); }
  // Y, U, V (full or studio range) turned into R, G, B, then FillRGB.
  void FillYUV(const TRect& fill_rect, uint8_t Y, uint8_t U, uint8_t V, uint8_t A, bool full_scale);
  void FillYUV(uint8_t Y, uint8_t U, uint8_t V, uint8_t A, bool full_scale) { FillYUV(Rect(), Y, U, V, A, full_scale); }
  // Sets the alpha of the rectangle: the alpha component of formats that
  // have one (32- and 64-bit RGB, the 444 formats, GRAY8A, AYUV), else the
  // alpha plane when the picture has one; otherwise nothing, as for a
  // record that does not fit.
  void FillAlpha(const TRect& fill_rect, uint8_t Alpha);
  void FillAlpha(uint8_t Alpha) { FillAlpha(Rect(), Alpha); }
  // Paints everything outside pad_rect (first clipped to the picture): the
  // top and bottom bands over the whole width, the left and right bands
  // beside pad_rect, each as FillRGB paints it.
  void FillPaddingRGB(const TRect& pad_rect, uint8_t R, uint8_t G, uint8_t B, uint8_t A);
  void FillPaddingColor(const TRect& pad_rect, uint32_t color, uint8_t A);
  void FillPaddingColor32(const TRect& pad_rect, uint32_t color);
  void FillPaddingYUV(const TRect& pad_rect, uint8_t Y, uint8_t U, uint8_t V, uint8_t A, bool full_scale);
  // Does nothing (kept for callers of the padding family).
  void FillPaddingAplha(const TRect&, uint8_t) {}

  // ---- Mappings, conversions and inspection (picture_map.cpp) ---------------------
  // "Map" operations make a record that points at someone else's memory
  // (own_buffer false, nothing to release); "copy" and "assign" operations
  // allocate and fill the record's own planes (release what it held with
  // free first: they do not).

  // A frame's first four planes as a mapped record: format from FFmpeg's
  // number, structure from the interlacing flags, the aspect ratio as a
  // number (0 when a term is 0), drawn ignoring alpha.
  static TQelPictureBase FromAVFrame(const AVFrame& frame);
  // Deep copies of a frame's or of FFmpeg-style planes (FFmpeg format
  // number); rows are copied up to the smallest of the row's bytes and both
  // line sizes. False when the allocation fails, or, nothing allocated,
  // when the planes do not hold W x H of the format (fits).
  bool CopyAvFrame(const AVFrame& Src);
  bool CopyAvPicture(const AVPicture& picture, int32_t ff_pix_fmt, int32_t W, int32_t H);
  // The frame's planes, line sizes, format, size, interlacing and aspect
  // ratio from this record; its other fields stay.
  void MapToAVFrame(AVFrame& Dst) const;
  // Maps the first four planes of an AVPicture as W x H of Pfmt (or of an
  // FFmpeg format number), blended by per-pixel alpha.
  void MapAvPicture(const AVPicture& PPict, int32_t W, int32_t H, EPixelFormat Pfmt);
  void MapAvPictureFF(const AVPicture& PPict, int32_t W, int32_t ff_pix_fmt, int32_t H);
  // Maps a bitmap subtitle rectangle as PAL2, PAL4 or PAL8 (4, 16 or 256
  // colours) with time stamp Ts; false, record unchanged, for text
  // rectangles, other colour counts and a bitmap that does not hold its
  // rectangle (short lines, no palette).
  bool MapAvSubtitleRect(const AVSubtitleRect& stt_rect, double Ts);
  // One bitmap subtitle rectangle converted into an owned picture of
  // pix_fmt with an alpha plane (its size rounded up to whole chroma
  // samples). False for a null or non-bitmap rectangle, a bitmap that does
  // not hold it (nothing allocated) or a failed allocation; raises "Conversion %s -> %s not supported" without a
  // converter.
  bool AssignAvSubtitleRect(const AVSubtitleRect* Rect, EPixelFormat pix_fmt);
  // A whole subtitle composed into an owned picture of pix_fmt with alpha:
  // aOutRect is its bounds scaled by the factors (rounded, then up to even);
  // an empty aOutRect leaves the record unchanged. Each bitmap rectangle is
  // converted and scaled into its place (linear scaler) over a transparent
  // picture.
  void Assign(const AVSubtitle& Src, EPixelFormat pix_fmt, double Xfactor, double Yfactor, TRect& aOutRect);

  // A bitmap's pixels as a mapped PFMT_BGRA32 record; its master alpha and
  // draw mode give main_alpha and the blend mode. A null bitmap raises
  // "Assertion failure".
  static TQelPictureBase FromBitmap32(const TBitmap32* bmp);
  // A new bitmap holding a copy of a PFMT_BGRA32 record (null for other
  // formats, empty records, records that do not fit and failed
  // allocations).
  std::unique_ptr<TBitmap32> ToBitmap32() const;
  // "%dx%d - %s" with the format's name, and " + Alpha plane" when the
  // record has one.
  std::string ToString() const;
  // Writes the picture as a BMP file with alpha (through TBitmap32),
  // converting to BGRA32 when needed. False, with nothing written, without a
  // converter, for an empty record, one that does not fit, or when the file
  // cannot be written.
  bool SaveToFile(const std::string& Path) const;
  // Alpha values from a byte map of map_bytes bytes: awidth values a row (0:
  // the width), one every pix_inc bytes, continuing from row to row. Planar
  // formats fill their alpha plane (an owned record without one gets one),
  // packed formats with a whole-byte or 16-bit alpha component that
  // component. False, with nothing changed, when Map is null, pix_inc is
  // below 1, awidth is negative or exceeds the width or the alpha plane's
  // line, the map is shorter than the values read, or the format has no
  // alpha to take.
  bool copy_alphamap(const uint8_t* Map, int64_t map_bytes, int32_t awidth, int32_t pix_inc);
  // The colour of pixel (x, y) of an 8-bit planar YUV (alpha from the alpha
  // plane, else 0), 24-bit or 32-bit RGB picture; transparent black for a
  // pixel outside the picture or without memory, or of a record that does
  // not fit. Other formats raise "ToDo".
  TBGRA pixel_bgra(int32_t x, int32_t y) const;
  // The mean squared colour change between neighbouring samples of a grid of
  // about sampling x sampling, over its largest value (0 ... 1); 0 for a
  // record that does not fit (checked once, not per sample).
  double compute_complexity(int32_t sampling) const;
};

// What a w x h picture of f covers of plane p (0 to 3; 3 the alpha plane of
// one byte a pixel): its rows and the bytes of each, the last, partly
// covered chroma row, chroma sample or packed pixel group of an odd size
// counted whole; rows 0 for a plane the format does not have (palettes:
// plane 1 is the palette, no rows).
struct TPlaneExtent {
  int64_t rows = 0;
  int64_t bytes = 0;
};
TPlaneExtent PlaneExtent(EPixelFormat f, int p, int64_t w, int64_t h);

// Resolves a VCL system colour (high byte 0xFF) to a concrete one for
// FillColor; the default clears the high byte. The controls install the
// application's palette at start-up. Set before other threads run.
using TSystemColorResolver = uint32_t (*)(uint32_t color);
void SetSystemColorResolver(TSystemColorResolver resolver);

// The hardware surface a PT_HW picture carries in plane 3 (not owned: the
// holder of the picture keeps a reference), or null.
ISurface* PictureSurface(const TQelPictureBase& pic);
void SetPictureSurface(TQelPictureBase& pic, ISurface* surface);

// The memory entry points alloc and free use. The picture memory unit sets
// the defaults (blocks aligned to 64 bytes); tests put others in place.
struct TPictureMemory {
  void* (*GetMem)(size_t bytes);  // null when there is no memory
  void (*FreeMem)(void* block);
};
// Sets the entry points and returns the previous ones.
TPictureMemory SetPictureMemory(TPictureMemory memory);
TPictureMemory DefaultPictureMemory();

namespace detail {
void StartPictureMemoryUnit();  // picture_base.cpp
}  // namespace detail

}  // namespace qel
