/*
 * Implements the device test engine. Constructing it swaps the global debug output for the
 * recording sink and takes over the tick clock and the version probe; the destructor restores each
 * of them and frees the loaded modules in reverse load order. A channel is made by loading a
 * module from the install folder's channels folder, pointing globalEngine and globalDllInstance at
 * this engine and module, and calling the module's InitDLL export. The byte helpers build
 * little-endian chunked records, and Calls filters a device's call log by method name.
 */
#include "DeviceTestEngine.h"

#include <cstdlib>
#include <cstring>

#include "Vrc_FileLoaderChannel.h"
#include "Vrc_FileSaverChannel.h"
#include "win32_ext.h"

namespace device_test {
namespace {

// Mesa's software renderer through EGL without a display, as in CI; every
// device keeps a call log.
const bool kEnvironment = [] {
  // With overwrite 0, the two renderer settings keep any value already set in the environment; the
  // call-log switch below is forced on.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("EGL_PLATFORM", "surfaceless", 0);
  setenv("ZELVO_D3D8_LOG", "1", 1);
  return true;
}();

constexpr const char* kWindowClass = "DeviceTestWindow";

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

std::string ModulePath(const char* file) {
  return win32::ToWindowsPath(std::string(ZELVO_INSTALL_DIR) + "/channels/" + file);
}

}  // namespace

void RecordingSink::ShowDebugMessage(DebugMessage* message) {
  const char* text = message->GetDebugMessage();
  messages.push_back({message->GetMessageType(), text ? text : ""});
}

Window::Window() {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.lpszClassName = kWindowClass;
  RegisterClassA(&windowClass);  // 0 when an earlier window registered it
  handle_ = CreateWindowExA(0, kWindowClass, "device test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240,
                            nullptr, nullptr, nullptr, nullptr);
}

Window::~Window() {
  if (handle_) DestroyWindow(handle_);
}

void Window::Activate() { ShowWindow(handle_, SW_SHOW); }

// previousSink is captured here, before the body replaces debugOutPut, so the destructor can put
// the old sink back.
TestEngine::TestEngine() : previousSink(debugOutPut) {
  (void)kEnvironment;
  debugOutPut = &sink;
  // The lambda captures this; the destructor clears the source before the engine is gone, so
  // GetTickCount never reads a destroyed engine's time.
  win32::SetTickSource([this] { return time; });
  Vrc_DX8_DirectGraphicsChannel::SetVersionProbe([]() -> uint32_t { return 0x801; });
}

TestEngine::~TestEngine() {
  // The device channel is deleted before FreeLibrary runs on the modules below, while the module
  // that made it is still loaded.
  DeleteDevice();
  Vrc_DX8_DirectGraphicsChannel::SetVersionProbe(nullptr);
  win32::SetTickSource({});
  debugOutPut = previousSink;
  for (auto it = modules.rbegin(); it != modules.rend(); ++it) FreeLibrary(*it);
}

void TestEngine::Enter(const char* file) {
  HMODULE handle = LoadLibraryA(ModulePath(file).c_str());
  // A failed load is not kept, but globalDllInstance is still set to that null handle.
  if (handle) modules.push_back(handle);
  // Both globals are set before InitDLL or CreateAs's make runs, so the new channel sees this
  // engine and its module.
  globalEngine = this;
  globalDllInstance = handle;
}

Nvk_Channel* TestEngine::Create(const char* file) {
  Enter(file);
  auto init = reinterpret_cast<InitDLLFunc>(GetProcAddress(globalDllInstance, "InitDLL"));
  return init ? static_cast<Nvk_Channel*>(init()) : nullptr;
}

Nvk_Channel* TestEngine::GetUniqueChannel(GUID type, const char*) {
  return IsEqualGUID(type, kDirectGraphicsType) ? Device() : nullptr;
}

Nvk_Channel* TestEngine::InitChannelFromType(GUID type, Nvk_ChannelGroup*, bool) {
  if (IsEqualGUID(type, kFileLoaderChannelType)) return Create("fileloader.dll");
  if (IsEqualGUID(type, kFileSaverChannelType)) return Create("FileSaver.dll");
  // Unlike Device(), this makes a new device channel on every call, and the engine neither caches
  // nor deletes it.
  if (IsEqualGUID(type, kDirectGraphicsType)) return Create(kDeviceModule);
  return nullptr;
}

Vrc_DX8_DirectGraphicsChannel* TestEngine::Device() {
  if (device == nullptr) device = static_cast<Vrc_DX8_DirectGraphicsChannel*>(Create(kDeviceModule));
  return device;
}

void TestEngine::DeleteDevice() {
  // This is safe to repeat, and the next Device() call makes a fresh channel.
  delete device;
  device = nullptr;
}

std::vector<std::string> TestEngine::Texts(int type) const {
  std::vector<std::string> texts;
  for (const Message& m : sink.messages)
    if (m.type == type) texts.push_back(m.text);
  return texts;
}

bool TestEngine::Has(int type, const std::string& text) const {
  for (const Message& m : sink.messages)
    if (m.type == type && m.text == text) return true;
  return false;
}

// Least significant byte first: 0x12345678 gives 78 56 34 12.
Bytes U32(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

// The tag must have at least four characters. For example, Chunk("CHIT", U32(0)) gives C H I T,
// then 04 00 00 00, then 00 00 00 00, which is 12 bytes.
Bytes Chunk(const char* tag, const Bytes& data) {
  Bytes out(tag, tag + 4);
  const Bytes size = U32(static_cast<uint32_t>(data.size()));
  out.insert(out.end(), size.begin(), size.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// The terminating NUL is counted, so "ab" gives three bytes.
Bytes Text(const char* text) { return Bytes(text, text + std::char_traits<char>::length(text) + 1); }

Bytes Floats(std::initializer_list<float> values) {
  Bytes out;
  for (float f : values) {
    uint32_t bits;
    // The float's bits are copied into an integer rather than cast, so 1.0f is written as 00 00 80
    // 3F.
    std::memcpy(&bits, &f, sizeof bits);
    const Bytes b = U32(bits);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

std::vector<std::string> Calls(IDirect3DDevice8* device, const char* method) {
  std::vector<std::string> calls;
  // A null device gives an empty list.
  if (device == nullptr) return calls;
  for (const ZelvoD3D8Call& call : ZelvoD3D8GetLog(device))
    if (call.method == method) calls.push_back(call.args);
  return calls;
}

}  // namespace device_test

// Leaks that Mesa's drivers keep until exit; none of them is ours. Exported, or the
// sanitizer runtime never finds the list (the build hides symbols by default).
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libEGL_mesa\nleak:libgallium\nleak:swrast_dri\nleak:libglapi\nleak:libLLVM\nleak:libGLX_mesa\n"
         "leak:libdrm\nleak:kms_swrast_dri\nleak:libEGL.so\nleak:libOpenGL.so\n";
}
