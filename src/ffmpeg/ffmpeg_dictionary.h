#pragma once
// AVDictionary: FFmpeg's metadata dictionary, an array of key/value pairs of
// zero-terminated UTF-8 texts, each allocated with 16 zero bytes after its
// text (the memory entry points of ffmpeg_memory.h).
//
// The routines take the dictionary by address, and a null dictionary finds
// nothing, as FFmpeg's do. Keys are compared without regard to case unless
// AV_DICT_MATCH_CASE is given.
//
// Thread rules: one dictionary is changed by one thread at a time; readers
// only may share it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ffmpeg/live_objects.h"
#include "rtl/string_list.h"

namespace qel {

inline constexpr int32_t AV_DICT_MATCH_CASE = 1;
inline constexpr int32_t AV_DICT_IGNORE_SUFFIX = 2;  // the key matches every key that starts with it
inline constexpr int32_t AV_DICT_DONT_OVERWRITE = 16;

struct AVDictionaryEntry {
  char* key;
  char* value;

  // The live object the value names ("TFoo.$1A", see live_objects.h): true
  // with obj set when the value starts with class_name (any class when
  // empty) and names a live object of the class it says.
  bool get_class_instance(std::shared_ptr<TLiveObject>& obj, std::string_view class_name = {}) const;
  // The same with the class given by type: the object must be a T.
  template <class T>
  bool get_class_instance(std::shared_ptr<T>& obj) const {
    std::shared_ptr<TLiveObject> found;
    if (!get_class_instance(found)) return false;
    obj = std::dynamic_pointer_cast<T>(found);
    return obj != nullptr;
  }
};

struct AVDictionary {
  int32_t count;
  AVDictionaryEntry* elems;
};

// A new empty dictionary (null when memory is missing), and its release with
// every key and value (the reference is set to null).
AVDictionary* av_dict_alloc();
void av_dict_free(AVDictionary** dict);

// The first entry whose key matches, or null. An empty key with
// AV_DICT_IGNORE_SUFFIX matches every entry (the first is returned).
AVDictionaryEntry* metadata_get(const AVDictionary* dict, std::string_view key, int32_t flags);
// The value of the first match; false (value untouched) when there is none.
bool metadata_get(const AVDictionary* dict, std::string_view key, std::string& value, int32_t flags);
std::string metadata_getstring(const AVDictionary* dict, std::string_view key, std::string_view def, int32_t flags);
// Sets key to value: a null value removes the entry; an existing one keeps
// its value under AV_DICT_DONT_OVERWRITE (false). False without a dictionary
// or key, or when memory is missing (the dictionary is then unchanged).
bool metadata_set(AVDictionary* dict, std::string_view key, const char* value, int32_t flags);
// Each entry into S in order: "name=value" pairs for keys without ".", a
// line of its own for a key without value, and for keys with "." the line
// key=value with the value read as an integer attached as its object.
void build_stringlist(const AVDictionary* dict, TStringList& S);

}  // namespace qel
