// The plug-in is compiled as a static one: its entry point is registered by
// the graphic-format unit rather than looked up in a plug-in folder.
#define QT_STATICPLUGIN
#include "imagery_qt/qel_image_plugin.h"

#include <QtPlugin>

#include <atomic>
#include <cstring>

#include "imagery/picture_stream.h"
#include "imagery_qt/device_stream.h"
#include "imagery_qt/picture_view.h"
#include "imagery_qt/qel_graphic.h"

namespace qel {

namespace {

std::atomic<bool> g_registered{false};
bool g_imported = false;

}  // namespace

bool TQelImageIOHandler::CanRead(QIODevice* device) {
  if (!device || !device->isReadable()) return false;
  const QByteArray head = device->peek(picture_stream::kHeaderSize);
  return head.size() == picture_stream::kHeaderSize &&
         (std::memcmp(head.constData(), picture_stream::kRawHeader, picture_stream::kHeaderSize) == 0 ||
          std::memcmp(head.constData(), picture_stream::kZipHeader, picture_stream::kHeaderSize) == 0);
}

bool TQelImageIOHandler::canRead() const {
  if (!CanRead(device())) return false;
  setFormat(kQelGraphicExtension);
  return true;
}

bool TQelImageIOHandler::read(QImage* image) {
  if (!image || !CanRead(device())) return false;
  TDeviceStream stream(device());
  TQelGraphic graphic;
  if (!graphic.LoadFromStream(stream) || graphic.Empty()) return false;
  *image = PictureView(graphic.Picture().picture(), false).copy();
  return !image->isNull();
}

bool TQelImageIOHandler::write(const QImage& image) {
  if (image.isNull() || !device() || !device()->isWritable()) return false;
  TQelGraphic graphic;
  graphic.Picture().Assign(image, PFMT_RGB24, false);
  if (graphic.Empty()) return false;
  graphic.SaveFormat = sub_type_ == "raw" ? VGF_RAW : VGF_BZIP;
  TDeviceStream stream(device());
  return graphic.SaveToStream(stream);
}

bool TQelImageIOHandler::supportsOption(ImageOption option) const {
  return option == SubType || option == SupportedSubTypes;
}

QVariant TQelImageIOHandler::option(ImageOption option) const {
  if (option == SubType) return sub_type_;
  if (option == SupportedSubTypes) return QVariant::fromValue(QList<QByteArray>{"zip", "raw"});
  return {};
}

void TQelImageIOHandler::setOption(ImageOption option, const QVariant& value) {
  if (option == SubType) {
    const QByteArray v = value.toByteArray().toLower();
    if (v == "zip" || v == "raw") sub_type_ = v;
  }
}

QImageIOPlugin::Capabilities TQelImageIOPlugin::capabilities(QIODevice* device, const QByteArray& format) const {
  if (!g_registered) return {};
  if (format == kQelGraphicExtension) return CanRead | CanWrite;
  if (!format.isEmpty()) return {};
  Capabilities caps;
  if (TQelImageIOHandler::CanRead(device)) caps |= CanRead;
  return caps;
}

QImageIOHandler* TQelImageIOPlugin::create(QIODevice* device, const QByteArray& format) const {
  if (!g_registered) return nullptr;
  auto* handler = new TQelImageIOHandler;  // QImageReader and QImageWriter own their handler
  handler->setDevice(device);
  handler->setFormat(format.isEmpty() ? QByteArray(kQelGraphicExtension) : format);
  return handler;
}

}  // namespace qel

// The plug-in's entry point, qt_static_plugin_TQelImageIOPlugin(), from moc.
#include "moc_qel_image_plugin.cpp"

namespace qel {

void RegisterQelGraphicFormat() {
  // Qt keeps static plug-ins for the life of the process: the entry point is
  // handed over once, and the flag says whether the format is offered.
  if (!g_imported) {
    qRegisterStaticPluginFunction(qt_static_plugin_TQelImageIOPlugin());
    g_imported = true;
  }
  g_registered = true;
}

void UnregisterQelGraphicFormat() { g_registered = false; }

bool QelGraphicFormatRegistered() { return g_registered; }

}  // namespace qel
