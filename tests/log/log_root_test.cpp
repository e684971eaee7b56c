/*
 * Checks the root of the log tree: its default settings, the session header and footer, the format
 * settings, the contexts kept per data pointer and thread, and the release of the whole tree. The
 * first tests work on the root their fixture supplies. The later ones create their own, since they
 * watch it die or place it in the process-wide pointer global_log_root. That pointer outlives a
 * single test, so a test that fills it has to empty it again, either by log_base_shutdown or by
 * storing null.
 */
#include "log/log_root.h"

#include <gtest/gtest.h>

#include <thread>

#include "log/log_context.h"
#include "log/log_module.h"
#include "log_fixture.h"

namespace qel {
namespace {

using test::LogTest;

TEST_F(LogTest, RootDefaults) {
  EXPECT_EQ(root->name(), "root");
  EXPECT_FALSE(root->parent());
  EXPECT_EQ(root->depth(), 0);
  EXPECT_EQ(root->discard(), kDefaultLogDiscard);
  EXPECT_TRUE(root->autocreate_group());
  EXPECT_TRUE(root->autostart());
  EXPECT_EQ(root->location(), KF_USER_APPDATA);
  EXPECT_EQ(root->crashlist_name(), "crash_list");
  EXPECT_EQ(root->path(), "QEL");
  EXPECT_EQ(root->true_string(), "[x]");
  EXPECT_EQ(root->false_string(), "[ ]");
  EXPECT_EQ(root->native_language(), "en-US");
  EXPECT_EQ(root->long_date_format(), "yyyy\"-\"mm\"-\"dd");
  EXPECT_EQ(root->short_date_format(), "dd mmm");
  EXPECT_EQ(root->long_time_format(), "hh\":\"nn\":\"ss\".\"zzz");
  EXPECT_EQ(root->short_time_format(), "hh\":\"nn\":\"ss");
  EXPECT_EQ(root->header(), "{module}:{pid} Log session start {date_short} at {time_short}");
  EXPECT_EQ(root->footer(), "{module}:{pid} Log session stop after {duration}");
  const std::string folder = root->fq_path();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // The folder ends with the root's path and a slash, so its last four characters are "QEL/".
  EXPECT_EQ(folder.substr(folder.size() - 4), "QEL/");
  EXPECT_EQ(root->fq_filename(), folder + "crash_list.crashlist");
  root->set_crashlist_name("sessions.txt");
  // The extension is replaced, not appended: "sessions.txt" gives "sessions.crashlist", as the
  // bare default name gives "crash_list.crashlist".
  EXPECT_EQ(root->fq_filename(), folder + "sessions.crashlist");
}

TEST_F(LogTest, SessionHeaderAndFooter) {
  root->start();
  const std::string head = root->first_entry()->text();
  const std::string prefix = log_module_name() + ":" + std::to_string(log_process_id());
  ASSERT_EQ(head.substr(0, prefix.size()), prefix);
  // The date and time change from run to run, so only their shape is compared: 9 for a digit, A
  // and a for letters. "Log session start 04 Dec at 10:11:12" fits it.
  EXPECT_EQ(test::shape(head.substr(prefix.size())), " Aaa aaaaaaa aaaaa 99 Aaa aa 99:99:99") << head;
  // The pause makes the session last some milliseconds, which gives the footer a duration to
  // print. The event after it is needed, as the duration runs to the last event and not to the
  // call of stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  root->AddLog(LK_INFO, "the session lasts until its last event");
  root->stop();
  const std::string foot = root->last_entry()->text();
  ASSERT_EQ(foot.substr(0, prefix.size()), prefix);
  const std::string rest = foot.substr(prefix.size());
  // The fixed part " Log session stop after" is 23 characters long, the leading blank included.
  EXPECT_EQ(rest.substr(0, 23), " Log session stop after") << foot;
  EXPECT_NE(rest.find(" millisecond(s)"), std::string::npos) << foot;
}

TEST_F(LogTest, FormatWritesReachBothSettings) {
  root->set_short_date_format("yyyy");
  root->set_native_language("xx-NOWHERE");  // unknown to the system: the built-in table
  EXPECT_EQ(root->native_language(), "xx-NOWHERE");
  // The root keeps one group of settings for the locale and one without it. A write has to reach
  // both, also when the language is unknown.
  for (bool locale : {true, false}) {
    const auto fs = root->format_settings(locale);
    EXPECT_EQ(fs->ShortDateFormat, "yyyy") << locale;
    EXPECT_EQ(fs->LongTimeFormat, "hh\":\"nn\":\"ss\".\"zzz") << locale;
  }
  // Held across the next write to show that the setter leaves settings already handed out alone.
  // Code that is formatting with them does not see them change halfway.
  const auto before = root->format_settings(false);
  root->set_long_time_format("hh");
  EXPECT_EQ(before->LongTimeFormat, "hh\":\"nn\":\"ss\".\"zzz");  // a snapshot stays as it was
  EXPECT_EQ(root->format_settings(false)->LongTimeFormat, "hh");
}

TEST_F(LogTest, ContextsByDataAndThread) {
  int a = 0, b = 0;
  // Starts out non-null on purpose: a search that finds nothing must also reset the pointer it was
  // given.
  std::shared_ptr<ILogContext> ctx = std::make_shared<TLogContext>();
  EXPECT_FALSE(root->find_context(ctx, &a, false));
  EXPECT_FALSE(ctx);
  ASSERT_TRUE(root->find_context(ctx, &a, true));
  EXPECT_EQ(ctx->data(), &a);
  // A new context has thread id 0, which binds it to no thread.
  EXPECT_EQ(ctx->thread_id(), 0u);
  std::shared_ptr<ILogContext> same;
  ASSERT_TRUE(root->find_context(same, &a, false));
  EXPECT_EQ(same, ctx);

  // A context bound to another thread is not this thread's.
  std::shared_ptr<ILogContext> theirs;
  // The context is created and bound on the other thread. The join comes before the first use
  // here, so the two threads do not touch it at the same time.
  std::thread([&] {
    root->find_context(theirs, &b, true);
    theirs->set_thread_id(log_current_thread_id());
  }).join();
  std::shared_ptr<ILogContext> found;
  EXPECT_FALSE(root->find_context(found, &b, false));
  // Bound to the calling thread, the same context is found for the same data pointer.
  theirs->set_thread_id(log_current_thread_id());
  EXPECT_TRUE(root->find_context(found, &b, false));

  EXPECT_TRUE(root->remove_context(ctx));
  EXPECT_FALSE(root->remove_context(ctx));
  // The context for b is left. The failed search for it above added no second one.
  EXPECT_EQ(root->context_list()->Count(), 1);
  root->clear_contexts();
  EXPECT_EQ(root->context_list()->Count(), 0);
}

TEST_F(LogTest, ContextPrefixesTheTextAndKeepsNoGroupAlive) {
  std::shared_ptr<ILogContext> ctx;
  ASSERT_TRUE(root->find_context(ctx, this, true));
  ctx->set_prefix("[job 7] ");
  std::weak_ptr<ILogGroup> watched;
  {
    auto g = root->new_group("job");
    ctx->set_group(g);
    g->AddLog(LK_INFO, "started", ctx);
    // The prefix is put in front when the event is rendered, both by {context} and in {text}. The
    // stored text stays "started".
    EXPECT_EQ(g->first_entry()->preprocess("{context}|{text}", false, false), "[job 7] |[job 7] started");
    EXPECT_EQ(g->first_entry()->text(), "started");
    watched = g;
  }
  // The local group pointer went with its block, so the tree holds the last owning reference and
  // drops it here.
  root->clear_entries();
  EXPECT_TRUE(watched.expired());  // the context still names it, the tree let it go
  EXPECT_FALSE(ctx->group());
}

TEST(LogRootLifetime, DroppingTheRootReleasesTheWholeTree) {
  // Weak pointers watch one object of each kind without keeping it alive. The owning pointers are
  // locals of the block below, so after it anything still alive is held by a cycle inside the
  // tree.
  std::weak_ptr<ILogRoot> root_seen;
  std::weak_ptr<ILogGroup> group_seen, folded_seen;
  std::weak_ptr<ILogEvent> event_seen;
  std::weak_ptr<ILogContext> context_seen;
  {
    auto root = TLogRoot::Create();
    std::shared_ptr<ILogGroup> g;
    root->find_group("a.b", g);
    std::shared_ptr<ILogContext> ctx;
    root->find_context(ctx, &g, true);
    // Makes a possible cycle: the root keeps the context, and the context names a group below that
    // root.
    ctx->set_group(g);
    g->AddLog(LK_INFO, "with a context", ctx);
    root->register_storage(std::make_shared<test::CountingStorage>());
    g->new_group("twin");
    auto twin = g->new_group("twin");  // folded into the first
    twin->AddLog(LK_INFO, "x");
    root_seen = root;
    group_seen = g;
    folded_seen = twin;
    event_seen = g->first_entry();
    context_seen = ctx;
  }
  // No clear_* was called: nothing in the tree holds its owners.
  EXPECT_TRUE(root_seen.expired());
  EXPECT_TRUE(group_seen.expired());
  EXPECT_TRUE(folded_seen.expired());
  EXPECT_TRUE(event_seen.expired());
  EXPECT_TRUE(context_seen.expired());
}

TEST(LogGlobalRoot, AddRootLogAndShutdown) {
  // The rest of the test counts on starting without a global root. One left behind by an earlier
  // test would receive the first text.
  ASSERT_FALSE(global_log_root.load());
  add_root_log(LK_INFO, "nobody listens");  // no root: nothing, no failure

  // This local pointer keeps the root alive after the shutdown has emptied the global one, so its
  // state can still be looked at.
  auto root = TLogRoot::Create();
  global_log_root.store(root);
  auto storage = std::make_shared<test::CountingStorage>();
  root->register_storage(storage);
  std::shared_ptr<ILogContext> ctx;
  root->find_context(ctx, &storage, true);
  ctx->set_group(root);
  add_root_log(LK_WARNING, "heard");
  // The root starts by itself on its first event, which puts the session header in front of the
  // text.
  ASSERT_EQ(root->entry_count(), 2);  // the session header, then the text
  EXPECT_EQ(root->last_entry()->text(), "heard");
  EXPECT_EQ(root->last_entry()->log_type(), LK_WARNING);

  log_base_shutdown();
  EXPECT_FALSE(global_log_root.load());
  EXPECT_FALSE(root->started());
  EXPECT_EQ(root->entry_count(), 0);
  EXPECT_EQ(root->storage_count(), 0);
  EXPECT_EQ(root->context_list()->Count(), 0);
  // The storage was written to once, with the session footer, so the shutdown stops the session
  // before it takes the storages away.
  ASSERT_EQ(storage->writes().size(), 1u);
  EXPECT_NE(storage->writes()[0]->text().find("Log session stop"), std::string::npos);
  log_base_shutdown();  // nothing left to do
}

TEST(LogGlobalRoot, EventTimesComeFromTheGlobalRootsAnchor) {
  auto root = TLogRoot::Create();
  global_log_root.store(root);
  const int64_t freq = log_performance_frequency();
  // Times are fractions of a day: 90 seconds of ticks are 90 / 86400, about 0.00104. The tolerance
  // of 1e-9 days is under a tenth of a millisecond.
  EXPECT_NEAR(log_time_of_ticks(root->anchor_ticks() + 90 * freq) - root->anchor_when(), 90 / kSecsPerDay, 1e-9);
  // The event is given ticks two seconds after the root's, so its time must lie two seconds later
  // as well.
  auto e = TLogEvent::Create(root->tree_localiser(), root, LK_INFO, root->ticks() + 2 * freq);
  EXPECT_NEAR((e->when() - root->when()) * kSecsPerDay, 2.0, 1e-4);
  // Empties the pointer for the tests that follow. Without an anchor the tick value no longer
  // counts, so even 0 gives the current time, here within a second.
  global_log_root.store(nullptr);
  EXPECT_NEAR(log_time_of_ticks(0), Now(), 1.0 / kSecsPerDay);  // no anchor: the clock
}

}  // namespace
}  // namespace qel
