// The GTK 3 front end of dialogs and the folder picker: with a display, a
// dialog's controls become GTK widgets at the pixel positions the layer gave
// them, and what the user does reaches the dialog procedure as the messages a
// Windows dialog would send.
//
// A modal dialog runs the toolkit's loop until it ends. A modeless one (the
// progress window of an installer, which has no message loop of its own) is
// drawn when its texts or bar change and at UpdateWindow, and the toolkit's
// events are taken wherever the layer's message calls, the progress messages
// or a question on the terminal come by; none of these ever waits for one.
//
// GTK belongs to the thread that started it: calls from other threads change
// the layer's windows only, and the widgets follow at the next change there.
//
// Part of libzelvo_win32_gtk.so, which the layer loads when a dialog or a
// chooser is first to show on a display (dialog_toolkit.cpp).
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

#include "backends.h"
#include "commctrl.h"
#include "dialog_internal.h"
#include "windlg.h"
#include "window_internal.h"

// GLib defines both again, with the same values.
#undef TRUE
#undef FALSE
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace win32::dialog::gtk {

void ToolkitClose(HWND dialog);
void ToolkitPump();

namespace {

enum class Kind { kEdit, kGroup, kButton, kProgress, kText };

struct Control {
  HWND window = nullptr;  // the layer's control
  int id = 0;
  Kind kind = Kind::kText;
  GtkWidget* widget = nullptr;
};

struct View {
  HWND dialog = nullptr;
  GtkWidget* window = nullptr;
  std::vector<Control> controls;
  int defaultId = IDOK;
  bool syncing = false;  // the widgets are being set from the layer's windows
};

struct Toolkit {
  std::atomic<bool> started{false};  // read on any thread; thread is set before it
  std::thread::id thread;
  // The screen's size in pixels, as last read on the toolkit's thread.
  std::atomic<int> screenWidth{0}, screenHeight{0};
  std::map<HWND, std::unique_ptr<View>> views;
  int callbacks = 0;  // depth of the toolkit's calls into the layer
};
Toolkit& TheToolkit() {
  static Toolkit* toolkit = new Toolkit;
  return *toolkit;
}

// Nothing here starts the toolkit: only a dialog to be shown does.
bool OnToolkitThread() { return TheToolkit().started && TheToolkit().thread == std::this_thread::get_id(); }

View* ViewOf(HWND dialog) {
  auto& views = TheToolkit().views;
  auto it = views.find(dialog);
  return it != views.end() ? it->second.get() : nullptr;
}

// The view that shows window, a dialog or one of its controls.
View* ViewShowing(HWND window) {
  if (View* view = ViewOf(window)) return view;
  auto w = win32::window::Live(window);
  return w != nullptr && w->parent != nullptr ? ViewOf(w->parent) : nullptr;
}

// Counts the toolkit's calls into the layer: events are not taken again
// inside one of them (the loop that called it goes on afterwards).
struct InCallback {
  InCallback() { ++TheToolkit().callbacks; }
  ~InCallback() { --TheToolkit().callbacks; }
  InCallback(const InCallback&) = delete;
  InCallback& operator=(const InCallback&) = delete;
};

std::string TextOf(HWND window) {
  char text[1024] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

double FractionOf(HWND bar) {
  PBRANGE range{};
  SendMessageA(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
  const auto position = static_cast<double>(SendMessageA(bar, PBM_GETPOS, 0, 0));
  if (range.iHigh <= range.iLow) return 0;
  return std::clamp((position - range.iLow) / (range.iHigh - range.iLow), 0.0, 1.0);
}

// The widgets show what the layer's windows hold (the procedure may change a
// text, the title or a bar in answer to any message).
void Sync(View& view) {
  if (!IsWindow(view.dialog)) return;
  view.syncing = true;
  const std::string title = TextOf(view.dialog);
  if (const char* shown = gtk_window_get_title(GTK_WINDOW(view.window)); shown == nullptr || title != shown)
    gtk_window_set_title(GTK_WINDOW(view.window), title.c_str());
  for (const Control& c : view.controls) {
    HWND control = c.window;
    if (!IsWindow(control)) continue;
    const std::string text = TextOf(control);
    switch (c.kind) {
      case Kind::kEdit:
        if (text != gtk_entry_get_text(GTK_ENTRY(c.widget))) gtk_entry_set_text(GTK_ENTRY(c.widget), text.c_str());
        break;
      case Kind::kGroup:
        if (const char* shown = gtk_frame_get_label(GTK_FRAME(c.widget)); shown == nullptr || text != shown)
          gtk_frame_set_label(GTK_FRAME(c.widget), text.c_str());
        break;
      case Kind::kButton:
        if (const char* shown = gtk_button_get_label(GTK_BUTTON(c.widget)); shown == nullptr || text != shown)
          gtk_button_set_label(GTK_BUTTON(c.widget), text.c_str());
        break;
      case Kind::kProgress: {
        const double fraction = FractionOf(control);
        if (fraction != gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(c.widget)))
          gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(c.widget), fraction);
        break;
      }
      case Kind::kText:
        if (text != gtk_label_get_text(GTK_LABEL(c.widget))) gtk_label_set_text(GTK_LABEL(c.widget), text.c_str());
        break;
    }
  }
  view.syncing = false;
}

void SyncDialog(HWND dialog) {
  if (View* view = ViewOf(dialog)) Sync(*view);
}

HWND ControlOf(gpointer widget) { return static_cast<HWND>(g_object_get_data(G_OBJECT(widget), "zelvo-control")); }
HWND DialogOf(gpointer data) { return static_cast<HWND>(data); }

void Command(HWND dialog, int id, HWND control) {
  InCallback inside;
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
  SyncDialog(dialog);
}

void OnClicked(GtkButton* button, gpointer data) {
  HWND control = ControlOf(button);
  if (auto w = win32::window::Live(control)) Command(DialogOf(data), static_cast<int>(w->id), control);
}

void OnChanged(GtkEditable* editable, gpointer data) {
  const HWND dialog = DialogOf(data);
  View* view = ViewOf(dialog);
  if (view == nullptr || view->syncing) return;
  InCallback inside;
  SetWindowTextA(ControlOf(editable), gtk_entry_get_text(GTK_ENTRY(editable)));
  SyncDialog(dialog);
}

void OnActivate(GtkEntry*, gpointer data) {
  const HWND dialog = DialogOf(data);
  if (View* view = ViewOf(dialog)) Command(dialog, view->defaultId, GetDlgItem(dialog, view->defaultId));
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  const HWND dialog = DialogOf(data);
  auto w = win32::window::Live(dialog);
  // Without a system menu a dialog has no close box.
  if (w != nullptr && (w->style & WS_SYSMENU) != 0) {
    InCallback inside;
    SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    SyncDialog(dialog);
  }
  return TRUE;  // the dialog procedure decides; the window goes with the dialog
}

gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  Command(DialogOf(data), IDCANCEL, nullptr);
  return TRUE;
}

// A bar fills the control's rectangle, bordered, as a Windows one does.
void FillHeight(GtkWidget* bar, int height) {
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule = "progressbar trough, progressbar progress { min-height: " +
                           std::to_string(std::max(height - 2, 1)) + "px; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(bar), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

// Builds the hidden window of a dialog whose controls are the layer's windows.
View* Open(HWND dialog, const std::vector<HWND>& controls, int defaultId) {
  auto w = win32::window::Live(dialog);
  if (w == nullptr) return nullptr;
  auto view = std::make_unique<View>();
  view->dialog = dialog;
  view->defaultId = defaultId;
  view->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(view->window, "zelvo-dialog");
  GtkWindow* window = GTK_WINDOW(view->window);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_deletable(window, (w->style & WS_SYSMENU) != 0 ? TRUE : FALSE);
  if ((w->style & DS_CENTER) != 0)
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  else
    gtk_window_move(window, w->x, w->y);
  GtkWidget* fixed = gtk_fixed_new();
  gtk_widget_set_size_request(fixed, w->width, w->height);
  gtk_container_add(GTK_CONTAINER(view->window), fixed);
  for (HWND handle : controls) {
    auto c = win32::window::Live(handle);
    if (c == nullptr) continue;
    Control control;
    control.window = handle;
    control.id = static_cast<int>(c->id);
    const std::string text = c->title;
    if (win32::detail::EqualNoCase(c->className, "Edit")) {
      control.kind = Kind::kEdit;
      control.widget = gtk_entry_new();
      g_signal_connect(control.widget, "changed", G_CALLBACK(OnChanged), dialog);
      g_signal_connect(control.widget, "activate", G_CALLBACK(OnActivate), dialog);
    } else if (win32::detail::EqualNoCase(c->className, "Button") && (c->style & 0xFu) == BS_GROUPBOX) {
      control.kind = Kind::kGroup;
      control.widget = gtk_frame_new(text.c_str());
    } else if (win32::detail::EqualNoCase(c->className, "Button")) {
      control.kind = Kind::kButton;
      control.widget = gtk_button_new_with_label(text.c_str());
      g_signal_connect(control.widget, "clicked", G_CALLBACK(OnClicked), dialog);
    } else if (win32::detail::EqualNoCase(c->className, PROGRESS_CLASSA)) {
      control.kind = Kind::kProgress;
      control.widget = gtk_progress_bar_new();
      FillHeight(control.widget, c->height);
    } else {
      control.kind = Kind::kText;
      // A text wider in this font than in the resource's goes on to the
      // right rather than onto the control below it.
      control.widget = gtk_label_new(text.c_str());
      gtk_label_set_xalign(GTK_LABEL(control.widget), 0);
      gtk_label_set_yalign(GTK_LABEL(control.widget), 0);
    }
    g_object_set_data(G_OBJECT(control.widget), "zelvo-control", handle);
    gtk_widget_set_size_request(control.widget, c->width, c->height);
    gtk_fixed_put(GTK_FIXED(fixed), control.widget, c->x, c->y);
    view->controls.push_back(control);
  }
  g_signal_connect(view->window, "delete-event", G_CALLBACK(OnDelete), dialog);
  g_signal_connect(view->window, "key-press-event", G_CALLBACK(OnKey), dialog);
  gtk_widget_show_all(fixed);
  Sync(*view);
  View* made = view.get();
  TheToolkit().views[dialog] = std::move(view);
  return made;
}

// Lays out and draws what changed in the window now, and hands it to the
// display.
void DrawNow(View& view) {
  GdkWindow* window = gtk_widget_get_window(view.window);
  if (window == nullptr || !gtk_widget_get_visible(view.window)) return;
  gtk_container_check_resize(GTK_CONTAINER(view.window));
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // the one call that draws at once instead of at the next frame
  gdk_window_process_updates(window, TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  // On the screen when the call returns: one round trip.
  gdk_display_sync(gtk_widget_get_display(view.window));
}

void TakeEvents() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// Notes the size of the primary monitor (else the first), in the screen's own
// pixels as SDL gives them: GDK counts scaled pixels.
void NoteScreenSize() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = std::max(gdk_monitor_get_scale_factor(monitor), 1);
  TheToolkit().screenWidth = area.width * scale;
  TheToolkit().screenHeight = area.height * scale;
}

}  // namespace

// Called once by the layer, on a display where windows are not headless.
bool ToolkitStart() {
  if (gtk_init_check(nullptr, nullptr) == FALSE) return false;
  // The resources lay dialogs out for an 8-point font: the dialogs' windows
  // use one, and buttons and edit boxes keep to their rectangles.
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css,
                                  "#zelvo-dialog { font-size: 8pt; }"
                                  "#zelvo-dialog button { min-height: 0; min-width: 0; padding: 1px 4px; }"
                                  "#zelvo-dialog entry { min-height: 0; padding-top: 0; padding-bottom: 0; }",
                                  -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  TheToolkit().thread = std::this_thread::get_id();
  NoteScreenSize();
  TheToolkit().started = true;
  return true;
}

bool ToolkitScreenSize(int& width, int& height) {
  if (!TheToolkit().started) return false;
  if (OnToolkitThread()) NoteScreenSize();  // other threads take the size noted last
  const int w = TheToolkit().screenWidth, h = TheToolkit().screenHeight;
  if (w <= 0 || h <= 0) return false;
  width = w;
  height = h;
  return true;
}

void ToolkitRunModal(HWND dialog, const std::vector<HWND>& controls, int defaultId,
                     const std::function<bool()>& ended) {
  View* view = Open(dialog, controls, defaultId);
  if (view == nullptr) return;
  gtk_window_set_modal(GTK_WINDOW(view->window), TRUE);
  gtk_widget_show(view->window);
  while (!ended()) gtk_main_iteration_do(TRUE);
  ToolkitClose(dialog);
}

void ToolkitOpenModeless(HWND dialog, const std::vector<HWND>& controls, int defaultId) {
  if (OnToolkitThread()) Open(dialog, controls, defaultId);
}

void ToolkitShow(HWND dialog, bool show) {
  if (!OnToolkitThread()) return;
  View* view = ViewOf(dialog);
  if (view == nullptr || show == (gtk_widget_get_visible(view->window) != FALSE)) return;
  if (!show) {
    gtk_widget_hide(view->window);
    gdk_display_flush(gtk_widget_get_display(view->window));
    return;
  }
  Sync(*view);
  gtk_widget_show(view->window);
  // The window can be drawn once the server has mapped it: one round trip.
  gdk_display_sync(gtk_widget_get_display(view->window));
  if (TheToolkit().callbacks == 0) TakeEvents();
  DrawNow(*view);
}

void ToolkitChanged(HWND window) {
  if (!OnToolkitThread()) return;
  View* view = ViewShowing(window);
  if (view == nullptr) return;
  Sync(*view);
  gdk_display_flush(gtk_widget_get_display(view->window));
  ToolkitPump();
}

void ToolkitPaint(HWND window) {
  if (!OnToolkitThread()) return;
  if (window == nullptr) {
    ToolkitPump();
    for (auto& [dialog, view] : TheToolkit().views) DrawNow(*view);
  } else if (View* view = ViewShowing(window)) {
    Sync(*view);
    DrawNow(*view);
  }
}

void ToolkitClose(HWND dialog) {
  if (!OnToolkitThread()) return;
  auto& views = TheToolkit().views;
  auto it = views.find(dialog);
  if (it == views.end()) return;
  std::unique_ptr<View> view = std::move(it->second);
  views.erase(it);
  GdkDisplay* display = gtk_widget_get_display(view->window);
  gtk_widget_destroy(view->window);
  // Gone from the screen when DestroyWindow returns.
  gdk_display_sync(display);
  if (TheToolkit().callbacks == 0) TakeEvents();
}

void ToolkitPump() {
  if (!OnToolkitThread() || TheToolkit().views.empty() || TheToolkit().callbacks > 0) return;
  TakeEvents();
}

bool ToolkitWindowsOpen() { return OnToolkitThread() && !TheToolkit().views.empty(); }

bool ToolkitShown(HWND dialog, ShownDialog& shown) {
  if (!OnToolkitThread()) return false;
  View* view = ViewOf(dialog);
  if (view == nullptr) return false;
  shown = ShownDialog{};
  if (GdkWindow* window = gtk_widget_get_window(view->window); window != nullptr && GDK_IS_X11_WINDOW(window))
    shown.x11Window = gdk_x11_window_get_xid(window);
  if (const char* title = gtk_window_get_title(GTK_WINDOW(view->window))) shown.title = title;
  shown.visible = gtk_widget_get_visible(view->window) != FALSE;
  for (const Control& c : view->controls) {
    ShownControl control;
    control.id = c.id;
    GtkAllocation area{};
    gtk_widget_get_allocation(c.widget, &area);
    control.rect = RECT{area.x, area.y, area.x + area.width, area.y + area.height};
    switch (c.kind) {
      case Kind::kEdit: control.text = gtk_entry_get_text(GTK_ENTRY(c.widget)); break;
      case Kind::kGroup:
        if (const char* label = gtk_frame_get_label(GTK_FRAME(c.widget))) control.text = label;
        break;
      case Kind::kButton:
        if (const char* label = gtk_button_get_label(GTK_BUTTON(c.widget))) control.text = label;
        break;
      case Kind::kProgress: control.fraction = gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(c.widget)); break;
      case Kind::kText: control.text = gtk_label_get_text(GTK_LABEL(c.widget)); break;
    }
    shown.controls.push_back(control);
  }
  return true;
}

