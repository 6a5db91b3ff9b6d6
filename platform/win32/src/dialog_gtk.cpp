// The GTK 3 front end of modal dialogs and the folder picker: with a display,
// the dialog's controls become GTK widgets at the pixel positions the layer
// gave them, and what the user does reaches the dialog procedure as the
// messages a Windows dialog would send.
#include <cstdlib>
#include <map>

#include "dialog_internal.h"
#include "windlg.h"
#include "window_internal.h"

// GLib defines both again, with the same values.
#undef TRUE
#undef FALSE
#include <gtk/gtk.h>

namespace win32::dialog {

namespace {

struct Ui {
  HWND dialog = nullptr;
  GtkWidget* window = nullptr;
  std::map<int, GtkWidget*> entries;
  int defaultId = IDOK;
  bool syncing = false;
};

// The text is read through a 1024-byte buffer, so a longer window text comes back cut to what
// GetWindowTextA fits in it.
std::string TextOf(HWND window) {
  char text[1024] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// The widgets show what the layer's windows hold (the procedure may change
// a text or the title in answer to any message).
void Sync(Ui& ui) {
  // The procedure may have destroyed the dialog in answer to the message just sent; then there is
  // nothing left to read and the widgets are left as they are.
  if (!IsWindow(ui.dialog)) return;
  // While syncing is set, the "changed" signals that gtk_entry_set_text raises are ignored by
  // OnChanged, so they do not flow back into the layer's edit controls.
  ui.syncing = true;
  gtk_window_set_title(GTK_WINDOW(ui.window), TextOf(ui.dialog).c_str());
  for (auto& [id, entry] : ui.entries) {
    const std::string text = TextOf(GetDlgItem(ui.dialog, id));
    // Only a differing text is written, so an entry the user is typing in is left alone when its
    // text already matches.
    if (text != gtk_entry_get_text(GTK_ENTRY(entry))) gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
  }
  ui.syncing = false;
}

void Command(Ui& ui, int id) {
  // Sends the notification a clicked Windows button gives: the id in the low word, BN_CLICKED in
  // the high word, and the control's handle as lParam. Sync then carries any texts or title the
  // procedure changed into the widgets.
  SendMessageA(ui.dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(ui.dialog, id)));
  Sync(ui);
}

void OnClicked(GtkButton* button, gpointer data) {
  // ToolkitRunModal stores the control id on each widget under "zelvo-id", and the id is read back
  // from there.
  Command(*static_cast<Ui*>(data), GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "zelvo-id")));
}

void OnChanged(GtkEditable* editable, gpointer data) {
  Ui& ui = *static_cast<Ui*>(data);
  if (ui.syncing) return;
  const int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(editable), "zelvo-id"));
  // The typed text is copied into the layer's edit control, so the procedure reads the same text
  // the user sees; Sync then picks up whatever else changed.
  SetWindowTextA(GetDlgItem(ui.dialog, id), gtk_entry_get_text(GTK_ENTRY(editable)));
  Sync(ui);
}

void OnActivate(GtkEntry*, gpointer data) {
  Ui& ui = *static_cast<Ui*>(data);
  // Enter in any entry acts as a click on the default button, which is IDOK unless the caller
  // named another.
  Command(ui, ui.defaultId);
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  Ui& ui = *static_cast<Ui*>(data);
  SendMessageA(ui.dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
  Sync(ui);
  return TRUE;  // the dialog procedure decides; the window goes with the dialog
}

gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  // Keys other than Escape return FALSE so GTK passes them on to the focused widget, for example
  // typing in an entry.
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  Command(*static_cast<Ui*>(data), IDCANCEL);
  return TRUE;
}

}  // namespace

bool ToolkitAvailable() {
  // The answer is worked out once per process on the first call; later calls return it even if
  // DISPLAY changes afterwards.
  static const bool available = [] {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0' || win32::WindowsAreHeadless()) return false;
    return gtk_init_check(nullptr, nullptr) != FALSE;
  }();
  return available;
}

void ToolkitRunModal(HWND dialog, const std::vector<int>& ids, int defaultId, const std::function<bool()>& ended) {
  Ui ui;
  ui.dialog = dialog;
  ui.defaultId = defaultId;
  // The layer's record of the dialog gives the size of the fixed area; if the dialog no longer
  // exists, nothing is shown.
  auto w = win32::window::Live(dialog);
  if (w == nullptr) return;
  ui.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_resizable(GTK_WINDOW(ui.window), FALSE);
  gtk_window_set_position(GTK_WINDOW(ui.window), GTK_WIN_POS_CENTER);
  GtkWidget* fixed = gtk_fixed_new();
  gtk_widget_set_size_request(fixed, w->width, w->height);
  gtk_container_add(GTK_CONTAINER(ui.window), fixed);
  // Each id with a live control becomes one widget: Edit becomes an entry, a Button whose low four
  // style bits are BS_GROUPBOX becomes a frame, any other Button becomes a push button, and
  // anything else becomes a left-aligned label.
  for (int id : ids) {
    HWND control = GetDlgItem(dialog, id);
    auto c = win32::window::Live(control);
    if (c == nullptr) continue;
    GtkWidget* widget = nullptr;
    const std::string text = c->title;
    if (win32::detail::EqualNoCase(c->className, "Edit")) {
      widget = gtk_entry_new();
      gtk_entry_set_text(GTK_ENTRY(widget), text.c_str());
      g_signal_connect(widget, "changed", G_CALLBACK(OnChanged), &ui);
      g_signal_connect(widget, "activate", G_CALLBACK(OnActivate), &ui);
      ui.entries[id] = widget;
    } else if (win32::detail::EqualNoCase(c->className, "Button") && (c->style & 0xFu) == BS_GROUPBOX) {
      widget = gtk_frame_new(text.c_str());
    } else if (win32::detail::EqualNoCase(c->className, "Button")) {
      widget = gtk_button_new_with_label(text.c_str());
      g_signal_connect(widget, "clicked", G_CALLBACK(OnClicked), &ui);
    } else {
      widget = gtk_label_new(text.c_str());
      gtk_label_set_xalign(GTK_LABEL(widget), 0);
    }
    g_object_set_data(G_OBJECT(widget), "zelvo-id", GINT_TO_POINTER(id));
    gtk_widget_set_size_request(widget, c->width, c->height);
    // The GtkFixed places the widget at the control's own pixel position.
    gtk_fixed_put(GTK_FIXED(fixed), widget, c->x, c->y);
  }
  g_signal_connect(ui.window, "delete-event", G_CALLBACK(OnDelete), &ui);
  g_signal_connect(ui.window, "key-press-event", G_CALLBACK(OnKey), &ui);
  // Sync runs before the window is shown, so its title and the entries already carry whatever the
  // procedure set during initialisation.
  Sync(ui);
  gtk_widget_show_all(ui.window);
  while (!ended()) gtk_main_iteration_do(TRUE);
  // The window is destroyed while ui is still alive, and the events still waiting are drained so
  // the window is off the screen before returning.
  gtk_widget_destroy(ui.window);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

std::optional<std::string> ToolkitChooseFolder(const std::string& title) {
  GtkWidget* chooser =
      gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                  GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
  std::optional<std::string> chosen;
  // A path is returned only when Select was pressed and GTK gives a filename; the string GTK
  // allocated is released with g_free.
  if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    if (char* folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
      chosen = std::string(folder);
      g_free(folder);
    }
  }
  gtk_widget_destroy(chooser);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  return chosen;
}

}  // namespace win32::dialog
