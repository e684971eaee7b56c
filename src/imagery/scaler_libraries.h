#pragma once
// The two optional scaling libraries of the scaler: the maker's
// libqelscaler.so (absent unless the maker ships it) and libswscale, probed
// by the scaler unit at start-up and released at shutdown.
//
// The maker's library exports qels_getContext, qels_scale, qels_freeContext
// (libswscale's call shapes, formats numbered as our ff_pixfmt column) and
// ResizeBitmap32omp, which is looked up but never called; a library lacking
// any of the four is not used. libswscale takes formats in the numbers of
// the FFmpeg it brought along, mapped by name (SwscalePixelFormat).
//
// A library that is missing or unusable is reported with one line to the
// debugger output; its scalers then use their built-in fallbacks.
//
// Thread rules: LoadScalerLibraries, UnloadScalerLibraries and
// SetScalerLibraryFiles run on one thread while no scaler exists (start-up,
// shutdown, a test between its cases); everything else only reads.
#include <cstdint>
#include <string>

#include "ffmpeg/swscale_library.h"
#include "imagery/pixel_format.h"

namespace qel {

// Where the libraries are loaded from: sonames, or paths (tests).
struct TScalerLibraryFiles {
  std::string QelScaler = "libqelscaler.so";
  std::string Swscale = TSwscaleLibrary::kSoname;
};

// Sets the files the next load opens; returns the previous ones.
TScalerLibraryFiles SetScalerLibraryFiles(const TScalerLibraryFiles& files);

// Loads what is not loaded yet: 2 when the maker's library is loaded, plus 4
// when libswscale is.
int32_t LoadScalerLibraries();
// Frees both libraries and clears their entry points. No scaler may hold a
// library context any more.
void UnloadScalerLibraries();

bool QelScalerLoaded();
bool SwscaleLoaded();

// The maker's entry points (null while it is not loaded).
struct TQelScalerEntries {
  Tsws_getContext qels_getContext = nullptr;
  Tsws_scale qels_scale = nullptr;
  Tsws_freeContext qels_freeContext = nullptr;
  void* ResizeBitmap32omp = nullptr;  // looked up, never called
};
const TQelScalerEntries& QelScalerEntries();
const TSwscaleLibrary& SwscaleLibrary();

// The number the maker's library takes for f: the ff_pixfmt column; -1 when
// f has none.
int32_t QelScalerPixelFormat(EPixelFormat f);
// The number of f in the loaded libswscale's FFmpeg; -1 when f is refused:
// no libswscale, no FFmpeg name, a name the loaded FFmpeg lacks, or a layout
// that differs from FFmpeg's format of that name (hardware surfaces, the
// 4-bit RGB formats' nibble order).
int32_t SwscalePixelFormat(EPixelFormat f);

namespace detail {
void StartScalerUnit();   // LoadScalerLibraries
void FinishScalerUnit();  // UnloadScalerLibraries
}  // namespace detail

}  // namespace qel
