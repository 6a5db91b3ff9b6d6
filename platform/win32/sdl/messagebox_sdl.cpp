// Message boxes on a display: SDL's own box with the buttons of the box type,
// the default button on Return and Cancel (where there is one) on Escape.
// Part of libzelvo_win32_sdl.so.
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sdl_internal.h"
#include "win32_internal.h"

namespace win32::window::sdl {

namespace {

bool ValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// SDL shows UTF-8; ANSI texts (Windows-1252 in practice) are taken as
// Latin-1. Carriage returns are dropped.
std::string Utf8(const std::string& text) {
  const bool utf8 = ValidUtf8(text);
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\r') continue;
    if (byte < 0x80 || utf8) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

Uint32 IconFlags(UINT type) {
  switch (type & 0xF0u) {
    case MB_ICONERROR: return SDL_MESSAGEBOX_ERROR;
    case MB_ICONWARNING: return SDL_MESSAGEBOX_WARNING;
    case MB_ICONINFORMATION: return SDL_MESSAGEBOX_INFORMATION;
    default: return 0;
  }
}

}  // namespace

bool ShowMessageBox(const std::string& text, const std::string& caption, UINT type, int defaultAnswer,
                          int& answer) {
  const std::vector<detail::BoxButton> buttons = detail::BoxButtons(type);
  std::vector<SDL_MessageBoxButtonData> data;
  bool hasCancel = false;
  for (const detail::BoxButton& b : buttons) hasCancel = hasCancel || b.id == IDCANCEL;
  for (const detail::BoxButton& b : buttons) {
    Uint32 flags = 0;
    if (b.id == defaultAnswer) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (b.id == IDCANCEL || (!hasCancel && buttons.size() == 1)) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    data.push_back({flags, b.id, b.text});
  }
  const std::string title = Utf8(caption), message = Utf8(text);
  SDL_MessageBoxData box{};
  box.flags = IconFlags(type);
  box.title = title.c_str();
  box.message = message.c_str();
  box.numbuttons = static_cast<int>(data.size());
  box.buttons = data.data();
  int pressed = -1;
  if (SDL_ShowMessageBox(&box, &pressed) != 0) return false;
  // Closed without a button: Cancel where the box has one, else its default.
  answer = pressed >= 0 ? pressed : hasCancel ? IDCANCEL : defaultAnswer;
  return true;
}

}  // namespace win32::window::sdl
