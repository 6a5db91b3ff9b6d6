// Message boxes: the text goes to stderr (its line breaks as line breaks,
// escaped where it is no printable text) and the box is recorded with its exact bytes. The answer comes from the
// script, else from a person at a box on the display, else (for a question,
// a box of more than one button) from one at the terminal, else the default
// button.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "win32_internal.h"

namespace win32 {

namespace {
struct Boxes {
  std::mutex mutex;
  std::vector<MessageBoxRecord> records;
  std::deque<int> answers;
  bool scriptRead = false;
};
Boxes& State() {
  static Boxes* boxes = new Boxes;
  return *boxes;
}

// ZELVO_MSGBOX_ANSWERS="6,7": answers for the first boxes of the process.
void ReadScript(Boxes& boxes) {
  if (boxes.scriptRead) return;
  boxes.scriptRead = true;
  const char* script = std::getenv("ZELVO_MSGBOX_ANSWERS");
  if (script == nullptr) return;
  const char* p = script;
  while (*p != '\0') {
    char* end = nullptr;
    long answer = std::strtol(p, &end, 10);
    if (end == p) {  // skip what is no number
      ++p;
      continue;
    }
    if (answer > 0 && answer < 100) boxes.answers.push_back(static_cast<int>(answer));
    p = end;
  }
}

// A box's text as the terminal shows it: its line breaks ("\r\n", "\n\r" or
// "\n") break the line, and the lines after the first are indented, so that no
// line of a text can pass for a box of its own; the rest is escaped.
std::string ShownText(const std::string& text) {
  std::string out;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    const size_t end = i > start && text[i - 1] == '\r' ? i - 1 : i;
    out += detail::PrintableText(std::string_view(text).substr(start, end - start)) + "\n  ";
    start = i + 1;
    if (end == i && start < text.size() && text[start] == '\r') ++start;
  }
  return out + detail::PrintableText(std::string_view(text).substr(start));
}

int DefaultAnswer(UINT type) {
  int button = (type & 0x300u) == 0x200u ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
  static const int buttons[6][3] = {
      {IDOK, IDOK, IDOK},               // MB_OK
      {IDOK, IDCANCEL, IDCANCEL},       // MB_OKCANCEL
      {IDABORT, IDRETRY, IDIGNORE},     // MB_ABORTRETRYIGNORE
      {IDYES, IDNO, IDCANCEL},          // MB_YESNOCANCEL
      {IDYES, IDNO, IDNO},              // MB_YESNO
      {IDRETRY, IDCANCEL, IDCANCEL},    // MB_RETRYCANCEL
  };
  UINT kind = type & 0xFu;
  if (kind > 5) kind = 0;
  return buttons[kind][button];
}

// A question asked on the terminal: a button's name or its first letter (any
// case), Return for the default; anything else is asked again. The end of
// input answers as closing the box would: Cancel where there is one, else the
// default button.
int AskOnTerminal(UINT type, int defaultAnswer) {
  const std::vector<detail::BoxButton> buttons = detail::BoxButtons(type);
  std::string prompt = "  ", defaultName;
  int cancel = 0;
  for (const detail::BoxButton& b : buttons) {
    prompt += std::string(prompt.size() > 2 ? " / " : "") + b.text;
    if (b.id == defaultAnswer) defaultName = b.text;
    if (b.id == IDCANCEL) cancel = IDCANCEL;
  }
  prompt += " (Return: " + defaultName + ")? ";
  for (;;) {
    std::optional<std::string> answer = detail::AskTerminal(prompt);
    if (!answer) {
      std::fprintf(stderr, "\n");
      return cancel != 0 ? cancel : defaultAnswer;
    }
    std::string typed = detail::Lower(*answer);
    while (!typed.empty() && typed.back() == ' ') typed.pop_back();
    while (!typed.empty() && typed.front() == ' ') typed.erase(0, 1);
    if (typed.empty()) return defaultAnswer;
    for (const detail::BoxButton& b : buttons) {
      const std::string name = detail::Lower(b.text);
      if (typed == name || (typed.size() == 1 && typed[0] == name[0])) return b.id;
    }
    std::fprintf(stderr, "Not an answer: %s\n", detail::PrintableText(*answer).c_str());
  }
}
}  // namespace

namespace detail {

std::vector<BoxButton> BoxButtons(UINT type) {
  switch (type & 0xFu) {
    case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, "Abort"}, {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO: return {{IDYES, "Yes"}, {IDNO, "No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, "Retry"}, {IDCANCEL, "Cancel"}};
    default: return {{IDOK, "OK"}};
  }
}

}  // namespace detail

std::vector<MessageBoxRecord> MessageBoxRecords() {
  auto& boxes = State();
  std::lock_guard lock(boxes.mutex);
  return boxes.records;
}

void ClearMessageBoxRecords() {
  auto& boxes = State();
  std::lock_guard lock(boxes.mutex);
  boxes.records.clear();
}

void QueueMessageBoxAnswer(int answer) {
  auto& boxes = State();
  std::lock_guard lock(boxes.mutex);
  ReadScript(boxes);
  boxes.answers.push_back(answer);
}

}  // namespace win32

extern "C" int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  using namespace win32;
  MessageBoxRecord record{owner, text != nullptr ? text : "", caption != nullptr ? caption : "Error", type, 0};
  auto& boxes = State();
  bool scripted = false;
  {
    std::lock_guard lock(boxes.mutex);
    ReadScript(boxes);
    if (!boxes.answers.empty()) {
      record.answer = boxes.answers.front();
      boxes.answers.pop_front();
      scripted = true;
    } else {
      record.answer = DefaultAnswer(type);
    }
    // Both may come from files: what reaches the terminal is escaped.
    std::fprintf(stderr, "%s: %s\n", detail::PrintableText(record.caption).c_str(), ShownText(record.text).c_str());
  }
  // A person answers on a display or at the terminal; the box waits without
  // holding the lock, and the toolkit's dialog windows (a progress window)
  // show what they hold meanwhile.
  bool answered = scripted;
  if (!answered) detail::PaintDialogWindow(nullptr);
  if (!answered && detail::WindowMessageBoxes()) {
    int answer = 0;
    answered = detail::ShowWindowMessageBox(record.text, record.caption, type, record.answer, answer);
    if (answered) record.answer = answer;
  }
  if (!answered && detail::BoxButtons(type).size() > 1 && detail::OnTerminal())
    record.answer = AskOnTerminal(type, record.answer);
  {
    std::lock_guard lock(boxes.mutex);
    boxes.records.push_back(record);
  }
  return record.answer;
}
