// Zelvo3DExe: a project packed into one program. A hidden window stands for
// the program towards the engine; the application object does the rest.
#include "PublisherApp.h"
#include "windows.h"
#include "winuser.h"

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int main() {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA windowClass{};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.lpszClassName = "Zelvo3DExe Window";
  RegisterClassA(&windowClass);
  HWND window = CreateWindowA("Zelvo3DExe Window", "Zelvo3DExe", WS_OVERLAPPEDWINDOW, 0, 0, 25, 25, nullptr, nullptr,
                              instance, nullptr);

  {
    PublisherApp app;
    app.Init(instance, window);
    app.Run();
  }
  if (window != nullptr) DestroyWindow(window);
  return 0;
}
