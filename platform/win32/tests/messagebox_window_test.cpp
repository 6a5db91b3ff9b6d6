// Message boxes on a display: a real box that a person answers with the keys
// (XTest under xvfb-run): Return gives the default button, Escape Cancel; the
// box is still written to stderr and recorded.
#include <gtest/gtest.h>

#include <cstdlib>

#ifdef ZELVO_NO_X11
TEST(MessageBoxWindow, AnswersFromTheKeyboard) {
  GTEST_SKIP() << (std::getenv("ZELVO_SMOKE_SKIP") != nullptr ? std::getenv("ZELVO_SMOKE_SKIP") : "no X11");
}
#else
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "win32_ext.h"
#include "windows.h"
#include "zelvo_test/x_window.h"

namespace {

struct BoxCase {
  const char* label;
  UINT type;
  KeySym key;
  int answer;
};

const BoxCase kCases[] = {
    {"ReturnOnSecondDefault", MB_YESNO | MB_DEFBUTTON2, XK_Return, IDNO},
    {"ReturnOnFirst", MB_YESNOCANCEL | MB_ICONWARNING, XK_Return, IDYES},
    {"EscapeIsCancel", MB_OKCANCEL | MB_ICONERROR, XK_Escape, IDCANCEL},
    {"EscapeOnOkAlone", MB_OK, XK_Escape, IDOK},
};

// Presses a key over the window titled caption once it shows; false when no
// such window came up in time.
bool AnswerBox(const std::string& caption, KeySym key) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  bool answered = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10 * ZELVO_TEST_TIME_SCALE);
  while (!answered && std::chrono::steady_clock::now() < end) {
    const Window box = zelvo_test::FindWindowByTitle(display, DefaultRootWindow(display), caption);
    XWindowAttributes attributes{};
    if (box != 0 && XGetWindowAttributes(display, box, &attributes) != 0 && attributes.map_state == IsViewable) {
      // Give the box a moment to draw and take input, then give it the focus
      // (there is no window manager to do that).
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      XWarpPointer(display, None, box, 0, 0, 0, 0, attributes.width / 2, attributes.height / 4);
      XSetInputFocus(display, box, RevertToPointerRoot, CurrentTime);
      XSync(display, False);
      const KeyCode code = XKeysymToKeycode(display, key);
      XTestFakeKeyEvent(display, code, True, CurrentTime);
      XTestFakeKeyEvent(display, code, False, CurrentTime);
      XSync(display, False);
      answered = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  XCloseDisplay(display);
  return answered;
}

}  // namespace

// Each box in a program of its own: the layer's box may fork, which a process
// that is busy with the X server itself must not do.
TEST(MessageBoxWindow, AnswersFromTheKeyboard) {
  if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under xvfb-run)";
  setenv("ZELVO_MESSAGE_BOXES", "window", 1);
  unsetenv("ZELVO_HEADLESS");
  for (const BoxCase& c : kCases) {
    SCOPED_TRACE(c.label);
    const std::string caption = std::string("Zelvo3D box ") + c.label;
    const std::string type = std::to_string(c.type);
    const char* args[] = {MESSAGEBOX_CHILD, caption.c_str(), type.c_str(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, MESSAGEBOX_CHILD, nullptr, nullptr, const_cast<char**>(args), environ), 0);
    const bool shown = AnswerBox(caption, c.key);
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10 * ZELVO_TEST_TIME_SCALE);
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << (shown ? "the box did not take the key" : "no box came up");
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(shown);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.answer) << "100: the box was not recorded with its answer";
  }
}

// A scripted answer never waits for a person, also on a display.
TEST(MessageBoxWindow, AScriptedAnswerShowsNoBox) {
  if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under xvfb-run)";
  setenv("ZELVO_MESSAGE_BOXES", "window", 1);
  win32::QueueMessageBoxAnswer(IDRETRY);
  EXPECT_EQ(MessageBoxA(nullptr, "Again?", "Zelvo3D", MB_RETRYCANCEL), IDRETRY);
}
#endif
