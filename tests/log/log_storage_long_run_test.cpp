// A long randomised run of the framework, compared byte for byte with the
// file the straightforward writer makes from the same tree: every selected
// event rendered anew and the file assembled whole, on every rewrite. The
// storages keep rendered bytes between rewrites and change only what
// changed; whatever they keep must never show in the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "common/text_utils.h"
#include "common/win_utils.h"
#include "log/log_file_format.h"
#include "log/log_module.h"
#include "log/log_root.h"
#include "log/log_storage.h"
#include "log/log_text_codec.h"
#include "log_files.h"
#include "rtl/codepage.h"
#include "rtl/format.h"
#include "rtl/strings.h"

namespace qel {
namespace {

using test::LogFileTest;
using test::read_file;

// ---- the straightforward writer -------------------------------------------------------------------

struct TReferenceSettings {
  // The values a storage's file depends on. settings_of overwrites each of these defaults with
  // what the storage reports.
  bool crash_log = false;
  bool most_recent_first = true;
  bool use_locale = false;
  int32_t decoration_padding = 120;
  std::string decoration_pattern = "*";
  int32_t group_indent = 4;
  std::string event_header = "{time}  {type}";
  Tlog_kinds discard;
};

// Read from the storage at the moment of comparing, so presets and setters used by the test need
// not be repeated here.
TReferenceSettings settings_of(const ILogStorage& s) {
  TReferenceSettings r;
  r.crash_log = s.crash_log();
  r.most_recent_first = s.most_recent_first();
  r.use_locale = s.use_locale();
  r.decoration_padding = s.decoration_padding();
  r.decoration_pattern = s.decoration_pattern();
  r.group_indent = s.group_indent();
  r.event_header = s.event_header();
  r.discard = s.discard();
  return r;
}

// The header lines about the running program, which do not depend on the storage. A version line
// is left out when the version cannot be read, and a library names its host as well.
std::string program_lines() {
  std::string s, version;
  if (log_module_is_library()) {
    s += std::string(kLogKeyLibrary) + "=true\r\n";
    s += std::string(kLogKeyLibraryName) + "=" + log_module_name() + "\r\n";
    if (ReadFileVersion(log_module_path(), version)) s += std::string(kLogKeyLibraryVersion) + "=" + version + "\r\n";
    s += std::string(kLogKeyHostName) + "=" + log_executable_path() + "\r\n";
    if (ReadFileVersion(log_executable_path(), version)) s += std::string(kLogKeyHostVersion) + "=" + version + "\r\n";
  } else {
    s += std::string(kLogKeyLibrary) + "=false\r\n";
    s += std::string(kLogKeyAppName) + "=" + std::filesystem::path(log_executable_path()).filename().string() + "\r\n";
    if (ReadFileVersion("", version)) s += std::string(kLogKeyAppVersion) + "=" + version + "\r\n";
  }
  return s;
}

// Ends each line with CR LF and indents all but the first, so "a\nb" with an indent of 3 gives
// "a\r\n   b\r\n". An empty text still gives one line break.
void append_lines(std::string& out, std::string_view text, size_t indent) {
  size_t pos = 0;
  bool first = true;
  while (true) {
    const size_t e = text.find_first_of("\r\n", pos);
    if (!first) {
      out += "\r\n";
      out.append(indent, ' ');
    }
    first = false;
    out.append(text.substr(pos, e == std::string_view::npos ? std::string_view::npos : e - pos));
    if (e == std::string_view::npos) break;
    pos = e + 1;
    // CR LF is one break. Without this step its second half would count as another and add an
    // empty line.
    if (text[e] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
  out += "\r\n";
}

// Renders one event from scratch: the head from the event header, the nesting, then the text with
// what is added to it. An event without text gives an empty string, which the caller drops.
std::string reference_entry(const TReferenceSettings& rs, ILogEvent& e) {
  std::string text = rs.use_locale ? e.local_or_native_text() : e.text();
  if (text.empty()) return {};
  const Tlog_kind kind = e.log_type();
  if (kind == LK_DECORATION && rs.decoration_padding > 0 && !rs.decoration_pattern.empty())
    text = PadText(text, rs.decoration_padding, 1, rs.decoration_pattern);
  std::string head = e.preprocess(rs.event_header, rs.use_locale, true);
  const int32_t depth = e.depth();
  // The nesting becomes part of the head, so the lines that follow are indented by it too. Depth 2
  // with an indent of 4 adds 8 blanks.
  if (depth > 0 && rs.group_indent > 0) head.append(static_cast<size_t>(depth * rs.group_indent), ' ');
  // The count holds the repeats after the first event, so 1 is added to print the total: a count
  // of 2 prints 3. The note goes on a line of its own below the text.
  if (e.repeat_count() > 0) {
    const std::string fmt = rs.use_locale ? e.localise(kLogRepeatFormat) : std::string(kLogRepeatFormat);
    text +=
        "\r\n" + Format(fmt, static_cast<int64_t>(e.repeat_count()) + 1, log_duration_text(e.last_when() - e.when()));
  }
  if (kind == LK_GROUP)
    if (const auto* g = dynamic_cast<const ILogGroup*>(&e)) text += g->name_prefix();
  std::string out = head;
  // The indent is counted in characters, not bytes. A head with an accented letter takes more
  // bytes in UTF-8 than it has columns, and the lines below would shift to the right.
  append_lines(out, text, Utf8Length(head));
  return out;
}

// Builds the whole file from the tree as it stands now: settings and program lines, a blank line,
// then the entries. Nothing is kept between calls, so an outdated piece in the storage's file
// shows as a difference.
std::string reference_file(const ILogStorage& storage, const std::string& file_name) {
  const TReferenceSettings rs = settings_of(storage);
  const auto group = storage.group();
  std::shared_ptr<ILogRoot> root;
  // The date and time formats belong to the root, so the parents are climbed until one is a root.
  for (auto g = group; g && !root; g = g->parent()) root = std::dynamic_pointer_cast<ILogRoot>(g);
  std::string header =
      std::string(rs.crash_log ? kLogKeyCrashLog : kLogKeyStdLog) + "=" + QuotedStr(file_name) + "\r\n";
  header += program_lines();
  header += std::string(kLogKeyMostRecent) + "=" + (rs.most_recent_first ? "first" : "last") + "\r\n";
  header += std::string(kLogKeyEventHeader) + "=" + QuotedStr(rs.event_header) + "\r\n";
  header += std::string(kLogKeyLongDateFormat) + "=" + root->long_date_format() + "\r\n";
  header += std::string(kLogKeyShortDateFormat) + "=" + root->short_date_format() + "\r\n";
  header += std::string(kLogKeyLongTimeFormat) + "=" + root->long_time_format() + "\r\n";
  header += std::string(kLogKeyShortTimeFormat) + "=" + root->short_time_format() + "\r\n";
  header += std::string(kLogKeyStatus) + "=" + (group->started() ? "started" : "stopped") + "\r\n";
  header += std::string(kLogKeyGroupIndent) + "=" + IntToStr(rs.group_indent) + "\r\n\r\n";
  const auto list = std::make_shared<TLogEventList>();
  group->select(list, rs.discard, nullptr);
  std::vector<std::string> entries;
  for (int32_t i = 0; i < list->Count(); ++i)
    if (std::string e = reference_entry(rs, *list->Items(i)); !e.empty()) entries.push_back(std::move(e));
  // Whole entries are reversed, not lines, so an entry of several lines still reads downwards in a
  // file with the newest first.
  if (rs.most_recent_first) std::reverse(entries.begin(), entries.end());
  std::string body;
  for (const auto& e : entries) body += e;
  // The encoding is chosen for the file as a whole, and the header counts too, since it holds the
  // file name. One character outside the ANSI code page turns everything to UTF-8 with a byte
  // order mark.
  if (IsAnsiRepresentable(header) && IsAnsiRepresentable(body)) return Utf8ToAnsi(header + body);
  return std::string(kUtf8Bom) + header + body;
}

// ---- the run --------------------------------------------------------------------------------------

class LongRunTest : public LogFileTest {
 protected:
  // The fixed seed makes a failing step come back in the next run with the same standard library.
  // The distribution used by pick may give other numbers with another library.
  std::mt19937 rng{20141204};
  // Gives 0 to n - 1, so n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

  std::string random_text() {
    // Several words are chosen to be awkward: accents take two bytes in UTF-8 but fit
    // Windows-1252, "{time}" and "%d" look like placeholders, and the last one has blanks at its
    // edges. The picks below count on there being twelve.
    static const char* const words[] = {"request", "answered", "status", "cache", "timeout", "retrying",
                                        "café",    "naïve",    "{time}", "%d",    "x",       "  padded  "};
    std::string t;
    const int n = 1 + pick(6);
    for (int i = 0; i < n; ++i) {
      // About one separator in twelve is a line break, half of them CR LF and half a bare LF, to
      // give entries of several lines.
      if (i) t += pick(12) == 0 ? (pick(2) ? "\r\n" : "\n") : " ";
      t += words[pick(12)];
    }
    return t;
  }
};

TEST_F(LongRunTest, EveryRewriteMatchesTheStraightforwardWriter) {
  auto crash = TLogStorage::Create();
  crash->preset_crashlog("long_crash");
  crash->set_fq_filename(dir.file("long_crash.log"));
  root->register_storage(crash);
  auto oldest = file_storage("oldest", false);
  // Only an error makes this storage write, so its file may lag behind the tree during the run. It
  // is compared after the stop.
  oldest->set_flush_on(Tlog_kinds({LK_ERROR}));
  auto local = file_storage("local", true);
  // The third storage differs in locale, columns and indent, so the same events have to be
  // rendered in another form as well.
  local->set_use_locale(true);
  local->set_event_header("{date} {time_short} [{thread_id}] {group_prefix} {type}:");
  local->set_group_indent(2);
  // Translates a text that is exactly "x" and leaves the others alone, so some entries differ
  // between the native and the local file.
  root->register_localise_proc([](const std::string& s) { return s == "x" ? std::string("ex") : s; });

  root->AddLog(LK_INFO, "run started");
  std::vector<std::shared_ptr<ILogGroup>> groups{root};
  std::vector<std::shared_ptr<ILogEvent>> kept;
  const Tlog_kind kinds[] = {LK_INFO, LK_WARNING, LK_ERROR, LK_DEBUG, LK_HINT, LK_DECORATION};
  int compared = 0;
  for (int step = 0; step < 1000; ++step) {
    const int op = pick(20);
    // Mostly the newest group, as a program logs into what it just began.
    auto& g = pick(3) ? groups.back() : groups[static_cast<size_t>(pick(static_cast<int>(groups.size())))];
    if (op < 9) {
      g->AddLog(kinds[pick(6)], random_text());
    } else if (op < 11) {
      g->AddLog(LK_INFO, "item %d of %s", {static_cast<int64_t>(pick(1000)), "batch"});
    } else if (op < 13) {
      for (int i = pick(3) + 1; i > 0; --i) g->AddLog(LK_WARNING, "same again");  // folded into a repeat
    } else if (op == 13 && groups.size() < 12) {
      auto sub = g->new_group("group" + std::to_string(step));
      sub->Add(random_text());
      // g refers to an element of this vector, and adding to it may move the elements. That is why
      // the new group is used and added last, with g not touched afterwards.
      groups.push_back(sub);
    } else if (op == 14 && groups.size() < 12) {
      std::shared_ptr<ILogGroup> seeded;
      g->add_seeded_group(seeded, static_cast<Tgroup_kind>(pick(kGroupKindCount)));
      groups.push_back(seeded);
    } else if (op == 15) {
      auto e = g->new_event(LK_INFO);
      e->Add(random_text());
      // Kept so that a later step can add to an event that is already in the files.
      kept.push_back(e);
    } else if (op == 16 && !kept.empty()) {
      // Changes an entry somewhere in the middle of the file. The storage has to replace the bytes
      // it kept for it, not just add new ones at the end.
      kept[static_cast<size_t>(pick(static_cast<int>(kept.size())))]->Add("later " + random_text());  // re-commit
    } else if (op == 17 && pick(40) == 0) {
      // Comes up about once in 800 steps. The tree keeps the event, so the files that select it
      // stay in UTF-8 from then on.
      g->AddLog(LK_INFO, "beyond Windows-1252: \xE2\x86\x92");  // switches the files to UTF-8
    } else if (op == 18) {
      g->AddLogFlag(LK_INFO, "flagged", pick(2) == 1, nullptr, true);
    } else {
      // Also reached when a choice above does not apply: the limit of 12 groups is met, nothing is
      // kept yet, or the rare arrow is not drawn.
      g->AddLog(LK_ERROR, "failure " + std::to_string(step));
    }
    // The crash log follows every event: it is the whole tree after each step.
    if (step % 9 == 0 || step > 980) {
      // Stops at the first difference, as later steps would repeat it. Every ninth step gives 112
      // comparisons and the last 19 steps add 16 more, 128 in all.
      ASSERT_EQ(read_file(crash->fq_filename()), reference_file(*crash, crash->fq_filename())) << "step " << step;
      ++compared;
    }
  }
  EXPECT_GT(compared, 100);
  // Most rewrites followed the deliveries; the others walked the tree.
  EXPECT_GT(crash->followed_count(), crash->write_count() / 2);
  // Some rewrites must have walked the tree instead, or the run would have tested one of the two
  // ways only.
  EXPECT_LT(crash->followed_count(), crash->write_count());
  // The names are taken while the session runs, and the same ones go into the expected headers
  // below.
  const std::string oldest_name = oldest->fq_filename(), local_name = local->fq_filename();
  // The stop brings the other two files up to date. Their headers now say "stopped", which the
  // reference reads from the group after this call.
  root->stop();
  EXPECT_EQ(read_file(oldest_name), reference_file(*oldest, oldest_name));
  EXPECT_EQ(read_file(local_name), reference_file(*local, local_name));
}

}  // namespace
}  // namespace qel
