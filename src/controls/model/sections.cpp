#include "controls/model/sections.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "rtl/exceptions.h"

// The collection's own methods (section.cpp holds the section's).

namespace qel {

namespace {

constexpr const char* kUnit = "U_SectionCollection";

// Forces section-bar mode for the life of the guard.
class TSectionBarModeScope {
 public:
  explicit TSectionBarModeScope(TQelSectionCollection& c) : c_(c), saved_(c.SectionBarMode) { c.SectionBarMode = true; }
  ~TSectionBarModeScope() { c_.SectionBarMode = saved_; }

 private:
  TQelSectionCollection& c_;
  bool saved_;
};

}  // namespace

TQelSectionCollection::TQelSectionCollection(double lower, double upper, IOwnerInterface* owner,
                                             double min_section_size)
    : TGenericCollection(owner), lower_(lower), upper_(upper), min_size_(min_section_size) {}

void TQelSectionCollection::Notify(TCollectionItem* item, TNotification what) {
  TGenericCollection::Notify(item, what);
  ++revision_;
  if (what != TNotification::Deleting) maybe_unsorted_ = true;
}

TQelSection* TQelSectionCollection::NewSection(double in, double out, ESectionKind kind) {
  TQelSection* s = Add();
  s->StoreIn(in);
  s->StoreOut(out);
  s->SetKind(kind);
  return s;
}

void TQelSectionCollection::SetLowerBound(double x) {
  if (std::isnan(x) || x == lower_) return;
  if (x > lower_) {
    DeleteWhere([x](TCollectionItem* i) { return static_cast<TQelSection*>(i)->TimeOut() < x; });
    for (int i = 0; i < Count(); ++i)
      if (GetItem(i)->TimeIn() < x) {
        GetItem(i)->StoreIn(x);
        break;
      }
  }
  lower_ = x;
}

void TQelSectionCollection::SetUpperBound(double x) {
  if (std::isnan(x) || x == upper_) return;
  if (x < upper_) {
    for (int i = 0; i < Count(); ++i) {
      TQelSection* s = GetItem(i);
      int first_gone = -1;
      if (s->TimeIn() > x) {
        first_gone = i;
      } else if (s->TimeOut() > x) {
        s->StoreOut(x);
        first_gone = i + 1;
      }
      if (first_gone >= 0) {
        DeleteWhere([first_gone](TCollectionItem* item) { return item->Index() >= first_gone; });
        break;
      }
    }
  }
  upper_ = x;
}

void TQelSectionCollection::SetMinSectionSize(double x) {
  if (std::isnan(x) || x == min_size_) return;
  min_size_ = x;
  FullConsolidation();
}

void TQelSectionCollection::SetConsolidate(TConsolidationFunction f) {
  consolidate_ = f;
  if (f) FullConsolidation();
}

void TQelSectionCollection::Assign(const TQelSectionCollection& source) {
  if (&source == this) return;
  lower_ = source.lower_;
  upper_ = source.upper_;
  NeedSeekThreshold = source.NeedSeekThreshold;
  BoundaryConflictResolution = source.BoundaryConflictResolution;
  min_size_ = source.min_size_;
  Clear();
  for (int i = 0; i < source.Count(); ++i) Add()->Assign(*source.GetItem(i));
}

void TQelSectionCollection::SortByTimeIn() {
  if (!maybe_unsorted_) return;
  maybe_unsorted_ = false;
  const auto before = [](const TCollectionItem* a, const TCollectionItem* b) {
    return static_cast<const TQelSection*>(a)->TimeIn() < static_cast<const TQelSection*>(b)->TimeIn();
  };
  bool sorted = true;
  for (int i = 1; i < Count() && sorted; ++i) sorted = !before(GetItem(i), GetItem(i - 1));
  if (sorted) return;
  StableSort(before);
  ++revision_;
  maybe_unsorted_ = false;
}

int TQelSectionCollection::RemoveSections(ESectionKind kind) {
  return DeleteWhere([kind](TCollectionItem* i) { return static_cast<TQelSection*>(i)->Kind() == kind; });
}

TQelSection* TQelSectionCollection::InsertSection(double in, double out, int index, ESectionKind kind) {
  if (std::isnan(in) || std::isnan(out) || index < 0) return nullptr;
  TQelSection* s = NewSection(std::max(lower_, in), std::min(upper_, out), kind);
  s->SetIndex(index);
  return s;
}

TQelSection* TQelSectionCollection::AddSection(double in, double out, ESectionKind kind) {
  if (std::isnan(in) || std::isnan(out)) return nullptr;
  if (kind == skCut) return AddCut(in, out);
  RemoveSections(skCut);
  TQelSection* s =
      unbounded() ? NewSection(in, out, kind) : NewSection(std::max(lower_, in), std::min(upper_, out), kind);
  const double centre = s->Center();
  FullConsolidation();
  return FindFromPosition(centre);
}

// The cut replaces what it overlaps: sections inside it go, sections across
// its edges are trimmed, a section around it is split; the gaps become cuts
// and the whole is consolidated. Edges move without their neighbours.
TQelSection* TQelSectionCollection::AddCut(double in, double out) {
  if (std::isnan(in) || std::isnan(out)) return nullptr;
  {
    TSectionBarModeScope mode(*this);
    RemoveSections(skCut);
    int i = 0;
    while (i < Count() && !GetItem(i)->Intersects(in, out)) ++i;
    // Sections wholly inside the cut go after the walk, in one pass.
    std::vector<TQelSection*> doomed;
    const auto drop_doomed = [&] {
      if (doomed.empty()) return;
      DeleteWhere([&](TCollectionItem* item) { return std::find(doomed.begin(), doomed.end(), item) != doomed.end(); });
      doomed.clear();
    };
    for (; i < Count() && GetItem(i)->Intersects(in, out); ++i) {
      TQelSection* s = GetItem(i);
      if (s->Kind() == skCut) continue;
      if (s->TimeIn() < in && s->TimeOut() > out) {
        const double old_out = s->TimeOut();
        s->SetTimeOut(in);
        drop_doomed();
        TQelSection* rest = NewSection(out, old_out, s->Kind());
        rest->SetIndex(s->Index() + 1);
        break;
      }
      if (s->TimeIn() >= in && s->TimeOut() <= out)
        doomed.push_back(s);
      else if (in <= s->TimeIn() && s->TimeIn() < out)
        s->SetTimeIn(out);
      else if (in < s->TimeOut() && s->TimeOut() <= out)
        s->SetTimeOut(in);
    }
    drop_doomed();
    TQelSection* added = nullptr;
    FillGapsWith(skCut, true, added);
    SetSelected(nullptr);
    FullConsolidation();
  }
  for (int i = 0; i < Count(); ++i)
    if (GetItem(i)->Intersects(in, out) && GetItem(i)->Kind() == skCut) return GetItem(i);
  return nullptr;
}

double TQelSectionCollection::Duration(ESectionKinds kinds) const {
  double sum = 0;
  for (int i = 0; i < Count(); ++i)
    if (kinds & KindSet(GetItem(i)->Kind())) sum += GetItem(i)->Duration();
  return sum;
}

int TQelSectionCollection::KindCount(ESectionKind kind) const {
  int n = 0;
  for (int i = 0; i < Count(); ++i) n += GetItem(i)->Kind() == kind;
  return n;
}

int TQelSectionCollection::FillGapsWith(ESectionKind kind) {
  TQelSection* ignored = nullptr;
  const int added = FillGapsWith(kind, false, ignored);
  FullConsolidation();
  return added;
}

// One pass: every gap (or overlap, which gives an inverted section that
// consolidation deletes) between neighbours and at both ends gets a section
// of kind.
int TQelSectionCollection::FillGapsWith(ESectionKind kind, bool return_section, TQelSection*& section) {
  if (Count() == 0) {
    NewSection(lower_, upper_, skCut);
    return 0;
  }
  std::vector<std::unique_ptr<TCollectionItem>>& items = ItemList();
  std::vector<std::unique_ptr<TCollectionItem>> filled;
  filled.reserve(items.size() * 2 + 2);
  std::vector<TCollectionItem*> added;
  const auto gap = [&](double in, double out) {
    std::unique_ptr<TCollectionItem> item = MakeItem();
    auto* s = static_cast<TQelSection*>(item.get());
    s->in_ = in;
    s->out_ = out;
    s->kind_ = kind;
    added.push_back(item.get());
    filled.push_back(std::move(item));
  };
  const auto at = [&](size_t i) { return static_cast<TQelSection*>(items[i].get()); };
  if (at(0)->TimeIn() > lower_) gap(lower_, at(0)->TimeIn());
  for (size_t i = 0; i < items.size(); ++i) {
    const double out = at(i)->TimeOut();
    const bool split = i + 1 < items.size() && at(i + 1)->TimeIn() != out;
    const double next_in = split ? at(i + 1)->TimeIn() : 0;
    filled.push_back(std::move(items[i]));
    if (split) gap(out, next_in);
  }
  const double last_out = static_cast<TQelSection*>(filled.back().get())->TimeOut();
  if (last_out < upper_) gap(last_out, upper_);
  if (added.empty()) {
    items = std::move(filled);
    return 0;
  }
  SetItems(std::move(filled), added);
  if (return_section) section = static_cast<TQelSection*>(added.back());
  return static_cast<int>(added.size());
}

bool TQelSectionCollection::FullConsolidation() {
  if (!consolidate_) return false;
  const int last = Count() - 1;
  DeleteWhere([last](TCollectionItem* i) {
    auto* s = static_cast<TQelSection*>(i);
    return i->Index() != last && s->TimeOut() < s->TimeIn();
  });
  TQelSection* selected = Selected();
  double noted_in = 0, noted_out = 0;
  int noted_index = -1, noted_count = 0;
  if (selected) {
    noted_in = selected->TimeIn();
    noted_out = selected->TimeOut();
    noted_index = selected->Index();
    noted_count = Count();
    switch (selected->Kind()) {
      case skKeep:
        break;
      case skCut: {
        for (int i = 0; i < Count(); ++i) {
          TQelSection* s = GetItem(i);
          if (s == selected || s->Kind() != skCut || !s->Intersects(selected)) continue;
          const double in = std::min(s->TimeIn(), selected->TimeIn());
          const double out = std::max(s->TimeOut(), selected->TimeOut());
          selected->SetTimeIn(in);
          selected->SetTimeOut(out);
        }
        AddCut(selected->TimeIn(), selected->TimeOut());
        break;
      }
      default:
        QEL_ASSERT(false, "Wrong case value", kUnit);
    }
  }
  RemoveSections(skCut);
  bool unchanged = true;
  const int from = consolidate_ == &DefaultConsolidation ? MergeDefault(unchanged) : 0;
  Walk(from, unchanged);
  TQelSection* ignored = nullptr;
  FillGapsWith(skCut, false, ignored);
  if (noted_index >= 0 && !Selected()) {
    if (Count() == noted_count) {
      SetSelected(GetItem(noted_index));
    } else {
      for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->Intersects(noted_in, noted_out)) {
          SetSelected(GetItem(i));
          break;
        }
    }
  }
  return unchanged;
}

