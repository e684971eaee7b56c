// The graphic: saving and loading the picture stream with the conversions it
// makes, drawing into its bounds and elsewhere, and the "qel" image format
// through Qt's own readers and writers.
#include "imagery_qt/qel_graphic.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QPluginLoader>
#include <QTemporaryDir>

#include <cstring>
#include <string>
#include <vector>

#include "common/debug_output.h"
#include "imagery/bitmap32.h"
#include "imagery_qt/qel_image_plugin.h"
#include "rtl/memory_stream.h"

namespace qel {
namespace {

// Collects the library's debug lines while a test runs, so that a test can check that a failure
// was reported as well as returned.
class Graphic : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDebugOutputHook([this](const std::string& l) { lines_.push_back(l); });
  }
  // The hook captures this fixture, so it has to be gone before the fixture is destroyed; a later
  // debug line would otherwise be pushed into a dead vector.
  void TearDown() override { SetDebugOutputHook(nullptr); }
  std::vector<std::string> lines_;
};

// Saving changes the graphic itself: a YUV picture is replaced by its RGB24 conversion and keeps
// its timestamp, while a BGRA32 picture is stored as it is. Code that still needs the YUV planes
// must copy them before saving.
TEST_F(Graphic, SavingConvertsToRgb24AndKeepsTheConvertedPicture) {
  TQelGraphic g;
  g.Picture().alloc(16, 8, PFMT_YUV420P);
  g.Picture().Clear(0xFF20C040);
  g.Picture().picture().timestamp = 3.25;
  TMemoryStream s;
  ASSERT_TRUE(g.SaveToStream(s));
  EXPECT_EQ(g.Picture().pixel_format(), PFMT_RGB24);
  EXPECT_EQ(g.Picture().picture().timestamp, 3.25);
  const TBGRA c = g.Picture().picture().pixel_bgra(8, 4);
  // The colour has been to YUV and back, so green is only near 0xC0; the loaded picture below must
  // equal the converted one exactly.
  EXPECT_NEAR(c.G, 0xC0, 3);

  TQelGraphic back;
  // Set to the other value first, so that finding VGF_BZIP afterwards shows that loading takes the
  // save format from the stream.
  back.SaveFormat = VGF_RAW;
  ASSERT_TRUE(back.LoadFromStream(s));
  EXPECT_EQ(back.SaveFormat, VGF_BZIP);
  EXPECT_EQ(back.Width(), 16);
  EXPECT_EQ(back.Picture().picture().pixel_bgra(8, 4), c);
  EXPECT_EQ(back.Picture().picture().timestamp, 3.25);

  TQelGraphic bgra;
  bgra.Picture().alloc(4, 4, PFMT_BGRA32);
  bgra.Picture().Clear(0x80FFFFFF);
  TMemoryStream s2;
  ASSERT_TRUE(bgra.SaveToStream(s2));
  EXPECT_EQ(bgra.Picture().pixel_format(), PFMT_BGRA32);
}

// When the conversion fails, the stream still gets its full length, with zeros for the rows, and
// the graphic keeps its old picture in the same memory. The return value, LastError and a debug
// line naming size and format tell of the failure.
TEST_F(Graphic, AFailedConversionWritesZerosAndKeepsThePicture) {
  TQelGraphic g;
  g.SaveFormat = VGF_RAW;
  g.Picture().alloc(4, 2, PFMT_YUVPAL8);  // no converter reaches RGB24
  // Non-zero samples, so that the zeros found in the stream cannot be the source's own bytes.
  std::memset(g.Picture().picture().data[0], 0xAB, 8);
  uint8_t* const planes = g.Picture().picture().data[0];
  TMemoryStream s;
  EXPECT_FALSE(g.SaveToStream(s));
  EXPECT_NE(g.LastError(), "");
  EXPECT_EQ(g.Picture().pixel_format(), PFMT_YUVPAL8);
  EXPECT_EQ(g.Picture().picture().data[0], planes);
  // The rows begin at byte 103, after the 21-byte signature and 82 further bytes. Two rows of 16
  // bytes follow, though four RGB24 pixels fill only 12, which makes 135 bytes in all.
  ASSERT_EQ(s.Size(), 21 + 82 + 16 * 2);
  for (int64_t i = 21 + 82; i < s.Size(); ++i) ASSERT_EQ(s.Memory()[i], 0) << i;
  ASSERT_FALSE(lines_.empty());
  EXPECT_NE(lines_.back().find("4x2 - YUVPAL8"), std::string::npos);
}

