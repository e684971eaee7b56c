#pragma once
// Pascal's TStringList: an ordered list of texts, each with an attached
// object (an integer tag or a pointer the list does not own).
//
// - Name/value items "name=value": IndexOfName/Values find the first item
//   whose name matches (case-insensitive unless CaseSensitive).
// - Sorted lists keep their order on Add; Duplicates says what Add does with
//   an equal text (ignore: returns the existing index, accept, error: raises
//   EStringListError "String list does not allow duplicates"). Insert and Put
//   on a sorted list raise "Operation not allowed on sorted list". Sorting is
//   stable.
// - DelimitedText joins items with Delimiter; an item holding a character
//   <= ' ', QuoteChar or Delimiter is quoted with inner quotes doubled. Setting
//   it splits at Delimiter and, unless StrictDelimiter, at blanks too, honouring
//   quotes. CommaText is the same with ',' and '"'.
// - Text joins items with LineBreak (CR LF); setting it splits at CR LF, LF or CR.
// Not synchronised.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList {
 public:
  struct Item {
    std::string text;
    intptr_t object = 0;
  };

  TStringList() = default;
  explicit TStringList(bool sorted, TDuplicates duplicates = TDuplicates::dupIgnore, bool case_sensitive = false);

  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  // Indexes outside the list raise EStringListError "List index out of bounds (i)".
  const std::string& operator[](int i) const { return Strings(i); }
  const std::string& Strings(int i) const {
    CheckIndex(i);
    return items_[i].text;
  }
  void Put(int i, std::string s);
  intptr_t Objects(int i) const {
    CheckIndex(i);
    return items_[i].object;
  }
  template <typename T>
  T* ObjectAs(int i) const {
    return reinterpret_cast<T*>(Objects(i));
  }
  void PutObject(int i, intptr_t object) {
    CheckIndex(i);
    items_[i].object = object;
  }

  int Add(std::string s) { return AddObject(std::move(s), 0); }
  int AddObject(std::string s, intptr_t object);
  void Append(std::string s) { Add(std::move(s)); }
  void AddStrings(const TStringList& other);
  void Insert(int index, std::string s, intptr_t object = 0);
  void Delete(int index);
  void Clear() { items_.clear(); }
  void Exchange(int a, int b);
  void Move(int from, int to);

  int IndexOf(std::string_view s) const;
  int IndexOfObject(intptr_t object) const;
  // Binary search on a sorted list (linear on an unsorted one); index gets the
  // position found or the insertion position.
  bool Find(std::string_view s, int& index) const;

  int IndexOfName(std::string_view name) const;
  std::string Names(int i) const;
  std::string ValueFromIndex(int i) const;
  std::string Values(std::string_view name) const;
  // Sets name=value (adds it when absent); an empty value deletes the item.
  void SetValue(std::string_view name, std::string_view value);

  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates d) { duplicates_ = d; }
  bool CaseSensitive() const { return case_sensitive_; }
  void SetCaseSensitive(bool cs);
  void Sort();
  void CustomSort(const std::function<int(const TStringList&, int, int)>& compare);

  char Delimiter = ',';
  char QuoteChar = '"';
  char NameValueSeparator = '=';
  bool StrictDelimiter = false;
  std::string LineBreak = "\r\n";

  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view text);
  std::string CommaText() const;
  void SetCommaText(std::string_view text);
  std::string Text() const;
  void SetText(std::string_view text);

  // UTF-8 files; a UTF-8 byte-order mark is skipped on load and written on
  // save when write_bom. False when the file cannot be read or written; a
  // name that is no regular file (a FIFO, a device) is not read.
  bool LoadFromFile(const std::string& path);
  bool SaveToFile(const std::string& path, bool write_bom = false) const;

  // -1, 0, 1 by the list's case rule.
  int CompareStrings(std::string_view a, std::string_view b) const;

  std::vector<Item>::const_iterator begin() const { return items_.begin(); }
  std::vector<Item>::const_iterator end() const { return items_.end(); }

 private:
  void CheckIndex(int i, bool allow_end = false) const;
  std::string Delimited(char delimiter, char quote) const;
  void SetDelimited(std::string_view text, char delimiter, char quote, bool strict);

  std::vector<Item> items_;
  bool sorted_ = false;
  TDuplicates duplicates_ = TDuplicates::dupIgnore;
  bool case_sensitive_ = false;
};

}  // namespace qel
