#pragma once
// Optional shared libraries loaded at run time: the stand-in of the safe
// library loader the Windows code used (no error box, a missing library is
// an answer, not a failure).
//
// A library is opened by its soname (searched the system's way) or by a path,
// with every symbol bound at once and kept local to it: nothing it exports
// becomes visible to other libraries, and it binds its own imports to its
// own dependencies unless the program exports the same C names (this code
// base exports none: its own functions live in its namespace).
//
// Thread rules: a TModule is loaded and freed by one thread; Symbol may be
// called from any thread while it is loaded.
#include <string>

namespace qel {

class TModule {
 public:
  TModule() = default;
  ~TModule() { Free(); }
  TModule(const TModule&) = delete;
  TModule& operator=(const TModule&) = delete;

  // Opens file, releasing what was open before. False, with the loader's
  // reason in Error(), when it cannot be opened.
  bool Load(const std::string& file);
  // Closes the library (its code and data go away: drop every pointer into
  // it first). Nothing when none is open.
  void Free();
  bool Loaded() const { return handle_ != nullptr; }
  // The address of an exported symbol of the library or its dependencies;
  // null when there is none or nothing is open.
  void* Symbol(const char* name) const;
  // The native handle (dlopen's), null when nothing is open.
  void* Handle() const { return handle_; }
  // The file as it was asked for, and why the last Load failed.
  const std::string& File() const { return file_; }
  const std::string& Error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string file_;
  std::string error_;
};

// The file a code or data address of a loaded library belongs to; empty when
// the address is in none.
std::string ModuleFileOfAddress(const void* address);

}  // namespace qel
