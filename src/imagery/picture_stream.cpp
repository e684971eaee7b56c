/*
 * Stores an RGB24 picture in a stream and reads it back. Both forms start with a plain header,
 * followed by a fixed-size little-endian record of the picture's fields and the pixel rows; in the
 * compressed form record and rows make one zlib stream. SavePictureStream feeds a sink that must
 * be finished before the output is complete. LoadPictureStream picks the source by the header,
 * checks the decoded record before the pixel buffer is made, and gives the picture that buffer as
 * its own, since plane addresses are not stored. Both start at position 0 of the stream.
 */
#include "imagery/picture_stream.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "rtl/byte_order.h"

namespace qel {

namespace ps = picture_stream;

namespace {

constexpr int32_t kChunk = 64 * 1024;

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// Where the record and rows go: the stream as it is, or a zlib stream at
// level 9 into it.
class TSink {
 public:
  TSink(TStream& s, bool compress) : s_(s), compress_(compress) {
    if (compress_) {
      std::memset(&z_, 0, sizeof z_);
      ok_ = deflateInit(&z_, Z_BEST_COMPRESSION) == Z_OK;
      if (!ok_) error_ = "zlib would not start";
      out_.resize(kChunk);
    }
  }
  ~TSink() {
    // Runs after a failed start too: the zeroed z_ then has no state, and deflateEnd reports that
    // without freeing anything.
    if (compress_) deflateEnd(&z_);
  }
  TSink(const TSink&) = delete;
  TSink& operator=(const TSink&) = delete;

  // A failure sticks in ok_: later calls write nothing and return false.
  bool Put(const void* p, int64_t n) {
    if (!ok_ || n <= 0) return ok_;
    if (!compress_) return Write(p, n);
    while (ok_ && n > 0) {
      // zlib counts its input in a uInt, narrower than int64_t, so larger blocks go in parts: 3
      // GiB becomes three of 1 GiB.
      const uInt part = static_cast<uInt>(std::min<int64_t>(n, 1 << 30));
      z_.next_in = static_cast<Bytef*>(const_cast<void*>(p));
      z_.avail_in = part;
      while (ok_ && z_.avail_in > 0) Deflate(Z_NO_FLUSH);
      p = static_cast<const uint8_t*>(p) + part;
      n -= part;
    }
    return ok_;
  }
  // Completes the zlib stream.
  bool Finish() {
    if (!compress_ || !ok_) return ok_;
    z_.avail_in = 0;
    // Repeats because one call fills at most one chunk. A failed write or a zlib error clears ok_
    // and so ends the loop.
    while (ok_ && Deflate(Z_FINISH) != Z_STREAM_END) {
    }
    return ok_;
  }
  const std::string& Error() const { return error_; }

 private:
  bool Write(const void* p, int64_t n) {
    while (n > 0) {
      const int32_t part = static_cast<int32_t>(std::min<int64_t>(n, 1 << 30));
      if (s_.Write(p, part) != part) {
        ok_ = false;
        error_ = "the stream took fewer bytes than it was given";
        return false;
      }
      p = static_cast<const uint8_t*>(p) + part;
      n -= part;
    }
    return true;
  }
  int Deflate(int flush) {
    z_.next_out = out_.data();
    z_.avail_out = kChunk;
    const int rc = deflate(&z_, flush);
    if (rc == Z_STREAM_ERROR) {
      ok_ = false;
      error_ = "zlib failed";
      return rc;
    }
    // Write records its failure in ok_, which the calling loops test; rc only tells what zlib did.
    Write(out_.data(), kChunk - z_.avail_out);
    return rc;
  }

  TStream& s_;
  bool compress_;
  bool ok_ = true;
  z_stream z_{};
  std::vector<uint8_t> out_;
  std::string error_;
};

// Where the record and rows come from: the stream, or the zlib stream in it.
// Reads exactly what is asked for, never more than that from the zlib
// stream's output.
class TSource {
 public:
  TSource(TStream& s, bool compressed) : s_(s), compressed_(compressed) {
    if (compressed_) {
      std::memset(&z_, 0, sizeof z_);
      ok_ = inflateInit(&z_) == Z_OK;
      in_.resize(kChunk);
    }
  }
  ~TSource() {
    if (compressed_) inflateEnd(&z_);
  }
  TSource(const TSource&) = delete;
  TSource& operator=(const TSource&) = delete;

