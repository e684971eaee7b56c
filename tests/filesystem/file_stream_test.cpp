/*
 * These tests pin down how streams and raw handles opened through the stream layer behave on a
 * POSIX system with Windows-style share modes, delete-on-close, file times and attributes. Tests
 * that touch the disk work in a temporary folder of their own, so they do not depend on each
 * other. Within a test the order of opens and closes matters: a handle held by one stream decides
 * whether the next open succeeds, and resetting or leaving the scope of a stream is the step that
 * frees the file. Refusals are checked through the errno value kept by the stream, which tells a
 * sharing conflict from a missing, special or linked file.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "filesystem/stream_utils.h"
#include "rtl/datetime.h"
#include "support/special_files.h"
#include "support/test_env.h"

using namespace qel;
namespace fs = std::filesystem;

namespace {

// Reads the whole stream from the start, whatever its position was, and leaves the position moved.
// The 32-bit count limits it to contents below 2 GiB.
std::string ReadAll(TStream& s) {
  std::string out(static_cast<size_t>(s.Size()), '\0');
  s.SetPosition(0);
  s.ReadBuffer(out.data(), static_cast<int32_t>(out.size()));
  return out;
}

// One pair of opens on the same file: the first must succeed, and second_opens says whether the
// second may join it. The rows fill the fields by position, so their order matters.
struct ShareCase {
  const char* what;
  uint32_t access1, share1, flags1;
  uint32_t access2, share2, flags2;
  bool second_opens;
};

constexpr uint32_t R = GENERIC_READ, W = GENERIC_WRITE, RW = GENERIC_READ | GENERIC_WRITE;
constexpr uint32_t SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SD = FILE_SHARE_DELETE;
constexpr uint32_t DOC = FILE_FLAG_DELETE_ON_CLOSE;

}  // namespace

TEST(FileShareModes, SecondOpenFollowsWindowsRules) {
  // The check runs both ways: the second open's access must be shared by the first, and the first
  // one's access must be shared by the second. In the third row R fits the first handle's SR, yet
  // the open fails because the first handle writes and the second shares only reading. DOC counts
  // as delete access, so the other side must share SD. An open for attributes alone passes even an
  // exclusive handle.
  const ShareCase cases[] = {
      {"writer, then a reader that shares writing", RW, SR, 0, R, SR | SW, 0, true},
      {"writer, then a second writer", RW, SR, 0, RW, SR | SW, 0, false},
      {"writer, then a reader that does not share writing", RW, SR, 0, R, SR, 0, false},
      {"reader sharing all, then a writer sharing reading", R, SR | SW, 0, W, SR, 0, true},
      {"reader sharing reading only, then a writer", R, SR, 0, W, SR | SW, 0, false},
      {"exclusive, then a reader", RW, 0, 0, R, SR | SW | SD, 0, false},
      {"exclusive, then information only", RW, 0, 0, FILE_READ_ATTRIBUTES, 0, 0, true},
      {"reader without delete sharing, then delete-on-close", R, SR | SW, 0, RW, SR | SW, DOC, false},
      {"delete-on-close, then a reader without delete sharing", RW, SR | SW | SD, DOC, R, SR | SW, 0, false},
      {"delete-on-close, then a reader sharing all", RW, SR | SW | SD, DOC, R, SR | SW | SD, 0, true},
  };
  test::TempDir dir;
  const std::string name = dir.write("shared.bin", "0123456789");
  for (const ShareCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Delete-on-close handles are opened on a copy so that the file survives the case.
    const std::string target = (c.flags1 | c.flags2) & DOC ? dir.write("doc.bin", "x") : name;
    // Both streams live for one pass of the loop, so their handles are closed before the next case
    // opens the same file.
    TQelFileStream a(target, false, c.access1, c.share1, OPEN_EXISTING, c.flags1);
    ASSERT_TRUE(a.Opened());
    TQelFileStream b(target, false, c.access2, c.share2, OPEN_EXISTING, c.flags2);
    EXPECT_EQ(b.Opened(), c.second_opens);
    // The error is checked only on refusal.
    if (!c.second_opens) {
      EXPECT_EQ(b.LastError(), EBUSY);
    }
  }
  // Every handle is gone: an exclusive open works again.
  TQelFileStream again(name, false, RW, 0, OPEN_EXISTING, 0);
  EXPECT_TRUE(again.Opened());
}

TEST(FileShareModes, RefusedCreateDoesNotTruncateFileInUse) {
  test::TempDir dir;
  const std::string name = dir.write("log.txt", "precious");
  auto writer = TQelFileStream::Create_to_write(name);
  ASSERT_TRUE(writer->Opened());
  // CREATE_ALWAYS empties an existing file, so the share check has to come before any truncation;
  // the content read below shows that the refused open changed nothing.
  TQelFileStream rival(name, false, RW, SR, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  EXPECT_FALSE(rival.Opened());
  EXPECT_EQ(rival.LastError(), EBUSY);
  EXPECT_EQ(test::read_file(name), "precious");
  // Not deletable while held without delete sharing.
  EXPECT_FALSE(DeleteFileShared(name));
  EXPECT_EQ(errno, EBUSY);
  // Closing the writer is the only change between the refused delete and the one that succeeds.
  writer.reset();
  EXPECT_TRUE(DeleteFileShared(name));
  EXPECT_FALSE(fs::exists(name));
}

TEST(FileStreams, PresetsAndMissingFolders) {
  test::TempDir dir;
  const std::string name = dir.file("one/two/app.log");
  {
    // The folders one/two do not exist yet; opening to write makes them, whereas the read preset
    // further down leaves its missing folder uncreated.
    auto w = TQelFileStream::Create_to_write(name);
    ASSERT_TRUE(w->Opened());
    EXPECT_EQ(w->Path(), dir.file("one/two/"));
    EXPECT_EQ(w->FileName(), name);
    w->WriteBuffer("hello world", 11);
    // The position stands at 11 after the write; shrinking to 5 bytes must also pull it back to
    // the new end.
    w->SetSize(5);
    EXPECT_EQ(w->Position(), 5);
  }
  EXPECT_EQ(test::read_file(name), "hello");
  // Opening to write again keeps the content (open always, no truncation).
  EXPECT_EQ(ReadAll(*TQelFileStream::Create_to_write(name)), "hello");

  auto missing = TQelFileStream::Create_to_read(dir.file("none/here.log"));
  EXPECT_FALSE(missing->Opened());
  EXPECT_EQ(missing->LastError(), ENOENT);
  EXPECT_FALSE(fs::exists(dir.file("none")));

  // A file standing where a folder must go.
  dir.write("blocker", "");
  try {
    TQelFileStream::Create_to_write(dir.file("blocker/sub/x.log"));
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    // The message names the folder that could not be made, not the log file itself.
    EXPECT_EQ(std::string(e.what()), "Can't create directory \"" + dir.file("blocker/sub") + "\"");
  }
}

TEST(FileStreams, SpecialFilesAreRefusedWithoutWaiting) {
  // A log folder may hold a FIFO, a socket or a link to a device where a log
  // or a crash list should be: no open waits on it (opening a FIFO to read
  // waits for a writer), none takes it as a file.
  test::TempDir dir;
  test::FifoWatch fifo(dir.file("pipe.log"));
  ASSERT_TRUE(fifo.Made());
  test::SocketFile socket(dir.file("socket.log"));
  ASSERT_TRUE(socket.Made());
  fs::create_symlink("/dev/zero", dir.file("zero.log"));
  for (const std::string& name : {fifo.Path(), dir.file("socket.log"), dir.file("zero.log")}) {
    // The three opens are all made before the first check runs, and each is refused on its own
    // account with ENXIO. For zero.log the type that counts is that of the device behind the link.
    for (const auto& stream : {TQelFileStream::Create_to_read(name), TQelFileStream::Create_to_write(name),
                               TQelFileStream::Create_Temporary(name)}) {
      EXPECT_FALSE(stream->Opened()) << name;
      EXPECT_EQ(stream->LastError(), ENXIO) << name;
    }
  }
  // Stop comes after all the opens, so its result covers every one of them.
  EXPECT_FALSE(fifo.Stop()) << "an open waited on the FIFO";
  // Its information can still be read.
  auto info = std::make_shared<TQelFileInfo>(fifo.Path());
  EXPECT_TRUE(info->valid());
  EXPECT_EQ(info->EndOfFile(), 0);
}

TEST(FileStreams, CloneReadsBesideAReaderButNotBesideAWriter) {
  test::TempDir dir;
  const std::string name = dir.write("data.bin", "abcdef");
  auto reader = TQelFileStream::Create_to_read(name);
  ASSERT_TRUE(reader->Opened());
  // A clone is a fresh open of the same file and meets the share rules like any other, which is
  // why the writer's clone below fails with EBUSY.
  auto second = reader->clone();
  ASSERT_TRUE(second->Opened());
  EXPECT_EQ(ReadAll(*second), "abcdef");

  auto writer = TQelFileStream::Create_to_write(dir.file("w.bin"));
  ASSERT_TRUE(writer->Opened());
  auto refused = writer->clone();
  EXPECT_FALSE(refused->Opened());
  EXPECT_EQ(refused->LastError(), EBUSY);
}

TEST(FileStreams, TemporaryFileIsDeletedWhenTheLastHandleCloses) {
  test::TempDir dir;
  const std::string name = dir.file("tmp/a/scratch.tmp");
  auto temp = TQelFileStream::Create_Temporary(name);
  ASSERT_TRUE(temp->Opened());
  temp->WriteBuffer("scratch", 7);
  ASSERT_TRUE(fs::exists(name));
  std::shared_ptr<IFileInfo> info;
  ASSERT_TRUE(temp->informations(info));
  EXPECT_TRUE(info->Attributes() & FILE_ATTRIBUTE_TEMPORARY);
  // The file is marked for deletion when the temporary stream closes, not while it is open.
  EXPECT_FALSE(info->DeletePending());

  // A reader that shares delete keeps the file alive past the temporary stream.
  auto reader = std::make_unique<TQelFileStream>(name, false, GENERIC_READ, SR | SW | SD, OPEN_EXISTING, 0);
  ASSERT_TRUE(reader->Opened());
  // This closes the delete-on-close handle; the reader still holds the file, so the name stays but
  // the deletion is now pending.
  temp.reset();
  EXPECT_TRUE(fs::exists(name));
  EXPECT_TRUE(TQelFileInfo(reader->Handle(), name).DeletePending());
  // A delete-pending file admits no new opener.
  TQelFileStream late(name, false, GENERIC_READ, SR | SW | SD, OPEN_EXISTING, 0);
  EXPECT_FALSE(late.Opened());
  // EACCES, not EBUSY: the share modes would allow this open, and the pending deletion alone
  // refuses it.
  EXPECT_EQ(late.LastError(), EACCES);
  EXPECT_EQ(ReadAll(*reader), "scratch");
  reader.reset();
  EXPECT_FALSE(fs::exists(name));
}

TEST(FileStreams, TemporaryFileRemovedOnDestroyAndReplacedNameIsSpared) {
  test::TempDir dir;
  const std::string name = dir.file("t.tmp");
  // The returned stream is not kept, so it is destroyed at the end of this statement and the file
  // goes with it.
  TQelFileStream::Create_Temporary(name);
  EXPECT_FALSE(fs::exists(name));

  // Renamed away and replaced by another file while open: the new file stays.
  auto temp = TQelFileStream::Create_Temporary(name);
  ASSERT_TRUE(temp->Opened());
  // The open handle follows the file to its new name, so the old name is free for an unrelated
  // file. Deleting by the remembered name without checking what it now refers to would remove that
  // one.
  fs::rename(name, dir.file("moved.tmp"));
  dir.write("t.tmp", "someone else's");
  temp.reset();
  EXPECT_EQ(test::read_file(name), "someone else's");
}

TEST(FileInfo, TimesSizesLinksAndName) {
  test::TempDir dir;
  const std::string name = dir.write("info.bin", std::string(3000, 'x'));
  // 2021-03-04 05:06:07.890 UTC as the last write time.
  const struct timespec times[2] = {{1614834367, 890000000}, {1614834367, 890000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
  // The second name is made before the information is read, so the link count is 2.
  ASSERT_EQ(::link(name.c_str(), dir.file("hard.bin").c_str()), 0);

  auto info = std::make_shared<TQelFileInfo>(name);
  ASSERT_TRUE(info->valid());
  // File times count 100 ns units: 1614834367.89 s times 10,000,000 gives 16148343678900000, added
  // to the offset of the Unix epoch.
  EXPECT_EQ(info->LastWriteTime(), kFileTimeUnixEpoch + 16148343678900000LL);
  EXPECT_EQ(info->LastAccessTime(), info->LastWriteTime());
  // The tolerance is in days: 1e-9 is about 0.09 ms, tight enough to notice a millisecond lost.
  EXPECT_NEAR(info->LastWriteDateTime(), EncodeDateTime(2021, 3, 4, 5, 6, 7, 890), 1e-9);
  EXPECT_LE(info->CreationTime(), info->ChangeTime());
  EXPECT_EQ(info->EndOfFile(), 3000);
  EXPECT_GE(info->AllocationSize(), 3000);
  EXPECT_EQ(info->NumberOfLinks(), 2u);
  EXPECT_FALSE(info->Directory());
  EXPECT_EQ(info->Attributes(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(info->FileName(), name);

  // Values were read once: deleting the file changes nothing.
  fs::remove(name);
  EXPECT_EQ(info->EndOfFile(), 3000);
  EXPECT_EQ(info->NumberOfLinks(), 2u);

  // From a handle without a name, the name is resolved from the handle.
  auto stream = TQelFileStream::Create_to_read(dir.file("hard.bin"));
  std::shared_ptr<IFileInfo> by_handle;
  ASSERT_TRUE(stream->informations(by_handle));
  // The path found from the handle has its links resolved, so the expected one is made canonical
  // too.
  EXPECT_EQ(by_handle->FileName(), fs::canonical(dir.file("hard.bin")).string());
  // A fresh read sees the one name left, while the earlier object still reports 2.
  EXPECT_EQ(by_handle->NumberOfLinks(), 1u);

  TQelFileInfo folder(dir.path().string());
  EXPECT_TRUE(folder.valid());
  EXPECT_TRUE(folder.Directory());
  EXPECT_EQ(folder.Attributes() & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);

  EXPECT_FALSE(TQelFileInfo(dir.file("missing")).valid());
  EXPECT_FALSE(TQelFileStream::Create_to_read(dir.file("missing"))->informations(by_handle));
}

TEST(FileInfo, FileTimeToDateTime) {
  EXPECT_EQ(FileTimeToDateTime(0), EncodeDate(1601, 1, 1));
  EXPECT_EQ(FileTimeToDateTime(kFileTimeUnixEpoch), EncodeDate(1970, 1, 1));
  // Before 1899-12-30 the time of day runs the other way; the day must stay right.
  const TDateTimeParts p = DecodeDateTime(FileTimeToDateTime(18LL * 3600 * 10000000));
  // 18 hours are 0.75 of a day, so the value must be -109205.75. Plain addition to -109205 would
  // give -109204.25, which decodes as 2 January, 06:00.
  EXPECT_EQ(p.year, 1601);
  EXPECT_EQ(p.month, 1);
  EXPECT_EQ(p.day, 1);
  EXPECT_EQ(p.hour, 18);
}

// Shared folders are those other users can write to; their links may be planted.
TEST(FileStreams, LinksInSharedFoldersAreNotFollowedForWriting) {
  test::TempDir dir;
  const std::string victim = dir.write("private/victim.txt", "secret");
  const std::string shared = dir.file("shared");
  fs::create_directory(shared);
  // Set with chmod because the mode given at creation is cut by the umask.
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  fs::create_symlink(victim, shared + "/app.log");
  // The first link stands in the place of the file itself, this one in the place of a folder on
  // the way to it; both must be caught.
  fs::create_directory_symlink(dir.file("private"), shared + "/logs");

  auto w = TQelFileStream::Create_to_write(shared + "/app.log");
  EXPECT_FALSE(w->Opened());
  EXPECT_EQ(w->LastError(), ELOOP);
  EXPECT_FALSE(TQelFileStream::Create_Temporary(shared + "/app.log")->Opened());
  EXPECT_THROW(TQelFileStream::Create_to_write(shared + "/logs/new/app.log"), EInOutError);
  TQelFileStream no_force(shared + "/logs/victim.txt", false, GENERIC_WRITE, 0, OPEN_EXISTING, 0);
  EXPECT_FALSE(no_force.Opened());
  EXPECT_EQ(no_force.LastError(), ELOOP);
  EXPECT_EQ(test::read_file(victim), "secret");
  // The refusal must come before any folder is made on the far side of the link.
  EXPECT_FALSE(fs::exists(dir.file("private/new")));
  // Reading through the link is harmless and allowed.
  EXPECT_TRUE(TQelFileStream::Create_to_read(shared + "/app.log")->Opened());

  // In the user's own folders links are followed as usual.
  fs::create_symlink(victim, dir.file("mine.log"));
  auto own = TQelFileStream::Create_to_write(dir.file("mine.log"));
  ASSERT_TRUE(own->Opened());
  // Opening to write keeps the content, so the seek makes the write an append instead of relying
  // on the initial position.
  own->Seek(0, TSeekOrigin::soEnd);
  own->WriteBuffer("!", 1);
  own.reset();
  EXPECT_EQ(test::read_file(victim), "secret!");
}

// Each thread asks for writing but shares only reading, so any two of these opens conflict and
// exactly one may succeed in each round.
TEST(FileHandleThreads, ExclusiveOpenHasOneWinner) {
  test::TempDir dir;
  const std::string name = dir.write("race.bin", "");
  constexpr int kThreads = 8;
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> winners{0}, ready{0};
    std::vector<THandle> handles(kThreads, INVALID_HANDLE_VALUE);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] {
        // Threads spin until all eight have arrived, so the opens start as close together as
        // possible.
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        // Each thread writes only its own slot, so the vector needs no lock; the joins make the
        // slots readable afterwards.
        handles[i] = OpenFileHandle(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING, 0);
        if (handles[i] != INVALID_HANDLE_VALUE) winners.fetch_add(1);
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(winners.load(), 1) << "round " << round;
    // The winner's handle is closed only after all threads have finished. Closing it earlier would
    // let a late thread open the file too and count as a second winner.
    for (THandle h : handles) {
      if (h != INVALID_HANDLE_VALUE) {
        EXPECT_TRUE(CloseFileHandle(h));
      }
    }
  }
}
