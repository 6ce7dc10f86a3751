/*
 * Blocks in a modal GTK error box until the user answers it.
 */
#include "failure_dialog.h"

#include <gtk/gtk.h>

namespace velmora::installer {

void show_failure_dialog(const std::string& text, const std::string& title) {
  if (!gtk_init_check(nullptr, nullptr)) return;
  // The text is passed as an argument of "%s", so a percent sign in it is shown as it is.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                             text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace velmora::installer
