/*
 * Runs log groups on a real tree: each test gets a new root from the fixture, builds groups below
 * it, logs, and compares entries, repeat counts and deliveries. An event is committed to its
 * group, where it becomes an entry or folds into the one before it, and then climbs through the
 * parents, reaching handlers and storages on the way. Because a repeated text may fold, tests that
 * count entries use distinct texts unless folding is their subject. Much is compared by pointer,
 * since the same event object has to turn up in the entries, the storages and the handlers.
 */
#include "log/log_group.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "common/debug_output.h"
#include "log/log_module.h"
#include "log_fixture.h"
#include "rtl/exceptions.h"

namespace qel {
namespace {

using test::CountingStorage;
using test::LogTest;

// Reduces events to their texts, so a whole sequence compares in one EXPECT_EQ and a failure
// prints strings instead of pointers.
std::vector<std::string> texts_of(const std::vector<std::shared_ptr<ILogEvent>>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e->text());
  return out;
}

TEST_F(LogTest, RepeatsFoldOnOneThreadOnly) {
  auto g = group("g");
  for (int i = 0; i < 3; ++i) g->AddLog(LK_INFO, "same");
  ASSERT_EQ(g->entry_count(), 1);
  // repeat_count leaves out the first occurrence: three equal calls give one entry with a count of
  // 2.
  EXPECT_EQ(g->first_entry()->repeat_count(), 2u);

  auto h = group("h");
  h->AddLog(LK_INFO, "same");
  // The join fixes the order: the middle event is in before the third is logged. Its thread
  // differs from both neighbours, so neither the second nor the third folds and three entries
  // remain.
  std::thread([&] { h->AddLog(LK_INFO, "same"); }).join();
  h->AddLog(LK_INFO, "same");
  EXPECT_EQ(h->entry_count(), 3);
}

TEST_F(LogTest, FoldedEventIsDeliveredAsTheOneItRepeats) {
  auto g = group("g");
  auto storage = storage_on(g);
  g->AddLog(LK_INFO, "again");
  // Built in two steps to keep a reference to the event that folds: Add commits it, the group
  // counts it on the first entry, and the new object ends up without a parent.
  auto second = g->new_event(LK_INFO);
  second->Add("again");
  EXPECT_FALSE(second->parent());  // orphaned
  ASSERT_EQ(storage->delivered_count(), 2u);
  // The second delivery is the first entry again, the same object, so a storage sees one event
  // whose repeat count has grown.
  EXPECT_EQ(storage->delivered()[1], g->first_entry());
  // Clearing must also drop the group's memory of the last added event, or the next "again" would
  // be counted on an event that is no longer an entry.
  g->clear_all();
  g->AddLog(LK_INFO, "again");  // nothing left to fold into
  EXPECT_EQ(g->entry_count(), 1);
  EXPECT_EQ(g->first_entry()->repeat_count(), 0u);
}

TEST_F(LogTest, EveryEventReachesEveryAncestorsStoragesNearestFirst) {
  auto a = group("a");
  std::shared_ptr<ILogGroup> b;
  ASSERT_TRUE(root->find_group("a.b", b));
  std::vector<std::string> order;
  std::mutex m;
  // Makes a handler that notes its group's name. Only "deep" is noted, because "middle" passes
  // through a and the root as well. The name is captured by value, since the parameter is gone by
  // the time the handler runs.
  auto tag = [&](const std::string& who) {
    return [&, who](ILogGroup&, const std::shared_ptr<ILogEvent>& e) {
      if (e->text() != "deep") return;
      std::lock_guard<std::mutex> g(m);
      order.push_back(who);
    };
  };
  root->set_OnAdded(tag("root"));
  a->set_OnAdded(tag("a"));
  b->set_OnAdded(tag("b"));
  auto at_root = storage_on(root), at_a = storage_on(a), at_b = storage_on(b);
  b->AddLog(LK_INFO, "deep");
  a->AddLog(LK_INFO, "middle");
  // Logged in b, the event climbs b, a, root, and each level's handler runs once.
  EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "root"}));
  EXPECT_EQ(texts_of(at_b->delivered()), (std::vector<std::string>{"deep"}));
  EXPECT_EQ(texts_of(at_a->delivered()).back(), "middle");
  // An event logged in a goes up but not down: the root's storage ends with "middle", while the
  // one at b still holds "deep" alone.
  EXPECT_EQ(at_root->delivered().back()->text(), "middle");
  EXPECT_GE(root->last_when(), a->last_entry()->last_when());
}