  // Fills n bytes; false with the reason when they are not there.
  bool Get(void* p, int64_t n, std::string& error) {
    if (!ok_) {
      error = "zlib would not start";
      return false;
    }
    if (!compressed_) {
      while (n > 0) {
        const int32_t part = static_cast<int32_t>(std::min<int64_t>(n, 1 << 30));
        const int32_t got = s_.Read(p, part);
        if (got != part) {
          error = "the stream ends before the picture does";
          return false;
        }
        p = static_cast<uint8_t*>(p) + part;
        n -= part;
      }
      return true;
    }
    auto* out = static_cast<uint8_t*>(p);
    while (n > 0) {
      if (ended_) {
        error = "the compressed stream ends before the picture does";
        return false;
      }
      if (!Refill(error)) return false;
      const uInt part = static_cast<uInt>(std::min<int64_t>(n, 1 << 30));
      z_.next_out = out;
      z_.avail_out = part;
      const int rc = inflate(&z_, Z_NO_FLUSH);
      const uInt made = part - z_.avail_out;
      out += made;
      n -= made;
      if (rc == Z_STREAM_END) {
        ended_ = true;
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        error = "the compressed stream is damaged";
        return false;
      } else if (rc == Z_BUF_ERROR && made == 0 && z_.avail_in > 0) {
        // No output with input still waiting means inflate cannot go on, and trying again would
        // loop without end.
        error = "the compressed stream is damaged";
        return false;
      }
    }
    return true;
  }
  // After the picture: the zlib stream must end intact (its checksum holds).
  // What follows the picture inside it is read up to one chunk and dropped.
  bool End(std::string& error) {
    if (!compressed_ || ended_) return true;
    std::vector<uint8_t> scratch(kChunk);
    uint8_t* const at = scratch.data();
    // Bounds the surplus output that is unpacked to 4 x 65536 = 262144 bytes, so a long tail
    // cannot keep the loader busy.
    int64_t budget = 4 * kChunk;
    while (!ended_ && budget > 0) {
      if (!Refill(error)) return false;
      z_.next_out = at;
      z_.avail_out = kChunk;
      const int rc = inflate(&z_, Z_NO_FLUSH);
      budget -= kChunk - z_.avail_out;
      if (rc == Z_STREAM_END) {
        ended_ = true;
      } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && z_.avail_in == 0)) {
        error = "the compressed stream is damaged";
        return false;
      }
    }
    return true;
  }
  // Bytes the raw stream still holds; -1 when it cannot tell.
  int64_t RawLeft() {
    // The size of a compressed stream says nothing about the bytes it unpacks to, hence -1 for
    // that form too.
    const int64_t size = s_.Size(), pos = s_.Position();
    return compressed_ || size < 0 || pos < 0 ? -1 : size - pos;
  }

 private:
  // More compressed input once the last is used up.
  bool Refill(std::string& error) {
    if (z_.avail_in > 0) return true;
    // Reads ahead by whole chunks, so the stream's position can end up past the zlib data. Fewer
    // bytes than asked are fine; only none is an error.
    const int32_t got = s_.Read(in_.data(), kChunk);
    if (got <= 0) {
      error = "the compressed stream is cut short";
      return false;
    }
    z_.next_in = in_.data();
    z_.avail_in = static_cast<uInt>(got);
    return true;
  }

  TStream& s_;
  bool compressed_;
  bool ok_ = true;
  bool ended_ = false;
  z_stream z_{};
  std::vector<uint8_t> in_;
};

// The bit pattern is kept as it is, so NaN and infinities survive the round trip;
// LoadPictureStream tests the aspect ratio for them.
void PutDouble(uint8_t* at, double v) { StoreLE64(at, std::bit_cast<uint64_t>(v)); }
double GetDouble(const uint8_t* at) { return std::bit_cast<double>(LoadLE64(at)); }
void PutInt(uint8_t* at, int32_t v) { StoreLE32(at, static_cast<uint32_t>(v)); }
int32_t GetInt(const uint8_t* at) { return static_cast<int32_t>(LoadLE32(at)); }

