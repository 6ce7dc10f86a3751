/*
 * Turns a list of menu items into a GTK menu and hands it to an AppIndicator. Each item gets its
 * own heap-allocated handler with the item's id and a copy of the callback, so one shared signal
 * function can report which item was chosen.
 */
#include "platform/gtk_tray.h"

#include <libayatana-appindicator/app-indicator.h>

#include <memory>

namespace velmora {

namespace {

struct MenuHandler {
  std::function<void(const std::string&)> on_menu;
  std::string id;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  auto* handler = static_cast<MenuHandler*>(data);
  if (handler->on_menu) handler->on_menu(handler->id);
}

}  // namespace

Status create_app_indicator(const TrayOptions& options, std::function<void(const std::string&)> on_menu) {
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* first = nullptr;
  for (const TrayMenuItem& item : options.items) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
    auto* handler = new MenuHandler{on_menu, item.id};
    // The signal connection owns the handler: the destroy notify deletes it when the widget goes,
    // so nothing else may free it.
    g_signal_connect_data(widget, "activate", G_CALLBACK(on_item_activate), handler,
                          +[](gpointer data, GClosure*) { delete static_cast<MenuHandler*>(data); },
                          GConnectFlags{});
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    if (!first) first = widget;
  }
  gtk_widget_show_all(menu);

  AppIndicator* indicator =
      app_indicator_new(options.id.c_str(), "applications-games", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator) {
    // No indicator took the menu, so destroying it here also releases the items and their
    // handlers.
    gtk_widget_destroy(menu);
    return error_from_message("Unable to create the tray icon.");
  }
  app_indicator_set_title(indicator, options.tooltip.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  // With no items there is no middle-click target.
  if (first) app_indicator_set_secondary_activate_target(indicator, first);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  // The indicator lives as long as the process, like the tray icon it stands for.
  return {};
}

}  // namespace velmora
