// Zelvo3DExe: a project packed into one program. A hidden window stands for
// the program towards the engine; the application object does the rest.
#include "EndingSignals.h"
#include "PublisherApp.h"
#include "ZelvoCommandLine.h"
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

const char kUsage[] =
    "usage: Zelvo3DExe\n"
    "\n"
    "A published Zelvo3D project: the project and what it needs are packed into\n"
    "this program's own file. Run it without arguments; it runs, installs or\n"
    "sets up the project as it was published. The exit code is 0 when that\n"
    "ended well and 1 after a failure (reported in a message box).\n";

}  // namespace

// A failed run ends with 1; the bare program of the publisher, without a
// bundle, is such a failure ("Data header not found!").
int main(int argc, char** argv) {
  if (int code = zelvo_cli::StandardOptions(argc, argv, "Zelvo3DExe", kUsage); code >= 0) return code;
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

  bool succeeded = false;
  {
    PublisherApp app;
    app.Init(instance, window);
    app.Run();
    succeeded = app.Succeeded();
  }
  if (window != nullptr) DestroyWindow(window);
  // A run ended by a signal has cleaned up; the program ends by the signal.
  if (const int signal = EndingSignals::Received(); signal != 0) EndingSignals::EndBy(signal);
  return succeeded ? 0 : 1;
}
