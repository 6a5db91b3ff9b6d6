// Dialogs from dialog resources: the resource-script reader, the dialog and
// control windows, and the scripted and terminal front ends (see windlg.h).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <optional>

#include "commctrl.h"
#include "dialog_internal.h"
#include "window_internal.h"
#include "windlg.h"
#include "winresources.h"

namespace win32::dialog {

namespace {

// ---- the resource script ---------------------------------------------------------

struct ControlTemplate {
  // One control as read from the script, in dialog units; the class name and style come from its
  // keyword or from a CONTROL statement.
  std::string className;
  std::string text;
  int id = 0;
  DWORD style = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
};

// Position and size are in dialog units; Build turns them into pixels with PixelsX and PixelsY.
struct DialogTemplate {
  std::string caption;
  DWORD style = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  std::vector<ControlTemplate> controls;
};

struct StyleName {
  const char* name;
  DWORD value;
};
// Names allowed in STYLE lists and in control style lists; any other word there must be a number.
constexpr StyleName kStyles[] = {
    {"WS_POPUP", WS_POPUP},         {"WS_CHILD", WS_CHILD},           {"WS_VISIBLE", WS_VISIBLE},
    {"WS_DISABLED", WS_DISABLED},   {"WS_CAPTION", WS_CAPTION},       {"WS_BORDER", WS_BORDER},
    {"WS_DLGFRAME", WS_DLGFRAME},   {"WS_SYSMENU", WS_SYSMENU},       {"WS_THICKFRAME", WS_THICKFRAME},
    {"WS_GROUP", WS_GROUP},         {"WS_TABSTOP", WS_TABSTOP},       {"DS_SETFONT", DS_SETFONT},
    {"DS_MODALFRAME", DS_MODALFRAME}, {"DS_CENTER", DS_CENTER},       {"BS_PUSHBUTTON", BS_PUSHBUTTON},
    {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON}, {"BS_GROUPBOX", BS_GROUPBOX}, {"ES_LEFT", ES_LEFT},
    {"ES_AUTOHSCROLL", ES_AUTOHSCROLL}, {"SS_LEFT", SS_LEFT},
};

// Tokens of the script: words, numbers, quoted texts ("" inside is one quote)
// and the punctuation ',' and '|'.
class Tokens {
 public:
  // Tokenises the whole text up front, and "//" comments run to the end of the line. An unclosed
  // quote sets bad_ and stops, so ReadTemplate rejects the text.
  explicit Tokens(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++i;
      } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
        while (i < text.size() && text[i] != '\n') ++i;
      } else if (c == '"') {
        std::string quoted;
        ++i;
        for (; i < text.size(); ++i) {
          if (text[i] == '"') {
            // Example: the script text "Say ""hi""" gives the single token Say "hi".
            if (i + 1 < text.size() && text[i + 1] == '"') {
              quoted += '"';
              ++i;
              continue;
            }
            break;
          }
          quoted += text[i];
        }
        if (i >= text.size()) {
          bad_ = true;
          return;
        }
        ++i;
        tokens_.push_back({true, quoted});
      } else if (c == ',' || c == '|') {
        tokens_.push_back({false, std::string(1, c)});
        ++i;
      } else {
        size_t end = i;
        // A word ends at whitespace, ',', '|' or '"', so "10,20" splits into 10, ',' and 20.
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != ',' &&
               text[end] != '|' && text[end] != '"')
          ++end;
        tokens_.push_back({false, std::string(text.substr(i, end - i))});
        i = end;
      }
    }
  }
  bool Bad() const { return bad_; }
  bool AtEnd() const { return next_ >= tokens_.size(); }
  // Keywords match regardless of case and never match a quoted token, so a quoted "BEGIN" is only
  // text.
  bool PeekWord(const char* word) const {
    return !AtEnd() && !tokens_[next_].quoted && detail::EqualNoCase(tokens_[next_].text, word);
  }
  bool Take(const char* word) {
    if (!PeekWord(word)) return false;
    ++next_;
    return true;
  }
  std::optional<std::string> Word() {
    if (AtEnd() || tokens_[next_].quoted) return std::nullopt;
    return tokens_[next_++].text;
  }
  std::optional<std::string> Quoted() {
    if (AtEnd() || !tokens_[next_].quoted) return std::nullopt;
    return tokens_[next_++].text;
  }
  std::optional<int> Number() {
    const std::optional<std::string> word = Word();
    if (!word || word->empty()) return std::nullopt;
    char* end = nullptr;
    // Base 0 accepts decimal, 0x hex and leading-zero octal. The range -32768..65535 admits both
    // signed and unsigned 16-bit values, and trailing characters fail the number.
    const long value = std::strtol(word->c_str(), &end, 0);
    if (*end != '\0' || value < -32768 || value > 65535) return std::nullopt;
    return static_cast<int>(value);
  }
  // STYLE-like lists: names and numbers joined by '|'.
  std::optional<DWORD> Styles() {
    // Example: "WS_CHILD | 0x10" ORs WS_CHILD with 0x10; each item is looked up by name first,
    // then read as a number.
    DWORD styles = 0;
    do {
      const std::optional<std::string> word = Word();
      if (!word) return std::nullopt;
      const StyleName* found = nullptr;
      for (const StyleName& style : kStyles)
        if (detail::EqualNoCase(style.name, *word)) found = &style;
      if (found != nullptr) {
        styles |= found->value;
      } else {
        char* end = nullptr;
        const unsigned long value = std::strtoul(word->c_str(), &end, 0);
        // An empty word, or one with trailing characters, fails the whole list.
        if (word->empty() || *end != '\0') return std::nullopt;
        styles |= static_cast<DWORD>(value);
      }
    } while (Take("|"));
    return styles;
  }

 private:
  struct Token {
    bool quoted;
    std::string text;
  };
  std::vector<Token> tokens_;
  size_t next_ = 0;
  bool bad_ = false;
};

