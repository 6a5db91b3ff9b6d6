// Messages of the engine and the plug-ins. A message object such as
// engine->error builds a text, wraps it in a DebugMessage and hands it to the
// installed sink, debugOutPut. While no sink is installed the operators report
// nothing.
#pragma once

#include <cstdint>

#include "Nvk_String.h"
#include "TessaryExport.h"
#include "windows.h"

class EngineInterface;

// Message types.
enum : int32_t {
  NVK_MESSAGE_DEBUG = 0,
  NVK_MESSAGE_ERROR = 1,
  NVK_MESSAGE_INFO = 2,
  NVK_MESSAGE_BOX = 3,
};

class TESSARY_API DebugMessage {
 public:
  DebugMessage();
  virtual ~DebugMessage();
  // The text; NULL when none was set.
  virtual const char* GetDebugMessage();
  virtual int GetMessageType();
  virtual void SetDebugMessage(const char* text);
  virtual void SetMessageType(int type);

 private:
  Nvk_String* text;
  int32_t type;
};

// Debug messages (type 0). The subclasses differ only in ShowMessage.
class TESSARY_API ShowDebugMessage {
 public:
  virtual ~ShowDebugMessage();
  // Hands the text to debugOutPut, or shows it in a message box without one.
  virtual void ShowMessage(const char* text);

  // Joined texts are cut at 499 characters; numbers are written the way the
  // run-time's _gcvt writes them ("3." for 3).
  void operator()(const char* text);
  void operator()(const char* a, const char* b);   // a, blank, b
  void operator()(const char* text, int n);         // text, blank, n
  void operator()(const char* text, float f);       // text, blank, f (5 digits)
  void operator()(float f);                         // f (50 digits)
  void operator()(int n);                           // as float
  void operator()(unsigned long n);                 // as float
  void operator()(double d);                        // as float
  void operator()(GUID g);                          // upper-case text form

 protected:
  void ShowJoined(const char* a, const char* b);
};

class TESSARY_API ShowErrorMessage : public ShowDebugMessage {
 public:
  void ShowMessage(const char* text) override;
};

class TESSARY_API ShowInfoMessage : public ShowDebugMessage {
 public:
  void ShowMessage(const char* text) override;
};

class TESSARY_API ShowMessageBox : public ShowDebugMessage {
 public:
  void ShowMessage(const char* text) override;
};

// The sink base: receives every message while it is installed.
class TESSARY_API DebugOutPut {
 public:
  DebugOutPut();
  virtual ~DebugOutPut();
  // The sink must not keep the message.
  virtual void ShowDebugMessage(DebugMessage* message);
  virtual void SetUseDebug(bool use);

 protected:
  bool useDebug;
};

// The installed sink; NULL while the engine is not started.
extern TESSARY_API DebugOutPut* debugOutPut;

// Writes the ten numbered debug texts of the engine (numbers 0..9; texts of
// 290 characters or more are dropped).
class TESSARY_API ShowDebug {
 public:
  ShowDebug();
  void SetEngineInterface(EngineInterface* engine);

  void operator()(const char* text, int number);
  void operator()(float f, int number);         // f with 10 digits
  void operator()(int n, int number);           // as float
  void operator()(unsigned int n, int number);  // as float
  void operator()(double d, int number);        // as float
  // text directly followed by n; nothing for a NULL text or one over 350 characters
  void operator()(const char* text, int n, int number);
  // text directly followed by f (10 digits); same limits
  void operator()(const char* text, float f, int number);
  // a directly followed by b; nothing when either is NULL or both exceed 399 characters
  void operator()(const char* a, const char* b, int number);

 private:
  void Out(const char* text, int number);

  EngineInterface* engine;
};
