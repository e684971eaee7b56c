/*
 * Checks the section timeline by building small timelines, editing them through the collection or
 * one of its sections, and comparing the outcome with a list of plain spans. Fill writes such a
 * list into a collection and Spans reads one back, so a single comparison covers edges, kinds and
 * order at once. The earlier tests use hand-written timelines with known results. The last two
 * make seeded random edits and compare the sections with an independent model: an interval set in
 * one, a second collection that consolidates by another route in the other.
 */
#include "controls/model/sections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/icl/interval_set.hpp>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "rtl/exceptions.h"

namespace qel {
namespace {

// A copy of one section's values, which stays usable after the section is trimmed, merged or
// deleted. Equality compares the doubles exactly, so the tests use times whose results have no
// rounding error.
struct Span {
  double in, out;
  ESectionKind kind;
  bool operator==(const Span&) const = default;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of Span;
// otherwise a failed comparison prints raw bytes.
void PrintTo(const Span& p, std::ostream* os) {
  *os << (p.kind == skKeep ? "K" : p.kind == skCut ? "C" : "O") << "[" << p.in << "," << p.out << "]";
}

// Reads in index order without sorting, so a comparison also fails when the right sections stand
// in the wrong order.
std::vector<Span> Spans(const TQelSectionCollection& c) {
  std::vector<Span> out;
  for (int i = 0; i < c.Count(); ++i)
    out.push_back({c.GetItem(i)->TimeIn(), c.GetItem(i)->TimeOut(), c.GetItem(i)->Kind()});
  return out;
}

// Gives failure messages a timeline as a string, which can be taken before an edit and kept. Edges
// show six decimals, so two texts can look alike while the spans differ.
std::string Text(const std::vector<Span>& spans) {
  std::string s;
  for (const Span& p : spans)
    s += std::string(p.kind == skKeep  ? "K"
                     : p.kind == skCut ? "C"
                                       : "O") +
         "[" + std::to_string(p.in) + "," + std::to_string(p.out) + "] ";
  return s;
}

// Adds one section per span in the given order. The consolidation comparison later uses positions
// in the span list as section indexes, so it relies on nothing being sorted or merged here.
void Fill(TQelSectionCollection& c, const std::vector<Span>& spans) {
  for (const Span& p : spans) {
    TQelSection* s = c.Add();
    s->SetTime(p.in, p.out);
    s->SetKind(p.kind);
  }
}

TEST(SectionEdges, AnEdgePastTheOtherFollowsTheConflictRule) {
  struct Case {
    EBoundaryConflictResolution rule;
    bool in_edge;
    double lower, x;
    Span result;
  };
  // Each row moves one edge of 10..20. Pushing the start to 30 takes the end along to 31, but at
  // 150 the upper bound stops the pair at 99..100. Blocking stops one unit short of the other
  // edge, at 19. Inverting stores 30..20 but still clamps 150 to 100, whereas ignoring stores an
  // end of -3 outside the bounds.
  const Case cases[] = {
      {bcrBlock, true, 0, 30, {19, 20, skKeep}},   {bcrPush, true, 0, 30, {30, 31, skKeep}},
      {bcrInvert, true, 0, 30, {30, 20, skKeep}},  {bcrIgnore, true, 0, 30, {30, 20, skKeep}},
      {bcrPush, true, 0, 150, {99, 100, skKeep}},  {bcrInvert, true, 0, 150, {100, 20, skKeep}},
      {bcrBlock, true, 0, -5, {0, 20, skKeep}},  // not past: clamped into the bounds
      {bcrPush, false, 0, 5, {4, 5, skKeep}},      {bcrPush, false, 0, -3, {0, 1, skKeep}},
      {bcrBlock, false, 0, 5, {10, 11, skKeep}},   {bcrInvert, false, 0, 5, {10, 5, skKeep}},
      {bcrIgnore, false, 0, -3, {10, -3, skKeep}}, {bcrBlock, false, 0, 250, {10, 100, skKeep}},
  };
  for (const Case& c : cases) {
    TQelSectionCollection sections(c.lower, 100);
    sections.BoundaryConflictResolution = c.rule;
    Fill(sections, {{10, 20, skKeep}});
    TQelSection* s = sections.First();
    if (c.in_edge)
      s->SetTimeIn(c.x);
    else
      s->SetTimeOut(c.x);
    EXPECT_EQ(Spans(sections), std::vector<Span>{c.result}) << int(c.rule) << (c.in_edge ? " in " : " out ") << c.x;
  }
  TQelSectionCollection sections(0, 100);
  Fill(sections, {{10, 20, skKeep}});
  // NaN compares false with everything, so ordinary range tests would not catch it; the edge has
  // to keep its old value.
  sections.First()->SetTimeIn(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(sections.First()->TimeIn(), 10);
  // The rule is consulted when an edge passes the other one, so the new start of 50 must lie
  // beyond the end at 20 for the unknown value to throw.
  sections.BoundaryConflictResolution = static_cast<EBoundaryConflictResolution>(9);
  EXPECT_THROW(sections.First()->SetTimeIn(50), EAssertionFailed);
}

TEST(SectionEdges, OutsideSectionBarModeNeighboursFollowAnEdge) {
  TQelSectionCollection sections(0, 100);
  Fill(sections, {{0, 10, skKeep}, {10, 20, skCut}, {20, 30, skKeep}});
  // Moving the last start from 20 to 15 drags the cut's end along, and moving the first end to 5
  // drags the cut's start, so no gap or overlap appears.
  sections.GetItem(2)->SetTimeIn(15);
  sections.GetItem(0)->SetTimeOut(5);
  EXPECT_EQ(Spans(sections), (std::vector<Span>{{0, 5, skKeep}, {5, 15, skCut}, {15, 30, skKeep}}));
  sections.SectionBarMode = true;
  // In section-bar mode the neighbour stays put: the first section still ends at 5 although the
  // cut now starts at 8.
  sections.GetItem(1)->SetTimeIn(8);
  EXPECT_EQ(sections.GetItem(0)->TimeOut(), 5);
}

TEST(SectionCollection, CutsTrimSplitAndRemoveWhatTheyOverlap) {
  struct Case {
    std::vector<Span> before;
    double in, out;
    std::vector<Span> after;
    int result;  // index of the returned cut, -1 none
  };
  // In the third row the cut 15..35 swallows 20..30 whole and trims a neighbour on either side. In
  // the fourth the part before the lower bound is dropped, so -50..20 becomes 0..20.
  const Case cases[] = {
      {{{0, 100, skKeep}}, 40, 60, {{0, 40, skKeep}, {40, 60, skCut}, {60, 100, skKeep}}, 1},
      {{{0, 50, skKeep}, {50, 100, skKeep}}, 40, 60, {{0, 40, skKeep}, {40, 60, skCut}, {60, 100, skKeep}}, 1},
      {{{0, 20, skKeep}, {20, 30, skKeep}, {30, 100, skKeep}},
       15,
       35,
       {{0, 15, skKeep}, {15, 35, skCut}, {35, 100, skKeep}},
       1},
      {{{0, 100, skKeep}}, -50, 20, {{0, 20, skCut}, {20, 100, skKeep}}, 0},
      {{{0, 100, skKeep}}, 0, 100, {{0, 100, skCut}}, 0},
      // Earlier cuts stay cuts: only the kept material is cut further.
      {{{0, 10, skKeep}, {10, 20, skCut}, {20, 100, skKeep}},
       50,
       60,
       {{0, 10, skKeep}, {10, 20, skCut}, {20, 50, skKeep}, {50, 60, skCut}, {60, 100, skKeep}},
       3},
  };
  for (const Case& c : cases) {
    TQelSectionCollection sections(0, 100);
    Fill(sections, c.before);
    TQelSection* cut = sections.AddCut(c.in, c.out);
    EXPECT_EQ(Spans(sections), c.after) << Text(Spans(sections));
    EXPECT_EQ(cut ? cut->Index() : -1, c.result);
    EXPECT_FALSE(sections.SectionBarMode);  // restored
  }
}

TEST(SectionCollection, GapsFillAndNeighboursConsolidate) {
  TQelSectionCollection empty(0, 100);
  // An empty collection is a special case: the call reports 0 filled gaps, yet leaves one section
  // over the whole bounds, and that section is a cut, not the requested kind.
  EXPECT_EQ(empty.FillGapsWith(skKeep), 0);
  EXPECT_EQ(Spans(empty), (std::vector<Span>{{0, 100, skCut}}));

  TQelSectionCollection sections(0, 100);
  Fill(sections, {{10, 20, skKeep}, {30, 40, skKeep}});
  TQelSection* last = nullptr;
  // The three gaps are 0..10, 20..30 and 40..100, so the stretches before the first and after the
  // last section count too. The last argument receives the final section added.
  EXPECT_EQ(sections.FillGapsWith(skOther, true, last), 3);
  EXPECT_EQ(
      Spans(sections),
      (std::vector<Span>{{0, 10, skOther}, {10, 20, skKeep}, {20, 30, skOther}, {30, 40, skKeep}, {40, 100, skOther}}));
  EXPECT_EQ(last, sections.Last());

  TQelSectionCollection adjacent(0, 20);
  Fill(adjacent, {{10, 20, skKeep}, {0, 10, skKeep}});  // out of order too
  // The result tells whether the timeline was already consolidated: false when this call had to
  // change something, true when the repeated call finds nothing to do.
  EXPECT_FALSE(adjacent.FullConsolidation());
  EXPECT_EQ(Spans(adjacent), (std::vector<Span>{{0, 20, skKeep}}));
  EXPECT_TRUE(adjacent.FullConsolidation());

  TQelSectionCollection small(0, 30);
  Fill(small, {{0, 10, skKeep}, {10, 11, skCut}, {11, 12, skKeep}, {12, 30, skCut}});
  // Setting the minimum consolidates by itself. Both 10..11 and 11..12 have length 1 and go, and
  // the following cut grows back to 10 to close the hole.
  small.SetMinSectionSize(1);  // not longer than the minimum: gone
  EXPECT_EQ(Spans(small), (std::vector<Span>{{0, 10, skKeep}, {10, 30, skCut}}));
}

TEST(SectionCollection, BoundsDropAndTrimWhatLiesBeyond) {
  TQelSectionCollection sections(0, 30);
  Fill(sections, {{0, 10, skKeep}, {10, 20, skCut}, {20, 30, skKeep}});
  // The first two sections end before 25 and are dropped; 20..30 straddles the bound and is
  // trimmed to 25..30.
  sections.SetLowerBound(25);
  EXPECT_EQ(Spans(sections), (std::vector<Span>{{25, 30, skKeep}}));
  TQelSectionCollection upper(0, 30);
  Fill(upper, {{0, 10, skKeep}, {10, 20, skCut}, {20, 30, skKeep}});
  upper.SetUpperBound(15);
  EXPECT_EQ(Spans(upper), (std::vector<Span>{{0, 10, skKeep}, {10, 15, skCut}}));
  // The cut 10..15 shrinks to 10..10 here. With the next bound of 5 it starts beyond the end and
  // is dropped, while 0..10 is trimmed.
  upper.SetUpperBound(10);  // a section starting at the bound stays, empty
  upper.SetUpperBound(5);
  EXPECT_EQ(Spans(upper), (std::vector<Span>{{0, 5, skKeep}}));
  upper.SetUpperBound(50);  // raising only stores
  EXPECT_EQ(upper.UpperBound(), 50);
  EXPECT_EQ(Spans(upper), (std::vector<Span>{{0, 5, skKeep}}));
}

TEST(SectionCollection, PositionsOnTheWholeAndTheKeepOnlyTimeline) {
  TQelSectionCollection sections(0, 100);
  Fill(sections, {{0, 10, skKeep}, {10, 30, skCut}, {30, 60, skKeep}, {60, 100, skCut}});
  // Sections are half-open: a shared edge such as 10 belongs to the section that starts there.
  EXPECT_FALSE(sections.GetItem(0)->Contains(10));
  EXPECT_TRUE(sections.GetItem(1)->Contains(10));
  EXPECT_TRUE(sections.GetItem(3)->Contains(100));  // the last one holds its end
  EXPECT_EQ(sections.FindFromPosition(100), sections.GetItem(3));
  EXPECT_EQ(sections.FindFromPosition(101), nullptr);

  const TQelSection* keep = sections.GetItem(2);
  // Relative times count only material of the section's own kind. Ten units of keep precede this
  // one, so 30..60 becomes 10..40, and a relative 25 is absolute 45.
  EXPECT_EQ(keep->RelativeTimeIn(), 10);
  EXPECT_EQ(keep->RelativeTimeOut(), 40);  // its own end, though Contains gives it to the next
  EXPECT_TRUE(keep->RelativeContains(25));
  EXPECT_EQ(sections.GetSectionByKindAndRelativeTime(skKeep, 25), keep);
  EXPECT_EQ(sections.GetItem(3)->RelativeTimeIn(), 60 - 40);

  double pos = 15;  // 15 s of kept material: 5 s into the second keep
  EXPECT_EQ(sections.FindFromZeroBasedPosition(pos), keep);
  EXPECT_EQ(pos, 35);
  double t = 15, offset = -1;
  TQelSection* found = nullptr;
  // The time is both input and output: 15 comes back as 35. The offset is the relative start less
  // the absolute one, so 35 plus -20 gives the 15 again.
  EXPECT_TRUE(sections.select_section(t, offset, found));
  EXPECT_EQ(found, keep);
  EXPECT_EQ(t, 35);
  EXPECT_EQ(offset, 10 - 30);
  double rel = 0;
  EXPECT_TRUE(sections.AbsoluteToRelativeToSectionKindPosition(45, rel));
  EXPECT_EQ(rel, 25);
  // Kinds combine as bits, so this sums 40 units of keep and 60 of cut.
  EXPECT_EQ(sections.Duration(skKeep | skCut), 100);
  EXPECT_EQ(sections.Duration(KindSet(skCut)), 60);
  EXPECT_EQ(sections.KindCount(skCut), 2);
  EXPECT_EQ(sections.GetSectionKindNumber(skCut, 1), sections.GetItem(3));
  // Occurrences count from zero. A negative number yields the first section of the kind, while one
  // past the last yields null.
  EXPECT_EQ(sections.GetSectionKindNumber(skCut, -4), sections.GetItem(1));
  EXPECT_EQ(sections.GetSectionKindNumber(skCut, 2), nullptr);
  EXPECT_EQ(keep->name(), "Section #3");
  EXPECT_EQ(keep->Desc(), "Section #3 is keep kind");
}

TEST(SectionCollection, TimelinesMergeAndSectionsMoveWithinTheBounds) {
  TQelSectionCollection a(0, 100), b(0, 50);
  Fill(a, {{0, 60, skKeep}, {60, 100, skCut}});
  Fill(b, {{0, 20, skCut}, {20, 50, skKeep}});
  // The second timeline is shifted by the first one's upper bound of 100. Its leading cut becomes
  // 100..120 and joins the cut 60..100.
  a.MergeWith(b);
  EXPECT_EQ(a.UpperBound(), 150);
  EXPECT_EQ(Spans(a), (std::vector<Span>{{0, 60, skKeep}, {60, 120, skCut}, {120, 150, skKeep}}));

  TQelSection* s = a.GetItem(2);
  s->Translate(40);
  EXPECT_EQ(s->TimeIn(), 120);  // already at the end
  // Translating stops at the bound and keeps the length of 30.
  s->Translate(-500);
  EXPECT_EQ(s->TimeIn(), 0);
  EXPECT_EQ(s->TimeOut(), 30);
  // Centring does not preserve the length at a bound: 30 units around 149 would be 134..164, and
  // only the end is pulled back, leaving 134..150.
  s->SetCenter(149);
  EXPECT_EQ(s->TimeOut(), 150);
  EXPECT_EQ(s->TimeIn(), 134);
}

// Random cuts and keeps against an interval-set oracle, in section-bar mode
// as the bar edits: after every edit the sections tile the bounds, alternate
// in kind, and the keep sections are the oracle's intervals exactly.
TEST(SectionCollection, RandomEditsAgreeWithAnIntervalSet) {
  using Set = boost::icl::interval_set<double>;
  using Interval = Set::interval_type;
  for (unsigned seed : {31u, 32u, 33u}) {
    std::mt19937 gen(seed);
    // Whole numbers keep the edges exact in double, and the range reaches 50 units past both
    // bounds so that clamping is exercised too.
    std::uniform_int_distribution<int> time(-50, 1050);
    TQelSectionCollection sections(0, 1000);
    sections.SectionBarMode = true;
    Fill(sections, {{0, 1000, skKeep}});
    // Must stay below 1, the shortest non-empty piece whole-number edges can leave. A larger
    // minimum would remove slivers that the interval set keeps.
    sections.SetMinSectionSize(0.5);  // the bar's
    // The interval set joins intervals that touch, which matches the merging of adjacent keep
    // sections.
    Set keep;
    keep += Interval::right_open(0, 1000);
    for (int step = 0; step < 400; ++step) {
      double in = time(gen), out = time(gen);
      if (in > out) std::swap(in, out);
      const bool cut = gen() % 3 != 0;
      const std::string before = Text(Spans(sections));
      if (cut) {
        // The cut needs no clamping for the oracle, since subtracting where nothing is kept has no
        // effect. A keep has to be clamped, or the set would grow past the bounds; one wholly
        // outside turns into an empty interval and adds nothing.
        sections.AddCut(in, out);
        keep -= Interval::right_open(in, out);
      } else {
        sections.AddSection(in, out, skKeep);
        keep += Interval::right_open(std::max(0.0, in), std::min(1000.0, out));
      }
      const std::vector<Span> spans = Spans(sections);
      ASSERT_FALSE(spans.empty());
      ASSERT_EQ(spans.front().in, 0) << step << ": " << Text(spans);
      ASSERT_EQ(spans.back().out, 1000) << step << ": " << Text(spans);
      std::vector<Span> keeps;
      for (size_t i = 0; i < spans.size(); ++i) {
        ASSERT_LT(spans[i].in, spans[i].out) << step << ": " << Text(spans);
        if (i > 0) {
          ASSERT_EQ(spans[i].in, spans[i - 1].out) << step << ": " << Text(spans);
          ASSERT_NE(spans[i].kind, spans[i - 1].kind) << step << ": " << Text(spans);
        }
        if (spans[i].kind == skKeep) keeps.push_back(spans[i]);
      }
      std::vector<Span> expected;
      for (const Interval& i : keep) expected.push_back({i.lower(), i.upper(), skKeep});
      ASSERT_EQ(keeps, expected) << step << (cut ? " cut " : " keep ") << in << ".." << out << ": " << before << " -> "
                                 << Text(spans);
    }
  }
}

// The default consolidation merges in one pass; a consolidation function of
// the caller's own is walked one section at a time, starting over after
// every change. A function that only calls the default one therefore walks
// the default rules the old way: on random timelines (touching, overlapping,
// inverted, unsorted, outside the bounds, too short, selected) both give
// the same sections, selection and result, also through the edits that
// consolidate.
bool WalkedDefault(TQelSection& s) { return TQelSectionCollection::DefaultConsolidation(s); }

TEST(SectionCollection, OnePassConsolidationMatchesTheNeighbourWalk) {
  std::mt19937 gen(48);
  const auto pick = [&](int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); };
  const ESectionKind kinds[] = {skKeep, skCut, skOther};
  const double sizes[] = {-1, 0, 0.5, 1, 3};
  const EBoundaryConflictResolution rules[] = {bcrInvert, bcrBlock, bcrPush, bcrIgnore};
  for (int round = 0; round < 3000; ++round) {
    // The four draws give 0..60, 0..40, 0..20 and the empty range 20..20. Starts run from -2 to
    // 62.5, so sections can lie outside any of them.
    const int bounds = pick(4);
    const double lower = bounds == 3 ? 20 : 0, upper = bounds == 0 ? 60 : bounds == 1 ? 40 : 20;
    TQelSectionCollection fast(lower, upper), walked(lower, upper);
    walked.SetConsolidate(&WalkedDefault);
    // Both collections have to be empty before the fill, so that one index means the same section
    // in each.
    walked.Clear();
    const double size = sizes[pick(5)];
    const bool bar_mode = pick(2) == 0;
    const EBoundaryConflictResolution rule = rules[pick(4)];
    std::vector<Span> spans;
    for (int i = pick(30); i > 0; --i) {
      // Whole and half units on a short timeline: many neighbours touch.
      const double in = pick(130) / 2.0 - 2, length = pick(4) == 0 ? -pick(6) / 2.0 : pick(16) / 2.0;
      // A negative length gives an inverted section. The nested draw offers the third kind one
      // time in five, so about one section in fifteen is skOther and most neighbours can merge or
      // alternate.
      spans.push_back({in, in + length, kinds[pick(pick(5) == 0 ? 3 : 2)]});
    }
    // A third of the rounds stay unsorted. The stable sort keeps sections with equal starts in
    // drawn order.
    if (pick(3) != 0)
      std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.in < b.in; });
    for (TQelSectionCollection* c : {&fast, &walked}) {
      c->SectionBarMode = bar_mode;
      c->BoundaryConflictResolution = rule;
      Fill(*c, spans);
    }
    std::vector<int> selectable;
    for (int i = 0; i < static_cast<int>(spans.size()); ++i)
      if (spans[static_cast<size_t>(i)].kind != skOther) selectable.push_back(i);
    if (!selectable.empty() && pick(3) == 0) {
      // Draws from the list of eligible indexes, then uses the entry as the section index in both
      // collections.
      const int i = selectable[static_cast<size_t>(pick(static_cast<int>(selectable.size())))];
      fast.SetSelected(fast.GetItem(i));
      walked.SetSelected(walked.GetItem(i));
    }
    const std::string before = Text(spans);
    // Both take the same step; a step that meets a selected section of the
    // other kind fails on both.
    const auto both = [&](const char* what, const std::function<bool(TQelSectionCollection&)>& step) {
      // An empty optional records a throw, so the comparison demands that both fail or both return
      // the same value. The sections are compared after a failure as well, so even a half-finished
      // step must agree.
      std::optional<bool> a, b;
      try {
        a = step(fast);
      } catch (const EAssertionFailed&) {
      }
      try {
        b = step(walked);
      } catch (const EAssertionFailed&) {
      }
      ASSERT_EQ(a, b) << what << " on " << before;
      ASSERT_EQ(Spans(fast), Spans(walked)) << what << " on " << before;
      // The selected sections are separate objects in two collections, so their indexes are
      // compared instead of their pointers.
      ASSERT_EQ(fast.Selected() ? fast.Selected()->Index() : -1, walked.Selected() ? walked.Selected()->Index() : -1)
          << what << " on " << before;
    };
    both("the minimum", [&](TQelSectionCollection& c) {  // which consolidates
      c.SetMinSectionSize(size);
      return true;
    });
    both("a second consolidation", [](TQelSectionCollection& c) { return c.FullConsolidation(); });
    // A failed assertion inside the lambda leaves only the lambda, so the loop has to check for it
    // before making further edits.
    for (int edit = 0; edit < 3 && !HasFatalFailure(); ++edit) {
      // The values are drawn once, outside the step. Drawing inside it would hand the two
      // collections different edits.
      const double in = pick(130) / 2.0 - 2, out = in + pick(20) / 2.0;
      const ESectionKind kind = kinds[pick(3)];
      both("an edit", [&](TQelSectionCollection& c) { return c.AddSection(in, out, kind) != nullptr; });
    }
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace qel
