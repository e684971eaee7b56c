/*
 * Checks the life of a log event, from new_event to the storages. Texts are added inside an update
 * bracket, and closing the outermost one commits the event: it gets its place in the group and a
 * commit id, and is delivered to the storages. Adding to it later commits and delivers the same
 * object again. Around this the tests cover the helpers that build texts: durations, formatting,
 * localisation, flags, values and placeholders. Most use a group on the fixture's root with a
 * storage that records each delivery.
 */
#include "log/log_event.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "log/log_context.h"
#include "log/log_group.h"
#include "log/log_module.h"
#include "log_fixture.h"

namespace qel {
namespace {

using test::LogTest;

TEST(LogDurationText, Spans) {
  // Spans are fractions of a day, so one millisecond is 1 / kMSecsPerDay.
  const double ms = 1.0 / kMSecsPerDay;
  // Units that are zero are left out, also in the middle: 3 days and 7 milliseconds name no hours.
  // Zero and negative spans give an empty text. The span just short of a minute must be rounded to
  // whole milliseconds before it is split, or it would read 59 seconds and 999 milliseconds.
  const std::vector<std::pair<double, std::string>> cases = {
      {0, ""},
      {-5 * ms, ""},
      {1500 * ms, "1 second(s) 500 millisecond(s)"},
      {60000 * ms, "1 minute(s)"},
      {60000 * ms - 1e-13, "1 minute(s)"},  // a minute less a rounding error of two time stamps
      {500 * ms, "500 millisecond(s)"},
      {2.0 / 24, "2 hour(s)"},
      {25.0 / 24, "1 day(s) 1 hour(s)"},
      {1 + (3600000 + 60000 + 1000 + 1) * ms, "1 day(s) 1 hour(s) 1 minute(s) 1 second(s) 1 millisecond(s)"},
      {3 + 7 * ms, "3 day(s) 7 millisecond(s)"},
  };
  for (const auto& [span, text] : cases) EXPECT_EQ(log_duration_text(span), text) << span;
}

TEST(LogFormatText, PrintfStyleAndMismatch) {
  // A mismatch is returned as a text, with quotes in the format doubled, so a bad log call still
  // leaves a line. In a named format the leading braces only declare names and print nothing: in
  // "{x}{x} at {rate}" the first {x} takes 1, the second prints it, and {rate} takes the next
  // argument, 2.5.
  const std::vector<std::tuple<std::string, std::vector<FormatArg>, std::string>> cases = {
      {"", {FormatArg(1)}, ""},
      {"%d items in %s", {FormatArg(3), FormatArg("box")}, "3 items in box"},
      {"%.8X", {FormatArg(255)}, "000000FF"},
      {"%.2f", {FormatArg(1234.5)}, "1234.50"},
      {"%d %d", {FormatArg(1)}, "Fmt string '%d %d' doesn't match with 1 parameter's list."},
      {"it's %d", {FormatArg("x")}, "Fmt string 'it''s %d' doesn't match with 1 parameter's list."},
      // A text that starts with "{" is a named format, never printf-style.
      {"{n, what}Found {n} {what}", {FormatArg(3), FormatArg("apples")}, "Found 3 apples"},
      {"{n}%d of {n}", {FormatArg(7)}, "%d of 7"},
      {"{x}{x} at {rate}", {FormatArg(1), FormatArg(2.5)}, "1 at 2.5"},
      {"{open", {FormatArg(1)}, "fmt: invalid string format"},
  };
  for (const auto& [fmt, args, text] : cases) EXPECT_EQ(format_log_text(fmt, args), text) << fmt;
}

TEST_F(LogTest, EventReleasedWithoutAddIsNowhere) {
  auto g = group("g");
  // The storage records deliveries, so the test sees both that the group stayed empty and that
  // nothing was passed on.
  auto storage = storage_on(g);
  { auto e = g->new_event(LK_INFO); }
  EXPECT_EQ(g->entry_count(), 0);
  EXPECT_EQ(storage->delivered_count(), 0u);
}

TEST_F(LogTest, OneBracketCommitsOnce) {
  auto g = group("g");
  auto storage = storage_on(g);
  auto e = g->new_event(LK_INFO);
  EXPECT_TRUE(e->BeginUpdate());
  e->Add("first");
  e->Add("second");
  EXPECT_TRUE(e->updating());
  // While the bracket is open nothing leaves the event, and its index stays -1 because it has no
  // place in the group yet.
  EXPECT_EQ(storage->delivered_count(), 0u);
  EXPECT_EQ(e->index(), -1);
  // Closing the bracket commits both texts in a single delivery.
  EXPECT_TRUE(e->EndUpdate());
  EXPECT_EQ(storage->delivered_count(), 1u);
  EXPECT_EQ(e->text(), "first\r\nsecond");
  EXPECT_EQ(e->add_count(), 2);
  EXPECT_EQ(e->index(), 0);
  EXPECT_EQ(e->parent(), g);
}

TEST_F(LogTest, LaterAddRedeliversTheSameEntry) {
  auto g = group("g");
  auto storage = storage_on(g);
  auto e = g->new_event(LK_INFO);
  // Outside a bracket each Add commits by itself, so this one already places and delivers the
  // event.
  e->Add("one");
  // Read before the second Add, which keeps the id but takes a new commit id.
  const uint32_t id = e->id(), commit = e->commit_id();
  e->Add("two");
  EXPECT_EQ(g->entry_count(), 1);
  EXPECT_EQ(e->index(), 0);
  EXPECT_EQ(e->id(), id);
  EXPECT_GT(e->commit_id(), commit);
  ASSERT_EQ(storage->delivered_count(), 2u);
  // The storage gets the same object a second time, so whoever handles deliveries must expect an
  // event it already knows.
  EXPECT_EQ(storage->delivered()[1], e);
}

// An event that AddLog made is found where it stands when it is
// committed again, also after its list was emptied while someone held it
// (and appended again after its group was cleared).
TEST_F(LogTest, AnEventAddLogMadeCommitsAgainAlsoOutOfItsList) {
  auto g = group("g");
  auto storage = storage_on(g);
  g->AddLog(LK_INFO, "one");
  g->AddLog(LK_WARNING, "other");
  const auto e = g->first_entry();
  e->Add("two");
  EXPECT_EQ(e->text(), "one\r\ntwo");
  EXPECT_EQ(g->entry_count(), 2);
  ASSERT_EQ(storage->delivered_count(), 3u);
  EXPECT_EQ(storage->delivered()[2], e);
  const auto kept = g->last_entry();
  // Empties the list itself, behind the group's back, while kept still refers to an event that was
  // in it.
  g->entries()->clear();
  g->AddLog(LK_ERROR, "new first");  // now in the slot the held event had
  kept->Add("three");
  // Two by AddLog, one by the Add of "two", one for "new first" and one for "three": the event no
  // longer in the list is still delivered, and not the one that now stands there.
  ASSERT_EQ(storage->delivered_count(), 5u);
  EXPECT_EQ(storage->delivered()[4], kept);
  const auto first = g->first_entry();
  // Clearing through the group, by contrast, lets the event be placed anew on its next commit.
  g->clear_entries();
  first->Add("after the clearing");  // appended again
  ASSERT_EQ(g->entry_count(), 1);
  EXPECT_EQ(g->first_entry(), first);
}

// Ids of changes are taken when they are committed: an event whose bracket
// closes last has the latest commit id and the last place in its group.
TEST_F(LogTest, CommitIdsGrowInCommitOrder) {
  auto g = group("g");
  auto early = g->new_event(LK_INFO), late = g->new_event(LK_INFO);
  // The open bracket holds early back, while late commits with its only Add and so takes the first
  // place.
  early->BeginUpdate();
  early->Add("changed first, committed last");
  late->Add("changed last, committed first");
  EXPECT_TRUE(early->EndUpdate());
  ASSERT_EQ(g->entry_count(), 2);
  EXPECT_EQ(g->get_entry(0), late);
  EXPECT_EQ(g->get_entry(1), early);
  EXPECT_LT(late->commit_id(), early->commit_id());
}

// A made event takes the next value of both counters; a later text change
// takes one of the change counter alone.
TEST_F(LogTest, EventsAndChangesCountOnTheirOwnCounters) {
  auto g = group("g");
  g->AddLog(LK_INFO, "one");
  const auto first = g->last_entry();
  const uint32_t made = first->commit_id();
  first->Add("more");
  g->AddLog(LK_WARNING, "two");
  const auto second = g->last_entry();
  ASSERT_NE(first, second);
  // If the first event was made with commit id 5, its text change takes 6 and the second event 7.
  // The event ids differ by just 1, as the change used none.
  EXPECT_EQ(first->commit_id(), made + 1);
  EXPECT_EQ(second->commit_id(), made + 2);
  EXPECT_EQ(second->id(), first->id() + 1);
}

TEST_F(LogTest, UnbalancedEndUpdateDoesNotBreakTheEvent) {
  auto g = group("g");
  auto e = g->new_event(LK_INFO);
  // No bracket is open, so the call reports false and must leave the nesting as it was; the next
  // Add then still commits.
  EXPECT_FALSE(e->EndUpdate());
  EXPECT_FALSE(e->updating());
  e->Add("still commits");
  EXPECT_EQ(g->entry_count(), 1);
}

TEST_F(LogTest, FlagTexts) {
  auto g = group("g");
  auto e = g->new_event(LK_INFO);
  e->Add("done", true);
  e->Add("failed", false);
  EXPECT_EQ(e->text(), "[x] done\r\n[ ] failed");
  // The flag texts belong to the root. An empty one also drops the blank that would separate it
  // from the text.
  root->set_true_string("");
  auto plain = g->new_event(LK_INFO);
  plain->Add("bare", true);
  EXPECT_EQ(plain->text(), "bare");  // no blank without a flag text
}

TEST_F(LogTest, ValueAsText) {
  auto e = root->new_event(LK_INFO);
  // An event without a value gives an empty text, which differs from one whose value is false.
  // Flags use the same texts as Add with a flag.
  EXPECT_EQ(e->value_as_text(), "");
  e->set_value(true);
  EXPECT_EQ(e->value_as_text(), "[x]");
  e->set_value(false);
  EXPECT_EQ(e->value_as_text(), "[ ]");
  e->set_value(12);
  EXPECT_EQ(e->value_as_text(), "12");
}

// Stands in for a translation: the angle brackets show which pieces went through the localiser,
// and that each did so once.
std::string shout(const std::string& s) { return "<" + s + ">"; }

TEST_F(LogTest, LocalisationKeepsTheNativeText) {
  root->register_localise_proc(&shout);
  auto g = group("g");  // takes the root's localiser at creation
  auto e = g->new_event(LK_INFO);
  e->Add("hello");
  e->Add("%d apples", {3});
  // The last argument turns localisation off for this text, which then appears in the native text
  // but is missing from the local one.
  e->Add("raw", nullptr, false);
  EXPECT_EQ(e->text(), "hello\r\n3 apples\r\nraw");
  EXPECT_EQ(e->local_text(), "<hello>\r\n<3 apples>");
  EXPECT_EQ(e->local_or_native_text(), e->local_text());
  auto unlocalised = g->new_event(LK_INFO);
  unlocalised->Add("only native", nullptr, false);
  // With no localised piece at all the native text is used, so a reader never gets an empty line
  // for it.
  EXPECT_EQ(unlocalised->local_or_native_text(), "only native");
}

// An event takes the localiser the root has when the event is made, in
// groups made before it too; a group that outlives its root makes events
// without one.
TEST_F(LogTest, EventsTakeTheLocaliserTheRootHasWhenTheyAreMade) {
  auto g = group("g");
  root->register_localise_proc(&shout);
  g->AddLog(LK_INFO, "late");
  EXPECT_EQ(g->last_entry()->local_or_native_text(), "<late>");
  // A null localiser switches localisation off for events made from now on.
  root->register_localise_proc(nullptr);
  g->AddLog(LK_INFO, "after");
  EXPECT_EQ(g->last_entry()->local_or_native_text(), "after");

  auto other = TLogRoot::Create();
  other->register_localise_proc(&shout);
  std::shared_ptr<ILogGroup> kept;
  ASSERT_TRUE(other->find_group("kept", kept));
  kept->AddLog(LK_INFO, "with");
  EXPECT_EQ(kept->last_entry()->local_or_native_text(), "<with>");
  // Gives up the test's pointer to the root while kept still holds the group. The group must cope
  // with its root being gone and go on taking entries.
  other.reset();
  kept->AddLog(LK_INFO, "without");
  EXPECT_EQ(kept->last_entry()->local_or_native_text(), "without");
}

TEST_F(LogTest, SecondFormattedTextExpandsPlaceholdersFirst) {
  auto e = group("g")->new_event(LK_WARNING);
  e->Add("{type} is not expanded in the first text");
  // This text starts with "%", so it is printf-style, and its {type} is replaced by the name of
  // the event's kind. The first text, passed without arguments, keeps its braces as written.
  e->Add("%s of {type}", {"end"});
  EXPECT_EQ(e->text(), "{type} is not expanded in the first text\r\nend of Warning");
}

TEST_F(LogTest, InsertPutsTheTextFirst) {
  auto ev = TLogEvent::Create(root->tree_localiser(), std::dynamic_pointer_cast<TLogGroup>(group("g")), LK_INFO);
  ev->Add("body");
  // The title goes in front of the text already there and counts as an addition like any other.
  ev->insert("title", true);
  EXPECT_EQ(ev->text(), "title\r\nbody");
  EXPECT_EQ(ev->add_count(), 2);
}

TEST_F(LogTest, RelativeReadsAndChronometer) {
  // A root has no parent to measure from, so its relative ticks are its plain ticks and its share
  // is the full 100 percent.
  EXPECT_EQ(root->ticks_relative(), root->ticks());
  EXPECT_DOUBLE_EQ(root->chrono_percent(), 100);
  auto g = group("g");
  auto storage = storage_on(g);
  auto e = g->new_event(LK_INFO);
  e->Add("x");
  EXPECT_DOUBLE_EQ(e->chrono_percent(), 0);  // the parent never timed anything
  // Starting the chronometer opens a bracket that only chrono_stop closes. The text "timed"
  // therefore waits, and the delivery count goes from 1 to 2 at the stop.
  e->chrono_start();
  EXPECT_TRUE(e->updating());  // the bracket stays open while it runs
  e->Add("timed");
  EXPECT_EQ(storage->delivered_count(), 1u);
  // Makes sure that the measured time cannot come out as zero ticks.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  e->chrono_stop();
  EXPECT_FALSE(e->updating());
  EXPECT_EQ(storage->delivered_count(), 2u);
  EXPECT_GT(e->chrono_elapsed_ticks(), 0);
  EXPECT_EQ(g->chrono_elapsed_ticks(), e->chrono_elapsed_ticks());  // a group sums its entries
  // The event is the only timed entry, so its time is also the group's sum, which makes 100
  // percent.
  EXPECT_DOUBLE_EQ(e->chrono_percent(), 100);
  e->chrono_reset();
  EXPECT_EQ(e->chrono_elapsed_ticks(), 0);
}

TEST_F(LogTest, CheckRepeatNeedsKindThreadAndText) {
  auto g = std::dynamic_pointer_cast<TLogGroup>(group("g"));
  // Builds events without adding them to the group, so that each check compares just two loose
  // events. The tick can be set to place an event at a chosen time.
  auto make = [&](Tlog_kind kind, const std::string& text, int64_t tick = 0) {
    auto e = TLogEvent::Create(root->tree_localiser(), g, kind, tick);
    e->set_text(text);
    return e;
  };
  auto first = make(LK_INFO, "same");
  EXPECT_FALSE(first->check_repeat(make(LK_ERROR, "same")));
  EXPECT_FALSE(first->check_repeat(make(LK_INFO, "Same")));
  std::shared_ptr<TLogEvent> other_thread;
  // The event has to be made inside the other thread, as it notes the thread it is created in. The
  // join comes before the pointer is read.
  std::thread([&] { other_thread = make(LK_INFO, "same"); }).join();
  EXPECT_FALSE(first->check_repeat(other_thread));
  auto later = make(LK_INFO, "same", first->ticks() + log_performance_frequency());
  // On a match the first event takes over the later one's time as its last occurrence and counts
  // one repeat. The three refusals before left the count alone.
  EXPECT_TRUE(first->check_repeat(later));
  EXPECT_EQ(first->repeat_count(), 1u);
  EXPECT_EQ(first->last_ticks(), later->ticks());
  EXPECT_DOUBLE_EQ(first->last_when(), later->when());
}

TEST_F(LogTest, IsChildOf) {
  auto a = group("a");
  std::shared_ptr<ILogGroup> b;
  ASSERT_TRUE(a->find_group("b", b));
  auto e = b->new_event(LK_INFO);
  // Parentage holds over any number of levels: e lies in b, b in a, and a in the root.
  EXPECT_TRUE(e->is_child_of(a));
  EXPECT_TRUE(e->is_child_of(root));
  EXPECT_FALSE(e->is_child_of(nullptr));
  EXPECT_FALSE(a->is_child_of(b));
  EXPECT_TRUE(root->is_child_of(root));  // a root is a child of a root named like it
}

// The placeholders of one event: a warning in a reader group, with a context.
TEST_F(LogTest, PlaceholderExpansion) {
  std::shared_ptr<ILogGroup> reader;
  ASSERT_TRUE(root->add_seeded_group(reader, GK_READER));
  auto parent = std::dynamic_pointer_cast<TLogGroup>(reader);
  const int64_t freq = log_performance_frequency();
  // The tick is set to one and a half seconds after the parent's, which gives the relative time
  // 00:00:01.500 whatever the clock says.
  auto e = TLogEvent::Create(root->tree_localiser(), parent, LK_WARNING, parent->ticks() + freq * 3 / 2);
  auto ctx = std::make_shared<TLogContext>();
  ctx->set_prefix("ctx: ");
  e->Add("hello", ctx);
  e->set_value(42);

  // Depth counts from the root at 0, so the reader group is 1 and the event 2. Names are
  // case-sensitive, and an unknown or unclosed placeholder stays in the text as it is. In
  // "{{type}}" only the inner pair is replaced.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{index}", "0"},
      {"{depth}", "2"},
      {"{group}", reader->name()},
      {"{group_prefix}", "|GK_READER|"},
      {"{id}", std::to_string(e->id())},
      {"{thread_id}", std::to_string(log_current_thread_id())},
      {"{type}", "Warning"},
      {"{ticks_relative}", std::to_string(freq * 3 / 2)},
      {"{time_relative}", "00:00:01.500"},
      {"{repeat_count}", "0"},
      {"{add_count}", "1"},
      {"{text}", "ctx: hello"},
      {"{context}", "ctx: "},
      {"{pid}", std::to_string(getpid())},
      {"{module}", "test_log"},
      {"{child_count}", "0"},
      {"{variant}", "42"},
      {"{chrono_milliseconds}", "0"},
      {"{chrono_time_short}", "00:00:00"},
      {"{chrono_percent}", "0.00"},
      {"a {type} and {index}.", "a Warning and 0."},
      {"{nope} {Type} {type", "{nope} {Type} {type"},
      {"{{type}}", "{Warning}"},
      {"no braces", "no braces"},
  };
  for (const auto& [txt, expected] : cases) EXPECT_EQ(e->preprocess(txt, false, false), expected) << txt;

