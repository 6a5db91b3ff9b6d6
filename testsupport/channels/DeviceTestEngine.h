// A small engine for the tests of the device channel and the channels that
// use it: it creates channels from the install folder's modules as the engine
// does (globalEngine and globalDllInstance set around InitDLL), keeps the one
// device channel, owns a visible headless window as the engine window,
// records every message and drives the clock behind GetTickCount.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DebugMessage.h"
#include "EngineInterface.h"
#include "Nvk_Channel.h"
#include "Vrc_DX8_DirectGraphicsChannel.h"
#include "d3d8_ext.h"
#include "windows.h"

namespace device_test {

struct Message {
  int type;  // NVK_MESSAGE_*
  std::string text;
};

class RecordingSink : public DebugOutPut {
 public:
  void ShowDebugMessage(DebugMessage* message) override;
  std::vector<Message> messages;
};

// A visible top-level window of the window layer (headless in the tests).
class Window {
 public:
  Window();
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  HWND handle() const { return handle_; }
  // Makes it the active window.
  void Activate();

 private:
  HWND handle_ = nullptr;
};

class TestEngine : public EngineInterface {
 public:
  TestEngine();
  ~TestEngine() override;

  HWND GetWindowHandle() override { return window.handle(); }
  using EngineInterface::GetUniqueChannel;
  // The device channel, made on the first request; NULL for other types.
  Nvk_Channel* GetUniqueChannel(GUID type, const char* name) override;
  using EngineInterface::InitChannelFromType;
  // File loader, file saver, device channel and the two base classes.
  Nvk_Channel* InitChannelFromType(GUID type, Nvk_ChannelGroup* group, bool children) override;

  // A channel from a module of the install folder's "channels" folder, or a
  // test class made by make() as if that module's InitDLL had made it.
  Nvk_Channel* Create(const char* file);
  template <typename Make>
  auto CreateAs(const char* file, Make make) -> decltype(make()) {
    Enter(file);
    return make();
  }

  Vrc_DX8_DirectGraphicsChannel* Device();
  // Deletes the device channel now (it is otherwise deleted with the engine).
  void DeleteDevice();

  // Texts of the messages of one type, in order.
  std::vector<std::string> Texts(int type) const;
  bool Has(int type, const std::string& text) const;
  void ClearMessages() { sink.messages.clear(); }

  // The clock behind GetTickCount.
  void SetTime(DWORD now) { time = now; }

  Window window;
  RecordingSink sink;

 private:
  void Enter(const char* file);

  DebugOutPut* previousSink;
  DWORD time = 500;
  Vrc_DX8_DirectGraphicsChannel* device = nullptr;
  std::vector<HMODULE> modules;
};

// The module files.
inline constexpr const char* kDeviceModule = "4638CF81-2EBC-0A7E-85F6-F4859228288E.dll";
inline constexpr const char* kDeviceUseModule = "FDBCD104-40E4-9169-23E6-B913D7EA1E07.dll";
inline constexpr const char* kSurfaceModule = "80C69CBB-DD62-75F4-DA19-B760DB7F8C61.dll";
inline constexpr const char* kValueModule = "2E1EE8AF-9956-7C7B-8237-00FF8F3B265B.dll";
inline constexpr const char* kVectorModule = "BE80BD61-69F0-09A0-8DF7-C813EDACCCB1.dll";
inline constexpr const char* kMatrixModule = "679587E2-76C8-85C2-5843-9695EA884D3D.dll";

// Chunked bytes written by hand: a tag, a 32-bit little-endian size, the data.
using Bytes = std::vector<uint8_t>;
Bytes U32(uint32_t value);
Bytes Chunk(const char* tag, const Bytes& data);
Bytes Text(const char* text);  // with its NUL
Bytes Floats(std::initializer_list<float> values);  // each as its 32 bits
Bytes Join(std::initializer_list<Bytes> parts);

// The entries of a device's call log with that method, their arguments.
std::vector<std::string> Calls(IDirect3DDevice8* device, const char* method);

}  // namespace device_test
