/*
 * Registers units whose start and stop functions append marks such as "+a" and "-a" to one shared
 * string, then compares it with the order expected. The two scope tests clear that string first;
 * the merge test looks only at the list it gets back.
 */
#include "rtl/units.h"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

std::string g_trace;

void start_a() { g_trace += "+a"; }
void stop_a() { g_trace += "-a"; }
void start_b() { g_trace += "+b"; }
void stop_b() { g_trace += "-b"; }
void start_c() { g_trace += "+c"; }

const TUnit kA{TUnitStep::CpuRecord, "a", start_a, stop_a};
const TUnit kB{TUnitStep::FillRoutine, "b", start_b, stop_b};
// Without a stop function, "c" leaves no mark when the scope ends.
const TUnit kC{TUnitStep::HintCursor, "c", start_c, nullptr};

TEST(Units, StartInStepOrderAndStopInReverseWhateverTheListsOrder) {
  g_trace.clear();
  {
    TUnitsScope scope({&kC, &kB, &kA});
    EXPECT_EQ(g_trace, "+a+b+c");
    EXPECT_TRUE(UnitStarted(kB));
  }
  EXPECT_EQ(g_trace, "+a+b+c-b-a");
  EXPECT_FALSE(UnitStarted(kB));
}

TEST(Units, AUnitStartsOnceAndStopsWithTheLastScope) {
  g_trace.clear();
  {
    TUnitsScope outer({&kA});
    {
      // The outer scope still holds kA, so only kB starts and stops here.
      TUnitsScope inner(MergeUnits({&kA}, {&kB, &kA}));
      EXPECT_EQ(g_trace, "+a+b");
    }
    EXPECT_EQ(g_trace, "+a+b-b");
    EXPECT_TRUE(UnitStarted(kA));
  }
  EXPECT_EQ(g_trace, "+a+b-b-a");
}

TEST(Units, MergeKeepsEachUnitOnce) {
  const TUnitList merged = MergeUnits({&kA, &kB}, {&kB, &kC, &kA});
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[2], &kC);
}

}  // namespace
}  // namespace qel