// Reads "x, y, cx, cy"; the outputs are written only when all four parse, so a failure leaves them
// as they were.
bool Rectangle(Tokens& t, int& x, int& y, int& cx, int& cy) {
  std::optional<int> v[4];
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && !t.Take(",")) return false;
    v[i] = t.Number();
    if (!v[i]) return false;
  }
  x = *v[0], y = *v[1], cx = *v[2], cy = *v[3];
  return true;
}

struct ControlKind {
  const char* keyword;
  const char* className;
  DWORD style;
  bool hasText;
};
// Each statement keyword with the class and default style it implies; EDITTEXT takes no text
// before its id.
constexpr ControlKind kControlKinds[] = {
    {"DEFPUSHBUTTON", "Button", BS_DEFPUSHBUTTON | WS_TABSTOP, true},
    {"PUSHBUTTON", "Button", BS_PUSHBUTTON | WS_TABSTOP, true},
    {"GROUPBOX", "Button", BS_GROUPBOX, true},
    {"LTEXT", "Static", SS_LEFT | WS_GROUP, true},
    {"EDITTEXT", "Edit", ES_LEFT | WS_BORDER | WS_TABSTOP, false},
};

// Two forms: CONTROL "text", id, "class", styles, x, y, cx, cy; or a keyword of kControlKinds with
// its text (if it has one), id, rectangle and optional extra styles. Both forms add WS_CHILD |
// WS_VISIBLE.
std::optional<ControlTemplate> ReadControl(Tokens& t) {
  ControlTemplate control;
  if (t.Take("CONTROL")) {
    std::optional<std::string> text = t.Quoted();
    std::optional<int> id;
    std::optional<std::string> className;
    std::optional<DWORD> style;
    if (!text || !t.Take(",") || !(id = t.Number()) || !t.Take(",") || !(className = t.Quoted()) || !t.Take(",") ||
        !(style = t.Styles()) || !t.Take(",") || !Rectangle(t, control.x, control.y, control.cx, control.cy))
      return std::nullopt;
    control.text = *text;
    control.id = *id;
    control.className = *className;
    control.style = *style | WS_CHILD | WS_VISIBLE;
    return control;
  }
  for (const ControlKind& kind : kControlKinds) {
    if (!t.Take(kind.keyword)) continue;
    if (kind.hasText) {
      std::optional<std::string> text = t.Quoted();
      if (!text || !t.Take(",")) return std::nullopt;
      control.text = *text;
    }
    std::optional<int> id = t.Number();
    if (!id || !t.Take(",") || !Rectangle(t, control.x, control.y, control.cx, control.cy)) return std::nullopt;
    control.id = *id;
    control.className = kind.className;
    control.style = kind.style | WS_CHILD | WS_VISIBLE;
    if (t.Take(",")) {
      std::optional<DWORD> more = t.Styles();
      if (!more) return std::nullopt;
      control.style |= *more;
    }
    return control;
  }
  // An unknown keyword gives nullopt, which fails the whole template.
  return std::nullopt;
}

