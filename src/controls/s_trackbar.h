#pragma once
// TsQelTrackBar: the track bar forms place, painted through the skin engine
// (controls/skin_manager.h) while a skin is active and exactly as its base
// otherwise; skinned or not is decided at every paint.
//
// Skinned, the background is the skin data's section, the bar the fill
// section, greyed while the mouse is over it, and the cursor a thumb glyph
// painted from "SCROLLSLIDERH" in the thumb's state (normal, hot, pressed).
// Without visible zones the progress up to Position (and a visible
// selection) is painted with the skin's "PROGRESSH"; with visible zones the
// zones alone show it, as in the send window, where one flat zone is the
// progress of an upload.
//
// Thread rules: GUI thread only.
#include <QImage>
#include <QPointer>

#include "controls/skin_manager.h"
#include "controls/trackbar.h"

namespace qel {

enum TsDisabledKindFlag : uint8_t { dkGrayed = 1, dkBlended = 2 };

class TsQelTrackBar : public TQelTrackBarBase {
  Q_OBJECT

 public:
  static constexpr const char* kFillSection = "PROGRESSBAR";
  static constexpr const char* kProgressSection = "PROGRESSH";
  static constexpr const char* kThumbSection = "SCROLLSLIDERH";

  explicit TsQelTrackBar(QWidget* parent = nullptr);
  ~TsQelTrackBar() override;

  TsCommonData SkinData{165};
  TsCommonData FillSkinData{161, kFillSection};

  uint8_t DisabledKind() const { return disabled_kind_; }
  void SetDisabledKind(uint8_t kind);
  uint8_t AnimatEvents() const { return animat_events_; }
  void SetAnimatEvents(uint8_t events);
  const QImage& ThumbGlyph() const { return thumb_glyph_; }
  void SetThumbGlyph(const QImage& glyph);
  int ThumbState() const { return thumb_state_; }
  bool Skinned() const;

  void DrawBackground(QPainter& p, const TRect& r) override;
  void DrawTrackBar(QPainter& p, bool hovered, TColor back, TRect& bar_rect) override;
  void DrawSelection(QPainter& p) override;
  void DrawCursor(QPainter& p) override;

  // The control painted into its cache bitmap: the layers, then the
  // disabled look; what a skinned paint copies to the screen.
  QImage PrepareCache();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void WatchManager();
  void UpdateThumbState();
  TsSkinManager* Manager() const { return SkinData.SkinManager(); }

  uint8_t disabled_kind_ = dkGrayed;
  uint8_t animat_events_ = 0;
  QImage thumb_glyph_;
  int thumb_state_ = isNormal;
  bool thumb_need_redraw_ = false;
  bool hints_suspended_ = false;  // the button is down: no tooltips
  QPointer<TsSkinManager> watched_;
};

}  // namespace qel
