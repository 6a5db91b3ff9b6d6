#include "DebugMessage.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "EngineInterface.h"

namespace {

constexpr size_t kJoinedMax = 499;  // longest text a message operator composes

// The message goes to the sink; without one it is shown in a box of its own.
void Deliver(const char* text, int type, const char* caption) {
  DebugMessage message;
  message.SetDebugMessage(text);
  message.SetMessageType(type);
  if (debugOutPut) {
    debugOutPut->ShowDebugMessage(&message);
  } else {
    const char* shown = message.GetDebugMessage();
    MessageBoxA(nullptr, shown ? shown : "", caption, MB_OK);
  }
}

// Appends src to dst (holding len characters) without passing max characters.
void Append(char* dst, size_t& len, const char* src, size_t max) {
  if (!src) return;
  while (*src && len < max) dst[len++] = *src++;
  dst[len] = '\0';
}

}  // namespace

// ---- DebugMessage ----------------------------------------------------------

DebugMessage::DebugMessage() : text(nullptr), type(NVK_MESSAGE_DEBUG) {}

DebugMessage::~DebugMessage() { delete text; }

const char* DebugMessage::GetDebugMessage() { return text ? text->GetString() : nullptr; }

int DebugMessage::GetMessageType() { return type; }

void DebugMessage::SetDebugMessage(const char* newText) {
  if (!text) text = new (std::nothrow) Nvk_String;
  if (text) text->SetString(newText);
}

void DebugMessage::SetMessageType(int newType) { type = newType; }

// ---- ShowDebugMessage and its subclasses --------------------------------------

ShowDebugMessage::~ShowDebugMessage() = default;

void ShowDebugMessage::ShowMessage(const char* text) { Deliver(text, NVK_MESSAGE_DEBUG, "Debug"); }
void ShowErrorMessage::ShowMessage(const char* text) { Deliver(text, NVK_MESSAGE_ERROR, "Error"); }
void ShowInfoMessage::ShowMessage(const char* text) { Deliver(text, NVK_MESSAGE_INFO, "Info"); }
void ShowMessageBox::ShowMessage(const char* text) { Deliver(text, NVK_MESSAGE_BOX, "Message"); }

void ShowDebugMessage::ShowJoined(const char* a, const char* b) {
  if (!debugOutPut || !a) return;
  char joined[kJoinedMax + 1];
  size_t len = 0;
  joined[0] = '\0';
  Append(joined, len, a, kJoinedMax);
  Append(joined, len, " ", kJoinedMax);
  Append(joined, len, b, kJoinedMax);
  ShowMessage(joined);
}

void ShowDebugMessage::operator()(const char* text) {
  if (!debugOutPut || !text) return;
  ShowMessage(text);
}

void ShowDebugMessage::operator()(const char* a, const char* b) { ShowJoined(a, b); }

void ShowDebugMessage::operator()(const char* text, int n) {
  char number[16];
  std::snprintf(number, sizeof number, "%d", n);
  ShowJoined(text, number);
}

void ShowDebugMessage::operator()(const char* text, float f) {
  char number[64];
  _gcvt(f, 5, number);
  ShowJoined(text, number);
}

void ShowDebugMessage::operator()(float f) {
  if (!debugOutPut) return;
  char number[128];
  _gcvt(f, 50, number);
  ShowMessage(number);
}

void ShowDebugMessage::operator()(int n) { (*this)(static_cast<float>(n)); }
void ShowDebugMessage::operator()(unsigned long n) { (*this)(static_cast<float>(n)); }
void ShowDebugMessage::operator()(double d) { (*this)(static_cast<float>(d)); }

void ShowDebugMessage::operator()(GUID g) {
  if (!debugOutPut) return;
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  ShowMessage(text);
}

// ---- DebugOutPut -----------------------------------------------------------

DebugOutPut::DebugOutPut() : useDebug(true) {}
DebugOutPut::~DebugOutPut() = default;
void DebugOutPut::ShowDebugMessage(DebugMessage*) {}
void DebugOutPut::SetUseDebug(bool use) { useDebug = use; }

// ---- ShowDebug -------------------------------------------------------------

namespace {
constexpr size_t kShowDebugTextMax = 350;     // longest text joined with a number
constexpr size_t kShowDebugJoinedMax = 399;   // longest joined pair of texts
}  // namespace

ShowDebug::ShowDebug() : engine(nullptr) {}

void ShowDebug::SetEngineInterface(EngineInterface* newEngine) { engine = newEngine; }

void ShowDebug::Out(const char* text, int number) {
  if (engine && engine->ext) engine->ext->DebugOut(text, number);
}

void ShowDebug::operator()(const char* text, int number) { Out(text, number); }

void ShowDebug::operator()(float f, int number) {
  char text[64];
  _gcvt(f, 10, text);
  Out(text, number);
}

void ShowDebug::operator()(int n, int number) { (*this)(static_cast<float>(n), number); }
void ShowDebug::operator()(unsigned int n, int number) { (*this)(static_cast<float>(n), number); }
void ShowDebug::operator()(double d, int number) { (*this)(static_cast<float>(d), number); }

void ShowDebug::operator()(const char* text, int n, int number) {
  if (!text || std::strlen(text) > kShowDebugTextMax) return;
  char joined[kShowDebugTextMax + 16];
  std::snprintf(joined, sizeof joined, "%s%d", text, n);
  Out(joined, number);
}

void ShowDebug::operator()(const char* text, float f, int number) {
  if (!text || std::strlen(text) > kShowDebugTextMax) return;
  char value[64];
  _gcvt(f, 10, value);
  char joined[kShowDebugTextMax + sizeof value];
  std::snprintf(joined, sizeof joined, "%s%s", text, value);
  Out(joined, number);
}

void ShowDebug::operator()(const char* a, const char* b, int number) {
  if (!a || !b) return;
  const size_t la = std::strlen(a), lb = std::strlen(b);
  if (la + lb > kShowDebugJoinedMax) return;
  char joined[kShowDebugJoinedMax + 1];
  std::memcpy(joined, a, la);
  std::memcpy(joined + la, b, lb);
  joined[la + lb] = '\0';
  Out(joined, number);
}