  // With the last argument true, fields are padded to columns: the kind to 12 characters and the
  // index to 6, while the text keeps its length.
  EXPECT_EQ(e->preprocess("{type}|{index}|{text}|", false, true), "Warning     |0     |ctx: hello|");
  EXPECT_EQ(reader->preprocess("{child_count}", false, false), "1");
  // The root has neither a name nor a prefix, so only its depth shows between the slashes.
  EXPECT_EQ(root->preprocess("{depth}/{group}/{group_prefix}", false, false), "0//");
}

TEST_F(LogTest, DateAndTimePlaceholdersUseTheRootFormats) {
  auto e = root->new_event(LK_INFO);
  e->Add("x");
  // The shape helper turns digits into 9 and letters into A or a, so the test does not depend on
  // the current time. Blanks stay visible, which shows the kind padded to 12.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{date}", "9999-99-99"},        {"{date_short}", "99 Aaa "},  // padded to its column of 7
      {"{time}", "99:99:99.999"},      {"{time_short}", "99:99:99"},
      {"{last_time}", "99:99:99.999"}, {"{time}  {type}", "99:99:99.999  Aaaa        "},
  };
  for (const auto& [txt, expected] : cases) EXPECT_EQ(test::shape(e->preprocess(txt, false, true)), expected) << txt;
  // The quoted h is a literal letter between hours and minutes, and the new format takes effect at
  // once, even for an event made before.
  root->set_long_time_format("hh\"h\"nn");
  EXPECT_EQ(test::shape(e->preprocess("{time}", true, false)), "99a99");
  EXPECT_EQ(test::shape(e->preprocess("{time}", false, false)), "99a99");
}

}  // namespace
}  // namespace qel