// A handler alone, with no storage anywhere in the tree, still gets every
// event, the one it holds being the one in the entries.
TEST_F(LogTest, AHandlerWithoutAnyStorageGetsEveryEvent) {
  auto g = group("g");
  std::vector<std::shared_ptr<ILogEvent>> got;
  g->set_OnAdded([&](ILogGroup&, const std::shared_ptr<ILogEvent>& e) { got.push_back(e); });
  g->AddLog(LK_INFO, "one");
  g->AddLog(LK_INFO, "two %d", {2});
  g->AddLogFlag(LK_INFO, "three", true, nullptr, true);
  ASSERT_EQ(got.size(), 3u);
  // Counts back from the end of the entries, so an entry added ahead of "one" would not shift the
  // comparison. With 3 entries, i = 0 reads index 0.
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(got[static_cast<size_t>(i)], g->entries()->Items(i + g->entry_count() - 3));
  EXPECT_EQ(got[1]->text(), "two 2");
}

TEST_F(LogTest, RaisingHandlerKeepsTheEventFromNoStorage) {
  std::vector<std::string> lines;
  SetDebugOutputHook([&](const std::string& line) { lines.push_back(line); });
  auto g = group("g");
  // The exception must not leave AddLog. The group catches it, reports it as one line of debug
  // output and still hands the event to the storage.
  g->set_OnAdded([](ILogGroup&, const std::shared_ptr<ILogEvent>&) { throw std::runtime_error("boom"); });
  auto storage = storage_on(g);
  g->AddLog(LK_INFO, "survives");
  // The hook refers to the local lines, so it has to be removed before the test returns.
  SetDebugOutputHook(nullptr);
  EXPECT_EQ(storage->delivered_count(), 1u);
  EXPECT_EQ(lines, (std::vector<std::string>{"raised in TLogGroup.OnAdded: Exception: boom"}));
}

TEST_F(LogTest, DiscardSetIsCopiedAtCreation) {
  auto before = group("before");
  // The set is copied when a group is created, so this change reaches after but not before, which
  // keeps the default set. Changing a parent's set later does not alter groups that already exist.
  root->set_discard(Tlog_kinds{LK_DEBUG, LK_VERBOSE});
  auto after = group("after");
  EXPECT_EQ(before->discard(), kDefaultLogDiscard);
  EXPECT_EQ(after->discard(), (Tlog_kinds{LK_DEBUG, LK_VERBOSE}));
  after->AddLog(LK_VERBOSE, "dropped");
  after->AddLog(LK_DEBUG, "dropped");
  after->AddLog(LK_INFO, "kept");
  ASSERT_EQ(after->entry_count(), 1);
  EXPECT_EQ(after->first_entry()->text(), "kept");
}

TEST_F(LogTest, StartRules) {
  auto g = root->new_group("quiet");
  EXPECT_FALSE(g->started());
  g->set_autostart(false);
  // With autostart off, a stopped group drops the event. It is not kept for a later start.
  g->AddLog(LK_INFO, "lost");
  EXPECT_EQ(g->entry_count(), 0);
  g->set_autostart(true);
  g->set_header("begin of {group}");
  // The first event starts the group, and the header goes in ahead of it, which makes two entries.
  // The footer written by stop is the third.
  g->AddLog(LK_INFO, "kept");
  EXPECT_TRUE(g->started());
  ASSERT_EQ(g->entry_count(), 2);
  EXPECT_EQ(g->first_entry()->log_type(), LK_DECORATION);
  EXPECT_EQ(g->first_entry()->text(), "begin of root");  // expanded for the group itself
  g->set_footer("end");
  g->stop();
  EXPECT_FALSE(g->started());
  EXPECT_EQ(g->last_entry()->text(), "end");
  g->stop();  // stopped already: no second footer
  EXPECT_EQ(g->entry_count(), 3);
}