// Expected shape: a name, DIALOG or DIALOGEX, the rectangle, STYLE, CAPTION or FONT lines in any
// order, then BEGIN, the controls and END; any other token fails the read.
std::optional<DialogTemplate> ReadTemplate(std::string_view text) {
  Tokens t(text);
  if (t.Bad()) return std::nullopt;
  DialogTemplate dialog;
  // The first word is the resource's name; its value is not checked.
  if (!t.Word() || !(t.Take("DIALOGEX") || t.Take("DIALOG")) ||
      !Rectangle(t, dialog.x, dialog.y, dialog.cx, dialog.cy))
    return std::nullopt;
  while (!t.Take("BEGIN")) {
    if (t.Take("STYLE")) {
      std::optional<DWORD> style = t.Styles();
      if (!style) return std::nullopt;
      dialog.style = *style;
    } else if (t.Take("CAPTION")) {
      std::optional<std::string> caption = t.Quoted();
      if (!caption) return std::nullopt;
      dialog.caption = *caption;
    } else if (t.Take("FONT")) {
      // The port draws with the front end's font; the base units stay those of 8 points.
      if (!t.Number() || !t.Take(",") || !t.Quoted()) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  while (!t.Take("END")) {
    std::optional<ControlTemplate> control = ReadControl(t);
    if (!control) return std::nullopt;
    dialog.controls.push_back(std::move(*control));
  }
  // Any token after END makes the template invalid.
  return t.AtEnd() ? std::optional<DialogTemplate>(std::move(dialog)) : std::nullopt;
}

// The DIALOG resource is read as script text of SizeofResource bytes. A text that does not parse
// sets ERROR_RESOURCE_DATA_NOT_FOUND, while a missing resource leaves the error FindResourceA set.
std::optional<DialogTemplate> LoadTemplate(HINSTANCE instance, LPCSTR name) {
  HMODULE module = reinterpret_cast<HMODULE>(instance);
  HRSRC resource = FindResourceA(module, name, "DIALOG");
  if (resource == nullptr) return std::nullopt;
  const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, resource)));
  if (bytes == nullptr) return std::nullopt;
  std::optional<DialogTemplate> dialog = ReadTemplate(std::string_view(bytes, SizeofResource(module, resource)));
  if (!dialog) SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
  return dialog;
}

// ---- the toolkit's windows -----------------------------------------------------------

void Changed(HWND window) {
#ifdef ZELVO_HAVE_GTK
  ToolkitChanged(window);
#else
  (void)window;
#endif
}

// ---- the windows -------------------------------------------------------------------

constexpr int kBaseX = 6, kBaseY = 13;  // the 8-point dialog font's base units
// Example: 100 horizontal units give 150 pixels and 40 vertical units give 65 (40 * 13 / 8);
// integer division truncates.
int PixelsX(int units) { return units * kBaseX / 4; }
int PixelsY(int units) { return units * kBaseY / 8; }

// State of each dialog, keyed by its window and erased at WM_NCDESTROY; EndDialog sets ended and
// result, which RunModal and DialogBoxParamA read.
struct DialogData {
  DLGPROC proc = nullptr;
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  std::string resource;
  std::vector<HWND> controls;  // in resource order (ids need not be unique)
  // Stays IDOK unless the template has a BS_DEFPUSHBUTTON button; Build then takes the last such
  // button in resource order.
  int defaultId = IDOK;
};
// Created by a bar's first message; pos is kept within low..max(low, high).
struct ProgressData {
  int low = 0, high = 100, pos = 0;
};
// All dialog state behind one mutex: actions queues script lines read lazily from
// ZELVO_DIALOG_SCRIPT, and records collects the outcome of each modal dialog.
struct Tables {
  std::mutex mutex;
  std::map<HWND, DialogData> dialogs;
  std::map<HWND, ProgressData> progress;
  std::deque<std::string> actions;
  bool scriptRead = false;
  std::vector<DialogRecord> records;
};
Tables& State() {
  // Never deleted, so the tables outlive static destructors that might still reach them.
  static Tables* tables = new Tables;
  return *tables;
}

LRESULT CALLBACK TextProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

struct DialogShape {
  std::vector<HWND> controls;
  int defaultId = IDOK;
};
// Returns a copy, so callers can send messages to the controls without holding the lock; an
// unknown dialog gives no controls and IDOK.
DialogShape ShapeOf(HWND dialog) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  auto it = s.dialogs.find(dialog);
  return it != s.dialogs.end() ? DialogShape{it->second.controls, it->second.defaultId} : DialogShape{};
}

// Read under the lock but called after it is released, since a dialog procedure may call
// EndDialog, which takes the same mutex.
DLGPROC ProcOf(HWND dialog) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  auto it = s.dialogs.find(dialog);
  return it != s.dialogs.end() ? it->second.proc : nullptr;
}

LRESULT CALLBACK DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_NCDESTROY is the last message a window gets; once the entry is erased here, EndDialog on
  // that window fails.
  if (message == WM_NCDESTROY) {
#ifdef ZELVO_HAVE_GTK
    ToolkitClose(window);
#endif
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.dialogs.erase(window);
    return 0;
  }
#ifdef ZELVO_HAVE_GTK
  if (message == WM_SHOWWINDOW) ToolkitShow(window, wParam != 0);
