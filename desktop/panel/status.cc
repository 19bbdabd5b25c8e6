// The status button's network, Bluetooth, sound and battery indicators,
// read every 2 s, and its tooltip.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include "panel.h"
#include "panel_logic.h"
#include "panel_modules.h"
#include "status_logic.h"
#include "status_sound.h"
#include "trim.h"

namespace {

constexpr guint STATUS_POLL_MS = 2000;
constexpr int STATUS_ICON_SIZE = 16;

// In microseconds, the unit of g_get_monotonic_time.
constexpr gint64 WIFI_NAME_MAX_AGE_US = 10 * G_USEC_PER_SEC;

// The last poll's readings. status_poll fills them, and the bars, the tooltip and the draw handler
// read them. Sound is not kept here; it is fetched with sound_state_read when needed.
struct StatusState {
  NetworkState network;
  bool bluetooth = false;
  BatteryReading battery;
};

// The widgets belong to their containers. The image is a GtkImage except in the battery row, where
// it is a drawing area, so image_set_icon must not be used on that one.
struct TipRowWidgets {
  GtkWidget *row = nullptr, *image = nullptr, *title = nullptr, *sub = nullptr;
};

// One tooltip serves the status buttons of all bars. The box is null until the first query builds
// it.
struct StatusTooltip {
  GtkWidget *box = nullptr;
  TipRowWidgets net, bt, sound, battery;
  std::string wifi_name, wifi_iface;  // the cached network name and its interface
  gint64 wifi_read_us = 0;
};

StatusState status;
StatusTooltip tip;

// Only a new name changes the image.
void image_set_icon(GtkWidget *image, const char *name, int size) {
  const char *now = nullptr;
  // The icon name can be asked for only when the image holds one. A new, empty image leaves now
  // null, so its first name is set.
  if (gtk_image_get_storage_type(GTK_IMAGE(image)) == GTK_IMAGE_ICON_NAME)
    gtk_image_get_icon_name(GTK_IMAGE(image), &now, nullptr);
  if (!now || strcmp(now, name)) gtk_image_set_from_icon_name(GTK_IMAGE(image), name, GTK_ICON_SIZE_MENU);
  gtk_image_set_pixel_size(GTK_IMAGE(image), size);
}

// Draws both the bar's battery and the tooltip's. It reads status.battery at draw time, so
// queueing a redraw is enough to show a new reading.
gboolean battery_area_draw(GtkWidget *w, cairo_t *cr, gpointer) {
  GdkRGBA fg;
  gtk_style_context_get_color(gtk_widget_get_style_context(w), gtk_widget_get_state_flags(w), &fg);
  battery_draw(cr, gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w), status.battery, fg,
               panel.theme.sel, panel.theme.bg);
  return FALSE;
}

// Declared early because bar_status_update connects it before its definition.
gboolean status_tooltip(GtkWidget *, gint, gint, gboolean, GtkTooltip *tooltip, gpointer);

void bar_status_update(PanelWindow &bar) {
  image_set_icon(bar.net_image, network_icon(status.network), STATUS_ICON_SIZE);
  gtk_widget_set_visible(bar.bt_image, status.bluetooth);
  SoundLevel sound = sound_state_read();
  image_set_icon(bar.sound_image, sound_icon(sound), STATUS_ICON_SIZE);
  gtk_widget_set_visible(bar.sound_image, sound.available);
  // The mark on the widget makes the first update of a bar connect the handlers and later ones
  // skip it. Without it every poll would connect them again, and one scroll would run
  // volume_scroll many times.
  if (!g_object_get_data(G_OBJECT(bar.battery_area), "drawn")) {
    g_signal_connect(bar.battery_area, "draw", G_CALLBACK(battery_area_draw), nullptr);
    g_object_set_data(G_OBJECT(bar.battery_area), "drawn", GINT_TO_POINTER(1));
    gtk_widget_set_has_tooltip(bar.status_button, TRUE);
    g_signal_connect(bar.status_button, "query-tooltip", G_CALLBACK(status_tooltip), nullptr);
    g_signal_connect(bar.status_button, "scroll-event", G_CALLBACK(volume_scroll), nullptr);
    g_signal_connect(bar.status_button, "button-press-event", G_CALLBACK(mute_click), nullptr);
  }
  const BatteryReading &b = status.battery;
  gtk_widget_set_visible(bar.battery_area, b.present);
  gtk_widget_set_visible(bar.battery_label, b.present);
  std::string percent = std::to_string(b.percent) + "%";
  GtkStyleContext *ctx = gtk_widget_get_style_context(bar.battery_label);
  if (battery_low(b)) {
    gtk_style_context_add_class(ctx, "low");
    // The theme sheet's label colour outranks the class rule, so the
    // low colour also goes into the text itself.
    std::string markup = "<span foreground=\"" LOW_LABEL_COLOR "\">" + percent + "</span>";
    gtk_label_set_markup(GTK_LABEL(bar.battery_label), markup.c_str());
  } else {
    // Setting plain text also drops the earlier markup, so the low colour goes away once the
    // battery charges.
    gtk_style_context_remove_class(ctx, "low");
    gtk_label_set_text(GTK_LABEL(bar.battery_label), percent.c_str());
  }
  gtk_widget_queue_draw(bar.battery_area);
}

