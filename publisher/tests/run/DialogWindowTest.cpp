// The install dialog as a real window on a virtual X server:
// found by its title, driven by synthetic input (XTest) at the positions its
// resource gives its controls.
#include <gtest/gtest.h>

#include <cstdlib>

#ifdef ZELVO_NO_X11
TEST(InstallDialogWindow, DrivenBySyntheticInput) {
  GTEST_SKIP() << (std::getenv("ZELVO_SMOKE_SKIP") != nullptr ? std::getenv("ZELVO_SMOKE_SKIP") : "no X11");
}
#else
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>


#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "InstallOptionsDialog.h"
#include "windlg.h"
#include "zelvo_test/temp_folder.h"
#include "zelvo_test/time_scale.h"
#include "zelvo_test/x_window.h"

// GLib defines both again, with the same values.
#undef TRUE
#undef FALSE
#include <gtk/gtk.h>

namespace {

// Dialog units of the 8-point font to pixels.
int PixelsX(int units) { return units * 6 / 4; }
int PixelsY(int units) { return units * 13 / 8; }

// The edit's text as the dialog last heard it (set on the dialog's thread).
std::mutex gEditedLock;
std::string gEdited;

// Waits until the dialog has heard the edit hold text: what was typed is read
// back before the click that takes it.
bool WaitForEdited(const std::string& text) {
  const bool edited = zelvo_test::WaitUntil(zelvo_test::Seconds(20), [&] {
    std::lock_guard lock(gEditedLock);
    return gEdited == text;
  });
  std::lock_guard lock(gEditedLock);
  EXPECT_TRUE(edited) << "the edit holds \"" << gEdited << "\", not \"" << text << "\"";
  return edited;
}

class InstallDialogWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run on a virtual X server)";
    unsetenv("ZELVO_HEADLESS");
    setenv("GSETTINGS_BACKEND", "memory", 1);  // the chooser keeps its settings in this process
    XInitThreads();
  }

  // Runs the dialog on this thread while another finds its window, shown and
  // with the input focus, and acts.
  bool Run(const std::string& title, const char* proposed, void (*act)(Display*, Window), std::string& path) {
    {
      std::lock_guard lock(gEditedLock);
      gEdited.clear();
    }
    Watched dialog;
    dialog.SetProjectName("Demo");
    std::thread driver([title, act] {
      Display* display = XOpenDisplay(nullptr);
      if (display == nullptr) return;
      const Window window = zelvo_test::WaitForViewable(display, title, zelvo_test::Seconds(30));
      if (window == 0) ADD_FAILURE() << "no window titled " << title;
      if (window != 0 && !zelvo_test::Focus(display, window, zelvo_test::Seconds(10)))
        ADD_FAILURE() << "the dialog did not take the focus";
      if (window != 0) {
        act(display, window);
        // Input that went astray fails the test instead of leaving it waiting.
        if (!zelvo_test::WaitUntilGone(display, title, zelvo_test::Seconds(20))) {
          if (Window chooser = zelvo_test::FindWindowByTitle(display, DefaultRootWindow(display),
                                                              "Select Installation Directory"))
            zelvo_test::RequestClose(display, chooser);
          zelvo_test::RequestClose(display, window);
          ADD_FAILURE() << "the dialog did not end";
        }
      }
      XCloseDisplay(display);
    });
    const bool accepted = dialog.DoModal(nullptr, nullptr, proposed);
    driver.join();
    // The toolkit showed it and told the screen to centre it on: SDL's video
    // was not started for it.
    EXPECT_FALSE(zelvo_test::LibraryMapped("libzelvo_win32_sdl.so")) << "the dialog loaded the SDL backend";
    path = dialog.GetPath();
    shown_ = dialog.shown;
    return accepted;
  }

  // What the toolkit showed at the first edit (asked on the dialog's thread).
  struct Watched : InstallOptionsDialog {
    void OnInitDialog(HWND window) override {
      dialog = window;
      InstallOptionsDialog::OnInitDialog(window);
    }
    void OnPathEdited(const char* text) override {
      if (shown.controls.empty()) win32::ShownDialogOf(dialog, shown);
      InstallOptionsDialog::OnPathEdited(text);
      std::lock_guard lock(gEditedLock);
      gEdited = text != nullptr ? text : "";
    }
    HWND dialog = nullptr;
    win32::ShownDialog shown;
  };
  win32::ShownDialog shown_;
};

