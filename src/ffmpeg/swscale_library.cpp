#include "ffmpeg/swscale_library.h"

namespace qel {

namespace {

// libavutil's log levels: nothing is printed below AV_LOG_QUIET's.
constexpr int kAvLogQuiet = -8;

template <typename F>
F EntryPoint(const TModule& m, const char* name) {
  return reinterpret_cast<F>(m.Symbol(name));
}

}  // namespace

bool TSwscaleLibrary::Load(const std::string& file) {
  Unload();
  if (!module_.Load(file)) {
    error_ = module_.Error();
    return false;
  }
  const auto get_context = EntryPoint<Tsws_getContext>(module_, "sws_getContext");
  const auto scale = EntryPoint<Tsws_scale>(module_, "sws_scale");
  const auto free_context = EntryPoint<Tsws_freeContext>(module_, "sws_freeContext");
  // Reached through the library's own dependencies: its libavutil.
  av_get_pix_fmt_ = EntryPoint<int (*)(const char*)>(module_, "av_get_pix_fmt");
  const char* missing = get_context == nullptr ? "sws_getContext"
                        : scale == nullptr     ? "sws_scale"
                        : free_context == nullptr ? "sws_freeContext"
                        : av_get_pix_fmt_ == nullptr ? "av_get_pix_fmt"
                                                     : nullptr;
  if (missing != nullptr) {
    error_ = file + " lacks " + missing;
    Unload();
    return false;
  }
  // FFmpeg prints its warnings to stderr by default; the scaler reports
  // what it needs through its own channel.
  if (const auto set_level = EntryPoint<void (*)(int)>(module_, "av_log_set_level")) set_level(kAvLogQuiet);
  sws_getContext = get_context;
  sws_scale = scale;
  sws_freeContext = free_context;
  error_.clear();
  return true;
}

void TSwscaleLibrary::Unload() {
  sws_getContext = nullptr;
  sws_scale = nullptr;
  sws_freeContext = nullptr;
  av_get_pix_fmt_ = nullptr;
  module_.Free();
}

int32_t TSwscaleLibrary::PixelFormatByName(const char* name) const {
  if (av_get_pix_fmt_ == nullptr || name == nullptr || *name == '\0') return -1;
  return av_get_pix_fmt_(name);
}

}  // namespace qel
