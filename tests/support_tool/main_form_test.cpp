/*
 * Drives the support tool's windows through their widgets, from the start work to sending and
 * cancelling. A test fills a TMainFormSetup, whose callbacks and product source take the place of
 * the real machine, and hands it to TQelRepForms. It then waits for FirstActivationDone before it
 * looks at what the start work fills in. A modal dialog holds up the code that opens it, so a
 * ModalAnswerer has to exist before the click that leads to one. The fixture's registry prefix
 * keeps a language stored by one test from reaching the next.
 */
#include "support_tool/main_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "common/byte_utils.h"
#include "common/debug_output.h"
#include "controls/balloon_hint.h"
#include "controls/s_trackbar.h"
#include "form_test_support.h"
#include "qel_version.h"
#include "support/http_test_server.h"
#include "support_tool/info_form.h"
#include "support_tool/qelrep_program.h"
#include "support_tool/send_form.h"
#include "support_tool/splash_form.h"
#include "support_tool/widgets/drop_down_combo.h"
#include "support_tool/widgets/message_memo.h"

namespace qel {
namespace {

using test::ModalAnswerer;

class MainForm : public ::testing::Test {
 protected:
  // Tests close and hide windows. By default Qt would ask the application to quit when the last
  // one closes.
  void SetUp() override { QApplication::setQuitOnLastWindowClosed(false); }

  // With no language stored the locale decides, so a fixed one keeps the expected English texts
  // independent of the machine.
  static TMainFormSetup EnglishSetup() {
    TMainFormSetup setup;
    setup.user_locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return setup;
  }

  // Creates the four windows, shows the main one and waits for its start work.
  static std::unique_ptr<TQelRepForms> Start(TMainFormSetup setup) {
    auto forms = std::make_unique<TQelRepForms>(std::move(setup));
    TfrmMain& main = forms->frmMain();
    main.show();
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a timeout the test still gets its windows and goes on with a recorded failure.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&main));
    EXPECT_TRUE(QTest::qWaitFor([&] { return main.FirstActivationDone(); }, 5000));
    return forms;
  }

  test::ScopedPrefix prefix_;
};

// Converts to UTF-8, the form of the literals the tests compare with, so "Schließen" and the like
// match and print readably on a failure.
std::string Text(const QLabel* l) { return l->text().toStdString(); }
std::string Text(const QAbstractButton* b) { return b->text().toStdString(); }

