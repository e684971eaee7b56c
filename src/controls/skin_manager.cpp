/*
 * Keeps the skin's named sections, paints them on request and signals when the visible skin
 * changes. Lookups go through Section, which finds nothing while the manager is inactive, so
 * callers need only one test before falling back to their own look.
 */
#include "controls/skin_manager.h"

#include "controls/paint.h"

namespace qel {

namespace {
QPointer<TsSkinManager>& Default() {
  // A QPointer turns null when the manager is destroyed, so the default never dangles.
  static QPointer<TsSkinManager> manager;
  return manager;
}
}  // namespace

TsSkinManager::TsSkinManager(QObject* parent) : QObject(parent) {}

TsSkinManager::~TsSkinManager() {
  if (active_) emit SkinRemoved();
}

void TsSkinManager::SetActive(bool active) {
  if (active == active_) return;
  // Stored before the signal, so slots already see the new state.
  active_ = active;
  if (active)
    emit SkinChanged();
  else
    emit SkinRemoved();
}

void TsSkinManager::SetSections(TSections sections) {
  sections_ = std::move(sections);
  if (active_) emit SkinChanged();
}

const TsSkinSection* TsSkinManager::Section(const std::string& name) const {
  if (!active_) return nullptr;
  const auto it = sections_.find(name);
  // Points into the map, so it must not be kept across SetSections.
  return it == sections_.end() ? nullptr : &it->second;
}

bool TsSkinManager::HasSection(const std::string& name) const { return Section(name) != nullptr; }

bool TsSkinManager::PaintItem(QPainter& p, const std::string& name, const TRect& r, int state) const {
  const TsSkinSection* s = Section(name);
  if (!s) return false;
  // A shift of 0 leaves the colours exactly as given.
  const int shift = state == isHot ? 20 : state == isPressed ? -20 : 0;
  const auto shade = [shift](TColor c) { return shift ? ColorAdjustLuma(c, shift) : c; };
  if (s->ColorTo == clNone)
    FillRect(p, r, shade(s->Color));
  else
    PaintFill(p, r, {TFill::fkVerGradient, shade(s->Color), shade(s->ColorTo), Qt::SolidPattern});
  if (s->Border != clNone) FrameRect(p, r, shade(s->Border));
  return true;
}

TsSkinManager* TsSkinManager::DefaultManager() { return Default().data(); }

void TsSkinManager::SetDefaultManager(TsSkinManager* manager) { Default() = manager; }

}  // namespace qel
