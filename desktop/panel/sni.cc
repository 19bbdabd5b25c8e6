// The StatusNotifier watcher (org.kde.StatusNotifierWatcher) and host: item
// buttons in the tray box, their clicks and scrolling, and dbusmenu menus.
#include <algorithm>
#include <memory>
#include <vector>

#include "diag.h"
#include "panel.h"
#include "panel_modules.h"
#include "sni_logic.h"
#include "task_logic.h"

namespace {

constexpr const char *WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char *WATCHER_PATH = "/StatusNotifierWatcher";
constexpr const char *ITEM_IFACE = "org.kde.StatusNotifierItem";
constexpr const char *MENU_IFACE = "com.canonical.dbusmenu";

constexpr const char *WATCHER_XML =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg direction='in' type='s' name='service'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg direction='in' type='s' name='service'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s' name='service'/></signal>"
    "<signal name='StatusNotifierItemUnregistered'><arg type='s' name='service'/></signal>"
    "<signal name='StatusNotifierHostRegistered'/>"
    "<signal name='StatusNotifierHostUnregistered'/>"
    "</interface></node>";

struct TrayItem {
  std::string key, service, path, owner;
  guint name_watch = 0, subscription = 0, refresh_timer = 0;
  GtkWidget *button = nullptr, *image = nullptr;
  std::string status, icon_name, attention_name, theme_path, menu, tooltip;
  GdkPixbuf *pixmap = nullptr, *attention_pixmap = nullptr;
  bool menu_only = false;
};

struct SniHost {
  GDBusConnection *bus = nullptr;
  std::vector<std::unique_ptr<TrayItem>> items;  // in order of registration
  GdkEvent *last_press = nullptr;
};

SniHost host;

TrayItem *item_by_key(const char *key) {
  for (auto &i : host.items)
    if (i->key == key) return i.get();
  return nullptr;
}

gpointer key_copy(const TrayItem *item) {
  return g_strdup(item->key.c_str());
}

void emit_watcher(const char *signal, GVariant *args) {
  g_dbus_connection_emit_signal(host.bus, nullptr, WATCHER_PATH, WATCHER_NAME, signal, args, nullptr);
}

// A call to the item with no reply looked at.
void item_call(const TrayItem *item, const std::string &path, const char *iface, const char *method,
               GVariant *args, int timeout) {
  if (item->owner.empty() || path.empty()) {
    if (args) g_variant_unref(g_variant_ref_sink(args));
    return;
  }
  g_dbus_connection_call(host.bus, item->owner.c_str(), path.c_str(), iface, method, args, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, timeout, nullptr, nullptr, nullptr);
}

void menu_event(const TrayItem *item, int id, const char *event) {
  auto time = static_cast<guint32>(g_get_real_time() / 1000);
  item_call(item, item->menu, MENU_IFACE, "Event",
            g_variant_new("(isvu)", id, event, g_variant_new_int32(0), time), 2000);
}

// Icons.

GdkPixbuf *pixbuf_18(const RgbaImage &img) {
  return rgba_pixbuf_scaled(img.rgba, img.width, img.height, SNI_ICON_SIZE);
}

void theme_path_add(const std::string &dir) {
  if (dir.empty()) return;
  GtkIconTheme *theme = gtk_icon_theme_get_default();
  gchar **paths = nullptr;
  gtk_icon_theme_get_search_path(theme, &paths, nullptr);
  bool known = false;
  for (gchar **p = paths; p && *p; p++) known = known || dir == *p;
  g_strfreev(paths);
  if (!known) gtk_icon_theme_append_search_path(theme, dir.c_str());
}

GdkPixbuf *sni_icon_load(const TrayItem *item, const std::string &name) {
  if (name.empty()) return nullptr;
  if (name[0] == '/')
    return gdk_pixbuf_new_from_file_at_scale(name.c_str(), SNI_ICON_SIZE, SNI_ICON_SIZE, TRUE, nullptr);
  theme_path_add(item->theme_path);
  return gtk_icon_theme_load_icon(gtk_icon_theme_get_default(), name.c_str(), SNI_ICON_SIZE,
                                  GTK_ICON_LOOKUP_FORCE_SIZE, nullptr);
}

GdkPixbuf *ref_or_null(GdkPixbuf *p) {
  return p ? GDK_PIXBUF(g_object_ref(p)) : nullptr;
}

void sni_icon_update(TrayItem *item) {
  if (!item->image) return;
  GdkPixbuf *icon = nullptr;
  if (item->status == "NeedsAttention") {
    icon = sni_icon_load(item, item->attention_name);
    if (!icon) icon = ref_or_null(item->attention_pixmap);
  }
  if (!icon) icon = sni_icon_load(item, item->icon_name);
  if (!icon) icon = ref_or_null(item->pixmap);
  if (icon) {
    gtk_image_set_from_pixbuf(GTK_IMAGE(item->image), icon);
    g_object_unref(icon);
  } else {
    gtk_image_set_from_icon_name(GTK_IMAGE(item->image), "application-x-executable", GTK_ICON_SIZE_MENU);
  }
  gtk_widget_set_tooltip_text(item->button, item->tooltip.c_str());
  gtk_widget_set_visible(item->button, item->status != "Passive");
  gtk_widget_show(item->image);
  tray_update_visibility();
}

// Properties.

void text_property(std::string *out, GVariant *v) {
  bool text =
      g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH);
  *out = text ? g_variant_get_string(v, nullptr) : "";
}

