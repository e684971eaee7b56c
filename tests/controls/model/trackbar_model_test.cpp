#include "controls/model/trackbar_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "rtl/exceptions.h"
#include "support/data_table.h"

namespace qel {

void PrintTo(const TRect& r, std::ostream* os) {
  *os << "(" << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << ")";
}

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A bar 210 x 30 with 5 pixels of padding on both sides and the range 0..200:
// one pixel per time unit, time t at x = t + 5, the bar's middle row at 15.
struct TrackBar : TQelTrackBarModel {
  TrackBar() {
    SetBounds(210, 30);
    Padding.SetLeft(5);
    Padding.SetRight(5);
    SetMin(0);
    SetMax(200);
    SetPosition(100);
  }
};

TEST(TrackBarMapping, TimesAndPixelsByTheUsableWidth) {
  struct Case {
    int width, pad_left, pad_right;
    double min, max, t;
    int x;
  };
  const Case cases[] = {
      {1010, 5, 5, 0, 100, 0, 5},
      {1010, 5, 5, 0, 100, 50, 505},
      {1010, 5, 5, 0, 100, 100, 1005},
      {1010, 5, 5, 0, 100, 33.33, 338},  // truncated
      {1010, 5, 5, 0, 100, -10, -95},    // toward zero
      {1010, 5, 5, 0, 100, -0.05, 4},
      {1010, 5, 5, 0, 100, 33.37, 338},     // 338.7: truncated, not rounded
      {1010, 5, 5, 0, 100, -10.05, -95},    // -95.5: toward zero, not down
      {1010, 5, 5, 100, 200, 133.37, 338},  // from the minimum
      {1000, 10, 30, 0, 96, 48.35, 493},    // 960 usable pixels from x = 10
      {1000, 10, 30, 0, 96, 96, 970},
      {300, 0, 0, 100, 100, 55, 0},  // an empty range maps everything to 0
      {300, 0, 0, 0, 100, 1e300, kPixelLimit},
      {300, 0, 0, 0, 100, -kInf, -kPixelLimit},
      {300, 0, 0, 0, 100, kNaN, 0},
      {300, 7, 0, -1e308, 1e308, 5, 7},  // the span overflows to infinity
  };
  for (const Case& c : cases) {
    TQelTrackBarModel m;
    m.SetBounds(c.width, 20);
    m.Padding.SetLeft(c.pad_left);
    m.Padding.SetRight(c.pad_right);
    m.SetMin(c.min);
    m.SetMax(c.max);
    EXPECT_EQ(m.TimeToPosition(c.t), c.x) << c.t << " on " << c.min << ".." << c.max;
  }
  TrackBar bar;
  EXPECT_DOUBLE_EQ(bar.PositionToTime(5), 0);
  EXPECT_DOUBLE_EQ(bar.PositionToTime(105), 100);
  EXPECT_DOUBLE_EQ(bar.PositionToTime(0), -5);
  bar.SetBounds(10, 30);  // no usable width
  EXPECT_DOUBLE_EQ(bar.PositionToTime(7), 0);
  TrackBar narrower;
  narrower.Padding.SetRight(15);  // 190 usable pixels for 200 units
  EXPECT_DOUBLE_EQ(narrower.PositionToTime(43), 40);
  EXPECT_DOUBLE_EQ(narrower.PositionToTime(195), 200);
}

struct PositionEvents : ::testing::Test {
  TrackBar bar;
  std::vector<std::string> log;
  PositionEvents() {
    bar.OnPosChange = [this](TQelTrackBarModel& m) { log.push_back("pos " + std::to_string(int(m.Position()))); };
    bar.OnOverflow = [this](TQelTrackBarModel&, double old, double& x) {
      log.push_back("overflow " + std::to_string(int(old)) + " " + std::to_string(int(x)));
      if (replacement) x = *replacement;
    };
  }
  std::optional<double> replacement;
};

TEST_F(PositionEvents, OutOfRangeValuesGoThroughTheOverflowHandlerAndTheClamp) {
  bar.SetPosition(100);  // its value already
  bar.SetPosition(kNaN);
  EXPECT_TRUE(log.empty());
  bar.SetPosition(300);
  EXPECT_EQ(log, (std::vector<std::string>{"overflow 100 300", "pos 200"}));
  EXPECT_EQ(bar.Position(), 200);
  log.clear();
  replacement = 150;
  bar.SetPosition(-5);
  EXPECT_EQ(log, (std::vector<std::string>{"overflow 200 -5", "pos 150"}));
  replacement = 900;  // the handler's value is clamped as well
  bar.SetPosition(-5);
  EXPECT_EQ(bar.Position(), 200);
  replacement = kNaN;  // and a NaN from it is refused
  bar.SetPosition(-5);
  EXPECT_EQ(bar.Position(), 200);
}

TEST_F(PositionEvents, AllowedOverflowStoresTheValueButDrawsTheCursorInRange) {
  bar.AllowOverflow = true;
  bar.SetPosition(260);
  EXPECT_EQ(bar.Position(), 260);
  bar.UpdateLayout();
  const TRect c = bar.CursorRect();
  EXPECT_EQ((c.Left + c.Right) / 2, bar.TimeToPosition(200));
}

TEST_F(PositionEvents, ACursorDragFiresTheUsersEventWhenItHasAHandler) {
  int user = 0;
  bar.OnUserPosChange = [&](TQelTrackBarModel&) { ++user; };
  bar.LeftButtonDown({25, 15});  // in the press band: the cursor jumps, then drags
  EXPECT_EQ(bar.DragMode(), tdmCursor);
  EXPECT_EQ(log, (std::vector<std::string>{"pos 20"}));
  bar.MouseMove({45, 15}, Qt::LeftButton);
  bar.MouseMove({46, 15}, Qt::LeftButton);
  EXPECT_EQ(user, 2);
  EXPECT_EQ(bar.Position(), 41);
  bar.LeftButtonUp({46, 15});
  EXPECT_EQ(bar.DragMode(), tdmIdle);
  bar.SetPosition(10);
  EXPECT_EQ(log.back(), "pos 10");
}

// The palette comes from tests/data/zone_palette.csv, kept apart from the
// code's table.
TEST(TrackBarZones, NewZonesAreInvisibleFreeNumberedAndTakeThePaletteRoundRobin) {
  std::vector<TColor> palette;
  for (const test::TDataRow& row : test::read_data_table("zone_palette.csv")) {
    ASSERT_EQ(row.Int("index"), static_cast<long>(palette.size()));
    palette.push_back(static_cast<TColor>(row.Int("color")));
  }
  ASSERT_EQ(palette.size(), 22u);
  const int n = 2 * 22 + 1;  // twice round and one more
  TrackBar bar;
  bar.FontColor = clMaroon;
  for (int i = 0; i < n; ++i) bar.TrackZones.Add();
  for (int i = 0; i < n; ++i) {
    const TQelTrackBarZone* z = bar.TrackZones.GetItem(i);
    EXPECT_FALSE(z->Visible());
    EXPECT_EQ(z->Kind(), tskFree);
    EXPECT_EQ(z->Priority(), i);
    EXPECT_EQ(z->Color(), palette[i % 22]) << i;
    EXPECT_EQ(z->EndColor(), palette[(i + 1) % 22]) << i;
    EXPECT_EQ(z->FontColor(), clMaroon);
  }
  EXPECT_FALSE(bar.HasVisibleZones());
  // Deleting a zone hands out nothing again; Clear starts the palette over,
  // not the priorities.
  bar.TrackZones.Delete(0);
  EXPECT_EQ(bar.TrackZones.Add()->Color(), palette[n % 22]);
  bar.TrackZones.Clear();
  TQelTrackBarZone* z = bar.TrackZones.Add();
  EXPECT_EQ(z->Color(), palette[0]);
  EXPECT_EQ(z->EndColor(), palette[1]);
  EXPECT_EQ(z->Priority(), n + 1);
}

TEST(TrackBarZones, ThePriorityWalkGoesUpwardsWithTiesInIndexOrder) {
  TrackBar bar;
  TQelTrackBarZone* z = nullptr;
  EXPECT_FALSE(bar.TrackZones.Vip(z));
  EXPECT_EQ(bar.TrackZones.LastGivenSectionPriority(), -1);
  for (int p : {2, 0, 1, 0}) bar.TrackZones.Add()->SetPriority(p);
  std::vector<int> order;
  for (bool more = bar.TrackZones.Vip(z); more; more = bar.TrackZones.NextByPriority(z)) order.push_back(z->Index());
  EXPECT_EQ(order, (std::vector<int>{1, 3, 2, 0}));
  EXPECT_EQ(bar.TrackZones.LastGivenSectionPriority(), -1);
  EXPECT_EQ(bar.TrackZones.GetFindByPriority(0), bar.TrackZones.GetItem(3));  // the last with it
  EXPECT_EQ(bar.TrackZones.GetFindByPriority(7), nullptr);
}

TEST(TrackBarZones, CentreByKind) {
  TrackBar bar;  // 0..200, position 100
  struct Case {
    ETrckSectionKind kind;
    double left, right, center;
  };
  const Case cases[] = {{tskLeft, 20, 0, 110}, {tskRight, 0, 40, 20},         {tskBoth, 10, 30, 20},
                        {tskFree, 10, 30, 20}, {tskCursorToMouse, 1, 2, 100}, {tskFixedSize, 70, 9, 70}};
  for (const Case& c : cases) {
    TQelTrackBarZone* z = bar.TrackZones.Add();
    z->SetKind(c.kind);
    z->SetLeftBound(c.left);
    z->SetRightBound(c.right);
    EXPECT_DOUBLE_EQ(z->Center(), c.center) << int(c.kind);
  }
  TQelTrackBarZoneCollection orphans(nullptr);
  TQelTrackBarZone* z = orphans.Add();
  z->SetKind(tskCursorToMouse);
  EXPECT_THROW(z->Center(), EAssertionFailed);
}

TEST(TrackBarZones, PixelEdgesByKind) {
  TrackBar bar;
  bar.SetPosition(50);
  struct Case {
    ETrckSectionKind kind;
    double left, right;
    bool hovered, glow;
    QPoint mouse;
    int x0, x1;  // -1: not drawn
  };
  const Case cases[] = {
      {tskLeft, -10, 0, false, false, {}, 45 - 5, 205},  // left edge less the right padding
      {tskRight, 0, 10, false, false, {}, 5, 66},
      {tskRight, 0, -80, false, false, {}, -1, -1},  // nothing left of the padding
      {tskBoth, -10, 10, false, false, {}, 45, 66},
      {tskFree, 20, 900, false, false, {}, 25, 206},  // cut at Max
      {tskFree, 30, 20, false, false, {}, -1, -1},    // inverted: skipped
      {tskCursorToMouse, 0, 0, false, false, {30, 15}, -1, -1},
      {tskCursorToMouse, 0, 0, true, false, {30, 15}, 30, 55},
      {tskFixedSize, 10, 7.9, false, false, {}, 15, 22},
      {tskFixedSize, 10, 7.9, false, true, {14, 15}, 13, 24},  // glowing under the mouse
      {tskFixedSize, 10, 7.9, false, true, {90, 15}, 15, 22},
      // The grown zone's pixels are 13 to 23: the mouse on its first or last
      // one keeps it grown, one pixel beyond either end does not.
      {tskFixedSize, 10, 7.9, false, true, {13, 15}, 13, 24},
      {tskFixedSize, 10, 7.9, false, true, {23, 15}, 13, 24},
      {tskFixedSize, 10, 7.9, false, true, {12, 15}, 15, 22},
      {tskFixedSize, 10, 7.9, false, true, {24, 15}, 15, 22},
      {tskFixedSize, 190, 1e300, false, false, {}, 195, 210},  // never past the client
  };
  for (const Case& c : cases) {
    bar.TrackZones.Clear();
    TQelTrackBarZone* z = bar.TrackZones.Add();
    z->SetKind(c.kind);
    z->SetLeftBound(c.left);
    z->SetRightBound(c.right);
    z->Glow = c.glow;
    z->SetVisible(true);
    const auto items = bar.LayoutZones(c.hovered, 55, c.mouse, clWhite, 12, 18);
    if (c.x0 < 0) {
      EXPECT_TRUE(items.empty()) << int(c.kind) << " " << c.left << ".." << c.right;
      continue;
    }
    ASSERT_EQ(items.size(), 1u) << int(c.kind);
    EXPECT_EQ(items[0].Rect, TRect(c.x0, 12, c.x1, 18)) << int(c.kind) << " " << c.left << ".." << c.right;
  }
}

TEST(TrackBarZones, FillByDrawKindAndTheFlatHoverInset) {
  TrackBar bar;
  TQelTrackBarZone* z = bar.TrackZones.Add();
  z->SetLeftBound(0);
  z->SetRightBound(50);
  z->SetVisible(true);
  z->SetColor(clRed);
  z->SetEndColor(clBlue);
  struct Case {
    EtrckSectionDrawKind kind;
    bool flat;
    TFill fill;
  };
  const Case cases[] = {
      {tsdkInherited, true, {TFill::fkSolid, clRed, clNone, Qt::SolidPattern}},
      {tsdkInherited, false, {TFill::fkVerGradient, clRed, Lighten(clRed, 35), Qt::SolidPattern}},
      {tsdkNone, false, {}},
      {tsdkFlat, false, {TFill::fkSolid, clRed, clNone, Qt::SolidPattern}},
      {tsdkHorGradient, false, {TFill::fkHorGradient, clRed, clBlue, Qt::SolidPattern}},
      {tsdkVerGradient, true, {TFill::fkVerGradient, clRed, clBlue, Qt::SolidPattern}},
      {tsdkBDiagonal, false, {TFill::fkPattern, clRed, clWhite, Qt::BDiagPattern}},
      {tsdkDiagCross, false, {TFill::fkPattern, clRed, clWhite, Qt::DiagCrossPattern}},
  };
  for (const Case& c : cases) {
    z->SetDrawKind(c.kind);
    bar.SetFlat(c.flat);
    const auto items = bar.LayoutZones(false, 0, {}, clWhite, 0, 10);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Fill.Kind, c.fill.Kind) << int(c.kind);
    EXPECT_EQ(items[0].Fill.From, c.fill.From) << int(c.kind);
    EXPECT_EQ(items[0].Fill.To, c.fill.To) << int(c.kind);
    EXPECT_EQ(items[0].Fill.Pattern, c.fill.Pattern) << int(c.kind);
  }
  // A flat bar under the mouse keeps a zone starting at 0 inside its outline.
  bar.SetFlat(true);
  EXPECT_EQ(bar.LayoutZones(true, 0, {}, clWhite, 0, 10)[0].Rect.Left, 6);
  EXPECT_EQ(bar.LayoutZones(false, 0, {}, clWhite, 0, 10)[0].Rect.Left, 5);
  z->SetDrawKind(static_cast<EtrckSectionDrawKind>(99));
  EXPECT_THROW(bar.LayoutZones(false, 0, {}, clWhite, 0, 10), EAssertionFailed);
}

