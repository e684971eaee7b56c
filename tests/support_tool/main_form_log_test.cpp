/*
 * Checks that creating the main window sets up the process-wide log root with two disabled
 * storages, so that even a logged error leaves neither a folder nor a file behind.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "form_test_support.h"
#include "log/log_config.h"
#include "log/log_interfaces.h"
#include "support_tool/main_form.h"

namespace qel {
namespace {

TEST(MainFormLog, TheWindowSetsUpTheLogRootAndTheToolWritesNoLogFile) {
  // Comes first, so that the log path is formed below the temporary directory.
  test::ScopedPrefix prefix;
  TMainFormSetup setup;
  setup.user_locale = QLocale(QLocale::English, QLocale::UnitedStates);
  TfrmMain form(std::move(setup));
  const std::shared_ptr<ILogRoot> root = global_log_root.load();
  ASSERT_TRUE(root);
  ASSERT_TRUE(form.Log_config1);
  EXPECT_EQ(form.Log_config1->root(), root);
  EXPECT_EQ(root->name(), "5488");
  EXPECT_EQ(root->location(), KF_COMMON_APPDATA);
  EXPECT_FALSE(root->autocreate_group());
  EXPECT_TRUE(root->discard().empty());
  EXPECT_EQ(root->header(), "{module}:{pid} Log session start {date} at {time}");
  const std::string folder = root->fq_path();
  // 27 is the length of the expected ending, so this compares the end of the path. The rfind at
  // position 0 below checks its beginning.
  EXPECT_EQ(folder.substr(folder.size() - 27), "/QEL/Qel Lumo Player/1/log/");
  EXPECT_EQ(folder.rfind(prefix.Dir().path().string(), 0), 0u);
  // The root is shared by every window of the process, so the window's two
  // storages are the last two it took.
  const int32_t count = root->storage_count();
  ASSERT_GE(count, 2);
  EXPECT_EQ(root->get_storage(count - 2), form.Log_config1->storages().storage(0).storage());
  EXPECT_EQ(root->get_storage(count - 1), form.Log_config1->storages().storage(1).storage());
  EXPECT_FALSE(root->get_storage(count - 2)->enabled());
  EXPECT_TRUE(root->get_storage(count - 1)->crash_log());
  EXPECT_FALSE(root->get_storage(count - 1)->enabled());

  root->AddLog(LK_ERROR, "an error the tool logs");
  root->stop();
  // Checked after stop(), so that a file written only at the end would be noticed too.
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_FALSE(std::filesystem::exists(root->fq_filename()));
}

}  // namespace
}  // namespace qel
