// fuzz-link: qel_imagery_qt Qt6::Gui
// The "qel" image format's Qt handler over hostile bytes: the stream after
// a few bytes of something else, on a device that can seek and on one that
// cannot, through the handler, the plug-in and QImageReader. canRead peeks
// and leaves the device where it was, and says yes exactly for the two
// stream headers; a read succeeds only then, with an RGB888 image of the
// reader's limits that survives writing and reading in both forms; the
// device adapter's seeks land where they say or fail with -1.
//
// Bytes: 0 the flags (bits 0-3 the bytes before the stream, bit 4 a
// sequential device, bit 5 QImageReader, bit 6 the raw form on writing),
// 1-2 a seek of the adapter, the rest the device's bytes after the prefix.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imagery/picture_stream_format.h"
#include "imagery_qt/device_stream.h"
#include "imagery_qt/imagery_qt_units.h"
#include "imagery_qt/qel_image_plugin.h"

namespace {

using namespace qel;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Bytes handed out once, in order, as a pipe or a socket does.
class TPipe : public QIODevice {
 public:
  explicit TPipe(const QByteArray& bytes) : bytes_(bytes) {}
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return bytes_.size() - at_ + QIODevice::bytesAvailable(); }

 protected:
  qint64 readData(char* data, qint64 most) override {
    const qint64 n = std::min(most, bytes_.size() - at_);
    std::memcpy(data, bytes_.constData() + at_, static_cast<size_t>(n));
    at_ += n;
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray bytes_;
  qint64 at_ = 0;
};

bool HeaderAt(const QByteArray& bytes, qsizetype at) {
  namespace ps = picture_stream;
  if (bytes.size() - at < ps::kHeaderSize) return false;
  return std::memcmp(bytes.constData() + at, ps::kRawHeader, ps::kHeaderSize) == 0 ||
         std::memcmp(bytes.constData() + at, ps::kZipHeader, ps::kHeaderSize) == 0;
}

// The image written in one form and read back.
QImage RoundTrip(const QImage& image, bool raw) {
  QByteArray stored;
  QBuffer out(&stored);
  out.open(QIODevice::WriteOnly);
  TQelImageIOHandler writer;
  writer.setDevice(&out);
  writer.setOption(QImageIOHandler::SubType, raw ? QByteArray("raw") : QByteArray("zip"));
  Check(writer.write(image));
  out.close();
  QBuffer in(&stored);
  in.open(QIODevice::ReadOnly);
  TQelImageIOHandler reader;
  reader.setDevice(&in);
  QImage back;
  Check(reader.read(&back));
  return back;
}

// The adapter's seek, then a read that must find the bytes at the new place.
void Adapter(QIODevice& device, const QByteArray& bytes, int prefix, uint8_t how, uint8_t amount) {
  const qint64 origin = device.pos();
  TDeviceStream stream(&device);
  Check(stream.Position() == 0);
  const auto origin_kind = static_cast<TSeekOrigin>(how % 3);
  const int64_t offset = static_cast<int8_t>(amount) * 7;
  const int64_t at = stream.Seek(offset, origin_kind);
  Check(at == -1 || (at >= 0 && device.pos() == origin + at));
  char read[64];
  const int32_t n = stream.Read(read, how % 65);
  Check(n >= 0 && n <= how % 65);
  if (at >= 0) Check(QByteArray(read, n) == bytes.mid(prefix + at, how % 65));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TUnitsScope units(ImageryQtUnits());
  static const auto quiet = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  (void)quiet;  // Qt's warnings on seeks past the end would drown the fuzzer's lines
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  const int prefix = flags & 15;
  QByteArray bytes(prefix, 'x');
  bytes.append(reinterpret_cast<const char*>(data) + 3, static_cast<qsizetype>(size - 3));
  const bool header = HeaderAt(bytes, prefix);

  QBuffer seekable(&bytes);
  TPipe pipe(bytes);
  QIODevice& device = flags & 16 ? static_cast<QIODevice&>(pipe) : seekable;
  device.open(QIODevice::ReadOnly);
  if (prefix > 0) Check(device.read(prefix).size() == prefix);
  const qint64 start = device.pos();

  if (flags & 32) {
    QImageReader reader(&device, kQelGraphicExtension);
    reader.setAutoDetectImageFormat(false);  // this format's handler alone
    const QImage image = reader.read();
    Check(image.isNull() || header);
    return 0;
  }

  TQelImageIOPlugin plugin;
  Check(((plugin.capabilities(&device, QByteArray()) & QImageIOPlugin::CanRead) != 0) == header);
  Check(device.pos() == start);
  QImageIOHandler* made = plugin.create(&device, kQelGraphicExtension);
  Check(made != nullptr);
  Check(made->canRead() == header);
  Check(device.pos() == start);
  delete made;

  TQelImageIOHandler handler;
  handler.setDevice(&device);
  QImage image;
  const bool read = handler.read(&image);
  Check(!read || header);
  if (read) {
    namespace ps = picture_stream;
    Check(!image.isNull() && image.format() == QImage::Format_RGB888);
    Check(image.width() <= ps::kMaxSide && image.height() <= ps::kMaxSide);
    const QImage back = RoundTrip(image, flags & 64);
    Check(back.size() == image.size());
    for (int y = 0; y < image.height(); ++y)
      Check(std::memcmp(back.constScanLine(y), image.constScanLine(y), static_cast<size_t>(3 * image.width())) == 0);
  }

  // The adapter over a fresh device standing after the prefix.
  QBuffer again(&bytes);
  TPipe again_pipe(bytes);
  QIODevice& fresh = flags & 16 ? static_cast<QIODevice&>(again_pipe) : again;
  fresh.open(QIODevice::ReadOnly);
  if (prefix > 0) fresh.read(prefix);
  Check(TQelImageIOHandler::CanRead(&fresh) == header);  // a peek takes nothing
  Adapter(fresh, bytes, prefix, data[1], data[2]);
  return 0;
}