void pixmap_property(GdkPixbuf **out, GVariant *v) {
  if (!g_variant_is_of_type(v, G_VARIANT_TYPE("a(iiay)"))) return;
  if (*out) g_object_unref(*out);
  std::optional<RgbaImage> img = sni_pixmap_choose(v);
  *out = img ? pixbuf_18(*img) : nullptr;
}

void property_apply(TrayItem *item, const char *name, GVariant *v, std::string *title) {
  struct Text {
    const char *name;
    std::string TrayItem::*field;
  };
  static const Text texts[] = {{"Status", &TrayItem::status},
                               {"IconName", &TrayItem::icon_name},
                               {"AttentionIconName", &TrayItem::attention_name},
                               {"IconThemePath", &TrayItem::theme_path},
                               {"Menu", &TrayItem::menu}};
  for (const Text &t : texts)
    if (!strcmp(name, t.name)) text_property(&(item->*t.field), v);
  if (!strcmp(name, "Title") && g_variant_is_of_type(v, G_VARIANT_TYPE_STRING))
    *title = g_variant_get_string(v, nullptr);
  if (!strcmp(name, "ItemIsMenu") && g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN))
    item->menu_only = g_variant_get_boolean(v);
  if (!strcmp(name, "IconPixmap")) pixmap_property(&item->pixmap, v);
  if (!strcmp(name, "AttentionIconPixmap")) pixmap_property(&item->attention_pixmap, v);
  if (!strcmp(name, "ToolTip") && g_variant_is_of_type(v, G_VARIANT_TYPE("(sa(iiay)ss)")))
    item->tooltip = sni_tooltip_text(v);
}

void sni_properties_reply(GObject *source, GAsyncResult *res, gpointer key) {
  GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
  TrayItem *item = item_by_key(static_cast<const char *>(key));
  g_free(key);
  if (!reply || !item) {
    if (reply) g_variant_unref(reply);
    return;
  }
  GVariantIter *iter;
  const char *name;
  GVariant *value;
  std::string title;
  g_variant_get(reply, "(a{sv})", &iter);
  while (g_variant_iter_next(iter, "{&sv}", &name, &value)) {
    property_apply(item, name, value, &title);
    g_variant_unref(value);
  }
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  if (item->tooltip.empty()) item->tooltip = title;
  diag_debug("sni: %s status=%s icon=%s menu=%s", item->key.c_str(), item->status.c_str(),
             item->icon_name.c_str(), item->menu.c_str());
  sni_icon_update(item);
}

void sni_get_all(TrayItem *item) {
  if (item->owner.empty()) return;
  g_dbus_connection_call(host.bus, item->owner.c_str(), item->path.c_str(), "org.freedesktop.DBus.Properties",
                         "GetAll", g_variant_new("(s)", ITEM_IFACE), G_VARIANT_TYPE("(a{sv})"),
                         G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, sni_properties_reply, key_copy(item));
}

gboolean refresh_fired(gpointer key) {
  if (TrayItem *item = item_by_key(static_cast<const char *>(key))) {
    item->refresh_timer = 0;
    sni_get_all(item);
  }
  return G_SOURCE_REMOVE;
}

