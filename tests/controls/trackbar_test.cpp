#include "controls/trackbar.h"

#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/debug_output.h"
#include "controls/hint_form.h"
#include "support/run_until.h"
#include "widget_input.h"

namespace qel {
namespace {

using namespace qel::test;

constexpr TColor kBack = RGB(255, 255, 255);
constexpr TColor kZone = RGB(200, 0, 0);
constexpr TColor kMarkColour = RGB(0, 0, 200);
constexpr TColor kSelection = RGB(0, 160, 0);
constexpr TColor kCursorIn = RGB(250, 250, 0);
constexpr TColor kOutline = RGB(0, 0, 255);

// A flat bar 210 x 30 in a window, 5 pixels of padding, range 0..200 (time
// t at x = t + 5), the bar 10 pixels thick (rows 10..19).
struct TrackBarWidget : ::testing::Test {
  QWidget window;
  TQelTrackBarBase* bar;
  TQelImageList images;
  TrackBarWidget() {
    window.resize(260, 80);
    bar = new TQelTrackBarBase(&window);
    bar->setGeometry(20, 40, 210, 30);
    bar->Padding.SetLeft(5);
    bar->Padding.SetRight(5);
    bar->SetMin(0);
    bar->SetMax(200);
    bar->SetPosition(100);
    bar->SetFlat(true);
    bar->SetThickness(10);
    bar->Color = kBack;
    bar->Colors.SetBackGround(kBack);
    bar->Colors.SetCursorOutSide(kOutline);
    bar->Colors.SetCursorInside(kCursorIn);
    window.show();
  }
};

TEST_F(TrackBarWidget, PaintsBorderBarMarksZonesSelectionAndCursorInThatOrder) {
  QImage pin(16, 16, QImage::Format_RGB32);
  pin.fill(ToQColor(kMarkColour));
  images.Images = {pin, pin, pin, pin, pin};
  bar->Marks.SetImages(&images);
  bar->Marks.SetVisible(true);
  bar->AddMark(50);  // x 55, its box 47..62 x 7..22
  TQelTrackBarZone* zone = bar->TrackZones.Add();
  zone->SetRightBound(100);
  zone->SetColor(kZone);
  zone->SetDrawKind(tsdkFlat);
  zone->SetVisible(true);
  bar->Selection.SetSelStart(20);
  bar->Selection.SetSelEnd(80);
  bar->Selection.SetThickness(2);  // rows 14..15
  bar->Selection.SetColor(kSelection);
  bar->Selection.SetVisible(true);
  bar->CursorKind = ckSquare;

  const QImage image = Grab(bar);
  EXPECT_EQ(PixelAt(image, 55, 8), kMarkColour);  // above the bar: the mark
  EXPECT_EQ(PixelAt(image, 55, 11), kZone);       // the zone over the mark
  EXPECT_EQ(PixelAt(image, 55, 14), kSelection);  // the selection over both
  EXPECT_EQ(PixelAt(image, 90, 14), kZone);       // past the selection's end
  EXPECT_EQ(PixelAt(image, 105, 15), kCursorIn);  // the cursor over everything
  EXPECT_EQ(PixelAt(image, 150, 15), kBack);      // the bar past the zone
  EXPECT_EQ(PixelAt(image, 150, 3), kBack);
}

TEST_F(TrackBarWidget, AFlatBarIsOutlinedWhileTheMouseIsOverIt) {
  bar->CursorKind = ckNone;
  EXPECT_EQ(PixelAt(Grab(bar), 5, 10), kBack);  // the first paint finds the bar
  Move(bar, {50, 15});
  QImage image = Grab(bar);
  EXPECT_EQ(PixelAt(image, 5, 10), kOutline);
  EXPECT_EQ(PixelAt(image, 100, 19), kOutline);
  EXPECT_EQ(PixelAt(image, 100, 15), kBack);
  // The hover area is one pixel larger than the outline.
  Move(bar, {4, 9});
  EXPECT_EQ(PixelAt(Grab(bar), 5, 10), kOutline);
  Leave(bar);
  EXPECT_EQ(PixelAt(Grab(bar), 5, 10), kBack);
}

// A drawing handler that raises (whatever it raises) ends that paint with one
// line on the debugger output; the event loop never sees it, and the layers
// painted before the cursor are on screen.
TEST_F(TrackBarWidget, AFailingPaintIsReportedAndTheWidgetLivesOn) {
  std::vector<std::string> lines;
  SetDebugOutputHook([&](const std::string& line) { lines.push_back(line); });
  bar->CursorKind = ckCustom;
  int calls = 0;
  bar->OnDrawCursor = [&](TQelTrackBarModel&, QPainter&, int, int, const TRect&) {
    if (++calls == 1) throw std::runtime_error("no brush");
    throw 42;
  };
  EXPECT_EQ(PixelAt(Grab(bar), 150, 15), kBack);
  EXPECT_EQ(PixelAt(Grab(bar), 150, 15), kBack);
  SetDebugOutputHook({});
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(lines, (std::vector<std::string>{"raised in TQelTrackBarBase.Paint: Exception: no brush",
                                             "raised in TQelTrackBarBase.Paint: unknown exception"}));
}

TEST_F(TrackBarWidget, MouseDragsTheCursorAndTheWheelAndKeysStepIt) {
  int user = 0;
  bar->OnUserPosChange = [&](TQelTrackBarModel&) { ++user; };
  Press(bar, {45, 15});
  EXPECT_EQ(bar->Position(), 40);
  EXPECT_TRUE(bar->hasFocus() || !window.isActiveWindow());
  Move(bar, {65, 16}, Qt::LeftButton);
  EXPECT_EQ(bar->Position(), 60);
  EXPECT_EQ(user, 1);
  Release(bar, {65, 16});
  EXPECT_EQ(bar->DragMode(), tdmIdle);
  bar->SetPosition(100);
  Wheel(bar, {50, 15}, {0, 120});
  EXPECT_EQ(bar->Position(), 110);
  Wheel(bar, {50, 15}, {0, -120});
  Wheel(bar, {50, 15}, {0, -240});
  EXPECT_EQ(bar->Position(), 90);
  Wheel(bar, {50, 15}, {120, 0});  // sideways only: not a turn of this wheel
  EXPECT_EQ(bar->Position(), 90);
  QTest::keyClick(bar, Qt::Key_Right);
  QTest::keyClick(bar, Qt::Key_Right);
  QTest::keyClick(bar, Qt::Key_Left);
  EXPECT_EQ(bar->Position(), 100);
}

TEST_F(TrackBarWidget, TheStandardTooltipShowsTheCaptionTheHintEventSees) {
  bar->AddMark(50);
  bar->hintData.Caption = "Chapter";
  std::vector<EHintMode> modes;
  TCollectionItem* seen = nullptr;
  bar->OnHint = [&](TQelTrackBarModel&, EHintMode mode, TQelHintData& hint, TCollectionItem* object) {
    modes.push_back(mode);
    seen = object;
    hint.Caption = "changed by the handler";
  };
  QHelpEvent help(QEvent::ToolTip, QPoint(55, 22), bar->mapToGlobal(QPoint(55, 22)));
  QApplication::sendEvent(bar, &help);
  ASSERT_EQ(modes, (std::vector<EHintMode>{qhmMark}));
  EXPECT_EQ(seen, bar->Marks.First());
  EXPECT_EQ(bar->hintData.Caption, "Chapter");
  EXPECT_EQ(QToolTip::text(), "Chapter");
  QToolTip::hideText();
}

TEST_F(TrackBarWidget, TheHoverHintFollowsTheMouseAboveTheBarAndGoesWithIt) {
  bar->hintData.AllowHoverHint = true;
  bar->OnHint = [](TQelTrackBarModel& m, EHintMode, TQelHintData& hint, TCollectionItem*) {
    hint.Caption = std::to_string(static_cast<int>(m.PositionToTime(m.Mouse().x())));
  };
  Grab(bar);  // the first paint lays the bar out
  Move(bar, {60, 15});
  TQelHintForm* form = bar->HintWindow();
  ASSERT_TRUE(form->isVisible());
  EXPECT_EQ(bar->hintData.Caption, "55");
  const QPoint top = bar->mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(form->geometry().bottom() + 1, top.y());  // sits on the control's top edge
  const int centre = form->geometry().left() + form->width() / 2;
  EXPECT_NEAR(centre, top.x() + 60, 1);
  const int narrow = form->width();
  Move(bar, {120, 15});  // "115" is wider than "55": the window grows with it
  EXPECT_GT(form->width(), narrow);
  EXPECT_NEAR(form->geometry().left() + form->width() / 2, top.x() + 120, 1);
  Leave(bar);
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(bar->hintData.HintShown());
  // Shown again after the window moved: above the bar where it is now.
  window.move(window.pos() + QPoint(30, 150));
  Move(bar, {90, 15});
  ASSERT_TRUE(form->isVisible());
  const QPoint moved = bar->mapToGlobal(QPoint(0, 0));
  ASSERT_EQ(moved, top + QPoint(30, 150));
  EXPECT_EQ(form->geometry().bottom() + 1, moved.y());
  EXPECT_NEAR(form->geometry().left() + form->width() / 2, moved.x() + 90, 1);
}

TEST_F(TrackBarWidget, TheTimedHintShowsForTheCursorAndHidesAfterItsPause) {
  bar->OnHint = [](TQelTrackBarModel&, EHintMode mode, TQelHintData& hint, TCollectionItem*) {
    hint.Caption = mode == qhmCursor ? "the cursor" : "";
  };
  bar->hintData.TimerShow.setInterval(1);
  bar->hintData.TimerHide.setInterval(50);
  Grab(bar);
  Move(bar, {105, 15});
  EXPECT_FALSE(bar->HintWindow()->isVisible());
  ASSERT_TRUE(RunUntil([&] { return bar->HintWindow()->isVisible(); }, 2000));
  EXPECT_EQ(bar->hintData.Caption, "the cursor");
  ASSERT_TRUE(RunUntil([&] { return !bar->HintWindow()->isVisible(); }, 2000));
  EXPECT_FALSE(bar->hintData.HintShown());
}

}  // namespace
}  // namespace qel
