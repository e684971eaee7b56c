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

#include <algorithm>
#include <cstdlib>

#include "common/debug_output.h"
#include "common/guarded.h"
#include "log/log_interfaces.h"
#include "platform/qt_text.h"
#include "rtl/codepage.h"
#include "rtl/format.h"
#include "rtl/strings.h"

namespace qel {

namespace {

void Put(TStream& s, std::string_view bytes) {
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// first: the body's first part, which opens without a line break.
void PutTextPart(TStream& body, bool first, std::string_view name, std::string_view value) {
  if (!first) Put(body, "\n");
  Put(body, "--");
  Put(body, kUploadBoundary);
  Put(body, "\n");
  Put(body, "Content-Disposition: form-data; name=\"");
  Put(body, Utf8ToAnsi(name));
  Put(body, "\"; charset=\"UTF-8\"\n\n");
  Put(body, value);
}

}  // namespace

int TUploadSettings::UploadDeadlineSeconds(std::string_view text) {
  int32_t seconds = 0;
  const std::string trimmed = Trim(text);
  // Digits only: no sign, no hexadecimal "$" or "0x" form of the number reader.
  if (trimmed.empty() || trimmed.size() > 4 || trimmed.find_first_not_of("0123456789") != std::string::npos ||
      !TryStrToInt(trimmed, seconds))
    return 0;
  return seconds >= 1 && seconds <= kUploadMaxDeadlineSeconds ? seconds : 0;
}

TUploadSettings TUploadSettings::FromEnvironment() {
  TUploadSettings s;
  if (SettingIsSet(TSetting::SupportUrl)) s.server = Trim(SettingValue(TSetting::SupportUrl));
  if (SettingIsSet(TSetting::SupportDeadline)) {
    // A value that is no deadline leaves the built-in one: the answer is never unbounded.
    const int seconds = UploadDeadlineSeconds(SettingValue(TSetting::SupportDeadline));
    if (seconds > 0) {
      s.answer_deadline_ms = seconds * 1000;
    } else {
      DebugOutputFmt("%s: \"%s\" is not a number of seconds from 1 to %d; %d seconds apply",
                     SettingName(TSetting::SupportDeadline), SettingValue(TSetting::SupportDeadline),
                     kUploadMaxDeadlineSeconds, s.answer_deadline_ms / 1000);
    }
  }
  return s;
}

std::string SupportUploadUrl(const std::string& base) {
  const QUrl url(ToQString(Trim(base)), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  const bool ok = url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty() &&
                  (url.path().isEmpty() || url.path() == "/") && !url.hasQuery() && !url.hasFragment() &&
                  url.userInfo().isEmpty();
  if (!ok) {
    throw EArgumentException(Format("The support server address \"%s\" (%s) is not of the form http[s]://host[:port]",
                                    base, SettingName(TSetting::SupportUrl)));
  }
  QUrl upload = url;
  upload.setScheme(scheme);
  upload.setPath(QString::fromLatin1(kUploadPath));
  return FromQString(upload.toString(QUrl::FullyEncoded));
}

std::string UploadContentType() { return std::string("multipart/form-data; boundary=\"") + kUploadBoundary + "\""; }

void WriteUploadTextPart(TStream& body, std::string_view name, std::string_view value) {
  PutTextPart(body, body.Size() == 0, name, value);
}

void WriteUploadFilePartHeader(TStream& body, std::string_view name, std::string_view file_name) {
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
}

void WriteUploadFilePart(TStream& body, std::string_view name, std::string_view file_name, TStream& file) {
  WriteUploadFilePartHeader(body, name, file_name);
  if (file.Size() > 0) body.CopyFrom(file, 0);
}

void WriteUploadEnd(TStream& body) {
  Put(body, "\n--");
  Put(body, kUploadBoundary);
  Put(body, "--");
}

namespace {

// Fields 1 to 12 and the header of the archive's part.
void WriteUploadHead(TStream& body, const TUploadRequest& r) {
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
  WriteUploadFilePartHeader(body, kUploadFileField, kReportFileName);
}

// The message after the archive, then the end.
void WriteUploadTail(TStream& body, const TUploadRequest& r) {
  // The tail may be a stream of its own, yet its part is never the first.
  PutTextPart(body, false, "Message", StringReplace(r.message, "%", "%%"));
  WriteUploadEnd(body);
}

}  // namespace

void WriteUploadBody(TStream& body, const TUploadRequest& r, TStream& archive) {
  WriteUploadHead(body, r);
  if (archive.Size() > 0) body.CopyFrom(archive, 0);
  WriteUploadTail(body, r);
}

TUploadBody::TUploadBody(const TUploadRequest& request, TStream& archive) : archive_(archive) {
  WriteUploadHead(head_, request);
  WriteUploadTail(tail_, request);
  archive_size_ = std::max<int64_t>(archive.Size(), 0);
  text_size_ = head_.GetSize() + tail_.GetSize();
  size_ = text_size_ + archive_size_;
}

int32_t TUploadBody::Read(void* buffer, int32_t count) {
  auto* out = static_cast<char*>(buffer);
  int32_t done = 0;
  while (done < count && position_ < size_) {
    const int64_t head = head_.GetSize();
    int64_t at = position_;
    TStream* part = &head_;
    if (at >= head + archive_size_) {
      part = &tail_;
      at -= head + archive_size_;
    } else if (at >= head) {
      part = &archive_;
      at -= head;
    }
    if (part->Seek(at, TSeekOrigin::soBeginning) != at) break;
    const int32_t n = part->Read(out + done, count - done);
    if (n <= 0) break;
    done += n;
    position_ += n;
  }
  return done;
}

int64_t TUploadBody::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t target = offset;
  if (origin == TSeekOrigin::soCurrent) target += position_;
  if (origin == TSeekOrigin::soEnd) target += size_;
  if (target < 0) return -1;
  position_ = target;
  return position_;
}

std::string UploadReplyText(std::string_view reply) {
  return IsValidUtf8(reply) ? std::string(reply) : AnsiToUtf8(reply);
}

void ConfigureUploadClient(THttpPost& http, const TUploadSettings& settings) {
  http.ContentType = UploadContentType();
  http.UserAgent = kUploadUserAgent;
  http.Accept = kUploadAccept;
  http.ReadTimeoutMs = settings.read_timeout_ms;
  http.AnswerDeadlineMs = settings.answer_deadline_ms;
  http.MaxReplyBytes = kUploadMaxReplyBytes;
  http.VerifyPeer = true;
  http.CaFile = settings.ca_file;
}

std::string PostReport(THttpPost& http, const std::string& server, const TUploadRequest& request, TStream& archive,
                       TStatPost& stat) {
  TMemoryStream reply;
  try {
    TUploadBody body(request, archive);
    stat.PostTextSize = body.TextSize();
    stat.PostFileSize = body.FileSize();
    http.Post(SupportUploadUrl(server), body, reply);
  } catch (const std::exception& e) {
    if (auto root = global_log_root.load()) {
      root->add_exception_context("raised in HTTP post", e);
    } else {
      ReportRaisedIn("HTTP post", &e);
    }
    // Whatever came before the failure is no answer.
    return {};
  }
  return UploadReplyText(
      std::string_view(reinterpret_cast<const char*>(reply.Memory()), static_cast<size_t>(reply.Size())));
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
  setWindowTitle(ToQString(caption));
  text_ = own_text + "<BR>" + outside_text;
  outside_ = outside_text;
  lbText->setText(ToQString(StringReplace(own_text, "<BR>", "\n", rfReplaceAll | rfIgnoreCase)));
  memReply->setPlainText(ToQString(outside_text));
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