TEST_F(MainForm, StartsAsATidyFormAndDoesTheStartWorkOnceAfterItIsShown) {
  int sys_info_calls = 0, software_calls = 0;
  bool shown_at_start_work = false;
  TQelRepForms* forms_seen = nullptr;
  TMainFormSetup setup = EnglishSetup();
  setup.read_sys_info = [&](TQelSysInfo& info) {
    ++sys_info_calls;
    // forms_seen is still null while the windows are being constructed, so start work done that
    // early would leave this false and fail the test.
    shown_at_start_work = forms_seen && forms_seen->frmMain().isVisible();
    info.CpuName = "Test CPU";
    return true;
  };
  setup.third_party_software = [&](TStringList& list) {
    ++software_calls;
    list.Add("Nero (1.2.3)");
  };
  setup.running_processes = [](TStringList& list) {
    list.Add("init");
    throw std::runtime_error("process list broke");
  };

  std::vector<std::string> debug_lines;
  // Set before the windows exist, so that no line of the start work is missed.
  SetDebugOutputHook([&](const std::string& line) { debug_lines.push_back(line); });
  auto forms = std::make_unique<TQelRepForms>(std::move(setup));
  forms_seen = forms.get();
  TfrmMain& main = forms->frmMain();
  EXPECT_FALSE(main.FirstActivationDone());  // not before the window is on screen
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  ASSERT_TRUE(QTest::qWaitFor([&] { return main.FirstActivationDone(); }, 5000));
  // The hook refers to the local debug_lines, so it is taken off once the start work is over.
  SetDebugOutputHook(nullptr);

  EXPECT_EQ(main.windowTitle().toStdString(), "Qel Support Tool");
  EXPECT_EQ(main.size(), QSize(499, 409));
  EXPECT_EQ(main.minimumSize(), main.maximumSize());  // fixed border
  EXPECT_FALSE(main.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  // QFontInfo tells which font was really found, not which was asked for. That depends on the
  // machine, so two families are accepted below.
  const QFontInfo font(main.font());
  EXPECT_FALSE(font.family().isEmpty());
  EXPECT_TRUE(font.family() == "Tahoma" || font.family() == "DejaVu Sans") << font.family().toStdString();
  EXPECT_EQ(font.pixelSize(), 11);

  EXPECT_FALSE(forms->QelRepSplashScreen().isVisible());
  EXPECT_FALSE(forms->frmInformation().isVisible());
  EXPECT_FALSE(forms->frmSend().isVisible());

  EXPECT_TRUE(main.pnlCustomerInfos->isVisible());
  // The positions carry meaning, as the same numbers are stored in the registry: 0 English, 1
  // French, 2 German, 3 Spanish, 4 Italian.
  EXPECT_EQ(main.csLang->count(), 5);
  EXPECT_EQ(main.csLang->currentIndex(), 0);
  // The setup names no product source, so the entry for other products is the single one. It is
  // not selected by itself, which leaves the choice to the user.
  EXPECT_EQ(main.cbProduct->count(), 1);
  EXPECT_EQ(main.cbProduct->itemText(0).toStdString(), "Other product");
  EXPECT_EQ(main.cbProduct->currentIndex(), -1);
  EXPECT_TRUE(main.edProduct2->isHidden());
  EXPECT_TRUE(main.lbProductReq2->isHidden());
  EXPECT_TRUE(main.lbTestBuild->isHidden());
  EXPECT_EQ(Text(main.lbCharsLeft), "(800 chars left)");
  EXPECT_EQ(main.memMessage->MaxLength(), 800);
  EXPECT_EQ(Text(main.lbVer), std::string("v") + QEL_VERSION_TEXT);
  EXPECT_EQ(Text(main.lbReqField), "* = required information");
  EXPECT_EQ(Text(main.btnSend), "Send");
  EXPECT_EQ(Text(main.BtnAddFile), "Add file");
  EXPECT_TRUE(main.BtnAddFile->isEnabled());
  EXPECT_TRUE(Text(main.LbFileAdded).empty());
  EXPECT_TRUE(main.LanguageLoaded());

  EXPECT_TRUE(shown_at_start_work);
  EXPECT_EQ(main.SysInfo().CpuName, "Test CPU");
  // A failing process list keeps what it listed before it failed.
  ASSERT_EQ(main.InstalledApps().Count(), 3);
  EXPECT_EQ(main.InstalledApps()[0], "Nero (1.2.3)");
  EXPECT_EQ(main.InstalledApps()[1], "***--- List of running processes ---***");
  EXPECT_EQ(main.InstalledApps()[2], "init");
  // ... and says why the list ends there.
  EXPECT_EQ(std::count(debug_lines.begin(), debug_lines.end(),
                       "raised in ListRunningProcesses: Exception: process list broke"),
            1);

  // Coming back to the window later repeats nothing.
  main.hide();
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  main.AppEventsActivate();
  // Gives start work that was wrongly queued a second time the chance to run before the counters
  // are read.
  QTest::qWait(20);
  EXPECT_EQ(sys_info_calls, 1);
  EXPECT_EQ(software_calls, 1);
  EXPECT_EQ(main.InstalledApps().Count(), 3);

  // The picture is kept for a person to look at. The test checks that it can be saved, not what it
  // shows.
  const std::string shot = qel::test::test_binary_dir() + "/main_window.png";
  ASSERT_TRUE(main.grab().save(QString::fromStdString(shot)));
}

// A support address the upload cannot use is said on the debug output when
// the window is made, not first at Send.
TEST_F(MainForm, ASupportAddressThatCannotBeUsedIsSaidAtStart) {
  const char* old = getenv("QEL_SUPPORT_URL");
  // Copied at once, because the setenv calls below may invalidate the pointer getenv returned.
  // Afterwards old serves just to tell whether the variable was set.
  const std::string saved = old ? old : "";
  struct Rows {
    const char* value;
    bool said;
  };
  // Accepted are http and https with a host, a port and a bare closing slash. Another scheme, a
  // path, a missing scheme and a user name are each reported.
  const Rows rows[] = {{"https://support.example", false}, {"http://127.0.0.1:8080/", false},
                       {"ftp://support.example", true},    {"https://support.example/upload", true},
                       {"support.example", true},          {"https://user@support.example", true}};
  for (const Rows& r : rows) {
    setenv("QEL_SUPPORT_URL", r.value, 1);
    std::vector<std::string> lines;
    SetDebugOutputHook([&](const std::string& line) { lines.push_back(line); });
    { TfrmMain form(EnglishSetup()); }
    SetDebugOutputHook(nullptr);
    // A line counts when it names both the variable and the refused value. Exactly one is
    // expected, so saying it twice would fail as well.
    const auto named = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find("QEL_SUPPORT_URL") != std::string::npos && line.find(r.value) != std::string::npos;
    });
    EXPECT_EQ(named, r.said ? 1 : 0) << r.value;
  }
  // A variable that was not set must be removed again, since an empty value is not the same as
  // none.
  if (old)
    setenv("QEL_SUPPORT_URL", saved.c_str(), 1);
  else
    unsetenv("QEL_SUPPORT_URL");
}

