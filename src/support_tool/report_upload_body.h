#pragma once
// The body of a report upload: a support request and its report archive as
// one multipart form, written byte for byte as the support server reads it:
// the boundary "AdeArdipdjoS3Sv7n9m", single LF line breaks, the text parts
// in a fixed order with the archive as the file "report.qelrep" between RAM
// and Message. The server formats the message, so a "%" in it goes doubled.
//
// Thread rules: free functions without state; a TUploadBody belongs to the
// thread that reads it.
#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/memory_stream.h"

namespace qel {

inline constexpr char kUploadBoundary[] = "AdeArdipdjoS3Sv7n9m";
inline constexpr char kUploadFileField[] = "userfile";
inline constexpr char kReportFileName[] = "report.qelrep";

// The fields of one request as the form sends them.
struct TUploadRequest {
  std::string lang_code;  // "En", "Fr", "De", "Es", "It"
  std::string product;    // the product text of the request
  std::string full_name;
  std::string email;
  std::string rep_ver;          // the tool's own version
  std::string attachment_name;  // the attached file's name; empty when none
  bool has_oem_info = false;
  std::string oem_manufacturer, oem_model;
  std::string os, cpu, ram;
  std::string message;  // as typed; "%" is doubled on the way
};

// "multipart/form-data; boundary="AdeArdipdjoS3Sv7n9m"".
std::string UploadContentType();

// A text part: the separator (without its leading LF while body is empty),
// the part header naming the field in Windows-1252 and the value in UTF-8.
void WriteUploadTextPart(TStream& body, std::string_view name, std::string_view value);
// The separator and header of a file part, up to where its bytes begin.
void WriteUploadFilePartHeader(TStream& body, std::string_view name, std::string_view file_name);
// A file part with the whole of file from its start.
void WriteUploadFilePart(TStream& body, std::string_view name, std::string_view file_name, TStream& file);
// The closing boundary; nothing follows it.
void WriteUploadEnd(TStream& body);
// The whole body of a request at the end of body (empty for a request of
// its own): its fields in order, the archive as "report.qelrep", the end.
void WriteUploadBody(TStream& body, const TUploadRequest& request, TStream& archive);

// The same body as WriteUploadBody writes, read as one stream without a
// copy of the archive: the text before it, the archive from its start, the
// text after it. The archive must stay unchanged while the body is read
// (the body moves its position). Read-only: Write transfers nothing.
class TUploadBody : public TStream {
 public:
  TUploadBody(const TUploadRequest& request, TStream& archive);

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return size_; }

  // The body less the archive, and the archive.
  int64_t TextSize() const { return text_size_; }
  int64_t FileSize() const { return archive_size_; }

 private:
  TMemoryStream head_, tail_;
  TStream& archive_;
  int64_t archive_size_ = 0;
  int64_t text_size_ = 0;
  int64_t size_ = 0;
  int64_t position_ = 0;
};

}  // namespace qel
