// Presented frames shown in windows on a display: the checks and the pacing
// here, the drawing in the SDL backend (sdl/window_present_sdl.cpp), which is
// there whenever a window has an SDL window. Frames shown are paced to the
// display's refresh rate: the window surface has no vertical sync of its own,
// and a host that draws whenever it is idle would otherwise spin at a full
// core. For the layer's own surface on the window, FrameTargetOf says where.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include "backends.h"
#include "window_internal.h"

namespace win32::window {
namespace {

// The largest frame side taken: the row pitch must fit SDL's int.
constexpr UINT kMaxSide = 16384;

std::mutex gGoneMutex;
FrameTargetGone gGone = nullptr;

}  // namespace

void FrameTargetGoing(HWND__& w) {
  std::lock_guard lock(gGoneMutex);
  if (gGone != nullptr) gGone(&w);
}

}  // namespace win32::window

namespace win32 {

void SetFrameTargetGone(FrameTargetGone gone) {
  std::lock_guard lock(window::gGoneMutex);
  window::gGone = gone;
}

void WaitForFrameSlot(std::chrono::nanoseconds interval) {
  using Clock = std::chrono::steady_clock;
  static std::mutex mutex;
  static Clock::time_point last{};
  Clock::time_point slot;
  {
    std::lock_guard lock(mutex);
    slot = std::max(last + interval, Clock::now());
    last = slot;
  }
  std::this_thread::sleep_until(slot);
}

bool FrameTargetOf(HWND window, X11FrameTarget& target) {
  if (!window::Realize(window)) return false;
  const backend::Sdl* sdl = window::SdlStarted();
  return sdl != nullptr && sdl->frameTargetOf(window, target);
}

bool X11FrameTargetOf(HWND window, X11FrameTarget& target) {
  X11FrameTarget found;
  if (!FrameTargetOf(window, found) || found.window == 0) return false;
  target = found;
  return true;
}

}  // namespace win32

extern "C" void ZelvoWindowShowFramePart(HWND window, const uint32_t* argb, UINT width, UINT height,
                                         const RECT* source, const RECT* dest, void*) {
  using win32::window::kMaxSide;
  if (argb == nullptr || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return;
  if (!win32::window::Realize(window)) return;  // a headless window
  const win32::backend::Sdl* sdl = win32::window::SdlStarted();
  if (sdl == nullptr) return;
  // Paced outside the lock: a window may be destroyed while its host waits.
  if (const auto period = sdl->showFrame(window, argb, width, height, source, dest); period.count() > 0)
    win32::WaitForFrameSlot(period);
}

extern "C" void ZelvoWindowShowFrame(HWND window, const uint32_t* argb, UINT width, UINT height, void* user) {
  ZelvoWindowShowFramePart(window, argb, width, height, nullptr, nullptr, user);
}