TEST_F(MainForm, ValidationStopsAtTheFirstMissingFieldWithItsMessageAndFocus) {
  // Its reply "busy" is no acceptance, so the one request that passes validation at the end leads
  // to the upload's error dialog.
  test::HttpTestServer server([](const test::HttpTestRequest&) { return test::HttpTestReply::Text("busy"); });
  TMainFormSetup setup = EnglishSetup();
  setup.upload.server = server.Url("");
  auto forms = Start(std::move(setup));
  TfrmMain& main = forms->frmMain();
  const std::string required = "Please fill in all required fields.";
  // The entry for other products is the last one, whatever the list holds before it.
  const int other = main.cbProduct->count() - 1;

  struct Case {
    const char* what;
    std::function<void()> fill;
    std::string message;
    QWidget* focus;
  };
  // The cases build on each other, so their order matters: each fills one more field and the
  // complaint moves to the next. By the third the product and its name are there, so the focus
  // goes to the full name. The address "ann@example" is put in before the last case but objected
  // to only there, once no field is empty.
  const std::vector<Case> cases = {
      {"nothing filled", [] {}, required, main.cbProduct},
      {"other product without its name", [&] { test::Choose(main.cbProduct, other); }, required, main.edProduct2},
      {"no full name", [&] { main.edProduct2->setText("X"); }, required, main.edFullname},
      {"no e-mail", [&] { main.edFullname->setText("Ann Smith"); }, required, main.edEmail},
      {"no message", [&] { main.edEmail->setText("ann@example"); }, required, main.memMessage},
      {"one-label domain", [&] { main.memMessage->setPlainText("   "); }, "The entered email address is invalid.",
       main.edEmail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.fill();
    // Moves the focus away from the field of the case before, so that a focus left over from there
    // cannot pass as the result.
    main.btnClose->setFocus();
    ModalAnswerer answers;
    QTest::mouseClick(main.btnSend, Qt::LeftButton);
    ASSERT_EQ(answers.Seen().size(), 1u);
    EXPECT_EQ(answers.Seen()[0].title, "Error");
    EXPECT_EQ(answers.Seen()[0].text, c.message);
    EXPECT_EQ(answers.Seen()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(main.focusWidget(), c.focus);
  }

  // A message of blanks is a message; with a valid address the request goes
  // (and the server's refusal is the only dialog).
  main.edEmail->setText("ann.smith@example.com");
  EXPECT_EQ(main.ProductText(), "Other product: \"X\"");
  ModalAnswerer answers;
  QTest::mouseClick(main.btnSend, Qt::LeftButton);
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].kind, "dialog");
  EXPECT_EQ(answers.Seen()[0].title, "Error");
  // One request in all shows that none of the six refused attempts reached the server.
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST_F(MainForm, OpensInTheStoredLanguageElseTheLocaleAndStoresTheChoiceAtClose) {
  struct Case {
    const char* what;
    int stored;  // -100: nothing stored
    QLocale::Language locale;
    int expected;
    const char* send;
    const char* chars_left;
  };
  // The rows for -1 and 7 differ on purpose. -1 counts as no choice, so the French locale gives 1.
  // 7 is a choice outside the list and gives English, although the Italian locale would have led
  // to 4. Dutch has no texts of its own and gives English too.
  const Case cases[] = {
      {"stored German on an English system", 2, QLocale::English, 2, "Senden", "(800 Zeichen übrig)"},
      {"nothing stored on a Spanish system", -100, QLocale::Spanish, 3, "Envíe", "(800 caracteres dejados)"},
      {"stored -1 on a French system", -1, QLocale::French, 1, "Envoyer", "(800 characteres restants)"},
      {"stored 7 on an Italian system", 7, QLocale::Italian, 0, "Send", "(800 chars left)"},
      {"nothing stored on a Dutch system", -100, QLocale::Dutch, 0, "Send", "(800 chars left)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A prefix for each row, inside the fixture's one: the row before stored its language at
    // close, and this row would otherwise find it. Declared before the windows, it also outlives
    // them.
    test::ScopedPrefix prefix;
    if (c.stored != -100) test::StoreLanguageValue(c.stored);
    TMainFormSetup setup;
    setup.user_locale = QLocale(c.locale);
    auto forms = Start(std::move(setup));
    TfrmMain& main = forms->frmMain();
    EXPECT_EQ(main.csLang->currentIndex(), c.expected);
    EXPECT_EQ(LangIndex(main.Lang()), c.expected);
    EXPECT_EQ(Text(main.btnSend), c.send);
    EXPECT_EQ(Text(main.lbCharsLeft), c.chars_left);
    main.close();
    // Closing stores the language in use even when the user chose none: the Spanish row starts
    // with nothing stored and ends with 3.
    EXPECT_EQ(test::StoredLanguageValue(), c.expected);
  }
}

TEST_F(MainForm, ChoosingAnotherLanguageRenamesEverythingAndIsStored) {
  auto forms = Start(EnglishSetup());
  TfrmMain& main = forms->frmMain();
  // Five characters, so after the switch the count has to read 800 - 5 = 795 and not start again
  // at 800.
  main.memMessage->setPlainText("Hello");
  test::Choose(main.csLang, 2);
  EXPECT_EQ(main.Lang(), E_Lang::Lng_De);
  EXPECT_EQ(Text(main.lbFullname), "Vollständiger Name:");
  EXPECT_EQ(Text(main.btnClose), "Schließen");
  EXPECT_EQ(Text(main.BtnAddFile), "Datei hinzufügen");
  EXPECT_EQ(main.edEmail->toolTip().toStdString(),
            "Bitte geben Sie Ihre Emailadresse ein, um eine Antwort zu erhalten");
  // The count keeps counting what was typed, and the last entry follows the language.
  EXPECT_EQ(Text(main.lbCharsLeft), "(795 Zeichen übrig)");
  EXPECT_EQ(main.cbProduct->itemText(main.cbProduct->count() - 1).toStdString(), "Anderes Produkt");
  test::Choose(main.cbProduct, main.cbProduct->count() - 1);
  // ProductText joins the entry's name in the current language with the typed name in quotes.
  main.edProduct2->setText("Y");
  EXPECT_EQ(main.ProductText(), "Anderes Produkt: \"Y\"");

  const std::string shot = qel::test::test_binary_dir() + "/main_window_de.png";
  ASSERT_TRUE(main.grab().save(QString::fromStdString(shot)));
  main.close();
  EXPECT_EQ(test::StoredLanguageValue(), 2);
}

TEST_F(MainForm, AStoredLanguageOfTheWrongTypeKeepsTheEnglishTexts) {
  test::StoreLanguageText("German");
  TMainFormSetup setup;
  setup.user_locale = QLocale(QLocale::German);
  auto forms = Start(std::move(setup));
  TfrmMain& main = forms->frmMain();
  // A text where a number belongs is not treated like a missing value: the German locale is not
  // consulted and the window stays English.
  EXPECT_FALSE(main.LanguageLoaded());
  EXPECT_EQ(main.Lang(), E_Lang::Lng_En);
  EXPECT_EQ(Text(main.btnSend), "Send");
}

TEST_F(MainForm, CountsTheCharactersLeftAndTakesNoMoreThan800) {
  auto forms = Start(EnglishSetup());
  TfrmMain& main = forms->frmMain();
  main.memMessage->setFocus();
  QTest::keyClicks(main.memMessage, "abc");
  EXPECT_EQ(Text(main.lbCharsLeft), "(797 chars left)");
  // The line break counts as one character, which takes the count from 797 to 796.
  QTest::keyClick(main.memMessage, Qt::Key_Return);
  EXPECT_EQ(Text(main.lbCharsLeft), "(796 chars left)");

  // Pasting past the limit keeps only what fits.
  main.memMessage->insertPlainText(QString(900, QLatin1Char('x')));
  // "abc" and the line break were there already, so 796 of the 900 characters go in.
  EXPECT_EQ(main.memMessage->Length(), 800);
  EXPECT_EQ(main.memMessage->toPlainText().left(4), QString("abc\n"));
  EXPECT_EQ(Text(main.lbCharsLeft), "(0 chars left)");
  QTest::keyClicks(main.memMessage, "zz");
  EXPECT_EQ(main.memMessage->Length(), 800);
  QTest::keyClick(main.memMessage, Qt::Key_Backspace);
  EXPECT_EQ(Text(main.lbCharsLeft), "(1 chars left)");
}

TEST_F(MainForm, AcceptsAnAttachmentOfExactly10MiBAndRefusesOneByteMore) {
  test::TempDir dir;
  // Creates the file empty and then sets its length, so that ten megabytes need not be written
  // out.
  auto make = [&](const char* name, std::uintmax_t size) {
    const std::string path = dir.write(name, "");
    std::filesystem::resize_file(path, size);
    return path;
  };
  // The limit is 10 * 1024 * 1024 = 10485760 bytes, and a file of exactly that size still passes.
  const std::string too_big = make("too big.bin", 10485761);
  const std::string fits = make("fits.bin", 10485760);

  auto forms = Start(EnglishSetup());
  TfrmMain& main = forms->frmMain();
  {
    ModalAnswerer answers(QMessageBox::Ok, too_big);
    QTest::mouseClick(main.BtnAddFile, Qt::LeftButton);
    // The first dialog is the file choice and the second the refusal. For the file that fits, the
    // choice is the single one.
    ASSERT_EQ(answers.Seen().size(), 2u);
    EXPECT_EQ(answers.Seen()[0].kind, "file");
    EXPECT_EQ(answers.Seen()[1].text,
              "The file is bigger than the maximum size allowed: " + FormatByteSize(3, 10485760));
    EXPECT_TRUE(main.Attachment().empty());
    EXPECT_TRUE(main.BtnAddFile->isEnabled());
    EXPECT_TRUE(Text(main.LbFileAdded).empty());
  }
  {
    ModalAnswerer answers(QMessageBox::Ok, fits);
    QTest::mouseClick(main.BtnAddFile, Qt::LeftButton);
    ASSERT_EQ(answers.Seen().size(), 1u);
    EXPECT_EQ(main.Attachment(), fits);
    // The button goes off once a file is taken, so a report carries one attachment. After the
    // refusal above it stayed on for another try.
    EXPECT_FALSE(main.BtnAddFile->isEnabled());
    EXPECT_EQ(Text(main.LbFileAdded), "File added: fits.bin");
  }
  // The line stays across a language switch; German keeps its odd wording.
  test::Choose(main.csLang, 2);
  EXPECT_EQ(Text(main.LbFileAdded), "Datei  added: fits.bin");
}

TEST_F(MainForm, RefusesAnAttachmentItCannotRead) {
  test::TempDir dir;
  auto forms = Start(EnglishSetup());
  TfrmMain& main = forms->frmMain();
  ModalAnswerer answers;
  // The first path does not exist and the second is a directory. Each refusal shows a dialog, and
  // neither path is kept as the attachment.
  EXPECT_FALSE(main.AddAttachment(dir.file("gone.txt")));
  EXPECT_FALSE(main.AddAttachment(dir.path().string()));
  ASSERT_EQ(answers.Seen().size(), 2u);
  EXPECT_EQ(answers.Seen()[0].text, "The file \"gone.txt\" cannot be read.");
  EXPECT_TRUE(main.Attachment().empty());
  EXPECT_TRUE(main.BtnAddFile->isEnabled());
}

TEST_F(MainForm, ReportingModeWithAnUnknownProductSelectsNothingAndStopsAtTheRequiredFields) {
  auto products = std::make_shared<test::TTestProducts>();
  products->Add("Alpha", "alpha");
  TMainFormSetup setup = EnglishSetup();
  // The switch is found whatever its case, and the blanks around the product name are dropped.
  setup.params = {"-REPORTING", "product=  Gamma  ", "comment=It crashed at start"};
  setup.products = products;
  auto forms = Start(std::move(setup));
  TfrmMain& main = forms->frmMain();

  EXPECT_TRUE(main.Reporting());
  EXPECT_TRUE(main.pnlCustomerInfos->isHidden());
  EXPECT_EQ(main.edFullname->text().toStdString(), "QEL Reporting");
  EXPECT_EQ(main.memMessage->toPlainText().toStdString(), "It crashed at start");
  // No product is called Gamma, so the name stays as it was given and no entry is selected. That
  // makes Send stop at the product although name, message and address are filled.
  EXPECT_EQ(main.ReportingAppName(), "Gamma");
  EXPECT_EQ(main.cbProduct->count(), 2);
  EXPECT_EQ(main.cbProduct->currentIndex(), -1);

  main.edEmail->setText("ann@example.com");
  main.edEmail->setFocus();
  ModalAnswerer answers;
  QTest::mouseClick(main.btnSend, Qt::LeftButton);
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].text, "Please fill in all required fields.");
  EXPECT_EQ(main.focusWidget(), main.btnSend);  // the hidden product box cannot take it
}

