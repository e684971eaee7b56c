/*
 * Paints the track bar from a skin and falls back to the base class wherever no skin is active. A
 * skinned paint first checks which manager is in use, then composes the whole control in an
 * off-screen image and draws that in one step. The mouse handlers let the base class act first,
 * then derive the thumb's state from the bar rectangle stored by the last layout. A changed state
 * only marks the cached thumb glyph as stale; the next DrawCursor renders it again.
 */
#include "controls/s_trackbar.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include "controls/paint.h"

namespace qel {

namespace {

// Each pixel's red, green and blue set to their average.
void MakeGrey(QImage& image) {
  // Rows are read as QRgb, so the image must have 32 bits per pixel. A pixel of 200, 100, 30
  // becomes 110 in each channel. Premultiplied images stay valid, since an average of channels no
  // larger than alpha is no larger either.
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = row[x];
      const int v = (qRed(c) + qGreen(c) + qBlue(c)) / 3;
      row[x] = qRgba(v, v, v, qAlpha(c));
    }
  }
}

// Stops at the first pixel with alpha 255; 254 does not count, and an image without pixels gives
// false.
bool HasOpaquePixel(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(row[x]) == 255) return true;
  }
  return false;
}

}  // namespace

TsQelTrackBar::TsQelTrackBar(QWidget* parent) : TQelTrackBarBase(parent) {}

TsQelTrackBar::~TsQelTrackBar() = default;

bool TsQelTrackBar::Skinned() const { return SkinData.Skinned(); }

void TsQelTrackBar::SetDisabledKind(uint8_t kind) {
  if (kind == disabled_kind_) return;
  disabled_kind_ = kind;
  update();
}

void TsQelTrackBar::SetAnimatEvents(uint8_t events) {
  if (events == animat_events_) return;
  animat_events_ = events;
  update();
}

void TsQelTrackBar::SetThumbGlyph(const QImage& glyph) {
  // The deep copy keeps the glyph independent of a pixel buffer the caller may own. A null image
  // makes DrawCursor render the thumb from the skin.
  thumb_glyph_ = glyph.copy();
  if (Skinned()) update();
}

// A new skin or new sections drop the glyph; a removed skin brings the
// unskinned painting back.
void TsQelTrackBar::WatchManager() {
  TsSkinManager* m = Manager();
  // Called on every skinned or unskinned paint, so this test keeps the connections from piling up
  // while the manager stays the same.
  if (m == watched_) return;
  if (watched_) disconnect(watched_, nullptr, this, nullptr);
  watched_ = m;
  if (!m) return;
  connect(m, &TsSkinManager::SkinChanged, this, [this] {
    thumb_glyph_ = QImage();
    update();
  });
  connect(m, &TsSkinManager::SkinRemoved, this, [this] { update(); });
}

// ---- painting

void TsQelTrackBar::DrawBackground(QPainter& p, const TRect& r) {
  if (!Skinned()) {
    TQelTrackBarBase::DrawBackground(p, r);
    return;
  }
  // The parent's colour goes underneath, so transparent parts of the skin item show it instead of
  // the cache's empty pixels.
  const QWidget* under = parentWidget() ? parentWidget() : this;
  p.fillRect(ToQRect(r), under->palette().color(under->backgroundRole()));
  Manager()->PaintItem(p, SkinData.SkinSection, r, SkinData.MouseAbove ? isHot : isNormal);
}

