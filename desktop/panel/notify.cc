// The notification server on the session bus (freedesktop Desktop
// Notifications 1.2), its popups, the centre and the bell.
#include <gio/gdesktopappinfo.h>

#include <algorithm>
#include <cstring>

#include "clock_logic.h"
#include "diag.h"
#include "notify_core.h"
#include "panel.h"
#include "panel_modules.h"

namespace {

constexpr const char *NOTIFY_NAME = "org.freedesktop.Notifications";
constexpr const char *NOTIFY_PATH = "/org/freedesktop/Notifications";
constexpr const char *NOTIFY_IFACE = "org.freedesktop.Notifications";
constexpr int POPUP_WIDTH = 360;

constexpr const char *INTROSPECTION =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='GetCapabilities'><arg direction='out' type='as' name='capabilities'/></method>"
    "<method name='Notify'><arg direction='in' type='s' name='app_name'/>"
    "<arg direction='in' type='u' name='replaces_id'/><arg direction='in' type='s' name='app_icon'/>"
    "<arg direction='in' type='s' name='summary'/><arg direction='in' type='s' name='body'/>"
    "<arg direction='in' type='as' name='actions'/><arg direction='in' type='a{sv}' name='hints'/>"
    "<arg direction='in' type='i' name='expire_timeout'/><arg direction='out' type='u' name='id'/></method>"
    "<method name='CloseNotification'><arg direction='in' type='u' name='id'/></method>"
    "<method name='GetServerInformation'><arg direction='out' type='s' name='name'/>"
    "<arg direction='out' type='s' name='vendor'/><arg direction='out' type='s' name='version'/>"
    "<arg direction='out' type='s' name='spec_version'/></method>"
    "<signal name='NotificationClosed'><arg type='u' name='id'/><arg type='u' name='reason'/></signal>"
    "<signal name='ActionInvoked'><arg type='u' name='id'/><arg type='s' name='action_key'/></signal>"
    "</interface></node>";

struct Centre {
  GtkWidget *list = nullptr, *placeholder = nullptr, *clear = nullptr, *dnd_switch = nullptr;
  guint rebuild_idle = 0;
};

struct NotifyServer {
  NotifyCore core;
  GDBusConnection *bus = nullptr;
  guint expiry_timer = 0;
  Centre centre;
};

NotifyServer server;

// Bus side.

void emit_closed(uint32_t id, uint32_t reason, void *) {
  if (server.bus)
    g_dbus_connection_emit_signal(server.bus, nullptr, NOTIFY_PATH, NOTIFY_IFACE, "NotificationClosed",
                                  g_variant_new("(uu)", id, reason), nullptr);
}

void emit_action(uint32_t id, const char *key, void *) {
  if (server.bus)
    g_dbus_connection_emit_signal(server.bus, nullptr, NOTIFY_PATH, NOTIFY_IFACE, "ActionInvoked",
                                  g_variant_new("(us)", id, key), nullptr);
}

void get_capabilities(GVariant *, GDBusMethodInvocation *inv) {
  const char *caps[] = {"body", "body-markup", "actions", "icon-static", "persistence", nullptr};
  g_dbus_method_invocation_return_value(inv, g_variant_new("(^as)", caps));
}

void get_server_information(GVariant *, GDBusMethodInvocation *inv) {
  g_dbus_method_invocation_return_value(inv, g_variant_new("(ssss)", "ombel-panel", "Norvane", "1.0", "1.2"));
}

void notify_call(GVariant *params, GDBusMethodInvocation *inv) {
  NotifyRequest req;
  const char *app, *icon, *summary, *body;
  const char **actions = nullptr;
  g_variant_get(params, "(&su&s&s&s^a&s@a{sv}i)", &app, &req.replaces_id, &icon, &summary, &body, &actions,
                &req.hints, &req.expire_timeout);
  req.app_name = app;
  req.app_icon = icon;
  req.summary = summary;
  req.body = body;
  for (const char **a = actions; a && *a; a++) req.actions.push_back(*a);
  g_free(actions);
  server.core.centre_open = calendar_visible();
  uint32_t id = notify_core_notify(server.core, req);
  g_variant_unref(req.hints);
  diag_debug("notify %u: %s", id, summary);
  g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", id));
}

void close_notification(GVariant *params, GDBusMethodInvocation *inv) {
  guint32 id = 0;
  g_variant_get(params, "(u)", &id);
  notify_core_close_id(server.core, id);
  g_dbus_method_invocation_return_value(inv, nullptr);
}

struct NotifyMethod {
  const char *name;
  void (*run)(GVariant *params, GDBusMethodInvocation *inv);
};
constexpr NotifyMethod NOTIFY_METHODS[] = {
    {"GetCapabilities", get_capabilities},
    {"Notify", notify_call},
    {"CloseNotification", close_notification},
    {"GetServerInformation", get_server_information},
};

const NotifyMethod *method_named(const char *name) {
  for (const NotifyMethod &m : NOTIFY_METHODS)
    if (!g_strcmp0(m.name, name)) return &m;
  return nullptr;
}

void on_method_call(GDBusConnection *, const char *, const char *, const char *, const char *method,
                    GVariant *params, GDBusMethodInvocation *inv, gpointer) {
  if (const NotifyMethod *m = method_named(method))
    m->run(params, inv);
  else
    g_dbus_method_invocation_return_error(inv, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "Unknown method %s",
                                          method);
}

// GDBus answers calls of members outside the introspection itself; this
// answers them first, with the server's own message. Runs on the bus
// thread and reads only the constant method table.
GDBusMessage *unknown_method_filter(GDBusConnection *bus, GDBusMessage *msg, gboolean incoming, gpointer) {
  if (!incoming || g_dbus_message_get_message_type(msg) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return msg;
  if (g_strcmp0(g_dbus_message_get_path(msg), NOTIFY_PATH) ||
      g_strcmp0(g_dbus_message_get_interface(msg), NOTIFY_IFACE))
    return msg;
  const char *member = g_dbus_message_get_member(msg);
  if (method_named(member)) return msg;
  GDBusMessage *reply = g_dbus_message_new_method_error(msg, "org.freedesktop.DBus.Error.UnknownMethod",
                                                        "Unknown method %s", member);
  g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
  g_object_unref(reply);
  g_object_unref(msg);
  return nullptr;
}

void on_name_acquired(GDBusConnection *, const char *name, gpointer) {
  diag_debug("%s: %s", name, "owned");
}

void on_name_lost(GDBusConnection *, const char *name, gpointer) {
  diag_debug("%s: %s", name, "lost or queued");
}

// Popups.

GtkWidget *notif_label(const std::string &text, bool markup, const char *style_class, int lines) {
  GtkWidget *label = gtk_label_new(nullptr);
  if (markup)
    gtk_label_set_markup(GTK_LABEL(label), text.c_str());
  else
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  gtk_label_set_lines(GTK_LABEL(label), lines);
  // A small natural width: the label takes the width it is given.
  gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_widget_set_hexpand(label, TRUE);
  gtk_style_context_add_class(gtk_widget_get_style_context(label), style_class);
  return label;
}

GtkWidget *notif_close_button(void (*on_click)(GtkButton *, gpointer), uint32_t id) {
  GtkWidget *b =
      flat_button(gtk_image_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_MENU), "notif-close");
  gtk_widget_set_valign(b, GTK_ALIGN_START);
  g_signal_connect(b, "clicked", G_CALLBACK(on_click), GUINT_TO_POINTER(id));
  return b;
}

GtkWidget *notif_content(const NotificationEntry *e, bool history_form, int body_lines, GtkWidget *close) {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 3);
  GtkWidget *header = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  std::string head = notif_header(*e, history_form, clock_uses_12h());
  GtkWidget *summary = notif_label(e->summary, false, "notif-summary", 2);
  if (!head.empty()) {
    GtkWidget *app = gtk_label_new(head.c_str());
    gtk_label_set_xalign(GTK_LABEL(app), 0);
    gtk_label_set_ellipsize(GTK_LABEL(app), PANGO_ELLIPSIZE_END);
    gtk_label_set_max_width_chars(GTK_LABEL(app), 1);
    gtk_widget_set_hexpand(app, TRUE);
    gtk_style_context_add_class(gtk_widget_get_style_context(app), "notif-app");
    gtk_box_pack_start(GTK_BOX(header), app, TRUE, TRUE, 0);
  } else {
    gtk_box_pack_start(GTK_BOX(header), summary, TRUE, TRUE, 0);
  }
  if (close) gtk_box_pack_end(GTK_BOX(header), close, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), header, FALSE, FALSE, 0);
  if (!head.empty()) gtk_box_pack_start(GTK_BOX(box), summary, FALSE, FALSE, 0);
  if (!e->body.empty())
    gtk_box_pack_start(GTK_BOX(box), notif_label(e->body, true, "notif-body", body_lines), FALSE, FALSE, 0);
  return box;
}