TEST_F(MainForm, ReportingModeSelectsTheNamedProductAndNamesItAsItsEntryReads) {
  auto products = std::make_shared<test::TTestProducts>();
  products->Add("Alpha", "alpha");
  auto beta = products->Add("Beta 2", "beta");
  TMainFormSetup setup = EnglishSetup();
  // "BETA" is matched without regard to case against the product's name "beta", not against the
  // text "Beta 2" that the user sees.
  setup.params = {"/reporting", "product=BETA"};
  setup.products = products;
  auto forms = Start(std::move(setup));
  TfrmMain& main = forms->frmMain();
  EXPECT_EQ(beta->checks, 1);
  // The name from the command line has been replaced by the full text of the entry, with the
  // version and the result of the check, so both ways of naming the product agree.
  EXPECT_EQ(main.ReportingAppName(), "Beta 2 | (1.0 - up to date)");
  EXPECT_EQ(main.cbProduct->currentIndex(), 1);
  EXPECT_EQ(main.ProductText(), "Beta 2 | (1.0 - up to date)");
  EXPECT_EQ(Text(main.lbCharsLeft), "(800 chars left)");
}

TEST_F(MainForm, FillsTheProductBoxWithTheInstalledProductsAndTheirCheckResults) {
  auto products = std::make_shared<test::TTestProducts>();
  auto latest = products->Add("Alpha", "alpha");
  auto missing = products->Add("Hidden", "hidden");
  // A product that is not installed gets no entry and no check, so the entries after it move up:
  // Gamma 3 is at index 2 although it was added fourth.
  missing->installed = false;
  auto failed = products->Add("Beta", "beta");
  failed->check_fails = true;
  auto old = products->Add("Gamma 3", "gamma");
  old->latest = false;
  old->local_version = "3.0.1";
  old->page = "https://example.com/gamma";
  auto unchecked = products->Add("Delta", "delta");
  // A check that does not start yields no result, so this entry shows the bare name without a
  // version.
  unchecked->check_starts = false;
  TMainFormSetup setup = EnglishSetup();
  setup.products = products;
  std::vector<std::string> opened;
  // Takes the place of opening the page, so the test sees the address and no browser starts.
  setup.open_url = [&](const std::string& url) {
    opened.push_back(url);
    return true;
  };
  auto forms = Start(std::move(setup));
  TfrmMain& main = forms->frmMain();

  ASSERT_EQ(main.cbProduct->count(), 5);
  EXPECT_EQ(main.cbProduct->itemText(0).toStdString(), "Alpha | (1.0 - up to date)");
  EXPECT_EQ(main.cbProduct->itemText(1).toStdString(), "Beta | (1.0 - Online version checking failed)");
  EXPECT_EQ(main.cbProduct->itemText(2).toStdString(), "Gamma 3 | (3.0.1 - outdated)");
  EXPECT_EQ(main.cbProduct->itemText(3).toStdString(), "Delta");
  EXPECT_EQ(main.cbProduct->itemText(4).toStdString(), "Other product");
  EXPECT_EQ(main.cbProduct->currentIndex(), -1);
  EXPECT_EQ(missing->checks, 0);
  EXPECT_EQ(products->inits, 1);

  // Only an outdated product whose check worked asks about the newer version.
  for (int entry : {0, 1, 3}) {
    ModalAnswerer answers(QMessageBox::No);
    test::Choose(main.cbProduct, entry);
    EXPECT_TRUE(answers.Seen().empty()) << entry;
  }
  {
    ModalAnswerer answers(QMessageBox::No);
    test::Choose(main.cbProduct, 2);
    ASSERT_EQ(answers.Seen().size(), 1u);
    EXPECT_EQ(answers.Seen()[0].title, "A newer version is available");
    EXPECT_EQ(answers.Seen()[0].text,
              "A newer version of this software available.\nMaybe in this version your problem is "
              "solved.\nDo you want to install it now ? \n\n(Clicking YES will open a web site)");
    EXPECT_EQ(answers.Seen()[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(opened.empty());
  }
  {
    ModalAnswerer answers(QMessageBox::Yes);
    // The same entry chosen again asks again. A No does not silence the question.
    test::Choose(main.cbProduct, 2);
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/gamma"});
  }
  // "Other product" asks for the name and puts the cursor there.
  test::Choose(main.cbProduct, 4);
  EXPECT_FALSE(main.edProduct2->isHidden());
  EXPECT_FALSE(main.lbProductReq2->isHidden());
  EXPECT_EQ(main.focusWidget(), main.edProduct2);
  test::Choose(main.cbProduct, 0);
  EXPECT_TRUE(main.edProduct2->isHidden());
  EXPECT_EQ(main.ProductText(), "Alpha | (1.0 - up to date)");
}

TEST_F(MainForm, AFailingDetectionOrCheckStillLeavesTheOtherProductEntry) {
  for (const bool init_throws : {true, false}) {
    SCOPED_TRACE(init_throws ? "detection fails" : "a check fails");
    auto products = std::make_shared<test::TTestProducts>();
    products->init_throws = init_throws;
    // The detection and this check can both throw, but when the detection does, no product gets as
    // far as its check.
    products->Add("Alpha", "alpha")->check_throws = true;
    products->Add("Beta", "beta");
    TMainFormSetup setup = EnglishSetup();
    setup.products = products;
    auto forms = Start(std::move(setup));
    const QComboBox* box = forms->frmMain().cbProduct;
    // A failed detection leaves just the entry for other products. A failed check costs only that
    // product its result: Alpha stays with its bare name, and Beta after it is still checked.
    ASSERT_EQ(box->count(), init_throws ? 1 : 3);
    EXPECT_EQ(box->itemText(box->count() - 1).toStdString(), "Other product");
    if (!init_throws) {
      EXPECT_EQ(box->itemText(0).toStdString(), "Alpha");
      EXPECT_EQ(box->itemText(1).toStdString(), "Beta | (1.0 - up to date)");
    }
  }
}

TEST_F(MainForm, TheBalloonFollowsTheFocusAndTheLanguage) {
  auto forms = Start(EnglishSetup());
  TfrmMain& main = forms->frmMain();
  // Widgets get focus events only in the active window, and the balloon follows those.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  TBalloonHint* balloon = main.BalloonHint();

  main.edFullname->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(balloon->IsShowing());
  EXPECT_EQ(balloon->Anchor(), main.edFullname);
  EXPECT_EQ(balloon->Text().toStdString(), "Please enter your full name");
  EXPECT_EQ(balloon->VisibleTime(), 5000);
  // Beside the field: its stem points into the field's right part.
  const QRect field(main.edFullname->mapToGlobal(QPoint(0, 0)), main.edFullname->size());
  // Tests the place loosely: the balloon has to touch the field's rectangle grown by 60 pixels
  // upwards and 260 to the right.
  EXPECT_TRUE(balloon->geometry().intersects(field.adjusted(0, -60, 260, 0)));

  // A real key press, so this also checks that the tab order leads from the name to the address.
  QTest::keyClick(&main, Qt::Key_Tab);
  EXPECT_EQ(balloon->Anchor(), main.edEmail);
  EXPECT_EQ(balloon->Text().toStdString(), "Please enter your email address to receive a response");

  // F1 shows the hint of the focused field again after it went away.
  balloon->CancelHint();
  QTest::keyClick(main.edEmail, Qt::Key_F1);
  ASSERT_TRUE(balloon->IsShowing());
  EXPECT_EQ(balloon->Anchor(), main.edEmail);

  // A language switch while a balloon shows re-shows the language box's hint.
  test::Choose(main.csLang, 1);
  ASSERT_TRUE(balloon->IsShowing());
  EXPECT_EQ(balloon->Anchor(), main.csLang);
  EXPECT_EQ(balloon->Text().toStdString(), "Nous acceptons les demandes en langues disponibles ici");

  // Leaving a field hides it.
  main.edEmail->setFocus(Qt::TabFocusReason);
  // The Close button has no balloon of its own, so nothing takes the place of the one that goes.
  main.btnClose->setFocus(Qt::TabFocusReason);
  EXPECT_FALSE(balloon->IsShowing());
}

TEST_F(MainForm, TheInformationDialogShowsWhatIsTransmitted) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "alpha-log");
  auto products = std::make_shared<test::TTestProducts>();
  products->Add("Alpha", "alpha")->log_folder = (dir.path() / "alpha-log").string();
  // Without a folder it adds no line to the logs page, so that page has one line for two products.
  products->Add("Beta", "beta");  // no log folder
  TMainFormSetup setup = EnglishSetup();
  setup.products = products;
  setup.read_sys_info = [](TQelSysInfo& info) {
    info.CpuName = "Test CPU";
    info.TotalRam = "4.00 GB";
    info.OemManufacturer = "Maker";  // not shown: no OEM information
    return true;
  };
  setup.third_party_software = [](TStringList& list) { list.Add("Nero (1.2.3)"); };
  auto forms = Start(std::move(setup));
  TfrmMain& main = forms->frmMain();
  // Switched before the dialog has ever been shown, so the dialog must pick up the language on its
  // own.
  test::Choose(main.csLang, 2);
  TfrmInformation& info = forms->frmInformation();

  ModalAnswerer answers;
  // The click below does not return while the dialog is open, so the checks run from the
  // answerer's timer. An ASSERT in here leaves just this function, and the dialog is still closed
  // afterwards.
  answers.inspect = [&](QWidget* modal) {
    ASSERT_EQ(modal, &info);
    EXPECT_EQ(info.windowTitle().toStdString(), "Welche Informationen werden übertragen?");
    EXPECT_EQ(info.PageControl1->tabText(2).toStdString(), "Protokolle");
    EXPECT_EQ(info.PageControl1->currentWidget(), info.tsSysInfo);
    EXPECT_EQ(Text(info.btnClose), "Schließen");
    EXPECT_EQ(Text(info.lbCPU), "Test CPU");
    EXPECT_EQ(Text(info.lbRAM), "4.00 GB");
    EXPECT_EQ(Text(info.lbManufacturer), "-");
    EXPECT_EQ(Text(info.lbModel), "-");
    ASSERT_EQ(info.lxApps->count(), 2);
    EXPECT_EQ(info.lxApps->item(0)->text().toStdString(), "Nero (1.2.3)");
    ASSERT_EQ(info.cxLogs->count(), 1);
    EXPECT_EQ(info.cxLogs->item(0)->text().toStdString(), (dir.path() / "alpha-log").string() + "/*.log");
  };
  QTest::mouseClick(main.lbInformation, Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].kind, "dialog");
  EXPECT_FALSE(info.isVisible());
}

