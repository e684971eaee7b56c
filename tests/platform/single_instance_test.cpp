/*
 * Checks a lock, built on flock, that lets one holder at a time have a name. Two lock objects in
 * one process can play two program instances, because a flock belongs to the open file and not to
 * the process. Each test first points the folder variables at temporary folders through a test
 * port, since Acquire picks its folder from them.
 */
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/test_env.h"
#include "support/test_os_port.h"

namespace qel {
namespace {

// lstat shows a link's own mode instead of its target's. A failed call is reported but does not
// stop the test; the mode is then 0, as st starts zeroed.
mode_t ModeOf(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(SingleInstanceLock, HoldersExcludeEachOtherUntilReleased) {
  test::TempDir runtime;
  test::TTestOsPort os;
  os.Set("XDG_RUNTIME_DIR", runtime.path().c_str());

  // Declared outside the block so that it outlives first and can try again after the release.
  TSingleInstanceLock second;
  {
    TSingleInstanceLock first;
    ASSERT_EQ(first.Acquire("QEL_TEST_RUNNING"), TSingleInstanceLock::TState::Acquired);
    EXPECT_EQ(first.LockPath(), runtime.file("QEL_TEST_RUNNING.lock"));
    // Asking again for a lock already held succeeds and does not collide with itself.
    EXPECT_EQ(first.Acquire("QEL_TEST_RUNNING"), TSingleInstanceLock::TState::Acquired);

    EXPECT_EQ(second.Acquire("QEL_TEST_RUNNING"), TSingleInstanceLock::TState::AlreadyHeld);
    EXPECT_FALSE(second.Held());
    // Another name is another lock.
    TSingleInstanceLock other;
    EXPECT_EQ(other.Acquire("QEL_TEST_OTHER"), TSingleInstanceLock::TState::Acquired);
  }
  // The lock file stays behind; it is the flock that counts.
  EXPECT_TRUE(std::filesystem::exists(runtime.file("QEL_TEST_RUNNING.lock")));
  EXPECT_EQ(second.Acquire("QEL_TEST_RUNNING"), TSingleInstanceLock::TState::Acquired);
  EXPECT_EQ(ModeOf(second.LockPath()), 0600u);
}

TEST(SingleInstanceLock, FallsBackToPrivateFolderWithoutUsableRuntimeDir) {
  test::TempDir cache;
  test::TTestOsPort os;
  // This folder does not exist yet, so the first Acquire has to make both it and the qel folder
  // inside, each with mode 0700.
  os.Set("XDG_CACHE_HOME", cache.file("cache"));

  // The second pass finds the folders and the lock file of the first, whose lock was released when
  // the loop body ended.
  for (const bool shared_runtime : {false, true}) {
    SCOPED_TRACE(shared_runtime ? "runtime dir open to everybody" : "no runtime dir");
    test::TempDir runtime;
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::all);
    os.Set("XDG_RUNTIME_DIR", shared_runtime ? runtime.path().c_str() : nullptr);

    TSingleInstanceLock lock;
    ASSERT_EQ(lock.Acquire("QEL_TEST_RUNNING"), TSingleInstanceLock::TState::Acquired);
    EXPECT_EQ(lock.LockPath(), cache.file("cache/qel/QEL_TEST_RUNNING.lock"));
    EXPECT_EQ(ModeOf(cache.file("cache/qel")), 0700u);
    EXPECT_EQ(ModeOf(cache.file("cache")), 0700u);
    TSingleInstanceLock again;
    EXPECT_EQ(again.Acquire("QEL_TEST_RUNNING"), TSingleInstanceLock::TState::AlreadyHeld);
  }
}

TEST(SingleInstanceLock, RefusesNamesThatAreNoPlainFileName) {
  test::TempDir runtime;
  test::TTestOsPort os;
  os.Set("XDG_RUNTIME_DIR", runtime.path().c_str());
  // "with blank" would be a valid file name on Linux, so the rule is stricter than the file
  // system's.
  for (const char* name : {"", "..", "../escape", "a/b", "with blank"}) {
    TSingleInstanceLock lock;
    EXPECT_EQ(lock.Acquire(name), TSingleInstanceLock::TState::Unavailable) << name;
    EXPECT_FALSE(lock.Held());
  }
  // The name is checked before anything is created, so no lock file is left in the folder.
  EXPECT_TRUE(std::filesystem::is_empty(runtime.path()));
}

}  // namespace
}  // namespace qel
