// The main window's report archive: Send builds it from the products
// detected in the prefix, Ctrl+S saves it with its summary, and raw-report
// mode writes it where the command line says and ends the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include "form_test_support.h"
#include "components/zip_check.h"
#include "product_tools/product_prefix.h"
#include "support/root_keys.h"
#include "support/test_data.h"
#include "support_tool/main_form.h"
#include "support_tool/product_box_adapter.h"
#include "support_tool/qelrep_program.h"
#include "support_tool/widgets/drop_down_combo.h"
#include "support_tool/widgets/message_memo.h"

using namespace qel;

namespace {

using qel::test::HKLM;

// Gives each test a prefix with one installed product. log_folder_ stays empty until Start has
// run, so WriteLog comes after Start. save_path_ is the answer to the window's question where to
// save.
class MainFormArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    // Otherwise closing the last window would ask the application to quit and could end the event
    // loop that SendAndRun runs.
    QApplication::setQuitOnLastWindowClosed(false);
    // One installed product whose log folder holds a log file.
    const std::string dir = "C:\\Apps\\Conv4\\";
    prefix_.Exe(dir + "QelVideoConverter.exe", "4.1.0.0");
    prefix_.SetString(HKLM, "\\Software\\QEL", "Qel Video Converter", dir);
  }

  // Shows the window and waits for its start work before asking the source for the product's data
  // folder. The source is shared with the setup, so the list asked here is the one the window
  // uses.
  std::unique_ptr<TQelRepForms> Start(std::vector<std::string> params = {}) {
    auto source = std::make_shared<TProductBoxSource>();
    TMainFormSetup setup;
    setup.user_locale = QLocale(QLocale::English, QLocale::UnitedStates);
    setup.params = std::move(params);
    setup.products = source;
    // Reads save_path_ at the moment of saving, so a test may set it after Start.
    setup.choose_report_path = [this] { return save_path_; };
    // Send posts the report once built; here nothing takes it.
    setup.upload.server = test::RefusingServerAddress();
    auto forms = std::make_unique<TQelRepForms>(std::move(setup));
    TfrmMain& main = forms->frmMain();
    main.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return main.FirstActivationDone(); }, 5000));
    log_folder_ = test::InstalledProductDataFolder(*source);
    return forms;
  }

  // Runs Send from the program's own event loop, as raw-report mode does;
  // returns the loop's exit code (the guard's 1 when the program did not end).
  static int SendAndRun(TfrmMain& main) {
    QTimer guard;  // stops with the call, so it cannot end a later test's loop
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    // Queued so that Send runs inside exec(): a request to exit made before the loop runs has no
    // effect, and the loop would then end through the guard.
    QTimer::singleShot(0, &guard, [&] {
      test::ModalAnswerer answer(QMessageBox::Ok);
      main.btnSendClick();
    });
    guard.start(3000);
    return QApplication::exec();
  }

  // Entry 0 is the detected product. Setting the index does not send the activated signal that
  // test::Choose adds, so the window is not told of a choice by the user.
  static void FillRequest(TfrmMain& main) {
    main.cbProduct->setCurrentIndex(0);
    main.edFullname->setText(QStringLiteral("Ann Example"));
    main.edEmail->setText(QStringLiteral("ann@example.com"));
    main.memMessage->setPlainText(QStringLiteral("It stops at start."));
  }

  // log_folder_ ends in a slash, so "convert.log" lands in its "Log" subfolder, which is created
  // when needed.
  void WriteLog(const std::string& name, const std::string& body) {
    const std::filesystem::path path = log_folder_ + "Log/" + name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << body;
  }

  test::ProductPrefix prefix_;
  std::string save_path_;
  std::string log_folder_;
};

TEST_F(MainFormArchive, SendBuildsTheArchiveFromTheSelectedProductsLogs) {
  auto forms = Start();
  TfrmMain& main = forms->frmMain();
  // With an empty folder WriteLog would write to "Log/" in the current directory.
  ASSERT_FALSE(log_folder_.empty());
  WriteLog("convert.log", "converted\r\n");
  FillRequest(main);

  test::ModalAnswerer answer(QMessageBox::Ok);
  main.btnSendClick();  // the post finds no server; the archive stays

  const test::ZipContent zip =
      test::ReadZipWithLibzip(std::string(reinterpret_cast<const char*>(main.ReportArchive().ZipStream().Memory()),
                                          static_cast<size_t>(main.ReportArchive().ZipStream().Size())));
  ASSERT_TRUE(zip.ok) << zip.error;
  ASSERT_EQ(zip.data.count("convert.log"), 1u);
  EXPECT_EQ(zip.data.at("convert.log"), "converted\r\n");
  EXPECT_EQ(zip.data.count("report.ini"), 1u) << "Send completes the archive with its summary";
  EXPECT_TRUE(main.isEnabled());  // the build gave the window back
}

