// The program's single-instance rule with real processes: this test
// executable started again in "program mode" runs the support tool's program
// body and reports on stdout what it did.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include "support/test_env.h"
#include "support_tool/main_form.h"
#include "support_tool/qelrep_program.h"

namespace qel {
namespace {

constexpr char kProgramModeVariable[] = "QEL_TEST_RUN_QELREP";
constexpr char kLockFolderVariable[] = "QEL_TEST_LOCK_DIR";

// Counts the windows that were ever shown in this process.
class ShownWindows : public QObject {
 public:
  int count = 0;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow()) ++count;
    return false;
  }
};

// gtest sets environments up only when a test is selected, so program mode
// is started with this file's test selected; it ends before the test runs.
// In program mode the process runs the program body as the tool's main does,
// prints "qelrep-ready" once the main window has done its start work, and
// "qelrep-exit <code> shown <windows>" when the body returns.
class ProgramMode : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* lock_dir = std::getenv(kLockFolderVariable);
    if (!std::getenv(kProgramModeVariable) || !lock_dir) return;
    // The test main gave this process a runtime folder of its own; the
    // copies must share one to meet each other.
    ::setenv("XDG_RUNTIME_DIR", lock_dir, 1);
    ShownWindows shown;
    qApp->installEventFilter(&shown);
    QTimer ready;
    QObject::connect(&ready, &QTimer::timeout, [&ready] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* main = qobject_cast<TfrmMain*>(w);
        if (main && main->isVisible() && main->FirstActivationDone()) {
          std::printf("qelrep-ready\n");
          std::fflush(stdout);
          ready.stop();
        }
      }
    });
    ready.start(20);
    char name[] = "qelrep";
    char* argv[] = {name, nullptr};
    const int rc = QelRepMain(1, argv);
    std::printf("qelrep-exit %d shown %d\n", rc, shown.count);
    std::fflush(stdout);
    ::_exit(rc);
  }
};

const auto* const program_mode = ::testing::AddGlobalTestEnvironment(new ProgramMode);

class QelRepProcess {
 public:
  QelRepProcess(const std::string& lock_dir, const std::string& prefix) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kProgramModeVariable, "1");
    env.insert(kLockFolderVariable, QString::fromStdString(lock_dir));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QEL_PREFIX", QString::fromStdString(prefix));
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=QelRepProgram.*"});
  }
  ~QelRepProcess() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(10000);
    }
  }

  // Reads stdout until the text appears or the time is up.
  bool WaitFor(const std::string& text, int ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (output_.find(text) == std::string::npos) {
      if (timer.elapsed() > ms || process_.state() == QProcess::NotRunning) {
        output_ += process_.readAllStandardOutput().toStdString();
        return output_.find(text) != std::string::npos;
      }
      process_.waitForReadyRead(100);
      output_ += process_.readAllStandardOutput().toStdString();
    }
    return true;
  }
  bool WaitForExit(int ms = 30000) {
    const bool ended = process_.waitForFinished(ms);
    output_ += process_.readAllStandardOutput().toStdString();
    return ended;
  }
  void Kill() {
    process_.kill();
    process_.waitForFinished(10000);
  }
  QProcess& Process() { return process_; }
  const std::string& Output() const { return output_; }

 private:
  QProcess process_;
  std::string output_;
};

TEST(QelRepProgram, ASecondCopyEndsAtOnceWithZeroAndAKilledCopyBlocksNothing) {
  test::TempDir lock_dir;
  test::TempDir prefix;  // the copies must not touch the tests' prefix

  QelRepProcess first(lock_dir.path().string(), prefix.path().string());
  ASSERT_TRUE(first.WaitFor("qelrep-ready")) << first.Output();

  QelRepProcess second(lock_dir.path().string(), prefix.path().string());
  ASSERT_TRUE(second.WaitForExit()) << second.Output();
  EXPECT_EQ(second.Process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.Process().exitCode(), 0);
  EXPECT_NE(second.Output().find("qelrep-exit 0 shown 0"), std::string::npos) << second.Output();
  EXPECT_EQ(second.Output().find("qelrep-ready"), std::string::npos);

  // SIGKILL gives the first copy no chance to clean up; its lock still ends.
  first.Kill();
  QelRepProcess third(lock_dir.path().string(), prefix.path().string());
  EXPECT_TRUE(third.WaitFor("qelrep-ready")) << third.Output();
  third.Kill();
  EXPECT_TRUE(std::filesystem::exists(lock_dir.path() / "QEL_REP_RUNNING.lock"));
}

}  // namespace
}  // namespace qel