// The bar at offset 2 and thickness 8 lies on (5, 13, 205, 21). Highlighted
// (hovered, or while the cursor is dragged) a flat bar is outlined there and
// its inside shrinks by 2 on the left and 1 elsewhere; the hover test of the
// next paint then uses the bar grown by 3 on the left and 2 elsewhere.
TEST(TrackBarLayout, TheHighlightedBarIsOutlinedWhenFlatAndHoverTestedOnePixelOutside) {
  struct Case {
    bool flat, hovered, dragging;
    bool outline;
    TRect bar, hover;
  };
  const TRect base(5, 13, 205, 21);
  const Case cases[] = {
      {true, false, false, false, base, base},
      {true, true, false, true, TRect(7, 14, 204, 20), TRect(4, 12, 206, 22)},
      {true, false, true, true, TRect(7, 14, 204, 20), TRect(4, 12, 206, 22)},
      {false, false, false, false, base, base},
      {false, true, false, false, base, TRect(2, 11, 207, 23)},
      {false, false, true, false, base, TRect(2, 11, 207, 23)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "flat " << c.flat << ", hovered " << c.hovered << ", dragging " << c.dragging);
    TrackBar bar;
    bar.SetThickness(8);
    bar.SetOffset(2);
    bar.SetFlat(c.flat);
    if (c.dragging) {
      bar.LeftButtonDown({105, 17});
      ASSERT_EQ(bar.DragMode(), tdmCursor);
    }
    const TBarLayout out = bar.LayoutTrackBar(c.hovered, clWhite);
    EXPECT_EQ(out.Drawn, base);
    EXPECT_EQ(out.Outline, c.outline);
    EXPECT_EQ(out.BarRect, c.bar);
    EXPECT_EQ(bar.TrackBarRect(), c.hover);
    const TRect& h = c.hover;
    EXPECT_TRUE(bar.BeginDraw({h.Left, h.Top}).Hovered);
    EXPECT_TRUE(bar.BeginDraw({h.Right - 1, h.Bottom - 1}).Hovered);
    EXPECT_FALSE(bar.BeginDraw({h.Left - 1, h.Top}).Hovered);
    EXPECT_FALSE(bar.BeginDraw({h.Right - 1, h.Bottom}).Hovered);
  }
}