TEST_F(MainFormArchive, CtrlSSavesTheArchiveWithItsSummary) {
  auto forms = Start();
  TfrmMain& main = forms->frmMain();
  WriteLog("convert.log", "converted\r\n");
  FillRequest(main);
  {
    // This answerer ends with the block, before the save, so a dialog opened by Ctrl+S would not
    // be answered for the test.
    test::ModalAnswerer answer(QMessageBox::Ok);
    main.btnSendClick();
  }
  test::TempDir out;
  // Set after Send, which shows that the path is asked for at Ctrl+S and not at the start.
  save_path_ = out.file("saved.qelrep");
  QTest::keyClick(&main, Qt::Key_S, Qt::ControlModifier);

  const test::ZipContent zip = test::ReadZipWithLibzip(test::read_file(save_path_));
  ASSERT_TRUE(zip.ok) << zip.error;
  EXPECT_EQ(zip.data.count("convert.log"), 1u);
  ASSERT_EQ(zip.data.count("report.ini"), 1u);
  EXPECT_EQ(zip.data.count("qelreg.ini"), 1u);
  const std::string& ini = zip.data.at("report.ini");
  EXPECT_NE(ini.find("Name=Ann Example\r\n"), std::string::npos);
  EXPECT_NE(ini.find("Email=ann@example.com\r\n"), std::string::npos);
}

TEST_F(MainFormArchive, RawReportWritesTheArchiveAndEndsTheProgramAfterSend) {
  test::TempDir out;
  const std::string path = out.file("raw.qelrep");
  auto forms = Start({"/raw_report", "report_path=" + path, "comment=from the command line"});
  TfrmMain& main = forms->frmMain();
  // Types "It stops at start." into the message after the window has started. The report must
  // still carry the command line's comment, so Send has to put that in place itself.
  FillRequest(main);

  // The program's own event loop runs Send; the request to end arrives once
  // Send returned, and ends the loop with code 0.
  EXPECT_EQ(SendAndRun(main), 0);

  const test::ZipContent zip = test::ReadZipWithLibzip(test::read_file(path));
  ASSERT_TRUE(zip.ok) << zip.error;
  ASSERT_EQ(zip.data.count("report.ini"), 1u);
  EXPECT_NE(zip.data.at("report.ini").find("Message=from the command line"), std::string::npos);
  EXPECT_EQ(main.memMessage->toPlainText().toStdString(), "from the command line");
}

TEST_F(MainFormArchive, RawReportThatCannotBeWrittenEndsWithAnErrorStatusAndSaysWhy) {
  test::TempDir out;
  struct Case {
    const char* what;
    std::vector<std::string> params;
    std::string said;
  } cases[] = {
      {"a folder that is not there",
       {"/raw_report", "report_path=" + out.file("none/raw.qelrep")},
       out.file("none/raw.qelrep")},
      {"no path at all", {"/raw_report"}, "no report_path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto forms = Start(c.params);
    TfrmMain& main = forms->frmMain();
    FillRequest(main);
    // In raw-report mode the reason is expected on the standard error stream, so that is captured
    // around the run alone.
    testing::internal::CaptureStderr();
    const int status = SendAndRun(main);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, TfrmMain::kRawReportNotWritten);
    EXPECT_NE(said.find("the report was not written"), std::string::npos) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    // The missing folder must not be created to make the path work.
    EXPECT_FALSE(std::filesystem::exists(out.file("none")));
  }
}

TEST_F(MainFormArchive, AnAttachmentLeftOutAsTooBigIsNotNamedInTheUpload) {
  auto forms = Start();
  TfrmMain& main = forms->frmMain();
  FillRequest(main);
  test::TempDir files;
  // Random bytes hardly compress, so 60000 of them stay above the limit of 30000 used below. A
  // file of equal bytes would shrink and fit.
  ASSERT_TRUE(main.AddAttachment(files.write("big.bin", test::RandomBytes(60000, 7))));
  {
    test::ModalAnswerer answer(QMessageBox::Ok);  // "continue without it"
    ASSERT_EQ(main.InitZip(30000), kZipBuildDone);
    ASSERT_EQ(answer.Seen().size(), 1u);
  }
  EXPECT_EQ(main.UploadRequest().attachment_name, "");
  EXPECT_EQ(main.Attachment(), files.file("big.bin")) << "still recorded for another try";
  // The second build runs with the normal limit and takes the file in again without the user
  // choosing it anew, because its path was kept.
  ASSERT_EQ(main.InitZip(kReportSizeLimit), kZipBuildDone);
  EXPECT_EQ(main.UploadRequest().attachment_name, "big.bin");
}

TEST_F(MainFormArchive, SendAtTheEntryLimitStillCompletesTheReportAndAnswersTheUser) {
  auto forms = Start();
  TfrmMain& main = forms->frmMain();
  // Has to be set before Send, which builds the archive under this limit.
  main.ReportArchive().Zip().SetMaxEntries(8);  // stands in for 65,534
  for (int i = 0; i < 10; ++i) WriteLog("l" + std::to_string(i) + ".log", "log");
  FillRequest(main);
  test::ModalAnswerer answer(QMessageBox::Ok);
  main.btnSendClick();  // the post finds no server: the error dialog
  EXPECT_FALSE(answer.Seen().empty()) << "Send ended without a word";

  const test::ZipContent zip = test::ReadZipWithLibzip(test::Bytes(main.ReportArchive().ZipStream()));
  ASSERT_TRUE(zip.ok) << zip.error;
  // Of ten logs four go in. With two further entries, report.ini being one of them, that makes six
  // names, below the eight allowed.
  EXPECT_EQ(zip.names.size(), 6u) << "four logs, room kept for the single files, the summary";
  ASSERT_EQ(zip.data.count("report.ini"), 1u);
  // The two sixes are different numbers: Count is the logs left out, 10 - 4, while EntryLimit is
  // two less than the eight set above.
  EXPECT_NE(zip.data.at("report.ini").find("[LeftOutFiles]\r\nCount=6\r\nEntryLimit=6\r\n"), std::string::npos)
      << zip.data.at("report.ini");
}

}  // namespace