TEST_F(LogTest, StartAndStopReachTheSubGroups) {
  auto a = root->new_group("a");
  auto b = a->new_group("b");
  // b lies two levels down, so start and stop have to recurse and not just visit the root's direct
  // sub-groups.
  root->start();
  EXPECT_TRUE(a->started());
  EXPECT_TRUE(b->started());
  root->stop();
  EXPECT_FALSE(b->started());
}

TEST_F(LogTest, RootStopWritesTheFooterBeforeTheFiles) {
  auto storage = storage_on(root);
  root->AddLog(LK_INFO, "work");
  root->stop();
  const auto entries = root->entries();
  // At least three: the session header, "work" and the footer.
  ASSERT_GE(entries->Count(), 3);
  EXPECT_EQ(entries->First()->log_type(), LK_DECORATION);
  EXPECT_NE(entries->First()->text().find(" Log session start "), std::string::npos);
  const auto footer = entries->Last();
  EXPECT_NE(footer->text().find(" Log session stop after"), std::string::npos);
  // One write for the whole stop, and the event passed to it is the footer. The footer therefore
  // has to be added and delivered first, or the written log would lack the end of its session.
  ASSERT_EQ(storage->writes().size(), 1u);
  EXPECT_EQ(storage->writes()[0], footer);
  EXPECT_EQ(storage->delivered().back(), footer);
}

TEST_F(LogTest, RegisteringHandsTheLastEventAtOnce) {
  auto g = group("g");
  g->AddLog(LK_INFO, "before");
  auto storage = std::make_shared<CountingStorage>();
  // The result is the storage's index in the group. The group's last event is handed over during
  // the call, so a storage that comes late still has something to start from.
  EXPECT_EQ(g->register_storage(storage), 0);
  ASSERT_EQ(storage->delivered_count(), 1u);
  EXPECT_EQ(storage->delivered()[0]->text(), "before");
  EXPECT_EQ(storage->group(), g);
  EXPECT_EQ(g->register_storage(storage), 0);  // known: its index, nothing handed again
  EXPECT_EQ(storage->delivered_count(), 1u);
  EXPECT_EQ(g->storage_count(), 1);
}

TEST_F(LogTest, EnableStoragesReachesTheWholeSubtree) {
  auto a = group("a");
  auto b = a->new_group("b");
  auto at_a = storage_on(a), at_b = storage_on(b);
  // The root has no storage of its own here; the switch has to travel down through a to reach b.
  root->enable_storages(false);
  EXPECT_FALSE(at_a->enabled());
  EXPECT_FALSE(at_b->enabled());
}

