/*
 * Checks the texts that describe the process, the machine and its errors in the log. The log_fill_
 * functions write into an event they are handed, so most tests make a fresh one, fill it and
 * compare its lines; the add_ methods of a root or group make the event themselves. Made-up input
 * gives exact texts, while values of the running machine are checked only for their shape. The
 * last tests cover when a group drops such events and how one exception met twice stays one event.
 */
#include "log/log_diagnostics.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "common/cpu.h"
#include "log/log_exception_capture.h"
#include "log/log_exception_codes.h"
#include "log/log_group.h"
#include "log_fixture.h"

namespace qel {
namespace {

using test::LogTest;

// Splits at each CR LF and keeps empty pieces, so the sizes checked below include blank lines. An
// empty text gives one empty line, and "a\r\n" gives "a" and "".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (;;) {
    const size_t e = text.find("\r\n", pos);
    out.push_back(text.substr(pos, e == std::string::npos ? std::string::npos : e - pos));
    if (e == std::string::npos) return out;
    pos = e + 2;
  }
}

// new_event hands out an interface pointer; the cast gets the class object that the fill functions
// are given. Nothing has been added yet, so add_count starts at 0.
std::shared_ptr<TLogEvent> fresh_event(const std::shared_ptr<TLogRoot>& root) {
  return std::dynamic_pointer_cast<TLogEvent>(root->new_event(LK_INFO));
}

TEST_F(LogTest, CommandLineCountsTheParametersAndHidesWhatItIsTold) {
  auto e = fresh_event(root);
  // The program's own path is listed as #00 but not counted as a parameter, hence 0 parameters and
  // yet two added lines.
  log_fill_commandline(*e, "", {"/opt/qel/qelrep"});
  EXPECT_EQ(e->text(), "Command line: 0 parameter(s)\r\nParam #00: \"/opt/qel/qelrep\"");
  EXPECT_EQ(e->add_count(), 2);

  auto hidden = fresh_event(root);
  // The filter ignores case and matches anywhere in a parameter, whose whole line is left out,
  // value included. The count still says 3, so a reader can tell that something was hidden.
  log_fill_commandline(*hidden, "PASS", {"/bin/x", "-user=bob", "-password=secret", "-Pass2"});
  EXPECT_EQ(hidden->text(), "Command line: 3 parameter(s)\r\nParam #00: \"/bin/x\"\r\nParam #01: \"-user=bob\"");

  auto all = fresh_event(root);
  // The filter applies to #00 as well, which leaves the heading alone.
  log_fill_commandline(*all, "x", {"x", "-x"});
  EXPECT_EQ(all->text(), "Command line: 1 parameter(s)");

  const std::vector<std::string> real = log_command_line();
  ASSERT_FALSE(real.empty());
  EXPECT_NE(real[0].find("test_log"), std::string::npos);
}

TEST_F(LogTest, MemorySizesAndTheLinesOfTheStatus) {
  // Sizes are in units of 1024 * 1024 bytes: half a unit shows as 0.5, while the 5 odd bytes in
  // the third case do not show.
  EXPECT_EQ(log_memory_size_text(512 * 1024), "0.5 Mb.");
  EXPECT_EQ(log_memory_size_text(3ull << 30), "3072 Mb.");
  EXPECT_EQ(log_memory_size_text((3ull << 20) + 5), "3 Mb.");

  TLogMemoryStatus s;
  ASSERT_TRUE(log_memory_status_from_meminfo(
      "MemTotal:        8388608 kB\nMemFree:  100 kB\nMemAvailable:    2097152 kB\nSwapTotal: 1048576 kB\n"
      "SwapFree:  524288 kB\n",
      uint64_t{1} << 30, s));
  // Available memory comes from MemAvailable, not MemFree: 8388608 kB are 8192 Mb., of which
  // 2097152 kB or 2048 Mb. are available, so 6144 of 8192 are in use, which is 75%.
  EXPECT_EQ(s.memory_load, 75u);
  auto e = fresh_event(root);
  log_fill_memory(*e, &s);
  const auto lines = lines_of(e->text());
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "Total Physical Memory : 8192 Mb.");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "Available Physical Memory : 2048 Mb.");
  EXPECT_EQ(lines[3], "Memory Load  : 75%");
  EXPECT_EQ(lines[6], "Available extended Virtual Memory : 0 Mb.");
  // Totals include swap: 8192 + 1024 = 9216, and for the available part 2048 + 512 = 2560.
  EXPECT_EQ(lines[7], "Total Memory : 9216 Mb.");
  EXPECT_EQ(lines[8], "Available Memory : 2560 Mb.");
  // A text without the expected fields is reported as a failure rather than as a machine with no
  // memory.
  EXPECT_FALSE(log_memory_status_from_meminfo("nothing useful\n", 0, s));

  TLogMemoryStatus basic;
  // With only the physical total set, the output stops after five lines instead of nine.
  basic.total_phys = 1 << 20;
  auto b = fresh_event(root);
  log_fill_memory(*b, &basic);
  EXPECT_EQ(lines_of(b->text()).size(), 5u);

  TLogMemoryStatus here;
  EXPECT_TRUE(log_memory_status(here));
  EXPECT_GT(here.total_phys, 0u);
}

