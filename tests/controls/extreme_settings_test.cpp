// Integer settings at the ends of their range: every control paints and
// hit-tests with any one of them at INT_MAX or INT_MIN, its layout
// arithmetic saturating instead of overflowing (which the sanitizer build
// reports), and no paint ends in a failure.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "common/debug_output.h"
#include "controls/s_trackbar.h"
#include "controls/sectionbar.h"
#include "controls/skin_manager.h"
#include "imagery_qt/qel_graphic.h"
#include "widget_input.h"

namespace qel {
namespace {

using namespace qel::test;

// Where the mouse goes over a control of the given size: corners, middles
// and a few pixels past the edges.
std::vector<QPoint> ProbePoints(QSize size) {
  // A size of 300 by 40 gives x of -3, 150 and 299 and y of 0, 20 and 43, nine points in all.
  std::vector<QPoint> out;
  for (int x : {-3, size.width() / 2, size.width() - 1})
    for (int y : {0, size.height() / 2, size.height() + 3}) out.push_back({x, y});
  return out;
}

// Paints, moves the mouse over every probe point (hovering, hit-testing and
// painting again), and drags from the middle; the debugger output must stay
// free of paint failures.
void Exercise(QWidget* w, const std::function<void(QPoint)>& hit_test) {
  std::vector<std::string> lines;
  SetDebugOutputHook([&](const std::string& line) {
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
    if (line.rfind("raised in", 0) == 0) lines.push_back(line);
  });
  Grab(w);
  for (const QPoint p : ProbePoints(w->size())) {
    Move(w, p);
    // The move has to come first: the section bar's callback ignores the point and asks what is
    // under the mouse.
    hit_test(p);
    Grab(w);
  }
  const QPoint mid(w->width() / 2, w->height() / 2);
  // The drag goes 9 pixels right of the middle, then to 30 left of it, with a paint while the
  // button is still down.
  Press(w, mid);
  Move(w, mid + QPoint(9, 0), Qt::LeftButton);
  Grab(w);
  Move(w, mid + QPoint(-30, 1), Qt::LeftButton);
  Release(w, mid + QPoint(-30, 1));
  Grab(w);
  Leave(w);
  // The hook holds a reference to the local lines, so it must be gone before this function
  // returns.
  SetDebugOutputHook({});
  // The message is evaluated on failure alone, so front() isn't reached with an empty vector.
  EXPECT_TRUE(lines.empty()) << lines.front();
}

// Switches on the border, marks, selection and a zone of each listed kind, so that an extreme
// setting meets all of them in one paint.
template <typename Bar>
void SetUpTrackBar(Bar& bar) {
  bar.resize(300, 40);
  // The range is set first; the position, marks and selection that follow all lie within 0 to 100.
  bar.SetMax(100);
  bar.SetPosition(40);
  bar.SetShowTrackBarBorder(true);
  bar.Marks.SetVisible(true);
  bar.AddMark(20);
  bar.AddMark(70);
  bar.Selection.SetSelStart(10);
  bar.Selection.SetSelEnd(60);
  bar.Selection.SetVisible(true);
  const ETrckSectionKind kinds[] = {tskLeft, tskRight, tskBoth, tskFree, tskCursorToMouse, tskFixedSize};
  for (ETrckSectionKind kind : kinds) {
    TQelTrackBarZone* z = bar.TrackZones.Add();
    z->SetKind(kind);
    // A tskFixedSize zone gets the bounds 30 and 25, a tskFree one 30 and 10, and the other kinds
    // -10 and 10.
    z->SetLeftBound(kind == tskFree || kind == tskFixedSize ? 30 : -10);
    z->SetRightBound(kind == tskFixedSize ? 25 : 10);
    z->SetText("zone");
    z->SetShowText(true);
    z->HintSensitive = true;
    z->Glow = true;
    z->SetVisible(true);
  }
  bar.hintData.AllowHoverHint = true;
  // The caption is filled in whatever the mode or item, so a hover hint has a text to measure and
  // show.
  bar.OnHint = [](TQelTrackBarModel&, EHintMode, TQelHintData& hint, TCollectionItem*) { hint.Caption = "hint"; };
}

// One row of the table below: the name goes into the failure trace, and set writes the value
// through the model.
struct TExtremeSetting {
  const char* name;
  bool places_cursor;  // tried with every cursor kind, the others with one each time
  std::function<void(TQelTrackBarModel&, int)> set;
};

// The width and height rows pass the other dimension back as it is, so one number at a time is
// extreme. CursorSize is written straight to its field, without a setter.
const TExtremeSetting kTrackBarSettings[] = {
    {"Padding.Left", true, [](TQelTrackBarModel& b, int v) { b.Padding.SetLeft(v); }},
    {"Padding.Top", false, [](TQelTrackBarModel& b, int v) { b.Padding.SetTop(v); }},
    {"Padding.Right", true, [](TQelTrackBarModel& b, int v) { b.Padding.SetRight(v); }},
    {"Padding.Bottom", false, [](TQelTrackBarModel& b, int v) { b.Padding.SetBottom(v); }},
    {"Offset", true, [](TQelTrackBarModel& b, int v) { b.SetOffset(v); }},
    {"Thickness", false, [](TQelTrackBarModel& b, int v) { b.SetThickness(v); }},
    {"TrackBarBorderPadding", false, [](TQelTrackBarModel& b, int v) { b.SetTrackBarBorderPadding(v); }},
    {"CursorSize", true, [](TQelTrackBarModel& b, int v) { b.CursorSize = v; }},
    {"Marks.Offset", false, [](TQelTrackBarModel& b, int v) { b.Marks.SetOffset(v); }},
    {"Selection.Offset", false, [](TQelTrackBarModel& b, int v) { b.Selection.SetOffset(v); }},
    {"Selection.Thickness", false, [](TQelTrackBarModel& b, int v) { b.Selection.SetThickness(v); }},
    {"width", true, [](TQelTrackBarModel& b, int v) { b.SetBounds(v, b.Height()); }},
    {"height", true, [](TQelTrackBarModel& b, int v) { b.SetBounds(b.Width(), v); }},
};

// Every track-bar setting at both extremes, plain or skinned; cursor kinds
// and flat or shaded bars take turns.
void ExerciseTrackBars(bool skinned) {
  // The manager is attached to the bars in both runs, and SetActive alone makes the difference. It
  // is declared outside the loops because each bar is given its address and must not outlive it.
  TsSkinManager skin;
  skin.SetSections({{"TRACKBAR", {RGB(40, 40, 40)}},
                    {TsQelTrackBar::kFillSection, {RGB(30, 60, 150)}},
                    {TsQelTrackBar::kThumbSection, {RGB(220, 0, 220)}},
                    {TsQelTrackBar::kProgressSection, {RGB(0, 220, 0)}}});
  skin.SetActive(skinned);
  const ECursorKind cursors[] = {ckCircle, ckSquare, ckBar, ckLine, ckText};
  QWidget window;
  window.resize(320, 60);
  window.show();
  // The offset of 2 makes the runs try different kinds on the same setting. For Padding.Top, the
  // second row, the plain run has turns 2 and 3, ckBar and ckLine; the skinned run has 4 and 5,
  // ckText and ckCircle.
  int turn = skinned ? 2 : 0;
  for (const TExtremeSetting& setting : kTrackBarSettings) {
    for (const int value : {INT_MAX, INT_MIN}) {
      for (const ECursorKind cursor : cursors) {
        // Settings that place the cursor get five bars for each value and the others one, which
        // makes 74 bars a run: 6 * 2 * 5 + 7 * 2.
        if (!setting.places_cursor && cursor != cursors[turn % 5]) continue;
        // The parity of the kind decides, and skinned inverts it, so a kind that is flat in one
        // run is shaded in the other.
        const bool flat = (cursor % 2 == 0) != skinned;
        // A new bar each time keeps one extreme from carrying over to the next. It is destroyed
        // before its parent window, which was declared earlier.
        TsQelTrackBar bar(&window);
        bar.SkinData.SetSkinManager(&skin);
        bar.SkinData.SkinSection = "TRACKBAR";
        SetUpTrackBar(bar);
        bar.CursorKind = cursor;
        bar.SetFlat(flat);
        bar.show();
        // The extreme comes last, on a bar already shown and set up, so no later setup call
        // replaces it.
        setting.set(bar, value);
        SCOPED_TRACE(std::string(setting.name) + " = " + std::to_string(value) + ", cursor " + std::to_string(cursor) +
                     (flat ? ", flat" : ""));
        // The answers are dropped; the calls are made for the arithmetic behind them.
        Exercise(&bar, [&](QPoint p) {
          TCollectionItem* object;
          bar.WhatsAtPos(p, object);
          TQelTrackBarZone* zone;
          bar.GetZoneAtPos(p, zone);
          bar.PositionToTime(p.x());
        });
      }
      // Counts values, not bars. Inside the cursor loop it would change the chosen kind while the
      // kinds are still being compared with it.
      ++turn;
    }
  }
}

TEST(ExtremeSettings, TrackBarsPaintAndHitTestAtEveryIntegerExtreme) { ExerciseTrackBars(false); }

TEST(ExtremeSettings, SkinnedTrackBarsPaintAndHitTestAtEveryIntegerExtreme) { ExerciseTrackBars(true); }

// Like TExtremeSetting but without a cursor flag, since each row here runs both with and without a
// cut under way.
struct TSectionBarSetting {
  const char* name;
  std::function<void(TQelSectionBarModel&, int)> set;
};

const TSectionBarSetting kSectionBarSettings[] = {
    {"Padding.Left", [](TQelSectionBarModel& b, int v) { b.Padding.SetLeft(v); }},
    {"Padding.Top", [](TQelSectionBarModel& b, int v) { b.Padding.SetTop(v); }},
    {"Padding.Right", [](TQelSectionBarModel& b, int v) { b.Padding.SetRight(v); }},
    {"Padding.Bottom", [](TQelSectionBarModel& b, int v) { b.Padding.SetBottom(v); }},
    {"Slider.Width", [](TQelSectionBarModel& b, int v) { b.Slider.SetWidth(v); }},
    {"Slider.HeightTop", [](TQelSectionBarModel& b, int v) { b.Slider.SetHeightTop(v); }},
    {"Slider.HeightBottom", [](TQelSectionBarModel& b, int v) { b.Slider.SetHeightBottom(v); }},
    {"Slider.HitTolerance", [](TQelSectionBarModel& b, int v) { b.Slider.HitTolerance = v; }},
    {"TrackCursor.Width", [](TQelSectionBarModel& b, int v) { b.TrackCursor.SetWidth(v); }},
    {"width", [](TQelSectionBarModel& b, int v) { b.SetBounds(v, b.Height()); }},
    {"height", [](TQelSectionBarModel& b, int v) { b.SetBounds(b.Width(), v); }},
};

// Builds a new bar for each of 11 settings, 2 values and 2 cutting states, 44 in all.
TEST(ExtremeSettings, SectionBarsPaintAndHitTestAtEveryIntegerExtreme) {
  QWidget window;
  window.resize(420, 80);
  window.show();
  for (const TSectionBarSetting& setting : kSectionBarSettings) {
    for (const int value : {INT_MAX, INT_MIN}) {
      for (const bool cutting : {false, true}) {
        TQelSectionBar bar(&window);
        bar.resize(400, 60);
        bar.SetMax(1000);
        // Emptied first, so that the five sections added below are the only ones and GetItem(2) is
        // the third of them.
        bar.Sections()->Clear();
        for (int i = 0; i < 5; ++i) {
          TQelSection* s = bar.Sections()->Add();
          // The sections run 0 to 200, 200 to 400 and so on up to 1000, filling the range without
          // gaps, as keep, cut, keep, cut, keep.
          s->SetTime(200.0 * i, 200.0 * i + 200);
          s->SetKind(i % 2 ? skCut : skKeep);
        }
        // Item 2 is the kept section from 400 to 600, and the track cursor set to 450 below falls
        // inside it.
        bar.EditedSection.SetSection(bar.Sections()->GetItem(2));
        bar.Slider.SetShowNudgeButtons(npTop);
        bar.Slider.SetShowTimes(true);
        bar.TrackCursor.SetVisible(true);
        bar.TrackCursor.ShowNudges = true;
        bar.TrackCursor.SetShowBottomTime(true);
        bar.TrackCursor.SetShowBottomNudges(true);
        bar.TrackCursor.SetShowCutGuideLines(true);
        bar.TrackCursor.SetPosition(450);
        // Sets all of the low 16 bits, so a part whose flag is among them may show a hint.
        bar.hintData.AllowHintFor = 0xFFFF;
        bar.OnHint = [](TQelSectionBarModel&, EUnderMouse, std::string& caption, TStringList&, TQelSection*) {
          caption = "hint";
        };
        // 300 lies in the cut section from 200 to 400, before the track cursor at 450.
        if (cutting) bar.StartCutSection(300);
        bar.show();
        setting.set(bar, value);
        SCOPED_TRACE(std::string(setting.name) + " = " + std::to_string(value) + (cutting ? ", cutting" : ""));
        Exercise(&bar, [&](QPoint) {
          TQelSection* s = nullptr;
          bar.WhatsUnderMouse(s);
          bar.FindSectionUnderMouse(s);
          bar.TimeUnderMouse();
        });
      }
    }
  }
}

// The picture box of a hint is its settings' size and 4 pixels.
TEST(ExtremeSettings, HintsMeasureAndLayOutTheirPictureBoxAtEveryIntegerExtreme) {
  // Declared outside the loops, so it is alive for as long as any hint that was given its address.
  TQelGraphic picture;
  picture.Picture().Assign(QImage(20, 10, QImage::Format_RGB32), PFMT_BGRA32, true);
  for (const int value : {INT_MAX, INT_MIN, 0}) {
    // One side takes the value and the other stays ordinary: value by 30, or 40 by value.
    for (const bool width : {false, true}) {
      TQelCustomHintData hint;
      hint.ShowImage = true;
      hint.ImageWidth = width ? value : 40;
      hint.ImageHeight = width ? 30 : value;
      hint.SetImage(&picture);
      hint.Text().Add("00:01:02");
      TRect r;
      // This fills in r, whose size the layout below is then made for, so the two calls can't
      // change places.
      hint.FindHintFrame({100, 100}, r, TRect(0, 0, 1000, 1000));
      const THintLayout layout = hint.TextLayout(r.Width(), r.Height());
      // The one text line must survive whatever size the picture box takes.
      EXPECT_EQ(layout.Texts.size(), 1u);
    }
  }
}

}  // namespace
}  // namespace qel