struct Sections : ISectionSource {
  int count = 0;
  int SectionsCount() const override { return count; }
  TSectionSpan SectionSpan(int i) const override {
    return {i * 50.0, i * 50.0 + 50, i % 3 == 0 ? skKeep : i % 3 == 1 ? skCut : skOther};
  }
  TColor SectionColor() const override { return clGreen; }
  TColor SectionCutColor() const override { return clRed; }
  double ZoomLowerBound() const override { return 20; }
  double ZoomUpperBound() const override { return 260; }
};

TEST(TrackBarZones, ALinkedSectionSourceReplacesTheZonesAndIsForgottenWhenItGoes) {
  TrackBar bar;
  bar.SetFlat(true);
  TQelTrackBarZone* z = bar.TrackZones.Add();
  z->SetRightBound(50);
  z->SetVisible(true);
  auto sections = std::make_unique<Sections>();
  bar.SetSectionBar(sections.get());
  // An empty collection hides the zones all the same.
  EXPECT_TRUE(bar.LayoutZones(false, 0, {}, clWhite, 0, 10).empty());
  sections->count = 3;
  const auto items = bar.LayoutZones(false, 0, {}, clWhite, 0, 10);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].Rect, TRect(55, 0, 105, 10));
  EXPECT_EQ(items[0].Fill.From, clGreen);
  EXPECT_EQ(items[1].Fill.From, clRed);
  EXPECT_EQ(items[2].Fill.From, clFuchsia);
  // The selection shows the source's zoom range, clamped into the bar's.
  bar.Selection.SetVisible(true);
  EXPECT_EQ(bar.LayoutSelection().Rect.Left, 25);
  EXPECT_EQ(bar.LayoutSelection().Rect.Right, 205);
  sections->count = -1;  // no collection: the bar's own zones
  EXPECT_EQ(bar.LayoutZones(false, 0, {}, clWhite, 0, 10).size(), 1u);
  sections.reset();
  EXPECT_EQ(bar.SectionBar(), nullptr);
  EXPECT_EQ(bar.LayoutZones(false, 0, {}, clWhite, 0, 10).size(), 1u);
}