#endif
  // The dialog procedure sees each message first; a nonzero return means it handled the message,
  // and the default handling below is skipped.
  if (DLGPROC proc = ProcOf(window); proc != nullptr && proc(window, message, wParam, lParam) != FALSE) return TRUE;
  switch (message) {
    case WM_SYSCOMMAND:
      // The low four bits of a WM_SYSCOMMAND code are masked off before the comparison.
      if ((wParam & 0xFFF0u) == SC_CLOSE) SendMessageA(window, WM_CLOSE, 0, 0);
      return 0;
    case WM_CLOSE:  // a dialog closes as its Cancel button would
      SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return 0;
    default:
      return TextProc(window, message, wParam, lParam);
  }
}

// Windows that show their text: a toolkit window follows a new one.
LRESULT CALLBACK TextProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Default processing stores the new text first, so the toolkit window reads the updated text.
  const LRESULT result = DefWindowProcA(window, message, wParam, lParam);
  if (message == WM_SETTEXT) Changed(window);
  return result;
}

// WM_COMMAND carries the id in its low word, the code in its high word and the control in lParam;
// a control without a parent notifies nobody.
void Notify(HWND control, WORD code) {
  auto w = win32::window::Live(control);
  if (w == nullptr || w->parent == nullptr) return;
  SendMessageA(w->parent, WM_COMMAND, MAKEWPARAM(w->id, code), reinterpret_cast<LPARAM>(control));
}

// BM_CLICK reaches the dialog procedure as a WM_COMMAND with BN_CLICKED.
LRESULT CALLBACK ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == BM_CLICK) {
    Notify(window, BN_CLICKED);
    return 0;
  }
  return TextProc(window, message, wParam, lParam);
}

// An edit control tells its dialog of every change of its text.
LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // TextProc stores the text first, so a dialog reading it on EN_CHANGE sees the new value.
  const LRESULT result = TextProc(window, message, wParam, lParam);
  if (message == WM_SETTEXT) Notify(window, EN_CHANGE);
  return result;
}

// The lock is released before Changed and DefWindowProcA, so neither runs with the tables locked.
LRESULT CALLBACK ProgressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto& s = State();
  std::unique_lock lock(s.mutex);
  ProgressData& bar = s.progress[window];
  switch (message) {
    case PBM_SETRANGE: {
      // The old range packs low into the low word and high into the high word. Example: setting
      // 0..50 while pos is 80 moves pos to 50.
      const LRESULT old = MAKELONG(bar.low, bar.high);
      bar.low = LOWORD(lParam);
      bar.high = HIWORD(lParam);
      // max keeps clamp's bounds ordered when high is below low, which std::clamp requires; pos
      // then equals low.
      bar.pos = std::clamp(bar.pos, bar.low, std::max(bar.low, bar.high));
      lock.unlock();
      Changed(window);
      return old;
    }
    case PBM_SETPOS: {
      const LRESULT old = bar.pos;
      bar.pos = std::clamp(static_cast<int>(wParam), bar.low, std::max(bar.low, bar.high));
      lock.unlock();
      Changed(window);
      return old;
    }
    case PBM_GETPOS:
      return bar.pos;
    case PBM_GETRANGE:
      if (lParam != 0) *reinterpret_cast<PBRANGE*>(lParam) = {bar.low, bar.high};
      // A nonzero wParam asks for the low end and zero asks for the high end.
      return wParam != 0 ? bar.low : bar.high;
    case WM_NCDESTROY:
      // The bar's data is dropped here, and the break then passes the message on to
      // DefWindowProcA.
      s.progress.erase(window);
      break;
    default:
      break;
  }
  lock.unlock();
  return DefWindowProcA(window, message, wParam, lParam);
}

// Registers the classes once per process through a static initialiser; "#32770" is the class name
// Build gives CreateWindowExA for the dialog itself.
void RegisterClasses() {
  static const bool registered = [] {
    struct Class {
      const char* name;
      WNDPROC proc;
    };
    for (const Class& c : {Class{"#32770", DialogWindowProc}, Class{"Button", ButtonProc}, Class{"Edit", EditProc},
                           Class{"Static", TextProc}, Class{PROGRESS_CLASSA, ProgressProc}}) {
      WNDCLASSA wc{};
      wc.lpfnWndProc = c.proc;
      wc.lpszClassName = c.name;
      RegisterClassA(&wc);
    }
    return true;
  }();
  (void)registered;
}

bool ActionsWaiting();

// Starts the toolkit for a dialog that is to show as its window: a modal one
// that no script answers, or any modeless one.
void StartToolkitFor([[maybe_unused]] bool modal) {
#ifdef ZELVO_HAVE_GTK
  // A modal dialog with script actions waiting is driven by the script and shows no window, so the
  // toolkit is not started for it.
  if (!modal || !ActionsWaiting()) ToolkitAvailable();
#endif
}

