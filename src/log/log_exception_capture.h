#pragma once
// The capture of crashes: the fatal signals of the process (segmentation
// fault, bus error, illegal instruction, floating-point and integer
// division faults) are recorded as exception records in the log of the root
// registered for the faulting thread, written to its crash log, and then
// take their previous course (the default action ends the process; a
// handler installed before ours, such as a sanitizer's, runs next).
//
// How the handler stays async-signal-safe. A faulting process may have
// broken its heap or hold any lock, so the handler allocates nothing, takes
// no lock and never touches the log tree:
// - Every storage that would rewrite its file for an exception event (a
//   crash log does) holds a slot of a fixed, never freed table while its
//   file is open. After each write it leaves in the slot the bytes it just
//   wrote, where a new entry goes (after the header lines when the newest
//   entry comes first, else at the end), a duplicate of its file handle and
//   a TCrashEntryTemplate (log_crash_render.h) prepared in ordinary context.
// - The registered roots are mirrored in a fixed array of keys and creating
//   threads that the handler reads without a lock.
// - The handler builds the record from the signal information and the
//   machine context, picks the root (the last registered root after the
//   first one created by the faulting thread, else the first root), renders
//   the exception entry into a static buffer and writes, for each slot of
//   that root's own storages, the prepared bytes with the entry in place,
//   then cuts the file. The crash-list line is already there: a crash log
//   enters it when its file is created.
// - One crash is written at a time; a second faulting thread waits until the
//   first one ends the process. A slot being updated by its storage is
//   waited for (up to a second); storages write nothing once a crash is
//   being written, so no ordinary rewrite can replace the crash entry.
// - Each thread that logs while the capture is installed gets an alternate
//   signal stack, so a stack overflow can still be recorded.
// - Floating-point faults arrive with their kind in the signal's code, and
//   the handler starts with a clean floating-point state, so nothing has to
//   be masked while it runs.
// The in-memory tree does not get the event: the process is ending.
//
// Thread rules: registration and the slot functions may be called from any
// thread; the handler runs on the faulting thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "log/log_crash_render.h"
#include "log/log_interfaces.h"
#include "rtl/exceptions.h"

namespace qel {

// An operating-system exception carried as a C++ exception, with its record.
class EExternal : public Exception {
 public:
  explicit EExternal(const TExceptionRecord& record);
  const char* ClassName() const override { return "EExternal"; }
  const TExceptionRecord& ExceptionRecord() const { return record_; }

 private:
  TExceptionRecord record_;
};

// The stack of a thread: its lowest usable address and one past its top
// (both 0 when unknown).
struct TThreadStack {
  uintptr_t low = 0;
  uintptr_t high = 0;
};

// The record of a fatal signal as the handler makes it from its siginfo_t
// and machine context (ucontext_t, may be null). A segmentation fault just
// below the faulting thread's stack, or one of a stack pointer run past its
// end, is a stack overflow; any other is an access violation. The first
// form takes the calling thread's stack as log_crash_prepare_thread noted
// it. Async-signal-safe.
TExceptionRecord log_record_from_signal(int sig, const void* siginfo, const void* uctx);
TExceptionRecord log_record_from_signal(int sig, const void* siginfo, const void* uctx, const TThreadStack& stack);
// The calling thread's stack as noted (zeros when it was not prepared).
TThreadStack log_noted_thread_stack();

// Registers the root for the capture, installing the handler with the first
// root. True when registered (also when it already was); false when the
// handler could not be installed.
bool register_exception_root(const std::shared_ptr<ILogRoot>& root);
// Removes the root (every root for null); the handler goes with the last
// one. True when something was removed.
bool unregister_exception_root(const std::shared_ptr<ILogRoot>& root);
bool exception_capture_installed();

// Gives the calling thread its alternate signal stack when the capture is
// installed and it has none yet, and notes where its own stack lies (to
// tell a stack overflow from other faults). Cheap when nothing is to be
// done.
void log_crash_prepare_thread();

// ---- the storages' side -------------------------------------------------------------------

struct TCrashSlot;

// A free slot writing through a duplicate of fd; null when the table is
// full or fd cannot be duplicated.
TCrashSlot* crash_slot_acquire(int fd);
// Frees the slot (waits while the handler uses it).
void crash_slot_release(TCrashSlot* slot);

// Brackets a write of a storage's file (slot may be null): false, with
// nothing held, when a crash is being written and the file must be left
// alone. From a successful begin on, the slot writes nothing until the
// next update: the storage may change the buffers it pointed to.
bool crash_write_begin(TCrashSlot* slot);
void crash_write_end(TCrashSlot* slot);

// Between begin and end: what the handler writes for the root `root_key`
// (an ILogRoot address): the file as just written (head then body) with
// the entry made from tmpl inserted at insert_at. The slot keeps the views
// and the pointer; the storage keeps what they point to unchanged outside
// the bracket and until it releases the slot. for_root: the storage
// belongs to that root itself (only then does an exception event in the
// root reach it).
void crash_slot_update(TCrashSlot* slot, const void* root_key, bool for_root, std::string_view head,
                       std::string_view body, size_t insert_at, const TCrashEntryTemplate* tmpl);

}  // namespace qel
