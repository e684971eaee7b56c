#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/debug_output.h"
#include "filesystem/stream_utils.h"
#include "rtl/memory_stream.h"
#include "support/test_env.h"
#include "web/rtp_stream.h"
#include "web/rtp_stream_list.h"
#include "web/rtp_stream_wrapper.h"
#include "web/web_units.h"

using namespace qel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

uint8_t Pattern(int64_t pos) { return static_cast<uint8_t>((pos * 2654435761u) >> 13); }

std::vector<uint8_t> PatternBytes(int64_t from, int32_t size) {
  std::vector<uint8_t> v(static_cast<size_t>(size));
  for (int32_t i = 0; i < size; ++i) v[static_cast<size_t>(i)] = Pattern(from + i);
  return v;
}

std::shared_ptr<TRTPStream> MemoryRtp() {
  return std::dynamic_pointer_cast<TRTPStream>(NewRtpStream(new TMemoryStream, true));
}

std::vector<TDataFragment> Frags(TRTPStream& s) {
  std::vector<TDataFragment> f;
  s.GetFrags(f);
  return f;
}

int64_t MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Runs f on a fresh thread and waits for it: each thread has its own cache.
template <typename F>
void OnOtherThread(F f) {
  std::thread(f).join();
}

TEST(RtpStream, FileBackedCreationRegistersPresentContent) {
  test::TempDir dir;
  const std::string name = dir.write("dl/present.bin", std::string(1000, 'a'));
  auto s = TRTPStream::Create(nullptr, name);
  EXPECT_EQ(Frags(*s), (std::vector<TDataFragment>{{0, 1000}}));
  EXPECT_EQ(s->fq_filename(), name);
  EXPECT_EQ(s->path(), dir.file("dl/"));

  const std::string fresh = dir.file("new/sub/fresh.bin");
  auto f = TRTPStream::Create(nullptr, fresh);
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_EQ(fs::file_size(fresh), 0u);
  EXPECT_TRUE(Frags(*f).empty());
  // Others may read the file meanwhile, not write it.
  EXPECT_TRUE(TQelFileStream::Create_to_read(fresh)->Opened());
  EXPECT_FALSE(TQelFileStream::Create_to_write(fresh)->Opened());

  dir.write("blocker", "");
  EXPECT_THROW(TRTPStream::Create(nullptr, dir.file("blocker/x.bin")), EInOutError);
}

TEST(RtpStream, OverAFileStreamAndDeleteOnDestroy) {
  test::TempDir dir;
  const std::string name = dir.write("over/named.bin", "12345");
  auto over = NewRtpStream(TQelFileStream::Create_to_write(name).release(), true);
  EXPECT_EQ(over->fq_filename(), name);
  EXPECT_EQ(std::dynamic_pointer_cast<TRTPStream>(over)->path(), dir.file("over/"));
  EXPECT_EQ(over->size(), 5);
  over.reset();

  // Deleted with its folder once the folder is empty.
  const std::string doomed = dir.file("doomed/file.bin");
  auto s = TRTPStream::Create(nullptr, doomed);
  s->set_delete_on_destroy(true);
  s.reset();
  EXPECT_FALSE(fs::exists(dir.file("doomed")));

  // A file someone holds without delete sharing stays, and the failure is told.
  std::vector<std::string> lines;
  SetDebugOutputHook([&](const std::string& line) { lines.push_back(line); });
  auto held = TRTPStream::Create(nullptr, name);
  held->set_delete_on_destroy(true);
  auto reader = TQelFileStream::Create_to_read(name);
  ASSERT_TRUE(reader->Opened());
  held.reset();
  SetDebugOutputHook(nullptr);
  EXPECT_TRUE(fs::exists(name));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(name), std::string::npos);
}

