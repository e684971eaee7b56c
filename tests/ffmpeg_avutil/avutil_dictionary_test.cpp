// The library's FFmpeg-compatible dictionary look-up against libavutil's
// av_dict_get, on one dictionary built in both: every key and flag
// combination finds the same entry, or none in both.
//
// Our headers come first: libavutil's flag macros share our constants'
// names (and values).
#include <gtest/gtest.h>

#include <string>

#include "ffmpeg/ffmpeg_dictionary.h"

extern "C" {
#include <libavutil/dict.h>
}

namespace {

TEST(AvutilDictionary, LookupsFindTheEntriesAvDictGetFinds) {
  const char* const entries[][2] = {{"title", "Movie"}, {"Titan", "moon"}, {"track", "7"}, {"t", "short"}};
  qel::AVDictionary* ours = qel::av_dict_alloc();
  ::AVDictionary* theirs = nullptr;
  for (const auto& [key, value] : entries) {
    ASSERT_TRUE(qel::metadata_set(ours, key, value, 0));
    ASSERT_GE(::av_dict_set(&theirs, key, value, 0), 0);
  }
  for (const char* key : {"", "t", "T", "ti", "tit", "Tit", "title", "TITLE", "titles", "Tita", "track", "x"})
    for (const int flags : {0, AV_DICT_MATCH_CASE, AV_DICT_IGNORE_SUFFIX, AV_DICT_MATCH_CASE | AV_DICT_IGNORE_SUFFIX}) {
      const qel::AVDictionaryEntry* mine = qel::metadata_get(ours, key, flags);
      const ::AVDictionaryEntry* found = ::av_dict_get(theirs, key, nullptr, flags);
      ASSERT_EQ(mine != nullptr, found != nullptr) << "'" << key << "' flags " << flags;
      if (found) {
        EXPECT_EQ(std::string(mine->key), found->key) << "'" << key << "' flags " << flags;
      }
    }
  qel::av_dict_free(&ours);
  ::av_dict_free(&theirs);
}

}  // namespace
