#include "imagery/convert/color_converters.h"

#include <algorithm>

#include "common/debug_output.h"
#include "imagery/picture_base.h"

namespace qel {

TColorConverterBase::TColorConverterBase(EPixelFormat src_pix_fmt, EPixelFormat dst_pix_fmt)
    : src_pix(src_pix_fmt),
      dst_pix(dst_pix_fmt),
      SrcXShift(PixelFormatInfo(src_pix_fmt).x_chroma_shift),
      SrcYShift(PixelFormatInfo(src_pix_fmt).y_chroma_shift),
      DstXShift(PixelFormatInfo(dst_pix_fmt).x_chroma_shift),
      DstYShift(PixelFormatInfo(dst_pix_fmt).y_chroma_shift) {}

void TColorConverterBase::Convert(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                                  int32_t StripeSize) const {
  if (!convert_) return;
  // The routines walk rows by the records' sizes and line sizes and test
  // nothing per pixel: a record that does not hold what it describes is
  // refused whole.
  const bool src_fits = src.fits(src.width, src.height, src_pix);
  if (!src_fits || !dst.fits(dst.width, dst.height, dst_pix)) {
    const TQelPictureBase& bad = src_fits ? dst : src;
    DebugOutputFmt("Conversion %s -> %s: nothing converted, the %s does not hold the %dx%d picture it describes",
                   PixelFormatName(src_pix), PixelFormatName(dst_pix), src_fits ? "destination" : "source", bad.width,
                   bad.height);
    return;
  }
  // Nothing to convert in a picture of no pixels (its planes may be null).
  if (std::min(src.width, dst.width) == 0 || std::min(src.height, dst.height) == 0) return;
  convert_(src, dst, StartLine, StripeSize);
  ConvertPartialGroups(src, dst, StartLine, StripeSize);
}

namespace {

// The class list changes only during start-up and shutdown; the lock makes
// a late registration (a test's) safe too. The run list has a lock of its
// own, so a slow converter construction does not hold up lookups. Lock
// order: run_mutex, then class_mutex.
struct TRegistry {
  std::mutex class_mutex;
  std::vector<const TColorConverterClass*> classes;
  std::mutex run_mutex;
  std::vector<std::unique_ptr<TColorConverterBase>> run_list;
};

TRegistry& Registry() {
  static TRegistry r;
  return r;
}

}  // namespace

bool TColorConverters::RegisterConverter(const TColorConverterClass* AConverter) {
  if (!AConverter) return false;
  TRegistry& r = Registry();
  std::lock_guard lock(r.class_mutex);
  if (std::find(r.classes.begin(), r.classes.end(), AConverter) != r.classes.end()) return false;
  r.classes.push_back(AConverter);
  return true;
}

bool TColorConverters::UnRegisterConverter(const TColorConverterClass* AConverter) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.class_mutex);
  const auto it = std::find(r.classes.begin(), r.classes.end(), AConverter);
  if (it == r.classes.end()) return false;
  r.classes.erase(it);
  return true;
}

const TColorConverterClass* TColorConverters::ConverterClass(EPixelFormat Src, EPixelFormat Dst) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.class_mutex);
  for (const TColorConverterClass* c : r.classes)
    if (c->CanConvert(Src, Dst)) return c;
  return nullptr;
}

bool TColorConverters::CanConvert(EPixelFormat Src, EPixelFormat Dst) { return ConverterClass(Src, Dst) != nullptr; }

std::unique_ptr<TColorConverterBase> TColorConverters::Converter(EPixelFormat Src, EPixelFormat Dst) {
  const TColorConverterClass* c = ConverterClass(Src, Dst);
  return c ? c->Create(Src, Dst, 0.0f, 1.0f, 1.0f, BT601_7_2011) : nullptr;
}

std::vector<const TColorConverterClass*> TColorConverters::Classes() {
  TRegistry& r = Registry();
  std::lock_guard lock(r.class_mutex);
  return r.classes;
}

bool TColorConverters::get_cached(EPixelFormat src, EPixelFormat dst, TColorConverterBase*& CC) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.run_mutex);
  for (const auto& c : r.run_list)
    if (c->source_pix() == src && c->destination_pix() == dst) {
      CC = c.get();
      return true;
    }
  std::unique_ptr<TColorConverterBase> made = Converter(src, dst);
  if (!made || !made->Ready()) {
    CC = nullptr;
    return false;
  }
  CC = made.get();
  r.run_list.push_back(std::move(made));
  return true;
}

void TColorConverters::Free() {
  TRegistry& r = Registry();
  std::lock_guard run(r.run_mutex);
  r.run_list.clear();
  std::lock_guard classes(r.class_mutex);
  r.classes.clear();
}

}  // namespace qel