// The consolidation function on every section from index from on; a
// section it changed makes the walk start over at the first one.
void TQelSectionCollection::Walk(int from, bool& unchanged) {
  for (int i = from; i < Count();) {
    TQelSection* s = GetItem(i);
    const uint64_t before = revision_;
    if (consolidate_(*s) || revision_ == before) {
      ++i;
    } else {
      unchanged = false;
      i = 0;
    }
  }
}

// The walk of the default consolidation, without its restarts. On sections
// sorted by start, the walk reaches a section only after every earlier one
// has taken all the neighbours it can; so a section is either taken by the
// last one kept before it (an overlap of any kind, or a touching one of the
// same kind), or, on its own, dropped when too short or kept. One pass over
// the sections decides this, and one erase carries it out. Returns where the
// plain walk goes on: Count() when the pass did the whole work, else the
// index the walk would be at (nothing has been changed that the walk would
// not have changed itself).
int TQelSectionCollection::MergeDefault(bool& unchanged) {
  if (Count() >= 2 && maybe_unsorted_ && !IsSortedByTimeIn()) {
    // The walk consolidates its first section before the sort that this
    // first call makes; a first section that ends up elsewhere and changes
    // nothing leaves the section now first to a later turn of the walk,
    // which only the walk itself gives.
    TQelSection* first = GetItem(0);
    const uint64_t before = revision_;
    if (DefaultConsolidation(*first) || revision_ == before) {
      if (first->Index() != 0) return 1;
    } else {
      unchanged = false;
    }
    if (maybe_unsorted_ && !IsSortedByTimeIn()) return 0;
  }
  const int n = Count();
  // The sections kept so far, with the ends they will have, and the marks
  // of those that go.
  struct TKept {
    int index;
    double out;
  };
  std::vector<TKept> kept;
  std::vector<char> gone(static_cast<size_t>(n), 0);
  bool any_gone = false;
  for (int k = 0; k < n; ++k) {
    const TQelSection* s = GetItem(k);
    if (!kept.empty()) {
      TKept& top = kept.back();
      const TQelSection* t = GetItem(top.index);
      if (s->TimeIn() < top.out) {
        // An overlap: the edge writer takes the larger end. Past the bounds
        // its clamp, and behind an inverted section (which only a clamp can
        // leave before others) its conflict rule, are the walk's to do.
        if (top.out < t->TimeIn()) return 0;
        if (s->TimeOut() > top.out) {
          if (!(lower_ <= s->TimeOut() && s->TimeOut() <= upper_)) return 0;
          top.out = s->TimeOut();
        }
        gone[static_cast<size_t>(k)] = 1;
        any_gone = true;
        continue;
      }
      if (s->TimeIn() == top.out && s->Kind() == t->Kind()) {
        // Touching: the end is taken as it is. Only an inverted last
        // section makes it shorter, and then the walk looks at the length
        // once more.
        const bool shorter = s->TimeOut() < top.out;
        if (s->TimeOut() != top.out) top.out = s->TimeOut();
        gone[static_cast<size_t>(k)] = 1;
        any_gone = true;
        if (shorter && top.out - t->TimeIn() <= min_size_) {
          gone[static_cast<size_t>(top.index)] = 1;
          kept.pop_back();
        }
        continue;
      }
    }
    if (s->Duration() <= min_size_) {
      gone[static_cast<size_t>(k)] = 1;
      any_gone = true;
      continue;
    }
    kept.push_back({k, s->TimeOut()});
  }
  if (n >= 2) SortByTimeIn();  // sorted already: this only forgets that it may not be
  if (!any_gone) return n;
  unchanged = false;
  for (const TKept& k : kept) GetItem(k.index)->StoreOut(k.out);
  DeleteMarked(gone);
  return Count();
}