TEST_F(LogTest, FindGroupByPath) {
  std::shared_ptr<ILogGroup> dst;
  // Neither group exists yet, so the lookup creates a and then b below it. The second lookup has
  // to find that same b.
  ASSERT_TRUE(root->find_group("a.b", dst));
  EXPECT_EQ(dst->name(), "b");
  EXPECT_EQ(dst->parent_group_name(), "a");
  std::shared_ptr<ILogGroup> again;
  ASSERT_TRUE(root->find_group("a.b", again));
  EXPECT_EQ(again, dst);

  // An empty path and the group's own name both mean the group the search starts from.
  ASSERT_TRUE(root->find_group("", again));
  EXPECT_EQ(again, root);
  ASSERT_TRUE(root->find_group("root", again));
  EXPECT_EQ(again, root);

  // The own name also ends a path: x.x under a group with a sub-group x is that sub-group.
  auto x = root->new_group("x");
  // The first x leads to the sub-group. The second is that sub-group's own name, so the path ends
  // there and no further x is created below it.
  ASSERT_TRUE(root->find_group("x.x", again));
  EXPECT_EQ(again, x);

  root->set_autocreate_group(false);
  std::shared_ptr<ILogGroup> untouched = x;
  // Without autocreation a failed lookup returns false, leaves the output argument as it was and
  // adds nothing: the root still has just a and x.
  EXPECT_FALSE(root->find_group("missing.b", untouched));
  EXPECT_EQ(untouched, x);
  EXPECT_EQ(root->groups()->Count(), 2);
}

TEST_F(LogTest, FindGroupOfThread) {
  auto a = group("a");
  std::shared_ptr<ILogGroup> other;
  // Created on the worker thread, so the new group carries that thread's id, while a and the root
  // carry the id of the test's thread.
  std::thread([&] { ASSERT_TRUE(a->find_group("worker", other)); }).join();
  std::shared_ptr<ILogGroup> found;
  ASSERT_TRUE(root->find_group_of_thread(other->thread_id(), found));
  EXPECT_EQ(found, other);
  // Both the root and a belong to this thread. The root is found because a group is checked before
  // its sub-groups.
  ASSERT_TRUE(root->find_group_of_thread(log_current_thread_id(), found));
  EXPECT_EQ(found, root);
  EXPECT_FALSE(a->find_group_of_thread(0, found));
}

TEST_F(LogTest, SeededGroupsAreNamedByPrefixAndGuid) {
  std::shared_ptr<ILogGroup> plain, titles;
  ASSERT_TRUE(root->add_seeded_group(plain, GK_NONE));
  ASSERT_TRUE(root->add_seeded_group(titles, GK_TITLESET));
  // A GUID in braces has 38 characters: 32 hex digits, 4 hyphens and 2 braces.
  EXPECT_EQ(plain->name().size(), 38u);
  EXPECT_EQ(plain->name().front(), '{');
  EXPECT_EQ(plain->name().back(), '}');
  EXPECT_EQ(plain->group_kind(), GK_NONE);
  EXPECT_EQ(titles->name().substr(0, 13), "|GK_TITLESET|");
  EXPECT_EQ(titles->group_kind(), GK_TITLESET);
  EXPECT_EQ(titles->name_prefix(), "|GK_TITLESET|");
  // The prefix "|GK_TITLESET|" is 13 characters long, so the rest is the GUID, which differs for
  // each of the two groups.
  EXPECT_NE(plain->name(), titles->name().substr(13));

  auto odd = root->new_group("{0123456789ABCDEF0123456789ABCDEF0123}|gk_reader|");
  EXPECT_EQ(odd->group_kind(), GK_READER);  // ignoring case, wherever the GUID stands
  EXPECT_EQ(root->new_group("plain")->name_prefix(), "");
  // Text between bars that names no known kind leaves the group at GK_NONE.
  EXPECT_EQ(root->new_group("{x}|nothing|")->group_kind(), GK_NONE);

  auto fresh = root->new_event(LK_GROUP);
  EXPECT_TRUE(std::dynamic_pointer_cast<ILogGroup>(fresh));
}