GtkWidget *image_from_pixbuf(GdkPixbuf *pixbuf) {
  GtkWidget *image = gtk_image_new_from_pixbuf(pixbuf);
  g_object_unref(pixbuf);
  return image;
}

GtkWidget *notif_icon_widget(const NotificationEntry *e, int size) {
  if (e->image) {
    const NotifImage &img = *e->image;
    GdkPixbuf *src = gdk_pixbuf_new_from_data(img.data.data(), GDK_COLORSPACE_RGB, img.has_alpha, 8,
                                              img.width, img.height, img.rowstride, nullptr, nullptr);
    GdkPixbuf *scaled = gdk_pixbuf_scale_simple(src, size, size, GDK_INTERP_BILINEAR);
    g_object_unref(src);
    if (scaled) return image_from_pixbuf(scaled);
  }
  bool is_path = g_path_is_absolute(e->icon.c_str());
  if (is_path)
    if (GdkPixbuf *p = gdk_pixbuf_new_from_file_at_scale(e->icon.c_str(), size, size, TRUE, nullptr))
      return image_from_pixbuf(p);
  GtkIconTheme *theme = gtk_icon_theme_get_default();
  for (const char *name : {is_path ? "" : e->icon.c_str(), "ombel-notification", "dialog-information"}) {
    if (!*name || !gtk_icon_theme_has_icon(theme, name)) continue;
    GtkWidget *image = gtk_image_new_from_icon_name(name, GTK_ICON_SIZE_DIALOG);
    gtk_image_set_pixel_size(GTK_IMAGE(image), size);
    return image;
  }
  return gtk_image_new();
}

