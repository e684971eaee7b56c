// The texts the controls paint, as Qt is asked to draw them: a text in a box
// measured for it is drawn whole, in every font; only a box narrower than
// the text cuts it with an ellipsis.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>
#include <string>
#include <vector>

#include "controls/hint_form.h"
#include "controls/paint.h"
#include "controls/sectionbar.h"
#include "controls/trackbar.h"
#include "text_capture.h"

namespace qel {
namespace {

using test::TTextCapture;

const QString kEllipsis(QChar(0x2026));

// Two fonts of the offscreen platform's set, one sized in points and one in
// pixels; a test that found neither would compare boxes of a fallback.
std::vector<QFont> PaintedTextFonts() {
  QFont sans("DejaVu Sans");
  sans.setPointSize(9);
  QFont serif("DejaVu Serif");
  serif.setPixelSize(11);
  return {sans, serif};
}

const char* const kCaptions[] = {"t=1800", "LongCursorText",         "0:00:05", "Chapter 12", "Mark at 01:02:03.040",
                                 "W",      "Section #3 is keep kind"};

// Qt's own advance of the text, in whole pixels that hold it.
int AdvanceInPixels(const QFont& font, const QString& text) {
  return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

TEST(PaintedText, ABoxAsWideAsItsTextHoldsItWholeAndOnePixelLessCutsIt) {
  for (const QFont& font : PaintedTextFonts()) {
    ASSERT_EQ(QFontInfo(font).family(), font.family());
    for (const bool bold : {false, true}) {
      QFont f = font;
      f.setBold(bold);
      for (const char* caption : kCaptions) {
        const QString text = QString::fromUtf8(caption);
        const int w = AdvanceInPixels(f, text);
        // (Qt keeps a text of one letter as it is rather than put an
        // ellipsis in its place.)
        for (const int width : {w, w + 3, text.size() > 1 ? w - 1 : w}) {
          TTextCapture capture({400, 40});
          QPainter p(&capture);
          p.setFont(f);
          DrawSingleLine(p, TRect(10, 5, 10 + width, 25), caption, clBlack, Qt::AlignLeft);
          p.end();
          const std::vector<QString> lines = capture.Lines();
          ASSERT_EQ(lines.size(), 1u) << caption;
          if (width >= w) {
            EXPECT_EQ(lines[0], text) << caption << " in " << width << " px, " << f.family().toStdString();
          } else {
            EXPECT_TRUE(lines[0].endsWith(kEllipsis)) << lines[0].toStdString();
            EXPECT_TRUE(text.startsWith(lines[0].chopped(1))) << lines[0].toStdString();
          }
        }
      }
    }
  }
}

TEST(PaintedText, HintsDrawTheirBoldCaptionAndTheirLinesWhole) {
  const std::vector<std::string> lines[] = {{}, {"00:01:02"}, {"a longer line than the caption", "W"}};
  for (const QFont& font : PaintedTextFonts()) {
    for (const char* caption : kCaptions) {
      for (const std::vector<std::string>& text : lines) {
        TQelCustomHintData hint;
        hint.Font = font;
        hint.Caption = caption;
        for (const std::string& line : text) hint.Text().Add(line);
        TQelHintForm* form = TQelHintForm::Install(hint);
        TRect r;
        hint.FindHintFrame({600, 300}, r, TRect(0, 0, 2000, 2000));
        hint.ShowAt(r, false);
        ASSERT_EQ(form->size(), QSize(r.Width(), r.Height()));
        TTextCapture capture(form->size());
        form->render(&capture);
        std::vector<QString> expected{QString::fromUtf8(caption)};
        for (const std::string& line : text) expected.push_back(QString::fromStdString(line));
        EXPECT_EQ(capture.Lines(), expected) << caption << ", " << font.family().toStdString();
        hint.Hide();
      }
    }
  }
}

// The track bar's text cursor is as wide as its text at the ends of the bar,
// where it is pushed inside the padding; the section bar's cursor time sits
// in a box of its width and 4 pixels, also between its nudges.
TEST(PaintedText, CursorTextsAreDrawnWholeAlongTheWholeBar) {
  QWidget window;
  window.resize(700, 120);
  TQelTrackBarBase track(&window);
  track.setGeometry(0, 0, 600, 40);
  track.Padding.SetLeft(5);
  track.Padding.SetRight(5);
  track.CursorKind = ckText;
  track.CursorSize = 14;
  TQelSectionBarBase sections(&window);
  sections.setGeometry(0, 50, 600, 60);
  sections.TrackCursor.SetVisible(true);
  sections.TrackCursor.SetShowBottomTime(true);
  window.show();
  const auto pieces = [](QWidget& w) {
    TTextCapture capture(w.size());
    w.render(&capture);
    return capture.Pieces();
  };
  const auto drawn = [](const std::vector<QString>& all, const QString& text) {
    return std::count(all.begin(), all.end(), text) == 1 &&
           std::none_of(all.begin(), all.end(), [](const QString& s) { return s.endsWith(kEllipsis); });
  };
  for (const QFont& font : PaintedTextFonts()) {
    track.Font = font;
    sections.Slider.SetFont(font);
    for (const char* text : {"LongCursorText", "t=1800", "W"}) {
      track.DefaultText = text;
      for (double pos : {track.Min(), 1234.5, track.Max()}) {
        track.SetPosition(pos);
        EXPECT_TRUE(drawn(pieces(track), text)) << text << " at " << pos << ", " << font.family().toStdString();
      }
    }
    struct Time {
      double pos;
      const char* text;
    };
    for (const bool nudges : {false, true}) {
      sections.TrackCursor.SetShowBottomNudges(nudges);
      for (const Time& t : {Time{0, "0:00:00"}, Time{2745, "0:45:45"}, Time{5400, "1:30:00"}}) {
        sections.TrackCursor.SetPosition(t.pos);
        EXPECT_TRUE(drawn(pieces(sections), t.text))
            << t.text << (nudges ? " with nudges, " : ", ") << font.family().toStdString();
      }
    }
  }
}

}  // namespace
}  // namespace qel