void sni_schedule_refresh(GDBusConnection *, const char *, const char *, const char *, const char *,
                          GVariant *, gpointer key) {
  TrayItem *item = item_by_key(static_cast<const char *>(key));
  if (!item || item->refresh_timer) return;
  item->refresh_timer = g_timeout_add_full(G_PRIORITY_DEFAULT, 100, refresh_fired, key_copy(item), g_free);
}

// Menus.

void on_menu_item_activate(GtkMenuItem *mi, gpointer) {
  auto *key = static_cast<const char *>(g_object_get_data(G_OBJECT(mi), "sni-key"));
  if (TrayItem *item = item_by_key(key))
    menu_event(item, GPOINTER_TO_INT(g_object_get_data(G_OBJECT(mi), "sni-id")), "clicked");
}

GtkWidget *menu_item_new(const MenuEntry &e) {
  if (e.kind == MenuEntry::separator) return gtk_separator_menu_item_new();
  if (e.kind == MenuEntry::plain) return gtk_menu_item_new_with_mnemonic(e.label.c_str());
  GtkWidget *mi = gtk_check_menu_item_new_with_mnemonic(e.label.c_str());
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(mi), e.active);
  gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(mi), e.kind == MenuEntry::radio);
  return mi;
}

void dbusmenu_build(GtkWidget *menu, const std::vector<MenuEntry> &entries, const std::string &key) {
  for (const MenuEntry &e : entries) {
    GtkWidget *mi = menu_item_new(e);
    g_object_set_data(G_OBJECT(mi), "sni-id", GINT_TO_POINTER(e.id));
    if (!e.children.empty()) {
      GtkWidget *sub = gtk_menu_new();
      dbusmenu_build(sub, e.children, key);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(mi), sub);
    } else if (e.kind != MenuEntry::separator) {
      g_object_set_data_full(G_OBJECT(mi), "sni-key", g_strdup(key.c_str()), g_free);
      g_signal_connect(mi, "activate", G_CALLBACK(on_menu_item_activate), nullptr);
    }
    gtk_widget_set_sensitive(mi, e.enabled);
    gtk_widget_set_no_show_all(mi, TRUE);
    gtk_widget_set_visible(mi, e.visible);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), mi);
  }
}

void on_menu_deactivate(GtkMenuShell *menu, gpointer) {
  auto *key = static_cast<const char *>(g_object_get_data(G_OBJECT(menu), "sni-key"));
  if (TrayItem *item = item_by_key(key)) menu_event(item, 0, "closed");
  idle_destroy(GTK_WIDGET(menu));
}

void dbusmenu_layout_reply(GObject *source, GAsyncResult *res, gpointer key) {
  GError *error = nullptr;
  GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
  TrayItem *item = item_by_key(static_cast<const char *>(key));
  g_free(key);
  if (!reply) {
    diag_debug("sni: GetLayout: %s", error->message);
    g_error_free(error);
    return;
  }
  GVariant *root = g_variant_get_child_value(reply, 1);
  if (item && item->button) {
    GtkWidget *menu = gtk_menu_new();
    dbusmenu_build(menu, dbusmenu_entries(root), item->key);
    g_object_set_data_full(G_OBJECT(menu), "sni-key", g_strdup(item->key.c_str()), g_free);
    g_signal_connect(menu, "deactivate", G_CALLBACK(on_menu_deactivate), nullptr);
    menu_event(item, 0, "opened");
    gtk_menu_attach_to_widget(GTK_MENU(menu), item->button, nullptr);
    gtk_widget_show_all(menu);
    gtk_menu_popup_at_widget(GTK_MENU(menu), item->button, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST,
                             host.last_press);
  }
  g_variant_unref(root);
  g_variant_unref(reply);
}

void sni_menu_show(TrayItem *item) {
  if (item->owner.empty() || item->menu.empty()) return;
  item_call(item, item->menu, MENU_IFACE, "AboutToShow", g_variant_new("(i)", 0), 1000);
  g_dbus_connection_call(host.bus, item->owner.c_str(), item->menu.c_str(), MENU_IFACE, "GetLayout",
                         g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                         G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
                         dbusmenu_layout_reply, key_copy(item));
}