namespace {

// The chooser's own answer id for Select. The toolkit holds back an
// accept-type answer whose location entry names a folder with a trailing "/"
// (as its completion leaves a typed folder) and opens that folder instead;
// a user who typed a folder and pressed Return or Select means that folder.
constexpr int kChosen = 1;

bool IsEnter(guint key) { return key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter; }

// Return in a text entry of the chooser (its location entry, not its search)
// chooses; elsewhere (the list of folders) it keeps its own meaning.
gboolean ChooserKeyPressed(GtkWidget* chooser, GdkEventKey* event, gpointer) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(chooser));
  if (!IsEnter(event->keyval) || focus == nullptr || !GTK_IS_ENTRY(focus) || GTK_IS_SEARCH_ENTRY(focus))
    return FALSE;
  gtk_dialog_response(GTK_DIALOG(chooser), kChosen);
  return TRUE;
}

// Runs a file chooser until it is answered and destroys it: what was chosen,
// or none.
std::optional<std::string> RunChooser(GtkWidget* chooser) {
  std::optional<std::string> chosen;
  if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
      chosen = std::string(name);
      g_free(name);
    }
  }
  gtk_widget_destroy(chooser);
  TakeEvents();
  return chosen;
}

}  // namespace

std::optional<std::string> ToolkitChooseFolder(const std::string& title, HWND owner, const std::string& start) {
  GtkWidget* chooser = gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                   "_Cancel", GTK_RESPONSE_CANCEL, "_Select", kChosen, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(chooser), kChosen);
  if (View* parent = ViewShowing(owner)) {
    gtk_window_set_transient_for(GTK_WINDOW(chooser), GTK_WINDOW(parent->window));
    gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
  }
  g_signal_connect(chooser, "key-press-event", G_CALLBACK(ChooserKeyPressed), nullptr);
  // Without a folder to show, the toolkit may open on its recent files, where
  // a typed folder and Return do nothing.
  if (!start.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start.c_str());
  std::optional<std::string> chosen;
  while (gtk_dialog_run(GTK_DIALOG(chooser)) == kChosen) {
    // The folder the entry names (a trailing "/" or not), else the one
    // selected in the list, else the one shown.
    char* folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    if (folder == nullptr) folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
    const bool isFolder = folder != nullptr && g_file_test(folder, G_FILE_TEST_IS_DIR);
    if (isFolder) chosen = std::string(folder);
    g_free(folder);
    if (isFolder) break;
    gtk_widget_error_bell(chooser);  // no folder of that name: the chooser stays
  }
  gtk_widget_destroy(chooser);
  TakeEvents();
  return chosen;
}