GtkWidget *notif_icon(const NotificationEntry *e, int size) {
  GtkWidget *image = notif_icon_widget(e, size);
  gtk_widget_set_valign(image, GTK_ALIGN_START);
  return image;
}

NotificationEntry *entry_of(gpointer id) {
  return notify_find(server.core, GPOINTER_TO_UINT(id));
}

void on_popup_close(GtkButton *, gpointer id) {
  if (NotificationEntry *e = entry_of(id)) notify_close(server.core, e, REASON_DISMISSED, true);
}

void on_action_clicked(GtkButton *button, gpointer id) {
  auto *key = static_cast<const char *>(g_object_get_data(G_OBJECT(button), "action-key"));
  if (NotificationEntry *e = entry_of(id)) notify_action(server.core, e, key);
}

gboolean notify_popup_press_cb(GtkWidget *, GdkEventButton *event, gpointer id) {
  if (event->type != GDK_BUTTON_PRESS || event->button != 1) return FALSE;
  if (NotificationEntry *e = entry_of(id)) notify_popup_press(server.core, e);
  return TRUE;
}

gboolean notify_hover(GtkWidget *, GdkEventCrossing *event, gpointer id) {
  if (event->detail == GDK_NOTIFY_INFERIOR) return FALSE;
  NotificationEntry *e = entry_of(id);
  if (!e) return FALSE;
  if (event->type == GDK_ENTER_NOTIFY)
    notif_expiry_stop(server.core, e);
  else
    notif_expiry_restart(server.core, e);
  return FALSE;
}