TEST(TrackBarMarks, AddingFindsSelectsSortsAndNamesMarks) {
  TrackBar bar;
  int added = 0, selected = 0;
  bar.OnMarkAdded = [&](TQelTrackBarModel&, TQelTrackBarMark*) { ++added; };
  bar.OnMarkSelected = [&](TQelTrackBarModel&, TQelTrackBarMark*) { ++selected; };
  TQelTrackBarMark* b = bar.AddMark(80);
  TQelTrackBarMark* a = bar.AddMark(30);
  EXPECT_EQ(bar.AddMark(80), b);  // there already: no event
  EXPECT_EQ(added, 2);
  EXPECT_EQ(selected, 0);  // the new mark is selected without the event
  EXPECT_EQ(bar.SelectedMark(), a);
  EXPECT_EQ(a->Index(), 0);
  EXPECT_EQ(b->Name(), "Chapter 1");
  EXPECT_EQ(a->Name(), "Chapter 2");
  // Past the end the mark goes to Max, and a second one past it finds that mark.
  TQelTrackBarMark* end = bar.AddMark(500);
  EXPECT_EQ(end->Position(), 200);
  EXPECT_EQ(bar.AddMark(900), end);
  EXPECT_EQ(bar.AddMark(kNaN), nullptr);
  EXPECT_EQ(bar.Marks.Count(), 3);
}

