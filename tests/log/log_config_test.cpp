/*
 * Drives the log configuration objects from the outside: they find or make the root in
 * global_log_root, place their storages into its groups, write the footer and switch crash
 * capture. All configurations of a process share that one root, so a test sees what an earlier
 * configuration did to it. Each test therefore starts with the global pointer at null, and the
 * teardown ends capture and clears the root again.
 */
#include "log/log_config.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "log/log_exception_capture.h"
#include "log/log_module.h"
#include "log/log_root.h"
#include "support/test_env.h"

namespace qel {
namespace {

class LogConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { global_log_root.store(nullptr); }
  void TearDown() override {
    unregister_exception_root(nullptr);
    // Clearing needs the root, so it comes before the pointer is dropped.
    if (auto root = global_log_root.load()) root->clear_all();
    global_log_root.store(nullptr);
  }
  // gtest destroys the fixture after TearDown, so this outlives the clearing of the root.
  test::TempDir dir;
};

TEST_F(LogConfigTest, ConfigurationsShareOneRootAndTheLastSettingWins) {
  TLog_config first;
  ASSERT_TRUE(first.root());
  EXPECT_EQ(global_log_root.load(), first.root());
  EXPECT_EQ(first.path(), "QEL");  // the root's own default shows through
  EXPECT_FALSE(first.log_exceptions());
  EXPECT_TRUE(first.log_startup_info() && first.log_cpu() && first.log_memory());
  EXPECT_FALSE(first.log_commandline());
  first.set_path("first");
  // Turned off on the root itself, so the true read below can only come from making the second
  // configuration.
  first.root()->set_autostart(false);
  TLog_config second;
  EXPECT_EQ(second.root(), first.root());
  EXPECT_TRUE(second.autostart());  // every configuration turns it on again
  second.set_path("second");
  EXPECT_EQ(first.path(), "second");
  EXPECT_EQ(first.fq_filename(), first.root()->fq_filename());
}

TEST_F(LogConfigTest, StoragesGoToTheirGroupsWhenFoundOrMade) {
  TLog_config config;
  config.set_location(KF_ABSOLUTE);
  config.set_path(dir.path().string());
  auto& at_root = config.storages().add();
  auto& nested = config.storages().add();
  nested.set_parent_group("a.b");
  config.Loaded();
  EXPECT_EQ(at_root.storage()->group(), std::dynamic_pointer_cast<ILogGroup>(config.root()));
  std::shared_ptr<ILogGroup> b;
  ASSERT_TRUE(config.root()->find_group("a.b", b));
  EXPECT_EQ(nested.storage()->group(), b);

  TLog_config strict;
  // This configuration shares the root that already holds a.b, so its path must use names not
  // found there.
  strict.set_autocreate_group(false);
  auto& nowhere = strict.storages().add();
  nowhere.set_parent_group("does.not.exist");
  strict.Loaded();
  EXPECT_FALSE(nowhere.storage()->group());
  std::shared_ptr<ILogGroup> none;
  // Even the first part of the path must not have been made.
  EXPECT_FALSE(strict.root()->find_group("does", none));
  EXPECT_THROW(strict.storages().storage(5), EListError);
}

TEST_F(LogConfigTest, DisabledStoragesWriteNoFileAndNoCrashList) {
  TLog_config config;
  config.set_location(KF_ABSOLUTE);
  config.set_path(dir.path().string());
  auto& std_log = config.storages().add();
  std_log.set_file_name("std");
  std_log.set_enabled(false);
  auto& crash = config.storages().add();
  crash.set_file_name("crash");
  crash.set_crash_log(true);
  // Flushing on every kind and discarding none would make this storage write at each event, so
  // only the disabling keeps the folder empty.
  crash.set_flush_on(kAllLogKinds);
  crash.set_discard(Tlog_kinds());
  crash.set_enabled(false);
  config.Loaded();
  config.log_footer();
  config.root()->AddLog(LK_ERROR, "logged");
  // Stopped before the folder is looked at, so that a file written only at the stop would count
  // too.
  config.root()->stop();
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(LogConfigTest, TheFooterAddsTheDiagnosticsItsFlagsAskFor) {
  TLog_config config;
  config.Loaded();
  config.log_footer();
  // The session header, then the start-up information, the processor and the memory.
  ASSERT_EQ(config.root()->entry_count(), 4);
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // machine's own details open.
  EXPECT_EQ(config.root()->get_entry(1)->text().rfind("OS : ", 0), 0u);
  EXPECT_EQ(config.root()->get_entry(2)->text().rfind("Processor ", 0), 0u);
  EXPECT_EQ(config.root()->get_entry(3)->text().rfind("Total Physical Memory : ", 0), 0u);
  config.set_log_commandline(true);
  config.set_log_startup_info(false);
  config.set_log_cpu(false);
  config.set_log_memory(false);
  config.log_footer();
  EXPECT_EQ(config.root()->last_entry()->text().rfind("Command line: ", 0), 0u);
}

TEST_F(LogConfigTest, CrashCaptureFollowsLogExceptionsOutsideDesignMode) {
  {
    TLog_config designing(true);
    designing.set_log_exceptions(true);
    EXPECT_TRUE(designing.log_exceptions());
    EXPECT_FALSE(exception_capture_installed());
  }
  TLog_config config;
  config.set_log_exceptions(true);
  EXPECT_TRUE(config.log_exceptions());
  EXPECT_TRUE(exception_capture_installed());
  EXPECT_TRUE(register_exception_root(config.root()));  // already registered
  config.set_log_exceptions(false);
  EXPECT_FALSE(exception_capture_installed());
  // Turning the flag off has already removed the root, so there is nothing left to unregister.
  EXPECT_FALSE(unregister_exception_root(config.root()));
}

TEST_F(LogConfigTest, AssigningAnItemCopiesItsSettingsAndGroup) {
  TLog_config config;
  auto& a = config.storages().add();
  // Set on the storage and not through the item: the copy's file name, crash flag and flush kinds,
  // checked below, all stem from this call.
  a.storage()->preset_crashlog("copied");
  a.set_parent_group("x.y");
  a.set_event_header("{date} {type}");
  a.set_enabled(false);
  Tlog_Storage_list copy;
  copy.Assign(config.storages());
  ASSERT_EQ(copy.Count(), 1);
  const TLogStorage_config& b = copy.storage(0);
  EXPECT_NE(b.storage(), a.storage());
  EXPECT_EQ(b.file_name(), "copied");
  EXPECT_TRUE(b.crash_log());
  EXPECT_EQ(b.flush_on(), kAllLogKinds);
  EXPECT_EQ(b.parent_group(), "x.y");
  EXPECT_EQ(b.event_header(), "{date} {type}");
  EXPECT_FALSE(b.enabled());
}

}  // namespace
}  // namespace qel