TEST_F(LogTest, SelectWalksDepthFirstAndHidesDiscardedSubtrees) {
  auto a = group("a");
  a->AddLog(LK_INFO, "a1");
  auto b = a->new_group("b");
  b->AddLog(LK_INFO, "b1");
  auto c = a->new_group("c");
  // An empty set lets c keep debug events. With the default set copied from its parent, "c1" would
  // be dropped when logged.
  c->set_discard({});
  c->AddLog(LK_DEBUG, "c1");
  a->AddLog(LK_WARNING, "a2");

  auto names = [](const std::shared_ptr<ILogEventList>& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list->Count(); ++i) {
      auto g = std::dynamic_pointer_cast<ILogGroup>(list->Items(i));
      out.push_back(g ? "[" + g->name() + "]" : list->Items(i)->text());
    }
    return out;
  };
  auto list = std::make_shared<TLogEventList>();
  // Without a stop event the walk runs to the end and returns false. A sub-group is listed first,
  // then its contents, then the parent's next entry.
  EXPECT_FALSE(a->select(list, {}, nullptr));
  EXPECT_EQ(names(list), (std::vector<std::string>{"a1", "[b]", "b1", "[c]", "c1", "a2"}));

  list->clear();
  // Discarding LK_GROUP hides the sub-groups together with all they contain, so b1 and c1 go too
  // although their own kinds are not in the set.
  EXPECT_FALSE(a->select(list, Tlog_kinds{LK_GROUP}, nullptr));
  EXPECT_EQ(names(list), (std::vector<std::string>{"a1", "a2"}));

  list->clear();
  // The stop event is itself listed, and true says that the walk ended at it.
  EXPECT_TRUE(a->select(list, kDefaultLogDiscard, b->first_entry()));
  EXPECT_EQ(names(list), (std::vector<std::string>{"a1", "[b]", "b1"}));

  list->clear();  // a group as the stop: the walk goes on after it
  EXPECT_FALSE(a->select(list, kDefaultLogDiscard, b));
  // c1 is absent because the default set discards debug events; its group [c] is still listed.
  EXPECT_EQ(names(list), (std::vector<std::string>{"a1", "[b]", "b1", "[c]", "a2"}));
}

TEST_F(LogTest, FoldedGroupStillFeedsTheTreeAndTheFiles) {
  auto top = group("top");
  auto at_root = storage_on(root);
  auto first = top->new_group("job");
  auto at_first = storage_on(first);
  auto second = top->new_group("job");  // right after a group of that name, same thread
  // The second "job" folds as an entry but stays a group of its own: groups() holds both, entries
  // holds one with a repeat count of 1.
  EXPECT_EQ(top->groups()->Count(), 2);
  EXPECT_EQ(top->entry_count(), 1);
  EXPECT_EQ(first->repeat_count(), 1u);
  // Unlike a folded plain event, a folded group keeps its parent, which gives its later events a
  // way up the tree.
  EXPECT_EQ(second->parent(), top);

  second->AddLog(LK_INFO, "from the repeat");
  EXPECT_EQ(at_root->delivered().back()->text(), "from the repeat");
  // The repeat has no storage itself; its events also go to those of the group it was folded into.
  EXPECT_EQ(at_first->delivered().back()->text(), "from the repeat");

  auto list = std::make_shared<TLogEventList>();
  top->select(list, kDefaultLogDiscard, nullptr);
  // The two items are the first "job" and the event logged in the repeat, so select shows the
  // contents of both groups under one entry.
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Items(1)->text(), "from the repeat");

  second->Add("a caption of the repeat");  // committed again: not counted, not listed twice
  EXPECT_EQ(first->repeat_count(), 1u);
  list->clear();
  top->select(list, kDefaultLogDiscard, nullptr);
  EXPECT_EQ(list->Count(), 2);
}

TEST_F(LogTest, EventCommittedAfterClearingIsAppendedAgain) {
  auto g = group("g");
  auto e = g->new_event(LK_INFO);
  e->Add("kept by the caller");
  g->clear_entries();
  // The caller's reference keeps the event alive after clearing, and index -1 says that it is in
  // no list. The next Add commits it afresh at index 0.
  EXPECT_EQ(e->index(), -1);
  e->Add("and again");
  EXPECT_EQ(g->entry_count(), 1);
  EXPECT_EQ(e->index(), 0);
}