TEST(TrackBarMarks, MarksTellTheirChapterDataOfChanges) {
  TrackBar bar;
  TQelTrackBarMark* m = bar.AddMark(10);
  int heard = 0;
  int chapter = 0;
  m->ChapterData().AddRef(&chapter, [&](void* sender, void* ref) {
    EXPECT_EQ(sender, m);
    EXPECT_EQ(ref, &chapter);
    ++heard;
  });
  m->SetPosition(12);
  m->SetPosition(12);
  m->SetName("Intro");
  m->SetPosition(kNaN);
  EXPECT_EQ(heard, 2);
  TQelTrackBarMark* other = bar.AddMark(40);
  other->Assign(*m);
  EXPECT_EQ(other->Position(), 12);
  EXPECT_EQ(heard, 2);  // the copy keeps its own chapter data
}

TEST(TrackBarMarks, DeletingByIndexAndByNearness) {
  struct Case {
    std::vector<double> marks;
    int selected;  // index, -1 for none
    int index;     // DeleteMark's argument; ignored when near is set
    std::optional<double> near;
    std::vector<double> left;
  };
  const Case cases[] = {
      {{10, 20, 30}, 1, -1, {}, {10, 30}},       // -1: the selected mark
      {{10, 20, 30}, -1, -1, {}, {10, 20, 30}},  // -1 without a selection
      {{10, 20, 30}, 0, -2, {}, {10, 20, 30}},   // other negative indexes
      {{10, 20, 30}, 0, 3, {}, {10, 20, 30}},    // the count
      {{10, 20, 30}, -1, 2, {}, {10, 20}},
      {{10, 20}, -1, 0, 15.0, {20}},  // a tie: the lower index
      {{10, 20}, -1, 0, 16.0, {10}},
      {{10, 20, 30}, -1, 0, 29.0, {10, 20}},
      {{10}, -1, 0, 150.0, {}},  // a single mark goes whatever the distance
      {{}, -1, 0, 5.0, {}},
  };
  for (const Case& c : cases) {
    TrackBar bar;
    int deleted = 0;
    bar.OnMarkDeleted = [&](TQelTrackBarModel&) { ++deleted; };
    for (double p : c.marks) bar.AddMark(p);
    bar.Marks.SetSelected(c.selected >= 0 ? bar.Marks.GetItem(c.selected) : nullptr);
    if (c.near)
      bar.DeleteMarkClosessTo(*c.near);
    else
      bar.DeleteMark(c.index);
    std::vector<double> left;
    for (int i = 0; i < bar.Marks.Count(); ++i) left.push_back(bar.Marks.GetItem(i)->Position());
    EXPECT_EQ(left, c.left) << "index " << c.index << " near " << c.near.value_or(-1);
    EXPECT_EQ(deleted, c.marks.size() - left.size());
    if (c.selected >= 0 && left.size() < c.marks.size() && c.index == -1) {
      EXPECT_EQ(bar.SelectedMark(), nullptr);
    }
  }
  // The pixel form converts first.
  TrackBar bar;
  bar.AddMark(10);
  bar.AddMark(20);
  bar.DeleteMarkClosessTo(26);  // x 26 is time 21
  ASSERT_EQ(bar.Marks.Count(), 1);
  EXPECT_EQ(bar.Marks.First()->Position(), 10);
}