bool TQelSectionCollection::IsSortedByTimeIn() const {
  for (int i = 1; i < Count(); ++i)
    if (GetItem(i)->TimeIn() < GetItem(i - 1)->TimeIn()) return false;
  return true;
}

bool TQelSectionCollection::DefaultConsolidation(TQelSection& s) {
  TQelSectionCollection* c = s.Sections();
  if (!c) return true;
  if (c->Count() >= 2) c->SortByTimeIn();
  if (s.Duration() <= c->MinSectionSize()) {
    c->Delete(s.Index());
    return false;
  }
  bool changed = false;
  if (TQelSection* prev = s.PreviousSection(); prev && prev->Kind() == s.Kind() && prev->TimeOut() == s.TimeIn()) {
    s.StoreIn(prev->TimeIn());
    c->Delete(prev->Index());
    changed = true;
  }
  if (TQelSection* next = s.NextSection(); next && next->Kind() == s.Kind() && next->TimeIn() == s.TimeOut()) {
    s.StoreOut(next->TimeOut());
    c->Delete(next->Index());
    changed = true;
  }
  while (TQelSection* prev = s.PreviousSection()) {
    if (!(prev->TimeOut() > s.TimeIn())) break;
    const double in = std::min(prev->TimeIn(), s.TimeIn()), out = std::max(prev->TimeOut(), s.TimeOut());
    s.SetTimeIn(in);
    s.SetTimeOut(out);
    c->Delete(prev->Index());
    changed = true;
  }
  while (TQelSection* next = s.NextSection()) {
    if (!(s.TimeOut() > next->TimeIn())) break;
    const double in = std::min(next->TimeIn(), s.TimeIn()), out = std::max(next->TimeOut(), s.TimeOut());
    s.SetTimeIn(in);
    s.SetTimeOut(out);
    c->Delete(next->Index());
    changed = true;
  }
  return !changed;
}