// Two kinds of bad input end differently. A stream with our signature but too few rows fails with
// a reason; one with a foreign signature loads successfully as an empty picture and leaves
// SaveFormat alone.
TEST_F(Graphic, HostileStreamsLoadAsAnEmptyPictureWithTheReason) {
  TQelGraphic g;
  g.Picture().alloc(4, 4, PFMT_RGB24);
  g.Picture().Clear(0xFF000000);
  TMemoryStream s;
  g.SaveFormat = VGF_RAW;
  ASSERT_TRUE(g.SaveToStream(s));
  // Ten bytes of picture are left, less than the 12 that the first row's four pixels need. The raw
  // format makes this cut predictable.
  s.SetSize(21 + 82 + 10);  // short rows
  TQelGraphic back;
  EXPECT_FALSE(back.LoadFromStream(s));
  EXPECT_TRUE(back.Empty());
  EXPECT_NE(back.LastError().find("ends before"), std::string::npos);
  ASSERT_FALSE(lines_.empty());
  EXPECT_NE(lines_.back().find("Picture stream refused"), std::string::npos);

  TMemoryStream foreign;
  foreign.Write("GIF89a and then some more bytes", 31);
  back.SaveFormat = VGF_RAW;
  EXPECT_TRUE(back.LoadFromStream(foreign));
  EXPECT_TRUE(back.Empty());
  EXPECT_EQ(back.SaveFormat, VGF_RAW);
}

// SetSize on an empty graphic allocates BGRA32. A later change of size scales the picture and
// keeps its aspect ratio, and an unchanged size must not reallocate, which the plane's address
// shows.
TEST_F(Graphic, SizesAndAssignments) {
  TQelGraphic g;
  g.SetSize(10, 6);
  EXPECT_EQ(g.Picture().pixel_format(), PFMT_BGRA32);
  g.Picture().Clear(0xFF0000FF);
  uint8_t* const planes = g.Picture().picture().data[0];
  g.SetSize(10, 6);
  EXPECT_EQ(g.Picture().picture().data[0], planes);  // unchanged size: nothing
  g.Picture().picture().sample_aspect_ratio = 1.25;
  g.SetWidth(20);
  EXPECT_EQ(g.Width(), 20);
  EXPECT_EQ(g.Height(), 6);
  EXPECT_EQ(g.Picture().picture().sample_aspect_ratio, 1.25);
  // Column 15 lies outside the old width of 10, so blue here means that the content was stretched
  // and not merely given more room.
  EXPECT_GT(g.Picture().picture().pixel_bgra(15, 3).B, 240);

  TQelGraphic yuv;
  // The target is empty and names no format, and it ends up as YUV420P although the source is
  // BGRA32.
  g.AssignTo(yuv);
  EXPECT_EQ(yuv.Picture().pixel_format(), PFMT_YUV420P);
  EXPECT_EQ(yuv.Width(), 20);

  TQelGraphic resized;
  resized.AssignResized(g.Picture().picture(), 5, 3, PFMT_RGB24);
  EXPECT_EQ(resized.Width(), 5);
  EXPECT_EQ(resized.Picture().pixel_format(), PFMT_RGB24);
  EXPECT_GT(resized.Picture().picture().pixel_bgra(2, 1).B, 240);
  resized.AssignResized(TQelPictureBase{}, 3, 2, PFMT_NONE);  // opaque black
  EXPECT_EQ(resized.Picture().picture().pixel_bgra(2, 1), (TBGRA{0, 0, 0, 255}));
  resized.clear();
  EXPECT_TRUE(resized.Empty());
}

// The rectangle decides how Draw works: one equal to the graphic's bounds honours the blend mode,
// here with pixels of alpha 0, while another one is scaled and painted without regard to alpha.
TEST_F(Graphic, DrawingIntoItsBoundsUsesTheBlendModeAndElsewhereScalesOpaque) {
  TQelGraphic g;
  g.Picture().alloc(6, 4, PFMT_BGRA32);
  g.Picture().Clear(0x00FF0000);  // red, fully transparent
  g.Picture().picture().blend_mode = BM_ALPHAOVER;
  g.Picture().picture().main_alpha = 255;
  QImage canvas(120, 60, QImage::Format_ARGB32);
  canvas.fill(Qt::white);
  {
    QPainter p(&canvas);
    g.Draw(p, TRect{0, 0, 6, 4});      // its bounds: transparent, nothing shows
    g.Draw(p, TRect{10, 5, 111, 56});  // elsewhere: scaled and opaque
  }
  EXPECT_EQ(canvas.pixelColor(3, 2), QColor(Qt::white));
  // Opaque: the white below is covered whatever the scaled colour.
  for (const QPoint at : {QPoint(60, 30), QPoint(10, 5), QPoint(110, 55)}) {
    EXPECT_NE(canvas.pixelColor(at), QColor(Qt::white)) << at.x();
    EXPECT_EQ(canvas.pixelColor(at).alpha(), 255);
  }
  // Right and bottom are exclusive: the rectangle covers columns 10 to 110 and rows 5 to 55, so
  // these two neighbours stay white.
  EXPECT_EQ(canvas.pixelColor(111, 56), QColor(Qt::white));
  EXPECT_EQ(canvas.pixelColor(9, 5), QColor(Qt::white));
}