// Buttons.

void activate_reply(GObject *source, GAsyncResult *res, gpointer key) {
  GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
  TrayItem *item = item_by_key(static_cast<const char *>(key));
  g_free(key);
  if (reply)
    g_variant_unref(reply);
  else if (item)
    sni_menu_show(item);
}

TrayItem *item_of(GtkWidget *button) {
  return item_by_key(static_cast<const char *>(g_object_get_data(G_OBJECT(button), "sni-key")));
}

gboolean sni_button_press(GtkWidget *button, GdkEventButton *event, gpointer) {
  if (event->type != GDK_BUTTON_PRESS) return TRUE;
  TrayItem *item = item_of(button);
  if (!item) return TRUE;
  if (host.last_press) gdk_event_free(host.last_press);
  host.last_press = gdk_event_copy(reinterpret_cast<GdkEvent *>(event));
  int x = static_cast<int>(event->x_root), y = static_cast<int>(event->y_root);
  bool has_menu = !item->menu.empty();
  if (event->button == 1 && item->menu_only && has_menu) {
    sni_menu_show(item);
  } else if (event->button == 1 && !item->owner.empty()) {
    g_dbus_connection_call(host.bus, item->owner.c_str(), item->path.c_str(), ITEM_IFACE, "Activate",
                           g_variant_new("(ii)", x, y), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
                           activate_reply, key_copy(item));
  } else if (event->button == 2) {
    item_call(item, item->path, ITEM_IFACE, "SecondaryActivate", g_variant_new("(ii)", x, y), 2000);
  } else if (event->button == 3 && has_menu) {
    sni_menu_show(item);
  } else if (event->button == 3) {
    item_call(item, item->path, ITEM_IFACE, "ContextMenu", g_variant_new("(ii)", x, y), 2000);
  }
  return TRUE;
}

gboolean sni_scroll(GtkWidget *button, GdkEventScroll *event, gpointer) {
  struct Step {
    GdkScrollDirection direction;
    int delta;
    const char *orientation;
  };
  static const Step steps[] = {{GDK_SCROLL_UP, 1, "vertical"},
                               {GDK_SCROLL_DOWN, -1, "vertical"},
                               {GDK_SCROLL_LEFT, -1, "horizontal"},
                               {GDK_SCROLL_RIGHT, 1, "horizontal"}};
  TrayItem *item = item_of(button);
  for (const Step &s : steps)
    if (item && s.direction == event->direction)
      item_call(item, item->path, ITEM_IFACE, "Scroll", g_variant_new("(is)", s.delta, s.orientation), 2000);
  return TRUE;
}

void on_button_destroy(GtkWidget *button, gpointer) {
  if (TrayItem *item = item_of(button)) {
    item->button = nullptr;
    item->image = nullptr;
  }
}

void sni_item_add(TrayItem *item) {
  if (!panel.tray_panel || item->button) return;
  item->image = gtk_image_new();
  item->button = flat_button(item->image, "sni");
  g_object_set_data_full(G_OBJECT(item->button), "sni-key", key_copy(item), g_free);
  gtk_widget_set_no_show_all(item->button, TRUE);
  gtk_widget_add_events(item->button, GDK_SCROLL_MASK);
  g_signal_connect(item->button, "button-press-event", G_CALLBACK(sni_button_press), nullptr);
  g_signal_connect(item->button, "scroll-event", G_CALLBACK(sni_scroll), nullptr);
  g_signal_connect(item->button, "destroy", G_CALLBACK(on_button_destroy), nullptr);
  gtk_box_pack_start(GTK_BOX(panel.tray_panel), item->button, FALSE, FALSE, 0);
  sni_icon_update(item);
}

// Registration and removal.

void sni_name_appeared(GDBusConnection *, const char *, const char *owner, gpointer key) {
  TrayItem *item = item_by_key(static_cast<const char *>(key));
  if (!item || item->owner == owner) return;
  item->owner = owner;
  if (item->subscription) g_dbus_connection_signal_unsubscribe(host.bus, item->subscription);
  item->subscription = g_dbus_connection_signal_subscribe(
      host.bus, owner, ITEM_IFACE, nullptr, item->path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      sni_schedule_refresh, key_copy(item), g_free);
  sni_get_all(item);
}