TQelSection* TQelSectionCollection::FindFromPosition(double t) const {
  for (int i = 0; i < Count(); ++i)
    if (GetItem(i)->Contains(t)) return GetItem(i);
  return nullptr;
}

bool TQelSectionCollection::FindFromPosition(double t, TQelSection*& section) const {
  section = FindFromPosition(t);
  return section != nullptr;
}

TQelSection* TQelSectionCollection::FindFromZeroBasedPosition(double& position) const {
  if (Count() == 0) return nullptr;
  TQelSection* reached = nullptr;
  for (int i = 0; i < Count(); ++i) {
    reached = GetItem(i);
    if (reached->Kind() != skKeep) continue;
    if (reached->Duration() > position) break;
    position -= reached->Duration();
  }
  position += reached->TimeIn();
  return reached;
}

bool TQelSectionCollection::select_section(double& timestamp, double& time_offset, TQelSection*& section) const {
  time_offset = 0;
  for (int i = 0; i < Count(); ++i) {
    section = GetItem(i);
    if (section->Kind() != skKeep) continue;
    if (section->Duration() + time_offset > timestamp) {
      timestamp = timestamp - time_offset + section->TimeIn();
      time_offset -= section->TimeIn();
      return true;
    }
    time_offset += section->Duration();
  }
  return false;
}

