#pragma once
// The section collection: a timeline between a lower and an upper bound cut
// into sections to keep, sections to cut and sections of another kind, with
// the editing rules of the section bar: what an edge dragged past the other
// edge does (BoundaryConflictResolution), how moving one section's edge
// moves its neighbour's (not in section-bar mode), how a new cut trims,
// splits or removes what it overlaps, how gaps are filled and how
// neighbours are merged (consolidation).
//
// Times are doubles in the caller's unit; NaN times are refused. A
// collection whose bounds are equal counts as unbounded.
//
// Consolidation keeps the sections sorted by start: the sort runs only when
// an edit may have put them out of order, and gives what repeated neighbour
// swaps would (a stable sort), so a walk over a sorted collection costs one
// pass.
//
// Thread rules: none; the GUI thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "controls/model/collections.h"
#include "controls/model/section_source.h"

namespace qel {

enum EBoundaryConflictResolution : uint8_t { bcrInvert, bcrBlock, bcrPush, bcrIgnore };

// A set of section kinds.
using ESectionKinds = uint8_t;
constexpr ESectionKinds KindSet(ESectionKind k) { return static_cast<ESectionKinds>(1u << k); }
constexpr ESectionKinds operator|(ESectionKind a, ESectionKind b) {
  return static_cast<ESectionKinds>(KindSet(a) | KindSet(b));
}

class TQelSection;
class TQelSectionCollection;

// Consolidates one section: true when it was left as it was, false when the
// collection was changed (the walk then starts over).
using TConsolidationFunction = bool (*)(TQelSection&);

class TQelSection : public TSelectableCollectionItem {
 public:
  double TimeIn() const { return in_; }
  double TimeOut() const { return out_; }
  // The edge writers with the collection's conflict rule, bounds and
  // neighbour rule (see the .cpp).
  void SetTimeIn(double x) { SetTimeIn(x, 0); }
  void SetTimeOut(double x) { SetTimeOut(x, 0); }
  // Both times as they are, no rules.
  void SetTime(double in, double out);
  ESectionKind Kind() const { return kind_; }
  void SetKind(ESectionKind kind);
  // The stored name, or "Section #<index + 1>".
  std::string name() const;
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& StoredName() const { return name_; }

  TQelSectionCollection* Sections() const;
  double Duration() const { return out_ - in_; }
  TQelSection* NextSection() const { return static_cast<TQelSection*>(Neighbour(1)); }
  TQelSection* PreviousSection() const { return static_cast<TQelSection*>(Neighbour(-1)); }
  double Center() const { return (in_ + out_) / 2; }
  // Moves the section to centre c within the bounds, raw.
  void SetCenter(double c);
  // The times on the timeline without the earlier sections of other kinds.
  double RelativeTimeIn() const;
  double RelativeTimeOut() const;

  bool Intersects(double lower, double upper) const { return in_ <= upper && out_ >= lower; }
  bool Intersects(const TQelSection* s) const { return s && Intersects(s->in_, s->out_); }
  bool Inside(double lower, double upper) const { return in_ >= lower && out_ <= upper; }
  bool Inside(const TQelSection* s) const { return s && Inside(s->in_, s->out_); }
  // TimeIn <= t < TimeOut, and t = TimeOut for the last section.
  bool Contains(double t) const;
  bool RelativeContains(double t) const { return RelativeTimeIn() <= t && t <= RelativeTimeOut(); }
  // -1 before the section, 1 after it, 0 within.
  int Compare(double t) const { return t < in_ ? -1 : t > out_ ? 1 : 0; }

  using TSelectableCollectionItem::Next;
  using TSelectableCollectionItem::Prev;
  // The nearest following / preceding section of a kind.
  bool Next(ESectionKind kind, TQelSection*& s) const;
  bool Prev(ESectionKind kind, TQelSection*& s) const;
  std::string Desc() const;
  // Moves the section by delta within the bounds of external (else of its
  // own collection), keeping its duration; raw.
  void Translate(double delta, const TQelSectionCollection* external = nullptr);
  // Copies the stored name, the kind and both times (raw); other classes
  // are ignored.
  void Assign(const TCollectionItem& source) override;

