/*
 * Builds a modal question once in the constructor and reuses it for each message. The caller sets
 * the texts with SetMessage and then calls Execute, which turns accept or reject from the buttons
 * into a bool. The outside text stays apart from the tool's own: it goes into a plain-text box and
 * never passes through the line-break replacement.
 */
#include "support_tool/upload_error_dialog.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/qt_text.h"
#include "rtl/strings.h"

namespace qel {

TUploadErrorDialog::TUploadErrorDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  QFont font;
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(11);
  setFont(font);
  setFixedSize(400, 200);
  auto* layout = new QVBoxLayout(this);
  lbText = new QLabel(this);
  // Under the label's default automatic format, text that looks like HTML would be rendered as
  // markup.
  lbText->setTextFormat(Qt::PlainText);
  lbText->setWordWrap(true);
  lbText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addWidget(lbText);
  memReply = new QPlainTextEdit(this);
  memReply->setReadOnly(true);
  memReply->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(memReply, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btnOk = new QPushButton(QStringLiteral("Ok"), this);
  btnOk->setDefault(true);
  buttons->addWidget(btnOk);
  buttons->addStretch(1);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);
  // The hover effect of the buttons is the style's own.
  for (QPushButton* b : {btnOk, btnCancel}) b->setAttribute(Qt::WA_Hover);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TUploadErrorDialog::SetMessage(const std::string& caption, const std::string& own_text,
                                    const std::string& outside_text) {
  setWindowTitle(ToQString(caption));
  // Text() keeps the break marks as they came; only the label's copy has them turned into line
  // feeds.
  text_ = own_text + "<BR>" + outside_text;
  outside_ = outside_text;
  lbText->setText(ToQString(StringReplace(own_text, "<BR>", "\n", rfReplaceAll | rfIgnoreCase)));
  memReply->setPlainText(ToQString(outside_text));
  memReply->setVisible(!outside_text.empty());
}

bool TUploadErrorDialog::Execute() {
  // With an available area of 1920 x 1040 at the origin, the centres (959, 519) and (199, 99) give
  // the position (760, 420).
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  btnOk->setFocus();
  return exec() == QDialog::Accepted;
}

void TUploadErrorDialog::keyPressEvent(QKeyEvent* event) {
  // Ok is the dialog's cancel button too: Escape answers Ok.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    // Handled before the base class, which would reject on Escape. The click runs accept, so
    // Execute returns true; the title bar's close button still rejects.
    btnOk->click();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace qel
