#pragma once
// Helpers of the window tests: answering the modal dialogs the windows open,
// a private registry prefix per test, and a product list with fixed facts.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include "support/test_env.h"
#include "support_tool/product_box_source.h"
#include "support_tool/report_upload.h"
#include "support_tool/upload_error_dialog.h"

namespace qel {
class TProductBoxSource;
}

namespace qel::test {

// What a modal dialog showed before it was answered.
struct TSeenDialog {
  std::string kind;  // "message", "file", "dialog"
  std::string title;
  std::string text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
};

// Answers every modal dialog that opens while it lives: message boxes with
// the given button, file dialogs by choosing the given file, other dialogs
// with dialog_answer (the upload's error dialog: Accepted is its Ok).
// Records what each one showed.
class ModalAnswerer {
 public:
  explicit ModalAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok, std::string file_to_choose = {})
      : answer_(answer), file_(std::move(file_to_choose)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }

  const std::vector<TSeenDialog>& Seen() const { return seen_; }
  // Runs while a dialog that is not answered yet is open.
  std::function<void(QWidget*)> inspect;
  QDialog::DialogCode dialog_answer = QDialog::Rejected;

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == last_) return;
    last_ = modal;
    if (inspect) inspect(modal);
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      seen_.push_back({"message", box->windowTitle().toStdString(), box->text().toStdString(), box->icon(),
                       box->standardButtons()});
      if (QAbstractButton* b = box->button(answer_))
        b->click();
      else
        box->reject();
    } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
      seen_.push_back({"file", files->windowTitle().toStdString(), {}, QMessageBox::NoIcon, {}});
      if (file_.empty()) {
        files->reject();
      } else {
        files->selectFile(QString::fromStdString(file_));
        static_cast<QDialog*>(files)->accept();  // the dialog checks the choice itself
      }
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      std::string text;
      if (auto* error = qobject_cast<TUploadErrorDialog*>(dialog)) text = error->Text();
      seen_.push_back({"dialog", dialog->windowTitle().toStdString(), text, QMessageBox::NoIcon, {}});
      dialog->done(dialog_answer);
    }
  }

  QMessageBox::StandardButton answer_;
  std::string file_;
  QTimer timer_;
  QPointer<QWidget> last_;  // a new dialog may reuse the address of a closed one
  std::vector<TSeenDialog> seen_;
};

// A registry prefix of its own for one test (the language choice lives there).
class ScopedPrefix {
 public:
  ScopedPrefix();
  ~ScopedPrefix();
  const TempDir& Dir() const { return dir_; }

 private:
  TempDir dir_;
  std::string old_;
};

// Sets the stored language choice (an integer, or a text to test the wrong type).
void StoreLanguageValue(int value);
void StoreLanguageText(const std::string& value);
// The stored language choice; -100 when none is stored.
int StoredLanguageValue();

// A product with fixed facts; its version check finishes at once with the
// given outcome.
class TTestProduct : public IProductBoxItem {
 public:
  std::string display_name, name, local_version = "1.0", log_folder, page;
  bool installed = true;
  bool check_starts = true, check_fails = false, latest = true, check_throws = false;
  int checks = 0;

  std::string ProductDisplayName() const override { return display_name; }
  std::string ProductName() const override { return name; }
  bool Installed() const override { return installed; }
  std::string LocalVersion() override { return local_version; }
  std::string LogFolder() override { return log_folder; }
  std::string ProductPageLink() const override { return page; }
  bool CheckLatestVersion(bool wait) override {
    ++checks;
    if (check_throws) throw std::runtime_error("no network stack");
    if (!check_starts) return false;
    EXPECT_TRUE(wait);
    done_ = true;
    if (on_finished_) on_finished_(*this);
    return true;
  }
  bool OnlineCheckDone() const override { return done_; }
  bool OnlineCheckFailed() const override { return check_fails; }
  bool IsLatest() override { return latest; }
  void SetOnFinished(std::function<void(IProductBoxItem&)> handler) override { on_finished_ = std::move(handler); }

 private:
  bool done_ = false;
  std::function<void(IProductBoxItem&)> on_finished_;
};

class TTestProducts : public IProductBoxSource {
 public:
  std::vector<std::shared_ptr<IProductBoxItem>> items;
  int inits = 0;
  bool init_throws = false;
  std::vector<std::shared_ptr<IProductBoxItem>> InitAndSortByPopularity() override {
    ++inits;
    if (init_throws) throw std::runtime_error("registry unreadable");
    return items;
  }
  std::shared_ptr<TTestProduct> Add(const std::string& display_name, const std::string& name) {
    auto p = std::make_shared<TTestProduct>();
    p->display_name = display_name;
    p->name = name;
    items.push_back(p);
    return p;
  }
};

// "http://127.0.0.1:<port>" of a port where nothing listens (a test server's
// that has just stopped).
std::string RefusingServerAddress();

// A mail program (a shell script in dir) that writes down its arguments and
// keeps a copy of the file after "--attach" as dir/attached.zip; the
// arguments show up in dir/args once it has run (RecordedMailArguments).
std::string RecordingMailProgram(const TempDir& dir);
// The arguments the recording mail program got, waiting at most 10 s for
// them; empty when it did not run.
std::vector<std::string> RecordedMailArguments(const TempDir& dir);

// The data folder (under the common application data, ending in a slash) of
// the first installed product in the detected list; empty when none is.
std::string InstalledProductDataFolder(TProductBoxSource& source);

// Chooses an entry the way the user does.
inline void Choose(QComboBox* combo, int index) {
  combo->setCurrentIndex(index);
  emit combo->activated(index);
}

}  // namespace qel::test
