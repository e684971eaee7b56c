/*
 * Holds a hint's content and shown state, works out its frame and lays out its lines.
 * FindHintFrame gives the rectangle, ShowAt places the window there and arms it if needed, and the
 * window's painting calls TextLayout. The margins and line heights of FindHintFrame and TextLayout
 * have to agree, or the text will not fit its frame. The window is optional: without one the shown
 * state is still kept.
 */
#include "controls/model/hint_data.h"

#include <algorithm>

#include <QFontMetrics>

#include "controls/model/text_width.h"
#include "imagery_qt/qel_graphic.h"

namespace qel {

TQelCustomHintData::TQelCustomHintData() : image_(std::make_unique<TQelGraphic>()) {
  TimerShow.setSingleShot(true);
  TimerShow.setInterval(kHintPause);
  TimerHide.setSingleShot(true);
  TimerHide.setInterval(kHintHidePause);
}

TQelCustomHintData::~TQelCustomHintData() = default;

void TQelCustomHintData::SetImage(const TQelGraphic* image) {
  if (image == image_.get()) return;
  // Null and an empty picture both clear the image; the image object itself is never replaced.
  if (!image || image->Empty()) {
    image_->clear();
    return;
  }
  image->AssignTo(*image_);
}

QSize TQelCustomHintData::PictureSize() const {
  // QSize() is -1 by -1, so it counts as empty and fails the tests for a positive size.
  return image_->Empty() ? QSize() : QSize(image_->Width(), image_->Height());
}

void TQelCustomHintData::SetText(const TStringList& lines) {
  text_.Clear();
  text_.AddStrings(lines);
}

QFont TQelCustomHintData::BoldFont() const {
  QFont bold = Font;
  bold.setBold(true);
  return bold;
}

// Without content this hides the window and returns false, so callers must check the shown state
// afterwards.
bool TQelCustomHintData::Arm() {
  shown_ = HasContent();
  if (form_) {
    if (shown_)
      form_->ShowNoActivate();
    else
      form_->HideWindow();
  }
  return shown_;
}

bool TQelCustomHintData::Hide() {
  // Only the hide timer stops here; a pending show still comes unless Cancel is used.
  TimerHide.stop();
  if (form_) form_->HideWindow();
  shown_ = false;
  return true;
}

void TQelCustomHintData::Cancel() {
  TimerShow.stop();
  TimerHide.stop();
  if (shown_) Hide();
}

void TQelCustomHintData::ShowAt(const TRect& r, bool was_shown) {
  if (form_) {
    const TRect now = form_->WindowRect();
    // A hint already up that keeps its size is only slid sideways, keeping its top; any other case
    // sets the whole rectangle.
    if (was_shown && now.Left != r.Left && now.Width() == r.Width() && now.Height() == r.Height())
      form_->MoveLeft(r.Left);
    else
      form_->SetWindowRect(r);
  }
  // Armed after placing, so the window first appears at its new spot.
  if (!shown_) Arm();
  if (form_ && shown_) form_->WriteHintText(r.Width());
}

void TQelCustomHintData::FindHintFrame(QPoint src, TRect& rect, const TRect& enclosing) const {
  int w = 0, h = 0;
  const QSize picture = PictureSize();
  if (PictureBox() && picture.width() > 0 && picture.height() > 0) {
    w = PixelSum(int64_t{ImageWidth} + 4);
    h = PixelSum(int64_t{ImageHeight} + 4);
    rect = TRect(src.x() - w / 2, src.y() - h - 2, 0, 0);
  } else {
    const QFontMetrics fm(Font), bold(BoldFont());
    if (!Caption.empty()) {
      w = TextWidth(BoldFont(), Caption);
      h = bold.height();
    }
    for (int i = 0; i < text_.Count(); ++i) {
      w = std::max(w, TextWidth(Font, text_[i]));
      h += fm.height();
    }
    // Room for the 5 pixel margins of TextLayout. With src (100, 50), a widest line of 60 and
    // three lines of 16, the frame is 70 by 58: (65, -8, 135, 50).
    w += 10;
    h += 10;
    rect = TRect(src.x() - w / 2, src.y() - h, 0, 0);
  }
  rect.Right = rect.Left + w;
  rect.Bottom = rect.Top + h;
  if (!enclosing.Encloses(rect)) {
    // Only the horizontal position is corrected, and the right edge wins when the frame is too
    // wide: -10..110 in 0..100 becomes 0..120, then -20..100.
    if (rect.Left < enclosing.Left) {
      rect.Right += enclosing.Left - rect.Left;
      rect.Left = enclosing.Left;
    }
    if (rect.Right > enclosing.Right) {
      rect.Left -= rect.Right - enclosing.Right;
      rect.Right = enclosing.Right;
    }
  }
}

THintLayout TQelCustomHintData::TextLayout(int hint_width, int hint_height) const {
  THintLayout out;
  const QFontMetrics fm(Font), bold(BoldFont());
  TRect r(0, 0, hint_width, hint_height);
  if (PictureBox()) {
    out.PictureMode = true;
    out.Border = clGray;
    out.Fill = clBlack;
    out.TextColor = clWhite;
    r = r.Inflated(-2, -2);
    out.Inner = r;
    out.ImagePos = QPoint(r.Left, r.Top);
    const QSize picture = PictureSize();
    // A smaller picture is centred in the image box (60 in 100 starts 20 further in); a larger one
    // starts at the corner.
    if (picture.width() < ImageWidth) out.ImagePos.rx() += (ImageWidth - picture.width()) / 2;
    if (picture.height() < ImageHeight) out.ImagePos.ry() += (ImageHeight - picture.height()) / 2;
    int total = Caption.empty() ? 0 : bold.height() + 2;
    for (int i = 0; i < text_.Count(); ++i) total += fm.height() + 2;
    // The texts are stacked up from the bottom edge, over the picture. Only Top advances from line
    // to line, so each rectangle reaches down to the box's bottom.
    r.Top = r.Bottom - total;
    if (!Caption.empty()) {
      out.Texts.push_back({r, Caption, true, true});
      r.Top += bold.height() + 2;
    }
    for (int i = 0; i < text_.Count(); ++i) {
      out.Texts.push_back({r, text_[i], false, true});
      r.Top += fm.height() + 2;
    }
    return out;
  }
  out.Border = FontColor;
  out.Fill = Color;
  out.FillTo = ColorTo;
  out.Inner = r.Inflated(-1, -1);
  out.TextColor = FontColor;
  const int caption_h = Caption.empty() ? 0 : bold.height();
  int top = 5, bottom = caption_h + 5;
  if (!Caption.empty()) {
    out.Texts.push_back({TRect(5, 5, hint_width - 5, caption_h + 5), Caption, true, false});
    top = 5 + caption_h;
    // The first line's rectangle takes the caption's height, later ones the font's: with a caption
    // of 16 and lines of 14 they are 21..37, then 35..49.
    bottom = top + caption_h;
  } else if (text_.Count() > 0) {
    bottom = fm.height() + 10;
  }
  for (int i = 0; i < text_.Count(); ++i) {
    out.Texts.push_back({TRect(5, top, hint_width - 5, bottom), text_[i], false, false});
    const int h = fm.height();  // the line's height, never less than that of "A"
    top += h;
    bottom = top + h;
  }
  return out;
}

}  // namespace qel
