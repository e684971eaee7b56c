/*
 * Pins down how the support tool reads its command line: what counts as a switch, how an argument
 * yields its value, and what reporting mode takes from both.
 */
#include "support_tool/command_line.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

TEST(CommandLine, SwitchesAndParameterValues) {
  const TCmdLineParams params = {"-Reporting", "/SendByEmail", "raw_report", "--x"};
  EXPECT_TRUE(FindCmdLineSwitch(params, "reporting"));
  EXPECT_TRUE(FindCmdLineSwitch(params, "sendbyemail"));
  EXPECT_FALSE(FindCmdLineSwitch(params, "raw_report"));  // no switch character
  EXPECT_FALSE(FindCmdLineSwitch(params, "x"));
  EXPECT_FALSE(FindCmdLineSwitch({}, "reporting"));

  EXPECT_EQ(GetParamValue("product=  Qel Burner  "), "Qel Burner");
  // The value starts after the first '=', so a later one belongs to the value.
  EXPECT_EQ(GetParamValue("comment=a=b"), "a=b");
  EXPECT_EQ(GetParamValue("  plain  "), "plain");
  EXPECT_EQ(GetParamValue("empty="), "");
  // Joined by single blanks without quotes: "b c" can no longer be told from two arguments.
  EXPECT_EQ(RawCommandLine({"-a", "b c"}), "-a b c");
}

TEST(CommandLine, ReportingParametersLaterOnesWinAndProductComesFirst) {
  EXPECT_FALSE(ParseReportingParams({"product=X", "comment=Y"}).reporting);

  const TReportingCmdLine r = ParseReportingParams({"product=First", "/reporting", "comment=one", "product=Second",
                                                    "comment=two", "Product=ignored", "product_comment=both"});
  EXPECT_TRUE(r.reporting);
  // "product" is looked for first and case-sensitively.
  EXPECT_EQ(r.product, "both");
  // "product_comment=both" went to the product alone, so the last comment is still "two".
  EXPECT_EQ(r.comment, "two");

  const TReportingCmdLine none = ParseReportingParams({"-REPORTING"});
  EXPECT_TRUE(none.reporting);
  EXPECT_TRUE(none.product.empty());
  EXPECT_TRUE(none.comment.empty());
}

}  // namespace
}  // namespace qel
