#include "form_test_support.h"

#include <cstdlib>

#include "platform/registry.h"
#include "support_tool/language.h"

namespace qel::test {

namespace {
// The offscreen platform warns about every window feature it lacks (masks,
// raise); those lines would bury the test output.
QtMessageHandler previous_handler = nullptr;
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QLatin1String("This plugin does not support"))) return;
  if (previous_handler) previous_handler(type, context, message);
}
const bool quiet_installed = [] {
  previous_handler = qInstallMessageHandler(QuietHandler);
  return true;
}();
}  // namespace

ScopedPrefix::ScopedPrefix() {
  if (const char* old = std::getenv("QEL_PREFIX")) old_ = old;
  ::setenv("QEL_PREFIX", dir_.path().c_str(), 1);
  ResetRegistryCache();
}

ScopedPrefix::~ScopedPrefix() {
  ResetRegistryCache();
  ::setenv("QEL_PREFIX", old_.c_str(), 1);
}

void StoreLanguageValue(int value) {
  TRegistry reg(TRootKey::HKEY_CURRENT_USER);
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
  if (!reg.OpenKeyReadOnly(kQelRepRegKey) || !reg.ValueExists(kLanguageValueName)) return -100;
  return reg.ReadInteger(kLanguageValueName);
}

}  // namespace qel::test
