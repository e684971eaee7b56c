/*
 * Keeps one dlopen handle at a time: Load replaces it, Symbol looks names up through it, and Free
 * ends it.
 */
#include "platform/module_loader.h"

#include <dlfcn.h>

namespace qel {

bool TModule::Load(const std::string& file) {
  Free();
  file_ = file;
  error_.clear();
  // Clears an older pending error, so that the text read after a failed dlopen belongs to this
  // call.
  dlerror();
  handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    error_ = why != nullptr ? why : "cannot be opened";
    return false;
  }
  return true;
}

void TModule::Free() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

void* TModule::Symbol(const char* name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return dlsym(handle_, name);
}

std::string ModuleFileOfAddress(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

}  // namespace qel
