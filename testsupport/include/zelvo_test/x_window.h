// The X server's side of the window tests that run on a virtual X server: a
// window found by its title, waited for and given the focus, and what the
// server shows in it.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zelvo_test/time_scale.h"

namespace zelvo_test {

// The first window below root, depth first, titled name; 0 if there is none.
inline Window FindWindowByTitle(Display* display, Window root, const std::string& name) {
  Window rootReturn, parent;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char* title = nullptr;
    XTextProperty property{};
    if (XFetchName(display, children[i], &title) != 0 && title != nullptr) {
      if (name == title) found = children[i];
      XFree(title);
    } else if (XGetWMName(display, children[i], &property) != 0 && property.value != nullptr) {
      // A title in UTF-8 (XFetchName reads only Latin-1 ones): an ASCII name
      // has the same bytes.
      if (property.format == 8 &&
          name == std::string(reinterpret_cast<const char*>(property.value), property.nitems))
        found = children[i];
      XFree(property.value);
    }
    if (found == 0) found = FindWindowByTitle(display, children[i], name);
  }
  if (children != nullptr) XFree(children);
  return found;
}

inline bool Viewable(Display* display, Window window) {
  XWindowAttributes attributes{};
  return window != 0 && XGetWindowAttributes(display, window, &attributes) != 0 &&
         attributes.map_state == IsViewable;
}

// The window titled name once it is viewable (mapped with its parents), 0
// when none is within bound.
inline Window WaitForViewable(Display* display, const std::string& name, std::chrono::steady_clock::duration bound) {
  Window window = 0;
  WaitUntil(bound, [&] {
    window = FindWindowByTitle(display, DefaultRootWindow(display), name);
    return Viewable(display, window);
  });
  return Viewable(display, window) ? window : 0;
}

// Whether the window titled name is gone from the screen (unmapped or
// destroyed) within bound.
inline bool WaitUntilGone(Display* display, const std::string& name, std::chrono::steady_clock::duration bound) {
  return WaitUntil(bound, [&] { return !Viewable(display, FindWindowByTitle(display, DefaultRootWindow(display), name)); });
}

// Whether the input focus is on window or inside it.
inline bool HasFocus(Display* display, Window window) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  while (focus != 0 && focus != PointerRoot && focus != None) {
    if (focus == window) return true;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, focus, &root, &parent, &children, &count) == 0) return false;
    if (children != nullptr) XFree(children);
    if (parent == root) return false;
    focus = parent;
  }
  return false;
}

// Gives the viewable window the input focus, as a window manager would (a
// virtual X server has none), and waits until the server has it there.
inline bool Focus(Display* display, Window window, std::chrono::steady_clock::duration bound) {
  return WaitUntil(bound, [&] {
    if (HasFocus(display, window)) return true;
    if (Viewable(display, window)) XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    return HasFocus(display, window);
  });
}

// Asks the window to close as a window manager's close box does
// (WM_DELETE_WINDOW).
inline void RequestClose(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

// What the X server shows in a rectangle of the window, as 0x00RRGGBB, top row
// first; empty where the server gives no image (a window gone, a rectangle
// outside it).
inline std::vector<uint32_t> ReadWindowPixels(Display* display, Window window, int x, int y, unsigned width,
                                              unsigned height) {
  std::vector<uint32_t> pixels;
  XImage* image = XGetImage(display, window, x, y, width, height, AllPlanes, ZPixmap);
  if (image == nullptr) return pixels;
  auto channel = [](unsigned long value, unsigned long mask) {
    if (mask == 0) return 0u;
    while ((mask & 1) == 0) mask >>= 1, value >>= 1;
    return static_cast<uint32_t>((value & mask) * 255 / mask);
  };
  pixels.resize(static_cast<size_t>(width) * height);
  for (unsigned row = 0; row < height; ++row)
    for (unsigned column = 0; column < width; ++column) {
      const unsigned long p = XGetPixel(image, static_cast<int>(column), static_cast<int>(row));
      pixels[static_cast<size_t>(row) * width + column] = channel(p, image->red_mask) << 16 |
                                                          channel(p, image->green_mask) << 8 |
                                                          channel(p, image->blue_mask);
    }
  XDestroyImage(image);
  return pixels;
}

// How many pixels of row y of the window, from x on and at most count, have
// the colour of the pixel at x (how far a bar's fill reaches); -1 where the
// server gives no image.
inline int SameColourRun(Display* display, Window window, int x, int y, unsigned count) {
  const std::vector<uint32_t> row = ReadWindowPixels(display, window, x, y, count, 1);
  if (row.empty()) return -1;
  int run = 0;
  while (static_cast<unsigned>(run) < count && row[static_cast<size_t>(run)] == row[0]) ++run;
  return run;
}

// Whether a library of that file name is mapped into this process: a window
// shown through the toolkit alone must not have started the SDL backend.
inline bool LibraryMapped(const std::string& file) {
  std::ifstream in("/proc/self/maps");
  const std::string maps(std::istreambuf_iterator<char>(in), {});
  return maps.find("/" + file + "\n") != std::string::npos;
}

}  // namespace zelvo_test