void TsQelTrackBar::DrawTrackBar(QPainter& p, bool hovered, TColor back, TRect& bar_rect) {
  if (!Skinned()) {
    TQelTrackBarBase::DrawTrackBar(p, hovered, back, bar_rect);
    return;
  }
  const TRect bar = BarBaseRect();
  // The whole bar is stored, not the clipped part, because UpdateThumbState tests the mouse
  // against it.
  StoreTrackBarRect(bar);
  // The bitmap holds the part of the bar inside the control, the skin item
  // laid over the whole bar: the rest would be cut off, and a bar of an
  // outsize thickness or padding would need a bitmap too large to make.
  const TRect shown = IntersectRect(bar, TRect(0, 0, width(), height()));
  if (!shown.IsEmpty()) {
    QImage fill(shown.Width(), shown.Height(), QImage::Format_ARGB32_Premultiplied);
    fill.fill(Qt::transparent);
    {
      QPainter fp(&fill);
      // The item keeps the bar's full size and is only shifted into bitmap coordinates. With a bar
      // from 10 to 320 in a control 300 wide, the bitmap is 290 wide and the item spans 0..310 in
      // it.
      Manager()->PaintItem(fp, FillSkinData.SkinSection, bar.Adjusted(-shown.Left, -shown.Top, -shown.Left, -shown.Top),
                           isNormal);
    }
    if (hovered) MakeGrey(fill);
    p.drawImage(shown.Left, shown.Top, fill);
  }
  bar_rect = bar;
  if (Manager()->HasSection(kProgressSection) && !HasVisibleZones()) {
    TRect progress = bar;
    // Position can lie outside the range when AllowOverflow is set, hence the clamp. With no
    // padding, a width of 300 and 2700 in 0..5400, the right edge is 150, and 149 after the inset.
    progress.Right = TimeToPosition(EnsureRange(Position(), Min(), Max()));
    progress = progress.Inflated(-1, -1);
    if (!progress.IsEmpty()) Manager()->PaintItem(p, kProgressSection, progress, isNormal);
  }
}

void TsQelTrackBar::DrawSelection(QPainter& p) {
  if (!Skinned()) {
    TQelTrackBarBase::DrawSelection(p);
    return;
  }
  const TSelectionLayout sel = LayoutSelection();
  // The selection uses the same skin section as the progress part and likewise gives way to
  // visible zones.
  if (!sel.Visible || !Manager()->HasSection(kProgressSection) || HasVisibleZones()) return;
  const TRect r = sel.Rect.Inflated(-1, -1);
  if (!r.IsEmpty()) Manager()->PaintItem(p, kProgressSection, r, isNormal);
}

void TsQelTrackBar::DrawCursor(QPainter& p) {
  if (!Skinned()) {
    TQelTrackBarBase::DrawCursor(p);
    return;
  }
  // Cleared before the early return, so a cursor of kind ckNone leaves no old rectangle for the
  // hit tests.
  StoreCursorRect(TRect::Empty());
  if (CursorKind == ckNone) return;
  const int x = TimeToPosition(EnsureRange(Position(), Min(), Max()));
  // Added in 64 bits, since a large Offset could overflow an int before PixelSum sees the sum.
  const int y = PixelSum(int64_t{MiddleY()} + Offset());
  const int s = PixelSum(CursorSize), h = s / 2;
  // The thumb is 2h + 1 wide and s + 2 high. Size 10 at x 100, y 20 gives 95..106 by 14..26, so 11
  // by 12 pixels.
  const TRect thumb(x - h, y - h - 1, x + h + 1, y - h + s + 1);
  StoreCursorRect(thumb);
  if (thumb.IsEmpty()) return;
  if ((thumb_glyph_.isNull() || thumb_need_redraw_) && (thumb.Width() > width() || thumb.Height() > height())) {
    // A thumb larger than the control: only the part the control shows is
    // painted, afresh on each paint, since a glyph of the whole thumb could
    // be too large to make.
    const TRect shown = IntersectRect(thumb, TRect(0, 0, width(), height()));
    if (shown.IsEmpty()) return;
    QImage part(shown.Width(), shown.Height(), QImage::Format_ARGB32);
    part.fill(Qt::transparent);
    {
      QPainter gp(&part);
      Manager()->PaintItem(gp, kThumbSection, thumb.Adjusted(-shown.Left, -shown.Top, -shown.Left, -shown.Top),
                           thumb_state_);
    }
    if (!HasOpaquePixel(part)) part = part.convertToFormat(QImage::Format_RGB32);
    p.drawImage(shown.Left, shown.Top, part);
    return;
  }
  // The glyph is kept between paints and rendered again only when it was dropped or
  // UpdateThumbState marked it stale.
  if (thumb_glyph_.isNull() || thumb_need_redraw_) {
    thumb_glyph_ = QImage(thumb.Width(), thumb.Height(), QImage::Format_ARGB32);
    thumb_glyph_.fill(Qt::transparent);
    QPainter gp(&thumb_glyph_);
    Manager()->PaintItem(gp, kThumbSection, TRect(0, 0, thumb.Width(), thumb.Height()), thumb_state_);
    thumb_need_redraw_ = false;
  }
  // A glyph with no opaque pixel is meant without its alpha.
  QImage glyph = thumb_glyph_;
  if (glyph.hasAlphaChannel() && !HasOpaquePixel(glyph)) glyph = glyph.convertToFormat(QImage::Format_RGB32);
  // Centred, because a glyph given to SetThumbGlyph can differ in size from the thumb: one 16 wide
  // on a thumb 11 wide starts 2 pixels left of it.
  p.drawImage(thumb.Left + (thumb.Width() - glyph.width()) / 2, thumb.Top + (thumb.Height() - glyph.height()) / 2,
              glyph);
}

