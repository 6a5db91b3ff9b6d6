// The calls a device received, for tests of the channels that draw.
#pragma once

#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "d3d8_ext.h"

namespace zelvo::d3d8 {

class CallLog {
 public:
  bool enabled() const { return enabled_; }
  void Enable(bool on) { enabled_ = on; }
  const std::vector<ZelvoD3D8Call>& entries() const { return entries_; }
  // Gives the last entry a copy of the vertex bytes it used.
  void AttachVertices(const uint8_t* data, size_t size) {
    if (enabled_) [[unlikely]]
      Attach(data, size);
  }
  void Clear() { entries_.clear(); }

  // The check is inline: a device that keeps no log pays a test per call,
  // not the passing of every argument.
  template <typename... Args>
  void Add(const char* method, const Args&... args) {
    if (enabled_) [[unlikely]]
      Record(method, args...);
  }

 private:
  [[gnu::noinline]] void Attach(const uint8_t* data, size_t size) {
    if (!entries_.empty()) entries_.back().vertices.assign(data, data + size);
  }
  template <typename... Args>
  [[gnu::noinline]] void Record(const char* method, const Args&... args) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    int n = 0;
    ((out << (n++ ? "," : "") << Arg(args)), ...);
    entries_.push_back({method, out.str(), {}});
  }

  template <typename T>
  static auto Arg(const T& v) {
    if constexpr (std::is_enum_v<T>)
      return static_cast<long long>(v);
    else if constexpr (std::is_pointer_v<T> && !std::is_same_v<T, const char*>)
      return v ? "ptr" : "null";
    else
      return v;
  }

  bool enabled_ = false;
  std::vector<ZelvoD3D8Call> entries_;
};

}  // namespace zelvo::d3d8