void item_release(TrayItem *item) {
  if (item->name_watch) g_bus_unwatch_name(item->name_watch);
  if (item->subscription) g_dbus_connection_signal_unsubscribe(host.bus, item->subscription);
  if (item->refresh_timer) g_source_remove(item->refresh_timer);
  if (item->button) gtk_widget_destroy(item->button);
  for (GdkPixbuf *p : {item->pixmap, item->attention_pixmap})
    if (p) g_object_unref(p);
}

gboolean sni_item_remove(gpointer key) {
  auto it = std::find_if(host.items.begin(), host.items.end(),
                         [key](const auto &i) { return i->key == static_cast<const char *>(key); });
  if (it == host.items.end()) return G_SOURCE_REMOVE;
  std::unique_ptr<TrayItem> item = std::move(*it);
  host.items.erase(it);
  diag_debug("sni: remove %s", item->key.c_str());
  emit_watcher("StatusNotifierItemUnregistered", g_variant_new("(s)", item->key.c_str()));
  item_release(item.get());
  tray_update_visibility();
  return G_SOURCE_REMOVE;
}

void sni_name_vanished(GDBusConnection *, const char *, gpointer key) {
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, sni_item_remove, g_strdup(static_cast<const char *>(key)), g_free);
}

void sni_register(const char *arg, GDBusMethodInvocation *inv) {
  SniName n = sni_name(arg, g_dbus_method_invocation_get_sender(inv));
  if (item_by_key(n.key.c_str())) return;
  auto owned = std::make_unique<TrayItem>();
  TrayItem *item = owned.get();
  item->key = n.key;
  item->service = n.service;
  item->path = n.path;
  host.items.push_back(std::move(owned));
  diag_debug("sni: register %s", item->key.c_str());
  sni_item_add(item);
  item->name_watch =
      g_bus_watch_name_on_connection(host.bus, item->service.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     sni_name_appeared, sni_name_vanished, key_copy(item), g_free);
  emit_watcher("StatusNotifierItemRegistered", g_variant_new("(s)", item->key.c_str()));
}

void sni_watcher_method(GDBusConnection *, const char *, const char *, const char *, const char *method,
                        GVariant *params, GDBusMethodInvocation *inv, gpointer) {
  const char *arg = nullptr;
  g_variant_get(params, "(&s)", &arg);
  if (!strcmp(method, "RegisterStatusNotifierItem")) sni_register(arg, inv);
  g_dbus_method_invocation_return_value(inv, nullptr);
}

GVariant *sni_watcher_property(GDBusConnection *, const char *, const char *, const char *, const char *name,
                               GError **, gpointer) {
  if (!strcmp(name, "IsStatusNotifierHostRegistered")) return g_variant_new_boolean(TRUE);
  if (!strcmp(name, "ProtocolVersion")) return g_variant_new_int32(0);
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
  for (const auto &i : host.items) g_variant_builder_add(&b, "s", i->key.c_str());
  return g_variant_builder_end(&b);
}

void on_watcher_acquired(GDBusConnection *, const char *name, gpointer) {
  diag_debug("%s: owned", name);
  emit_watcher("StatusNotifierHostRegistered", nullptr);
}

void on_watcher_lost(GDBusConnection *, const char *name, gpointer) {
  diag_debug("%s: lost or queued (another watcher)", name);
}

}  // namespace

void watcher_start(GDBusConnection *bus) {
  host.bus = bus;
  static const GDBusInterfaceVTable vtable = {sni_watcher_method, sni_watcher_property, nullptr, {}};
  GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(WATCHER_XML, nullptr);
  GError *error = nullptr;
  g_dbus_connection_register_object(bus, WATCHER_PATH, node->interfaces[0], &vtable, nullptr, nullptr,
                                    &error);
  g_dbus_node_info_unref(node);
  if (error) {
    diag("%s: %s", WATCHER_PATH, error->message);
    g_error_free(error);
    return;
  }
  g_bus_own_name_on_connection(bus, WATCHER_NAME, G_BUS_NAME_OWNER_FLAGS_NONE, on_watcher_acquired,
                               on_watcher_lost, nullptr, nullptr);
}

void status_items_add() {
  for (auto &i : host.items) sni_item_add(i.get());
}
