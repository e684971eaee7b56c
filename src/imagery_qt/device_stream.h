#pragma once
// A TStream over a QIODevice, for the picture stream's codec: position 0 is
// where the device stood when the stream was made, so that a picture stream
// inside a larger file reads from its own start. A sequential device can
// only stay where it is; a seek elsewhere gives -1.
//
// Thread rules: as for the device.
#include <QIODevice>

#include "rtl/stream.h"

namespace qel {

class TDeviceStream : public TStream {
 public:
  explicit TDeviceStream(QIODevice* device) : device_(device), origin_(device->pos()) {}

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override;

 private:
  QIODevice* device_;
  int64_t origin_;
};

}  // namespace qel
