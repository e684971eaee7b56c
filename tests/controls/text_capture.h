#pragma once
// A paint device that keeps the texts a painting hands to Qt: a widget
// rendered into it (QWidget::render) leaves, for every drawn text, the
// string Qt was asked to draw (after any ellipsis) and where its baseline
// starts. Shapes, fills and pictures are dropped.
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QScreen>
#include <QString>
#include <QTextItem>

#include <algorithm>
#include <climits>
#include <map>
#include <ostream>
#include <vector>

// Texts in failure messages as texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace qel::test {

class TTextCapture : public QPaintDevice {
 public:
  explicit TTextCapture(QSize size) : size_(size) {}

  QPaintEngine* paintEngine() const override { return &engine_; }

  // The texts drawn on each baseline, top to bottom, the pieces of a line
  // (Qt hands over one piece per script and font) joined left to right.
  std::vector<QString> Lines() const {
    std::map<qreal, std::vector<std::pair<qreal, QString>>> rows;
    for (const auto& [at, text] : engine_.items) rows[at.y()].push_back({at.x(), text});
    std::vector<QString> out;
    for (auto& [y, pieces] : rows) {
      std::sort(pieces.begin(), pieces.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      QString line;
      for (const auto& piece : pieces) line += piece.second;
      out.push_back(line);
    }
    return out;
  }
  // Every piece as it was handed over, in drawing order.
  std::vector<QString> Pieces() const {
    std::vector<QString> out;
    for (const auto& item : engine_.items) out.push_back(item.second);
    return out;
  }

 protected:
  int metric(PaintDeviceMetric m) const override {
    const int dpi = qRound(QGuiApplication::primaryScreen()->logicalDotsPerInchY());
    switch (m) {
      case PdmWidth:
        return size_.width();
      case PdmHeight:
        return size_.height();
      case PdmWidthMM:
        return size_.width() * 254 / (10 * dpi);
      case PdmHeightMM:
        return size_.height() * 254 / (10 * dpi);
      case PdmNumColors:
        return INT_MAX;
      case PdmDepth:
        return 32;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return dpi;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return static_cast<int>(devicePixelRatioFScale());
      default:
        return 0;
    }
  }

 private:
  class Engine : public QPaintEngine {
   public:
    // Every feature, so that the painter hands texts over as texts.
    Engine() : QPaintEngine(AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    void drawRects(const QRectF*, int) override {}
    void drawTextItem(const QPointF& p, const QTextItem& item) override { items.push_back({p, item.text()}); }
    Type type() const override { return User; }
    std::vector<std::pair<QPointF, QString>> items;
  };

  QSize size_;
  mutable Engine engine_;
};

}  // namespace qel::test
