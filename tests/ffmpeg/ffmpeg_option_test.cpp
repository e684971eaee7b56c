/*
 * Checks how the options of a settings record are read, written and described as text, then parses
 * rate-control overrides and looks up format names. The fixture puts one record back to its
 * defaults before each of its tests and reaches it through the options' own set_value and
 * get_value, so a test either assigns a field and checks the text, or sets a text and checks the
 * field. Signed values build on what the field already holds, which is why the tables restore the
 * field before each row. Defaults matter as well, since a field at its default reads as an empty
 * text unless the default is asked for.
 */
#include "ffmpeg/ffmpeg_option.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <set>
#include <string>

#include "ffmpeg/ffmpeg_format_names.h"
#include "ffmpeg/ffmpeg_memory.h"
#include "option_fixture.h"
#include "rtl/exceptions.h"

using namespace qel;

namespace {

// Settings at their defaults, texts and blobs freed at the end.
class Options : public ::testing::Test {
 protected:
  void SetUp() override {
    // Zeroing comes first: it leaves name, blob and object null, so TearDown can free texts a test
    // never set. The values assigned below agree with the defaults the options declare, for
    // example level 5 and size 640x480.
    std::memset(&s_, 0, sizeof s_);
    s_.cls = &test::kSettingsClass;
    s_.level = 5;
    s_.ratio = 1;
    s_.gain = 0.5f;
    s_.aspect = {1, 1};
    s_.sample = 1;
    s_.size_w = 640;
    s_.size_h = 480;
    s_.rate = {25, 1};
  }
  void TearDown() override {
    av_freep(&s_.name);
    av_freep(&s_.blob);
  }
  // False means the text was refused; the tests for refused values also check that the field kept
  // what it had.
  bool Set(const char* option, const char* value) { return test::Option(option).set_value(&s_, value); }
  // Without include_default, "" can mean that the field is at its default, so a test that wants to
  // see a default has to pass true.
  std::string Get(const char* option, bool include_default = false) {
    return test::Option(option).get_value(&s_, include_default);
  }

