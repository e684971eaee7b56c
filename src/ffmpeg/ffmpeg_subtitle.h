#pragma once
// Decoded subtitles: FFmpeg's AVSubtitleRect, and AVSubtitle with FFmpeg's
// fields first (FFmpeg 2.0 layout on this platform) and the library's own
// behind them: a tag, a forced-display flag, ownership of the rectangles, a
// time stamp in seconds and the render size the subtitle was authored for.
//
// A bitmap rectangle holds one palette index per byte in pict plane 0 and
// its palette of 4-byte entries in plane 1 (at most 256); a rectangle owns
// its planes and texts (free releases them). Copies never share planes or
// texts with their source, so each may be freed on its own.
//
// Thread rules: one thread uses a subtitle at a time.
#include <cstddef>
#include <cstdint>

#include "ffmpeg/ffmpeg_codec.h"

namespace qel {

enum AVSubtitleType : int32_t { SUBTITLE_NONE, SUBTITLE_BITMAP, SUBTITLE_TEXT, SUBTITLE_ASS };

// The palette entries a bitmap rectangle can have.
inline constexpr int32_t kMaxSubtitleColors = 256;

struct TAvRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

struct AVSubtitleRect {
  int32_t x;
  int32_t y;
  int32_t w;
  int32_t h;
  int32_t nb_colors;
  AVPicture pict;
  AVSubtitleType subt_type;
  char* text;  // zero-terminated 8-bit texts
  char* ass;
  int32_t flags;

  void init();
  // Frees planes 0 to 3, text and ass, and clears their references.
  void free();
  // No size or no bitmap.
  bool empty() const;
  // Bitmaps: w rounded up to 16, times h; others: the lengths of the texts.
  int64_t eval_buffer_size() const;
  // This rectangle becomes a copy of src with planes and texts of its own
  // (what it held before is not freed): the bytes copied, 0 when nothing
  // could be copied.
  int64_t assign(const AVSubtitleRect& src);
  // dst gets this rectangle scaled by Xf and Yf (position and size rounded,
  // then up to even) and resized to it; with both factors 1 a copy.
  bool resize(AVSubtitleRect& dst, double Xf, double Yf) const;
  // Fills dst, at dst's size, from this rectangle by nearest neighbour; dst
  // gets a bitmap of its size when it has none, and this rectangle's palette
  // and texts. False when either size is not positive or this rectangle has
  // no usable bitmap.
  bool resize(AVSubtitleRect& dst) const;
};

class TAvSubtitleRectEnumerator;

struct AVSubtitle {
  uint16_t format;
  uint16_t qel_tag;
  uint32_t start_display_time;  // milliseconds after timestamp
  uint32_t end_display_time;    // milliseconds after timestamp; kOpenEnd: none
  uint32_t num_rects;
  AVSubtitleRect** rects;
  int64_t pts;
  bool ForceDisplay;
  bool own_buffer;   // the rectangles and their array belong to this record
  double timestamp;  // seconds
  int32_t render_width;
  int32_t render_height;

  static constexpr uint32_t kOpenEnd = 0xFFFFFFFFu;

  void init();
  // n zeroed rectangles of this record's own, after free_rect. False when
  // memory ran out; the rectangles made so far are kept (and owned).
  bool Alloc_rect(int32_t n);
  // Frees the rectangles when the record owns them; no rectangles after.
  void free_rect();
  // Appends a copy of r; only for a record that owns its rectangles. False
  // (nothing changed) when r is null, its copy is empty or memory is missing.
  bool add_rect(const AVSubtitleRect* r);
  // A new zeroed rectangle appended, or null when the record holds
  // rectangles it does not own or memory is missing.
  AVSubtitleRect* new_rect();
  // True when every rectangle is empty (also for none, and for null).
  static bool IsEmpty(const AVSubtitle* subtitle);
  bool empty() const { return IsEmpty(this); }
  int64_t eval_buffer_size() const;
  // Dst becomes a copy with rectangles of its own (Dst's former rectangles
  // are overwritten, not freed): the bytes copied, 0 on failure.
  int64_t duplicate(AVSubtitle& Dst) const;
  // Dst gets this subtitle's rectangles scaled to Dst's render size; false
  // (with a line to the debugger output) when a render size is missing.
  bool scale(AVSubtitle& Dst) const;
  // The union of the non-empty bitmap rectangles, or the render size when no
  // rectangle is a bitmap.
  TAvRect bounds_rect() const;
  // -1 before the subtitle's time, 0 while it shows, 1 after it.
  int32_t compare(double ts) const;
  TAvSubtitleRectEnumerator getEnumerator() const;
};

// FFmpeg's record ends with pts; the library's fields follow it.
static_assert(sizeof(AVSubtitleRect) == 152 && offsetof(AVSubtitleRect, text) == 128);
static_assert(offsetof(AVSubtitle, pts) == 24 && offsetof(AVSubtitle, ForceDisplay) == 32 && sizeof(AVSubtitle) == 56);

// The rectangles of a subtitle in order: MoveNext, then Current.
class TAvSubtitleRectEnumerator {
 public:
  explicit TAvSubtitleRectEnumerator(const AVSubtitle* subtitle) : fcontext(subtitle) {}
  bool MoveNext();
  AVSubtitleRect* GetCurrent() const;
  AVSubtitleRect* Current() const { return GetCurrent(); }

 private:
  const AVSubtitle* fcontext;
  int32_t findex = -1;
};

}  // namespace qel