// A mark's picture follows its state, from the image list by the state's
// index; an index past the list, or a list that is gone, draws nothing.
TEST(TrackBarMarks, PicturesByStateFromTheImageListWhileItLives) {
  TrackBar bar;
  auto images = std::make_unique<TQelImageList>();
  for (int i = 0; i < 5; ++i) images->Images.emplace_back(16 + i, 16, QImage::Format_RGB32);
  bar.Marks.SetImages(images.get());
  bar.Marks.SetVisible(true);
  bar.Marks.SetMarkDisabledIdx(0);
  bar.Marks.SetMarkEnabledIdx(1);
  bar.Marks.SetMarkMovedIdx(2);
  bar.Marks.SetMarkHoverIdx(3);
  bar.Marks.SetMarkSelectedIdx(4);
  TQelTrackBarMark* disabled = bar.AddMark(20);
  TQelTrackBarMark* selected = bar.AddMark(50);
  bar.AddMark(80);
  bar.AddMark(110);
  disabled->SetEnabled(false);
  bar.Marks.SetSelected(selected);
  const QPoint over_80(85, 15);  // x of time 80, the marks' row
  struct Want {
    EMarkState state;
    int image;
  };
  const Want want[] = {{msDisabled, 0}, {msSelected, 4}, {msHover, 3}, {msEnabled, 1}};
  std::vector<TMarkItem> items = bar.LayoutMarks(15, over_80);
  ASSERT_EQ(items.size(), 4u);
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].State, want[i].state) << i;
    EXPECT_EQ(items[i].Picture, &images->Images[static_cast<size_t>(want[i].image)]) << i;
  }
  EXPECT_EQ(items[2].Box, TRect(77, 7, 93, 23));

  bar.Marks.SetMarkHoverIdx(5);  // past the list
  EXPECT_EQ(bar.LayoutMarks(15, over_80)[2].Picture, nullptr);
  images.reset();
  EXPECT_EQ(bar.Marks.Images(), nullptr);
  for (const TMarkItem& item : bar.LayoutMarks(15, over_80)) EXPECT_EQ(item.Picture, nullptr);  // no pins either
}

// The bar at rest after one unskinned paint: the cursor at 100 (x 105, a
// circle of 10), a mark at 50 (x 55), a hint-sensitive free zone 150..170.
struct HitTests : ::testing::Test {
  TrackBar bar;
  TQelTrackBarZone* zone;
  HitTests() {
    bar.AddMark(50);
    zone = bar.TrackZones.Add();
    zone->SetLeftBound(150);
    zone->SetRightBound(170);
    zone->HintSensitive = true;
  }
};

TEST_F(HitTests, FirstMatchWinsInCursorMarkZoneBarOrder) {
  struct Case {
    QPoint p;
    EHintMode mode;
    EQelTrackBarWhatsAtPos what;
  };
  const Case before[] = {
      {{105, 15}, qhmHover, qtwapNothing}, {{30, 14}, qhmHover, qtwapNothing}, {{55, 15}, qhmMark, qtwapMark}};
  for (const Case& c : before) {
    TQelTrackBarMark* mark;
    TQelTrackBarZone* z;
    EXPECT_EQ(bar.HitTest(c.p, mark, z), c.mode) << c.p.x() << "," << c.p.y();
  }
  bar.UpdateLayout();
  const Case cases[] = {
      {{105, 15}, qhmCursor, qtwapCursor},    {{100, 10}, qhmCursor, qtwapCursor}, {{55, 15}, qhmMark, qtwapMark},
      {{55, 7}, qhmMark, qtwapMark},          {{55, 23}, qhmHover, qtwapNothing},   // below the mark's box
      {{165, 15}, qhmZone, qtwapZone},        {{165, 21}, qhmHover, qtwapNothing},  // below the band
      {{30, 13}, qhmTrackBar, qtwapTrackBar}, {{30, 25}, qhmHover, qtwapNothing},  {{207, 15}, qhmHover, qtwapNothing},
  };
  for (const Case& c : cases) {
    TQelTrackBarMark* mark;
    TQelTrackBarZone* z;
    EXPECT_EQ(bar.HitTest(c.p, mark, z), c.mode) << c.p.x() << "," << c.p.y();
    TCollectionItem* object;
    EXPECT_EQ(bar.WhatsAtPos(c.p, object), c.what) << c.p.x() << "," << c.p.y();
    EXPECT_EQ(object, c.mode == qhmMark   ? static_cast<TCollectionItem*>(bar.Marks.First())
                      : c.mode == qhmZone ? static_cast<TCollectionItem*>(zone)
                                          : nullptr);
  }
  zone->HintSensitive = false;
  TCollectionItem* object;
  EXPECT_EQ(bar.WhatsAtPos(165, 15, object), qtwapTrackBar);
}

TEST_F(HitTests, CursorsWithoutAGlyphAreNeverHit) {
  for (ECursorKind kind : {ckNone, ckCustom}) {
    bar.CursorKind = kind;
    bar.UpdateLayout();
    EXPECT_TRUE(bar.CursorRect().IsEmpty());
    TCollectionItem* object;
    EXPECT_EQ(bar.WhatsAtPos(105, 15, object), qtwapTrackBar) << int(kind);
  }
}