TEST(RtpStream, CachesGatherWritesAndFragmentsMerge) {
  auto s = MemoryRtp();
  const auto data = PatternBytes(0, 60000);
  s->Write(data.data(), 100, 0);
  s->Write(data.data() + 100, 100, -1);  // behind the last write
  EXPECT_EQ(s->avail(0, 200), 0);
  EXPECT_TRUE(s->flush_write_cache());
  EXPECT_EQ(Frags(*s), (std::vector<TDataFragment>{{0, 200}}));
  EXPECT_EQ(s->avail(0, 200), 200);
  EXPECT_EQ(s->avail(200, 10), 0);  // the end of a fragment holds nothing

  // A jump flushes what was cached first; the new run is kept apart.
  s->Write(data.data() + 50000, 100, 50000);
  s->flush_write_cache();
  EXPECT_EQ(Frags(*s), (std::vector<TDataFragment>{{0, 200}, {50000, 50100}}));

  // Filling the gap in pieces that arrive out of order joins everything.
  for (int64_t at : {30000, 200, 40000, 10000, 20000}) {
    const int64_t end = std::min<int64_t>(at + 10000, 50000);
    s->Write(data.data() + at, static_cast<int32_t>(end - at), at);
    s->flush_write_cache();
  }
  EXPECT_EQ(Frags(*s), (std::vector<TDataFragment>{{0, 50100}}));

  // One write spanning several fragments at once.
  auto m = MemoryRtp();
  for (int64_t at : {100, 300, 500}) {
    m->Write(data.data() + at, 50, at);
    m->flush_write_cache();
  }
  m->Write(data.data(), 600, 0);
  m->flush_write_cache();
  EXPECT_EQ(Frags(*m), (std::vector<TDataFragment>{{0, 600}}));

  // A fragment written at 20 before the one at 0 of length 20.
  auto r = MemoryRtp();
  r->Write(data.data() + 20, 30, 20);
  r->flush_write_cache();
  r->Write(data.data(), 20, 0);
  r->flush_write_cache();
  EXPECT_EQ(Frags(*r), (std::vector<TDataFragment>{{0, 50}}));
  std::vector<uint8_t> back(50);
  EXPECT_EQ(r->Read(back.data(), 50, 0, 0), 50);
  EXPECT_EQ(back, PatternBytes(0, 50));
}

TEST(RtpStream, FullCachesReachTheStreamWithoutAFlush) {
  auto s = MemoryRtp();
  const auto data = PatternBytes(0, 100000);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(s->Write(data.data() + i * 10000, 10000, -1), 10000);
  // Three whole caches went out, the rest waits for a flush.
  EXPECT_EQ(Frags(*s), (std::vector<TDataFragment>{{0, 3 * kRtpWriteCacheSize}}));
  EXPECT_TRUE(s->write_end());
  EXPECT_TRUE(s->is_complete());
  std::vector<uint8_t> back(100000);
  int32_t n = 100000;
  EXPECT_TRUE(s->TryRead(back.data(), n, 0));
  EXPECT_EQ(back, data);
}

// A memory stream that remembers the size of every write reaching it.
class TCountingStream : public TMemoryStream {
 public:
  std::vector<int32_t> writes;
  int32_t Write(const void* buffer, int32_t count) override {
    writes.push_back(count);
    return TMemoryStream::Write(buffer, count);
  }
};

// A cache's worth or more is not gathered in the cache: what the cache holds
// goes out filled up from the write, the rest in one piece as it came.
TEST(RtpStream, LargeWritesReachTheStreamAsTheyCame) {
  auto* counting = new TCountingStream;
  auto s = std::dynamic_pointer_cast<TRTPStream>(NewRtpStream(counting, true));
  const auto data = PatternBytes(0, 300000);
  EXPECT_EQ(s->Write(data.data(), 100, 0), 100);
  EXPECT_EQ(s->Write(data.data() + 100, 200000, -1), 200000);
  EXPECT_EQ(Frags(*s), (std::vector<TDataFragment>{{0, 200100}}));  // nothing waits for a flush
  EXPECT_EQ(counting->writes, (std::vector<int32_t>{kRtpWriteCacheSize, 200100 - kRtpWriteCacheSize}));
  EXPECT_EQ(s->Write(data.data() + 200100, 99900, -1), 99900);
  EXPECT_EQ(counting->writes.size(), 3u);
  EXPECT_TRUE(s->write_end());
  EXPECT_TRUE(s->is_complete());
  std::vector<uint8_t> back(300000);
  int32_t n = 300000;
  EXPECT_TRUE(s->TryRead(back.data(), n, 0));
  EXPECT_EQ(back, data);
}

