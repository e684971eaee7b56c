#pragma once
// The custom hint of the timeline controls: a bold caption, lines of text
// and an optional picture in a borderless window of its own that sits above
// the control, with a show timer and a hide timer.
//
// The owning control decides when and where the hint shows; this class
// measures its window (FindHintFrame), shows and hides it (Arm, Hide) and
// lays out its content (TextLayout; the window paints from that). The window
// itself is a widget (controls/hint_form.h) installed by the control through
// IHintWindow; without one the hint keeps its state and shows nothing, which
// is how the controls' logic runs without widgets.
//
// HintShown mirrors the window: Arm sets it to whether there was something
// to show, Hide clears it.
//
// The picture is a graphic of the imaging library (imagery_qt/qel_graphic.h),
// drawn as a graphic draws itself into a rectangle; an empty one counts as no
// picture, and the hint always holds one.
//
// Thread rules: none; the GUI thread only (the timers tick there).
#include <memory>
#include <string>
#include <vector>

#include <QFont>
#include <QSize>
#include <QTimer>

#include "controls/model/colors.h"
#include "controls/model/geometry.h"
#include "rtl/string_list.h"

namespace qel {

class TQelGraphic;

// What a control's hint window offers its hint data. Rectangles are in
// screen coordinates.
class IHintWindow {
 public:
  virtual ~IHintWindow() = default;
  // Shows the window without taking the focus or activating it.
  virtual void ShowNoActivate() = 0;
  virtual void HideWindow() = 0;
  virtual TRect WindowRect() const = 0;
  // Places and sizes the window on top of the others, without activation.
  virtual void SetWindowRect(const TRect& r) = 0;
  virtual void MoveLeft(int left) = 0;
  // Paints the content for a window hint_width pixels wide.
  virtual void WriteHintText(int hint_width) = 0;
};

// One text of the hint as it is painted.
struct THintTextItem {
  TRect Rect;
  std::string Text;
  bool Bold = false;
  bool Centered = false;  // else left aligned
};

// The content of a hint window of a given size.
struct THintLayout {
  bool PictureMode = false;
  TColor Border = clBlack;  // the 1-pixel frame (text mode) or the grey frame (picture mode)
  TColor Fill = clInfoBk;   // inside the frame
  TColor FillTo = clNone;   // when not clNone, a vertical gradient from Fill
  TRect Inner;              // the filled inside
  TColor TextColor = clBlack;
  QPoint ImagePos;  // picture mode: where the picture's top-left goes
  std::vector<THintTextItem> Texts;
};

class TQelCustomHintData {
 public:
  // The hint pause and hint hide pause the timers start with.
  static constexpr int kHintPause = 500;
  static constexpr int kHintHidePause = 2500;

  TQelCustomHintData();
  virtual ~TQelCustomHintData();
  TQelCustomHintData(const TQelCustomHintData&) = delete;
  TQelCustomHintData& operator=(const TQelCustomHintData&) = delete;

  const TStringList& Text() const { return text_; }
  TStringList& Text() { return text_; }
  void SetText(const TStringList& lines);
  const TQelGraphic& Image() const { return *image_; }
  // The hint's picture receives image as a graphic assigns itself to
  // another; a null or empty one leaves it empty.
  void SetImage(const TQelGraphic* image);
  // The picture's size; an empty QSize for an empty picture.
  QSize PictureSize() const;

  std::string Caption;
  TColor Color = clInfoBk;
  TColor ColorTo = clNone;
  QFont Font;
  TColor FontColor = clWindowText;  // the font's colour: the texts and the frame
  bool ShowImage = false;
  int ImageHeight = 0;
  int ImageWidth = 0;
  int OffsetCursorHint = -10;  // kept for the forms; the placement does not use them
  int OffsetMarkHint = -8;
  bool ShowCustomHint = true;

  bool HintShown() const { return shown_; }
  void SetHintShown(bool shown) { shown_ = shown; }

  QTimer TimerShow;
  QTimer TimerHide;

  // The window; the hint owns it. Null: nothing is ever on screen.
  IHintWindow* HintForm() const { return form_.get(); }
  void SetHintForm(std::unique_ptr<IHintWindow> form) { form_ = std::move(form); }

  // Shows the window when there is a caption, a text line or a picture;
  // returns whether it did, and HintShown follows.
  bool Arm();
  // Stops the hide timer, hides the window, clears HintShown; always true.
  bool Hide();
  // Stops both timers and hides a shown hint.
  void Cancel();
  // Puts the window at r (screen coordinates) and shows the hint there: a
  // hint that was shown and only moves sideways is only moved, one whose
  // size changed is sized again (so a growing text is not cut); a hint not
  // shown is armed; then the content is painted for r's width.
  void ShowAt(const TRect& r, bool was_shown);

  // The window's rectangle above src (screen coordinates), kept inside
  // enclosing horizontally.
  void FindHintFrame(QPoint src, TRect& rect, const TRect& enclosing) const;
  // The content of a window of the given size, laid out for painting.
  THintLayout TextLayout(int hint_width, int hint_height) const;

  bool HasContent() const {
    return !Caption.empty() || text_.Count() > 0 || !PictureSize().isEmpty();
  }

 private:
  bool PictureBox() const { return ShowImage && ImageWidth > 0 && ImageHeight > 0; }
  QFont BoldFont() const;

  TStringList text_;
  std::unique_ptr<TQelGraphic> image_;  // never null; held by pointer to keep the graphic's header out of this one
  bool shown_ = false;
  std::unique_ptr<IHintWindow> form_;
};

// The track bar's hint.
class TQelHintData : public TQelCustomHintData {
 public:
  bool AllowCursorHint = true;
  bool AllowHoverHint = false;
  bool AllowMarkHint = true;
};

}  // namespace qel
