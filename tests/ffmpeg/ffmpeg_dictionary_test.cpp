/*
 * Pins what the string dictionary does on lookup, set, removal and export to a string list, and
 * how a value that names a live object is resolved. Each test fills its own TDict, and the order
 * of the sets matters, because prefix lookups and the exported lines follow the stored order.
 * metadata_set answers false for a refused change, and the tests then read the dictionary again to
 * see that the old content is still there.
 */
#include "ffmpeg/ffmpeg_dictionary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ffmpeg/live_objects.h"
#include "ffmpeg_test_support.h"
#include "support/test_data.h"

using namespace qel;

namespace {

// A dictionary that frees itself.
struct TDict {
  // The dictionary must exist before the first set, as metadata_set refuses a null one.
  TDict() : d(av_dict_alloc()) {}
  ~TDict() { av_dict_free(&d); }
  AVDictionary* d;
};

// The two classes add nothing to their base, so only the type tells a TFoo from a TBar in the
// lookups below.
class TFoo : public TLiveObject {};
class TBar : public TLiveObject {};

}  // namespace

TEST(FfmpegDictionary, LookupByCaseAndPrefix) {
  // "title" goes in before "Titan", so a prefix "tit" that ignores case stops at "title". With
  // case matched, "Tita" passes over "title" and finds "Titan". The suffix flag forgives extra
  // letters in the stored key, not in the one asked for, so "titles" finds nothing.
  TDict dict;
  ASSERT_TRUE(metadata_set(dict.d, "title", "Movie", 0));
  ASSERT_TRUE(metadata_set(dict.d, "Titan", "moon", 0));
  ASSERT_TRUE(metadata_set(dict.d, "année", "2024", 0));
  struct {
    const char* key;
    int32_t flags;
    const char* value;  // null: no match
  } rows[] = {
      {"title", 0, "Movie"},
      {"Title", 0, "Movie"},
      {"Title", AV_DICT_MATCH_CASE, nullptr},
      {"tit", 0, nullptr},
      {"tit", AV_DICT_IGNORE_SUFFIX, "Movie"},
      {"TIT", AV_DICT_IGNORE_SUFFIX | AV_DICT_MATCH_CASE, nullptr},
      {"Tita", AV_DICT_IGNORE_SUFFIX | AV_DICT_MATCH_CASE, "moon"},
      {"ANNÉE", 0, "2024"},
      {"titles", AV_DICT_IGNORE_SUFFIX, nullptr},
      {"", 0, nullptr},
      {"", AV_DICT_IGNORE_SUFFIX, "Movie"},  // every key starts with "": the first
  };
  // The output starts with a known text, so a miss that writes to it fails the test too.
  for (const auto& row : rows) {
    std::string value = "untouched";
    const bool found = metadata_get(dict.d, row.key, value, row.flags);
    EXPECT_EQ(found, row.value != nullptr) << row.key << " " << row.flags;
    EXPECT_EQ(value, row.value ? row.value : "untouched") << row.key << " " << row.flags;
  }
  EXPECT_EQ(metadata_get(nullptr, "title", 0), nullptr);
  EXPECT_EQ(metadata_getstring(dict.d, "none", "fallback", 0), "fallback");
  EXPECT_EQ(metadata_getstring(dict.d, "TITLE", "fallback", 0), "Movie");
}

TEST(FfmpegDictionary, SetReplacesRemovesAndKeeps) {
  TDict dict;
  EXPECT_FALSE(metadata_set(nullptr, "a", "1", 0));
  EXPECT_FALSE(metadata_set(dict.d, "", "1", 0));
  // A null value asks for removal, which answers false when the key is absent.
  EXPECT_FALSE(metadata_set(dict.d, "a", nullptr, 0)) << "nothing to remove";
  ASSERT_TRUE(metadata_set(dict.d, "a", "1", 0));
  ASSERT_TRUE(metadata_set(dict.d, "b", "2", 0));
  ASSERT_TRUE(metadata_set(dict.d, "c", "3", 0));
  // The key is matched without case, so "B" meets the stored "b" and the flag keeps "2".
  EXPECT_FALSE(metadata_set(dict.d, "B", "two", AV_DICT_DONT_OVERWRITE));
  EXPECT_EQ(metadata_getstring(dict.d, "b", "", 0), "2");
  ASSERT_TRUE(metadata_set(dict.d, "B", "a much longer second value", 0));
  EXPECT_EQ(metadata_getstring(dict.d, "b", "", 0), "a much longer second value");
  EXPECT_STREQ(dict.d->elems[1].key, "b") << "the key keeps its spelling";
  const AVDictionaryEntry* entry = metadata_get(dict.d, "b", 0);
  // The 16 bytes are counted from the terminator: that one and 15 zeros after it, which must
  // belong to the block even after a replacement.
  EXPECT_EQ(std::string(entry->value + std::strlen(entry->value), 16), std::string(16, '\0'));
  // Removing the first entry must keep the order of the rest: "b" moves from 1 to 0 and "c" from 2
  // to 1.
  ASSERT_TRUE(metadata_set(dict.d, "a", nullptr, 0));
  ASSERT_EQ(dict.d->count, 2);
  EXPECT_STREQ(dict.d->elems[0].key, "b");
  EXPECT_STREQ(dict.d->elems[1].key, "c");

  // Memory running out on the way leaves the dictionary as it was.
  {
    test::TFailingAllocations failing(1);  // the array grows, the key copy fails
    EXPECT_FALSE(metadata_set(dict.d, "d", "4", 0));
  }
  {
    // Here not even one allocation succeeds, so the old value may be given up only once the new
    // copy exists.
    test::TFailingAllocations failing(0);
    EXPECT_FALSE(metadata_set(dict.d, "b", "5", 0));
  }
  EXPECT_EQ(dict.d->count, 2);
  EXPECT_EQ(metadata_getstring(dict.d, "b", "", 0), "a much longer second value");
}

