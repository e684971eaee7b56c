#pragma once
// The track bar's zones and chapter marks, and their collections.
//
// A zone is a coloured span of the bar. Its bounds mean different things by
// Kind: offsets from the track bar's Position (tskLeft, tskRight, tskBoth),
// absolute times (tskFree), or a start time and a width in pixels
// (tskFixedSize). A new zone is invisible, tskFree, takes the collection's
// next priority (0, 1, 2, ...) and two consecutive colours of the zone
// palette, round-robin.
//
// A mark is a chapter point with its own chapter data (a reference storage
// that hears of its changes). Marks are named "<DefaultMarkName> <n>" at
// creation.
//
// Setters store a changed value and fire the collection's change event (the
// track bar repaints), except those the comments name. NaN times are refused.
//
// Thread rules: none; the GUI thread only.
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <QImage>
#include <QObject>
#include <QPointer>

#include "common/ref_storage.h"
#include "controls/model/collections.h"
#include "controls/model/colors.h"
#include "controls/model/settings.h"

namespace qel {

enum ETrckSectionKind : uint8_t { tskLeft, tskRight, tskBoth, tskFree, tskCursorToMouse, tskFixedSize };
enum EtrckSectionDrawKind : uint8_t {
  tsdkInherited,
  tsdkNone,
  tsdkFlat,
  tsdkHorGradient,
  tsdkVerGradient,
  tsdkHorizontal,
  tsdkVertical,
  tsdkFDiagonal,
  tsdkBDiagonal,
  tsdkCross,
  tsdkDiagCross
};
enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

class TQelTrackBarModel;
class TQelTrackBarZoneCollection;
class TQelTrackBarMarkCollection;

inline constexpr int kZonePaletteSize = 22;
extern const TColor kZonePalette[kZonePaletteSize];

class TQelTrackBarZone : public TSelectableCollectionItem {
 public:
  double LeftBound() const { return left_; }
  double RightBound() const { return right_; }
  ETrckSectionKind Kind() const { return kind_; }
  int Priority() const { return priority_; }
  TColor Color() const { return color_; }
  TColor EndColor() const { return end_color_; }
  TColor FontColor() const { return font_color_; }
  const std::string& Text() const { return text_; }
  bool ShowText() const { return show_text_; }
  TAlignment TextAlignment() const { return alignment_; }
  bool Visible() const { return visible_; }
  EtrckSectionDrawKind DrawKind() const { return draw_kind_; }

  void SetLeftBound(double v) { Store(left_, v); }
  void SetRightBound(double v) { Store(right_, v); }
  void SetKind(ETrckSectionKind v) { Store(kind_, v); }
  void SetPriority(int v) { Store(priority_, v); }
  void SetColor(TColor v) { Store(color_, v); }
  void SetFontColor(TColor v) { Store(font_color_, v); }
  void SetText(std::string v) { Store(text_, std::move(v)); }
  void SetShowText(bool v) { Store(show_text_, v); }
  void SetTextAlignment(TAlignment v) { Store(alignment_, v); }
  void SetVisible(bool v) { Store(visible_, v); }
  void SetDrawKind(EtrckSectionDrawKind v) { Store(draw_kind_, v); }
  // These four store without an event.
  void SetEndColor(TColor v) { end_color_ = v; }
  bool HintSensitive = false;  // only these are found by the zone hit test
  bool Glow = false;           // a tskFixedSize zone grows 2 pixels on each side under the mouse
  bool AllowClick = false;     // clicking the zone fires OnZoneClicked

  // The zone's middle time; raises EAssertionFailed "Wrong case value" for a
  // tskCursorToMouse zone without an owning track bar or an unknown kind.
  double Center() const;

  // Copies the colours, draw kind, bounds, kind and priority (not the
  // texts or flags).
  void Assign(const TCollectionItem& source) override;

  TQelTrackBarZoneCollection* Zones() const;

 protected:
  void Inserted() override;

 private:
  friend class TQelTrackBarZoneCollection;
  template <typename T>
  void Store(T& field, T value);

  double left_ = 0, right_ = 0;
  ETrckSectionKind kind_ = tskFree;
  int priority_ = 0;
  bool parsed_ = false;  // the priority walk's mark
  TColor color_ = clNone, end_color_ = clNone, font_color_ = clWindowText;
  std::string text_;
  bool show_text_ = false;
  TAlignment alignment_ = taCenter;
  bool visible_ = false;
  EtrckSectionDrawKind draw_kind_ = tsdkInherited;
};

class TQelTrackBarZoneCollection : public TGenericCollection<TQelTrackBarZone> {
 public:
  explicit TQelTrackBarZoneCollection(TQelTrackBarModel* owner) : owner_(owner) {}

  TQelTrackBarModel* Owner() const { return owner_; }
  std::function<void()> OnChange;

  // Resets the palette (not the priorities), deletes every zone, fires the
  // change event.
  void Clear() override;
  // The priority walk: Vip gives the zone with the lowest priority (ties:
  // the lowest index), NextByPriority the next one each time; false at the
  // end (and for an empty collection).
  bool Vip(TQelTrackBarZone*& zone);
  bool NextByPriority(TQelTrackBarZone*& zone);
  // The last zone whose priority is p, or none.
  TQelTrackBarZone* GetFindByPriority(int p) const;
  int LastGivenSectionPriority() const { return last_given_priority_; }

