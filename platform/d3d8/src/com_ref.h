// A counted reference to a Direct3D object, for the state the device and its
// state blocks hold.
#pragma once

#include <utility>

namespace zelvo::d3d8 {

template <typename T>
class ComRef {
 public:
  ComRef() = default;
  explicit ComRef(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComRef(const ComRef& o) : ComRef(o.p_) {}
  ComRef(ComRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComRef& operator=(const ComRef& o) {
    Reset(o.p_);
    return *this;
  }
  ComRef& operator=(ComRef&& o) noexcept {
    if (this != &o) {
      T* old = std::exchange(p_, std::exchange(o.p_, nullptr));
      if (old) old->Release();
    }
    return *this;
  }
  ~ComRef() { Reset(nullptr); }

  void Reset(T* p) {
    if (p) p->AddRef();
    T* old = std::exchange(p_, p);
    if (old) old->Release();
  }
  T* Get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  bool operator==(const ComRef& o) const { return p_ == o.p_; }

 private:
  T* p_ = nullptr;
};

}  // namespace zelvo::d3d8
