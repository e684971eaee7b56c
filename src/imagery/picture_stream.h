#pragma once
// The picture stream: a picture in RGB24 behind one of two 21-byte headers,
// raw or zlib-compressed (picture_stream_format.h gives the layout). The
// graphic class (imagery_qt/qel_graphic.h) converts its picture to RGB24 and
// hands it here; this unit only writes and reads the bytes.
//
// The reader takes nothing from the stream on trust: the record's sizes are
// checked (positive, at most kMaxSide a side, a line size holding the
// pixels, rows within kMaxRowBytes, all in 64 bits), its buffer size is
// ignored, its plane addresses are dropped and the other line sizes zeroed,
// the compressed rows are inflated only up to the size the record names,
// and a raw stream shorter than that is refused before memory is taken. Any
// failure gives an empty picture and the reason.
//
// Thread rules: none of its own; one thread uses a stream at a time.
#include <cstdint>
#include <string>

#include "imagery/picture_base.h"
#include "imagery/picture_stream_format.h"
#include "rtl/stream.h"

namespace qel {

enum E_QelGraphicFormat : int32_t {
  VGF_RAW = 0,   // uncompressed
  VGF_BZIP = 1,  // one zlib stream after the header
};

// Writes header, record and rows of an RGB24 picture (or of an empty record,
// which then has no rows) from position 0 of S. A format other than the two
// writes nothing and succeeds. False when S took fewer bytes than it was
// given, the picture is not RGB24, or zlib failed; error says which.
bool SavePictureStream(TStream& S, const TQelPictureBase& rgb24, E_QelGraphicFormat format,
                       std::string* error = nullptr);

struct TPictureStreamLoad {
  bool Known = false;  // the stream starts with one of the two headers
  E_QelGraphicFormat Format = VGF_RAW;
  std::string Error;  // why the stream was refused; empty when it was not
};

// Reads a picture from position 0 of S into pic, which is released first.
// pic owns the rows it holds. An unknown header or a record of another
// format gives an empty picture without an error, as does a stored empty
// picture; every other failure gives an empty picture and Error.
TPictureStreamLoad LoadPictureStream(TStream& S, TQelPictureBase& pic);

// The record's 82 bytes, field by field, plane addresses zero.
void EncodePictureRecord(const TQelPictureBase& pic, uint8_t (&out)[picture_stream::kRecordSize]);
// A record from its 82 bytes, plane addresses null, owning nothing.
TQelPictureBase DecodePictureRecord(const uint8_t (&in)[picture_stream::kRecordSize]);

}  // namespace qel
