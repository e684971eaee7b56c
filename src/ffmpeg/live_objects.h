#pragma once
// Objects that a text may name: a dictionary value such as "TFoo.$1A"
// refers to a live object of class TFoo by the number after ".$".
//
// The number is not an address. Each object made with MakeLiveObject gets a
// number of its own from a process-wide registry, which maps it back to the
// object only while the object lives; a text therefore never turns into a
// pointer to freed memory or to an object of another class, whatever it says.
//
// Thread rules: the registry is locked; objects may be made, named, resolved
// and released on any thread. A resolved object stays alive while the caller
// holds the returned reference.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace qel {

class TLiveObject : public std::enable_shared_from_this<TLiveObject> {
 public:
  TLiveObject() = default;
  TLiveObject(const TLiveObject&) = delete;
  TLiveObject& operator=(const TLiveObject&) = delete;
  virtual ~TLiveObject();

  // The dynamic class's name without namespaces ("TFoo").
  virtual std::string ClassName() const;
  // 0 until the object is registered (MakeLiveObject does it).
  uint64_t LiveNumber() const { return number_; }
  // ClassName() + ".$" + the number in hexadecimal: the text that names it.
  std::string ReferenceText() const;

 private:
  friend void RegisterLiveObject(const std::shared_ptr<TLiveObject>& object);
  uint64_t number_ = 0;
};

// Gives object its number; objects made otherwise cannot be named.
void RegisterLiveObject(const std::shared_ptr<TLiveObject>& object);

template <class T, class... A>
std::shared_ptr<T> MakeLiveObject(A&&... args) {
  auto object = std::make_shared<T>(std::forward<A>(args)...);
  RegisterLiveObject(object);
  return object;
}

// The object text names: it must start with class_name (any class when
// empty), hold ".$" and a hexadecimal number after it, and the number must
// belong to a live object whose class name is the text before ".$". Null
// otherwise.
std::shared_ptr<TLiveObject> ResolveLiveObject(std::string_view text, std::string_view class_name);

}  // namespace qel