// The reason a record read from a stream cannot be a picture; null when it
// can.
const char* Refusal(const TQelPictureBase& r) {
  if (r.width < 0 || r.height < 0) return "the picture has a negative size";
  if (r.width > ps::kMaxSide || r.height > ps::kMaxSide) return "the picture is larger than a stream may hold";
  // Three bytes a pixel: a width of 100 needs at least 300. With the width known not to be
  // negative, this turns away negative line sizes too.
  if (int64_t{r.linesize[0]} < int64_t{3} * r.width) return "the line size does not hold a row of pixels";
  if (int64_t{r.linesize[0]} * r.height > ps::kMaxRowBytes) return "the rows are larger than a stream may hold";
  if (r.blend_mode < BM_ALPHAIGNORE || r.blend_mode > BM_ALPHAPLUS) return "the blend mode is unknown";
  if (r.structure < IMAGESTRUCTURE_COMPLETE || r.structure > IMAGESTRUCTURE_BOTTOMFIELD)
    return "the image structure is unknown";
  return nullptr;
}

}  // namespace

// Fields go to fixed offsets one by one, so the layout does not depend on the compiler's padding
// or the machine's byte order.
void EncodePictureRecord(const TQelPictureBase& pic, uint8_t (&out)[ps::kRecordSize]) {
  std::memset(out, 0, sizeof out);  // the plane addresses stay zero
  for (int p = 0; p < 4; ++p) PutInt(out + ps::kLinesize + 4 * p, pic.linesize[p]);
  PutInt(out + ps::kWidth, pic.width);
  PutInt(out + ps::kHeight, pic.height);
  out[ps::kMainAlpha] = pic.main_alpha;
  PutInt(out + ps::kBlendMode, pic.blend_mode);
  out[ps::kOwnBuffer] = pic.own_buffer ? 1 : 0;
  PutInt(out + ps::kPixelFormat, pic.pixel_format);
  PutInt(out + ps::kBufferSize, pic.buffer_size);
  PutDouble(out + ps::kSampleAspectRatio, pic.sample_aspect_ratio);
  PutDouble(out + ps::kTimestamp, pic.timestamp);
  PutDouble(out + ps::kDuration, pic.duration);
  PutInt(out + ps::kStructure, pic.structure);
}

TQelPictureBase DecodePictureRecord(const uint8_t (&in)[ps::kRecordSize]) {
  TQelPictureBase r{};
  for (int p = 0; p < 4; ++p) r.linesize[p] = GetInt(in + ps::kLinesize + 4 * p);
  r.width = GetInt(in + ps::kWidth);
  r.height = GetInt(in + ps::kHeight);
  r.main_alpha = in[ps::kMainAlpha];
  r.blend_mode = static_cast<EBlendingMode>(GetInt(in + ps::kBlendMode));
  // The stored flag is not taken over, since a decoded record has no planes; LoadPictureStream
  // sets it once a buffer exists.
  r.own_buffer = false;
  r.pixel_format = static_cast<EPixelFormat>(GetInt(in + ps::kPixelFormat));
  r.buffer_size = GetInt(in + ps::kBufferSize);
  r.sample_aspect_ratio = GetDouble(in + ps::kSampleAspectRatio);
  r.timestamp = GetDouble(in + ps::kTimestamp);
  r.duration = GetDouble(in + ps::kDuration);
  r.structure = static_cast<EImageStructure>(GetInt(in + ps::kStructure));
  return r;
}