TEST_F(LogTest, ExceptionRecordsAreDescribedLineByLine) {
  TExceptionRecord av;
  av.ExceptionCode = kExceptionAccessViolation;
  av.ExceptionAddress = 0x401000;
  // Says how many slots of ExceptionInformation are in use; just these are printed.
  av.NumberParameters = 2;
  av.ExceptionInformation[0] = 0;
  av.ExceptionInformation[1] = 0x10;
  auto e = fresh_event(root);
  log_fill_exception(*e, &av);
  EXPECT_EQ(e->log_type(), LK_EXCEPTION);
  EXPECT_EQ(lines_of(e->text()),
            (std::vector<std::string>{"Access violation at address 0000000000401000 with 2 parameters: ",
                                      "Param 0: $00000000", "Param 1: $00000010"}));
  // The event's value holds the same record in a compact form, with the parameters in decimal:
  // 0x10 becomes 16.
  EXPECT_EQ(e->value_as_text(),
            "Exception:code=0xC0000005h,flags=0,address=0x401000h,nb_parameters=2,parameters=[0,16]");

  TExceptionRecord odd;
  odd.ExceptionCode = 0xE0001234;
  // A code without a known name is shown as its number.
  EXPECT_EQ(log_exception_description(&odd), "Code 0xE0001234h");
  TExceptionRecord language;
  language.ExceptionCode = kLanguageExceptionCode;
  // With one parameter there is no exception object to read, so only the general text can be
  // given.
  language.NumberParameters = 1;
  EXPECT_EQ(log_exception_description(&language), "Language exception, code 0x0EEDFADEh");
  const EConvertError raised("bad number");
  language.NumberParameters = 2;
  // The address is stored as that of the std::exception base, because a reader can only turn the
  // bare number back into the type it was taken from. The object must outlive the call that reads
  // it.
  language.ExceptionInformation[1] = reinterpret_cast<uintptr_t>(static_cast<const std::exception*>(&raised));
  EXPECT_EQ(log_exception_description(&language), "bad number in EConvertError");
  EXPECT_EQ(log_exception_description(nullptr), "");
  auto none = fresh_event(root);
  log_fill_exception(*none, nullptr);
  EXPECT_EQ(none->add_count(), 0);
}

TEST_F(LogTest, TheSystemErrorIsErrnoWithItsText) {
  auto e = fresh_event(root);
  log_fill_system_error(*e, ENOENT);
  EXPECT_EQ(e->text(), "Windows Error 0x00000002 - \"No such file or directory\"");
  auto nothing = fresh_event(root);
  // Error 0 means that there is no error, so no line is added.
  log_fill_system_error(*nothing, 0);
  EXPECT_EQ(nothing->add_count(), 0);

  // Set directly before the call, because add_winerror takes no argument and any library call in
  // between could change errno. EACCES is 13 on Linux, hence 0x0000000D.
  errno = EACCES;
  root->add_winerror();
  EXPECT_EQ(root->last_entry()->log_type(), LK_ERROR);
  EXPECT_EQ(root->last_entry()->text(), "Windows Error 0x0000000D - \"Permission denied\"");
}