// One button per action pair other than "default"; null when none.
GtkWidget *action_row(const NotificationEntry *e) {
  GtkWidget *row = nullptr;
  for (size_t i = 0; i + 1 < e->actions.size(); i += 2) {
    if (e->actions[i] == "default") continue;
    if (!row) {
      row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
      gtk_box_set_homogeneous(GTK_BOX(row), TRUE);
    }
    GtkWidget *b = gtk_button_new_with_label(e->actions[i + 1].c_str());
    gtk_widget_set_can_focus(b, FALSE);
    g_object_set_data_full(G_OBJECT(b), "action-key", g_strdup(e->actions[i].c_str()), g_free);
    g_signal_connect(b, "clicked", G_CALLBACK(on_action_clicked), GUINT_TO_POINTER(e->id));
    gtk_box_pack_start(GTK_BOX(row), b, TRUE, TRUE, 0);
  }
  return row;
}

GtkWidget *popup_window(const NotificationEntry *e) {
  GtkWidget *w = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_widget_set_name(w, "ombel-notif");
  gtk_window_set_type_hint(GTK_WINDOW(w), GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  gtk_widget_set_size_request(w, POPUP_WIDTH, -1);
  if (e->urgency == 2) gtk_style_context_add_class(gtk_widget_get_style_context(w), "critical");
  popup_shape_attach(w);
  // Crossings on the window itself, so its children's do not count.
  gtk_widget_add_events(w, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
  g_signal_connect(w, "enter-notify-event", G_CALLBACK(notify_hover), GUINT_TO_POINTER(e->id));
  g_signal_connect(w, "leave-notify-event", G_CALLBACK(notify_hover), GUINT_TO_POINTER(e->id));
  return w;
}

void *popup_show(NotificationEntry *e, void *) {
  openbox_corner_radius();
  GtkWidget *w = popup_window(e);
  GtkWidget *events = gtk_event_box_new();
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(events), FALSE);
  gtk_widget_add_events(events, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(events, "button-press-event", G_CALLBACK(notify_popup_press_cb), GUINT_TO_POINTER(e->id));
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_container_set_border_width(GTK_CONTAINER(box), 14);
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 14);
  gtk_box_pack_start(GTK_BOX(row), notif_icon(e, 48), FALSE, FALSE, 0);
  GtkWidget *content = notif_content(e, false, 4, notif_close_button(on_popup_close, e->id));
  gtk_box_pack_start(GTK_BOX(row), content, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
  if (GtkWidget *actions = action_row(e)) gtk_box_pack_start(GTK_BOX(box), actions, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(events), box);
  gtk_container_add(GTK_CONTAINER(w), events);
  gtk_widget_show_all(events);
  return w;
}

void popup_destroy(NotificationEntry *e, void *) {
  GtkWidget *w = static_cast<GtkWidget *>(e->popup);
  gtk_widget_hide(w);
  idle_destroy(w);
}

GdkRectangle popup_monitor() {
  GdkRectangle r{0, 0, 1024, 768};
  GdkDisplay *display = gdk_display_get_default();
  GdkMonitor *m = gdk_display_get_primary_monitor(display);
  if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  if (m) gdk_monitor_get_geometry(m, &r);
  return r;
}

// Newest at the top right under the bar, each older one below.
void notif_popups_place(void *) {
  GdkRectangle m = popup_monitor();
  int y = m.y + panel.settings.height + 8;
  for (auto it = server.core.popups.rbegin(); it != server.core.popups.rend(); ++it) {
    GtkWidget *w = static_cast<GtkWidget *>((*it)->popup);
    int natural = 0;
    gtk_widget_get_preferred_height_for_width(w, POPUP_WIDTH, nullptr, &natural);
    gtk_window_move(GTK_WINDOW(w), m.x + m.width - (POPUP_WIDTH + 8), y);
    gtk_widget_show(w);
    y += natural + 8;
  }
}

void timers_changed(void *);

gboolean expiry_fired(gpointer) {
  server.expiry_timer = 0;
  notify_expire_due(server.core);
  timers_changed(nullptr);
  return G_SOURCE_REMOVE;
}

// One timer for the nearest deadline.
void timers_changed(void *) {
  if (server.expiry_timer) g_source_remove(server.expiry_timer);
  server.expiry_timer = 0;
  int64_t next = notify_next_deadline(server.core);
  if (!next) return;
  int64_t delay = std::max<int64_t>(0, next - g_get_monotonic_time() / 1000);
  server.expiry_timer = g_timeout_add(static_cast<guint>(delay), expiry_fired, nullptr);
}

gboolean history_rebuild_idle(gpointer) {
  server.centre.rebuild_idle = 0;
  notify_history_row();
  return G_SOURCE_REMOVE;
}

// The list is rebuilt from an idle call: the press or click that closed an
// entry may come from one of its rows.
void core_changed(void *) {
  if (server.centre.list && !server.centre.rebuild_idle)
    server.centre.rebuild_idle = g_idle_add(history_rebuild_idle, nullptr);
  bell_update();
}

std::string desktop_icon(const std::string &desktop_id) {
  GDesktopAppInfo *info = g_desktop_app_info_new(desktop_id.c_str());
  if (!info) return "";
  std::string name;
  GIcon *icon = g_app_info_get_icon(G_APP_INFO(info));
  if (icon && G_IS_THEMED_ICON(icon)) {
    const char *const *names = g_themed_icon_get_names(G_THEMED_ICON(icon));
    if (names && names[0]) name = names[0];
  }
  g_object_unref(info);
  return name;
}

int64_t wall_us() {
  return g_get_real_time();
}
int64_t mono_ms() {
  return g_get_monotonic_time() / 1000;
}

// The centre.

void on_history_close(GtkButton *, gpointer id) {
  if (NotificationEntry *e = entry_of(id)) notify_close(server.core, e, REASON_DISMISSED, true);
}

gboolean notify_history_press(GtkWidget *, GdkEventButton *event, gpointer id) {
  if (event->type != GDK_BUTTON_PRESS || event->button != 1) return FALSE;
  NotificationEntry *e = entry_of(id);
  if (e && notify_has_action(e, "default")) {
    notify_action(server.core, e, "default");
    popup_hide();
  }
  return TRUE;
}

void on_clear(GtkButton *, gpointer) {
  notify_clear(server.core);
}

void dnd_toggled(GObject *sw, GParamSpec *, gpointer) {
  notify_set_dnd(server.core, gtk_switch_get_active(GTK_SWITCH(sw)));
}

GtkWidget *centre_header() {
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  GtkWidget *title = gtk_label_new("Notifications");
  gtk_label_set_xalign(GTK_LABEL(title), 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(title), "cal-title");
  server.centre.clear = flat_button(gtk_label_new("Clear"), nullptr);
  g_signal_connect(server.centre.clear, "clicked", G_CALLBACK(on_clear), nullptr);
  gtk_box_pack_start(GTK_BOX(row), title, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(row), server.centre.clear, FALSE, FALSE, 0);
  return row;
}

GtkWidget *centre_placeholder() {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_vexpand(box, TRUE);
  GtkWidget *icon =
      gtk_image_new_from_icon_name("preferences-system-notifications-symbolic", GTK_ICON_SIZE_DIALOG);
  gtk_image_set_pixel_size(GTK_IMAGE(icon), 48);
  GtkWidget *label = gtk_label_new("No notifications");
  for (GtkWidget *w : {icon, label}) {
    gtk_style_context_add_class(gtk_widget_get_style_context(w), "hist-empty");
    gtk_box_pack_start(GTK_BOX(box), w, FALSE, FALSE, 0);
  }
  return box;
}

GtkWidget *centre_scrolled() {
  GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scrolled), 300);
  gtk_widget_set_vexpand(scrolled, TRUE);
  GtkWidget *inner = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  server.centre.list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  server.centre.placeholder = centre_placeholder();
  gtk_box_pack_start(GTK_BOX(inner), server.centre.list, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(inner), server.centre.placeholder, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(scrolled), inner);
  return scrolled;
}