// A click at the middle of a control, given in dialog units. The server
// hands the events to the toolkit in order, with the keys that follow.
void Click(Display* display, Window window, int x, int y, int cx, int cy) {
  int rootX = 0, rootY = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), PixelsX(x + cx / 2), PixelsY(y + cy / 2), &rootX,
                        &rootY, &child);
  XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
}

void Key(Display* display, KeySym key) {
  const KeyCode code = XKeysymToKeycode(display, key);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XSync(display, False);
}

TEST_F(InstallDialogWindow, TypingAndInstallAtTheResourcePositions) {
  std::string path;
  const bool accepted = Run("Demo Installation Options", "/opt/demo", [](Display* display, Window window) {
    Click(display, window, 14, 35, 157, 14);  // the edit box
    Key(display, XK_End);
    Key(display, XK_x);
    Key(display, XK_y);
    if (!WaitForEdited("/opt/demoxy")) return;
    Click(display, window, 127, 64, 50, 14);  // Install
  }, path);
  EXPECT_TRUE(accepted);
  EXPECT_EQ(path, "/opt/demoxy");
}

// The widgets where the resource puts the controls, in pixels of the 8-point
// dialog font; a static text may reach further right in another font.
TEST_F(InstallDialogWindow, ControlsAtTheResourcesPositions) {
  std::string path;
  EXPECT_FALSE(Run("Demo Installation Options", "/opt/demo", [](Display* display, Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    EXPECT_EQ(attributes.width, PixelsX(239));
    EXPECT_EQ(attributes.height, PixelsY(86));
    Click(display, window, 14, 35, 157, 14);  // the edit box
    Key(display, XK_q);
    WaitForEdited("/opt/demoq");
    Click(display, window, 182, 64, 50, 14);  // Cancel
  }, path));
  EXPECT_EQ(path, "/opt/demoq");
  EXPECT_EQ(shown_.title, "Demo Installation Options");
  struct Expected {
    int id;
    int x, y, cx, cy;
    bool exactSize;
  };
  const Expected controls[] = {{1, 127, 64, 50, 14, true},  {1000, 14, 35, 157, 14, true},
                               {1001, 176, 35, 50, 14, true}, {1002, 182, 64, 50, 14, true},
                               {-1, 7, 7, 225, 51, true},     {-1, 14, 21, 141, 8, false}};
  ASSERT_EQ(shown_.controls.size(), std::size(controls));
  for (size_t i = 0; i < std::size(controls); ++i) {
    const Expected& c = controls[i];
    const RECT& rect = shown_.controls[i].rect;
    EXPECT_EQ(shown_.controls[i].id, c.id) << i;
    EXPECT_EQ(rect.left, PixelsX(c.x)) << i;
    EXPECT_EQ(rect.top, PixelsY(c.y)) << i;
    if (c.exactSize) {
      EXPECT_EQ(rect.right - rect.left, PixelsX(c.cx)) << i;
      EXPECT_EQ(rect.bottom - rect.top, PixelsY(c.cy)) << i;
    } else {
      EXPECT_GE(rect.right - rect.left, PixelsX(c.cx)) << i;
    }
  }
  EXPECT_EQ(shown_.controls[4].text, "Target installation directory");
  EXPECT_EQ(shown_.controls[5].text, "Please select the target folder for installation.");
}

// Browse opens the toolkit's folder chooser on screen, and its close box
// ends it without a folder: the path stays.
TEST_F(InstallDialogWindow, BrowseOpensTheToolkitsChooserAndItsCloseBoxEndsIt) {
  std::string path;
  const bool accepted = Run("Demo Installation Options", "/opt/demo", [](Display* display, Window window) {
    Click(display, window, 176, 35, 50, 14);  // Browse...
    const Window chooser = zelvo_test::WaitForViewable(display, "Select Installation Directory", zelvo_test::Seconds(30));
    EXPECT_NE(chooser, 0u) << "no chooser came up";
    if (chooser == 0) return;
    zelvo_test::RequestClose(display, chooser);
    EXPECT_TRUE(zelvo_test::WaitUntilGone(display, "Select Installation Directory", zelvo_test::Seconds(20)))
        << "the chooser stayed";
    Click(display, window, 182, 64, 50, 14);  // Cancel
  }, path);
  EXPECT_FALSE(accepted);
  EXPECT_EQ(path, "/opt/demo");
}

// The dialog's part in choosing a folder, driven through the toolkit's own
// calls on the dialog's thread: Browse opens a folder chooser titled "Select
// Installation Directory" over the dialog, starting at the nearest folder of
// the path, and a folder it gives back becomes the path with "\Zelvo3D". A
// folder typed into the chooser's location entry (as its completion leaves
// it, with a trailing "/", or not) is taken with Return or with Select.
enum class Act { kReturn, kSelect, kCancel };
struct ChooserCase {
  const char* label;
  const char* typed;  // after the folder; nullptr: nothing typed
  Act act;
  bool chosen;  // else the chooser ends without a folder
};

