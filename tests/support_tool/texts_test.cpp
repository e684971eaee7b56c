/*
 * Checks that each row of the language table is filled in, that its translations take the same
 * format specifiers as the English text, and that chosen texts keep their exact wording.
 * Placeholders extracts the specifiers for that comparison. The last test covers the fallback to
 * English and the line breaks for display.
 */
#include "support_tool/texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel {
namespace {

// The Format specifiers of a text in order ("%%" is none).
std::vector<std::string> Placeholders(std::string_view text) {
  std::vector<std::string> found;
  // Needs a character after the "%", so a lone one at the end is passed over. A specifier is taken
  // as two characters: "%d%%%s" gives "%d" and "%s".
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (text[i + 1] == '%') {
      ++i;
      continue;
    }
    found.emplace_back(text.substr(i, 2));
    ++i;
  }
  return found;
}

TEST(LngTexts, EveryRowHasFiveTextsWithTheEnglishPlaceholders) {
  ASSERT_EQ(kLngRows.size(), 41u);
  for (size_t row = 0; row < kLngRows.size(); ++row) {
    const TLngText& texts = *kLngRows[row];
    const std::vector<std::string> english = Placeholders(texts[0]);
    for (int lang = 0; lang < kLangCount; ++lang) {
      SCOPED_TRACE("row " + std::to_string(row + 1) + ", language " + std::to_string(lang));
      EXPECT_FALSE(texts[lang].empty());
      // A translation with other placeholders would make Format raise.
      EXPECT_EQ(Placeholders(texts[lang]), english);
    }
  }
  // Shows that specifiers are really found; if none ever were, the comparisons above would pass on
  // empty lists.
  EXPECT_EQ(Placeholders(lng_file_too_big_for_report[2]), (std::vector<std::string>{"%s", "%s", "%s"}));
}

TEST(LngTexts, KeepTheirExactWording) {
  const TLngText codes = {"En", "Fr", "De", "Es", "It"};
  EXPECT_EQ(lng_code, codes);
  EXPECT_EQ(Lng(lng_send, E_Lang::Lng_De), "Senden");
  // The double blank and the English word are expected as they stand.
  EXPECT_EQ(Lng(lng_file_added, E_Lang::Lng_De), "Datei  added");
  EXPECT_EQ(Lng(lng_file_too_big_for_report, E_Lang::Lng_De).substr(0, 13), "Datei  \"%s\"  ");
  EXPECT_EQ(Lng(lng_error_sending, E_Lang::Lng_It), "Errore durante l\u2019invio de la richiesta di supporto.");
  EXPECT_EQ(Lng(lng_newer_version_text, E_Lang::Lng_En),
            "A newer version of this software available.\r\n"
            "Maybe in this version your problem is solved.\r\n"
            "Do you want to install it now ? \r\n\r\n"
            "(Clicking YES will open a web site)");
  for (int lang = 0; lang < kLangCount; ++lang) {
    const std::string_view text = lng_newer_version_text[lang];
    size_t lines = 1;
    // Four breaks make five lines, as the count starts at 1.
    for (size_t i = 0; (i = text.find("\r\n", i)) != std::string_view::npos; i += 2) ++lines;
    EXPECT_EQ(lines, 5u) << lang;
  }
  // The two "Please wait..." rows are distinct rows.
  EXPECT_EQ(Lng(lng_please_wait, E_Lang::Lng_Es), "Por favor, espere...");
  EXPECT_EQ(Lng(lng_uninstaller_please_wait, E_Lang::Lng_Es), "Espere por favor");
}

TEST(LngTexts, LanguagesOutsideTheBoxAreEnglishAndLineBreaksShowAsLf) {
  EXPECT_EQ(LangFromIndex(2), E_Lang::Lng_De);
  // Valid indexes run from 0 to 4, so these two lie just outside.
  EXPECT_EQ(LangFromIndex(-1), E_Lang::Lng_En);
  EXPECT_EQ(LangFromIndex(5), E_Lang::Lng_En);
  // CR LF counts as one break and a lone CR as another.
  EXPECT_EQ(ToDisplayText("a\r\nb\rc\nd\r\n\r\n"), "a\nb\nc\nd\n\n");
}

}  // namespace
}  // namespace qel