GtkWidget *centre_dnd_row() {
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  GtkWidget *label = gtk_label_new("Do Not Disturb");
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  server.centre.dnd_switch = gtk_switch_new();
  gtk_switch_set_active(GTK_SWITCH(server.centre.dnd_switch), server.core.dnd);
  g_signal_connect(server.centre.dnd_switch, "notify::active", G_CALLBACK(dnd_toggled), nullptr);
  gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(row), server.centre.dnd_switch, FALSE, FALSE, 0);
  return row;
}

GtkWidget *history_item(const NotificationEntry *e) {
  GtkWidget *events = gtk_event_box_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(events), "hist-item");
  g_signal_connect(events, "button-press-event", G_CALLBACK(notify_history_press), GUINT_TO_POINTER(e->id));
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(row), 10);
  gtk_box_pack_start(GTK_BOX(row), notif_icon(e, 32), FALSE, FALSE, 0);
  GtkWidget *content = notif_content(e, true, 2, notif_close_button(on_history_close, e->id));
  gtk_box_pack_start(GTK_BOX(row), content, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(events), row);
  return events;
}

gboolean unread_dot_draw(GtkWidget *w, cairo_t *cr, gpointer) {
  const GdkRGBA &sel = panel.theme.sel;
  cairo_set_source_rgba(cr, sel.red, sel.green, sel.blue, sel.alpha);
  cairo_arc(cr, gtk_widget_get_allocated_width(w) / 2.0, gtk_widget_get_allocated_height(w) / 2.0, 3.5, 0,
            2 * G_PI);
  cairo_fill(cr);
  return FALSE;
}

