// Names from outside that lead to no regular file: FIFOs, sockets, devices
// and folders are refused at once by every reader of the run-time library,
// and nothing waits on a FIFO (a watchdog would wake it and fail the test).
#include "rtl/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "rtl/exceptions.h"
#include "rtl/ini_file.h"
#include "rtl/memory_stream.h"
#include "rtl/string_list.h"
#include "support/special_files.h"
#include "support/test_env.h"

using namespace qel;

TEST(RegularFile, SpecialFilesAreRefusedByEveryReaderWithoutWaiting) {
  test::TempDir dir;
  test::FifoWatch fifo(dir.file("pipe.ini"));
  ASSERT_TRUE(fifo.Made());
  test::SocketFile socket(dir.file("socket.ini"));
  ASSERT_TRUE(socket.Made());
  std::filesystem::create_symlink(fifo.Path(), dir.file("link-to-pipe.ini"));

  struct Row {
    std::string path;
    int error;
  };
  const Row rows[] = {
      {fifo.Path(), kNotRegularFileError},    {dir.file("socket.ini"), kNotRegularFileError},
      {"/dev/null", kNotRegularFileError},    {dir.file("link-to-pipe.ini"), kNotRegularFileError},
      {dir.path().string(), kNotRegularFileError}, {dir.file("missing.ini"), ENOENT},
  };
  for (const Row& r : rows) {
    errno = 0;
    EXPECT_EQ(OpenRegularFile(r.path), -1) << r.path;
    EXPECT_EQ(errno, r.error) << r.path;
    EXPECT_EQ(RegularFileSize(r.path), -1) << r.path;
    std::string bytes;
    EXPECT_FALSE(ReadRegularFile(r.path, bytes)) << r.path;
    TStringList list;
    EXPECT_FALSE(list.LoadFromFile(r.path)) << r.path;
    TMemIniFile ini;
    EXPECT_FALSE(ini.LoadFromFile(r.path)) << r.path;
    TMemoryStream stream;
    EXPECT_THROW(stream.LoadFromFile(r.path), EFOpenError) << r.path;
  }
  EXPECT_FALSE(fifo.Stop()) << "a reader waited on the FIFO";

  // A regular file, also through a link, reads as before; with O_NOFOLLOW the
  // link is refused.
  const std::string file = dir.write("a.ini", "[s]\r\nk=v\r\n");
  std::filesystem::create_symlink(file, dir.file("link.ini"));
  EXPECT_EQ(RegularFileSize(dir.file("link.ini")), 10);
  std::string bytes;
  ASSERT_TRUE(ReadRegularFile(dir.file("link.ini"), bytes));
  EXPECT_EQ(bytes, "[s]\r\nk=v\r\n");
  errno = 0;
  EXPECT_EQ(OpenRegularFile(dir.file("link.ini"), O_NOFOLLOW), -1);
  EXPECT_EQ(errno, ELOOP);
  const int fd = OpenRegularFile(file, O_NOFOLLOW);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "reads block again, as for any file";
  ::close(fd);
  TMemIniFile ini;
  ASSERT_TRUE(ini.LoadFromFile(file));
  EXPECT_EQ(ini.ReadString("s", "k", ""), "v");
}
