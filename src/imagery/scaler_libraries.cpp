/*
 * Keeps one process-wide record of the two optional scaling libraries: their file names, loaded
 * modules, entry points and the format numbers libswscale uses. Loading fills the record, the
 * query functions read it, and unloading resets it while leaving the file names as set. A library
 * that fails to load is logged and reported as absent, which does not stop the other from loading.
 * Nothing here takes a lock around these changes, so loading, unloading or changing file names
 * must not overlap with use on another thread.
 */
#include "imagery/scaler_libraries.h"

#include <array>
#include <cstring>

#include "common/debug_output.h"
#include "ffmpeg/ffmpeg_format_names.h"
#include "imagery/row/bit_rows.h"
#include "platform/module_loader.h"

namespace qel {

namespace {

struct TScalerLibraries {
  TScalerLibraryFiles files;
  TModule qel_module;
  TQelScalerEntries qel;
  bool qel_loaded = false;
  TSwscaleLibrary sws;
  // The loaded FFmpeg's number of each of our formats, -1 where refused.
  std::array<int32_t, kPixelFormatCount> sws_formats{};
};

// The function-local static is built on first call, so start-up code in other units can use it
// whatever the initialization order.
TScalerLibraries& Libraries() {
  static TScalerLibraries libraries;
  return libraries;
}

// Formats whose bytes do not mean what FFmpeg's format of the same name
// means, or that hold no pixels at all.
bool RefusedBySwscale(EPixelFormat f) {
  const TPixelFormatInformation& fi = PixelFormatInfo(f);
  // FFmpeg's rgb4 and bgr4 keep the first pixel in the high nibble.
  const bool nibbles_differ = fi.sub_byte && fi.bpp == 4 && BitOrderOf(4) != TBitOrder::MsbFirst;
  return fi.pixel_type == PT_HW || nibbles_differ || fi.ff_pixfmt < 0;
}

bool LoadQelScaler(TScalerLibraries& l) {
  if (l.qel_loaded) return true;
  if (!l.qel_module.Load(l.files.QelScaler)) {
    DebugOutputFmt("Scaler: %s not loaded (%s); its scalers use their built-in fallbacks", l.files.QelScaler,
                   l.qel_module.Error());
    return false;
  }
  // Symbols are collected in a local, so the shared entries are replaced only once all four were
  // found.
  TQelScalerEntries e;
  e.qels_freeContext = reinterpret_cast<Tsws_freeContext>(l.qel_module.Symbol("qels_freeContext"));
  e.qels_getContext = reinterpret_cast<Tsws_getContext>(l.qel_module.Symbol("qels_getContext"));
  e.qels_scale = reinterpret_cast<Tsws_scale>(l.qel_module.Symbol("qels_scale"));
  e.ResizeBitmap32omp = l.qel_module.Symbol("ResizeBitmap32omp");
  const char* missing = e.qels_freeContext == nullptr    ? "qels_freeContext"
                        : e.qels_getContext == nullptr   ? "qels_getContext"
                        : e.qels_scale == nullptr        ? "qels_scale"
                        : e.ResizeBitmap32omp == nullptr ? "ResizeBitmap32omp"
                                                         : nullptr;
  if (missing != nullptr) {
    DebugOutputFmt("Scaler: %s lacks %s and is not used; its scalers use their built-in fallbacks", l.files.QelScaler,
                   missing);
    // qel_loaded is still false here, so a later call tries the file again from the start.
    l.qel_module.Free();
    return false;
  }
  l.qel = e;
  l.qel_loaded = true;
  return true;
}

// The name a loaded FFmpeg gives the format: the two 1-bit formats were
// renamed since the generation our table keeps (every other name it can take
// is unchanged).
const char* SwscaleFormatName(EPixelFormat pf) {
  const char* name = PixelFormatName(PixelFormatInfo(pf).ff_pixfmt);
  if (std::strcmp(name, "monowhite") == 0) return "monow";
  if (std::strcmp(name, "monoblack") == 0) return "monob";
  return name;
}

bool LoadSwscale(TScalerLibraries& l) {
  if (l.sws.Loaded()) return true;
  if (!l.sws.Load(l.files.Swscale)) {
    DebugOutputFmt("Scaler: %s not loaded (%s); its scalers use their built-in fallbacks", l.files.Swscale,
                   l.sws.Error());
    return false;
  }
  for (int32_t f = 0; f < kPixelFormatCount; ++f) {
    const auto pf = static_cast<EPixelFormat>(f);
    // Numbers are looked up by name because FFmpeg's enum values can differ between its builds.
    // The refusal test comes first, so a negative ff_pixfmt never reaches the name lookup.
    l.sws_formats[f] = RefusedBySwscale(pf) ? -1 : l.sws.PixelFormatByName(SwscaleFormatName(pf));
  }
  return true;
}

}  // namespace

// Only stores the names: a library already loaded stays in use until it is unloaded and loaded
// again.
TScalerLibraryFiles SetScalerLibraryFiles(const TScalerLibraryFiles& files) {
  TScalerLibraryFiles previous = Libraries().files;
  Libraries().files = files;
  return previous;
}

// Returns a bit mask: 2 for the first library, 4 for libswscale, so 6 means both and 0 neither.
// Libraries already loaded count too, and repeating the call is harmless.
int32_t LoadScalerLibraries() {
  TScalerLibraries& l = Libraries();
  return (LoadQelScaler(l) ? 2 : 0) + (LoadSwscale(l) ? 4 : 0);
}

void UnloadScalerLibraries() {
  TScalerLibraries& l = Libraries();
  // Entries and flag are cleared before the module is freed, since the addresses point into it.
  // Copies taken earlier by callers become invalid.
  l.qel = {};
  l.qel_loaded = false;
  l.qel_module.Free();
  l.sws.Unload();
  l.sws_formats.fill(-1);
}

bool QelScalerLoaded() { return Libraries().qel_loaded; }
bool SwscaleLoaded() { return Libraries().sws.Loaded(); }

const TQelScalerEntries& QelScalerEntries() { return Libraries().qel; }
const TSwscaleLibrary& SwscaleLibrary() { return Libraries().sws; }

// Comes straight from the format table, so it answers even when no library is loaded.
int32_t QelScalerPixelFormat(EPixelFormat f) { return IsPixelFormat(f) ? PixelFormatInfo(f).ff_pixfmt : -1; }

int32_t SwscalePixelFormat(EPixelFormat f) {
  const TScalerLibraries& l = Libraries();
  // The Loaded test matters because sws_formats starts out as zeros, not -1, before the first
  // load.
  return l.sws.Loaded() && IsPixelFormat(f) ? l.sws_formats[f] : -1;
}

namespace detail {

void StartScalerUnit() { LoadScalerLibraries(); }
void FinishScalerUnit() { UnloadScalerLibraries(); }

}  // namespace detail

}  // namespace qel
