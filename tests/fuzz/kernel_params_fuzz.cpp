// fuzz-link: qel_imagery
// Kernel parameters from text and the banks built with them. The first six
// bytes pick the kernel, the source and destination sizes, the lanes a
// descriptor and the weight scale; the rest are "ClassName.Prop=value" lines
// loaded into the kernel. Whatever the values, a bank is either refused
// (empty) or every filter's weights add up to exactly 1 << bits, with its
// positions inside the source and its taps inside the reservation.
#include <cstddef>
#include <cstdint>
#include <string>

#include "imagery/resample/resamplers.h"

namespace {

using namespace qel;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const int id = data[0] % kKernelCount;
  const int32_t src = 1 + (data[1] | ((data[2] & 0x0F) << 8));  // 1 ... 4096
  const int32_t dst = data[3] | ((data[4] & 0x03) << 8);        // 0 ... 1023
  const int32_t fpd = 1 + (data[5] & 7);
  const uint8_t bits = (data[5] & 8) ? 8 : 6;
  const auto kernel = KernelClasses[id].Create();
  TStringList lines;
  lines.SetText(std::string(reinterpret_cast<const char*>(data) + 6, size - 6));
  kernel->SetParameters(&lines);
  if (data[4] & 0x80) kernel->SetWidth_Clip(data[4] & 0x0F);

  TFilterBank bank;
  const float scale = static_cast<float>(dst) / static_cast<float>(src);
  const int32_t first = 3, last = first + src - 1;
  if (!BuildFilterBank(first, last, dst, scale, *kernel, 4, fpd, bank, bits) || bank.filters == nullptr) {
    Check(bank.filters == nullptr);
    return 0;
  }
  for (int32_t i = 0; i < dst; ++i) {
    const int32_t d = i / bank.filter_per_desc, lane = i % bank.filter_per_desc;
    Check(bank.filters[d].max_tap >= 1 && bank.filters[d].max_tap <= bank.filter_tap_count);
    int32_t sum = 0;
    for (int32_t t = 0; t < bank.filters[d].max_tap; ++t) {
      const int32_t p = bank.Position(d, t, lane), w = bank.Weight(d, t, lane);
      // Slots beyond a lane's own taps read position 0 with weight 0.
      Check((p == 0 && w == 0) || (p % 4 == 0 && p >= 4 * first && p <= 4 * last));
      sum += w;
    }
    Check(sum == 1 << bits);
  }
  return 0;
}