// Emptied through the list itself, not by clear_entries: the repeat of
// the last event before is an entry of its own, not folded into an event
// that is no longer there.
TEST_F(LogTest, EntriesEmptiedThroughTheirListForgetTheLastAddedEvent) {
  auto g = group("g");
  g->AddLog(LK_INFO, "same");
  g->entries()->clear();
  g->AddLog(LK_INFO, "same");
  ASSERT_EQ(g->entry_count(), 1);
  EXPECT_EQ(g->first_entry()->repeat_count(), 0u);
  EXPECT_EQ(g->first_entry()->index(), 0);
}

// An empty reference put into the entries through their list is removed
// like any other item, by the list's clear and by the group's.
TEST_F(LogTest, AnEmptyReferenceInTheEntriesIsRemovedLikeAnyOther) {
  auto g = group("g");
  g->AddLog(LK_INFO, "kept");
  g->entries()->Add(nullptr);
  ASSERT_EQ(g->entries()->Count(), 2);
  g->entries()->clear();
  EXPECT_EQ(g->entries()->Count(), 0);
  g->entries()->Add(nullptr);
  g->clear_entries();
  EXPECT_EQ(g->entries()->Count(), 0);
  g->AddLog(LK_INFO, "after");
  EXPECT_EQ(g->entry_count(), 1);
}

// A localiser that logs into the group whose header it translates: the
// start goes on, and its event comes before the header.
TEST_F(LogTest, ALocaliserThatLogsIntoTheStartingGroup) {
  // Static because the localiser below captures nothing. The reference would outlive the test,
  // hence the reset at the end.
  static std::shared_ptr<ILogGroup> target;
  static int calls = 0;
  target = root->new_group("g");
  calls = 0;
  target->set_header("head");
  root->register_localise_proc([](const std::string& s) {
    // The counter rises before the nested AddLog, so a call made during that logging just returns
    // its string and cannot recurse without end.
    if (calls++ == 0) target->AddLog(LK_INFO, "untranslated: %s", {s}, nullptr, false);
    return s;
  });
  // new_group leaves the group stopped, so this call starts it, and the header is translated
  // during that start, before "first" is added.
  target->AddLog(LK_INFO, "first", nullptr, false);
  root->register_localise_proc(nullptr);
  std::vector<std::string> texts;
  for (int32_t i = 0; i < target->entry_count(); ++i) texts.push_back(target->get_entry(i)->text());
  EXPECT_EQ(texts, (std::vector<std::string>{"untranslated: head", "head", "first"}));
  target.reset();
}

TEST_F(LogTest, ExceptionContexts) {
  auto g = group("g");
  auto storage = storage_on(g);
  std::shared_ptr<ILogEvent> first, second, other;
  try {
    throw EConvertError("bad number");
  } catch (const std::exception& e) {
    first = g->add_exception_context("while reading", e);
    // The same exception object as in the line above, so the event is found again and gains a line
    // instead of a second event being added.
    second = g->add_exception_context("while loading", e);
  }
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->log_type(), LK_EXCEPTION);
  EXPECT_EQ(first->text(), "bad number in EConvertError\r\nwhile reading\r\nwhile loading");

  try {
    throw std::runtime_error("other");
  } catch (const std::exception& e) {
    other = g->add_exception_context("elsewhere", e);
  }
  EXPECT_NE(other, first);  // another exception gets its own event
  // A standard exception is shown under the class name "Exception", whereas EConvertError above
  // appears under its own.
  EXPECT_EQ(other->text(), "other in Exception\r\nelsewhere");

  g->set_discard(kAllLogKinds);  // neither the discard set nor the state matters
  try {
    throw std::runtime_error("third");
  } catch (const std::exception& e) {
    EXPECT_TRUE(g->add_exception_context("x", e));
  }
  EXPECT_EQ(g->entry_count(), 3);
}