std::optional<std::string> ToolkitChooseFile(const std::string& title, const std::string& filterName,
                                             const std::vector<std::string>& patterns) {
  GtkWidget* chooser = gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                   GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  if (!patterns.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, filterName.c_str());
    for (const std::string& pattern : patterns) {
      // GTK's patterns tell case apart; Windows names do not.
      std::string anyCase;
      for (char c : pattern) {
        if (std::isalpha(static_cast<unsigned char>(c))) {
          anyCase += '[';
          anyCase += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          anyCase += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          anyCase += ']';
        } else {
          anyCase += c;
        }
      }
      gtk_file_filter_add_pattern(filter, anyCase.c_str());
    }
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);  // the chooser owns it
  }
  if (char* folder = g_get_current_dir()) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder);
    g_free(folder);
  }
  return RunChooser(chooser);
}

}  // namespace win32::dialog::gtk

extern "C" __attribute__((visibility("default"))) const win32::backend::Toolkit* ZelvoWin32Toolkit() {
  using namespace win32::dialog::gtk;
  static const win32::backend::Toolkit table{ToolkitStart,  ToolkitRunModal, ToolkitOpenModeless, ToolkitShow,
                                             ToolkitChanged, ToolkitPaint,   ToolkitClose,        ToolkitPump,
                                             ToolkitWindowsOpen, ToolkitShown, ToolkitChooseFolder,
                                             ToolkitChooseFile,  ToolkitScreenSize};
  return &table;
}