TEST(RtpStream, ReadsTryReadsAndEndOfWriting) {
  auto s = MemoryRtp();
  const auto data = PatternBytes(0, 1000);
  OnOtherThread([&] {
    s->Write(data.data(), 400, 0);
    s->flush_write_cache();
  });
  std::vector<uint8_t> buf(1000);

  int32_t size = 500;
  EXPECT_FALSE(s->TryRead(buf.data(), size, 0));
  EXPECT_EQ(size, 500);
  size = 300;
  EXPECT_TRUE(s->TryRead(buf.data(), size, 100));
  EXPECT_EQ(size, 300);
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 300, data.begin() + 100));

  // Nothing more arrives: the time-out gives what is there.
  auto t0 = Clock::now();
  EXPECT_EQ(s->Read(buf.data(), 1000, 0, 100), 400);
  EXPECT_GE(MsSince(t0), 90);
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 400, data.begin()));

  // A thread reads back what it wrote itself even while it is still cached.
  OnOtherThread([&] {
    s->Write(data.data() + 400, 100, 400);
    std::vector<uint8_t> own(100);
    const auto t = Clock::now();
    EXPECT_EQ(s->Read(own.data(), 100, 400, 5000), 100);
    EXPECT_LT(MsSince(t), 1000);
    EXPECT_TRUE(std::equal(own.begin(), own.end(), data.begin() + 400));
  });

  EXPECT_FALSE(s->is_complete());
  EXPECT_TRUE(s->write_end());
  EXPECT_TRUE(s->write_terminated());
  EXPECT_TRUE(s->is_complete());
  t0 = Clock::now();
  EXPECT_EQ(s->Read(buf.data(), 10, 500, 5000), 0);  // at the end, writing over
  EXPECT_LT(MsSince(t0), 1000);
  s->Write(data.data() + 500, 10, 500);
  EXPECT_FALSE(s->write_terminated());

  // Two fragments never make a complete stream.
  auto two = MemoryRtp();
  two->Write(data.data(), 10, 0);
  two->Write(data.data() + 20, 10, 20);
  two->write_end();
  EXPECT_EQ(Frags(*two).size(), 2u);
  EXPECT_FALSE(two->is_complete());
  // Nor one that does not start at 0.
  auto late = MemoryRtp();
  late->Setsize(30);
  late->Write(data.data() + 10, 20, 10);
  late->write_end();
  EXPECT_FALSE(late->is_complete());
}

TEST(RtpStream, SeekMovesTheSequentialPosition) {
  auto s = MemoryRtp();
  const auto data = PatternBytes(0, 300);
  s->Write(data.data(), 300, 0);
  s->flush_write_cache();
  EXPECT_EQ(s->Seek(100, TSeekOrigin::soBeginning), 100);
  std::vector<uint8_t> buf(50);
  EXPECT_EQ(s->Read(buf.data(), 50, -1, 0), 50);
  EXPECT_TRUE(std::equal(buf.begin(), buf.end(), data.begin() + 100));
  EXPECT_EQ(s->Seek(0, TSeekOrigin::soCurrent), 150);
  EXPECT_EQ(s->Seek(-10, TSeekOrigin::soEnd), 290);
  EXPECT_EQ(s->Seek(1000, TSeekOrigin::soBeginning), 300);
  EXPECT_EQ(s->Seek(-1000, TSeekOrigin::soCurrent), 0);
  EXPECT_EQ(s->Seek(0, static_cast<TSeekOrigin>(7)), -1);
}

TEST(RtpStream, WrapperReadsWritesAndSeeks) {
  auto s = MemoryRtp();
  auto w = s->get_stream();
  EXPECT_EQ(dynamic_cast<TRtpStreamWrapper*>(w.get())->read_timeout(), 5000u);
  const auto data = PatternBytes(0, 200);
  w->WriteBuffer(data.data(), 200);
  s->write_end();
  EXPECT_EQ(w->Size(), 200);
  EXPECT_EQ(w->Seek(10, TSeekOrigin::soEnd), 200);
  EXPECT_EQ(w->Seek(-10, TSeekOrigin::soEnd), 190);
  EXPECT_EQ(w->Seek(5000, TSeekOrigin::soBeginning), 200);
  EXPECT_EQ(w->Seek(-500, TSeekOrigin::soCurrent), -1);
  EXPECT_EQ(w->Position(), 200);
  w->SetPosition(20);
  std::vector<uint8_t> buf(30);
  w->ReadBuffer(buf.data(), 30);
  EXPECT_TRUE(std::equal(buf.begin(), buf.end(), data.begin() + 20));
  // Reads past the end return what is there once the writing has ended.
  w->SetPosition(190);
  EXPECT_EQ(w->Read(buf.data(), 30), 10);
  EXPECT_EQ(w->Position(), 200);
}

