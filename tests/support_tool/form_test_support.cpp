/*
 * Gives the window tests surroundings of their own: a registry they can fill and read back, an
 * address that refuses connections, and a shell script in place of a mail program. A ScopedPrefix
 * has to exist before the language helpers run, as they use the current prefix. The two mail
 * helpers work as a pair through files in one directory.
 */
#include "form_test_support.h"

#include <sys/stat.h>

#include <QTest>

#include <cstdlib>
#include <filesystem>

#include "support/http_test_server.h"

#include "common/known_folders.h"
#include "components/registry.h"
#include "support_tool/language.h"
#include "support_tool/product_box_adapter.h"

namespace qel::test {

namespace {
// The offscreen platform warns about every window feature it lacks (masks,
// raise); those lines would bury the test output.
QtMessageHandler previous_handler = nullptr;
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QLatin1String("This plugin does not support"))) return;
  if (previous_handler) previous_handler(type, context, message);
}
// Initialising this constant installs the handler, so no test has to call anything for it.
const bool quiet_installed = [] {
  previous_handler = qInstallMessageHandler(QuietHandler);
  return true;
}();
}  // namespace

ScopedPrefix::ScopedPrefix() {
  if (const char* old = std::getenv("QEL_PREFIX")) old_ = old;
  ::setenv("QEL_PREFIX", dir_.path().c_str(), 1);
  // Reset after the variable has changed, so that the next registry access does not meet values of
  // the earlier prefix.
  ResetRegistryCache();
}

ScopedPrefix::~ScopedPrefix() {
  ResetRegistryCache();
  ::setenv("QEL_PREFIX", old_.c_str(), 1);
}

void StoreLanguageValue(int value) {
  TRegistry reg(TRootKey::HKEY_CURRENT_USER);
  // ASSERT needs a function returning void, and a failure leaves this helper but not the calling
  // test.
  ASSERT_TRUE(reg.OpenKey(kQelRepRegKey, true));
  reg.WriteInteger(kLanguageValueName, value);
  reg.CloseKey();
}

void StoreLanguageText(const std::string& value) {
  TRegistry reg(TRootKey::HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey(kQelRepRegKey, true));
  reg.WriteString(kLanguageValueName, value);
  reg.CloseKey();
}

int StoredLanguageValue() {
  TRegistry reg(TRootKey::HKEY_CURRENT_USER);
  // -100 cannot be mistaken for -1, which a test stores as a real value.
  if (!reg.OpenKeyReadOnly(kQelRepRegKey) || !reg.ValueExists(kLanguageValueName)) return -100;
  return reg.ReadInteger(kLanguageValueName);
}

std::string RefusingServerAddress() {
  int port = 0;
  { port = HttpTestServer().Port(); }
  return "http://127.0.0.1:" + std::to_string(port);
}

std::string RecordingMailProgram(const TempDir& dir) {
  const std::string out = dir.path().string();
  // The script writes to args.tmp and renames it to args as its last step. Once args exists, the
  // list is complete and the attachment has been copied.
  const std::string path = dir.write("mailer.sh",
                                     "#!/bin/sh\n"
                                     "for a in \"$@\"; do printf '%s\\000' \"$a\"; done > '" +
                                         out +
                                         "/args.tmp'\n"
                                         "prev=\n"
                                         "for a in \"$@\"; do\n"
                                         "  [ \"$prev\" = --attach ] && cp \"$a\" '" +
                                         out +
                                         "/attached.zip'\n"
                                         "  prev=$a\n"
                                         "done\n"
                                         "mv '" +
                                         out + "/args.tmp' '" + out + "/args'\n");
  ::chmod(path.c_str(), 0700);
  return path;
}

std::vector<std::string> RecordedMailArguments(const TempDir& dir) {
  const std::string file = dir.file("args");
  if (!QTest::qWaitFor([&] { return std::filesystem::exists(file); }, 10000)) return {};
  const std::string recorded = read_file(file);
  std::vector<std::string> args;
  // Each argument ends with a zero byte, so blanks, line breaks and empty arguments survive: "a\0b
  // c\0" gives "a" and "b c".
  for (size_t at = 0, nul; (nul = recorded.find('\0', at)) != std::string::npos; at = nul + 1)
    args.push_back(recorded.substr(at, nul - at));
  return args;
}

std::string InstalledProductDataFolder(TProductBoxSource& source) {
  TQelBasePrductList& list = source.List();
  for (int i = 0; i < list.Count(); ++i)
    if (list.Items(i)->Installed())
      return known_folder_path(KF_COMMON_APPDATA, "", false) + list.Items(i)->AppPathSuffix();
  return {};
}

}  // namespace qel::test
