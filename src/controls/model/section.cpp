/*
 * Holds one section's edges and kind and carries an edge change on to its neighbours. SetTimeIn
 * and SetTimeOut apply the collection's bounds and conflict rule, write through StoreIn and
 * StoreOut, then call each other on the adjoining section, so one change can run along the
 * collection. SetTime, Translate and Assign write without moving neighbours. The relative times
 * take away the durations of earlier sections of the other kinds.
 */
#include "controls/model/sections.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "controls/model/geometry.h"
#include "rtl/exceptions.h"

// One section of a collection: its edges, its kind, and how a moved edge
// moves the neighbour's (sections.cpp holds the collection).

namespace qel {

namespace {

constexpr const char* kUnit = "U_SectionCollection";
// Edge writers move their neighbours' edges, which may move theirs; a
// conflict rule that keeps answering another value must not recurse without
// end.
constexpr int kMaxCascade = 64;

}  // namespace

TQelSectionCollection* TQelSection::Sections() const { return static_cast<TQelSectionCollection*>(Collection()); }

void TQelSection::StoreIn(double v) {
  if (v == in_) return;
  in_ = v;
  if (TQelSectionCollection* c = Sections()) {
    // Only a moved start raises this flag; StoreOut leaves it alone and just counts the revision.
    c->maybe_unsorted_ = true;
    ++c->revision_;
  }
}

void TQelSection::StoreOut(double v) {
  if (v == out_) return;
  out_ = v;
  if (TQelSectionCollection* c = Sections()) ++c->revision_;
}

void TQelSection::SetTime(double in, double out) {
  // One NaN refuses both edges. Nothing else is checked, so in may lie after out, which the
  // wrapper's Switch depends on.
  if (std::isnan(in) || std::isnan(out)) return;
  StoreIn(in);
  StoreOut(out);
}

void TQelSection::SetKind(ESectionKind kind) {
  if (kind == kind_) return;
  kind_ = kind;
  if (TQelSectionCollection* c = Sections()) ++c->revision_;
}

// Past the other edge, the conflict rule decides; otherwise the edge is
// clamped into the bounds (of an unbounded collection too). Outside
// section-bar mode the previous section's end follows.
void TQelSection::SetTimeIn(double x, int depth) {
  if (std::isnan(x) || x == in_) return;
  TQelSectionCollection* c = Sections();
  if (!c) {
    in_ = x;
    return;
  }
  if (x > out_) {
    switch (c->BoundaryConflictResolution) {
      case bcrInvert:
        StoreIn(std::min(c->UpperBound(), x));
        break;
      case bcrBlock:
        // The start stops one unit short of the end: with an end of 10, asking for 15 stores 9.
        StoreIn(out_ - 1);
        break;
      case bcrPush:
        // The limit of UpperBound - 1 leaves a unit for the end, which is set from the stored
        // start. With bounds 0 to 100, asking for 150 gives 99 to 100.
        StoreIn(c->unbounded() ? x : EnsureRange(x, c->LowerBound(), c->UpperBound() - 1));
        StoreOut(in_ + 1);
        break;
      case bcrIgnore:
        StoreIn(x);
        break;
      default:
        QEL_ASSERT(false, "Wrong case", kUnit);
    }
  } else {
    StoreIn(EnsureRange(x, c->LowerBound(), c->UpperBound()));
  }
  if (!c->SectionBarMode && depth < kMaxCascade) {
    // Edges that already meet end the chain. At the depth limit this edge is stored but the
    // neighbour stays where it is.
    if (TQelSection* prev = PreviousSection(); prev && prev->out_ != in_) prev->SetTimeOut(in_, depth + 1);
  }
}

void TQelSection::SetTimeOut(double x, int depth) {
  if (std::isnan(x) || x == out_) return;
  TQelSectionCollection* c = Sections();
  if (!c) {
    out_ = x;
    return;
  }
  // An end equal to the start is no conflict, so a section can shrink to zero length.
  if (x >= in_) {
    StoreOut(EnsureRange(x, c->LowerBound(), c->UpperBound()));
  } else {
    switch (c->BoundaryConflictResolution) {
      case bcrInvert:
        StoreOut(std::min(c->UpperBound(), x));
        break;
      case bcrBlock:
        StoreOut(in_ + 1);
        break;
      case bcrPush:
        // Mirror of the push in SetTimeIn: with bounds 0 to 100, asking for -5 gives an end of 1
        // and then a start of 0.
        StoreOut(std::max(x, c->LowerBound() + 1));
        StoreIn(out_ - 1);
        break;
      case bcrIgnore:
        StoreOut(x);
        break;
      default:
        QEL_ASSERT(false, "Wrong case", kUnit);
    }
  }
  if (!c->SectionBarMode && depth < kMaxCascade) {
    if (TQelSection* next = NextSection(); next && next->in_ != out_) next->SetTimeIn(out_, depth + 1);
  }
}

std::string TQelSection::name() const { return name_.empty() ? "Section #" + std::to_string(Index() + 1) : name_; }

void TQelSection::SetCenter(double c) {
  if (std::isnan(c)) return;
  const double d = Center() - c;
  const TQelSectionCollection* sc = Sections();
  if (!sc) {
    SetTime(in_ - d, out_ - d);
    return;
  }
  // Each edge is clamped by itself, so the length can shrink at a bound: within 0 to 100, moving
  // 10 to 30 by 75 gives 85 to 100.
  StoreIn(EnsureRange(in_ - d, sc->LowerBound(), sc->UpperBound() - 1));
  StoreOut(EnsureRange(out_ - d, sc->LowerBound() + 1, sc->UpperBound()));
}

double TQelSection::GetOffset(ESectionKind kind) const {
  double sum = 0;
  const TQelSectionCollection* c = Sections();
  // Without a collection the loop does not run and the offset is 0.
  for (int i = 0; c && i < Index(); ++i)
    if (c->GetItem(i)->kind_ == kind) sum += c->GetItem(i)->Duration();
  return sum;
}

// A keep section at 30 to 40, after a cut at 0 to 10 and a keep at 10 to 30, has offset 10 and so
// a relative start of 20.
double TQelSection::RelativeOffset() const {
  double sum = 0;
  for (ESectionKind k : {skOther, skKeep, skCut})
    if (k != kind_) sum += GetOffset(k);
  return sum;
}

double TQelSection::RelativeTimeIn() const { return in_ - RelativeOffset(); }

// From TimeOut itself: the end of a section is its own even where Contains
// leaves it to the next section.
double TQelSection::RelativeTimeOut() const { return out_ - RelativeOffset(); }

bool TQelSection::Contains(double t) const {
  // The end is excluded so that an edge shared by two sections belongs to the later one; the last
  // section also owns its end.
  if (in_ <= t && t < out_) return true;
  const TQelSectionCollection* c = Sections();
  return t == out_ && c && Index() == c->Count() - 1;
}

// When nothing is found s keeps its old value, so callers must go by the result.
bool TQelSection::Next(ESectionKind kind, TQelSection*& s) const {
  for (TQelSection* n = NextSection(); n; n = n->NextSection())
    if (n->kind_ == kind) {
      s = n;
      return true;
    }
  return false;
}

bool TQelSection::Prev(ESectionKind kind, TQelSection*& s) const {
  for (TQelSection* p = PreviousSection(); p; p = p->PreviousSection())
    if (p->kind_ == kind) {
      s = p;
      return true;
    }
  return false;
}

std::string TQelSection::Desc() const {
  switch (kind_) {
    case skKeep:
      return name() + " is keep kind";
    case skCut:
      return name() + " is cut kind";
    case skOther:
      return name() + " is of other type.";
  }
  return name() + " UNKNOWN kind";
}

void TQelSection::Translate(double delta, const TQelSectionCollection* external) {
  if (std::isnan(delta) || delta == 0) return;
  const TQelSectionCollection* bounds = external ? external : Sections();
  if (!bounds) {
    SetTime(in_ + delta, out_ + delta);
    return;
  }
  const double d = Duration();
  // The leading edge is clamped first and the other set from the duration, so the length survives:
  // within 0 to 100, moving 80 to 95 by 10 gives 85 to 100.
  if (delta > 0) {
    StoreOut(std::min(out_ + delta, bounds->UpperBound()));
    StoreIn(out_ - d);
  } else {
    StoreIn(std::max(in_ + delta, bounds->LowerBound()));
    StoreOut(in_ + d);
  }
}

void TQelSection::Assign(const TCollectionItem& source) {
  const auto* s = dynamic_cast<const TQelSection*>(&source);
  if (!s) return;
  name_ = s->name_;
  SetKind(s->kind_);
  StoreIn(s->in_);
  StoreOut(s->out_);
}

}  // namespace qel
