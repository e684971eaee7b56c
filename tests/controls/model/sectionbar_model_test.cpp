/*
 * Drives the section bar model as a window would, with mouse, wheel and key calls, and compares
 * the resulting timeline, edited section, view and events. Most tests fill a Bar through Set, act
 * on it, and read the sections back as a list of Pieces. Layout has to run between a change and
 * the input that depends on it, because the model finds sliders and nudge buttons by the
 * rectangles of its last layout. The tests at the end cover the custom hint, a track bar that
 * draws another bar's sections, and section collections that are copied or shared.
 */
#include "controls/model/sectionbar_model.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "rtl/exceptions.h"

namespace qel {
namespace {

// A plain copy of a section's times and kind, so that a whole timeline can be compared in one
// EXPECT_EQ. The times are compared exactly, without a tolerance.
struct Piece {
  double in, out;
  ESectionKind kind;
  bool operator==(const Piece&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Piece's namespace. A kept
// section from 0 to 100 prints as K[0,100].
void PrintTo(const Piece& p, std::ostream* os) {
  *os << (p.kind == skKeep ? "K" : p.kind == skCut ? "C" : "O") << "[" << p.in << "," << p.out << "]";
}

// A bar 1010 x 60 with 5 pixels of padding: the range 0..1000 maps t to
// x = t + 5 at zoom level 1; the sections band is y 10..40.
struct Bar : TQelSectionBarModel {
  Bar() {
    SetBounds(1010, 60);
    Padding.SetLeft(5);
    Padding.SetRight(5);
    SetMax(1000);
  }
  // Replaces the whole timeline. The index names the section to edit, and a negative one leaves
  // none edited. Layout comes last so that the slider rectangles belong to the new sections when a
  // test reads or presses them.
  void Set(const std::vector<Piece>& spans, int edited = -1) {
    Sections()->Clear();
    for (const Piece& p : spans) {
      TQelSection* s = Sections()->Add();
      s->SetTime(p.in, p.out);
      s->SetKind(p.kind);
    }
    EditedSection.SetSection(edited >= 0 ? Sections()->GetItem(edited) : nullptr);
    Layout();
  }
  std::vector<Piece> Spans() const {
    std::vector<Piece> out;
    for (int i = 0; i < Sections()->Count(); ++i) {
      const TQelSection* s = Sections()->GetItem(i);
      out.push_back({s->TimeIn(), s->TimeOut(), s->Kind()});
    }
    return out;
  }
  // Gives -1 when no section is edited, the same value that Set takes for none.
  int Edited() const { return EditedSection.Section() ? EditedSection.Section()->Index() : -1; }
  // A press, moves with the button held, a release; the bar is laid out as
  // a paint would between them.
  void Drag(QPoint from, std::vector<QPoint> path, bool shift = false) {
    // The press carries no shift state, so the key reaches the model through the moves. This first
    // one, with no button held, also sets what is under the mouse before the press.
    MouseMove(from, Qt::NoButton, shift);
    Layout();
    LeftButtonDown(from);
    for (QPoint p : path) {
      MouseMove(p, Qt::LeftButton, shift);
      Layout();
    }
    // An empty path is a click in place: the button is released where it was pressed.
    LeftButtonUp(path.empty() ? from : path.back());
    Layout();
  }
  void Hover(QPoint p, bool shift = false) {
    MouseMove(p, Qt::NoButton, shift);
    Layout();
    // The first move sets the hover state and the layout then acts on it, so what lies under the
    // mouse has to be worked out again. Going one pixel down and back makes both later moves real
    // changes of position and ends on the point asked for.
    MouseMove(p + QPoint(0, 1), Qt::NoButton, shift);  // once laid out, with the hover state
    MouseMove(p, Qt::NoButton, shift);
  }
};

// Copies between bars take the listed settings only, and fire nothing.
TEST(SectionBarSettings, CopiesTakeTheListedValues) {
  TQelSectionBarModel from, to;
  int events = 0;
  // Both handlers sit on the target and share one counter, so the setters called on the source do
  // not count and a single check at the end covers both copies.
  to.Slider.OnChange = to.TrackCursor.OnChange = [&] { ++events; };
  TQelSectionBarSlider& s = from.Slider;
  QFont font("DejaVu Sans", 17);
  s.SetFont(font);
  s.SetHeightTop(12);
  s.SetHeightBottom(22);
  s.HitTolerance = 3;
  s.SetNudgeSize(2.5);
  s.SetShowNudgeButtons(npTop);
  s.SetShowTop(false);
  s.SetShowBottom(false);
  s.SetWidth(4);
  s.SetShowTimes(true);
  s.AssignTo(to.Slider);
  const TQelSectionBarSlider& t = to.Slider;
  EXPECT_EQ(t.Font(), font);
  EXPECT_EQ(t.HeightTop(), 12);
  EXPECT_EQ(t.HeightBottom(), 22);
  EXPECT_EQ(t.HitTolerance, 3);
  EXPECT_EQ(t.NudgeSize(), 2.5);
  EXPECT_EQ(t.ShowNudgeButtons(), npTop);
  EXPECT_FALSE(t.ShowTop());
  EXPECT_FALSE(t.ShowBottom());
  EXPECT_EQ(t.Width(), 4);
  // ShowTimes was turned on in the source but stays off here: it is not among the settings that
  // AssignTo copies. ShowBottomTime of the track cursor is left out in the same way.
  EXPECT_FALSE(t.ShowTimes());

  from.TrackCursor.SetPosition(1234);
  from.TrackCursor.SetShowCutGuideLines(true);
  from.TrackCursor.SetVisible(true);
  from.TrackCursor.SetWidth(6);
  from.TrackCursor.SetShowBottomTime(true);
  from.TrackCursor.AssignTo(to.TrackCursor);
  EXPECT_EQ(to.TrackCursor.Position(), 1234);
  EXPECT_TRUE(to.TrackCursor.ShowCutGuideLines());
  EXPECT_TRUE(to.TrackCursor.Visible());
  EXPECT_EQ(to.TrackCursor.Width(), 6);
  EXPECT_FALSE(to.TrackCursor.ShowBottomTime());
  EXPECT_EQ(events, 0);
}

TEST(SectionBarZoom, TheViewStaysOnTheTimelineAndTheLevelInRange) {
  TQelSectionBarModel bar;  // 0..5400
  bar.SetZoomLevel(0.5);
  // Level 0.5 shows 2700 of the 5400 units. Centred on 1000 the view would begin at -350, so it is
  // moved to begin at 0 and keeps its width.
  bar.SetZoomCenter(1000);
  EXPECT_EQ(bar.ZoomLowerBound(), 0);
  EXPECT_EQ(bar.ZoomUpperBound(), 2700);
  // Levels are held between 0.01 and 1, where 1 shows the whole range.
  bar.SetZoomLevel(2);
  EXPECT_EQ(bar.ZoomLevel(), 1);
  bar.SetZoomLevel(0.001);
  EXPECT_EQ(bar.ZoomLevel(), 0.01);
  // The range 100..640 is 540 units wide, a tenth of 5400, and its middle is 370.
  bar.SetZoomRange(100, 640, 0);
  EXPECT_DOUBLE_EQ(bar.ZoomLevel(), 0.1);
  EXPECT_DOUBLE_EQ(bar.ZoomCenter(), 370);
  // A time that is no number moves nothing.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The level 0.5 is valid by itself, but the call is dropped as a whole because its position is
  // not a number.
  bar.ZoomOnPosition(0.5, nan);
  bar.SetZoomCenter(nan);
  bar.SetZoomLevel(nan);
  bar.SetZoomRange(nan, 200, 0);
  EXPECT_DOUBLE_EQ(bar.ZoomLevel(), 0.1);
  EXPECT_DOUBLE_EQ(bar.ZoomCenter(), 370);
  // The range's ends: never onto or past each other.
  bar.SetMax(0);
  bar.SetMin(5400);
  bar.SetMin(6000);
  EXPECT_EQ(bar.Min(), 0);
  EXPECT_EQ(bar.Max(), 5400);
}

TEST(SectionBarZoom, TimesAndPixelsThroughTheView) {
  Bar bar;
  EXPECT_EQ(bar.TimeToPixel(0), 5);
  EXPECT_EQ(bar.TimeToPixel(1000), 1005);
  EXPECT_EQ(bar.PixelToTime(505), 500);
  EXPECT_EQ(bar.PixelToTime(505 + 0), 500);
  // Now 500 units fill the 1000 pixels inside the padding, two pixels to a unit. Pixel 106 is 101
  // pixels, or 50.5 units, past the view's start at 250.
  bar.SetZoomLevel(0.5);  // around the centre: 250..750
  EXPECT_EQ(bar.TimeToPixel(250), 5);
  EXPECT_EQ(bar.PixelToTime(106), 300);  // 250.5 to the next whole unit (even)
  // The pixel is limited before the left padding is added, so a huge time cannot overflow the
  // integer result.
  EXPECT_EQ(bar.TimeToPixel(1e300), kPixelLimit + 5);
  // The padding of 5 + 5 takes up the whole width of 10. No pixels are left to divide the view by,
  // and the answer is 0.
  bar.SetBounds(10, 60);
  EXPECT_EQ(bar.PixelToTime(7), 0);
}

TEST(SectionBarOperations, CutsByTheCursorAndDeletionsFlipTheKind) {
  Bar bar;
  // Reset leaves one kept section over the whole range and makes it the edited one.
  bar.Reset();
  EXPECT_EQ(bar.Spans(), (std::vector<Piece>{{0, 1000, skKeep}}));
  EXPECT_EQ(bar.Edited(), 0);
  bar.TrackCursor.SetPosition(100);
  bar.AddCut(cpEnd, 180);  // asks for -80..100
  EXPECT_EQ(bar.Spans(), (std::vector<Piece>{{0, 100, skCut}, {100, 1000, skKeep}}));
  // A cut of 100 centred on the cursor at 100 covers 50..150. It overlaps the cut 0..100 already
  // there, and the two become one.
  bar.AddCut(cpCenter, 100);
  EXPECT_EQ(bar.Spans(), (std::vector<Piece>{{0, 150, skCut}, {150, 1000, skKeep}}));
  EXPECT_THROW(bar.AddCut(static_cast<ECursorPosition>(7), 10), EAssertionFailed);

  bar.Set({{0, 100, skCut}, {100, 200, skKeep}, {200, 300, skCut}, {300, 1000, skKeep}}, 1);
  int deleted = 0;
  bar.OnSectionDeleted = [&](TQelSectionBarModel&) { ++deleted; };
  // Index -1 stands for the edited section. Deleting does not leave a gap: the kept piece 100..200
  // turns into a cut and joins the cuts on both sides, giving 0..300, and afterwards no section is
  // edited.
  bar.DeleteSection(-1, false, false);
  EXPECT_EQ(bar.Spans(), (std::vector<Piece>{{0, 300, skCut}, {300, 1000, skKeep}}));
  EXPECT_EQ(bar.Edited(), -1);
  EXPECT_EQ(deleted, 1);
  // The handler can refuse through its accept flag, and then the timeline stays as it is.
  bar.OnSectionDeleting = [](TQelSectionBarModel&, TQelSection*, bool& accept) { accept = false; };
  bar.DeleteSection(0, false, false);
  EXPECT_EQ(bar.Spans().size(), 2u);
  bar.OnSectionDeleting = nullptr;
  // With the last argument true the section is still deleted, but OnSectionDeleted is not called:
  // the count below stays at 1.
  bar.DeleteSection(0, false, true);  // the cut becomes kept material
  EXPECT_EQ(bar.Spans(), (std::vector<Piece>{{0, 1000, skKeep}}));
  EXPECT_EQ(deleted, 1);
  // None of these indexes names a section: -1 has no edited section to stand for, 5 is past the
  // end and -2 has no meaning. Each call returns without a change.
  bar.DeleteSection(-1, false, false);  // no edited section: nothing
  bar.DeleteSection(5, false, false);
  bar.DeleteSection(-2, false, false);
  // For an insertion -1 does not mean the edited section. It is refused with a null result.
  EXPECT_EQ(bar.InsertSection(10, 20, -1, skCut), nullptr);
  EXPECT_EQ(bar.Spans(), (std::vector<Piece>{{0, 1000, skKeep}}));
  // The section goes in by index and not by time, and its neighbours are not trimmed. The list
  // therefore holds 0..20 after 0..1000, overlapping it.
  EXPECT_EQ(bar.InsertSection(-10, 20, 7, skCut)->Index(), 1);  // past the end: at the end, within the bounds
  EXPECT_EQ(bar.Spans(), (std::vector<Piece>{{0, 1000, skKeep}, {0, 20, skCut}}));
}

TEST(SectionBarOperations, EdgeNudgesStopShortOfTheOtherEdgeAndTheEnds) {
  struct Case {
    bool left, plus;
    double nudge;
    Piece after;
  };
  // All rows start from the edited section 200..260. A left edge moved back by 300 would reach
  // -100 and stops at 0, the start of the timeline.
  const Case cases[] = {
      {true, true, 10, {210, 260, skKeep}},  {true, true, 60, {259, 260, skKeep}},  // stops at TimeOut - 1
      {true, false, 300, {0, 260, skKeep}},  {false, false, 100, {201, 1000, skKeep}},
      {false, true, 10, {200, 270, skKeep}},
  };
  for (const Case& c : cases) {
    Bar bar;
    bar.Set({{0, 200, skCut}, {200, 260, skKeep}, {260, 1000, skCut}}, 1);
    if (!c.left && !c.plus) bar.Sections()->GetItem(2)->SetTime(260, 1000);
    bar.Slider.SetNudgeSize(c.nudge);
    int changed = 0;
    bar.OnSectionChanged = [&](TQelSectionBarModel& b, TQelSection*, EMouseDragState state) {
      // A nudge names the moved edge with the same values as a drag, although no drag is going on
      // and the bar's own state stays idle.
      EXPECT_EQ(state, c.left ? mdsDragLeft : mdsDragRight);
      EXPECT_EQ(b.MouseDragState(), mdsIdle);
      ++changed;
    };
    bar.NudgeEdge(c.left, c.plus);
    // The section is read again after the nudge, and the assertion guards the dereference below.
    ASSERT_NE(bar.EditedSection.Section(), nullptr);
    const TQelSection* s = bar.EditedSection.Section();
    if (!c.left && !c.plus) {
      // Moving 260 back by 100 would give 160, before TimeIn at 200, so the edge stops one unit
      // after it. For this row just TimeOut is compared, not the table's piece.
      EXPECT_EQ(s->TimeOut(), 201) << "right minus";
    } else {
      EXPECT_EQ((Piece{s->TimeIn(), s->TimeOut(), s->Kind()}), c.after) << c.left << c.plus << " " << c.nudge;
    }
    EXPECT_EQ(changed, 1);
  }
}

TEST(SectionBarOperations, AnEdgeOfTheFirstSectionMakesRoomOfTheOtherKind) {
  Bar bar;
  bar.Reset();
  int created = 0;
  bar.OnSectionCreated = [&](TQelSectionBarModel&, TQelSection*) { ++created; };
  // The edited section is the first, so nothing stands before it to take up 0..100. A section of
  // the other kind is created there, and the edited one moves from index 0 to 1.
  bar.EditedSection.SetTimeIn(100);
  EXPECT_EQ(bar.Spans(), (std::vector<Piece>{{0, 100, skCut}, {100, 1000, skKeep}}));
  EXPECT_EQ(bar.Edited(), 1);
  EXPECT_EQ(created, 1);
  // The same at the other end: the new cut goes in after the edited section, whose index therefore
  // stays 1.
  bar.EditedSection.SetTimeOut(900);
  EXPECT_EQ(bar.Spans(), (std::vector<Piece>{{0, 100, skCut}, {100, 900, skKeep}, {900, 1000, skCut}}));
  EXPECT_EQ(bar.Edited(), 1);
  // The neighbours follow the edges otherwise.
  bar.EditedSection.SetTimeIn(50);
  // No third section is created, since a neighbour now exists and its end moves from 100 to 50.
  EXPECT_EQ(bar.Spans(), (std::vector<Piece>{{0, 50, skCut}, {50, 900, skKeep}, {900, 1000, skCut}}));
  // Without an edited section the wrapper answers its defaults.
  bar.EditedSection.SetSection(nullptr);
  EXPECT_EQ(bar.EditedSection.TimeIn(), 0);
  EXPECT_EQ(bar.EditedSection.index(), -1);
  EXPECT_EQ(bar.EditedSection.Kind(), skOther);
  EXPECT_EQ(bar.EditedSection.name(), "No section");
}

// A hard set of the edited cut: it takes [smaller, larger] clamped to the
// timeline, swallows what lies inside, trims what overlaps, joins its
// neighbours or makes room of kept material at an end, consolidates, and
// tells which edges moved. Anything else leaves the bar as it was.
TEST(SectionBarOperations, AHardCutSetSwallowsTrimsAndJoinsItsNeighbours) {
  constexpr int kNone = -1;
  const std::vector<Piece> five = {
      {0, 200, skKeep}, {200, 300, skCut}, {300, 600, skKeep}, {600, 700, skCut}, {700, 1000, skKeep}};
  struct Case {
    std::vector<Piece> spans;
    int edited;
    double in, out;
    bool consolidate;
    std::vector<Piece> after;
    // The index can move either way. It falls from 1 to 0 when the cut swallows the kept section
    // before it, and rises from 0 to 1 when new kept material goes in front.
    int edited_after;
    // It is mdsDragLeft when just TimeIn moved, mdsDragRight when just TimeOut moved, and
    // mdsDragSection when both did.
    int change;  // the EMouseDragState told, kNone when nothing is told
    int created;
  };
  // In the first row the cut 200..300 is set to 250..650. The keep before it grows to 250, the
  // keep 300..600 is swallowed, and the cut 600..700 is trimmed to 650..700. Consolidation then
  // joins the two cuts to 250..700; the third row has it off and keeps them apart.
  const Case cases[] = {
      {five, 1, 250, 650, true, {{0, 250, skKeep}, {250, 700, skCut}, {700, 1000, skKeep}}, 1, mdsDragSection, 0},
      {five, 1, 650, 250, true, {{0, 250, skKeep}, {250, 700, skCut}, {700, 1000, skKeep}}, 1, mdsDragSection, 0},
      {five,
       1,
       250,
       650,
       false,
       {{0, 250, skKeep}, {250, 650, skCut}, {650, 700, skCut}, {700, 1000, skKeep}},
       1,
       mdsDragSection,
       0},
      {five,
       1,
       150,
       300,
       true,
       {{0, 150, skKeep}, {150, 300, skCut}, {300, 600, skKeep}, {600, 700, skCut}, {700, 1000, skKeep}},
       1,
       mdsDragLeft,
       0},
      {five,
       1,
       200,
       350,
       true,
       {{0, 200, skKeep}, {200, 350, skCut}, {350, 600, skKeep}, {600, 700, skCut}, {700, 1000, skKeep}},
       1,
       mdsDragRight,
       0},
      {five,
       1,
       -50,
       250,
       true,
       {{0, 250, skCut}, {250, 600, skKeep}, {600, 700, skCut}, {700, 1000, skKeep}},
       0,
       mdsDragSection,
       0},
      {five, 1, 300, 2000, true, {{0, 300, skKeep}, {300, 1000, skCut}}, 1, mdsDragSection, 0},
      {five,
       1,
       300,
       400,
       true,
       {{0, 300, skKeep}, {300, 400, skCut}, {400, 600, skKeep}, {600, 700, skCut}, {700, 1000, skKeep}},
       1,
       mdsDragSection,
       0},
      {five,
       3,
       650,
       1200,
       true,
       {{0, 200, skKeep}, {200, 300, skCut}, {300, 650, skKeep}, {650, 1000, skCut}},
       3,
       mdsDragSection,
       0},
      {{{0, 100, skCut}, {100, 1000, skKeep}},
       0,
       50,
       100,
       true,
       {{0, 50, skKeep}, {50, 100, skCut}, {100, 1000, skKeep}},
       1,
       mdsDragLeft,
       1},
      {{{0, 900, skKeep}, {900, 1000, skCut}},
       1,
       950,
       900,
       true,
       {{0, 900, skKeep}, {900, 950, skCut}, {950, 1000, skKeep}},
       1,
       mdsDragRight,
       1},
      // Nothing: the same times either way round, equal times, a keep section.
      {five, 1, 300, 200, true, five, 1, kNone, 0},
      {five, 1, 250, 250, true, five, 1, kNone, 0},
      {five, 2, 250, 650, true, five, 2, kNone, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "section " << c.edited << " to " << c.in << ", " << c.out
                                      << (c.consolidate ? "" : " unconsolidated"));
    Bar bar;
    bar.Set(c.spans, c.edited);
    // Set after the timeline is filled and before the call under test, which reads it to decide
    // whether equal neighbours are joined.
    bar.AutoConsolidate = c.consolidate;
    int created = 0, changes = 0, told = kNone;
    std::vector<Piece> told_section;
    bar.OnSectionCreated = [&](TQelSectionBarModel&, TQelSection*) { ++created; };
    bar.EditedSection.OnChange = [&] { ++changes; };
    bar.OnSectionChanged = [&](TQelSectionBarModel&, TQelSection* s, EMouseDragState change) {
      told = change;
      told_section.push_back({s->TimeIn(), s->TimeOut(), s->Kind()});
    };
    bar.EditedSection.HardCutSet(c.in, c.out);
    EXPECT_EQ(bar.Spans(), c.after);
    EXPECT_EQ(bar.Edited(), c.edited_after);
    EXPECT_EQ(told, c.change);
    EXPECT_EQ(created, c.created);
    if (c.change == kNone) {
      EXPECT_EQ(changes, 0);
      EXPECT_TRUE(told_section.empty());
    } else {
      // How often OnChange fires is left open, but it must fire at least once.
      EXPECT_GE(changes, 1);
      // Comparing with a list of one piece also proves that OnSectionChanged ran exactly once. The
      // piece is the final one, so the handler is told after consolidation: 250..700 in the first
      // row, not 250..650.
      EXPECT_EQ(told_section, std::vector<Piece>{c.after[c.edited_after]});
    }
  }
}

TEST(SectionBarInput, ClicksSelectSectionsAndLeaveEmptySpaceAlone) {
  Bar bar;
  bar.Set({{0, 300, skKeep}, {300, 1000, skCut}});
  bar.Drag({100, 25}, {{101, 25}});  // one pixel: a click
  EXPECT_EQ(bar.Edited(), 0);
  bar.Drag({500, 25}, {});
  EXPECT_EQ(bar.Edited(), 1);
  // The sections band begins at y = 10, so this press hits no section, and the selection is kept
  // rather than cleared.
  bar.Drag({500, 5}, {});  // the top band: nothing there
  EXPECT_EQ(bar.Edited(), 1);
  // With cut sections closed to editing, the click on the kept section selects it and the click on
  // the cut leaves that selection alone.
  bar.SetEditCutSections(false);
  bar.Drag({100, 25}, {});
  bar.Drag({500, 25}, {});
  EXPECT_EQ(bar.Edited(), 0);
}

TEST(SectionBarInput, DraggingTheEdgesOfTheEndSectionsAddsTheOtherKind) {
  {  // the right edge of the last keep section, leftwards
    Bar bar;
    bar.Set({{0, 1000, skKeep}}, 0);
    const int right = bar.Slider.RectRight.Left;
    // Time 1000 is at pixel 1005, and the slider's rectangle begins two pixels before it.
    ASSERT_EQ(right, 1003);
    // The edge goes to the time under the mouse, without regard to where the slider was gripped:
    // pixel 700 is time 695. The freed 695..1000 becomes a new cut.
    bar.Drag({right, 25}, {{800, 25}, {700, 25}});
    EXPECT_EQ(bar.Spans(), (std::vector<Piece>{{0, 695, skKeep}, {695, 1000, skCut}}));
    EXPECT_EQ(bar.Edited(), 0);
  }
  {  // the left edge of the first cut, rightwards
    Bar bar;
    bar.Set({{0, 300, skCut}, {300, 1000, skKeep}}, 0);
    // Pixel 155 is time 150. The new kept section goes in front, so the edited cut moves to index
    // 1.
    bar.Drag({bar.Slider.RectLeft.Left, 25}, {{105, 25}, {155, 25}});
    EXPECT_EQ(bar.Spans(), (std::vector<Piece>{{0, 150, skKeep}, {150, 300, skCut}, {300, 1000, skKeep}}));
    EXPECT_EQ(bar.Edited(), 1);
  }
  {  // a left edge pulled past the right one swaps them
    Bar bar;
    bar.Set({{0, 200, skCut}, {200, 600, skKeep}, {600, 1000, skCut}}, 1);
    std::vector<EMouseDragState> changes;
    bar.OnSectionChanged = [&](TQelSectionBarModel&, TQelSection*, EMouseDragState s) { changes.push_back(s); };
    // The left edge starts at 200 and ends at time 700, beyond the right edge at 600. The section
    // becomes 600..700, the cut before it grows to 600, and the cut after it shrinks to begin at
    // 700.
    bar.Drag({bar.Slider.RectLeft.Left, 25}, {{400, 25}, {705, 25}});
    EXPECT_EQ(bar.Spans(), (std::vector<Piece>{{0, 600, skCut}, {600, 700, skKeep}, {700, 1000, skCut}}));
    EXPECT_EQ(bar.Edited(), 1);
    // The whole drag is told as one change, and it keeps the name of the edge that was gripped
    // even though the edges swapped.
    EXPECT_EQ(changes, std::vector<EMouseDragState>{mdsDragLeft});
  }
}

TEST(SectionBarInput, ShiftDragsWholeSectionsWithinTheirSecondNeighbours) {
  {  // the first keep section: a one-unit cut at Min makes room first
    Bar bar;
    bar.Set({{0, 500, skKeep}, {500, 1000, skCut}});
    bar.Drag({250, 25}, {{260, 25}}, true);
    // The one-unit cut leaves the section at 1..500, and the drag of 10 pixels then moves it to
    // 11..510.
    EXPECT_EQ(bar.Spans(), (std::vector<Piece>{{0, 11, skCut}, {11, 510, skKeep}, {510, 1000, skCut}}));
  }
  // The third section moved in steps: never past the end of the section two
  // places after it (450) nor before the start of the one two before (50).
  struct Case {
    int dx;
    Piece edited;
  };
  // Each drag is made in fifths of dx. For 200 the steps are 40 units: 120 gives 320..420, while
  // 160 would end at 460, past 450, and is refused. A refused step leaves the section where the
  // last allowed one put it, not at the limit itself.
  const Case cases[] = {{100, {300, 400, skKeep}},
                        {200, {320, 420, skKeep}},  // the last allowed step
                        {-150, {50, 150, skKeep}},
                        {-250, {50, 150, skKeep}}};
  for (const Case& c : cases) {
    Bar bar;
    bar.Set({{0, 50, skCut},
             {50, 100, skKeep},
             {100, 200, skCut},
             {200, 300, skKeep},
             {300, 400, skCut},
             {400, 450, skKeep},
             {450, 1000, skCut}});
    int asked = 0;
    bar.OnSectionChanging = [&](TQelSectionBarModel&, TQelSection*, double, double, EMouseDragState s, bool&) {
      EXPECT_EQ(s, mdsDragSection);
      ++asked;
    };
    // The steps are written out instead of using Drag, because the section is read while the
    // button is still down.
    bar.MouseMove({255, 25}, Qt::NoButton, true);
    bar.Layout();
    bar.LeftButtonDown({255, 25});
    // A small move of two pixels begins the drag; a move of one pixel still counts as a click.
    bar.MouseMove({255 + (c.dx > 0 ? 2 : -2), 25}, Qt::LeftButton, true);
    for (int step = 1; step <= 5; ++step) bar.MouseMove({255 + c.dx * step / 5, 25}, Qt::LeftButton, true);
    const TQelSection* s = bar.EditedSection.Section();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Index(), 3);
    EXPECT_EQ((Piece{s->TimeIn(), s->TimeOut(), s->Kind()}), c.edited) << c.dx;
    // Four moves stay within the limits in the rows that reach one. For dx 200 they are those by
    // 2, 40, 80 and 120, so the count holds whether or not a refused step asks the handler.
    EXPECT_GE(asked, 4);
    bar.LeftButtonUp({255 + c.dx, 25});
    EXPECT_EQ(bar.MouseDragState(), mdsIdle);
  }
}

TEST(SectionBarInput, TheViewPansByTheLastHorizontalDelta) {
  Bar bar;
  bar.SetZoomLevel(0.5);  // 250..750
  // The bar has no sections, so the drag grips the view. At two pixels to a unit, each move of 10
  // pixels shifts the centre by 5; the last move has no horizontal part and repeats the previous
  // shift.
  bar.Drag({300, 25}, {{310, 25}, {320, 25}, {320, 35}});
  EXPECT_DOUBLE_EQ(bar.ZoomCenter(), 500 + 3 * 5);  // two moves of 10 pixels, then one of 0 across
  EXPECT_EQ(bar.MouseDragState(), mdsIdle);
}

TEST(SectionBarInput, WheelZoomsOnTheCursorOrSeeks) {
  Bar bar;
  bar.WheelFunction = wfZoom;
  bar.TrackCursor.SetPosition(520);
  TWheelMessage forward, backward;
  forward.WheelDelta = 120;
  backward.WheelDelta = -120;
  // A forward turn multiplies the level by 0.95 and centres the view on the track cursor. A
  // backward turn multiplies by 1.05, so one of each gives 0.9975 and not 1.
  bar.MouseWheel(forward);
  EXPECT_DOUBLE_EQ(bar.ZoomLevel(), 0.95);
  EXPECT_DOUBLE_EQ(bar.ZoomCenter(), 520);
  bar.MouseWheel(backward);
  EXPECT_DOUBLE_EQ(bar.ZoomLevel(), 0.95 * 1.05);
  bar.SetZoomLevel(0.01);
  bar.MouseWheel(forward);
  EXPECT_DOUBLE_EQ(bar.ZoomLevel(), 0.01);
  bar.WheelFunction = wfSeek;
  bar.TrackCursor.SetPosition(5);
  std::vector<double> moved;
  bar.OnCusorManuallyChanged = [&](TQelSectionBarModel&, double p) { moved.push_back(p); };
  // A backward turn takes 10 off the position, so from 5 it would reach -5 and is held at 0. The
  // handler is told the position after this limit.
  bar.MouseWheel(backward);
  EXPECT_EQ(bar.TrackCursor.Position(), 0);
  bar.MouseWheel(forward);
  EXPECT_EQ(moved, (std::vector<double>{0, 10}));
  int turns = 0;
  // With a handler set the turn goes to it alone, and the cursor stays at 10.
  bar.OnMouseWheel = [&](TQelSectionBarModel&, TWheelMessage&) { ++turns; };
  bar.MouseWheel(forward);
  EXPECT_EQ(turns, 1);
  EXPECT_EQ(bar.TrackCursor.Position(), 10);
}

TEST(SectionBarInput, ADoubleClickOnEmptySpaceMovesTheCursorAndTheReleaseAfterItDoesNothing) {
  Bar bar;
  bar.SetZoomLevel(0.5);  // 250..750
  int scrolls = 0;
  bar.OnScroll = [&](TQelSectionBarModel&) { ++scrolls; };
  const QPoint p(105, 25);  // time 300
  // The first click of the pair comes before the double click, in the order in which a window
  // receives them.
  bar.LeftButtonDown(p);
  bar.LeftButtonUp(p);
  EXPECT_TRUE(bar.LeftButtonDblClick(p));
  EXPECT_EQ(bar.TrackCursor.Position(), 300);
  EXPECT_DOUBLE_EQ(bar.ZoomCenter(), 300);
  EXPECT_GT(scrolls, 0);
  bar.Set({{0, 1000, skKeep}});
  // This is the release that belongs to the double click. Just one is ignored: the full click that
  // follows selects the section as usual.
  bar.LeftButtonUp(QPoint(600, 25));  // swallowed: it would select the section
  EXPECT_EQ(bar.Edited(), -1);
  bar.LeftButtonDown(QPoint(600, 25));
  bar.LeftButtonUp(QPoint(600, 25));
  EXPECT_EQ(bar.Edited(), 0);
  // On a section: it is edited and the view zooms to it.
  bar.Set({{0, 200, skCut}, {200, 260, skKeep}, {260, 1000, skCut}});
  // The pixel is computed because the double click above moved the view. Afterwards the cursor is
  // at the section's start and the view holds all of 200..260.
  EXPECT_TRUE(bar.LeftButtonDblClick(QPoint(bar.TimeToPixel(230), 25)));
  EXPECT_EQ(bar.Edited(), 1);
  EXPECT_EQ(bar.TrackCursor.Position(), 200);
  EXPECT_LE(bar.ZoomLowerBound(), 200);
  EXPECT_GE(bar.ZoomUpperBound(), 260);
  EXPECT_FALSE(bar.LeftButtonDblClick(QPoint(50, 55)));  // the bottom band
}

TEST(SectionBarInput, KeysWalkTheSectionsCutAndDelete) {
  Bar bar;
  bar.Set({{0, 100, skKeep}, {100, 200, skCut}, {200, 1000, skKeep}}, 2);
  // The kept section 200..1000 turns into a cut and joins the one before it. No section is edited
  // after that, and the first Right key then begins at index 0.
  bar.KeyDown(Qt::Key_Delete, false);
  EXPECT_EQ(bar.Spans(), (std::vector<Piece>{{0, 100, skKeep}, {100, 1000, skCut}}));
  EXPECT_EQ(bar.Edited(), -1);
  bar.KeyDown(Qt::Key_Right, false);
  EXPECT_EQ(bar.Edited(), 0);
  bar.KeyDown(Qt::Key_Right, false);
  EXPECT_EQ(bar.Edited(), 1);
  bar.KeyDown(Qt::Key_Right, false);  // round again
  EXPECT_EQ(bar.Edited(), 0);
  // Left from the first section goes round to the last.
  bar.KeyDown(Qt::Key_Left, false);
  EXPECT_EQ(bar.Edited(), 1);
  bar.TrackCursor.SetPosition(40);
  bar.CutDefaultSize = 20;
  // The cut begins at the cursor and has the default size, so it covers 40..60 and splits the kept
  // section around it.
  bar.KeyDown(Qt::Key_Insert, false);
  EXPECT_EQ(bar.Spans(), (std::vector<Piece>{{0, 40, skKeep}, {40, 60, skCut}, {60, 100, skKeep}, {100, 1000, skCut}}));
}

TEST(SectionBarInput, MouseCursorShapesAndTooltipTexts) {
  Bar bar;
  bar.Set({{0, 200, skCut}, {200, 600, skKeep}, {600, 1000, skCut}}, 1);
  bar.Slider.SetShowNudgeButtons(npTop);
  bar.TrackCursor.SetVisible(true);
  bar.TrackCursor.SetPosition(800);
  bar.Layout();
  struct Case {
    QPoint p;
    bool shift, help;
    TBarCursor shape;
    EUnderMouse what;
  };
  // Section edges and the track cursor lie at time + 5: pixel 205 for the left edge, 605 for the
  // right one and 805 for the cursor. Shift and help mode change just the shape, while what is
  // under the mouse stays the same.
  const Case cases[] = {
      {{400, 25}, false, false, crDefault, umSelectedSection}, {{100, 25}, false, false, crDefault, umCutSection},
      {{400, 25}, true, false, crSizeAll, umSelectedSection},  {{204, 25}, false, false, crSizeWE, umSliderLeft},
      {{605, 25}, false, false, crSizeWE, umSliderRight},      {{805, 25}, false, false, crSizeWE, umCursor},
      {{400, 25}, false, true, crHelp, umSelectedSection},     {{400, 55}, false, false, crDefault, umNothing},
  };
  for (const Case& c : cases) {
    bar.HelpMode = c.help;
    bar.Hover(c.p, c.shift);
    EXPECT_EQ(bar.MouseCursor(), c.shape) << c.p.x() << "," << c.p.y();
    EXPECT_EQ(bar.WhatsUnderMouse(), c.what) << c.p.x() << "," << c.p.y();
  }
  bar.HelpMode = false;
  // Over the hovered left slider its nudge buttons appear in the top band.
  bar.Hover({204, 25});
  bar.Layout();
  // A copy, because Hover lays the bar out again and the slider's own rectangle may change with
  // it.
  const TRect minus = bar.Slider.RectLeftLowerNudge;
  ASSERT_FALSE(minus.IsEmpty());
  bar.Hover({minus.Left + 2, minus.Top + 2});
  EXPECT_EQ(bar.MouseCursor(), crHandPoint);
  EXPECT_EQ(bar.WhatsUnderMouse(), umLowerSliderNudgeMinus);
  bar.LeftButtonDown({minus.Left + 2, minus.Top + 2});
  bar.LeftButtonUp({minus.Left + 2, minus.Top + 2});
  // The click on the minus button moves the left edge from 200 to 190, with the nudge size left at
  // its default.
  EXPECT_EQ(bar.EditedSection.TimeIn(), 190);

  struct Text {
    EUnderMouse what;
    const char* text;
  };
  // The last two values have no tooltip and give an empty string.
  const Text texts[] = {{umSelectedSection, "Section you are currently editing"},
                        {umKeepSection, "Green sections will be kept in the final project"},
                        {umCutSection, "Red sections will be be removed"},
                        {umCursor, "Click and drag to move"},
                        {umCursorNudgeLeft, "Click to move the cursor one step left"},
                        {umCursorNudgeRight, "Click to move the cursor one step right"},
                        {umSliderLeft, "Drag to move the left slider"},
                        {umSliderRight, "Drag to move the right slider"},
                        {umUpperSliderNudgeMinus, "Click to move the slider one step left"},
                        {umTextNudgePlus, "Click to move the slider one step right"},
                        {umNothing, ""},
                        {umTempCutSection, ""}};
  for (const Text& t : texts) EXPECT_EQ(TQelSectionBarModel::TooltipText(t.what), t.text) << int(t.what);
}

TEST(SectionBarHints, TheCustomHintShowsOnlyForWhatItIsAllowedFor) {
  Bar bar;
  bar.Set({{0, 500, skKeep}, {500, 1000, skCut}});
  std::vector<EUnderMouse> asked;
  bar.OnHint = [&](TQelSectionBarModel&, EUnderMouse v, std::string& caption, TStringList&, TQelSection*) {
    asked.push_back(v);
    caption = "a keep section";
  };
  bar.Hover({100, 25});
  // Nothing is allowed until AllowHintFor is set, and the handler is not even asked.
  EXPECT_FALSE(bar.hintData.HintShown());
  EXPECT_TRUE(asked.empty());
  bar.hintData.AllowHintFor = UnderMouseSet(umKeepSection);
  bar.Hover({120, 25});
  EXPECT_TRUE(bar.hintData.HintShown());
  EXPECT_EQ(bar.hintData.Caption, "a keep section");
  bar.Hover({700, 25});  // a cut: not allowed
  EXPECT_FALSE(bar.hintData.HintShown());
  // The press lands on the kept section, for which a hint is allowed, and still does not bring one
  // up.
  bar.LeftButtonDown({100, 25});
  EXPECT_FALSE(bar.hintData.HintShown());
}

TEST(SectionBarSource, ALinkedTrackBarDrawsTheSectionsAndForgetsTheBarWhenItGoes) {
  TQelTrackBarModel track;
  track.SetBounds(110, 20);
  track.SetMax(1000);
  {
    // The inner scope ends the bar's life before the track bar's, which must then hold no pointer
    // to it.
    Bar bar;
    bar.Set({{0, 500, skKeep}, {500, 1000, skCut}});
    track.SetSectionBar(&bar);
    const auto items = track.LayoutZones(false, 0, {}, clWhite, 0, 10);
    ASSERT_EQ(items.size(), 2u);
    // The track bar scales by its own size: 500 of 1000 units over 110 pixels end at pixel 55.
    EXPECT_EQ(items[0].Rect, TRect(0, 0, 55, 10));
    EXPECT_EQ(items[1].Fill.From, clRed);
    EXPECT_TRUE(track.HasVisibleZones());
  }
  EXPECT_EQ(track.SectionBar(), nullptr);
  EXPECT_FALSE(track.HasVisibleZones());
}

TEST(SectionBarSource, SharedCollectionsInCxModeStayAliveAndCopiesStayApart) {
  auto shared = std::make_shared<TQelSectionCollection>(0, 300);
  shared->Add()->SetTime(0, 300);
  Bar copy;
  // Outside CxMode the bar fills a collection of its own from the given one, and takes its upper
  // bound of 300 as the new Max.
  copy.SetSections(shared);
  EXPECT_NE(copy.Sections(), shared.get());
  EXPECT_EQ(copy.Max(), 300);
  Bar cx;
  // The mode has to be set before SetSections, which decides at that moment between copying and
  // sharing.
  cx.CxMode = true;
  cx.SetSections(shared);
  EXPECT_EQ(cx.Sections(), shared.get());
  EXPECT_TRUE(shared->SectionBarMode);
  std::weak_ptr<TQelSectionCollection> watch = shared;
  // With the test's own reference gone, the collection lives on through the one that the bar
  // holds.
  shared.reset();
  EXPECT_FALSE(watch.expired());  // the bar still holds it
  EXPECT_EQ(cx.SectionsCount(), 1);
}

}  // namespace
}  // namespace qel