// With the clock at the right only the opaque ones take room.
void bell_widget_set(GtkWidget *w, bool opaque) {
  gtk_widget_set_opacity(w, opaque ? 1.0 : 0.0);
  gtk_widget_set_visible(w, opaque || !panel.settings.clock_right);
}

}  // namespace

void notify_start(GDBusConnection *bus) {
  NotifyOps &ops = server.core.ops;
  ops.popup_show = popup_show;
  ops.popup_destroy = popup_destroy;
  ops.popups_place = notif_popups_place;
  ops.emit_closed = emit_closed;
  ops.emit_action = emit_action;
  ops.changed = core_changed;
  ops.timers_changed = timers_changed;
  ops.wall_us = wall_us;
  ops.mono_ms = mono_ms;
  ops.desktop_icon = desktop_icon;
  server.core.default_timeout_s = panel.settings.notify_timeout;
  server.bus = bus;
  static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
  GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(INTROSPECTION, nullptr);
  GError *error = nullptr;
  g_dbus_connection_register_object(bus, NOTIFY_PATH, node->interfaces[0], &vtable, nullptr, nullptr, &error);
  g_dbus_node_info_unref(node);
  if (error) {
    diag("%s: %s", NOTIFY_PATH, error->message);
    g_error_free(error);
    return;
  }
  g_dbus_connection_add_filter(bus, unknown_method_filter, nullptr, nullptr);
  g_bus_own_name_on_connection(bus, NOTIFY_NAME, G_BUS_NAME_OWNER_FLAGS_NONE, on_name_acquired, on_name_lost,
                               nullptr, nullptr);
}

GtkWidget *notify_centre_new() {
  GtkWidget *col = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_widget_set_size_request(col, 340, -1);
  gtk_box_pack_start(GTK_BOX(col), centre_header(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(col), centre_scrolled(), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(col), centre_dnd_row(), FALSE, FALSE, 0);
  return col;
}

void notify_history_row() {
  Centre &c = server.centre;
  if (!c.list) return;
  container_clear(c.list);
  int rows = 0;
  for (const auto &e : server.core.history) {
    if (e->transient) continue;
    gtk_box_pack_start(GTK_BOX(c.list), history_item(e.get()), FALSE, FALSE, 0);
    rows++;
  }
  gtk_widget_show_all(c.list);
  gtk_widget_set_visible(c.placeholder, rows == 0);
  gtk_widget_set_sensitive(c.clear, rows > 0);
}

void notify_calendar_opened() {
  server.core.centre_open = true;
  notify_centre_opened(server.core);
  bell_update();
}

void bell_update() {
  bool dot = notify_dot_visible(server.core);
  for (int i = 0; i < panel.bar_count; i++) {
    PanelWindow &bar = panel.bars[i];
    if (!bar.unread_dot) continue;
    if (!g_object_get_data(G_OBJECT(bar.unread_dot), "drawn")) {
      g_signal_connect(bar.unread_dot, "draw", G_CALLBACK(unread_dot_draw), nullptr);
      g_object_set_data(G_OBJECT(bar.unread_dot), "drawn", GINT_TO_POINTER(1));
    }
    bell_widget_set(bar.bell_image, server.core.dnd);
    bell_widget_set(bar.unread_dot, dot);
    gtk_widget_queue_draw(bar.unread_dot);
  }
}