TEST_F(MainForm, TheSendWindowDisablesTheMainWindowAndShowsProgress) {
  auto forms = Start(EnglishSetup());
  TfrmMain& main = forms->frmMain();
  TfrmSend& send = forms->frmSend();
  test::Choose(main.csLang, 2);
  // The size that the send window's description has to show further down.
  main.StatPost().WorkCountMax = 2048;

  // Returns with the window still open, unlike a modal dialog, so the test can go on and work with
  // it.
  EXPECT_TRUE(send.Execute("Sende"));
  EXPECT_TRUE(send.isVisible());
  EXPECT_FALSE(main.isEnabled());
  EXPECT_EQ(send.windowTitle().toStdString(), "Kontaktiere Server");
  EXPECT_EQ(send.size(), QSize(273, 147));

  // The bar: a progress bar with one flat zone from 0 to the amount done.
  TsQelTrackBar& bar = *send.vtbProgress;
  EXPECT_EQ(bar.geometry(), QRect(3, 114, 267, 30));
  EXPECT_EQ(bar.TrackBarMode, tbmProgressBar);
  ASSERT_EQ(bar.TrackZones.Count(), 1);
  const TQelTrackBarZone& done = *bar.TrackZones.First();
  const double initial_max = bar.Max();
  // A total of 0 means that it is not known yet, and the bar keeps the range it had.
  send.UpdateProgress(0, 0);
  EXPECT_EQ(bar.Max(), initial_max);
  send.UpdateProgress(50, 200);
  EXPECT_EQ(bar.Max(), 200);
  EXPECT_EQ(done.RightBound(), 50);
  // A new total starts the drawn amount again from 0.
  send.UpdateProgress(0, 5000000000);
  EXPECT_EQ(bar.Max(), 5000000000.0);
  EXPECT_EQ(done.RightBound(), 0);
  send.UpdateProgress(2500000000, 5000000000);
  EXPECT_EQ(done.RightBound(), 2500000000.0);
  // At half way the zone's colour fills the bar's left half, the window
  // colour its right one; clicks move nothing.
  const QImage half = bar.grab().toImage();
  const int mid_y = bar.height() / 2;
  // The bar is 267 pixels wide, so half way is at about 133. The samples at 130 and 140 lie close
  // on either side of that edge.
  EXPECT_EQ(half.pixelColor(60, mid_y), ToQColor(clActiveCaption));
  EXPECT_EQ(half.pixelColor(130, mid_y), ToQColor(clActiveCaption));
  EXPECT_EQ(half.pixelColor(140, mid_y), ToQColor(clWindow));
  EXPECT_EQ(half.pixelColor(250, mid_y), ToQColor(clWindow));
  // Clicks in the empty right half, where an ordinary track bar would move its position.
  QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(250, mid_y));
  EXPECT_EQ(done.RightBound(), 2500000000.0);
  EXPECT_EQ(send.MemoDesc->toPlainText().toStdString(), "Sende\nSize: " + FormatByteSize(3, 2048));

  QTest::keyClick(&send, Qt::Key_Escape);
  EXPECT_TRUE(send.isVisible());

  // Cancel shows only while offered, above the bar at the right; Escape
  // presses it then. It asks once and leaves closing the window to the owner.
  EXPECT_FALSE(send.btnCancel->isVisible());
  int asked = 0;
  QObject::connect(&send, &TfrmSend::CancelRequested, [&] { ++asked; });
  send.SetCancelable(true);
  EXPECT_TRUE(send.btnCancel->isVisible());
  EXPECT_EQ(Text(send.btnCancel), "Cancel");
  // Lines up with the bar: both end at x = 270 (195 + 75 and 3 + 267), and the button's lower
  // edge, 88 + 23 = 111, leaves 3 pixels to the bar at 114.
  EXPECT_EQ(send.btnCancel->geometry(), QRect(195, 88, 75, 23));
  EXPECT_LE(send.MemoDesc->geometry().bottom(), send.btnCancel->geometry().top());
  QTest::keyClick(&send, Qt::Key_Escape);
  QTest::mouseClick(send.btnCancel, Qt::LeftButton);
  // Escape already pressed the button, so the mouse click after it must not ask a second time.
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(send.isVisible());
  send.SetCancelable(false);
  EXPECT_FALSE(send.btnCancel->isVisible());
  send.hide();
  // Hiding the window is what gives the main window back, the counterpart of Execute disabling it.
  EXPECT_TRUE(main.isEnabled());
}