TEST(TrackBarCursor, TextCursorsFitTheirTextAndEndOnAnEmptyOne) {
  TrackBar bar;
  bar.CursorKind = ckText;
  int asked = 0;
  bar.OnGetText = [&](TQelTrackBarModel&, std::string& text) {
    ++asked;
    text += "!";
  };
  bar.LayoutCursor({});
  EXPECT_EQ(bar.DefaultText, "QEL!");  // the handler's change stays
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(bar.CursorRect().IsEmpty());
  // Near an end the box moves inside the padding.
  bar.SetPosition(0);
  bar.LayoutCursor({});
  EXPECT_EQ(bar.CursorRect().Left, 5 + 3);

  bar.OnGetText = nullptr;
  bar.DefaultText.clear();
  for (int size : {0, 10, 100000}) {
    bar.CursorSize = size;
    const TCursorLayout c = bar.LayoutCursor({});  // ends, whatever the size
    EXPECT_LE(c.TextFont.pointSize(), 400);
  }
}

// Drags through the model: marks at 10, 20 and 30 (x 15, 25, 35), which
// may be dragged. A press below the cursor's band (y 21) but on a mark's
// box reaches the mark.
struct MarkDrag : ::testing::Test {
  TrackBar bar;
  std::vector<std::string> log;
  MarkDrag() {
    bar.Marks.SetVisible(true);
    bar.Marks.SetAllowDragEdit(true);
    for (double p : {10, 20, 30}) bar.AddMark(p);
    bar.Marks.SetSelected(nullptr);
    bar.OnMarkChanging = [this](TQelTrackBarModel&, TQelTrackBarMark* m) {
      log.push_back("changing " + std::to_string(int(m->Position())));
    };
    bar.OnMarkChanged = [this](TQelTrackBarModel&, TQelTrackBarMark* m) {
      log.push_back("changed " + std::to_string(int(m->Position())));
    };
  }
  void Grab() {
    bar.LeftButtonDown({25, 21});
    bar.MouseMove({27, 21}, Qt::LeftButton);
    ASSERT_EQ(bar.DragMode(), tdmMark);
    ASSERT_EQ(bar.SelectedMark(), bar.Marks.GetItem(1));
  }
};

