/*
 * Keeps a list of texts, each with an integer object, in insertion order or sorted. CompareStrings
 * is the single definition of equality and order, and Find rests on it: in a sorted list it
 * searches by halves, so every change must keep the items in that order. Adding therefore goes
 * through Find, while edits at a caller's chosen place are refused when sorted. The remaining
 * methods treat items as name and value pairs or convert the whole list to and from delimited
 * text, lines and files.
 */
#include "rtl/string_list.h"

#include <algorithm>
#include <fstream>

#include "rtl/codepage.h"
#include "rtl/exceptions.h"
#include "rtl/regular_file.h"
#include "rtl/strings.h"

namespace qel {

TStringList::TStringList(bool sorted, TDuplicates duplicates, bool case_sensitive)
    : sorted_(sorted), duplicates_(duplicates), case_sensitive_(case_sensitive) {}

// allow_end admits Count() itself, which is a valid place to insert but not to read.
void TStringList::CheckIndex(int i, bool allow_end) const {
  if (i < 0 || i > Count() || (!allow_end && i == Count()))
    throw EStringListError("List index out of bounds (" + std::to_string(i) + ")");
}

int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
  return case_sensitive_ ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

// A new text in a fixed place could break the order that Find's search by halves depends on.
void TStringList::Put(int i, std::string s) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(i);
  items_[i].text = std::move(s);
}

// The duplicates setting counts only in a sorted list; an unsorted one appends whatever it is
// given.
int TStringList::AddObject(std::string s, intptr_t object) {
  if (!sorted_) {
    items_.push_back({std::move(s), object});
    return Count() - 1;
  }
  int index;
  if (Find(s, index)) {
    // The existing entry stays as it is, and the object passed in is dropped.
    if (duplicates_ == TDuplicates::dupIgnore) return index;
    // Find gives the first equal item, so for b in a, b, b, c the index goes from 1 to 3 when
    // duplicates are let in.
    if (duplicates_ == TDuplicates::dupError) throw EStringListError("String list does not allow duplicates");
    // Equal texts keep their order of arrival.
    while (index < Count() && CompareStrings(items_[index].text, s) == 0) ++index;
  }
  items_.insert(items_.begin() + index, Item{std::move(s), object});
  return index;
}

void TStringList::AddStrings(const TStringList& other) {
  for (const Item& it : other.items_) AddObject(it.text, it.object);
}

void TStringList::Insert(int index, std::string s, intptr_t object) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(index, true);
  items_.insert(items_.begin() + index, Item{std::move(s), object});
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
}

void TStringList::Exchange(int a, int b) {
  CheckIndex(a);
  CheckIndex(b);
  std::swap(items_[a], items_[b]);
}

// The target index counts after the removal: moving 0 to 2 in A, B, C, D gives B, C, A, D.
void TStringList::Move(int from, int to) {
  if (from == to) return;
  CheckIndex(from);
  CheckIndex(to);
  Item it = std::move(items_[from]);
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, std::move(it));
}

// Among equal texts the first one is returned, in both modes.
int TStringList::IndexOf(std::string_view s) const {
  if (sorted_) {
    int index;
    return Find(s, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(items_[i].text, s) == 0) return i;
  return -1;
}

int TStringList::IndexOfObject(intptr_t object) const {
  for (int i = 0; i < Count(); ++i)
    if (items_[i].object == object) return i;
  return -1;
}

// On a miss, index is the place where s belongs: its sorted position, or Count() in an unsorted
// list. AddObject inserts there.
bool TStringList::Find(std::string_view s, int& index) const {
  if (!sorted_) {
    for (int i = 0; i < Count(); ++i)
      if (CompareStrings(items_[i].text, s) == 0) {
        index = i;
        return true;
      }
    index = Count();
    return false;
  }
  // First position whose text is not less than s.
  int lo = 0, hi = Count();
  // Everything before lo is less than s, everything from hi on is not. For d in b, d, f: mid 1
  // sets hi to 1, mid 0 sets lo to 1, and the loop ends on d.
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (CompareStrings(items_[mid].text, s) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  index = lo;
  return lo < Count() && CompareStrings(items_[lo].text, s) == 0;
}

// Scans in order even when sorted, because the sort key is the whole line and not the name. Lines
// without a separator are skipped.
int TStringList::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& t = items_[i].text;
    const size_t eq = t.find(NameValueSeparator);
    if (eq != std::string::npos && CompareStrings(std::string_view(t).substr(0, eq), name) == 0) return i;
  }
  return -1;
}

std::string TStringList::Names(int i) const {
  const std::string& t = Strings(i);
  const size_t eq = t.find(NameValueSeparator);
  return eq == std::string::npos ? std::string() : t.substr(0, eq);
}

// Splits at the first separator, so with = the line a=b=c has the value b=c. A line without one
// gives an empty text, the same as an empty value.
std::string TStringList::ValueFromIndex(int i) const {
  const std::string& t = Strings(i);
  const size_t eq = t.find(NameValueSeparator);
  return eq == std::string::npos ? std::string() : t.substr(eq + 1);
}

