// CIFPtr: holds a pointer to an interface together with a flag saying whether the holder
// owns the object. Cross-object references in the service and the user interfaces are kept
// this way, so one object can be handed a collaborator it must delete (owned) or one that
// lives elsewhere (borrowed) through the same member. The holder deletes only what it owns.
#pragma once

#include <utility>

namespace tolvan {

template <class T>
class CIFPtr {
 public:
  CIFPtr() = default;
  CIFPtr(T* pointer, bool owned) : pointer_(pointer), owned_(pointer != nullptr && owned) {}
  ~CIFPtr() { Reset(); }

  CIFPtr(const CIFPtr&) = delete;
  CIFPtr& operator=(const CIFPtr&) = delete;
  CIFPtr(CIFPtr&& other) noexcept : pointer_(other.pointer_), owned_(other.owned_) {
    other.pointer_ = nullptr;
    other.owned_ = false;
  }
  CIFPtr& operator=(CIFPtr&& other) noexcept {
    if (this != &other) {
      Reset();
      pointer_ = std::exchange(other.pointer_, nullptr);
      owned_ = std::exchange(other.owned_, false);
    }
    return *this;
  }

  // Replaces the held pointer; the previous one is deleted when it was owned. Attaching
  // the pointer already held only updates the ownership flag.
  void Attach(T* pointer, bool owned) {
    if (pointer != pointer_) Reset();
    pointer_ = pointer;
    owned_ = pointer != nullptr && owned;
  }

  // Gives up the pointer without deleting it; the caller takes over whatever it owned.
  T* Detach() {
    owned_ = false;
    return std::exchange(pointer_, nullptr);
  }

  // Drops the pointer, deleting it when owned.
  void Reset() {
    T* old = std::exchange(pointer_, nullptr);
    bool owned = std::exchange(owned_, false);
    if (owned) delete old;
  }

  T* Get() const { return pointer_; }
  bool IsOwned() const { return owned_; }
  T* operator->() const { return pointer_; }
  T& operator*() const { return *pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

 private:
  T* pointer_ = nullptr;
  bool owned_ = false;
};

}  // namespace tolvan
