#pragma once
// The dialog that offers the mail route after a failed upload.
//
// Thread rules: GUI thread.
#include <string>

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace qel {

// The modal question after a failed upload: a caption, the tool's own
// message and the server's reply shown as plain text, "Ok" (default, also
// for Escape) in the middle and "Cancel" on the right. 400 × 200 pixels,
// centred on the screen.
class TUploadErrorDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TUploadErrorDialog(QWidget* parent = nullptr);

  // own_text: the tool's own lines, "<BR>" between them; outside_text: what
  // the server said, never read as markup. Text() is the whole message.
  void SetMessage(const std::string& caption, const std::string& own_text, const std::string& outside_text);
  const std::string& Text() const { return text_; }
  const std::string& OutsideText() const { return outside_; }
  // Shows the dialog modally; true when it closed with Ok.
  bool Execute();

  QLabel* lbText = nullptr;
  QPlainTextEdit* memReply = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::string text_, outside_;
};

}  // namespace qel
