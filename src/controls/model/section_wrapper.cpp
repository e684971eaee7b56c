/*
 * Reads and edits the section that the bar's collection has selected, looking it up on each call
 * instead of keeping a pointer. Edge changes pass through EdgeIn and EdgeOut, which clamp to the
 * bar's range and then either pull the neighbour's edge along or, at an end of the timeline, call
 * FillRoom. FillRoom selects again by position, so a pointer taken earlier may no longer be the
 * edited section; Switch and HardCutSet fetch it anew between steps.
 */
#include "controls/model/section_wrapper.h"

#include <algorithm>
#include <cmath>

#include "common/various_utils.h"
#include "controls/model/sectionbar_model.h"
#include "controls/model/sectionbar_unit.h"

namespace qel {

using section_bar::Report;

TQelSection* TQelSectionWrapper::Section() const { return bar_.Sections() ? bar_.Sections()->Selected() : nullptr; }

bool TQelSectionWrapper::Check() const {
  if (Section()) return true;
  Report("No section selected, returning default value");
  return false;
}

void TQelSectionWrapper::SetSection(TQelSection* s) {
  // Selecting the same section again raises no events. A null s clears an existing selection, and
  // the handler then receives null.
  if (!bar_.Sections() || s == Section()) return;
  bar_.Sections()->SetSelected(s);
  if (bar_.OnSectionSelected) bar_.OnSectionSelected(bar_, s);
  Changed();
}

void TQelSectionWrapper::GetFrom(const TQelSection& s) {
  if (TQelSection* e = Section()) e->Assign(s);
}

void TQelSectionWrapper::PutIn(TQelSection& s) const {
  if (const TQelSection* e = Section()) s.Assign(*e);
}

double TQelSectionWrapper::TimeIn() const { return Check() ? Section()->TimeIn() : bar_.Min(); }
double TQelSectionWrapper::TimeOut() const { return Check() ? Section()->TimeOut() : bar_.Min(); }
double TQelSectionWrapper::Center() const { return Check() ? Section()->Center() : bar_.Min(); }
int TQelSectionWrapper::index() const { return Check() ? Section()->Index() : -1; }
ESectionKind TQelSectionWrapper::Kind() const { return Check() ? Section()->Kind() : skOther; }
std::string TQelSectionWrapper::name() const { return Check() ? Section()->name() : "No section"; }
TQelSection* TQelSectionWrapper::NextSection() const { return Check() ? Section()->NextSection() : nullptr; }
TQelSection* TQelSectionWrapper::PreviousSection() const { return Check() ? Section()->PreviousSection() : nullptr; }
// Goes through TimeIn, so without an edited section this formats the bar's Min.
std::string TQelSectionWrapper::StrTimeIn() const { return bar_.GetStrTime(TimeIn()); }
std::string TQelSectionWrapper::StrTimeOut() const { return bar_.GetStrTime(TimeOut()); }

// The previous section's end follows the new start; at the timeline's start
// a section of the other kind fills the room in front.
void TQelSectionWrapper::EdgeIn(TQelSection* s, double x) {
  // An x equal to the present edge skips the write but still lets the neighbour rules below run;
  // Switch and HardCutSet use this after setting the edges themselves.
  if (x != s->TimeIn()) s->SetTimeIn(EnsureRange(x, bar_.Min(), bar_.Max()));
  if (TQelSection* prev = s->PreviousSection()) {
    // Takes the start as stored, not x, because clamping or the conflict rule may have changed it.
    prev->SetTimeOut(s->TimeIn());
    return;
  }
  // On a bar from 0 to 100, a first section now starting at 20 gets a section of the other kind
  // over 0 to 20.
  if (s->TimeIn() > bar_.Min()) FillRoom(s, bar_.Min(), s->TimeIn());
}

void TQelSectionWrapper::EdgeOut(TQelSection* s, double x) {
  if (x != s->TimeOut()) s->SetTimeOut(EnsureRange(x, bar_.Min(), bar_.Max()));
  if (TQelSection* next = s->NextSection()) {
    next->SetTimeIn(s->TimeOut());
    return;
  }
  if (s->TimeOut() < bar_.Max()) FillRoom(s, s->TimeOut(), bar_.Max());
}

// A section of the other kind than s over [in, out] (a cut beside a keep
// section, kept material beside a cut); s stays the edited section, found
// again by its centre since the collection consolidates.
void TQelSectionWrapper::FillRoom(TQelSection* s, double in, double out) {
  TQelSectionCollection& c = *bar_.Sections();
  const double centre = s->Center();
  TQelSection* added = nullptr;
  switch (s->Kind()) {
    case skKeep:
      added = c.AddCut(in, out);
      break;
    case skCut:
      added = c.AddSection(in, out, skKeep);
      break;
    default:
      Report("Wrong case value");
      return;
  }
  // Selects on the collection directly, so neither OnSectionSelected nor the change event fires
  // for what is still the same edit.
  c.SetSelected(c.FindFromPosition(centre));
  if (bar_.OnSectionCreated) bar_.OnSectionCreated(bar_, added);
}

void TQelSectionWrapper::SetTimeIn(double x) {
  TQelSection* s = Section();
  if (!s || std::isnan(x) || x == s->TimeIn()) return;
  EdgeIn(s, x);
  Changed();
}

void TQelSectionWrapper::SetTimeOut(double x) {
  TQelSection* s = Section();
  if (!s || std::isnan(x) || x == s->TimeOut()) return;
  EdgeOut(s, x);
  Changed();
}

void TQelSectionWrapper::SetCenter(double c) {
  if (TQelSection* s = Section()) {
    s->SetCenter(c);
    Changed();
  }
}

void TQelSectionWrapper::SetIndex(int i) {
  if (TQelSection* s = Section()) s->SetIndex(i);
}

void TQelSectionWrapper::SetKind(ESectionKind k) {
  if (TQelSection* s = Section()) s->SetKind(k);
}

void TQelSectionWrapper::SetName(std::string n) {
  if (TQelSection* s = Section()) s->SetName(std::move(n));
}

void TQelSectionWrapper::Switch() {
  TQelSection* s = Section();
  if (!s) return;
  if (s->Kind() != skKeep && s->Kind() != skCut) {
    Report("Wrong case value");
    return;
  }
  // SetTime accepts crossed edges, so 30 to 20 becomes 20 to 30 without the conflict rule stepping
  // in.
  s->SetTime(s->TimeOut(), s->TimeIn());
  EdgeIn(s, s->TimeIn());
  // Fetched again because EdgeIn may have filled the room in front and selected anew.
  if (TQelSection* e = Section()) EdgeOut(e, e->TimeOut());
}

// The edited cut takes [in, out]: what lies inside goes, what overlaps is
// trimmed, the neighbours join it (or a keep section fills the room at an
// end), then it is consolidated.
void TQelSectionWrapper::HardCutSet(double in, double out) {
  TQelSection* s = Section();
  if (!s || std::isnan(in) || std::isnan(out) || in == out) return;
  if (s->Kind() != skCut) {
    if (s->Kind() != skKeep) Report("Wrong case value");
    return;
  }
  // The edges may come in either order: 40 and 20 give lo 20 and hi 40.
  const double lo = EnsureRange(std::min(in, out), bar_.Min(), bar_.Max());
  const double hi = EnsureRange(std::max(in, out), bar_.Min(), bar_.Max());
  if (lo == s->TimeIn() && hi == s->TimeOut()) return;
  // Worked out before SetTime overwrites the old edges, to tell the handler whether the left edge,
  // the right edge or both moved.
  const EMouseDragState change = lo != s->TimeIn() && hi != s->TimeOut() ? mdsDragSection
                                 : lo != s->TimeIn()                     ? mdsDragLeft
                                                                         : mdsDragRight;
  TQelSectionCollection& c = *bar_.Sections();
  s->SetTime(lo, hi);
  c.DeleteWhere([&](TCollectionItem* item) {
    auto* o = static_cast<TQelSection*>(item);
    return o != s && o->Inside(lo, hi);
  });
  for (int i = 0; i < c.Count(); ++i) {
    TQelSection* o = c.GetItem(i);
    if (o == s) continue;
    // For a cut from 20 to 40, a section from 30 to 60 becomes 40 to 60, and one from 10 to 25
    // becomes 10 to 20.
    if (o->TimeIn() >= lo && o->TimeIn() < hi)
      o->SetTime(hi, o->TimeOut());
    else if (o->TimeOut() > lo && o->TimeOut() <= hi)
      o->SetTime(o->TimeIn(), lo);
  }
  EdgeIn(s, lo);
  if (TQelSection* e = Section()) EdgeOut(e, hi);
  // Consolidation may replace the section object, so the cut is found again by the middle of its
  // new range.
  const double centre = (lo + hi) / 2;
  if (bar_.AutoConsolidate) c.FullConsolidation();
  c.SetSelected(c.FindFromPosition(centre));
  if (bar_.OnSectionChanged) bar_.OnSectionChanged(bar_, Section(), change);
  Changed();
}

}  // namespace qel