// Makes the dialog window and its controls, then sends WM_INITDIALOG.
HWND Build(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param, bool modal) {
  std::optional<DialogTemplate> tmpl = LoadTemplate(instance, name);
  if (!tmpl) return nullptr;
  RegisterClasses();
  struct Making {
    // Sets the window layer's dialog flag for the whole build and clears it on every return path,
    // failures included.
    Making() { win32::window::MakingDialog() = true; }
    ~Making() { win32::window::MakingDialog() = false; }
  } making;
  // Example: a template of 200 x 100 units becomes 300 x 162 pixels.
  const int width = PixelsX(tmpl->cx), height = PixelsY(tmpl->cy);
  int x = PixelsX(tmpl->x), y = PixelsY(tmpl->y);
  if ((tmpl->style & DS_CENTER) != 0) {
    // Centred on the screen of what shows it. A dialog only a script or the
    // terminal answers shows on no screen: it starts no display for this.
    int screenW = 1280, screenH = 1024;
    StartToolkitFor(modal);
    win32::window::ScreenSize(screenW, screenH, false);
    // Example: a 300-pixel-wide dialog on a 1280-pixel screen gets x = 490.
    x = (screenW - width) / 2, y = (screenH - height) / 2;
  }
  // Created hidden; WS_VISIBLE is applied only after WM_INITDIALOG, so the procedure can set up
  // the controls before the dialog shows.
  HWND dialog = CreateWindowExA(0, "#32770", tmpl->caption.c_str(), tmpl->style & ~WS_VISIBLE, x, y, width, height,
                                owner, nullptr, instance, nullptr);
  if (dialog == nullptr) return nullptr;
  {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    DialogData& data = s.dialogs[dialog];
    data.proc = proc;
    data.modal = modal;
    // Integer resource ids are recorded as "#n", e.g. "#101"; names are recorded as given.
    data.resource = IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name)) : name;
    for (const ControlTemplate& c : tmpl->controls)
      if ((c.style & 0xFu) == BS_DEFPUSHBUTTON && detail::EqualNoCase(c.className, "Button")) data.defaultId = c.id;
  }
  for (const ControlTemplate& c : tmpl->controls) {
    const HWND control =
        CreateWindowExA(0, c.className.c_str(), c.text.c_str(), c.style, PixelsX(c.x), PixelsY(c.y), PixelsX(c.cx),
                        PixelsY(c.cy), dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), instance, nullptr);
    if (control == nullptr) {
      // If one control cannot be made, the whole dialog is destroyed, and its WM_NCDESTROY erases
      // its entry.
      DestroyWindow(dialog);
      return nullptr;
    }
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.dialogs[dialog].controls.push_back(control);
  }
#ifdef ZELVO_HAVE_GTK
  // A modeless dialog shows on the display as long as it lives.
  if (!modal && ToolkitAvailable()) {
    const DialogShape shape = ShapeOf(dialog);
    ToolkitOpenModeless(dialog, shape.controls, shape.defaultId);
  }
#endif
  // The caller's param arrives in lParam. The procedure may destroy the dialog here, hence the
  // IsWindow checks that follow.
  SendMessageA(dialog, WM_INITDIALOG, 0, param);
  if (IsWindow(dialog) && (tmpl->style & WS_VISIBLE) != 0) ShowWindow(dialog, SW_SHOW);
  return IsWindow(dialog) ? dialog : nullptr;
}

// ---- the script ------------------------------------------------------------------------

void ReadScript(Tables& s) {
  // The script is read at most once; ClearDialogActions also marks it as read, so it is never
  // loaded after a clear.
  if (s.scriptRead) return;
  s.scriptRead = true;
  // Each non-empty line is one action, and a trailing CR is dropped so CRLF files work.
  const char* file = std::getenv("ZELVO_DIALOG_SCRIPT");
  if (file == nullptr || *file == '\0') return;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) s.actions.push_back(line);
  }
}

// Pops under the lock, reading the script on first use; nullopt means the queue is empty.
std::optional<std::string> NextAction() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  ReadScript(s);
  if (s.actions.empty()) return std::nullopt;
  std::string action = s.actions.front();
  s.actions.pop_front();
  return action;
}

