#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "form_test_support.h"
#include "product_tools/maker_web.h"
#include "product_tools/product_prefix.h"
#include "product_tools/scoped_env.h"
#include "support/http_test_server.h"
#include "support/root_keys.h"
#include "support_tool/main_form.h"
#include "support_tool/product_box_adapter.h"
#include "support_tool/qelrep_program.h"
#include "support_tool/widgets/drop_down_combo.h"

using namespace qel;

namespace {
using qel::test::HKLM;
}

// The product box over the real detection: a product installed in the prefix
// is listed under its display name, and reporting mode finds it by its
// internal name.
TEST(ProductBoxAdapter, TheMainWindowListsTheProductsInstalledInThePrefix) {
  QApplication::setQuitOnLastWindowClosed(false);
  test::ProductPrefix prefix;
  const std::string dir = "C:\\Apps\\Conv4\\";
  prefix.Exe(dir + "QelVideoConverter.exe", "4.1.0.0");
  prefix.SetString(HKLM, "\\Software\\QEL", "Qel Video Converter", dir);

  auto source = std::make_shared<TProductBoxSource>();
  TMainFormSetup setup;
  setup.user_locale = QLocale(QLocale::English, QLocale::UnitedStates);
  setup.products = source;
  TQelRepForms forms(std::move(setup));
  TfrmMain& main = forms.frmMain();
  main.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return main.FirstActivationDone(); }, 5000));

  ASSERT_EQ(main.cbProduct->count(), 2);
  const std::string entry = main.cbProduct->itemText(0).toStdString();
  EXPECT_NE(entry.find("Video Converter"), std::string::npos) << entry;
  EXPECT_EQ(main.cbProduct->itemText(1).toStdString(), "Other product");

  // Every product of the list is offered to the window, installed or not,
  // and the items stay the same objects across calls.
  auto items = source->InitAndSortByPopularity();
  EXPECT_EQ(static_cast<int>(items.size()), source->List().Count());
  EXPECT_EQ(items, source->InitAndSortByPopularity());
  int installed = 0;
  for (auto& item : items) installed += item->Installed();
  EXPECT_EQ(installed, 1);
}

namespace {

// Two products installed in the prefix, the video converter 4 up to date and
// the audio converter 2 outdated by the versions the update server serves.
void InstallTwoProducts(const test::ProductPrefix& prefix) {
  prefix.Exe("C:\\Apps\\Conv4\\QelVideoConverter.exe", "4.1.0.0");
  prefix.SetString(HKLM, "\\Software\\QEL", "Qel Video Converter", "C:\\Apps\\Conv4\\");
  prefix.Exe("C:\\Apps\\Audio2\\QelAudioConverter.exe", "2.0.0.5");
  prefix.SetString(HKLM, "\\Software\\QEL", "Qel Audio Converter", "C:\\Apps\\Audio2\\");
}

struct StartedWindow {
  // while_checking, when given, runs from the event loop 200 ms after the
  // window is shown, in the middle of the start work's checks.
  explicit StartedWindow(std::shared_ptr<TProductBoxSource> source, std::vector<std::string>* opened = nullptr,
                         std::function<void(TfrmMain&)> while_checking = nullptr) {
    QApplication::setQuitOnLastWindowClosed(false);
    TMainFormSetup setup;
    setup.user_locale = QLocale(QLocale::English, QLocale::UnitedStates);
    setup.products = std::move(source);
    if (opened) {
      setup.open_url = [opened](const std::string& url) {
        opened->push_back(url);
        return true;
      };
    }
    forms = std::make_unique<TQelRepForms>(std::move(setup));
    forms->frmMain().show();
    if (while_checking) {
      TfrmMain* main = &forms->frmMain();
      QTimer::singleShot(200, main, [main, while_checking] { while_checking(*main); });
    }
    // The start work runs inside one event; the wait returns once it ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return forms->frmMain().FirstActivationDone(); }, 20000));
  }

  std::vector<std::string> Entries() const {
    std::vector<std::string> out;
    for (int i = 0; i < forms->frmMain().cbProduct->count(); ++i)
      out.push_back(forms->frmMain().cbProduct->itemText(i).toStdString());
    return out;
  }

  std::unique_ptr<TQelRepForms> forms;
};

}  // namespace