TEST(FfmpegDictionary, StringList) {
  TDict dict;
  metadata_set(dict.d, "artist", "Someone", 0);
  metadata_set(dict.d, "empty", "", 0);
  metadata_set(dict.d, "track.number", "12", 0);
  metadata_set(dict.d, "track.name", "x", 0);
  TStringList list;
  list.Add("artist=old");
  list.Add("track.number=1");
  // Names already in the list are updated where they stand, and the others are appended in
  // dictionary order. The object slot beside each line takes the value as a number, 12 for "12".
  build_stringlist(dict.d, list);
  EXPECT_EQ(test::Lines(list),
            (std::vector<std::string>{"artist=Someone", "track.number=12", "empty", "track.name=x"}));
  EXPECT_EQ(list.Objects(1), 12);
  EXPECT_EQ(list.Objects(3), 0) << "not a number";
}

// A value names an object by a number the registry gave it, never by its
// address: forged, stale and mistyped texts find nothing.
TEST(FfmpegDictionary, ClassInstancesComeFromTheLiveRegistry) {
  auto foo = MakeLiveObject<TFoo>();
  auto bar = MakeLiveObject<TBar>();
  const std::string foo_text = foo->ReferenceText();
  // rfind from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(foo_text.rfind("TFoo.$", 0), 0u) << foo_text;

  TDict dict;
  metadata_set(dict.d, "owner", foo_text.c_str(), 0);
  const AVDictionaryEntry* entry = metadata_get(dict.d, "owner", 0);
  std::shared_ptr<TLiveObject> found;
  EXPECT_TRUE(entry->get_class_instance(found));
  EXPECT_EQ(found, foo);
  EXPECT_TRUE(entry->get_class_instance(found, "TFoo"));
  EXPECT_FALSE(entry->get_class_instance(found, "TBar"));
  std::shared_ptr<TFoo> typed;
  EXPECT_TRUE(entry->get_class_instance(typed));
  EXPECT_EQ(typed, foo);
  std::shared_ptr<TBar> wrong;
  EXPECT_FALSE(entry->get_class_instance(wrong));

  // Keeps the text from ".$" on, so that a TFoo name can be joined to the number of a TBar.
  const std::string bar_number = bar->ReferenceText().substr(bar->ReferenceText().find(".$"));
  char address[32];
  std::snprintf(address, sizeof address, "TFoo.$%llX",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(foo.get())));
  for (const std::string& text :
       {std::string("TFoo") + bar_number,  // another object's number
        std::string(address), std::string("TFoo.$0"), std::string("TFoo.$"), std::string("TFoo.$12G"),
        std::string("TFoo"), std::string("TFoo.$FFFFFFFFFFFFFFFFF")}) {
    // The set replaces the value, so the entry is looked up afresh instead of reusing the earlier
    // pointer.
    metadata_set(dict.d, "owner", text.c_str(), 0);
    EXPECT_FALSE(metadata_get(dict.d, "owner", 0)->get_class_instance(found)) << text;
  }

  metadata_set(dict.d, "owner", foo_text.c_str(), 0);
  // The registry must not keep the object alive. Every shared pointer to it has to go first, since
  // one left in found or typed would let the lookup succeed.
  foo.reset();
  found.reset();
  typed.reset();
  EXPECT_FALSE(metadata_get(dict.d, "owner", 0)->get_class_instance(found)) << "a freed object is gone";
}