  test::TSettings s_;
};

// Exists for its class name, which is the text the object option returns.
class TSomething : public TLiveObject {};

TEST_F(Options, FlagsByConstants) {
  // With a = 1 and b = 2, the value 3 differs from the default 0 in both bits and gives "+a+b".
  // Asking for the default too also lists the constants that are not set, hence "+a-b" for 1.
  s_.flags = 3;
  EXPECT_EQ(Get("flags"), "+a+b");
  s_.flags = 1;
  EXPECT_EQ(Get("flags"), "+a");
  EXPECT_EQ(Get("flags", true), "+a-b");
  s_.flags = 4;
  EXPECT_EQ(Get("flags"), "0x00000004") << "no constant differs from the default";
  s_.flags = 0;
  EXPECT_EQ(Get("flags"), "") << "the default";

  // A term without a sign replaces the flags, "+" sets bits and "-" clears them. Signs multiply:
  // "--a" on 5 sets bit 1, which 5 already has, and "+-b" on 0 clears a bit that is not there.
  struct {
    uint32_t before;
    const char* text;
    uint32_t after;
  } rows[] = {
      {1, "+b", 3},  {1, "-a", 0},  {1, "a", 1},   {3, "+a-b", 1}, {0, "all", 0xFFFFFFFF}, {0, "0x10", 16},
      {5, "--a", 5}, {0, "a+b", 3}, {0, "+-b", 0}, {2, "none", 0}, {0, "b c", 2},  // a space ends the value
      {0, "a;b", 1},
  };
  for (const auto& row : rows) {
    s_.flags = row.before;
    EXPECT_TRUE(Set("flags", row.text)) << row.text;
    EXPECT_EQ(s_.flags, row.after) << row.text;
  }
  // A sign with no name after it, or spaces alone, leaves nothing to apply, so the text is
  // refused.
  EXPECT_FALSE(Set("flags", "+"));
  EXPECT_FALSE(Set("flags", "   "));
}

TEST_F(Options, NumbersAsText) {
  // The ends of the range 0 to 100 print as words, 90 prints as the constant "high" of the
  // option's unit, and a number with no name prints as digits.
  s_.level = 100;
  EXPECT_EQ(Get("level"), "max");
  s_.level = 0;
  EXPECT_EQ(Get("level"), "min");
  s_.level = 90;
  EXPECT_EQ(Get("level"), "high");
  s_.level = 42;
  EXPECT_EQ(Get("level"), "42");
  s_.ratio = 2.5;
  EXPECT_EQ(Get("ratio"), "2.500");
  // The upper limit of gain is 10, so it prints as "max"; other fractions get three decimals.
  s_.gain = 10;
  EXPECT_EQ(Get("gain"), "max");
  s_.gain = 0.25f;
  EXPECT_EQ(Get("gain"), "0.250");
}

// A number's value is a row of terms: without a sign a term sets the value,
// "+" adds it, "-" subtracts it.
TEST_F(Options, NumbersAreSignedTerms) {
  // Unsigned rows ignore the 33, signed ones count from it: "-high" is 33 - 90 = -57. That result
  // also shows that the option's range of 0 to 100 does not bound what can be set. "0x1e-5" is 30
  // - 5 = 25, as the "e" there is a digit.
  struct {
    const char* text;
    int32_t level;  // from 33
  } rows[] = {
      {"5", 5},
      {"+5", 38},
      {"-1", 32},
      {"--1", 34},
      {"+-1", 32},
      {"- -1", 34},
      {"2*8", 16},
      // the words and the unit's constants
      {"max", 100},
      {"min", 0},
      {"default", 5},
      {"none", 0},
      {"all", -1},
      {"high", 90},
      {"-high", -57},
      {"max-1", 99},
      {"high+1", 91},
      {"min+3", 3},
      // each term truncated, then applied
      {"2.9", 2},
      {"-2.9", 31},
      // what the evaluator cannot read is the default
      {"abc", 5},
      {"+abc", 38},
      {"\" 7 \"", 7},
      // an exponent's sign is no term's; hexadecimal digits have no exponent
      {"1e3-1", 999},
      {"1e-5", 0},
      {"0x1e-5", 25},
      // a space, ";", an empty term or NaN ends the value
      {"1 +2", 1},
      {"5;+1", 5},
      {"5+", 5},
      {"5+nan", 5},
  };
  for (const auto& row : rows) {
    s_.level = 33;
    EXPECT_TRUE(Set("level", row.text)) << row.text;
    EXPECT_EQ(s_.level, row.level) << row.text;
  }
  // Nothing to apply, or a term or result beyond the field: the value is
  // refused as a whole.
  for (const char* bad : {"", "+", "nan", "1e10", "-3e9", "1/0", "2147483647+1", "0-2147483647-2"}) {
    // Restoring 33 makes a partly applied value visible: in "2147483647+1" the first term fits by
    // itself and only the sum is too large.
    s_.level = 33;
    EXPECT_FALSE(Set("level", bad)) << bad;
    EXPECT_EQ(s_.level, 33) << bad;
  }

  // Doubles keep their fractions and follow the same sign rule: "-.5e-1" is 1 - 0.05 = 0.95, and
  // "-(2-3)" subtracts -1 from 1, which gives 2.
  struct {
    const char* text;
    double ratio;  // from 1
  } doubles[] = {
      {"1e-5", 1e-5},
      {"2.5E+3", 2500},
      {"+1e-5", 1.00001},
      {"-.5e-1", 0.95},
      {"2*1e-5", 2e-5},
      {"1e-5-1", 1e-5 - 1},
      {"3-1", 2},
      {"1/8", 0.125},
      {"max", DBL_MAX},
      {"-1", 0},
      // signs inside a term's expression are its own, not term separators
      {"2*-3", -6},
      {"(-3)", -3},
      {"abs(-3)", 3},
      {"max(-1,2)", 2},
      {"-(2-3)", 2},
      {"4/-2+1", -1},
  };
  for (const auto& row : doubles) {
    s_.ratio = 1;
    EXPECT_TRUE(Set("ratio", row.text)) << row.text;
    EXPECT_DOUBLE_EQ(s_.ratio, row.ratio) << row.text;
  }

  // 64-bit integers add and subtract exactly, up to both ends of the range.
  EXPECT_TRUE(Set("big", "2^62"));
  EXPECT_EQ(s_.big, int64_t{1} << 62);
  // The sum is 2^63 - 1, which a double cannot hold, so it comes out right only if the terms are
  // added as integers. From here on the signed texts build on the value left by the line before.
  EXPECT_TRUE(Set("big", "2^62-1+2^62"));
  EXPECT_EQ(s_.big, INT64_MAX);
  EXPECT_FALSE(Set("big", "+1"));
  EXPECT_EQ(s_.big, INT64_MAX);
  // Starting at 2^63 - 1, the steps give 2^63 - 2, then -2, then -1. The term 2^63 is itself
  // beyond the positive range, yet subtracting it is allowed because each result fits.
  EXPECT_TRUE(Set("big", "-1-2^63+1"));
  EXPECT_EQ(s_.big, -1);
  EXPECT_TRUE(Set("big", "0-2^63"));
  EXPECT_EQ(s_.big, INT64_MIN);
  // 2^63 is one above the largest value and the next text is one below the smallest; both leave
  // the field as it was.
  EXPECT_FALSE(Set("big", "2^63"));
  EXPECT_FALSE(Set("big", "0-2^63-1"));
  EXPECT_EQ(s_.big, INT64_MIN);

  // These fractions are exact in binary, so the floats can be compared for equality.
  EXPECT_TRUE(Set("gain", "1/8"));
  EXPECT_EQ(s_.gain, 0.125f);
  EXPECT_TRUE(Set("gain", "+1"));
  EXPECT_EQ(s_.gain, 1.125f);
  EXPECT_TRUE(Set("aspect", "0.75"));
  EXPECT_EQ(Get("aspect"), "3/4");
  // 3/4 + 1/4 is 1/1, the default of aspect, so the default has to be asked for to see it.
  EXPECT_TRUE(Set("aspect", "+1/4"));
  EXPECT_EQ(Get("aspect", true), "1/1");
}

// A text or binary value set again replaces the block of the one before:
// one block a field, whatever was set in between.
TEST_F(Options, TextsAndBinariesSetAgainFreeTheValueTheyReplace) {
  // Created before the first value is set, so that it counts every block. Here it makes nothing
  // fail; the two blocks alive at the end are the last name and the last blob.
  test::TFailingAllocations allocations(-1);
  for (const char* v : {"first", "second", "\"third\""}) EXPECT_TRUE(Set("name", v));
  for (const char* v : {"00", "0102", "ABCDEF"}) EXPECT_TRUE(Set("blob", v));
  EXPECT_STREQ(s_.name, "third");
  EXPECT_EQ(s_.blob_size, 3);
  EXPECT_EQ(allocations.Live(), 2u);
}

TEST_F(Options, TextsBinariesAndTheRest) {
  // Spaces outside the quotes and the quotes themselves are dropped, while the space inside is
  // kept.
  EXPECT_TRUE(Set("name", "  \"hello world\" "));
  EXPECT_STREQ(s_.name, "hello world");
  EXPECT_EQ(Get("name"), "hello world");

  EXPECT_TRUE(Set("blob", "DEADbeef"));
  ASSERT_EQ(s_.blob_size, 4);
  EXPECT_EQ(s_.blob[0], 0xDE);
  EXPECT_EQ(Get("blob"), "DEADBEEF");
  // Two digits make a byte, so "AB" is stored and the single "C" is dropped. "zz" has no readable
  // pair and is refused.
  EXPECT_TRUE(Set("blob", "ABC")) << "what can be read";
  EXPECT_EQ(s_.blob_size, 1);
  EXPECT_FALSE(Set("blob", "zz"));
  EXPECT_EQ(s_.blob_size, 1) << "a value refused leaves the one set";

  EXPECT_EQ(Get("pix", true), "yuv420p");
  s_.pix = 3;
  EXPECT_EQ(Get("pix"), "bgr24");
  // A number without a format still reads as a text, with no error raised.
  s_.pix = 999;
  EXPECT_EQ(Get("pix"), "*invalid*");
  s_.sample = 8;
  EXPECT_EQ(Get("sample"), "fltp");
  EXPECT_EQ(Get("sample"), "fltp");
  EXPECT_EQ(Get("size"), "") << "at its default";
  EXPECT_EQ(Get("size", true), "640x480");
  s_.rate = {30000, 1001};
  EXPECT_EQ(Get("rate"), "30000/1001");
  EXPECT_EQ(Get("object", true), "nil");
  // The record only points at this object: TearDown frees name and blob, nothing else.
  TSomething thing;
  s_.object = &thing;
  EXPECT_EQ(Get("object"), "TSomething");

  EXPECT_EQ(Get("a", true), "") << "a constant has no value";
  EXPECT_FALSE(Set("a", "1"));
  // Unlike the constant above, which returns false, this raises.
  EXPECT_THROW(Set("pix", "rgb24"), EAssertionFailed) << "not settable from text";
}

TEST_F(Options, OptionsByName) {
  // Spaces around the name and the "=" are ignored, but the name must match whole and in case, and
  // the "=" must be there.
  EXPECT_TRUE(test::Option("level").set_option(&s_, " level = 9"));
  EXPECT_EQ(s_.level, 9);
  EXPECT_FALSE(test::Option("level").set_option(&s_, "Level=3"));
  EXPECT_FALSE(test::Option("level").set_option(&s_, "level"));
  EXPECT_FALSE(test::Option("level").set_option(&s_, "levels=3"));
  EXPECT_EQ(s_.level, 9);
  EXPECT_EQ(test::Option("level").get_option(&s_, false), "level=9");
  s_.level = 5;
  EXPECT_EQ(test::Option("level").get_option(&s_, false), "");
  EXPECT_EQ(test::Option("level").get_option(&s_, true), "level=5");
}

TEST(FfmpegOptions, Descriptions) {
  // The parts come in a fixed order: name, type, default, range, help, flags. A part with nothing
  // to tell is left out, such as the zero default of flags or the range of big.
  struct {
    const char* option;
    const char* text;
  } rows[] = {
      {"flags", "'flags' <flags> - what to do {E...V.}"},
      {"a", "'a' <flag of f>=0x00000001 {......}"},
      {"level", "'level' <integer>=5 [0..100] - quality level {......}"},
      {"big", "'big' <int64>=0 {......}"},
      {"ratio", "'ratio' <double>=1 {...A..}"},
      {"gain", "'gain' <float>=0.5 [0..10] {......}"},
      {"name", "'name' <string>=\"none\" {......}"},
      {"aspect", "'aspect' <avrationnal>=1 [0..10] {......}"},
      {"blob", "'blob' <binary> {......}"},
      {"pix", "'pix' <pixel format>=yuv420p {......}"},
      {"sample", "'sample' <sample format>=s16 {......}"},
      {"size", "'size' <image size>=640x480 {......}"},
      {"rate", "'rate' <video rate>=25 {......}"},
      {"object", "'object' <Tobject> {.....S}"},
  };
  for (const auto& row : rows) EXPECT_EQ(test::Option(row.option).getdescription(), row.text) << row.option;
  EXPECT_EQ(test::kSettingsOptions[std::size(test::kSettingsOptions) - 1].getdescription(), "");

  // Works on a copy, so the table shared by the other tests keeps its default. 6 is shown in
  // hexadecimal, and a NaN default further down is left out.
  AVOption flags_with_default = test::Option("flags");
  flags_with_default.default_val.dbl = 6;
  EXPECT_EQ(flags_with_default.getdescription(), "'flags' <flags>=0x00000006 - what to do {E...V.}");
  AVOption unset_default = test::Option("level");
  unset_default.default_val.dbl = NAN;
  EXPECT_EQ(unset_default.getdescription(), "'level' <integer> - quality level {......}");
}

TEST(FfmpegOptions, Limits) {
  EXPECT_TRUE(test::Option("level").has_limit());
  EXPECT_FALSE(test::Option("big").has_limit());
  EXPECT_FALSE(test::Option("ratio").has_limit());
  EXPECT_TRUE(test::Option("gain").has_limit());
  EXPECT_TRUE(test::Option("aspect").has_limit());
  EXPECT_FALSE(test::Option("name").has_limit());
  // Bounds equal to the whole int32 range restrict nothing, so they do not count as a limit, while
  // 0 to 100 on the same option does.
  AVOption full = test::Option("level");
  full.min = -2147483648.0;
  full.max = 2147483647.0;
  EXPECT_FALSE(full.has_limit());
}

TEST(FfmpegOptions, RateControlOverrides) {
  // One override written three ways: named fields in any order and case, with a comma or a point
  // for decimals, or the four values by position in parentheses.
  const RcOverride a = RcOverride::FromText("start_frame=10 end_frame=20 qscale=5 quality_factor=0,5");
  const RcOverride b = RcOverride::FromText("(10, 20, 5, 0.5)");
  const RcOverride c = RcOverride::FromText("QSCALE=  5 End_Frame=20 quality_factor=0.5 start_frame=10");
  for (const RcOverride& r : {a, b, c}) {
    EXPECT_EQ(r.start_frame, 10);
    EXPECT_EQ(r.end_frame, 20);
    EXPECT_EQ(r.qscale, 5);
    EXPECT_EQ(r.quality_factor, 0.5f);
  }
  EXPECT_EQ(a.AsString_explicit(), "start_frame=10 end_frame=20 qscale=5 quality_factor=0.500");
  EXPECT_EQ(std::string(a), a.AsString_explicit());
  EXPECT_EQ(a.AsString_implicit(), "(10, 20, 5, 0.50)");
  // A field that is missing or has no readable number stays 0.
  const RcOverride missing = RcOverride::FromText("qscale=x3");
  EXPECT_EQ(missing.start_frame, 0);
  EXPECT_EQ(missing.qscale, 0);
  const RcOverride huge = RcOverride::FromText("start_frame=99999999999999999999 (");
  EXPECT_EQ(huge.start_frame, 0) << "the parenthesised form is read";
  // Without the parenthesis the same digits are read as a named field and stop at the largest
  // int32.
  const RcOverride big = RcOverride::FromText("start_frame=99999999999999999999");
  EXPECT_EQ(big.start_frame, INT32_MAX);
}

TEST(FfmpegFormatNames, Tables) {
  std::set<int32_t> numbers;
  std::set<std::string> names;
// The format lists apply this macro to each number and name. Sets drop duplicates, so a full count
// proves that neither repeats.
#define QEL_COLLECT(number, name) \
  numbers.insert(number);         \
  names.insert(name);
  QEL_FFMPEG_PIXEL_FORMATS(QEL_COLLECT)
  EXPECT_EQ(numbers.size(), 144u);
  EXPECT_EQ(names.size(), 144u) << "names are unique";
  // Emptied so that the pixel formats do not add to the second count.
  numbers.clear();
  names.clear();
  QEL_FFMPEG_SAMPLE_FORMATS(QEL_COLLECT)
  EXPECT_EQ(numbers.size(), 11u);
  EXPECT_EQ(names.size(), 11u);
#undef QEL_COLLECT
  // -1 to 111 is 113 numbers and 291 to 321 is 31, together the 144 counted above; the rows test
  // both edges of the gap.
  struct {
    int32_t number;
    const char* name;
  } rows[] = {{-1, "none"},       {0, "yuv420p"},    {3, "bgr24"},      {111, "xyz12be"}, {112, "*invalid*"},
              {290, "*invalid*"}, {291, "rgba64be"}, {320, "yuvj411p"}, {321, "nb"},      {-2, "*invalid*"}};
  for (const auto& row : rows) EXPECT_STREQ(PixelFormatName(row.number), row.name) << row.number;
  EXPECT_STREQ(SampleFormatName(-1), "none");
  EXPECT_STREQ(SampleFormatName(9), "dblp");
  EXPECT_STREQ(SampleFormatName(10), "*invalid*");
}

}  // namespace
