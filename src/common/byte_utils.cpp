/*
 * Writes a byte count as a short text with a unit word and holds the table that may replace those
 * words. Readers copy the table's shared pointer under the mutex and look words up after releasing
 * it, so a table swapped out meanwhile lives on until its last reader lets go.
 */
#include "common/byte_utils.h"

#include <cmath>
#include <mutex>

#include "rtl/format.h"
#include "rtl/math.h"

namespace qel {

namespace {
std::mutex& TableLock() {
  static std::mutex m;
  return m;
}
std::shared_ptr<const TTranslationTable>& TableRef() {
  static std::shared_ptr<const TTranslationTable> table;
  return table;
}
}  // namespace

void SetTranslationTable(std::shared_ptr<const TTranslationTable> table) {
  std::lock_guard<std::mutex> lock(TableLock());
  TableRef() = std::move(table);
}

std::shared_ptr<const TTranslationTable> TranslationTable() {
  std::lock_guard<std::mutex> lock(TableLock());
  return TableRef();
}

std::string LocalisedUnitWord(std::string_view word) {
  const std::shared_ptr<const TTranslationTable> table = TranslationTable();
  if (table)
    if (const TTranslationEntry* e = StringHashLookup(*table, word); e && e->translated) return e->text;
  return std::string(word);
}

std::string FormatByteSize(int32_t precision, int64_t size) {
  if (size < 0) return "0";
  if (size < 1024) return Format("%-4u %s", size, LocalisedUnitWord("b."));
  static const char* const kUnits[] = {"Kb.", "Mb.", "Gb.", "Tb."};
  double value = static_cast<double>(size) / 1024;
  int unit = 0;
  // Stops at the last unit, so larger sizes stay in Tb. however big the number grows. 1572864
  // bytes start as 1536 Kb. and take one step to 1.5 Mb.
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  const std::string word = LocalisedUnitWord(kUnits[unit]);
  if (value >= 1000) return Format("%u %s", Trunc(value), word);
  std::string number = FloatToStrF(value, TFloatFormat::ffGeneral, precision, 0);
  // The general form turns scientific when rounding adds a digit; a byte size
  // reads better as the whole number it rounded to.
  if (number.find('E') != std::string::npos) number = FloatToStrF(value, TFloatFormat::ffFixed, 18, 0);
  return number + " " + word;
}

}  // namespace qel