// The program's product box checks every installed product against the
// update server at the first activation and shows each outcome; choosing
// the outdated one offers its product page.
TEST(ProductBoxAdapter, TheFirstActivationChecksEveryInstalledProductOnline) {
  test::HttpTestServer server;
  server.Route("/update/video_converter_4.txt", test::HttpTestReply::Text("4.1\tcurrent release\r\n"));
  server.Route("/update/audio_converter_2.txt", test::HttpTestReply::Text("\r\n0200040A=2.1.10\r\n"));
  test::ScopedEnv update("QEL_UPDATE_URL", server.Url(""));
  test::ProductPrefix prefix;
  InstallTwoProducts(prefix);

  std::vector<std::string> opened;
  auto source = NewVersionCheckingSource();
  StartedWindow window(source, &opened);
  TfrmMain& main = window.forms->frmMain();
  std::vector<std::string> entries = window.Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries.back(), "Other product");
  entries.pop_back();
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"Qel Audio Converter 2 | (2.0.0.5 - outdated)",
                                               "Qel Video Converter 4 | (4.1.0.0 - up to date)"}));
  EXPECT_EQ(server.RequestCount(), 2u);

  const int outdated = main.cbProduct->findText(QString::fromStdString(entries[0]));
  const int current = main.cbProduct->findText(QString::fromStdString(entries[1]));
  {
    test::ModalAnswerer answers(QMessageBox::No);
    test::Choose(main.cbProduct, current);
    QTest::qWait(50);
    EXPECT_TRUE(answers.Seen().empty());
    test::Choose(main.cbProduct, outdated);
    ASSERT_EQ(answers.Seen().size(), 1u);
    EXPECT_EQ(answers.Seen()[0].title, "A newer version is available");
    EXPECT_TRUE(opened.empty());
  }
  {
    test::ModalAnswerer answers(QMessageBox::Yes);
    test::Choose(main.cbProduct, outdated);
    EXPECT_EQ(opened, std::vector<std::string>{ProductsWebBase() + "/products/audio-converter.html"});
  }
  // Yes also ends the program: its event loop returns at once.
  QTimer stuck;
  stuck.setSingleShot(true);
  QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  stuck.start(5000);
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_EQ(server.RequestCount(), 2u);  // choosing asks the checked products nothing more
}

// Without an answering update server the start work still ends, each check
// within its time-out, and the box says the checks failed.
TEST(ProductBoxAdapter, AnUnreachableUpdateServerStillLetsTheFirstActivationFinish) {
  int refused_port = 0;
  {
    test::HttpTestServer gone;
    refused_port = gone.Port();
  }
  test::HttpTestServer silent([](const test::HttpTestRequest&) { return test::HttpTestReply::Hang(); });
  for (const std::string& base : {"http://127.0.0.1:" + std::to_string(refused_port), silent.Url("")}) {
    SCOPED_TRACE(base);
    test::ScopedEnv update("QEL_UPDATE_URL", base);
    test::ProductPrefix prefix;
    InstallTwoProducts(prefix);
    // The window takes no input while it waits for the checks: neither the
    // typed name nor the Send click (which would ask for the missing
    // fields) arrive.
    test::ModalAnswerer answers;
    bool tried = false;
    auto type_and_send = [&](TfrmMain& main) {
      tried = main.FirstActivationDone() && main.cbProduct->count() < 3;
      QTest::keyClicks(main.edFullname, "Ann");
      QTest::mouseClick(main.btnSend, Qt::LeftButton);
    };
    QElapsedTimer clock;
    clock.start();
    StartedWindow window(NewVersionCheckingSource(1), nullptr, type_and_send);
    EXPECT_LT(clock.elapsed(), 10000);
    // The silent server keeps the first check open long enough.
    if (base == silent.Url("")) {
      EXPECT_TRUE(tried);
    }
    if (tried) {
      EXPECT_EQ(window.forms->frmMain().edFullname->text().toStdString(), "");
      EXPECT_TRUE(answers.Seen().empty());
    }
    std::vector<std::string> entries = window.Entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{
                           "Other product", "Qel Audio Converter 2 | (2.0.0.5 - Online version checking failed)",
                           "Qel Video Converter 4 | (4.1.0.0 - Online version checking failed)"}));
  }
}

// Every product of the program's list checks its version, each check
// bounded by 15 seconds.
TEST(ProductBoxAdapter, TheProgramsChecksTakeAtMostFifteenSecondsEach) {
  test::ProductPrefix prefix;
  InstallTwoProducts(prefix);
  auto source = NewVersionCheckingSource();
  int checkers = 0;
  for (const auto& item : source->InitAndSortByPopularity()) {
    auto* checked = dynamic_cast<TVersionCheckItem*>(item.get());
    ASSERT_NE(checked, nullptr);
    EXPECT_EQ(checked->Checker().SocketTimeOut(), 15);
    ++checkers;
  }
  EXPECT_EQ(checkers, source->List().Count());
}

// Closing the window while the start work waits for a check ends the
// program without waiting for the checks' time-outs.
TEST(ProductBoxAdapter, ClosingTheWindowDuringTheChecksEndsTheProgram) {
  test::HttpTestServer silent([](const test::HttpTestRequest&) { return test::HttpTestReply::Hang(); });
  test::ScopedEnv update("QEL_UPDATE_URL", silent.Url(""));
  test::ProductPrefix prefix;
  InstallTwoProducts(prefix);
  QApplication::setQuitOnLastWindowClosed(true);
  TMainFormSetup setup;
  setup.user_locale = QLocale(QLocale::English, QLocale::UnitedStates);
  setup.products = NewVersionCheckingSource();
  TQelRepForms forms(std::move(setup));
  TfrmMain& main = forms.frmMain();
  bool closed_while_checking = false;
  QTimer::singleShot(300, &main, [&] {
    closed_while_checking = main.FirstActivationDone() && main.cbProduct->count() < 3;
    main.close();
  });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  guard.start(5000);
  main.show();
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(QCoreApplication::exec(), 0);
  QApplication::setQuitOnLastWindowClosed(false);
  EXPECT_TRUE(closed_while_checking);
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_TRUE(main.FirstActivationDone());
}