 private:
  friend class TQelTrackBarZone;
  void Changed() {
    if (OnChange) OnChange();
  }
  TQelTrackBarZone* LowestUnparsed() const;

  TQelTrackBarModel* owner_;
  int sections_given_ = 0;
  int last_given_priority_ = -1;
  int last_priority_index_ = 0;
  int last_color_index_ = 0;
};

inline TQelTrackBarZoneCollection* TQelTrackBarZone::Zones() const {
  return static_cast<TQelTrackBarZoneCollection*>(Collection());
}

template <typename T>
void TQelTrackBarZone::Store(T& field, T value) {
  if (!StoreChanged(field, std::move(value))) return;
  if (TQelTrackBarZoneCollection* zones = Zones()) zones->Changed();
}

class TQelTrackBarMark : public TSelectableCollectionItem {
 public:
  double Position() const { return position_; }
  bool Enabled() const { return enabled_; }
  const std::string& Name() const { return name_; }
  void SetPosition(double v);
  void SetName(std::string v);
  void SetEnabled(bool v);
  TRefStorage& ChapterData() { return chapter_data_; }

  bool next(TQelTrackBarMark*& s) const { return Next(s); }
  bool prev(TQelTrackBarMark*& s) const { return Prev(s); }

  // Takes the source's position; each mark keeps its own chapter data.
  void Assign(const TCollectionItem& source) override;

  TQelTrackBarMarkCollection* Marks() const;

 protected:
  void Inserted() override;

 private:
  void Changed();

  double position_ = 0;
  bool enabled_ = true;
  std::string name_;
  TRefStorage chapter_data_;
};

// A list of pictures that marks may be drawn with. The marks hold a guarded
// reference to it, which is cleared when the list goes.
class TQelImageList : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  std::vector<QImage> Images;
  int Count() const { return static_cast<int>(Images.size()); }
};

class TQelTrackBarMarkCollection : public TGenericCollection<TQelTrackBarMark> {
 public:
  explicit TQelTrackBarMarkCollection(TQelTrackBarModel* owner);

  TQelTrackBarModel* Owner() const { return owner_; }
  // Fired with the mark concerned, or none for a setting of the collection.
  std::function<void(TQelTrackBarMark*)> OnChange;

  bool AllowDragEdit() const { return allow_drag_edit_; }
  bool BindCursor() const { return bind_cursor_; }
  const std::string& DefaultMarkName() const { return default_name_; }
  TQelImageList* Images() const { return images_; }
  int MarkDisabledIdx() const { return idx_[0]; }
  int MarkEnabledIdx() const { return idx_[1]; }
  int MarkMovedIdx() const { return idx_[2]; }
  int MarkHoverIdx() const { return idx_[3]; }
  int MarkSelectedIdx() const { return idx_[4]; }
  int Offset() const { return offset_; }
  bool RestrictToAdjacent() const { return restrict_; }
  bool Visible() const { return visible_; }

  void SetAllowDragEdit(bool v) { Store(allow_drag_edit_, v); }
  void SetBindCursor(bool v) { Store(bind_cursor_, v); }
  void SetDefaultMarkName(std::string v) { Store(default_name_, std::move(v)); }
  void SetImages(TQelImageList* v);
  void SetMarkDisabledIdx(int v) { Store(idx_[0], v); }
  void SetMarkEnabledIdx(int v) { Store(idx_[1], v); }
  void SetMarkMovedIdx(int v) { Store(idx_[2], v); }
  void SetMarkHoverIdx(int v) { Store(idx_[3], v); }
  void SetMarkSelectedIdx(int v) { Store(idx_[4], v); }
  void SetOffset(int v) { Store(offset_, v); }
  void SetRestrictToAdjacent(bool v) { Store(restrict_, v); }
  void SetVisible(bool v) { Store(visible_, v); }

  // The pin pictures by state; the program carries none, so they are empty
  // and marks show only through Images.
  QImage BmpPinDesabled, BmpPinEnabled, BmpPinMove, BmpPinHover, BmpPinSelected;

  // Stable sort by ascending position.
  void Sort();
  // The first mark at exactly t, or none.
  TQelTrackBarMark* FindByTime(double t) const;

 protected:
  void Notify(TCollectionItem* item, TNotification what) override;

 private:
  friend class TQelTrackBarMark;
  template <typename T>
  void Store(T& field, T value) {
    if (StoreChanged(field, std::move(value)) && OnChange) OnChange(nullptr);
  }

  TQelTrackBarModel* owner_;
  bool allow_drag_edit_ = false;
  bool bind_cursor_ = false;
  std::string default_name_ = "Chapter";
  QPointer<TQelImageList> images_;
  int idx_[5] = {0, 0, 0, 0, 0};
  int offset_ = 0;
  bool restrict_ = false;
  bool visible_ = false;
};

}  // namespace qel
