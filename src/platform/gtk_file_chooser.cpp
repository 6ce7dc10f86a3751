/*
 * Opens a native chooser without blocking and reports the result through a callback. The callback
 * travels in a heap object that the response handler takes over and frees, along with the dialog.
 */
#include "platform/gtk_file_chooser.h"

#include <gtk/gtk.h>

#include <memory>

#include "platform/shell.h"
#include "util/unicode.h"

namespace velmora::platform {
namespace {

constexpr const char* kPackFilterName = "Minecraft packs (*.mrpack;*.zip)";
constexpr const char* kFolderTitle = "Choose the installed Minecraft instance folder";
constexpr const char* kFileTitle = "Choose a Minecraft pack";

struct Pending {
  std::function<void(Result<std::string>)> done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  // Stays empty unless a choice was accepted and has a local file name, so cancelling is a
  // successful result with "" and not an error.
  std::string path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      // Kept as chosen (a Linux name may end in a blank); only made valid text.
      path = decode_utf8_lossy(name);
      g_free(name);
    }
  }
  // Drops the reference the chooser was created with; the path is already copied, so `done` runs
  // with the dialog released.
  g_object_unref(dialog);
  pending->done(std::move(path));
}

}  // namespace

void show_import_chooser(GtkWindow* parent, bool folder, std::function<void(Result<std::string>)> done) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      folder ? kFolderTitle : kFileTitle, parent,
      folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  // Here `done` runs before this function returns, unlike the usual path, where it waits for the
  // response.
  if (chooser == nullptr) {
    done(error_from_message(kPickerUnavailableText));
    return;
  }
  if (!folder) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, kPackFilterName);
    // Glob patterns are case-sensitive, so each letter lists both cases: "Pack.ZIP" and "pack.zip"
    // both match the second pattern.
    gtk_file_filter_add_pattern(filter, "*.[mM][rR][pP][aA][cC][kK]");
    gtk_file_filter_add_pattern(filter, "*.[zZ][iI][pP]");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
  }
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  // `done` is moved from here on; on_response owns `pending` once the signal fires.
  auto* pending = new Pending{std::move(done)};
  g_signal_connect(chooser, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace velmora::platform
