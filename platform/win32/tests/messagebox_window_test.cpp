// Message boxes on a display: a real box that a person answers with the keys
// (XTest on a virtual X server): Return gives the default button, Escape Cancel; the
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
#include "zelvo_test/time_scale.h"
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

enum class Shown { kNoBox, kNoFocus, kAnswered, kKeyNotTaken };

// Presses a key in the box titled caption once it is viewable and has the
// input focus, until the box goes (a box that shows a moment before it reads
// its keys misses the first); what came of it.
Shown AnswerBox(const std::string& caption, KeySym key, pid_t child) {
  Display* display = nullptr;
  zelvo_test::WaitUntil(zelvo_test::Seconds(10), [&] { return (display = XOpenDisplay(nullptr)) != nullptr; });
  if (display == nullptr) return Shown::kNoBox;
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // the box may go at any moment
  Shown shown = Shown::kNoBox;
  auto ended = [child] {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
  };
  const Window box = zelvo_test::WaitForViewable(display, caption, zelvo_test::Seconds(60));
  if (box != 0) {
    shown = Shown::kNoFocus;
    const KeyCode code = XKeysymToKeycode(display, key);
    for (int attempt = 0; attempt < 5 && shown != Shown::kAnswered; ++attempt) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display, box, &attributes) != 0)
        XWarpPointer(display, None, box, 0, 0, 0, 0, attributes.width / 2, attributes.height / 4);
      if (!zelvo_test::Focus(display, box, zelvo_test::Seconds(10))) {
        if (!zelvo_test::Viewable(display, box)) break;
        continue;
      }
      shown = Shown::kKeyNotTaken;
      XTestFakeKeyEvent(display, code, True, CurrentTime);
      XTestFakeKeyEvent(display, code, False, CurrentTime);
      XSync(display, False);
      if (zelvo_test::WaitUntil(zelvo_test::Seconds(5),
                                [&] { return ended() || !zelvo_test::Viewable(display, box); }))
        shown = Shown::kAnswered;
    }
  }
  XCloseDisplay(display);
  return shown;
}

}  // namespace

// Each box in a program of its own: the layer's box may fork, which a process
// that is busy with the X server itself must not do.
TEST(MessageBoxWindow, AnswersFromTheKeyboard) {
  if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run on a virtual X server)";
  setenv("ZELVO_MESSAGE_BOXES", "window", 1);
  unsetenv("ZELVO_HEADLESS");
  for (const BoxCase& c : kCases) {
    SCOPED_TRACE(c.label);
    const std::string caption = std::string("Zelvo3D box ") + c.label;
    const std::string type = std::to_string(c.type);
    const char* args[] = {MESSAGEBOX_CHILD, caption.c_str(), type.c_str(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, MESSAGEBOX_CHILD, nullptr, nullptr, const_cast<char**>(args), environ), 0);
    const Shown shown = AnswerBox(caption, c.key, child);
    EXPECT_NE(shown, Shown::kNoBox) << "no box came up";
    EXPECT_NE(shown, Shown::kNoFocus) << "the box did not take the focus";
    EXPECT_NE(shown, Shown::kKeyNotTaken) << "the box did not take the key";
    int status = 0;
    if (!zelvo_test::WaitUntil(zelvo_test::Seconds(30), [&] { return waitpid(child, &status, WNOHANG) != 0; })) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "the box's program did not end";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.answer) << "100: the box was not recorded with its answer";
  }
}

// A scripted answer never waits for a person, also on a display.
TEST(MessageBoxWindow, AScriptedAnswerShowsNoBox) {
  if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run on a virtual X server)";
  setenv("ZELVO_MESSAGE_BOXES", "window", 1);
  win32::QueueMessageBoxAnswer(IDRETRY);
  EXPECT_EQ(MessageBoxA(nullptr, "Again?", "Zelvo3D", MB_RETRYCANCEL), IDRETRY);
}
#endif