TEST(RtpStreamList, NamesNotificationsAndEnd) {
  test::TempDir dir;
  auto list = TRtpStreamList::Create(42);
  std::vector<std::pair<int32_t, ERtpStreamNotifyOp>> events;
  list->set_OnStreamOp(
      [&](const std::shared_ptr<IRTPStream>& s, ERtpStreamNotifyOp op) { events.emplace_back(s->index(), op); });
  std::vector<std::shared_ptr<IRTPStream>> streams;
  for (const char* n : {"a/one.bin", "a/two.bin", "a/three.bin"})
    streams.push_back(list->find_stream(dir.file(n), true));
  EXPECT_EQ(list->count(), 3);
  EXPECT_EQ(streams[2]->playback_control(), "rtp://42.2");
  EXPECT_EQ(streams[2]->index(), 2);
  EXPECT_EQ(list->find_stream(dir.file("a/TWO.BIN"), false), streams[1]);
  EXPECT_EQ(list->find_stream(dir.file("a/four.bin"), false), nullptr);
  EXPECT_EQ(list->count(), 3);
  EXPECT_EQ(NewRtpStream(new TMemoryStream, true)->playback_control(), "rtp://0");

  list->set_container("TDownloaderTolvane");
  EXPECT_TRUE(list->sliced());
  list->set_container("tdownloadertolvane");
  EXPECT_FALSE(list->sliced());

  int seen = 0;
  for (auto e = list->GetEnumerator(); e->MoveNext(); ++seen) EXPECT_EQ(e->Current(), streams[seen]);
  EXPECT_EQ(seen, 3);

  auto w = std::dynamic_pointer_cast<IRTPStreamWriter>(streams[0]);
  events.clear();
  w->Write("xyz", 3, 0);
  w->flush_write_cache();
  EXPECT_EQ(events, (std::vector<std::pair<int32_t, ERtpStreamNotifyOp>>{{0, rtpstream_write_issued}}));

  events.clear();
  list->list_end();
  for (auto& s : streams) EXPECT_TRUE(s->Getwrite_terminated());
  int completed = 0;
  for (auto& e : events) completed += e.second == rtpstream_write_completed;
  EXPECT_EQ(completed, 3);
  events.clear();
  list->list_end();
  EXPECT_TRUE(events.empty());

  // A handler that raises does not break the writer.
  list->set_OnStreamOp(
      [](const std::shared_ptr<IRTPStream>&, ERtpStreamNotifyOp) { throw std::runtime_error("handler"); });
  EXPECT_EQ(w->Write("abc", 3, 3), 3);
  EXPECT_TRUE(w->flush_write_cache());

  list->clear();
  EXPECT_EQ(list->count(), 0);
  EXPECT_EQ(streams[1]->index(), -1);
  EXPECT_EQ(test::read_file(dir.file("a/one.bin")), "xyzabc");
}

TEST(RtpStreamList, StreamsDoNotKeepTheirListAlive) {
  test::TempDir dir;
  std::weak_ptr<TRtpStreamList> gone;
  std::shared_ptr<IRTPStream> kept;
  {
    auto list = TRtpStreamList::Create(7);
    gone = list;
    kept = list->find_stream(dir.file("k.bin"), true);
  }
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(kept->playback_control(), "rtp://0");
}

// A file that may not grow past a limit gives real short writes.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit l = saved_;
    l.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &l);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

TEST(RtpStream, ShortWriteReportsExactlyWhatReachedTheFile) {
  test::TempDir dir;
  const std::string name = dir.file("short.bin");
  auto s = TRTPStream::Create(nullptr, name);
  const auto data = PatternBytes(0, 200000);
  int32_t n;
  {
    FileSizeLimit limit(50000);
    n = s->Write(data.data(), 200000, 0);
  }
  // What reached the file is what is reported.
  EXPECT_EQ(n, 50000);
  EXPECT_EQ(Frags(*s), (std::vector<TDataFragment>{{0, 50000}}));
  // Nothing left in the cache may be written again at a shifted place.
  EXPECT_TRUE(s->flush_write_cache());
  EXPECT_EQ(Frags(*s), (std::vector<TDataFragment>{{0, 50000}}));
  EXPECT_EQ(fs::file_size(name), 50000u);
  // The writer carries on from what was taken.
  EXPECT_EQ(s->Write(data.data() + n, 200000 - n, n), 200000 - n);
  EXPECT_TRUE(s->write_end());
  EXPECT_TRUE(s->is_complete());
  const std::string content = test::read_file(name);
  ASSERT_EQ(content.size(), 200000u);
  EXPECT_EQ(std::memcmp(content.data(), data.data(), data.size()), 0);
}

