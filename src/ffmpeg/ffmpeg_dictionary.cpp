/*
 * Keeps a dictionary's entries in one array that grows by one entry at a time and is searched from
 * its start. Lookups and metadata_set share Find, so the first match in array order wins in both.
 * metadata_set allocates the texts, av_dict_free releases them with the array, and
 * build_stringlist copies them into a string list.
 */
#include "ffmpeg/ffmpeg_dictionary.h"

#include <climits>
#include <cstring>

#include "ffmpeg/ffmpeg_memory.h"
#include "rtl/strings.h"

namespace qel {

namespace {

// Whether entry_key matches key: the whole key, or only key's length with
// AV_DICT_IGNORE_SUFFIX; letters folded unless AV_DICT_MATCH_CASE.
bool KeyMatches(std::string_view entry_key, std::string_view key, int32_t flags) {
  const bool prefix = flags & AV_DICT_IGNORE_SUFFIX;
  if (flags & AV_DICT_MATCH_CASE) return prefix ? entry_key.substr(0, key.size()) == key : entry_key == key;
  // Two positions, as letters that fold alike may differ in byte length. With
  // AV_DICT_IGNORE_SUFFIX "lang" finds "Language": the key ends with i at 4 of 8, which only the
  // prefix case accepts.
  size_t i = 0, j = 0;
  while (j < key.size()) {
    if (i >= entry_key.size()) return false;
    if (FoldCase(Utf8Next(entry_key, i)) != FoldCase(Utf8Next(key, j))) return false;
  }
  return prefix || i == entry_key.size();
}

// An empty key matches an entry of an empty key, and with
// AV_DICT_IGNORE_SUFFIX every entry: the first is found.
int32_t Find(const AVDictionary* dict, std::string_view key, int32_t flags) {
  if (!dict) return -1;
  for (int32_t i = 0; i < dict->count; ++i)
    if (KeyMatches(dict->elems[i].key, key, flags)) return i;
  return -1;
}

}  // namespace

// Zeroed memory is already an empty dictionary: count 0 and a null elems.
AVDictionary* av_dict_alloc() { return static_cast<AVDictionary*>(av_mallocz(sizeof(AVDictionary))); }

void av_dict_free(AVDictionary** dict) {
  if (!dict || !*dict) return;
  for (int32_t i = 0; i < (*dict)->count; ++i) {
    av_free((*dict)->elems[i].key);
    av_free((*dict)->elems[i].value);
  }
  av_freep(&(*dict)->elems);
  av_freep(dict);
}

// The result points into elems, so adding or removing an entry can leave it invalid.
AVDictionaryEntry* metadata_get(const AVDictionary* dict, std::string_view key, int32_t flags) {
  const int32_t at = Find(dict, key, flags);
  return at < 0 ? nullptr : &dict->elems[at];
}

bool metadata_get(const AVDictionary* dict, std::string_view key, std::string& value, int32_t flags) {
  const AVDictionaryEntry* entry = metadata_get(dict, key, flags);
  if (!entry) return false;
  value = entry->value ? entry->value : "";
  return true;
}

std::string metadata_getstring(const AVDictionary* dict, std::string_view key, std::string_view def, int32_t flags) {
  std::string value;
  if (!metadata_get(dict, key, value, flags)) return std::string(def);
  return value;
}

bool metadata_set(AVDictionary* dict, std::string_view key, const char* value, int32_t flags) {
  if (!dict || key.empty()) return false;
  // flags take no part in this search: setting "TITLE" where "title" exists changes that entry's
  // value and keeps its key's spelling.
  const int32_t at = Find(dict, key, 0);
  if (at >= 0) {
    AVDictionaryEntry& entry = dict->elems[at];
    if (!value) {
      av_free(entry.key);
      av_free(entry.value);
      // Closes the gap and keeps the order: with 4 entries and at 1, the 2 behind it move up; for
      // the last entry nothing moves.
      std::memmove(&dict->elems[at], &dict->elems[at + 1], sizeof(AVDictionaryEntry) * (dict->count - at - 1));
      --dict->count;
      return true;
    }
    if (flags & AV_DICT_DONT_OVERWRITE) return false;
    char* copy = realloc_padded_text(entry.value, value);
    if (!copy) return false;
    entry.value = copy;
    return true;
  }
  if (!value) return false;
  // Keeps the array's size in bytes within the range of int.
  if (dict->count >= INT_MAX / static_cast<int32_t>(sizeof(AVDictionaryEntry))) return false;
  auto* elems = static_cast<AVDictionaryEntry*>(
      av_realloc(dict->elems, sizeof(AVDictionaryEntry) * (static_cast<size_t>(dict->count) + 1)));
  if (!elems) return false;
  // Stored before the texts are copied: av_realloc may have moved the array, and the old address
  // must not stay in use if a copy fails.
  dict->elems = elems;
  char* key_copy = realloc_padded_text(nullptr, key);
  char* value_copy = key_copy ? realloc_padded_text(nullptr, value) : nullptr;
  if (!value_copy) {
    // The grown array stays as it is; only the count says what it holds.
    av_free(key_copy);
    return false;
  }
  elems[dict->count++] = {key_copy, value_copy};
  return true;
}

void build_stringlist(const AVDictionary* dict, TStringList& S) {
  if (!dict) return;
  for (int32_t i = 0; i < dict->count; ++i) {
    const std::string key = dict->elems[i].key;
    const std::string value = dict->elems[i].value ? dict->elems[i].value : "";
    if (key.find('.') == std::string::npos) {
      if (value.empty())
        S.Add(key);
      else
        S.SetValue(key, value);
      continue;
    }
    // A value that is no number attaches 0. A line already in S under this name is replaced in
    // place, text and object together.
    const intptr_t number = static_cast<intptr_t>(StrToInt64Def(value, 0));
    const int index = S.IndexOfName(key);
    if (index >= 0) {
      S.Put(index, key + "=" + value);
      S.PutObject(index, number);
    } else {
      S.AddObject(key + "=" + value, number);
    }
  }
}

// obj changes only on success; the shared pointer then keeps the object alive for the caller.
bool AVDictionaryEntry::get_class_instance(std::shared_ptr<TLiveObject>& obj, std::string_view class_name) const {
  if (!value) return false;
  std::shared_ptr<TLiveObject> found = ResolveLiveObject(value, class_name);
  if (!found) return false;
  obj = std::move(found);
  return true;
}

}  // namespace qel
