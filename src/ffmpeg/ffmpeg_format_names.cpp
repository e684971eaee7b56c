/*
 * Turns pixel and sample format numbers into names with switches expanded from the header's lists;
 * a number may stand only once in a list, and an unlisted one gives "*invalid*", never null.
 */
#include "ffmpeg/ffmpeg_format_names.h"

namespace qel {

const char* PixelFormatName(int32_t fmt) {
  switch (fmt) {
#define QEL_CASE(number, name) \
  case number:                 \
    return name;
    QEL_FFMPEG_PIXEL_FORMATS(QEL_CASE)
#undef QEL_CASE
    default:
      return "*invalid*";
  }
}

const char* SampleFormatName(int32_t fmt) {
  switch (fmt) {
#define QEL_CASE(number, name) \
  case number:                 \
    return name;
    QEL_FFMPEG_SAMPLE_FORMATS(QEL_CASE)
#undef QEL_CASE
    default:
      return "*invalid*";
  }
}

}  // namespace qel