TEST(RtpStream, ShortFlushKeepsTheRestOfTheCache) {
  test::TempDir dir;
  const std::string name = dir.file("flush.bin");
  auto s = TRTPStream::Create(nullptr, name);
  const auto data = PatternBytes(0, 20000);
  ASSERT_EQ(s->Write(data.data(), 20000, 0), 20000);  // all cached
  {
    FileSizeLimit limit(5000);
    EXPECT_FALSE(s->flush_write_cache());
    EXPECT_EQ(Frags(*s), (std::vector<TDataFragment>{{0, 5000}}));
    EXPECT_FALSE(s->write_end());
    EXPECT_FALSE(s->is_complete());
  }
  EXPECT_TRUE(s->flush_write_cache());
  EXPECT_TRUE(s->write_end());
  EXPECT_TRUE(s->is_complete());
  const std::string content = test::read_file(name);
  ASSERT_EQ(content.size(), 20000u);
  EXPECT_EQ(std::memcmp(content.data(), data.data(), data.size()), 0);
}

// ---- threads ----------------------------------------------------------------------

enum class Backing { Memory, File };

struct StressParam {
  Backing backing;
  const char* name;
};

void PrintTo(const StressParam& p, std::ostream* os) { *os << p.name; }

class RtpStreamThreads : public ::testing::TestWithParam<StressParam> {
 protected:
  std::shared_ptr<TRTPStream> Make() {
    if (GetParam().backing == Backing::Memory) return MemoryRtp();
    return TRTPStream::Create(nullptr, dir_.file("stress/stream.bin"));
  }
  test::TempDir dir_;
};

TEST_P(RtpStreamThreads, WritersAndReadersAgreeOnEveryByte) {
  constexpr int kWriters = 8, kReaders = 8;
  constexpr int64_t kRegion = 1 << 20;
  constexpr int64_t kTotal = kRegion * kWriters;
  auto s = Make();
  std::atomic<int> writers_left{kWriters};
  std::atomic<int64_t> bytes_checked{0};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;

  for (int w = 0; w < kWriters; ++w)
    threads.emplace_back([&, w] {
      std::mt19937 rng(1000 + w);
      // Cut the region into pieces of random size and write them in random order.
      std::vector<std::pair<int64_t, int32_t>> pieces;
      for (int64_t at = w * kRegion; at < (w + 1) * kRegion;) {
        const auto len = static_cast<int32_t>(
            std::min<int64_t>(std::uniform_int_distribution<int32_t>(1, 70000)(rng), (w + 1) * kRegion - at));
        pieces.emplace_back(at, len);
        at += len;
      }
      std::shuffle(pieces.begin(), pieces.end(), rng);
      for (auto [at, len] : pieces) {
        const auto bytes = PatternBytes(at, len);
        EXPECT_EQ(s->Write(bytes.data(), len, at), len);
      }
      writers_left.fetch_sub(1);
    });

  for (int r = 0; r < kReaders; ++r)
    threads.emplace_back([&, r] {
      std::mt19937 rng(2000 + r);
      std::vector<uint8_t> buf(40000);
      // A few reads after the writers are done as well: on a busy machine a
      // reader may not get a turn while they run, and it must check something.
      for (int late = 0; late < 4; late += writers_left.load() > 0 ? 0 : 1) {
        const int64_t at = std::uniform_int_distribution<int64_t>(0, kTotal - 1)(rng);
        auto len =
            static_cast<int32_t>(std::min<int64_t>(std::uniform_int_distribution<int32_t>(1, 40000)(rng), kTotal - at));
        int32_t n = len;
        if (r % 2 == 0) {
          if (!s->TryRead(buf.data(), n, at)) n = 0;
        } else {
          n = s->Read(buf.data(), len, at, 5);
        }
        for (int32_t i = 0; i < n; ++i)
          if (buf[static_cast<size_t>(i)] != Pattern(at + i)) {
            mismatches.fetch_add(1);
            break;
          }
        bytes_checked.fetch_add(n);
      }
    });
  for (auto& t : threads) t.join();

  EXPECT_TRUE(s->write_end());
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_GT(bytes_checked.load(), 0);
  EXPECT_EQ(Frags(*s), (std::vector<TDataFragment>{{0, kTotal}}));
  EXPECT_TRUE(s->is_complete());
  std::vector<uint8_t> all(static_cast<size_t>(kTotal));
  ASSERT_EQ(s->Read(all.data(), static_cast<int32_t>(kTotal), 0, 0), kTotal);
  EXPECT_EQ(all, PatternBytes(0, static_cast<int32_t>(kTotal)));
}