std::string TStringList::Values(std::string_view name) const {
  const int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

// An empty value removes the entry instead of storing a name with nothing after it.
void TStringList::SetValue(std::string_view name, std::string_view value) {
  const int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  std::string line = std::string(name) + NameValueSeparator + std::string(value);
  if (i < 0) {
    Add(std::move(line));
  } else if (sorted_) {
    // The new text may belong elsewhere in the order, so the line is removed and added afresh. Its
    // object is not carried over, whereas the unsorted branch changes the text alone and keeps it.
    Delete(i);
    Add(std::move(line));
  } else {
    items_[i].text = std::move(line);
  }
}

// Switching on sorts the present items but removes no duplicates among them. Switching off leaves
// the order as it stands.
void TStringList::SetSorted(bool sorted) {
  if (sorted && !sorted_) {
    sorted_ = true;
    Sort();
  }
  sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool cs) {
  if (cs == case_sensitive_) return;
  case_sensitive_ = cs;
  // The comparison has just changed, so the old order may no longer suit Find.
  if (sorted_) Sort();
}

// Stable, so equal texts keep their relative order, as AddObject does for arrivals.
void TStringList::Sort() {
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const Item& a, const Item& b) { return CompareStrings(a.text, b.text) < 0; });
}

// compare receives the list and two indexes into it, and a negative result puts the first before
// the second. If compare raises, the list is unchanged, since items_ is replaced at the very end.
void TStringList::CustomSort(const std::function<int(const TStringList&, int, int)>& compare) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  // Sort a permutation so that the comparison sees the list as it was.
  std::vector<int> order(items_.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
  std::vector<Item> sorted;
  sorted.reserve(items_.size());
  for (int k : order) sorted.push_back(items_[k]);
  items_ = std::move(sorted);
}

std::string TStringList::Delimited(char delimiter, char quote) const {
  // A single empty item would otherwise give an empty result, which SetDelimited reads as no items
  // at all.
  if (Count() == 1 && items_[0].text.empty()) return std::string(2, quote);
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = items_[i].text;
    // Blanks and control characters need quotes because a non-strict read splits items at them.
    const bool needs_quotes = std::any_of(s.begin(), s.end(), [&](char c) {
      return static_cast<unsigned char>(c) <= ' ' || c == quote || c == delimiter;
    });
    if (i > 0) out += delimiter;
    out += needs_quotes ? AnsiQuotedStr(s, quote) : s;
  }
  return out;
}

// Without strict, blanks separate items as the delimiter does: a b,"c,d" gives a, b and c,d. With
// strict, blanks are ordinary characters and the first item is a b.
void TStringList::SetDelimited(std::string_view text, char delimiter, char quote, bool strict) {
  Clear();
  // The delimiter is exempt, so a tab or space can serve as delimiter without being skipped as a
  // blank.
  auto is_blank = [&](char c) { return !strict && static_cast<unsigned char>(c) <= ' ' && c != delimiter; };
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && is_blank(text[i])) ++i;
  while (i < n) {
    std::string item;
    if (text[i] == quote) {
      ++i;
      // A doubled quote stands for one quote character: "x""y" gives x"y. A quote that is never
      // closed takes the rest of the text.
      while (i < n) {
        if (text[i] == quote) {
          if (i + 1 < n && text[i + 1] == quote) {
            item += quote;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
      // Anything up to the next separator belongs to the item as well.
      while (i < n && text[i] != delimiter && !is_blank(text[i])) item += text[i++];
    } else {
      while (i < n && text[i] != delimiter && !is_blank(text[i])) item += text[i++];
    }
    // Adds empty items too, so a,,b gives three. In a sorted list Add places the item by order and
    // applies the duplicates setting.
    Add(std::move(item));
    while (i < n && is_blank(text[i])) ++i;
    if (i < n && text[i] == delimiter) {
      ++i;
      // A trailing delimiter still yields an empty last item.
      if (i >= n) Add(std::string());
      while (i < n && is_blank(text[i])) ++i;
    }
  }
}

std::string TStringList::DelimitedText() const { return Delimited(Delimiter, QuoteChar); }
void TStringList::SetDelimitedText(std::string_view text) { SetDelimited(text, Delimiter, QuoteChar, StrictDelimiter); }
std::string TStringList::CommaText() const { return Delimited(',', '"'); }
void TStringList::SetCommaText(std::string_view text) { SetDelimited(text, ',', '"', false); }

// The last line gets a break as well, which SetText does not turn into an extra item.
std::string TStringList::Text() const {
  std::string out;
  for (const Item& it : items_) {
    out += it.text;
    out += LineBreak;
  }
  return out;
}

// CR, LF and CR LF each end one line. The text a, CR LF, b, LF gives two items, while two breaks
// in a row give an empty item between them.
void TStringList::SetText(std::string_view text) {
  Clear();
  size_t i = 0;
  while (i < text.size()) {
    const size_t e = text.find_first_of("\r\n", i);
    if (e == std::string_view::npos) {
      Add(std::string(text.substr(i)));
      break;
    }
    Add(std::string(text.substr(i, e - i)));
    i = e + 1;
    if (text[e] == '\r' && i < text.size() && text[i] == '\n') ++i;
  }
}

bool TStringList::LoadFromFile(const std::string& path) {
  std::string data;
  // On failure the list is still untouched, because SetText clears it only after the whole file
  // was read.
  if (!ReadRegularFile(path, data)) return false;
  if (data.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0) data.erase(0, kUtf8Bom.size());
  SetText(data);
  return true;
}

// Opening empties an existing file before anything is written. Binary mode keeps the line breaks
// exactly as Text() made them.
bool TStringList::SaveToFile(const std::string& path, bool write_bom) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  if (write_bom) out << kUtf8Bom;
  out << Text();
  // Flushing here brings errors of buffered writes into the result; the destructor would close the
  // file without reporting them.
  return static_cast<bool>(out.flush());
}

}  // namespace qel