GtkWidget *tip_label(const char *style_class) {
  GtkWidget *l = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(l), 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(l), style_class);
  return l;
}

TipRowWidgets tooltip_row_new(GtkWidget *image) {
  TipRowWidgets r;
  r.row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  r.image = image;
  int height = -1;
  // Keeps the height the caller asked for, such as 16 for the battery area, or -1 for the natural
  // one. The common width of 26 lines up the texts of all rows.
  gtk_widget_get_size_request(image, nullptr, &height);
  gtk_widget_set_size_request(image, 26, height);
  gtk_widget_set_valign(image, GTK_ALIGN_CENTER);
  GtkWidget *col = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  r.title = tip_label("tip-title");
  r.sub = tip_label("tip-sub");
  gtk_box_pack_start(GTK_BOX(col), r.title, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(col), r.sub, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(r.row), image, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(r.row), col, FALSE, FALSE, 0);
  return r;
}

void tooltip_row_set(const TipRowWidgets &r, bool shown, const TipRow &texts) {
  gtk_widget_set_visible(r.row, shown);
  // A hidden row keeps its old texts; they are replaced the next time it is shown.
  if (!shown) return;
  gtk_label_set_text(GTK_LABEL(r.title), texts.title.c_str());
  gtk_label_set_text(GTK_LABEL(r.sub), texts.subtitle.c_str());
  gtk_widget_set_visible(r.sub, !texts.subtitle.empty());
}

// Builds the rows once with empty texts; status_tooltip fills them at each query.
GtkWidget *tooltip_build() {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(box), 8);
  GtkWidget *battery = gtk_drawing_area_new();
  gtk_widget_set_size_request(battery, 26, 16);
  g_signal_connect(battery, "draw", G_CALLBACK(battery_area_draw), nullptr);
  GtkWidget *bt = gtk_image_new_from_icon_name("bluetooth-active-symbolic", GTK_ICON_SIZE_MENU);
  gtk_image_set_pixel_size(GTK_IMAGE(bt), 20);
  tip.net = tooltip_row_new(gtk_image_new());
  tip.bt = tooltip_row_new(bt);
  tip.sound = tooltip_row_new(gtk_image_new());
  tip.battery = tooltip_row_new(battery);
  for (const TipRowWidgets *r : {&tip.net, &tip.bt, &tip.sound, &tip.battery})
    gtk_box_pack_start(GTK_BOX(box), r->row, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE, 0);
  GtkWidget *hint = tip_label("tip-hint");
  gtk_label_set_text(GTK_LABEL(hint), "Click: quick settings\nScroll: volume   Middle click: mute");
  gtk_box_pack_start(GTK_BOX(box), hint, FALSE, FALSE, 0);
  // Has to come before the rows are set, since it shows everything, including rows and subtitles
  // that tooltip_row_set hides.
  gtk_widget_show_all(box);
  // Turns the floating reference into one held by tip.box, so the box outlives the tooltip window
  // it is placed in and can be used again.
  return GTK_WIDGET(g_object_ref_sink(box));
}