TEST_F(MarkDrag, DraggedMarksStayWithinTheirLimits) {
  struct Case {
    bool restrict;
    int x;
    double t;
  };
  const Case cases[] = {{true, 5, 15},   {true, 45, 25},    {true, 28, 23}, {false, 5, 0},
                        {false, 45, 40}, {false, 300, 200}, {false, -50, 0}};
  for (const Case& c : cases) {
    bar.Marks.SetRestrictToAdjacent(c.restrict);
    bar.Marks.GetItem(1)->SetPosition(20);
    Grab();
    bar.MouseMove({c.x, 21}, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(bar.Marks.GetItem(1)->Position(), c.t) << c.x << (c.restrict ? " restricted" : "");
    bar.LeftButtonUp({c.x, 21});
    EXPECT_EQ(bar.DragMode(), tdmIdle);
  }
  EXPECT_EQ(log.back(), "changed 0");
  EXPECT_EQ(bar.Position(), 100);  // the cursor stays unless bound
  bar.Marks.SetBindCursor(true);
  bar.Marks.GetItem(1)->SetPosition(20);
  Grab();
  bar.MouseMove({40, 21}, Qt::LeftButton);
  EXPECT_EQ(bar.Position(), 35);
}

TEST_F(MarkDrag, APressInTheCursorsBandStartsACursorDragEvenOnAMark) {
  bar.LeftButtonDown({25, 15});
  EXPECT_EQ(bar.DragMode(), tdmCursor);
  EXPECT_EQ(bar.Position(), 20);
  bar.MouseMove({60, 15}, Qt::LeftButton);
  EXPECT_EQ(bar.Position(), 55);
  EXPECT_EQ(bar.Marks.GetItem(1)->Position(), 20);
}

TEST_F(MarkDrag, WithoutDragEditAPressOnAMarkJumpsTheCursorToIt) {
  bar.Marks.SetAllowDragEdit(false);
  bar.LeftButtonDown({36, 21});
  EXPECT_EQ(bar.Position(), 30);
  EXPECT_EQ(bar.DragMode(), tdmCursor);
}

TEST_F(MarkDrag, SmallOrRepeatedMovesStartNothing) {
  bar.LeftButtonDown({25, 21});
  bar.MouseMove({26, 21}, Qt::LeftButton);  // 1 pixel
  EXPECT_EQ(bar.DragMode(), tdmIdle);
  EXPECT_EQ(bar.SelectedMark(), nullptr);
  const int repaints = bar.Invalidations();
  bar.MouseMove({26, 21}, Qt::LeftButton);  // the same point again
  EXPECT_EQ(bar.Invalidations(), repaints);
  // A click (no drag) on a visible mark selects it; a click beside clears.
  bar.LeftButtonUp({26, 21});
  EXPECT_EQ(bar.SelectedMark(), bar.Marks.GetItem(1));
  bar.LeftButtonDown({100, 27});
  bar.LeftButtonUp({100, 27});
  EXPECT_EQ(bar.SelectedMark(), nullptr);
}

TEST_F(MarkDrag, TheRightButtonDragsWhenItIsThePrimaryOne) {
  bar.LeftButton = Qt::RightButton;
  bar.LeftButtonDown({25, 15});
  bar.MouseMove({80, 15}, Qt::LeftButton);  // the secondary button now
  EXPECT_EQ(bar.Position(), 20);
  bar.MouseMove({81, 15}, Qt::RightButton);
  EXPECT_EQ(bar.Position(), 76);
}

TEST(TrackBarInput, KeysAndTheWheelStepInBothModes) {
  struct Case {
    ETrackBarMode mode;
    int key;  // 0: a wheel turn
    int wheel;
    double position;
  };
  const Case cases[] = {
      {tbmTrackBar, Qt::Key_Left, 0, 90},
      {tbmTrackBar, Qt::Key_Right, 0, 110},
      {tbmProgressBar, Qt::Key_Left, 0, 90},
      {tbmProgressBar, 0, -120, 90},
      {tbmTrackBar, 0, 120, 110},
      {tbmTrackBar, 0, 0, 110},  // no delta counts as forward
      {tbmTrackBar, Qt::Key_Up, 0, 100},
  };
  for (const Case& c : cases) {
    TrackBar bar;
    bar.TrackBarMode = c.mode;
    if (c.key) {
      EXPECT_EQ(bar.KeyDown(c.key), c.key != Qt::Key_Up);
    } else {
      TWheelMessage m;
      m.WheelDelta = c.wheel;
      bar.MouseWheel(m);
    }
    EXPECT_EQ(bar.Position(), c.position) << c.key << " " << c.wheel;
  }
  TrackBar bar;
  int turns = 0;
  bar.OnMouseWheel = [&](TQelTrackBarModel&, TWheelMessage&) { ++turns; };
  TWheelMessage m;
  m.WheelDelta = 120;
  bar.MouseWheel(m);
  EXPECT_EQ(turns, 1);
  EXPECT_EQ(bar.Position(), 100);
}

TEST(TrackBarInput, ClicksMoveNothingInProgressMode) {
  TrackBar bar;
  bar.TrackBarMode = tbmProgressBar;
  bar.LeftButtonDown({25, 15});
  bar.MouseMove({60, 15}, Qt::LeftButton);
  bar.LeftButtonUp({60, 15});
  EXPECT_EQ(bar.Position(), 100);
  EXPECT_EQ(bar.DragMode(), tdmIdle);
}

TEST(TrackBarInput, OnlyHintSensitiveZonesAreClicked) {
  TrackBar bar;
  TQelTrackBarZone* z = bar.TrackZones.Add();
  z->SetLeftBound(150);
  z->SetRightBound(170);
  z->AllowClick = true;
  int clicked = 0;
  bar.OnZoneClicked = [&](TQelTrackBarModel&, TQelTrackBarZone* zone) {
    EXPECT_EQ(zone, z);
    ++clicked;
  };
  bar.LeftButtonDown({165, 21});
  bar.LeftButtonUp({165, 21});
  EXPECT_EQ(clicked, 0);
  z->HintSensitive = true;
  bar.LeftButtonDown({165, 19});
  bar.LeftButtonUp({165, 19});
  EXPECT_EQ(clicked, 0);  // the press in the band started a cursor drag
  bar.LeftButtonDown({165, 25});
  bar.LeftButtonUp({165, 19});
  EXPECT_EQ(clicked, 1);
}

TEST(TrackBarHints, TheCursorHintShowsWhileTheCursorIsDragged) {
  TrackBar bar;
  bar.OnHint = [](TQelTrackBarModel& m, EHintMode mode, TQelHintData& hint, TCollectionItem*) {
    hint.Caption = mode == qhmCursor ? std::to_string(int(m.Position())) : "";
  };
  bar.LeftButtonDown({45, 15});
  EXPECT_TRUE(bar.hintData.HintShown());
  EXPECT_EQ(bar.hintData.Caption, "40");
  bar.MouseMove({65, 15}, Qt::LeftButton);
  EXPECT_EQ(bar.hintData.Caption, "60");
  bar.LeftButtonUp({65, 15});
  EXPECT_FALSE(bar.hintData.HintShown());
  // A hint with nothing to show is not shown.
  bar.OnHint = nullptr;
  bar.hintData.Caption.clear();
  bar.LeftButtonDown({45, 15});
  EXPECT_FALSE(bar.hintData.HintShown());
}

}  // namespace
}  // namespace qel
