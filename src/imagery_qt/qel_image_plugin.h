#pragma once
// The "qel" image format ("QEL Graphic Object") for Qt's image readers and
// writers: a static image plug-in whose handler reads and writes the picture
// stream through TQelGraphic. The graphic-format unit registers it at
// start-up (RegisterQelGraphicFormat); after that unit's shutdown the
// plug-in offers nothing, which is what unregistering means for Qt's static
// plug-ins, which cannot be removed.
//
// Reading gives an RGB888 image; writing takes any image and stores it as
// the zip form, or as the raw form with the sub-type "raw".
//
// Thread rules: registration on one thread at start-up and shutdown; the
// handlers follow QImageReader's and QImageWriter's rules.
#include <QImageIOHandler>
#include <QImageIOPlugin>

namespace qel {

inline constexpr char kQelGraphicExtension[] = "qel";
inline constexpr char kQelGraphicDescription[] = "QEL Graphic Object";

class TQelImageIOHandler : public QImageIOHandler {
 public:
  bool canRead() const override;
  bool read(QImage* image) override;
  bool write(const QImage& image) override;
  bool supportsOption(ImageOption option) const override;
  QVariant option(ImageOption option) const override;
  void setOption(ImageOption option, const QVariant& value) override;

  // Whether the device's next bytes are a picture stream header (the device
  // stays where it is).
  static bool CanRead(QIODevice* device);

 private:
  QByteArray sub_type_ = "zip";
};

class TQelImageIOPlugin : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "qel_image_plugin.json")

 public:
  Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
  QImageIOHandler* create(QIODevice* device, const QByteArray& format = QByteArray()) const override;
};

// The graphic-format unit's steps.
void RegisterQelGraphicFormat();
void UnregisterQelGraphicFormat();
// Whether the format is offered now.
bool QelGraphicFormatRegistered();

}  // namespace qel