// Reads at most 1023 bytes of the window's text.
std::string TextOf(HWND window) {
  char text[1024] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// Splits "word rest": the verb, a number when one follows, and the rest.
struct Action {
  std::string verb;
  std::optional<int> id;
  std::string rest;
};
// Example: "edit 1001 hello world" gives verb "edit", id 1001 and rest "hello world". Only click,
// edit and type take an id, and the verb is lower-cased.
Action Parse(const std::string& line) {
  Action action;
  size_t space = line.find(' ');
  action.verb = detail::Lower(line.substr(0, space));
  std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
  if (action.verb == "click" || action.verb == "edit" || action.verb == "type") {
    char* end = nullptr;
    const long id = std::strtol(rest.c_str(), &end, 10);
    if (end != rest.c_str()) {
      action.id = static_cast<int>(id);
      // Only the one space after the number is dropped, so any further spaces stay part of the
      // text.
      rest = *end == ' ' ? std::string(end + 1) : std::string(end);
    }
  }
  action.rest = rest;
  return action;
}

bool IsPushButton(HWND control) {
  auto w = win32::window::Live(control);
  // Every Button except a group box counts as a push button here.
  return w != nullptr && detail::EqualNoCase(w->className, "Button") && (w->style & 0xFu) != BS_GROUPBOX;
}

// A button's text as a person types it: no '&' marks, no trailing "...",
// any case.
std::string Spoken(std::string text) {
  // Example: "&Browse..." becomes "browse".
  std::erase(text, '&');
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return detail::Lower(text);
}

// The push button whose text the answer names, else NULL.
HWND ButtonNamed(HWND dialog, const std::string& answer) {
  const std::string wanted = Spoken(answer);
  // An answer that is empty once reduced matches no button.
  if (wanted.empty()) return nullptr;
  for (HWND control : ShapeOf(dialog).controls)
    if (IsPushButton(control) && Spoken(TextOf(control)) == wanted) return control;
  return nullptr;
}

// Carries out one action on a dialog; false when it is none for this dialog
// (an unknown verb, or no control of that id).
bool Apply(HWND dialog, const std::string& line) {
  const Action action = Parse(line);
  // click, edit and type need a control with the given id; without one they reach the final else
  // and the action fails.
  HWND control = action.id ? GetDlgItem(dialog, *action.id) : nullptr;
  if (action.verb == "click" && control != nullptr) {
    SendMessageA(control, BM_CLICK, 0, 0);
  } else if (action.verb == "edit" && control != nullptr) {
    SetWindowTextA(control, action.rest.c_str());
  } else if (action.verb == "type" && control != nullptr) {
    // The text is set once per character, so the edit sends EN_CHANGE after each one.
    for (char c : action.rest) SetWindowTextA(control, (TextOf(control) + c).c_str());
  } else if (action.verb == "enter" && action.rest.empty()) {
    // enter sends the default id as a click through WM_COMMAND, whether or not a control with that
    // id exists.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(ShapeOf(dialog).defaultId, BN_CLICKED), 0);
  } else if (action.verb == "escape" && action.rest.empty()) {
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  } else if (action.verb == "close" && action.rest.empty()) {
    // close goes through WM_SYSCOMMAND, so the procedure sees SC_CLOSE, then WM_CLOSE, then
    // IDCANCEL unless it handles one of them first.
    SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
  } else {
    return false;
  }
  return true;
}

// Prints to stderr the caption, each edit with its id in brackets, each push button with its click
// action, and other controls as plain text, leaving out progress bars; all text passes through
// PrintableText.
void ShowOnTerminal(HWND dialog) {
  std::fprintf(stderr, "\n== %s ==\n", detail::PrintableText(TextOf(dialog)).c_str());
  const DialogShape shape = ShapeOf(dialog);
  std::string defaultName;
  for (HWND control : shape.controls) {
    auto w = win32::window::Live(control);
    if (w == nullptr) continue;
    const auto id = static_cast<int>(w->id);
    const std::string text = detail::PrintableText(TextOf(control));
    if (detail::EqualNoCase(w->className, "Edit")) {
      std::fprintf(stderr, "  [%d] %s\n", id, text.c_str());
    } else if (IsPushButton(control)) {
      std::fprintf(stderr, "  <%s>  (click %d)\n", text.c_str(), id);
      if (id == shape.defaultId) defaultName = text;
    } else if (!detail::EqualNoCase(w->className, PROGRESS_CLASSA)) {
      std::fprintf(stderr, "  %s\n", text.c_str());
    }
  }
  std::fprintf(stderr, "Answer with a button's name or: click ID | edit ID TEXT | close%s%s%s\n",
               defaultName.empty() ? "" : " (Return: ", defaultName.c_str(), defaultName.empty() ? "" : ")");
}

// A dialog with no entry counts as ended, so loops that wait on a destroyed dialog stop.
bool Ended(HWND dialog) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  auto it = s.dialogs.find(dialog);
  return it == s.dialogs.end() || it->second.ended;
}

// Also triggers the first read of the script file.
bool ActionsWaiting() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  ReadScript(s);
  return !s.actions.empty();
}

// One answer typed on the terminal: an action, a button's name, or Return
// for the default button; false when it is none of them.
bool ApplyTyped(HWND dialog, const std::string& answer) {
  // An empty answer (Return) presses the default button. Button names are tried before actions, so
  // a button whose text is "close" is clicked rather than closing the dialog.
  if (answer.empty()) return Apply(dialog, "enter");
  if (HWND button = ButtonNamed(dialog, answer)) {
    SendMessageA(button, BM_CLICK, 0, 0);
    return true;
  }
  return Apply(dialog, answer);
}

