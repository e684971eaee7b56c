#pragma once
// U_Byte_Utils: a byte count as a short text with the units "b.", "Kb.", "Mb.",
// "Gb." and "Tb.", whose words may be translated by a process-wide table.
//
// Thread rules: every function may be called from any thread; the translation
// table is swapped under a lock and read through a shared reference.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/string_hash.h"

namespace qel {

struct TTranslationEntry {
  bool translated = false;
  std::string text;
};
using TTranslationTable = TStringHash<TTranslationEntry>;

// Installs the translation table (null removes it). Nothing is installed by default.
void SetTranslationTable(std::shared_ptr<const TTranslationTable> table);
std::shared_ptr<const TTranslationTable> TranslationTable();

// The word itself, or its translation when the table holds an entry for it
// that is marked translated.
std::string LocalisedUnitWord(std::string_view word);

// "0" for a negative size; below 1024 the count left-aligned in four places,
// a blank and "b."; above, the size in the largest unit up to Tb. that leaves
// it below 1024: from 1000 on as a truncated integer, below as a float of
// precision significant digits (user's decimal separator, no trailing zeros),
// then a blank and the unit. Where rounding to precision digits reaches the
// next power of ten (999.7 at precision 3), the rounded whole number is written.
std::string FormatByteSize(int32_t precision, int64_t size);

}  // namespace qel
