// Message boxes: the text goes to stderr (escaped where it is no printable
// text) and the box is recorded with its exact bytes. The answer comes from the
// script, else from a person at a box on the display, else the default button.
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
}  // namespace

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
    std::fprintf(stderr, "%s: %s\n", detail::PrintableText(record.caption).c_str(),
                 detail::PrintableText(record.text).c_str());
  }
  // A person answers on a display; the box waits without holding the lock.
  if (!scripted && detail::WindowMessageBoxes()) {
    int answer = 0;
    if (detail::ShowWindowMessageBox(record.text, record.caption, type, record.answer, answer)) record.answer = answer;
  }
  {
    std::lock_guard lock(boxes.mutex);
    boxes.records.push_back(record);
  }
  return record.answer;
}