// Runs a modal dialog until EndDialog: scripted actions, else a person at the
// toolkit's window or the terminal, else its default button. A dialog that
// does not end then is closed (as it is at the end of the terminal's input),
// and one that ignores even that ends with 0.
void RunModal(HWND dialog) {
#ifdef ZELVO_HAVE_GTK
  // A script drives the dialog without showing it; otherwise the user does.
  if (!ActionsWaiting() && ToolkitAvailable()) {
    const DialogShape shape = ShapeOf(dialog);
    // The toolkit's loop ends once this returns true: EndDialog was called or the window is gone.
    ToolkitRunModal(dialog, shape.controls, shape.defaultId, [dialog] { return Ended(dialog) || !IsWindow(dialog); });
    return;
  }
#endif
  // Fallbacks with no input: first Return, then close, then EndDialog(0); each step runs only if
  // the one before it did not end the dialog.
  int fallbacks = 0;
  bool terminal = detail::OnTerminal();
  while (!Ended(dialog) && IsWindow(dialog)) {
    // Script actions take precedence over the terminal; a line that fits no action of this dialog
    // is dropped, not kept for a later dialog.
    if (std::optional<std::string> action = NextAction()) {
      if (!Apply(dialog, *action))
        std::fprintf(stderr, "dialog script: not an action of this dialog: %s\n", detail::PrintableText(*action).c_str());
      continue;
    }
    if (terminal) {
      ShowOnTerminal(dialog);
      if (std::optional<std::string> answer = detail::AskTerminal("> ")) {
        if (!ApplyTyped(dialog, *answer))
          std::fprintf(stderr, "Not an answer: %s\n", detail::PrintableText(*answer).c_str());
        continue;
      }
      // At the end of terminal input the terminal is not asked again, and the fallbacks skip
      // Return and go straight to close.
      terminal = false;
      fallbacks = 1;  // the end of input closes the dialog
    }
    if (fallbacks == 0)
      Apply(dialog, "enter");
    else if (fallbacks == 1)
      Apply(dialog, "close");
    else
      EndDialog(dialog, 0);
    ++fallbacks;
  }
}

}  // namespace

// Script first: a queued folder or nofolder action is consumed, while any other action stays
// queued and the call cancels, so the script stays in step. With no script, the toolkit's chooser
// is used, then the terminal, and otherwise the call cancels.
std::optional<std::string> TakeFolderAnswer(const std::string& title, [[maybe_unused]] HWND owner,
                                            [[maybe_unused]] const std::string& start) {
  auto& s = State();
  {
    std::lock_guard lock(s.mutex);
    ReadScript(s);
    if (!s.actions.empty()) {
      const Action action = Parse(s.actions.front());
      if (action.verb == "folder" || action.verb == "nofolder") {
        s.actions.pop_front();
        // A folder action with no path counts as a cancel.
        if (action.verb == "nofolder" || action.rest.empty()) return std::nullopt;
        return action.rest;
      }
      return std::nullopt;
    }
  }
#ifdef ZELVO_HAVE_GTK
  if (ToolkitAvailable()) return ToolkitChooseFolder(title, owner, start);
#endif
  if (!detail::OnTerminal()) return std::nullopt;
  std::optional<std::string> answer = detail::AskTerminal(detail::PrintableText(title) + " (empty cancels): ");
  if (!answer || answer->empty()) return std::nullopt;
  return answer;
}

// Follows TakeFolderAnswer's order; kNoChooser means neither a script nor the toolkit could
// answer, which callers can tell apart from kCancelled.
win32::FileChoice TakeFileAnswer(const std::string& title, const std::string& filterName,
                                 const std::vector<std::string>& patterns, std::string& chosen) {
  chosen.clear();
  auto& s = State();
  {
    std::lock_guard lock(s.mutex);
    ReadScript(s);
    if (!s.actions.empty()) {
      const Action action = Parse(s.actions.front());
      if (action.verb != "file" && action.verb != "nofile") return win32::FileChoice::kCancelled;
      s.actions.pop_front();
      if (action.verb == "nofile" || action.rest.empty()) return win32::FileChoice::kCancelled;
      chosen = action.rest;
      return win32::FileChoice::kChosen;
    }
  }
#ifdef ZELVO_HAVE_GTK
  if (ToolkitAvailable()) {
    std::optional<std::string> file = ToolkitChooseFile(title, filterName, patterns);
    if (!file) return win32::FileChoice::kCancelled;
    chosen = *file;
    return win32::FileChoice::kChosen;
  }
#else
  (void)title;
  (void)filterName;
  (void)patterns;
#endif
  return win32::FileChoice::kNoChooser;
}

}  // namespace win32::dialog

