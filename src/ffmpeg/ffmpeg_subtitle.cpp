/*
 * Copies, scales, measures and times decoded subtitles, whose rectangles live in separately
 * allocated blocks behind an array of pointers. own_buffer decides whether that array may be grown
 * or freed, so Alloc_rect, new_rect, add_rect and free_rect all depend on it and on num_rects
 * counting exactly the slots that are filled in. duplicate and scale first build a fresh array
 * through Alloc_rect and then fill it rectangle by rectangle, with assign for plain copies and
 * resize for scaled ones. assign overwrites pointers without freeing them, so its target must hold
 * nothing of its own, while resize reuses or replaces what its target already has.
 */
#include "ffmpeg/ffmpeg_subtitle.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "common/debug_output.h"
#include "ffmpeg/ffmpeg_memory.h"

namespace qel {

namespace {

// The fixed cost of one rectangle in the byte counts: its record of 152 bytes and its 8-byte
// pointer in the array, 160 together.
constexpr int64_t kRectSlot = sizeof(AVSubtitleRect) + sizeof(AVSubtitleRect*);

// A copy of a zero-terminated text with its terminator, or null for none.
char* DuplicateText(const char* text) {
  if (!text) return nullptr;
  const size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(av_malloc(n));
  if (copy) std::memcpy(copy, text, n);
  // Null stands both for a missing text and for a failed allocation; callers that must tell them
  // apart have to look at the source.
  return copy;
}

// v rounded half to even, or false when that has no 32-bit form.
bool RoundTo32(double v, int32_t& out) {
  const double r = std::nearbyint(v);
  // Written as a negated range test so that NaN, for which both comparisons are false, is refused
  // as well.
  if (!(r >= INT32_MIN && r <= INT32_MAX)) return false;
  out = static_cast<int32_t>(r);
  return true;
}

// Rounds first and then moves odd results up by one: 4.6 becomes 5 and then 6, and -3 becomes -2.
// INT32_MAX is odd and has no even number above it in range, so it fails.
bool RoundUpEven(double v, int32_t& out) {
  if (!RoundTo32(v, out)) return false;
  if (out % 2 != 0) {
    if (out == INT32_MAX) return false;
    ++out;
  }
  return true;
}

// Bounds a record's colour count before it is used as a copy length: a negative count gives no
// palette, and 256 entries of 4 bytes are the most that is copied.
int32_t PaletteColors(int32_t nb_colors) { return std::clamp(nb_colors, 0, kMaxSubtitleColors); }

}  // namespace

// ---- rectangles -------------------------------------------------------------------

void AVSubtitleRect::init() { std::memset(static_cast<void*>(this), 0, sizeof(AVSubtitleRect)); }

// Releases only what the rectangle points to; the record itself belongs to whoever allocated it.
// av_freep also clears each pointer, so a second call finds nothing left to free.
void AVSubtitleRect::free() {
  for (int i = 0; i < 4; ++i) av_freep(&pict.data[i]);
  av_freep(&text);
  av_freep(&ass);
}

bool AVSubtitleRect::empty() const { return w == 0 || h == 0 || !pict.data[0] || pict.linesize[0] == 0; }

int64_t AVSubtitleRect::eval_buffer_size() const {
  // A width of 33 and a height of 10 count as 48 * 10 = 480 bytes. Negative sizes count as 0, and
  // the product is taken in 64 bits.
  if (subt_type == SUBTITLE_BITMAP) return (int64_t{std::max(w, 0)} + 15) / 16 * 16 * std::max(h, 0);
  return int64_t(text ? std::strlen(text) : 0) + int64_t(ass ? std::strlen(ass) : 0);
}

// Position, size, colour count and type are taken over before anything is allocated, so they have
// changed even when the result is 0. Which of bitmap, text or ass is copied depends on the
// source's type alone.
int64_t AVSubtitleRect::assign(const AVSubtitleRect& src) {
  if (&src == this) return 0;
  x = src.x;
  y = src.y;
  w = src.w;
  h = src.h;
  nb_colors = src.nb_colors;
  subt_type = src.subt_type;
  switch (src.subt_type) {
    case SUBTITLE_BITMAP: {
      // The plane is copied with the source's line size, padding included, not with w. A line size
      // of 64 and 10 rows give 640 bytes, and 16 colours add 64 more for a result of 704.
      const int64_t plane = int64_t{src.pict.linesize[0]} * src.h;
      if (!src.pict.data[0] || src.pict.linesize[0] <= 0 || src.h <= 0 || plane > INT_MAX) return 0;
      auto* bitmap = static_cast<uint8_t*>(malloc_padded(plane));
      if (!bitmap) return 0;
      std::memcpy(bitmap, src.pict.data[0], static_cast<size_t>(plane));
      pict.data[0] = bitmap;
      pict.linesize[0] = src.pict.linesize[0];
      int64_t copied = plane;
      const int64_t palette = 4 * int64_t{PaletteColors(src.nb_colors)};
      if (src.pict.data[1] && palette > 0) {
        auto* colors = static_cast<uint8_t*>(malloc_padded(palette));
        // A palette that cannot be allocated does not undo the copy: the bitmap stays and the
        // result counts its bytes only.
        if (colors) {
          std::memcpy(colors, src.pict.data[1], static_cast<size_t>(palette));
          pict.data[1] = colors;
          pict.linesize[1] = src.pict.linesize[1];
          copied += palette;
        }
      }
      return copied;
    }
    case SUBTITLE_TEXT:
    case SUBTITLE_ASS: {
      const char* source = src.subt_type == SUBTITLE_TEXT ? src.text : src.ass;
      char* copy = DuplicateText(source);
      if (src.subt_type == SUBTITLE_TEXT)
        text = copy;
      else
        ass = copy;
      // The picture's line sizes come along; its planes stay the source's
      // alone, or both rectangles would free them.
      pict = src.pict;
      for (auto& plane : pict.data) plane = nullptr;
      // The terminator is not counted, so an empty text yields 0 although a one-byte copy was
      // allocated and is held by this rectangle.
      return copy ? static_cast<int64_t>(std::strlen(copy)) : 0;
    }
    default:
      return 0;
  }
}

// Only factors of exactly 1 take the copying path, which keeps odd positions and sizes. Otherwise,
// with Xf 1.5, an x of 101 gives 151.5 and then 152. dst's fields are written one after the other,
// so a failure can leave some of them changed.
bool AVSubtitleRect::resize(AVSubtitleRect& dst, double Xf, double Yf) const {
  if (Xf == 1.0 && Yf == 1.0) {
    dst.assign(*this);
    return true;
  }
  if (!RoundUpEven(x * Xf, dst.x) || !RoundUpEven(w * Xf, dst.w) || !RoundUpEven(y * Yf, dst.y) ||
      !RoundUpEven(h * Yf, dst.h))
    return false;
  return resize(dst);
}

bool AVSubtitleRect::resize(AVSubtitleRect& dst) const {
  // Texts cannot be resampled, so they are copied, and assign replaces the position and size the
  // caller had set in dst by this rectangle's own.
  if (subt_type != SUBTITLE_BITMAP) return dst.assign(*this) > 0;
  // The source rows are read at the line size, so a line must hold a row.
  if (w <= 0 || h <= 0 || dst.w <= 0 || dst.h <= 0 || !pict.data[0] || pict.linesize[0] < w) return false;
  // A bitmap that dst already has is reused and must have room for dst.h lines; only its line size
  // can be tested here. A new one is packed, with the line size equal to the width.
  if (!dst.pict.data[0]) {
    const int64_t bytes = int64_t{dst.w} * dst.h;
    if (bytes > INT_MAX) return false;
    dst.pict.data[0] = static_cast<uint8_t*>(malloc_padded(bytes));
    if (!dst.pict.data[0]) return false;
    dst.pict.linesize[0] = dst.w;
  }
  if (dst.pict.linesize[0] < dst.w) return false;
  const int32_t colors = PaletteColors(nb_colors);
  if (pict.data[1] && colors > 0) {
    // Room for the larger of the two counts: the source's entries are copied
    // whatever the destination said it had. A palette of the destination's
    // own is known to hold its own count of entries and no more: a copy keeps
    // its source's line size (often a full 1024 bytes) over a block of only
    // the colours it copied.
    const int32_t wanted = std::max({16, PaletteColors(dst.nb_colors), colors});
    // The smaller of line size and colour count is what the block surely holds. With a line size
    // of 1024 but 4 colours that is 16 bytes, so a source with 16 colours, needing 64, makes the
    // block be replaced.
    const int32_t held = std::min(dst.pict.linesize[1], 4 * PaletteColors(dst.nb_colors));
    if (dst.pict.data[1] && held < 4 * colors) av_freep(&dst.pict.data[1]);
    if (!dst.pict.data[1]) {
      // Zeroed because fewer entries may be copied than allocated: 4 source colours still get a
      // block of 16 entries, the last 12 of them zero.
      dst.pict.data[1] = static_cast<uint8_t*>(av_mallocz(4 * static_cast<size_t>(wanted)));
      if (!dst.pict.data[1]) return false;
      dst.pict.linesize[1] = 4 * wanted;
    }
    std::memcpy(dst.pict.data[1], pict.data[1], 4 * static_cast<size_t>(colors));
    dst.nb_colors = colors;
  }
  dst.subt_type = SUBTITLE_BITMAP;
  // The old texts are freed before the new ones are made, so dst must not share texts with this
  // rectangle.
  av_free(dst.text);
  av_free(dst.ass);
  dst.text = DuplicateText(text);
  dst.ass = DuplicateText(ass);

  // Source pixels per destination pixel. From width 100 to 200 fx is 0.5, so column 199 reads from
  // 99.5, truncated to 99. The limits w - 1 and h - 1 keep float rounding from stepping past the
  // last column or row.
  const float fy = static_cast<float>(h) / static_cast<float>(dst.h);
  const float fx = static_cast<float>(w) / static_cast<float>(dst.w);
  for (int32_t j = 0; j < dst.h; ++j) {
    const int32_t sy = h == dst.h ? j : std::min(static_cast<int32_t>(std::trunc(j * fy)), h - 1);
    const uint8_t* in = pict.data[0] + int64_t{sy} * pict.linesize[0];
    uint8_t* out = dst.pict.data[0] + int64_t{j} * dst.pict.linesize[0];
    // With equal widths each column maps to itself, so whole rows are copied.
    if (w == dst.w) {
      std::memcpy(out, in, static_cast<size_t>(dst.w));
      continue;
    }
    for (int32_t i = 0; i < dst.w; ++i) out[i] = in[std::min(static_cast<int32_t>(std::trunc(i * fx)), w - 1)];
  }
  return true;
}

// ---- subtitles --------------------------------------------------------------------

void AVSubtitle::init() { std::memset(static_cast<void*>(this), 0, sizeof(AVSubtitle)); }

bool AVSubtitle::Alloc_rect(int32_t n) {
  free_rect();
  if (n < 1) return true;
  rects = static_cast<AVSubtitleRect**>(av_mallocz(sizeof(AVSubtitleRect*) * static_cast<size_t>(n)));
  if (!rects) return false;
  // Set before the rectangles are made, so that free_rect releases the array and the finished
  // rectangles if a later allocation fails.
  own_buffer = true;
  for (int32_t i = 0; i < n; ++i) {
    rects[i] = static_cast<AVSubtitleRect*>(av_mallocz(sizeof(AVSubtitleRect)));
    if (!rects[i]) {
      num_rects = static_cast<uint32_t>(i);
      return false;
    }
  }
  num_rects = static_cast<uint32_t>(n);
  return true;
}

// Contents go first, then each record, then the array that points to them. Rectangles the record
// does not own are merely forgotten.
void AVSubtitle::free_rect() {
  if (own_buffer && rects) {
    for (uint32_t i = 0; i < num_rects; ++i) {
      if (!rects[i]) continue;
      rects[i]->free();
      av_free(rects[i]);
    }
    av_free(rects);
  }
  rects = nullptr;
  num_rects = 0;
  own_buffer = false;
}

bool AVSubtitle::add_rect(const AVSubtitleRect* r) {
  // Ownership must already exist, from new_rect or from Alloc_rect with at least one rectangle;
  // after init alone this returns false. The limit keeps the array's byte size within 32 bits
  // signed.
  if (!own_buffer || !r || num_rects >= INT32_MAX / sizeof(AVSubtitleRect*)) return false;
  auto* copy = static_cast<AVSubtitleRect*>(av_mallocz(sizeof(AVSubtitleRect)));
  if (!copy) return false;
  if (copy->assign(*r) <= 0) {
    // Needed even for a result of 0, as assign may have allocated an empty text.
    copy->free();
    av_free(copy);
    return false;
  }
  // A failed growth keeps the array and its rectangles as they were.
  auto* grown =
      static_cast<AVSubtitleRect**>(av_realloc(rects, sizeof(AVSubtitleRect*) * (static_cast<size_t>(num_rects) + 1)));
  if (!grown) {
    copy->free();
    av_free(copy);
    return false;
  }
  rects = grown;
  rects[num_rects++] = copy;
  return true;
}

AVSubtitleRect* AVSubtitle::new_rect() {
  // Unlike add_rect this also works on a record without rectangles, which becomes an owner here.
  if ((num_rects > 0 && !own_buffer) || num_rects >= INT32_MAX / sizeof(AVSubtitleRect*)) return nullptr;
  auto* rect = static_cast<AVSubtitleRect*>(av_mallocz(sizeof(AVSubtitleRect)));
  if (!rect) return nullptr;
  auto* grown =
      static_cast<AVSubtitleRect**>(av_realloc(rects, sizeof(AVSubtitleRect*) * (static_cast<size_t>(num_rects) + 1)));
  if (!grown) {
    av_free(rect);
    return nullptr;
  }
  rects = grown;
  own_buffer = true;
  rects[num_rects++] = rect;
  return rect;
}

bool AVSubtitle::IsEmpty(const AVSubtitle* subtitle) {
  if (!subtitle) return true;
  for (uint32_t i = 0; i < subtitle->num_rects; ++i)
    if (subtitle->rects[i] && !subtitle->rects[i]->empty()) return false;
  return true;
}

int64_t AVSubtitle::eval_buffer_size() const {
  int64_t bytes = 0;
  // A null slot still counts its 160 bytes. One bitmap of 33 by 10 gives 480 + 160 = 640.
  for (uint32_t i = 0; i < num_rects; ++i) bytes += (rects[i] ? rects[i]->eval_buffer_size() : 0) + kRectSlot;
  return bytes;
}

int64_t AVSubtitle::duplicate(AVSubtitle& Dst) const {
  if (&Dst == this) return 0;
  std::memcpy(static_cast<void*>(&Dst), this, sizeof(AVSubtitle));
  // The raw copy has just given Dst this record's array and ownership flag. They must be cleared
  // before Alloc_rect, whose call of free_rect would otherwise free the source's rectangles.
  Dst.num_rects = 0;
  Dst.own_buffer = false;
  Dst.rects = nullptr;
  if (num_rects > INT32_MAX || !Dst.Alloc_rect(static_cast<int32_t>(num_rects))) return 0;
  // A subtitle without rectangles therefore gives 0 even though its other fields were copied.
  int64_t bytes = int64_t{num_rects} * kRectSlot;
  for (uint32_t i = 0; i < num_rects; ++i)
    if (rects[i]) bytes += Dst.rects[i]->assign(*rects[i]);
  return bytes;
}

// Dst must be initialised and have its render size set beforehand: the factors come from it, and
// Alloc_rect frees the rectangles Dst owns. From 1280 to 1920 fx is 1.5, so an x of 101 becomes
// 152; results are not forced to even here.
bool AVSubtitle::scale(AVSubtitle& Dst) const {
  if (!render_width || !render_height || !Dst.render_width || !Dst.render_height) {
    DebugOutputFmt("Can't scale subtitle from %dx%d -> %dx%d", render_width, render_height, Dst.render_width,
                   Dst.render_height);
    return false;
  }
  const double fx = static_cast<double>(Dst.render_width) / render_width;
  const double fy = static_cast<double>(Dst.render_height) / render_height;
  Dst.format = format;
  Dst.qel_tag = qel_tag;
  Dst.start_display_time = start_display_time;
  Dst.end_display_time = end_display_time;
  Dst.ForceDisplay = ForceDisplay;
  Dst.timestamp = timestamp;
  if (num_rects > INT32_MAX) return false;
  bool result = Dst.Alloc_rect(static_cast<int32_t>(num_rects));
  for (uint32_t i = 0; i < Dst.num_rects; ++i) {
    const AVSubtitleRect* in = rects[i];
    AVSubtitleRect* out = Dst.rects[i];
    if (!in) continue;
    // A position or size without a 32-bit form leaves the rectangle empty.
    if (!RoundTo32(in->x * fx, out->x) || !RoundTo32(in->y * fy, out->y) || !RoundTo32(in->w * fx, out->w) ||
        !RoundTo32(in->h * fy, out->h))
      out->w = out->h = 0;
    out->subt_type = in->subt_type;
    out->nb_colors = in->nb_colors;
    result = in->resize(*out);
  }
  return result;
}

TAvRect AVSubtitle::bounds_rect() const {
  bool any_bitmap = false;
  // Start values that the first non-empty bitmap replaces. Bitmaps at (10, 10) sized 20 by 5 and
  // at (40, 8) sized 10 by 10 give left 10, top 8, right 50, bottom 18, with right and bottom just
  // past the last pixel.
  TAvRect r{INT32_MAX, INT32_MAX, 0, 0};
  for (uint32_t i = 0; i < num_rects; ++i) {
    const AVSubtitleRect* rect = rects[i];
    if (!rect || rect->subt_type != SUBTITLE_BITMAP) continue;
    any_bitmap = true;
    if (rect->empty()) continue;
    r.left = std::min(r.left, rect->x);
    r.top = std::min(r.top, rect->y);
    r.right = static_cast<int32_t>(std::max<int64_t>(r.right, int64_t{rect->x} + rect->w));
    r.bottom = static_cast<int32_t>(std::max<int64_t>(r.bottom, int64_t{rect->y} + rect->h));
  }
  if (!any_bitmap) return {0, 0, render_width, render_height};
  return r;
}

// The start is judged by timestamp alone, without start_display_time. With timestamp 10 and an end
// of 2500 the subtitle shows from 10 up to and including 12.5 seconds.
int32_t AVSubtitle::compare(double ts) const {
  if (ts < timestamp) return -1;
  if (end_display_time == kOpenEnd) return 0;
  // A subtitle whose end is not after its start has no end time: only an
  // open end shows it once it started.
  const double end =
      num_rects > 0 && start_display_time >= end_display_time ? NAN : timestamp + end_display_time / 1000.0;
  // Comparing with NAN is false for every ts, so a subtitle without a valid end yields 1 here.
  return ts <= end ? 0 : 1;
}

TAvSubtitleRectEnumerator AVSubtitle::getEnumerator() const { return TAvSubtitleRectEnumerator(this); }

bool TAvSubtitleRectEnumerator::MoveNext() {
  // The count is widened to signed 64 bits so that an empty subtitle compares with -1 instead of a
  // wrapped unsigned value. At the end the position stays on the last rectangle.
  if (!fcontext || findex >= static_cast<int64_t>(fcontext->num_rects) - 1) return false;
  ++findex;
  return true;
}

AVSubtitleRect* TAvSubtitleRectEnumerator::GetCurrent() const {
  // Null before the first MoveNext.
  if (!fcontext || findex < 0 || static_cast<uint32_t>(findex) >= fcontext->num_rects) return nullptr;
  return fcontext->rects[findex];
}

}  // namespace qel