// ---- the "qel" image format --------------------------------------------------------

TEST_F(Graphic, QtReadsAndWritesTheFormatThroughThePlugin) {
  EXPECT_TRUE(QImageReader::supportedImageFormats().contains("qel"));
  EXPECT_TRUE(QImageWriter::supportedImageFormats().contains("qel"));
  bool described = false;
  // The description is looked up in the metadata embedded in the static plugin whose Keys list
  // holds "qel", without creating a handler.
  for (const QStaticPlugin& plugin : QPluginLoader::staticPlugins()) {
    const QJsonObject meta = plugin.metaData().value("MetaData").toObject();
    if (meta.value("Keys").toArray().contains("qel"))
      described = meta.value("Description").toString() == kQelGraphicDescription;
  }
  EXPECT_TRUE(described);

  QImage img(33, 17, QImage::Format_RGB32);
  // The largest components are 32 * 7 = 224, 16 * 13 = 208 and 48 * 3 = 144, so each colour stays
  // within QColor's range.
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 33; ++x) img.setPixelColor(x, y, QColor(x * 7, y * 13, (x + y) * 3));
  // The writer's subtype selects the stream's compression, which shows in the signature; both must
  // give back the same pixels.
  for (const char* sub : {"zip", "raw"}) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "qel");
    writer.setSubType(sub);
    ASSERT_TRUE(writer.write(img)) << writer.errorString().toStdString();
    buffer.close();
    const QByteArray bytes = buffer.data();
    EXPECT_EQ(bytes.left(21), std::string(sub) == "zip" ? "QELGRAPHICZIPHEADERV2" : "QELGRAPHICRAWHEADERV2");

    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);  // found by its content
    EXPECT_EQ(reader.format(), "qel");
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(back.size(), img.size());
    // QImage's comparison also compares formats, so the result is brought to that of the original
    // first.
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), img) << sub;
  }

  // A file named .qel, and a damaged one.
  QTemporaryDir dir;
  const QString path = dir.filePath("picture.qel");
  ASSERT_TRUE(img.save(path));
  EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_RGB32), img);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  // Sixty bytes keep the whole 21-byte signature, so the file is still recognisable as ours, but
  // cut off what follows it.
  f.resize(60);
  f.close();
  QImageReader damaged(path);
  EXPECT_TRUE(damaged.read().isNull());
}

// Registration is shared by the whole process. The sample is therefore written while the format is
// still offered, and the format is registered again before the test ends.
TEST_F(Graphic, AfterTheUnitsShutdownTheFormatIsNoLongerOffered) {
  QByteArray bytes;
  {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImageWriter(&buffer, "qel").write(QImage(2, 2, QImage::Format_RGB32)));
  }
  UnregisterQelGraphicFormat();
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  // The result is only stored here and checked after registering again, so that no check stands
  // between the removal and the restoring.
  const bool read = !QImageReader(&buffer, "qel").read().isNull();
  RegisterQelGraphicFormat();
  EXPECT_FALSE(read);
  EXPECT_TRUE(QelGraphicFormatRegistered());
}

TEST_F(Graphic, OurBitmapFilesKeepTheirAlphaForOtherReaders) {
  TBitmap32 bmp;
  ASSERT_TRUE(bmp.SetSize(3, 2));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      uint8_t* p = bmp.ScanLine(y) + 4 * x;
      // Bytes are in the order B, G, R, A. Pixel (2, 1) gets B 10, G 20 * 2 = 40, R 100 and A 40 +
      // 2 + 100 = 142, the values Qt must read back below.
      p[0] = 10, p[1] = static_cast<uint8_t>(20 * x), p[2] = static_cast<uint8_t>(100 * y), p[3] = static_cast<uint8_t>(40 + x + 100 * y);
    }
  QTemporaryDir dir;
  const QString path = dir.filePath("a.bmp");
  ASSERT_TRUE(bmp.SaveToFile(path.toStdString()));
  const QImage read(path);
  ASSERT_FALSE(read.isNull());
  EXPECT_TRUE(read.hasAlphaChannel());
  EXPECT_EQ(read.pixelColor(2, 1), QColor(100, 40, 10, 142));
  EXPECT_EQ(read.pixelColor(0, 0), QColor(0, 0, 10, 40));
}

}  // namespace
}  // namespace qel
