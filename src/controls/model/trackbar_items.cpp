/*
 * Zones and marks take their starting values on insertion and report changes through their
 * collection's OnChange. A zone draws its priority and colours from counters kept in the
 * collection, and a walk over the zones by priority keeps its progress partly in each zone's
 * parsed_ flag and partly in the collection. Marks also tell their own chapter data when the
 * position or name changes through a setter. Lookups scan linearly, so they work whether or not
 * the marks have been sorted.
 */
#include "controls/model/trackbar_items.h"

#include <cmath>
#include <type_traits>

#include "controls/model/trackbar_model.h"
#include "rtl/exceptions.h"

namespace qel {

namespace {
constexpr const char* kUnit = "C_QelTrackBar";
}

const TColor kZonePalette[kZonePaletteSize] = {
    0xFFFE6A, 0xE9C0A7, 0xCE9EFE, 0xA2ECEC, 0xA9FE92, 0xE6E069, 0xFC9A5E, 0xE28EB1, 0x929AFF, 0xA4EBEE, 0xA3FDC2,
    0xFDB266, 0x7F0DB0, 0x399EDA, 0x63CD74, 0xAEBFD8, 0x968E55, 0x8781BB, 0x66AB41, 0x5E1586, 0x18323D, 0x68E9FD};

// ---- zones

void TQelTrackBarZone::Inserted() {
  TQelTrackBarZoneCollection* zones = Zones();
  priority_ = zones->last_priority_index_++;
  // The end colour of one zone is the start colour of the next: the first zone gets entries 0 and
  // 1, the second 1 and 2, and the 22nd gets 21 and 0 because the index wraps at kZonePaletteSize.
  color_ = kZonePalette[zones->last_color_index_];
  zones->last_color_index_ = (zones->last_color_index_ + 1) % kZonePaletteSize;
  end_color_ = kZonePalette[zones->last_color_index_];
  if (TQelTrackBarModel* owner = zones->Owner()) font_color_ = owner->FontColor;
}

double TQelTrackBarZone::Center() const {
  const TQelTrackBarModel* owner = Zones() ? Zones()->Owner() : nullptr;
  switch (kind_) {
    case tskLeft:
      QEL_ASSERT(owner, "Wrong case value", kUnit);
      return (owner->Max() + left_) / 2;
    case tskRight:
      QEL_ASSERT(owner, "Wrong case value", kUnit);
      return (owner->Min() + right_) / 2;
    case tskBoth:
    case tskFree:
      return (left_ + right_) / 2;
    case tskCursorToMouse:
      QEL_ASSERT(owner, "Wrong case value", kUnit);
      return owner->Position();
    case tskFixedSize:
      return left_;
  }
  QEL_ASSERT(false, "Wrong case value", kUnit);
  return -1;
}

void TQelTrackBarZone::Assign(const TCollectionItem& source) {
  const auto* z = dynamic_cast<const TQelTrackBarZone*>(&source);
  if (!z) {
    TCollectionItem::Assign(source);
    return;
  }
  // Fields are written directly rather than through the setters, so one copy fires a single change
  // event. The copied priority can duplicate another zone's, which the walk settles by index.
  color_ = z->color_;
  draw_kind_ = z->draw_kind_;
  end_color_ = z->end_color_;
  left_ = z->left_;
  right_ = z->right_;
  kind_ = z->kind_;
  priority_ = z->priority_;
  if (TQelTrackBarZoneCollection* zones = Zones()) zones->Changed();
}

void TQelTrackBarZoneCollection::Clear() {
  // Only the colour index restarts: after three zones are inserted and cleared, the next one gets
  // priority 3 but palette entries 0 and 1.
  last_color_index_ = 0;
  TGenericCollection::Clear();
  Changed();
}

TQelTrackBarZone* TQelTrackBarZoneCollection::LowestUnparsed() const {
  TQelTrackBarZone* best = nullptr;
  for (int i = 0; i < Count(); ++i) {
    TQelTrackBarZone* z = GetItem(i);
    // The strict comparison keeps the first of several equal priorities, which gives ties to the
    // lowest index.
    if (!z->parsed_ && (!best || z->priority_ < best->priority_)) best = z;
  }
  return best;
}

bool TQelTrackBarZoneCollection::Vip(TQelTrackBarZone*& zone) {
  // There is one walk state per collection, so calling Vip inside a running walk restarts it. On
  // an empty collection the caller's zone pointer is left unchanged.
  for (int i = 0; i < Count(); ++i) GetItem(i)->parsed_ = false;
  sections_given_ = 0;
  last_given_priority_ = -1;
  return NextByPriority(zone);
}

bool TQelTrackBarZoneCollection::NextByPriority(TQelTrackBarZone*& zone) {
  TQelTrackBarZone* next = sections_given_ < Count() ? LowestUnparsed() : nullptr;
  if (!next) {
    last_given_priority_ = -1;
    return false;
  }
  next->parsed_ = true;
  ++sections_given_;
  last_given_priority_ = next->priority_;
  zone = next;
  return true;
}

TQelTrackBarZone* TQelTrackBarZoneCollection::GetFindByPriority(int p) const {
  // Searching backwards returns the last of several zones with equal priority, which is also the
  // one the walk gives last.
  for (int i = Count() - 1; i >= 0; --i)
    if (GetItem(i)->priority_ == p) return GetItem(i);
  return nullptr;
}

// ---- marks

TQelTrackBarMarkCollection* TQelTrackBarMark::Marks() const {
  return static_cast<TQelTrackBarMarkCollection*>(Collection());
}

void TQelTrackBarMark::Changed() {
  if (TQelTrackBarMarkCollection* marks = Marks(); marks && marks->OnChange) marks->OnChange(this);
}

void TQelTrackBarMark::Inserted() {
  // The name is fixed at insertion: the mark at index 0 becomes "Chapter 1" with the default name,
  // and later moves or deletions do not renumber it.
  name_ = Marks()->DefaultMarkName() + " " + std::to_string(Index() + 1);
  Changed();
}

void TQelTrackBarMark::SetPosition(double v) {
  // A stored NaN would equal nothing, so FindByTime could not find the mark and Sort would lose
  // its consistent ordering.
  if (std::isnan(v) || v == position_) return;
  position_ = v;
  chapter_data_.NotifyChange(this);
  Changed();
}

void TQelTrackBarMark::SetName(std::string v) {
  if (v == name_) return;
  name_ = std::move(v);
  chapter_data_.NotifyChange(this);
  Changed();
}

void TQelTrackBarMark::SetEnabled(bool v) {
  enabled_ = v;
  Changed();
}

void TQelTrackBarMark::Assign(const TCollectionItem& source) {
  const auto* m = dynamic_cast<const TQelTrackBarMark*>(&source);
  if (!m) {
    TCollectionItem::Assign(source);
    return;
  }
  SetPosition(m->position_);
}

TQelTrackBarMarkCollection::TQelTrackBarMarkCollection(TQelTrackBarModel* owner) : owner_(owner) {}

void TQelTrackBarMarkCollection::SetImages(TQelImageList* v) {
  if (images_ == v) return;
  images_ = v;
  if (OnChange) OnChange(nullptr);
}

void TQelTrackBarMarkCollection::Notify(TCollectionItem* item, TNotification what) {
  TGenericCollection::Notify(item, what);
  // The listener gets the mark that is going away, so it must not keep the pointer.
  if (what == TNotification::Deleting && OnChange) OnChange(static_cast<TQelTrackBarMark*>(item));
}

void TQelTrackBarMarkCollection::Sort() {
  if (Count() < 2) return;
  StableSort([](const TCollectionItem* a, const TCollectionItem* b) {
    return static_cast<const TQelTrackBarMark*>(a)->Position() < static_cast<const TQelTrackBarMark*>(b)->Position();
  });
}

TQelTrackBarMark* TQelTrackBarMarkCollection::FindByTime(double t) const {
  for (int i = 0; i < Count(); ++i)
    if (GetItem(i)->Position() == t) return GetItem(i);
  return nullptr;
}

}  // namespace qel