// The interface's first IPv4 address in dotted form, "" without one.
std::string ipv4_address(const std::string &iface) {
  struct ifaddrs *list = nullptr;
  std::string out;
  if (getifaddrs(&list) != 0) return out;
  for (struct ifaddrs *a = list; a && out.empty(); a = a->ifa_next) {
    // An interface has one list entry per address, and entries without an address carry a null
    // pointer, so that test must come first.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || iface != a->ifa_name) continue;
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in *>(a->ifa_addr)->sin_addr, text, sizeof text))
      out = text;
  }
  freeifaddrs(list);
  return out;
}

// iwgetid's name for the interface, read again on a new one or after 10 s.
const std::string &wifi_name(const std::string &iface) {
  gint64 now = g_get_monotonic_time();
  // Tooltip queries repeat as the pointer moves, and the spawn below blocks the main loop until
  // the tool exits, so the cache keeps most of them from waiting.
  if (iface == tip.wifi_iface && now - tip.wifi_read_us < WIFI_NAME_MAX_AGE_US) return tip.wifi_name;
  // The interface and time are stored before the tool runs, so a failure is cached as an empty
  // name and is not retried until the age limit or an interface change.
  tip.wifi_iface = iface;
  tip.wifi_read_us = now;
  tip.wifi_name.clear();
  // The second path is not tested; if it is missing too, the spawn fails and the name stays empty.
  const char *tool = access("/usr/sbin/iwgetid", X_OK) == 0 ? "/usr/sbin/iwgetid" : "/sbin/iwgetid";
  // The arguments go straight to the program without a shell, and no search path is used, which is
  // why the tool needs its full path.
  const char *argv[] = {tool, iface.c_str(), "-r", nullptr};
  char *out = nullptr;
  if (g_spawn_sync(nullptr, const_cast<char **>(argv), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr,
                   &out, nullptr, nullptr, nullptr) &&
      out)
    tip.wifi_name = trim_space(out);
  g_free(out);
  return tip.wifi_name;
}

// Refills the shared box for each query. The network, Bluetooth and battery rows show the last
// poll, while the IPv4 address is looked up afresh and the Wi-Fi name may come from the cache.
gboolean status_tooltip(GtkWidget *, gint, gint, gboolean, GtkTooltip *tooltip, gpointer) {
  if (!tip.box) tip.box = tooltip_build();
  const NetworkState &n = status.network;
  std::string name = n.wireless ? wifi_name(n.iface) : "";
  std::string address = n.iface.empty() ? "" : ipv4_address(n.iface);
  image_set_icon(tip.net.image, network_icon(n), 20);
  tooltip_row_set(tip.net, true, network_tip(n, name, address));
  tooltip_row_set(tip.bt, status.bluetooth, {"Bluetooth", "On"});
  SoundLevel sound = sound_state_read();
  image_set_icon(tip.sound.image, sound_icon(sound), 20);
  tooltip_row_set(tip.sound, sound.available, sound_tip(sound));
  tooltip_row_set(tip.battery, status.battery.present, battery_tip(status.battery));
  gtk_widget_queue_draw(tip.battery.image);
  gtk_tooltip_set_custom(tooltip, tip.box);
  // TRUE tells GTK to show the tooltip.
  return TRUE;
}

gboolean status_tick(gpointer) {
  status_poll();
  return G_SOURCE_CONTINUE;
}

}  // namespace

void status_icons_update() {
  // Bars without a status button are passed over. This redraws from the stored readings and does
  // not read the network, Bluetooth or battery again.
  for (int i = 0; i < panel.bar_count; i++)
    if (panel.bars[i].status_button) bar_status_update(panel.bars[i]);
}

// Takes all readings first and updates the bars last, so that they show one consistent set. The
// empty root selects the live /proc and /sys, and the environment variable can replace the battery
// reading.
void status_poll() {
  sound_poll();
  status.network = network_read("");
  status.battery = battery_read("", g_getenv("OMBEL_PANEL_TEST_BAT"));
  status.bluetooth = bluetooth_read("", process_running("bluetoothd"));
  status_icons_update();
}

// Polls at once so the indicators do not wait for the first interval. Each call adds a timer that
// keeps running, so call it once.
void status_poll_start() {
  status_poll();
  g_timeout_add(STATUS_POLL_MS, status_tick, nullptr);
}