QImage TsQelTrackBar::PrepareCache() {
  QImage cache(size(), QImage::Format_ARGB32_Premultiplied);
  cache.fill(Qt::transparent);
  {
    QPainter p(&cache);
    PaintControl(p);
    // Drawn after PaintControl, so the skin's border lies over everything else. The manager can be
    // null here, as this function does not require a skin.
    if (const TsSkinSection* s = Manager() ? Manager()->Section(SkinData.SkinSection) : nullptr)
      FrameRect(p, TRect(0, 0, width(), height()), s->Border);
  }
  if (!isEnabled() && Skinned()) {
    // The two kinds are bits and can be combined. Greying comes first, so the background colour
    // blended in at half strength keeps its hue; a channel of 200 over a background of 100 ends at
    // 150.
    if (disabled_kind_ & dkGrayed) MakeGrey(cache);
    if (disabled_kind_ & dkBlended) {
      const QWidget* under = parentWidget() ? parentWidget() : this;
      QPainter p(&cache);
      p.setOpacity(0.5);
      p.fillRect(cache.rect(), under->palette().color(under->backgroundRole()));
    }
  }
  return cache;
}

void TsQelTrackBar::paintEvent(QPaintEvent* event) {
  // Runs before the skin test, so a control whose manager has no active skin yet is connected too
  // and repaints when one arrives.
  WatchManager();
  if (!Skinned()) {
    TQelTrackBarBase::paintEvent(event);
    return;
  }
  QPainter p(this);
  p.drawImage(0, 0, PrepareCache());
}

// ---- input

// The thumb is hot while the mouse is over the bar and pressed while the
// primary button is held there too.
void TsQelTrackBar::UpdateThumbState() {
  if (!Skinned()) return;
  const int state = !PtInRect(TrackBarRect(), Mouse()) ? isNormal : PrimaryDown() ? isPressed : isHot;
  // Nothing is rendered here. A missing glyph or one already stale also takes the current state,
  // so the next render never uses an outdated one.
  if (thumb_glyph_.isNull() || thumb_need_redraw_ || state != thumb_state_) {
    thumb_need_redraw_ = true;
    thumb_state_ = state;
  }
}

void TsQelTrackBar::mousePressEvent(QMouseEvent* event) {
  // Set before the base handler runs; while the button is held, event() swallows the tooltip
  // requests.
  if (event->button() == LeftButton && Skinned()) hints_suspended_ = true;
  TQelTrackBarBase::mousePressEvent(event);
  UpdateThumbState();
}

void TsQelTrackBar::mouseMoveEvent(QMouseEvent* event) {
  TQelTrackBarBase::mouseMoveEvent(event);
  UpdateThumbState();
}

void TsQelTrackBar::mouseReleaseEvent(QMouseEvent* event) {
  // Cleared without asking for a skin, so hints come back even if the skin was removed during the
  // press.
  if (event->button() == LeftButton) hints_suspended_ = false;
  TQelTrackBarBase::mouseReleaseEvent(event);
  UpdateThumbState();
}

void TsQelTrackBar::enterEvent(QEnterEvent* event) {
  // Entering with the primary button already held, as in a drag begun elsewhere, does not make the
  // background hot.
  if (!(event->buttons() & LeftButton)) {
    SkinData.MouseAbove = true;
    if (Skinned()) update();
  }
  TQelTrackBarBase::enterEvent(event);
}

void TsQelTrackBar::leaveEvent(QEvent* event) {
  SkinData.MouseAbove = false;
  TQelTrackBarBase::leaveEvent(event);
  UpdateThumbState();
}

bool TsQelTrackBar::event(QEvent* event) {
  // Returning true reports the event as handled, so the base class does not see it.
  if (event->type() == QEvent::ToolTip && hints_suspended_) return true;
  return TQelTrackBarBase::event(event);
}

}  // namespace qel