TEST_F(MainForm, TheSplashWindowSpeaksTheLanguageAndItsCancelAsksTheBuildToStop) {
  // 4 is Italian. The stored choice wins over the English locale of the setup.
  test::StoreLanguageValue(4);
  auto forms = Start(EnglishSetup());
  TfrmMain& main = forms->frmMain();
  TQelRepSplashScreen& splash = forms->QelRepSplashScreen();
  EXPECT_EQ(Text(splash.lbl1), "I dati vengono racolti, si prega di attendere ...");
  EXPECT_EQ(Text(splash.btnCancel), "Cancel");
  EXPECT_EQ(splash.size(), QSize(403, 105));

  test::Choose(main.csLang, 2);
  // Set by hand because no build is running here. The splash window has to take clicks while the
  // main window is disabled.
  main.setEnabled(false);  // as while the archive is built
  splash.show();
  EXPECT_EQ(Text(splash.lbl1), "Die Daten werden gesammelt, bitte warten...");
  EXPECT_TRUE(splash.btnCancel->isEnabled());
  EXPECT_FALSE(main.CancelZipBuilding());
  QTest::mouseClick(splash.btnCancel, Qt::LeftButton);
  // The click just raises this flag. The splash window does not close itself, so the test hides
  // it.
  EXPECT_TRUE(main.CancelZipBuilding());
  splash.hide();
  main.setEnabled(true);
}

}  // namespace
}  // namespace qel
