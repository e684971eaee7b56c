// The parts of the upload body one by one: field and file names go out in
// the ANSI code page, values as they are.
#include <gtest/gtest.h>

#include <string>

#include "rtl/memory_stream.h"
#include "support/test_data.h"
#include "support_tool/report_upload.h"

namespace qel {
namespace {

TEST(UploadPartRules, NamesAreWindows1252AndValuesUtf8) {
  TMemoryStream body;
  WriteUploadTextPart(body,
                      "Gr\xC3\xBC\xC3\x9F"
                      "e",
                      "Gr\xC3\xBC\xC3\x9F"
                      "e \xE2\x82\xAC");
  WriteUploadFilePartHeader(body, "d\xC3\xA9j\xC3\xA0", "r\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC.zip");
  WriteUploadEnd(body);
  EXPECT_EQ(test::Bytes(body),
            "--AdeArdipdjoS3Sv7n9m\n"
            "Content-Disposition: form-data; name=\"Gr\xFC\xDF"
            "e\"; charset=\"UTF-8\"\n\n"
            "Gr\xC3\xBC\xC3\x9F"
            "e \xE2\x82\xAC"
            "\n--AdeArdipdjoS3Sv7n9m\n"
            "Content-Disposition: form-data; name=\"d\xE9j\xE0\"; filename=\"r\xE9sum\xE9 \x80.zip\"\n"
            "Content-Type: application/octet-stream\n\n"
            "\n--AdeArdipdjoS3Sv7n9m--");
}

}  // namespace
}  // namespace qel
