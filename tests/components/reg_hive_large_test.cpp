// A large generated hive read through the public interface gives the answers
// that the reader gave before it was made compact (fixtures/large_hive_answers.txt,
// written by that reader), and the write path gives it back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "components/reg_hive.h"
#include "support/reg_hive_generator.h"
#include "support/test_env.h"

namespace qel {
namespace {

constexpr size_t kHiveSize = 3 << 20;
constexpr size_t kSampleEvery = 211;

struct Digest {
  uint64_t h = 14695981039346656037ull;
  void Add(std::string_view s) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    h = (h ^ 0xFF) * 1099511628211ull;  // a separator no text byte can fake
  }
  std::string Text() const {
    char b[20];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(h));
    return b;
  }
};

std::string Printable(std::string_view s) {
  std::string out;
  char b[8];
  for (unsigned char c : s) {
    if (c < 0x20 || c == '\\' || c == '"' || c >= 0x7F) {
      std::snprintf(b, sizeof b, "\\%02x", c);
      out += b;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string HexOf(const std::vector<uint8_t>& data) {
  std::string out;
  char b[4];
  for (uint8_t v : data) {
    std::snprintf(b, sizeof b, "%02x", v);
    out += b;
  }
  return out;
}

// What the public interface answers about a hive: key and value counts and a
// digest of the whole tree, in file order; every kSampleEvery-th key and
// every key of the maker's branch in full.
class Answers {
 public:
  explicit Answers(const RegHive& hive) {
    std::vector<std::string> path;
    Walk(hive.root(), path);
    out_ = "keys " + std::to_string(keys_) + "\nvalues " + std::to_string(values_) + "\ntree " + tree_.Text() + "\n" +
           out_;
  }
  const std::string& text() const { return out_; }

 private:
  void Walk(const RegHiveKey& key, std::vector<std::string>& path) {
    std::string joined;
    for (const std::string& name : path) joined += (joined.empty() ? "" : "\\") + name;
    tree_.Add("K");
    tree_.Add(joined);
    Digest subkeys;
    size_t subkey_count = 0;
    std::string first_subkeys;
    for (const RegHiveKey& sub : key.subkeys()) {
      subkeys.Add(sub.name());
      if (subkey_count++ < 4) first_subkeys += " \"" + Printable(sub.name()) + "\"";
    }
    const bool sample = keys_ % kSampleEvery == 0 || joined.rfind("Software\\QEL", 0) == 0;
    if (sample)
      out_ += "[" + Printable(joined) + "] subkeys " + std::to_string(subkey_count) + " " + subkeys.Text() +
              first_subkeys + "\n";
    ++keys_;
    for (const RegHiveValue& v : key.values()) {
      ++values_;
      tree_.Add(v.name);
      tree_.Add(std::to_string(v.type));
      tree_.Add(std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size()));
      if (sample) out_ += "  \"" + Printable(v.name) + "\" " + std::to_string(v.type) + " " + HexOf(v.data) + "\n";
    }
    for (const RegHiveKey& sub : key.subkeys()) {
      path.emplace_back(sub.name());
      Walk(sub, path);
      path.pop_back();
    }
  }

  size_t keys_ = 0, values_ = 0;
  Digest tree_;
  std::string out_;
};

std::string ReadFixture(const std::string& name) {
  std::ifstream in(test::test_source_dir() + "/fixtures/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first line where two texts differ, for a readable failure.
std::string FirstDifference(const std::string& want, const std::string& got) {
  std::istringstream a(want), b(got);
  std::string x, y;
  for (int line = 1;; ++line) {
    const bool more_a = static_cast<bool>(std::getline(a, x)), more_b = static_cast<bool>(std::getline(b, y));
    if (!more_a && !more_b) return "none";
    if (x != y || more_a != more_b)
      return "line " + std::to_string(line) + ":\n want: " + (more_a ? x : "<end>") +
             "\n got:  " + (more_b ? y : "<end>");
  }
}

class LargeHive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bytes_ = new std::string(test::GenerateRegHive(kHiveSize)); }
  static void TearDownTestSuite() {
    delete bytes_;
    bytes_ = nullptr;
  }
  static const std::string& bytes() { return *bytes_; }

 private:
  static inline std::string* bytes_ = nullptr;
};

TEST_F(LargeHive, GivesTheAnswersOfTheFormerReader) {
  const auto hive = RegHive::Parse(bytes(), RegHiveRoot::kMachine, "system.reg");
  ASSERT_TRUE(hive->problems().empty()) << hive->problems().front();
  const std::string want = ReadFixture("large_hive_answers.txt");
  ASSERT_FALSE(want.empty());
  const std::string got = Answers(*hive).text();
  EXPECT_TRUE(got == want) << FirstDifference(want, got);
}

// Read in stretches on several threads, a hive gives the same tree and the
// same problems, in the same order with the same lines, as read on one (whose
// answers the test above holds to the former reader's). The damaged copy has
// faults in later stretches, and before every other key line a value that
// goes on into it (and swallows it), so that wherever a stretch is begun,
// the key line after it is as likely to be swallowed as not.
using LargeHiveThreads = LargeHive;

TEST_F(LargeHiveThreads, ReadInStretchesGivesTheSameKeysAndProblemsAsReadWhole) {
  const std::string want = Answers(*RegHive::Parse(bytes(), RegHiveRoot::kMachine, "system.reg")).text();
  for (unsigned threads : {2u, 3u, 4u}) {
    const auto hive = RegHive::Parse(bytes(), RegHiveRoot::kMachine, "system.reg", threads);
    ASSERT_TRUE(hive->problems().empty()) << hive->problems().front();
    const std::string got = Answers(*hive).text();
    EXPECT_TRUE(got == want) << threads << " threads: " << FirstDifference(want, got);
  }

  std::string damaged = bytes();
  const std::string trap = "\"trap\"=hex:00,\\\n";
  bool swallow = false;
  for (size_t at = damaged.find("\n[", damaged.size() / 20); at != std::string::npos;
       at = damaged.find("\n[", at + 2)) {
    if ((swallow = !swallow)) {
      damaged.insert(at + 1, trap);
      at += trap.size();
    }
  }
  const std::string garbage = "this is no registry line\n";
  std::vector<size_t> garbage_at;
  for (int percent : {80, 45, 3}) {
    const size_t at = damaged.find("\n\n[", damaged.size() * percent / 100) + 2;  // a key line no value swallows
    damaged.insert(at, garbage);
    garbage_at.insert(garbage_at.begin(), at);
  }
  damaged.insert(damaged.find("\n\n[", damaged.size() * 6 / 10) + 2, "[Software\\\\Unclosed\n");

  const auto whole = RegHive::Parse(damaged, RegHiveRoot::kMachine, "system.reg");
  const std::vector<std::string>& problems = whole->problems();
  const size_t first_line = std::count(damaged.begin(), damaged.begin() + garbage_at[0], '\n') + 1;
  ASSERT_FALSE(problems.empty());
  EXPECT_EQ(problems.front(), "system.reg:" + std::to_string(first_line) + ": unrecognised line");
  EXPECT_GT(std::count_if(problems.begin(), problems.end(),
                          [](const std::string& p) { return p.find("bad hex data") != std::string::npos; }),
            11);
  EXPECT_EQ(std::count_if(problems.begin(), problems.end(),
                          [](const std::string& p) { return p.find("no closing bracket") != std::string::npos; }),
            1);
  const std::string whole_answers = Answers(*whole).text();
  for (unsigned threads : {2u, 3u, 4u}) {
    const auto stretched = RegHive::Parse(damaged, RegHiveRoot::kMachine, "system.reg", threads);
    EXPECT_EQ(stretched->problems(), problems) << threads << " threads";
    const std::string got = Answers(*stretched).text();
    EXPECT_TRUE(got == whole_answers) << threads << " threads: " << FirstDifference(whole_answers, got);
  }
}

TEST_F(LargeHive, IsWrittenBackByteForByteAndKeepsUntouchedKeysThroughAChange) {
  // A key that comes twice is written once, merged; without the second one
  // the whole file comes back as it was read.
  std::string once = bytes();
  const size_t repeat = once.find("\n[SOFTWARE\\\\qel\\\\MERGED]");
  ASSERT_NE(repeat, std::string::npos);
  once.erase(repeat, once.find("\n[", repeat + 1) - repeat);
  auto hive = RegHive::Parse(once, RegHiveRoot::kMachine, "system.reg");
  std::string out, error;
  error = hive->Serialize(out).message();
  ASSERT_TRUE(error.empty()) << error;
  EXPECT_TRUE(out == once) << "an unchanged hive comes back as it was read: " << FirstDifference(once, out);

  // A change in the middle: the text before the changed key stays as it was,
  // and the written hive reads back as the changed tree.
  RegHiveKey* twice = hive->FindKey({"software", "qel", "twice"});
  ASSERT_NE(twice, nullptr);
  twice->SetValue("other", REG_DWORD, {7, 0, 0, 0});
  ASSERT_NE(hive->CreateKey({"Software", "QEL", "New"}), nullptr);
  ASSERT_TRUE(hive->DeleteKey({"System", "ControlSet001", "Services"}));
  error = hive->Serialize(out).message();
  ASSERT_TRUE(error.empty()) << error;
  const size_t changed_at = once.find("\n[Software\\\\QEL\\\\Twice]");
  ASSERT_NE(changed_at, std::string::npos);
  EXPECT_EQ(out.compare(0, changed_at, once, 0, changed_at), 0);
  const auto again = RegHive::Parse(out, RegHiveRoot::kMachine, "again");
  ASSERT_TRUE(again->problems().empty()) << again->problems().front();
  const std::string want = Answers(*hive).text(), got = Answers(*again).text();
  EXPECT_TRUE(got == want) << FirstDifference(want, got);
  EXPECT_EQ(again->FindKey({"System", "ControlSet001", "Services"}), nullptr);
  EXPECT_EQ(again->FindKey({"Software", "QEL", "Twice"})->FindValue("OTHER")->data, (std::vector<uint8_t>{7, 0, 0, 0}));
}

}  // namespace
}  // namespace qel