 private:
  friend class TQelSectionCollection;
  void SetTimeIn(double x, int depth);
  void SetTimeOut(double x, int depth);
  void StoreIn(double v);
  void StoreOut(double v);
  // The summed durations of the earlier sections of a kind.
  double GetOffset(ESectionKind kind) const;
  double RelativeOffset() const;

  double in_ = 0, out_ = 0;
  ESectionKind kind_ = skKeep;
  std::string name_;
};

class TQelSectionCollection : public TGenericCollection<TQelSection> {
 public:
  TQelSectionCollection(double lower, double upper, IOwnerInterface* owner = nullptr, double min_section_size = 0);

  double LowerBound() const { return lower_; }
  double UpperBound() const { return upper_; }
  // Raising a bound drops or trims what lies beyond it.
  void SetLowerBound(double x);
  void SetUpperBound(double x);
  bool unbounded() const { return lower_ == upper_; }
  double MinSectionSize() const { return min_size_; }
  // Sections not longer than this go at the next consolidation (which a
  // change starts).
  void SetMinSectionSize(double x);
  TConsolidationFunction Consolidate() const { return consolidate_; }
  void SetConsolidate(TConsolidationFunction f);

  // Stored for the owner, not used here.
  double NeedSeekThreshold = 0;
  std::function<void()> OnChange;
  bool Enabled = false;
  EBoundaryConflictResolution BoundaryConflictResolution = bcrIgnore;
  // Moving an edge does not move the neighbour's.
  bool SectionBarMode = false;

  // Takes the bounds, settings and sections of source.
  void Assign(const TQelSectionCollection& source);

  TQelSection* AddCut(double in, double out);
  TQelSection* AddSection(double in, double out, ESectionKind kind);
  // A new section within the bounds at index (past the end: at the end); a
  // negative index adds nothing and gives none.
  TQelSection* InsertSection(double in, double out, int index, ESectionKind kind);
  double Duration(ESectionKinds kinds) const;
  int KindCount(ESectionKind kind) const;
  // True when no consolidation step changed anything.
  bool FullConsolidation();
  int FillGapsWith(ESectionKind kind);
  int FillGapsWith(ESectionKind kind, bool return_section, TQelSection*& section);
  TQelSection* FindFromPosition(double t) const;
  bool FindFromPosition(double t, TQelSection*& section) const;
  TQelSection* FindFromZeroBasedPosition(double& position) const;
  bool select_section(double& timestamp, double& time_offset, TQelSection*& section) const;
  bool AbsoluteToRelativeToSectionKindPosition(double absolute, double& relative) const;
  int RemoveSections(ESectionKind kind);
  // Appends next's timeline behind this one.
  void MergeWith(const TQelSectionCollection& next);
  // The n-th section of a kind (a negative n: the first), or none.
  TQelSection* GetSectionKindNumber(ESectionKind kind, int n) const;
  void SetSectionKindNumber(ESectionKind kind, int n, const TQelSection& value);
  TQelSection* GetSectionByKindAndRelativeTime(ESectionKind kind, double t) const;

  static bool DefaultConsolidation(TQelSection& s);

  // Counts every change of times, kinds and items (a consolidation function
  // that reports a change without making one does not restart the walk).
  uint64_t Revision() const { return revision_; }

 protected:
  void Notify(TCollectionItem* item, TNotification what) override;

 private:
  friend class TQelSection;
  // The stable sort by start, run only when an edit may have broken it.
  void SortByTimeIn();
  bool IsSortedByTimeIn() const;
  // The consolidation walk from index from, and the default one's single
  // pass (see the .cpp).
  void Walk(int from, bool& unchanged);
  int MergeDefault(bool& unchanged);
  TQelSection* NewSection(double in, double out, ESectionKind kind);

  double lower_, upper_;
  double min_size_ = 0;
  TConsolidationFunction consolidate_ = &DefaultConsolidation;
  bool maybe_unsorted_ = false;
  uint64_t revision_ = 0;
};

}  // namespace qel
