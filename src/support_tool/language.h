#pragma once
// The interface language of the tool: chosen at start from the choice stored
// in the prefix's registry, else from the user's locale, and stored again
// when the main window closes.
//
// The choice is the language box's item index, an integer value "Language"
// of the current user's key "\Software\QEL\QelRep".
// Thread rules: GUI thread (the registry object is used by one thread).
#include <string_view>

#include <QLocale>

#include "support_tool/texts.h"

namespace qel {

inline constexpr std::string_view kQelRepRegKey = "\\Software\\QEL\\QelRep";
inline constexpr std::string_view kLanguageValueName = "Language";

// German, Spanish, French and Italian locales give their language; any
// other gives English.
E_Lang LanguageOfLocale(const QLocale& locale);

// The language box index to open with: a stored 0 to 4 as it is; with no
// stored value (or -1) the language of user_locale; any other stored value
// English. Raises ERegistryException when the stored value is no integer.
int ChooseLanguageIndex(const QLocale& user_locale);

// Writes the language box index, creating the key when needed. Raises
// ERegistryException when the registry cannot be written.
void StoreLanguageIndex(int index);

}  // namespace qel