TEST_F(LogTest, FindExceptionEventByRecordAndThread) {
  auto g = std::dynamic_pointer_cast<TLogGroup>(group("g"));
  auto sub = g->new_group("sub");
  TExceptionRecord r;
  r.ExceptionCode = 0xC0000005;
  r.ExceptionAddress = 0x1234;
  r.NumberParameters = 1;
  r.ExceptionInformation[0] = 8;
  auto crash = sub->new_event(LK_EXCEPTION);
  // The record is attached before Add commits the event; later searches compare against it.
  crash->set_value(r);
  crash->Add("access violation");
  g->AddLog(LK_EXCEPTION, "plain");

  // Without a record, an exception event of the thread is enough, and "plain" in g itself wins
  // over the earlier one in sub. With a record, the search has to go down into sub for the match.
  EXPECT_EQ(g->find_exception_event(nullptr, log_current_thread_id())->text(), "plain");
  EXPECT_EQ(g->find_exception_event(&r, log_current_thread_id()), crash);
  TExceptionRecord moved = r;
  moved.ExceptionAddress = 0x9999;
  // One differing field, here the address, is enough for no match.
  EXPECT_FALSE(g->find_exception_event(&moved, log_current_thread_id()));
  EXPECT_FALSE(g->find_exception_event(nullptr, 1));
}

TEST_F(LogTest, DiagnosticEventsFollowTheStartAndDiscardRules) {
  auto g = std::dynamic_pointer_cast<TLogGroup>(root->new_group("diag"));
  g->set_autostart(false);
  EXPECT_FALSE(g->new_diagnostic_event(LK_INFO, LK_INFO));
  g->set_autostart(true);
  g->set_discard(Tlog_kinds{LK_ERROR});
  EXPECT_FALSE(g->new_diagnostic_event(LK_ERROR, LK_ERROR));
  auto e = g->new_diagnostic_event(LK_INFO, LK_GROUP);
  ASSERT_TRUE(e);
  // Asking for the event has already started the group, but the event is in no list yet, hence
  // index -1.
  EXPECT_TRUE(g->started());
  EXPECT_EQ(e->index(), -1);
}

// A group taken out of its parent's list, by clearing or through the list
// itself, still sends its events up: its former parent's last change, and
// that of every group above, follows what is committed below it.
TEST_F(LogTest, GroupsTakenOutOfTheTreeStillRaiseTheLastChangeAbove) {
  // Each round builds its own a and b, since the round before has taken the old ones out of the
  // root.
  for (const bool through_the_list : {false, true}) {
    SCOPED_TRACE(through_the_list ? "groups()->clear()" : "clear_entries()");
    auto a = group("a");
    auto b = a->new_group("b");
    if (through_the_list)
      root->groups()->clear();
    else
      root->clear_entries();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a later time than anything before
    b->AddLog(LK_INFO, "after");
    const auto late = b->last_entry();
    // The times must be equal, not merely later: the event's time and ticks are carried unchanged
    // through b and a to the root, although the root no longer lists a.
    for (const auto& g : std::vector<std::shared_ptr<ILogGroup>>{b, a, root}) {
      EXPECT_EQ(g->last_when(), late->last_when()) << g->name();
      EXPECT_EQ(g->last_ticks(), late->last_ticks()) << g->name();
    }
    root->clear_entries();
  }
}

TEST_F(LogTest, ClearingReleasesTheTree) {
  std::weak_ptr<ILogEvent> event;
  std::weak_ptr<ILogGroup> sub;
  {
    // The strong references end with this block. After it the tree alone may hold the group and
    // the event, so a parent and child that kept each other alive would show as weak pointers that
    // do not expire.
    auto g = group("g");
    auto s = g->new_group("s");
    s->AddLog(LK_INFO, "x");
    event = s->first_entry();
    sub = s;
  }
  root->clear_entries();
  EXPECT_TRUE(event.expired());
  EXPECT_TRUE(sub.expired());
  EXPECT_EQ(root->groups()->Count(), 0);
}

}  // namespace
}  // namespace qel