bool TQelSectionCollection::AbsoluteToRelativeToSectionKindPosition(double absolute, double& relative) const {
  const TQelSection* s = FindFromPosition(absolute);
  if (!s) return false;
  relative = absolute - s->GetOffset(skCut);
  return true;
}

void TQelSectionCollection::MergeWith(const TQelSectionCollection& next) {
  if (&next == this) return;
  const double u = upper_;
  SetUpperBound(upper_ + next.upper_);
  int first = 0;
  if (Count() > 0 && next.Count() > 0 && Last()->Kind() == next.First()->Kind()) {
    Last()->SetTimeOut(u + next.First()->TimeOut());
    first = 1;
  }
  for (int i = first; i < next.Count(); ++i) {
    const TQelSection* s = next.GetItem(i);
    NewSection(s->TimeIn() + u, s->TimeOut() + u, s->Kind());
  }
}

TQelSection* TQelSectionCollection::GetSectionKindNumber(ESectionKind kind, int n) const {
  n = std::max(n, 0);
  for (int i = 0; i < Count(); ++i)
    if (GetItem(i)->Kind() == kind && n-- == 0) return GetItem(i);
  return nullptr;
}

void TQelSectionCollection::SetSectionKindNumber(ESectionKind kind, int n, const TQelSection& value) {
  if (TQelSection* s = GetSectionKindNumber(kind, n)) s->Assign(value);
}

TQelSection* TQelSectionCollection::GetSectionByKindAndRelativeTime(ESectionKind kind, double t) const {
  for (int i = 0; i < Count(); ++i)
    if (GetItem(i)->Kind() == kind && GetItem(i)->RelativeContains(t)) return GetItem(i);
  return nullptr;
}

}  // namespace qel