namespace win32 {

FileChoice ChooseFileToOpen(const std::string& title, const std::string& filterName,
                            const std::vector<std::string>& patterns, std::string& chosen) {
  return dialog::TakeFileAnswer(title, filterName, patterns, chosen);
}

// The file is read before this push, so its lines stay ahead of actions queued here.
void QueueDialogAction(const std::string& action) {
  auto& s = dialog::State();
  std::lock_guard lock(s.mutex);
  dialog::ReadScript(s);
  s.actions.push_back(action);
}

void ClearDialogActions() {
  auto& s = dialog::State();
  std::lock_guard lock(s.mutex);
  // Marking the script as read keeps the file named in ZELVO_DIALOG_SCRIPT from being loaded after
  // the clear.
  s.scriptRead = true;
  s.actions.clear();
}

// Returns a copy, so callers read the records without holding the lock.
std::vector<DialogRecord> DialogRecords() {
  auto& s = dialog::State();
  std::lock_guard lock(s.mutex);
  return s.records;
}

void ClearDialogRecords() {
  auto& s = dialog::State();
  std::lock_guard lock(s.mutex);
  s.records.clear();
}

bool ShownDialogOf(HWND dialog, ShownDialog& shown) {
#ifdef ZELVO_HAVE_GTK
  return dialog::ToolkitShown(dialog, shown);
#else
  (void)dialog, (void)shown;
  return false;
#endif
}

namespace detail {

void PumpDialogWindows() {
#ifdef ZELVO_HAVE_GTK
  dialog::ToolkitPump();
#endif
}

bool DialogWindowsOpen() {
#ifdef ZELVO_HAVE_GTK
  return dialog::ToolkitWindowsOpen();
#else
  return false;
#endif
}

void PaintDialogWindow(HWND window) {
#ifdef ZELVO_HAVE_GTK
  dialog::ToolkitPaint(window);
#else
  (void)window;
#endif
}

}  // namespace detail

}  // namespace win32

using namespace win32::dialog;

extern "C" {

// Returns -1 when the dialog cannot be built. Otherwise the record takes the caption, the resource
// name, the result EndDialog gave and each live control's id and text, all read before the window
// is destroyed.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
  HWND dialog = Build(instance, templateName, owner, proc, param, true);
  if (dialog == nullptr) return -1;
  RunModal(dialog);
  win32::DialogRecord record{{}, TextOf(dialog), {}, 0};
  std::vector<HWND> controls;
  {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (auto it = s.dialogs.find(dialog); it != s.dialogs.end()) {
      record.resource = it->second.resource;
      record.result = it->second.result;
      controls = it->second.controls;
    }
  }
  for (HWND control : controls)
    if (auto w = win32::window::Live(control)) record.texts.emplace_back(static_cast<int>(w->id), TextOf(control));
  {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.records.push_back(record);
  }
  // The dialog procedure may already have destroyed the window.
  if (IsWindow(dialog)) DestroyWindow(dialog);
  return record.result;
}

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
  return Build(instance, templateName, owner, proc, param, false);
}

// Only marks the dialog as ended; RunModal notices the flag and returns, and DialogBoxParamA
// destroys the window afterwards.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  auto it = s.dialogs.find(dialog);
  if (it == s.dialogs.end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Only the first EndDialog sets the result; later calls keep it.
  if (!it->second.ended) it->second.result = result;
  it->second.ended = true;
  return TRUE;
}

// Searches every window of the layer for a child of the dialog with that id that is not being
// destroyed; when ids repeat, the first match in the table's order is returned.
HWND GetDlgItem(HWND dialog, int id) {
  auto& s = win32::window::State();
  std::lock_guard lock(s.mutex);
  for (auto& [handle, w] : s.windows)
    if (w->parent == dialog && !w->destroying && w->id == id) return handle;
  SetLastError(1421);  // ERROR_CONTROL_ID_NOT_FOUND
  return nullptr;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  HWND control = GetDlgItem(dialog, id);
  return control != nullptr ? SetWindowTextA(control, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
  // The buffer is emptied first, so a missing control leaves an empty string and the call returns
  // 0.
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  HWND control = GetDlgItem(dialog, id);
  return control != nullptr ? static_cast<UINT>(GetWindowTextA(control, buffer, size)) : 0;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND control = GetDlgItem(dialog, id);
  return control != nullptr ? SendMessageA(control, message, wParam, lParam) : 0;
}

// All four fields are scaled as coordinates: {0, 0, 100, 40} becomes {0, 0, 150, 65}.
BOOL MapDialogRect(HWND dialog, LPRECT rect) {
  if (rect == nullptr || win32::window::Live(dialog) == nullptr) return FALSE;
  *rect = {PixelsX(rect->left), PixelsY(rect->top), PixelsX(rect->right), PixelsY(rect->bottom)};
  return TRUE;
}

}  // extern "C"