// The run of one case, a state polled on the toolkit's thread; every step
// the toolkit takes with a loop of its own runs from an idle call, so that
// the poll goes on meanwhile.
struct ChooserDriver {
  const ChooserCase* c = nullptr;
  std::string folder;
  std::chrono::steady_clock::time_point deadline;
  enum class Step { kDialog, kChooser, kActing, kClosing, kDone } step = Step::kDialog;
  GtkWindow* dialog = nullptr;
  GtkWidget* chooser = nullptr;
  std::string typedBack;  // the entry's text before the key that takes it
  std::string problem;

  static GtkWindow* Toplevel(const char* title) {
    GtkWindow* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
      GtkWindow* window = GTK_WINDOW(w->data);
      const char* t = gtk_window_get_title(window);
      if (t != nullptr && title == std::string(t) && gtk_widget_get_mapped(GTK_WIDGET(window))) found = window;
    }
    g_list_free(windows);
    return found;
  }
  // The first widget below root (internal children too) that match accepts.
  template <typename Match>
  static GtkWidget* Find(GtkWidget* root, Match match) {
    if (match(root)) return root;
    if (!GTK_IS_CONTAINER(root)) return nullptr;
    struct Search {
      Match* match;
      GtkWidget* found;
    } search{&match, nullptr};
    gtk_container_forall(GTK_CONTAINER(root), [](GtkWidget* child, gpointer data) {
      auto* s = static_cast<Search*>(data);
      if (s->found == nullptr) s->found = Find(child, *s->match);
    }, &search);
    return search.found;
  }
  static GtkWidget* Button(GtkWidget* root, const char* label) {
    return Find(root, [label](GtkWidget* w) {
      return GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) != nullptr &&
             std::string(gtk_button_get_label(GTK_BUTTON(w))) == label;
    });
  }
  // A press of the button as a pointer gives it: the focus moves to it first.
  static void Press(GtkWidget* button) {
    gtk_widget_grab_focus(button);
    gtk_button_clicked(GTK_BUTTON(button));
  }
  static void PressReturn(GtkWidget* window) {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = GDK_KEY_Return;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), GDK_KEY_Return,
                                          &keys, &count) &&
        count > 0)
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(window, event);
    gdk_event_free(event);
  }
  template <typename Action>
  void Later(Action action) {
    auto* held = new Action(std::move(action));
    g_idle_add([](gpointer data) {
      auto* a = static_cast<Action*>(data);
      (*a)();
      delete a;
      return G_SOURCE_REMOVE;
    }, held);
  }

  static bool Shows(GtkWindow* window, const std::string& shown) {
    char* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(window));
    const bool same = current != nullptr && shown == current;
    g_free(current);
    return same;
  }
  std::string EditText() const {
    GtkWidget* edit = Find(GTK_WIDGET(dialog), [](GtkWidget* w) { return GTK_IS_ENTRY(w); });
    return edit != nullptr ? gtk_entry_get_text(GTK_ENTRY(edit)) : "";
  }

  // The chooser's step of the case.
  void DoTheCase() {
    GtkWidget* widget = Find(chooser, [](GtkWidget* w) { return GTK_IS_FILE_CHOOSER_WIDGET(w); });
    if (c->typed != nullptr) {
      // The location entry, shown and focused as the "/" key shows it.
      g_signal_emit_by_name(widget, "location-popup", "/");
      GtkWidget* entry = gtk_window_get_focus(GTK_WINDOW(chooser));
      if (entry == nullptr || !GTK_IS_ENTRY(entry)) {
        problem = "the chooser's location entry did not take the focus";
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
        return;
      }
      const std::string text = folder + c->typed;
      gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
      typedBack = gtk_entry_get_text(GTK_ENTRY(entry));
      if (typedBack != text) {
        problem = "the location entry holds \"" + typedBack + "\", not \"" + text + "\"";
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
        return;
      }
    }
    switch (c->act) {
      case Act::kReturn: PressReturn(chooser); break;
      case Act::kSelect: Press(Button(chooser, "_Select")); break;
      case Act::kCancel: Press(Button(chooser, "_Cancel")); break;
    }
  }

  // One poll; false once the case is done.
  bool Poll() {
    if (std::chrono::steady_clock::now() > deadline && step != Step::kDone) {
      problem += " (timed out at step " + std::to_string(static_cast<int>(step)) + ")";
      if (GtkWindow* open = Toplevel("Select Installation Directory"))
        gtk_dialog_response(GTK_DIALOG(open), GTK_RESPONSE_CANCEL);
      if (dialog != nullptr) Later([this] { Press(Button(GTK_WIDGET(dialog), "Cancel")); });
      step = Step::kDone;
      return false;
    }
    switch (step) {
      case Step::kDialog:
        if ((dialog = Toplevel("Demo Installation Options")) != nullptr) {
          step = Step::kChooser;
          Later([this] { Press(Button(GTK_WIDGET(dialog), "Browse...")); });
        }
        break;
      case Step::kChooser:
        // The chooser, once it shows the start folder the dialog handed it
        // (the toolkit shows a folder once it has looked at it).
        if (GtkWindow* window = Toplevel("Select Installation Directory"); window != nullptr && Shows(window, folder)) {
          chooser = GTK_WIDGET(window);
          EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
          EXPECT_EQ(gtk_window_get_transient_for(window), dialog) << "the chooser is not over the dialog";
          step = Step::kActing;
          Later([this] {
            step = Step::kClosing;
            DoTheCase();
          });
        }
        break;
      case Step::kActing: break;
      case Step::kClosing:
        // The chooser has ended and the dialog shows what came of it: the
        // dialog ends.
        if (Toplevel("Select Installation Directory") == nullptr && (!c->chosen || EditText().ends_with("\\Zelvo3D"))) {
          step = Step::kDone;
          Later([this] { Press(Button(GTK_WIDGET(dialog), "Cancel")); });
          return false;
        }
        break;
      case Step::kDone: return false;
    }
    return true;
  }
};

