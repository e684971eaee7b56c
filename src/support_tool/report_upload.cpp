#include "support_tool/report_upload.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdlib>

#include "common/debug_output.h"
#include "log/log_interfaces.h"
#include "rtl/codepage.h"
#include "rtl/format.h"
#include "rtl/strings.h"

namespace qel {

namespace {

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

void Put(TStream& s, std::string_view bytes) {
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void PutSeparator(TStream& body) {
  // The first part of a body opens without a line break.
  if (body.Size() > 0) Put(body, "\n");
  Put(body, "--");
  Put(body, kUploadBoundary);
  Put(body, "\n");
}

}  // namespace

TUploadSettings TUploadSettings::FromEnvironment() {
  TUploadSettings s;
  if (const char* v = std::getenv(kSupportServerSetting); v && *v) s.server = Trim(v);
  return s;
}

std::string SupportUploadUrl(const std::string& base) {
  const QUrl url(Q(Trim(base)), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  const bool ok = url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty() &&
                  (url.path().isEmpty() || url.path() == "/") && !url.hasQuery() && !url.hasFragment() &&
                  url.userInfo().isEmpty();
  if (!ok) {
    throw EArgumentException(Format("The support server address \"%s\" (%s) is not of the form http[s]://host[:port]",
                                    base, kSupportServerSetting));
  }
  QUrl upload = url;
  upload.setScheme(scheme);
  upload.setPath(QString::fromLatin1(kUploadPath));
  return upload.toString(QUrl::FullyEncoded).toStdString();
}

std::string UploadContentType() { return std::string("multipart/form-data; boundary=\"") + kUploadBoundary + "\""; }

void WriteUploadTextPart(TStream& body, std::string_view name, std::string_view value) {
  PutSeparator(body);
  Put(body, "Content-Disposition: form-data; name=\"");
  Put(body, Utf8ToAnsi(name));
  Put(body, "\"; charset=\"UTF-8\"\n\n");
  Put(body, value);
}

void WriteUploadFilePart(TStream& body, std::string_view name, std::string_view file_name, TStream& file) {
  // A file part always follows a text part, so its separator opens with LF.
  Put(body, "\n--");
  Put(body, kUploadBoundary);
  Put(body, "\n");
  Put(body, "Content-Disposition: form-data; name=\"");
  Put(body, Utf8ToAnsi(name));
  Put(body, "\"; filename=\"");
  Put(body, Utf8ToAnsi(file_name));
  Put(body, "\"\n");
  Put(body, "Content-Type: application/octet-stream\n\n");
  if (file.Size() > 0) body.CopyFrom(file, 0);
}

void WriteUploadEnd(TStream& body) {
  Put(body, "\n--");
  Put(body, kUploadBoundary);
  Put(body, "--");
}

void WriteUploadBody(TStream& body, const TUploadRequest& r, TStream& archive) {
  WriteUploadTextPart(body, "Subject", Format("Support [%s]", r.lang_code));
  WriteUploadTextPart(body, "Lang", r.lang_code);
  WriteUploadTextPart(body, "Product", r.product);
  WriteUploadTextPart(body, "Name", r.full_name);
  WriteUploadTextPart(body, "Email", r.email);
  WriteUploadTextPart(body, "RepVer", r.rep_ver);
  if (!r.attachment_name.empty()) WriteUploadTextPart(body, "*** Attached file", r.attachment_name);
  if (r.has_oem_info) {
    WriteUploadTextPart(body, "Manufact", r.oem_manufacturer);
    WriteUploadTextPart(body, "Model", r.oem_model);
  }
  WriteUploadTextPart(body, "OS", r.os);
  WriteUploadTextPart(body, "CPU", r.cpu);
  WriteUploadTextPart(body, "RAM", r.ram);
  WriteUploadFilePart(body, kUploadFileField, kReportFileName, archive);
  WriteUploadTextPart(body, "Message", StringReplace(r.message, "%", "%%"));
  WriteUploadEnd(body);
}

std::string UploadReplyText(std::string_view reply) {
  return IsValidUtf8(reply) ? std::string(reply) : AnsiToUtf8(reply);
}

void ConfigureUploadClient(THttpPost& http, const TUploadSettings& settings) {
  http.ContentType = UploadContentType();
  http.UserAgent = kUploadUserAgent;
  http.Accept = kUploadAccept;
  http.ReadTimeoutMs = settings.read_timeout_ms;
  http.VerifyPeer = true;
  http.CaFile = settings.ca_file;
}

std::string PostReport(THttpPost& http, const std::string& url, const TUploadRequest& request, TStream& archive,
                       TStatPost& stat) {
  TMemoryStream body;
  TMemoryStream reply;
  try {
    WriteUploadBody(body, request, archive);
    stat.PostFileSize = archive.Size();
    stat.PostTextSize = body.Size() - stat.PostFileSize;
    http.Post(url, body, reply);
  } catch (const std::exception& e) {
    if (auto root = global_log_root.load()) {
      root->add_exception_context("raised in HTTP post", e);
    } else {
      DebugOutputFmt("raised in HTTP post: %s: %s", ExceptionClassName(e), e.what());
    }
    // Whatever came before the failure is no answer.
    return {};
  }
  return UploadReplyText(std::string_view(reinterpret_cast<const char*>(reply.Memory()), static_cast<size_t>(reply.Size())));
}

// ---- the error dialog ----

TUploadErrorDialog::TUploadErrorDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  QFont font;
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(11);
  setFont(font);
  setFixedSize(400, 200);
  auto* layout = new QVBoxLayout(this);
  lbText = new QLabel(this);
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
  setWindowTitle(Q(caption));
  text_ = own_text + "<BR>" + outside_text;
  outside_ = outside_text;
  lbText->setText(Q(StringReplace(own_text, "<BR>", "\n", rfReplaceAll | rfIgnoreCase)));
  memReply->setPlainText(Q(outside_text));
  memReply->setVisible(!outside_text.empty());
}

bool TUploadErrorDialog::Execute() {
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  btnOk->setFocus();
  return exec() == QDialog::Accepted;
}

void TUploadErrorDialog::keyPressEvent(QKeyEvent* event) {
  // Ok is the dialog's cancel button too: Escape answers Ok.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    btnOk->click();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace qel
