/*
 * Picks the interface language and keeps it in the registry as an index. Reading opens the key
 * read-only, writing creates it on demand, and both name key and value through the same constants.
 */
#include "support_tool/language.h"

#include "components/registry.h"

namespace qel {

E_Lang LanguageOfLocale(const QLocale& locale) {
  switch (locale.language()) {
    case QLocale::German:
      return E_Lang::Lng_De;
    case QLocale::Spanish:
      return E_Lang::Lng_Es;
    case QLocale::French:
      return E_Lang::Lng_Fr;
    case QLocale::Italian:
      return E_Lang::Lng_It;
    default:
      return E_Lang::Lng_En;
  }
}

int ChooseLanguageIndex(const QLocale& user_locale) {
  int index = LangIndex(E_Lang::Lng_En);
  bool stored = false;
  {
    TRegistry reg(TRootKey::HKEY_CURRENT_USER);
    if (reg.OpenKeyReadOnly(kQelRepRegKey) && reg.ValueExists(kLanguageValueName)) {
      const int n = reg.ReadInteger(kLanguageValueName);
      // -1 counts as not stored, so the locale decides; 7 counts as stored, fails the range test
      // and leaves English.
      stored = n != -1;
      if (n >= 0 && n < kLangCount) index = n;
    }
  }
  if (!stored) index = LangIndex(LanguageOfLocale(user_locale));
  return index;
}

void StoreLanguageIndex(int index) {
  TRegistry reg(TRootKey::HKEY_CURRENT_USER);
  if (!reg.OpenKey(kQelRepRegKey, true)) throw ERegistryException("Failed to create key " + std::string(kQelRepRegKey));
  reg.WriteInteger(kLanguageValueName, index);
  reg.CloseKey();
}

}  // namespace qel