bool SavePictureStream(TStream& S, const TQelPictureBase& rgb24, E_QelGraphicFormat format, std::string* error) {
  // Other formats write nothing and count as success.
  if (format != VGF_RAW && format != VGF_BZIP) return true;
  // An empty picture is stored as header and record alone, whatever its pixel format.
  const bool empty = rgb24.width == 0 || rgb24.height == 0;
  if (!empty && (rgb24.pixel_format != PFMT_RGB24 || !rgb24.data[0] ||
                 int64_t{rgb24.linesize[0]} < int64_t{3} * rgb24.width || rgb24.width < 0 || rgb24.height < 0)) {
    SetError(error, "only a picture in RGB24 is written to a picture stream");
    return false;
  }
  S.SetPosition(0);
  // Written past the sink, so the header stays uncompressed and a reader can tell the two forms
  // apart by it.
  if (S.Write(format == VGF_RAW ? ps::kRawHeader : ps::kZipHeader, ps::kHeaderSize) != ps::kHeaderSize) {
    SetError(error, "the stream took fewer bytes than it was given");
    return false;
  }
  TSink sink(S, format == VGF_BZIP);
  uint8_t record[ps::kRecordSize];
  EncodePictureRecord(rgb24, record);
  bool ok = sink.Put(record, sizeof record);
  if (!empty) {
    // The bytes after a row's pixels are written as zeros: whatever the
    // memory held there stays out of the file.
    const int64_t pixels = int64_t{3} * rgb24.width, gap = rgb24.linesize[0] - pixels;
    // A width of 101 has 303 pixel bytes; with a line size of 304 the gap is 1 zero byte a row. No
    // gap leaves this vector empty, and the inner loop, which steps by its size, is then not
    // entered.
    std::vector<uint8_t> zeros(static_cast<size_t>(std::min<int64_t>(gap, kChunk)));
    for (int32_t y = 0; ok && y < rgb24.height; ++y) {
      ok = sink.Put(rgb24.data[0] + int64_t{y} * rgb24.linesize[0], pixels);
      for (int64_t left = gap; ok && left > 0; left -= static_cast<int64_t>(zeros.size()))
        ok = sink.Put(zeros.data(), std::min<int64_t>(left, static_cast<int64_t>(zeros.size())));
    }
  }
  ok = ok && sink.Finish();
  if (!ok) SetError(error, sink.Error());
  return ok;
}

// The picture is freed first, so each early return leaves it empty. Known tells whether the header
// was recognised and Error why reading failed; Known with no Error and an empty picture means
// another pixel format or a stored empty picture.
TPictureStreamLoad LoadPictureStream(TStream& S, TQelPictureBase& pic) {
  TPictureStreamLoad result;
  pic.free(true);
  S.SetPosition(0);
  char header[ps::kHeaderSize];
  if (S.Read(header, ps::kHeaderSize) != ps::kHeaderSize) return result;
  if (std::memcmp(header, ps::kRawHeader, ps::kHeaderSize) == 0) {
    result.Format = VGF_RAW;
  } else if (std::memcmp(header, ps::kZipHeader, ps::kHeaderSize) == 0) {
    result.Format = VGF_BZIP;
  } else {
    return result;
  }
  result.Known = true;

  TSource source(S, result.Format == VGF_BZIP);
  uint8_t bytes[ps::kRecordSize];
  if (!source.Get(bytes, sizeof bytes, result.Error)) return result;
  const TQelPictureBase record = DecodePictureRecord(bytes);
  if (record.pixel_format != ps::kStreamPixelFormat) return result;  // another format: an empty picture
  if (const char* why = Refusal(record)) {
    result.Error = why;
    return result;
  }
  if (record.width == 0 || record.height == 0) return result;  // a stored empty picture

  const int64_t rows = int64_t{record.linesize[0]} * record.height;
  const int64_t left = source.RawLeft();
  // Compared before the buffer is made, so a short stream that claims many rows costs no
  // allocation. An unknown length, -1, passes and a shortage is found while reading.
  if (left >= 0 && left < rows) {
    result.Error = "the stream ends before the picture does";
    return result;
  }
  // The stored line size becomes the row length in memory, so the rows and their padding can be
  // read in one block.
  if (!pic.alloc_buffer(record.linesize[0], record.height)) {
    result.Error = "no memory for the picture";
    return result;
  }
  if (!source.Get(pic.data[0], rows, result.Error) || !source.End(result.Error)) {
    pic.free(true);
    return result;
  }
  // The record's own fields, with the planes this reader made.
  uint8_t* const block = pic.data[0];
  // Overwrites data[0] and clears own_buffer, which is why the block's address was kept aside and
  // both are set again below.
  pic = record;
  pic.data[0] = block;
  pic.linesize[1] = pic.linesize[2] = pic.linesize[3] = 0;
  pic.buffer_size = static_cast<int32_t>(rows);
  pic.own_buffer = true;
  // NaN is caught by isfinite; the comparison with 0 alone would let it through.
  if (!std::isfinite(pic.sample_aspect_ratio) || pic.sample_aspect_ratio < 0) pic.sample_aspect_ratio = 0;
  return result;
}

}  // namespace qel
