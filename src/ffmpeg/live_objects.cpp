/*
 * Hands out process-wide numbers and keeps a weak reference under each, so an object can be
 * written as text and found again. Registration adds the entry, resolving parses the number and
 * locks the reference, and the destructor erases it, all under one mutex.
 */
#include "ffmpeg/live_objects.h"

#include <mutex>
#include <typeinfo>
#include <unordered_map>

#include "common/text_utils.h"
#include "rtl/strings.h"

namespace qel {

namespace {

struct TRegistry {
  std::mutex lock;
  // Starts at 1 because 0 marks an unregistered object.
  uint64_t next = 1;
  std::unordered_map<uint64_t, std::weak_ptr<TLiveObject>> objects;
};

TRegistry& Registry() {
  static TRegistry* registry = new TRegistry;  // outlives every object, also at exit
  return *registry;
}

}  // namespace

TLiveObject::~TLiveObject() {
  if (!number_) return;
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> hold(r.lock);
  r.objects.erase(number_);
}

std::string TLiveObject::ClassName() const { return TNamedArg::TypeName(typeid(*this)); }

std::string TLiveObject::ReferenceText() const { return ClassName() + ".$" + IntToHex(number_, 1); }

void RegisterLiveObject(const std::shared_ptr<TLiveObject>& object) {
  if (!object || object->number_) return;
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> hold(r.lock);
  object->number_ = r.next++;
  r.objects.emplace(object->number_, object);
}

std::shared_ptr<TLiveObject> ResolveLiveObject(std::string_view text, std::string_view class_name) {
  // Only a prefix test: "TFoo" also admits "TFooBar.$1".
  if (text.substr(0, class_name.size()) != class_name) return nullptr;
  const size_t mark = text.find(".$");
  if (mark == std::string_view::npos) return nullptr;
  const std::string_view digits = text.substr(mark + 2);
  // Sixteen hex digits fill 64 bits, so the loop cannot overflow; "1A" gives 1 * 16 + 10 = 26.
  if (digits.empty() || digits.size() > 16) return nullptr;
  uint64_t number = 0;
  for (const char c : digits) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return nullptr;
    number = number * 16 + static_cast<uint64_t>(d);
  }
  if (!number) return nullptr;
  // Declared outside the locked block: if this becomes the last reference, its release runs the
  // destructor, which takes the same non-recursive mutex.
  std::shared_ptr<TLiveObject> object;
  {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> hold(r.lock);
    const auto it = r.objects.find(number);
    if (it == r.objects.end()) return nullptr;
    // Null when the last reference is gone but the destructor has not yet erased the entry.
    object = it->second.lock();
  }
  if (!object || object->ClassName() != text.substr(0, mark)) return nullptr;
  return object;
}

}  // namespace qel