TEST_F(LogTest, StartUpAndProcessorLinesHaveTheirShapes) {
  root->add_startup_info();
  const auto lines = lines_of(root->last_entry()->text());
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0].rfind("OS : ", 0), 0u);
  EXPECT_NE(lines[0].find(" bits), Build "), std::string::npos);
  EXPECT_NE(lines[0].find(", service pack "), std::string::npos);
  EXPECT_EQ(lines[1].rfind("file name : /", 0), 0u);
  EXPECT_EQ(lines[2].rfind("file version : ", 0), 0u);
  // Counted from the end, since the number of lines before the two language lines is not fixed.
  EXPECT_EQ(lines[lines.size() - 2].rfind("User language   : ", 0), 0u);
  EXPECT_EQ(lines.back().rfind("System language : ", 0), 0u);
  // Encoding and modifier are cut off and the underscore becomes a hyphen; the "C" locale, which
  // names no language, is shown as en-US.
  EXPECT_EQ(log_locale_display_name("de_DE.UTF-8@euro"), "de-DE");
  EXPECT_EQ(log_locale_display_name("C"), "en-US");

  root->add_cpu();
  const auto cpu = lines_of(root->last_entry()->text());
  ASSERT_EQ(cpu.size(), 3u);
  EXPECT_EQ(cpu[0].rfind("Processor ", 0), 0u);
  EXPECT_EQ(cpu[1].rfind("Pipeline(s): ", 0), 0u);
  EXPECT_EQ(cpu[2], "Supported instruction set: " + CpuInstructionSetText(CpuIdentity));
}

TEST_F(LogTest, AGroupsAddersMakeChildEventsUnlessTheirKindIsDiscarded) {
  auto g = std::dynamic_pointer_cast<TLogGroup>(group("diag"));
  g->add_memory();
  g->add_commandline("");
  ASSERT_EQ(g->entry_count(), 2);
  EXPECT_EQ(g->get_entry(0)->log_type(), LK_INFO);
  // The events of add_memory are LK_INFO, which stays allowed here, yet add_memory and add_cpu
  // fall silent. What decides for them is thus not the kind of the event they make, unlike
  // add_startup_info below.
  g->set_discard(Tlog_kinds{LK_GROUP, LK_EXCEPTION});
  g->add_memory();
  g->add_cpu();
  TExceptionRecord r;
  r.ExceptionCode = kExceptionIllegalInstruction;
  g->add_exception(&r);
  EXPECT_EQ(g->entry_count(), 2);
  g->add_startup_info();  // LK_INFO is not discarded
  EXPECT_EQ(g->entry_count(), 3);
}

TEST_F(LogTest, ASystemExceptionCarriedAsAnExceptionFindsItsEvent) {
  TExceptionRecord r;
  r.ExceptionCode = kExceptionIntDivideByZero;
  r.ExceptionAddress = 0x1000;
  // Wraps the record in a C++ exception, which lets the root recognise the same system exception
  // again when it is caught further up.
  const EExternal caught(r);
  EXPECT_EQ(std::string(caught.what()), "Integer division by zero");
  const auto first = root->add_exception_context("raised in TWorker.run", caught);
  // The second report finds the first one's event and adds its context as one more line, so the
  // description is written only once.
  const auto second = root->add_exception_context("raised in TPool.execute", caught);
  EXPECT_EQ(first, second);
  EXPECT_EQ(lines_of(first->text()),
            (std::vector<std::string>{"Integer division by zero at address 0000000000001000 with 0 parameters: ",
                                      "raised in TWorker.run", "raised in TPool.execute"}));
  TExceptionRecord other = r;
  // A different address alone is enough to make it another exception with its own event.
  other.ExceptionAddress = 0x2000;
  EXPECT_NE(root->add_exception_context("elsewhere", EExternal(other)), first);
}

}  // namespace
}  // namespace qel