TEST_F(InstallDialogWindow, TheChoosersFolderBecomesThePath) {
  const ChooserCase cases[] = {
      {"TypedAndReturn", "", Act::kReturn, true},
      {"TypedAsCompletedAndReturn", "/", Act::kReturn, true},
      {"TypedAsCompletedAndSelect", "/", Act::kSelect, true},
      {"StartFolderAndSelect", nullptr, Act::kSelect, true},
      {"TypedAndCancel", "/", Act::kCancel, false},
  };
  zelvo_test::TempFolder temp;
  ASSERT_FALSE(temp.Path().empty());
  const std::string folder = temp / "Games";
  std::filesystem::create_directories(folder);
  std::string windowsFolder = "Z:" + folder;
  std::replace(windowsFolder.begin(), windowsFolder.end(), '/', '\\');
  for (const ChooserCase& c : cases) {
    SCOPED_TRACE(c.label);
    ChooserDriver driver;
    driver.c = &c;
    driver.folder = folder;
    driver.deadline = std::chrono::steady_clock::now() + zelvo_test::Seconds(30);
    const guint poll = g_timeout_add(20, [](gpointer data) {
      return static_cast<ChooserDriver*>(data)->Poll() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }, &driver);
    Watched dialog;
    dialog.SetProjectName("Demo");
    const std::string proposed = folder + "/Zelvo3D";  // a folder to be made: the chooser starts at Games
    const bool accepted = dialog.DoModal(nullptr, nullptr, proposed.c_str());
    if (driver.step != ChooserDriver::Step::kDone) g_source_remove(poll);
    EXPECT_EQ(driver.problem, "");
    EXPECT_FALSE(accepted);
    EXPECT_EQ(std::string(dialog.GetPath()), c.chosen ? windowsFolder + "\\Zelvo3D" : proposed);
  }
}

TEST_F(InstallDialogWindow, CancelAtItsPosition) {
  std::string path;
  EXPECT_FALSE(Run("Demo Installation Options", "/opt/demo",
                   [](Display* display, Window window) { Click(display, window, 182, 64, 50, 14); }, path));
  EXPECT_EQ(path, "/opt/demo");
}

TEST_F(InstallDialogWindow, EscapeLeavesItOpenAndTheCloseBoxEndsIt) {
  std::string path;
  EXPECT_FALSE(Run("Demo Installation Options", "/opt/demo",
                   [](Display* display, Window window) {
                     Click(display, window, 14, 35, 157, 14);
                     Key(display, XK_Escape);
                     Key(display, XK_z);  // still open: the key reaches the edit box
                     WaitForEdited("/opt/demoz");
                     zelvo_test::RequestClose(display, window);
                   },
                   path));
  EXPECT_EQ(path, "/opt/demoz");
}

}  // namespace
#endif