TEST_P(RtpStreamThreads, BlockedReaderWakesWhenItsDataArrives) {
  auto s = Make();
  const auto data = PatternBytes(0, 5000);
  std::atomic<int64_t> returned_after_ms{-1};
  Clock::time_point arrived;
  std::vector<uint8_t> buf(1000);
  std::thread reader([&] {
    const int32_t n = s->Read(buf.data(), 1000, 4000, 20000);
    EXPECT_EQ(n, 1000);
    returned_after_ms = MsSince(arrived);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Data elsewhere wakes it, but it goes back to waiting.
  s->Write(data.data(), 1000, 0);
  s->flush_write_cache();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(returned_after_ms.load(), -1);
  arrived = Clock::now();
  s->Write(data.data() + 1000, 4000, 1000);
  s->flush_write_cache();
  reader.join();
  EXPECT_GE(returned_after_ms.load(), 0);
  EXPECT_LT(returned_after_ms.load(), 2000);
  EXPECT_TRUE(std::equal(buf.begin(), buf.end(), data.begin() + 4000));
}

TEST_P(RtpStreamThreads, WriteEndReleasesEveryWaiter) {
  auto s = Make();
  const auto data = PatternBytes(0, 100);
  s->Write(data.data(), 100, 0);
  s->flush_write_cache();
  constexpr int kWaiters = 8;
  std::atomic<int> released{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i)
    threads.emplace_back([&, i] {
      std::vector<uint8_t> buf(200);
      // Half wait behind the end, half for more than is there.
      const int32_t n = s->Read(buf.data(), 200, i % 2 ? 100 : 50, 30000);
      EXPECT_EQ(n, i % 2 ? 0 : 50);
      released.fetch_add(1);
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(released.load(), 0);
  const auto t0 = Clock::now();
  s->write_end();
  for (auto& t : threads) t.join();
  EXPECT_LT(MsSince(t0), 2000);
  EXPECT_EQ(released.load(), kWaiters);
}

INSTANTIATE_TEST_SUITE_P(Backings, RtpStreamThreads,
                         ::testing::Values(StressParam{Backing::Memory, "Memory"}, StressParam{Backing::File, "File"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The main thread runs the event loop: a reader there keeps it running. The
// web library's start-up installed the hook (web/web_units.h), after the
// test main made the application, as the program does.
TEST(RtpStreamGuiThreads, EventLoopRunsWhileWaitingAndTimersDoNotExtendTheWait) {
  ASSERT_TRUE(UnitStarted(RtpGuiWaitUnit));
  auto s = MemoryRtp();
  const auto data = PatternBytes(0, 1000);
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(10);

  // Nothing arrives: a periodic timer must not keep the reader waiting.
  std::vector<uint8_t> buf(1000);
  auto t0 = Clock::now();
  EXPECT_EQ(s->Read(buf.data(), 100, 0, 200), 0);
  EXPECT_GE(MsSince(t0), 190);
  EXPECT_LT(MsSince(t0), 3000);
  EXPECT_GT(ticks, 3);

  // Data written by another thread wakes the reader.
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    s->Write(data.data(), 1000, 0);
    s->flush_write_cache();
  });
  t0 = Clock::now();
  EXPECT_EQ(s->Read(buf.data(), 1000, 0, 20000), 1000);
  EXPECT_LT(MsSince(t0), 5000);
  writer.join();
  EXPECT_EQ(buf, data);

  // Data written on the GUI thread itself, by an event handled during the wait.
  QTimer::singleShot(50, [&] { s->Write(data.data(), 500, 1000); });
  t0 = Clock::now();
  EXPECT_EQ(s->Read(buf.data(), 500, 1000, 20000), 500);
  EXPECT_LT(MsSince(t0), 5000);
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 500, data.begin()));
}

}  // namespace
