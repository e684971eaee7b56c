/*
 * Builds the multipart body of a support request by appending to a stream, in two ways that give
 * the same bytes. WriteUploadBody copies the archive between the text before it and the text after
 * it, while TUploadBody holds only those two texts in memory and reads the archive in place. Both
 * take the texts from WriteUploadHead and WriteUploadTail, so a change to a field belongs there
 * and reaches both. Every part opens with its own separator and leaves its end open, so the parts
 * have to be written in order and WriteUploadEnd last.
 */
#include "support_tool/report_upload_body.h"

#include <algorithm>

#include "rtl/codepage.h"
#include "rtl/format.h"
#include "rtl/strings.h"

namespace qel {

namespace {

// An empty view may carry a null pointer, so it is skipped. The length is narrowed to int32_t, so
// one call carries at most 2^31 - 1 bytes.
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
  // The second LF is the blank line that ends the part's header. The value gets no line break
  // after it, because the LF there belongs to the next separator.
  Put(body, "\"; charset=\"UTF-8\"\n\n");
  Put(body, value);
}

}  // namespace

std::string UploadContentType() { return std::string("multipart/form-data; boundary=\"") + kUploadBoundary + "\""; }

void WriteUploadTextPart(TStream& body, std::string_view name, std::string_view value) {
  // Any byte already in body makes this a later part, whoever wrote it.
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
  // The count 0 asks for the whole file from its start, not for nothing. An empty file leaves a
  // part with a header and no bytes.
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
  // With lang_code "De" the subject reads "Support [De]".
  WriteUploadTextPart(body, "Subject", Format("Support [%s]", r.lang_code));
  WriteUploadTextPart(body, "Lang", r.lang_code);
  WriteUploadTextPart(body, "Product", r.product);
  WriteUploadTextPart(body, "Name", r.full_name);
  WriteUploadTextPart(body, "Email", r.email);
  WriteUploadTextPart(body, "RepVer", r.rep_ver);
  // Only this field and the OEM pair can be left out; the others are sent even when empty, as
  // parts without a value.
  if (!r.attachment_name.empty()) WriteUploadTextPart(body, "*** Attached file", r.attachment_name);
  if (r.has_oem_info) {
    WriteUploadTextPart(body, "Manufact", r.oem_manufacturer);
    WriteUploadTextPart(body, "Model", r.oem_model);
  }
  WriteUploadTextPart(body, "OS", r.os);
  WriteUploadTextPart(body, "CPU", r.cpu);
  WriteUploadTextPart(body, "RAM", r.ram);
  // Only the header is written, so the archive's bytes must be the next thing in the stream.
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

// Both texts are built here, so later changes to request have no effect. head_ starts empty, which
// lets its first part open without LF. The sizes are fixed here too: a head of 900 bytes, an
// archive of 5000 and a tail of 120 give a text size of 1020 and a size of 6020.
TUploadBody::TUploadBody(const TUploadRequest& request, TStream& archive) : archive_(archive) {
  WriteUploadHead(head_, request);
  WriteUploadTail(tail_, request);
  archive_size_ = std::max<int64_t>(archive.Size(), 0);
  text_size_ = head_.GetSize() + tail_.GetSize();
  size_ = text_size_ + archive_size_;
}

// Fills buffer across the borders of the three parts. With a head of 900 and an archive of 5000, a
// read of 200 at position 800 takes 100 bytes from the head and 100 from the archive's start.
int32_t TUploadBody::Read(void* buffer, int32_t count) {
  auto* out = static_cast<char*>(buffer);
  int32_t done = 0;
  while (done < count && position_ < size_) {
    const int64_t head = head_.GetSize();
    int64_t at = position_;
    TStream* part = &head_;
    // Tested from the back, so that an empty archive is passed over: its start and the tail's
    // start are then the same position.
    if (at >= head + archive_size_) {
      part = &tail_;
      at -= head + archive_size_;
    } else if (at >= head) {
      part = &archive_;
      at -= head;
    }
    // Each round seeks first, because the archive's position is shared with its owner and the
    // body's own position may have been moved by Seek.
    if (part->Seek(at, TSeekOrigin::soBeginning) != at) break;
    const int32_t n = part->Read(out + done, count - done);
    // A part that ends before its recorded size stops the read with a short count; going on would
    // loop without progress.
    if (n <= 0) break;
    done += n;
    position_ += n;
  }
  return done;
}

// A target before the start returns -1 and leaves the position as it was. A target past the end is
// accepted, and Read then returns 0. With a size of 6020, an offset of -20 from soEnd gives 6000.
int64_t TUploadBody::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t target = offset;
  if (origin == TSeekOrigin::soCurrent) target += position_;
  if (origin == TSeekOrigin::soEnd) target += size_;
  if (target < 0) return -1;
  position_ = target;
  return position_;
}

}  // namespace qel
