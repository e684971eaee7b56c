/*
 * Tests crash capture in two ways. Real crashes happen in child processes, because the fault ends
 * the process; the parent waits for the signal, then reads the crash list and the crash log from
 * the child's folder through a root of its own. The rest runs in this process: signal data is
 * mapped to exception records, and the text made for the crash handler is compared with what the
 * ordinary storage, FormatDateTime and Format give for the same input.
 */
#include "log/log_exception_capture.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "log/log_crash_render.h"
#include "log/log_exception_codes.h"
#include "log/log_root.h"
#include "log_child.h"
#include "log_files.h"

namespace qel {
namespace {

using test::LogFileTest;
using test::read_file;

// The crash of a child, read back here: its crash-list line, its crash log
// and, in it, the exception event with its record's texts.
struct CrashReadBack {
  // For process 1234 it starts with test_log:1234= and the path of the crash log follows.
  std::string line;
  std::string crash_log;
  // Null when the list did not hold exactly one line or the first entry read is not a group, so
  // callers test it first.
  std::shared_ptr<ILogGroup> loaded;
};

// Uses EXPECT and an early return, since gtest's ASSERT macros work only in functions returning
// void.
CrashReadBack read_crash(const std::string& folder, pid_t pid) {
  CrashReadBack out;
  auto root = TLogRoot::Create();
  root->set_location(KF_ABSOLUTE);
  root->set_path(folder);
  TStringList lines;
  EXPECT_EQ(root->build_crash_list(lines), 1);
  if (lines.Count() != 1) return out;
  out.line = lines[0];
  out.crash_log = out.line.substr(out.line.find('=') + 1);
  EXPECT_EQ(out.line.substr(0, out.line.find('=')), "test_log:" + std::to_string(pid));
  std::shared_ptr<ILogGroup> reader;
  root->add_seeded_group(reader, GK_READER);
  EXPECT_TRUE(reader->LoadFromFile(root->fq_filename()));
  out.loaded = std::dynamic_pointer_cast<ILogGroup>(reader->first_entry());
  return out;
}

// Looks only at the group's direct entries, from index 0, and returns the first match. A null
// group skips the loop, so a failed read ends as a null event.
std::shared_ptr<ILogEvent> find_kind(const std::shared_ptr<ILogGroup>& g, Tlog_kind kind) {
  for (int32_t i = 0; g && i < g->entry_count(); ++i)
    if (g->get_entry(i)->log_type() == kind) return g->get_entry(i);
  return nullptr;
}

TEST(LogCrashCapture, ASegmentationFaultLeavesItsCrashLogAndCrashListLine) {
  test::TempDir dir;
  const pid_t pid = test::spawn_log_child("segv", dir.path().string());
  ASSERT_GT(pid, 0);
  const int status = test::wait_log_child(pid);
  // A child that ran out of time gives -1, which WIFSIGNALED does not take for a death by signal,
  // so that case fails here too.
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  const CrashReadBack crash = read_crash(dir.path().string(), pid);
  ASSERT_TRUE(crash.loaded);
  const std::string file = read_file(crash.crash_log);
  // The child dies without stopping its log, so the header still has the status of a running
  // session.
  EXPECT_NE(file.find(":status=started\r\n"), std::string::npos);
  const auto exception = find_kind(crash.loaded, LK_EXCEPTION);
  ASSERT_TRUE(exception) << file;
  const std::string text = exception->text();
  EXPECT_EQ(text.rfind("Access violation at address ", 0), 0u) << text;
  // Parameter 0 is 1 because the child's fault was a write; parameter 1 is the address it wrote
  // to.
  EXPECT_NE(text.find(" with 2 parameters: \r\nParam 0: $00000001\r\nParam 1: $"), std::string::npos) << text;
  // mmap chooses the page anew in each run, so the child notes its address in decimal before it
  // faults. The 8 is a minimum: a longer address keeps all its digits.
  const uintptr_t page = std::stoull(read_file(dir.file("fault_address")));
  EXPECT_NE(text.find("Param 1: $" + IntToHex(page, 8)), std::string::npos) << text;
  // The event before the crash is there too, and the crash is the newest entry.
  ASSERT_GE(crash.loaded->entry_count(), 3);
  EXPECT_EQ(crash.loaded->get_entry(crash.loaded->entry_count() - 2), exception);
  EXPECT_NE(file.find("before the crash"), std::string::npos);
}

// The text of the exception event a child of the mode left in its crash
// log, after it died of the signal; empty (and a failure) otherwise.
std::string crash_exception_text(const std::string& mode, int signal) {
  test::TempDir dir;
  const pid_t pid = test::spawn_log_child(mode, dir.path().string());
  EXPECT_GT(pid, 0);
  if (pid <= 0) return {};
  const int status = test::wait_log_child(pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << mode << ": " << status;
  const auto exception = find_kind(read_crash(dir.path().string(), pid).loaded, LK_EXCEPTION);
  EXPECT_TRUE(exception) << mode;
  return exception ? exception->text() : std::string();
}

TEST(LogCrashCapture, AnIntegerDivisionByZeroIsRecordedAsSuch) {
  const std::string text = crash_exception_text("intdiv", SIGFPE);
  // The ending compared below is 18 characters long; with a shorter text the subtraction would
  // wrap and substr would throw.
  ASSERT_GE(text.size(), 18u);
  EXPECT_EQ(text.rfind("Integer division by zero at address ", 0), 0u) << text;
  EXPECT_EQ(text.substr(text.size() - 18), "with 0 parameters:") << text;
}

// A recursion that runs out of stack is a stack overflow, not an access
// violation, though both come as a segmentation fault.
TEST(LogCrashCapture, AStackOverflowIsRecordedAsSuch) {
  const std::string text = crash_exception_text("stack_overflow", SIGSEGV);
  EXPECT_EQ(text.rfind("Stack overflow at address ", 0), 0u) << text;
  // Same two parameters as an access violation, 1 for a write and then the address; only the start
  // of the text tells the two apart.
  EXPECT_NE(text.find(" with 2 parameters: \r\nParam 0: $00000001\r\nParam 1: $"), std::string::npos) << text;
}

TEST(LogCrashCapture, SignalsMapToTheRecordsOfTheirFaults) {
  struct Case {
    int sig, code;
    uint32_t expected;
  } cases[] = {
      {SIGSEGV, SEGV_MAPERR, kExceptionAccessViolation},     {SIGBUS, BUS_ADRALN, kExceptionDatatypeMisalignment},
      {SIGBUS, BUS_ADRERR, kExceptionInPageError},           {SIGILL, ILL_ILLOPC, kExceptionIllegalInstruction},
      {SIGILL, ILL_PRVOPC, kExceptionPrivilegedInstruction}, {SIGFPE, FPE_INTDIV, kExceptionIntDivideByZero},
      {SIGFPE, FPE_INTOVF, kExceptionIntOverflow},           {SIGFPE, FPE_FLTDIV, kExceptionFltDivideByZero},
      {SIGFPE, FPE_FLTINV, kExceptionFltInvalidOperation},
  };
  for (const Case& c : cases) {
    siginfo_t info{};
    info.si_signo = c.sig;
    info.si_code = c.code;
    info.si_addr = reinterpret_cast<void*>(0x1234);
    // The context is null in all these calls, so the mapping has to work without the registers.
    const TExceptionRecord r = log_record_from_signal(c.sig, &info, nullptr);
    EXPECT_EQ(r.ExceptionCode, c.expected) << c.sig << " " << c.code;
    EXPECT_NE(exception_code_text(r.ExceptionCode), nullptr);
  }
  siginfo_t info{};
  info.si_code = SEGV_ACCERR;
  info.si_addr = reinterpret_cast<void*>(0xBAD0);
  const TExceptionRecord av = log_record_from_signal(SIGSEGV, &info, nullptr);
  ASSERT_EQ(av.NumberParameters, 2u);
  EXPECT_EQ(av.ExceptionInformation[1], 0xBAD0u);

  // A fault just below the thread's stack, or in its last page, is its
  // overflow; one elsewhere, or on a thread whose stack is unknown, is not.
  const TThreadStack stack{0x7000'0000, 0x7080'0000};
  // The stack runs from 0x70000000 up to 0x70800000. Eight bytes or one page (0x1000) below its
  // low end, or 16 bytes above it, count as overflow; 0x70008000 is 32 KiB inside and 0x60000000
  // is 256 MiB below, so both stay access violations.
  const struct {
    uintptr_t fault;
    uint32_t expected;
  } stack_cases[] = {
      {0x7000'0000 - 8, kExceptionStackOverflow},
      {0x7000'0000 + 16, kExceptionStackOverflow},
      {0x7000'0000 - 0x1000, kExceptionStackOverflow},
      {0x7000'8000, kExceptionAccessViolation},
      {0x1000, kExceptionAccessViolation},
      {0x6000'0000, kExceptionAccessViolation},
  };
  for (const auto& c : stack_cases) {
    info.si_code = SEGV_MAPERR;
    info.si_addr = reinterpret_cast<void*>(c.fault);
    EXPECT_EQ(log_record_from_signal(SIGSEGV, &info, nullptr, stack).ExceptionCode, c.expected) << c.fault;
    EXPECT_EQ(log_record_from_signal(SIGSEGV, &info, nullptr, TThreadStack{}).ExceptionCode, kExceptionAccessViolation);
  }
  // A fault sent by another process (no kernel code) has no fault address.
  info.si_code = SI_USER;
  // This address was an overflow above with SEGV_MAPERR, so only the code makes the difference.
  // For a sent signal Linux keeps the sender's ids in the same bytes, so they hold no address.
  info.si_addr = reinterpret_cast<void*>(0x7000'0000 - 8);
  EXPECT_EQ(log_record_from_signal(SIGSEGV, &info, nullptr, stack).ExceptionCode, kExceptionAccessViolation);
}

// The handler's entry is what the storage writes for the same event.
TEST_F(LogFileTest, TheCrashEntryIsTheStoragesEntryOfThatException) {
  const char* headers[] = {
      "{time}  {type}",
      "{index}|{depth}|{group}|{id}|{thread_id}|{type}|{ticks}|{ticks_relative}|{date} {date_short} {time_short}|"
      "{repeat_count}|{add_count}|{pid}|{module}|{context}|{child_count}|{variant}|{group_prefix}|"
      "{chrono_microseconds}|{chrono_time}|{chrono_percent}|{unknown}|{text}",
  };
  for (const char* header : headers) {
    auto s = TLogStorage::Create();
    s->set_fq_filename(dir.file("entry.log"));
    s->set_event_header(header);
    // Every event is written at once, so the file can be read below without stopping the root.
    s->set_flush_on(kAllLogKinds);
    root->register_storage(s);
    root->AddLog(LK_INFO, "something before");
    TCrashEntryTemplate t;
    // Taken before the exception is added, as a handler has only what was prepared ahead of the
    // crash.
    s->crash_entry_template(t);

    TExceptionRecord r;
    r.ExceptionCode = kExceptionAccessViolation;
    r.ExceptionAddress = 0x401000;
    r.NumberParameters = 2;
    r.ExceptionInformation[0] = 1;
    r.ExceptionInformation[1] = 0xDEADBEEF;
    root->add_exception(&r);
    const auto event = root->last_entry();
    ASSERT_EQ(event->log_type(), LK_EXCEPTION);
    const std::string file = read_file(dir.file("entry.log"));
    // Cuts out the exception's entry, which stands above the older one. In "H\r\n\r\nE\r\nT
    // something before" the body starts at 5, the older text at 10, and the last line break before
    // it is at 6, so stop is 8 and "E\r\n" remains, its line break included.
    const size_t body = file.find("\r\n\r\n") + 4;
    const size_t next = file.find("something before");
    const size_t stop = file.rfind("\r\n", next) + 2;
    const std::string written = file.substr(body, stop - body);

    char buffer[8192];
    TCrashText out(buffer, sizeof buffer);
    // Time, ticks and ids come from the logged event; fresh values would differ from those in the
    // file.
    TCrashMoment m{event->when(), event->ticks(), event->id(), event->thread_id()};
    ASSERT_TRUE(render_crash_entry(t, r, m, out));
    EXPECT_EQ(std::string(out.data(), out.size()), written) << header;
    // Both rounds use entry.log, so the root is cleared before the next storage is registered.
    root->clear_all();
  }
}

TEST(LogCrashRender, DateTimesAndFormatsAreTheRunTimesOwn) {
  TFormatSettings fs = TFormatSettings::EnUS();
  // One-digit day, minute and second and a two-digit millisecond show up wrong padding: nn gives
  // 07 but n gives 7, zzz gives 045 but z gives 45.
  const TDateTime when = EncodeDateTime(2014, 12, 4, 22, 7, 9, 45);
  for (const char* pattern : {"yyyy\"-\"mm\"-\"dd", "dd mmm", "hh\":\"nn\":\"ss\".\"zzz", "h:n:s.z am/pm",
                              "dddd d mmmm yy", "ddd, m/d/yyyy hh:mm a/p", "c", "t tt ddddd", "'lit''eral' hh 'q'",
                              "hh\"h\"mm", "yymmdd.hhnnss.zzz ampm", ""}) {
    char buffer[512];
    TCrashText out(buffer, sizeof buffer);
    crash_format_datetime(out, pattern, when, fs);
    EXPECT_EQ(std::string(out.data(), out.size()), FormatDateTime(pattern, when, fs)) << pattern;
  }
  // The place in this array is the index a format names, so %3:x reads the unsigned value.
  const TCrashArg args[] = {{TCrashArg::Text, "Access violation", 0},
                            {TCrashArg::Pointer, {}, 0x401000},
                            {TCrashArg::Signed, {}, -2},
                            {TCrashArg::Unsigned, {}, static_cast<int64_t>(0xDEADBEEFCAFEull)}};
  for (const char* fmt : {"%s at address %p with %d parameters: ", "Param %d: $%.8X", "%0:-20s|%2:5d|%3:.3u|%3:x|%%",
                          "%1:p %0:s %0:.4s", "%3:x %3:.8X"}) {
    char buffer[512];
    TCrashText out(buffer, sizeof buffer);
    const char* f = fmt;
    std::string expected;
    if (std::string(fmt) == "Param %d: $%.8X") {
      // Starts at the third argument, so that %d meets -2 and %.8X the unsigned value. Precision
      // is a minimum here as well: DEADBEEFCAFE keeps its 12 digits.
      ASSERT_TRUE(crash_format(out, f, &args[2], 2));
      expected = Format(f, int32_t{-2}, uint64_t{0xDEADBEEFCAFEull});
    } else if (std::string(fmt).rfind("%3", 0) == 0) {
      ASSERT_TRUE(crash_format(out, f, args, 4));
      // The pattern names only index 3; the first three values just fill the places before it.
      expected = Format(f, "x", static_cast<const void*>(nullptr), 0, uint64_t{0xDEADBEEFCAFEull});
    } else {
      ASSERT_TRUE(crash_format(out, f, args, 4)) << fmt;
      expected = Format(f, "Access violation", reinterpret_cast<const void*>(0x401000), int32_t{-2},
                        uint64_t{0xDEADBEEFCAFEull});
    }
    EXPECT_EQ(std::string(out.data(), out.size()), expected) << fmt;
  }
  char small[8];
  TCrashText tiny(small, sizeof small);
  // A specifier the renderer does not handle is reported by false.
  EXPECT_FALSE(crash_format(tiny, "%f", args, 4));
  // Ten characters into eight bytes: the text is cut at the buffer's end and the overflow is
  // remembered.
  tiny.put("0123456789");
  EXPECT_TRUE(tiny.overflow());
  EXPECT_EQ(tiny.size(), sizeof small);
}

}  // namespace
}  // namespace qel
