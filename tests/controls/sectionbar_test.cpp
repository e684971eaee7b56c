#include "controls/sectionbar.h"

#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include <string>
#include <vector>

#include "common/debug_output.h"
#include "controls/hint_form.h"
#include "controls/trackbar.h"
#include "widget_input.h"

namespace qel {
namespace {

using namespace qel::test;

// A bar 1010 x 60 in a window, 5 pixels of padding, the range 0..1000 at
// x = t + 5, the sections band y 10..40.
struct SectionBarWidget : ::testing::Test {
  QWidget window;
  TQelSectionBarBase* bar;
  SectionBarWidget() {
    window.resize(1040, 120);
    bar = new TQelSectionBarBase(&window);
    bar->setGeometry(10, 40, 1010, 60);
    bar->Padding.SetLeft(5);
    bar->Padding.SetRight(5);
    bar->SetMax(1000);
    bar->Color = RGB(255, 255, 255);
    window.show();
  }
  void Sections(std::initializer_list<std::tuple<double, double, ESectionKind>> spans) {
    bar->Sections()->Clear();
    for (const auto& [in, out, kind] : spans) {
      TQelSection* s = bar->Sections()->Add();
      s->SetTime(in, out);
      s->SetKind(kind);
    }
  }
};

TEST_F(SectionBarWidget, PaintsSectionsBetweenTheHatchedEndsAndTheEditedOneWithItsSliders) {
  bar->SetZoomLevel(0.5);
  bar->SetZoomCenter(250);  // the view 0..500 on 1000 pixels: 2 pixels a unit
  Sections({{0, 100, skKeep}, {100, 200, skCut}, {200, 1000, skKeep}});
  QImage image = Grab(bar);
  // Inside a keep section: the gradient from darker green to green, inside
  // the border darkened by 20.
  EXPECT_EQ(PixelAt(image, 100, 11), Darken(clGreen, 20));
  const TColor mid = PixelAt(image, 100, 25);
  EXPECT_GT((mid >> 8) & 0xFF, 60u);
  EXPECT_EQ(mid & 0xFF, 0u);
  EXPECT_EQ(PixelAt(image, 300, 11), Darken(clRed, 20));
  // The top and bottom bands keep the background.
  EXPECT_EQ(PixelAt(image, 100, 5), RGB(255, 255, 255));
  EXPECT_EQ(PixelAt(image, 100, 50), RGB(255, 255, 255));

  bar->EditedSection.SetSection(bar->Sections()->GetItem(0));
  image = Grab(bar);
  EXPECT_EQ(PixelAt(image, 100, 11), Darken(clOlive, 20));  // the selected keep colour
  EXPECT_FALSE(bar->Slider.RectRight.IsEmpty());
  EXPECT_EQ(PixelAt(image, bar->Slider.RectRight.Left, 25), Darken(clBlue, 20));
}

TEST_F(SectionBarWidget, DragsEdgesWithTheMouseAndShowsTheirShapesAndTooltips) {
  Sections({{0, 200, skCut}, {200, 600, skKeep}, {600, 1000, skCut}});
  Press(bar, {400, 25});
  Release(bar, {400, 25});
  Grab(bar);
  ASSERT_EQ(bar->EditedSection.Section(), bar->Sections()->GetItem(1));
  Move(bar, {605, 25});
  EXPECT_EQ(bar->cursor().shape(), Qt::SizeHorCursor);
  QHelpEvent help(QEvent::ToolTip, QPoint(605, 25), bar->mapToGlobal(QPoint(605, 25)));
  QApplication::sendEvent(bar, &help);
  EXPECT_EQ(QToolTip::text(), "Drag to move the right slider");
  Press(bar, {605, 25});
  Move(bar, {650, 25}, Qt::LeftButton);
  Move(bar, {705, 25}, Qt::LeftButton);
  Release(bar, {705, 25});
  EXPECT_EQ(bar->EditedSection.TimeOut(), 700);
  EXPECT_EQ(bar->Sections()->GetItem(2)->TimeIn(), 700);
  Move(bar, {100, 26});
  QHelpEvent cut(QEvent::ToolTip, QPoint(100, 26), bar->mapToGlobal(QPoint(100, 26)));
  QApplication::sendEvent(bar, &cut);
  EXPECT_EQ(QToolTip::text(), "Red sections will be be removed");
  QToolTip::hideText();
  EXPECT_EQ(bar->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(SectionBarWidget, ADoubleClickMovesTheCursorWithoutTheReleaseSelecting) {
  Sections({{0, 1000, skCut}});
  bar->SetEditCutSections(false);
  DoubleClick(bar, {305, 25});
  EXPECT_EQ(bar->TrackCursor.Position(), 300);
  bar->SetEditCutSections(true);
  // The release after a double click is swallowed, the next click is not.
  Press(bar, {405, 25});
  SendMouse(bar, QEvent::MouseButtonDblClick, {405, 25}, Qt::LeftButton, Qt::LeftButton);
  Release(bar, {405, 25});
  EXPECT_EQ(bar->EditedSection.Section(), bar->Sections()->First());
  bar->EditedSection.SetSection(nullptr);
  Press(bar, {405, 25});
  Release(bar, {405, 25});
  EXPECT_EQ(bar->EditedSection.Section(), bar->Sections()->First());
  QTest::keyClick(bar, Qt::Key_Delete);
  EXPECT_EQ(bar->Sections()->First()->Kind(), skKeep);
}

// A section drawing handler that raises ends that paint with one line on the
// debugger output instead of leaving through the event loop.
TEST_F(SectionBarWidget, AFailingPaintIsReportedAndTheWidgetLivesOn) {
  Sections({{0, 500, skKeep}, {500, 1000, skCut}});
  std::vector<std::string> lines;
  SetDebugOutputHook([&](const std::string& line) { lines.push_back(line); });
  bar->OnSectionDraw = [](TQelSectionBarBase&, QPainter&, const TRect&, const TQelSection*, double, double,
                          ESectionKind, bool, bool) { throw 42; };
  Grab(bar);
  SetDebugOutputHook({});
  EXPECT_EQ(lines, std::vector<std::string>{"raised in TQelSectionBarBase.Paint: unknown exception"});
  bar->OnSectionDraw = nullptr;
  EXPECT_EQ(PixelAt(Grab(bar), 250, 11), Darken(clGreen, 20));  // the keep section's border
}

// A hint shown again is placed where its control now is, not only moved
// sideways from where it was last: it sits on the bar's top edge, centred on
// the mouse, after the window moved down and the mouse came back at another
// x.
TEST_F(SectionBarWidget, AHintShownAgainSitsAboveTheBarWhereverTheWindowWent) {
  Sections({{0, 500, skKeep}, {500, 1000, skCut}});
  bar->hintData.AllowHintFor = UnderMouseSet(umKeepSection);
  bar->OnHint = [](TQelSectionBarModel&, EUnderMouse, std::string& caption, TStringList&, TQelSection*) {
    caption = "Kept";
  };
  const QWidget* form = bar->HintWindow();
  const QPoint start = window.pos();
  struct Step {
    QPoint window_offset;
    int x;
  };
  for (const Step& step : {Step{{0, 0}, 100}, Step{{0, 150}, 300}, Step{{-40, 150}, 200}, Step{{0, 0}, 400}}) {
    Move(bar, {700, 25});  // over the cut: the hint goes
    ASSERT_FALSE(form->isVisible());
    window.move(start + step.window_offset);
    Move(bar, {step.x, 25});
    ASSERT_TRUE(form->isVisible());
    const QPoint top = bar->mapToGlobal(QPoint(0, 0));
    ASSERT_EQ(top, window.mapToGlobal(QPoint(10, 40)));
    EXPECT_EQ(form->geometry().bottom() + 1, top.y()) << step.window_offset.y();
    EXPECT_NEAR(form->geometry().left() + form->width() / 2, top.x() + step.x, 1) << step.window_offset.x();
  }
}

TEST_F(SectionBarWidget, ALinkedTrackBarPaintsItsSections) {
  Sections({{0, 500, skKeep}, {500, 1000, skCut}});
  TQelTrackBarBase track(&window);
  track.setGeometry(10, 10, 201, 20);
  track.SetMax(1000);
  track.SetFlat(true);
  track.SetThickness(10);
  track.SetSectionBar(bar);
  const QImage image = Grab(&track);
  EXPECT_EQ(PixelAt(image, 50, 10), clGreen);
  EXPECT_EQ(PixelAt(image, 150, 10), clRed);
}

}  // namespace
}  // namespace qel
