#include "common/thread_list.h"

namespace qel {

int32_t qel_list_grow_capacity(int32_t capacity) {
  if (capacity > 64) return capacity + capacity / 4;
  if (capacity > 8) return capacity + 16;
  return capacity + 4;
}

}  // namespace qel
