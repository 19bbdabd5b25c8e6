// ombel-ctrl: the application, its command line, battery alerts and hot key.
#include <X11/Xlib.h>
#include <glib/gi18n-lib.h>
#include <locale.h>

#include <cstdarg>
#include <cstdio>

#include "app_id.h"
#include "ctrl.h"
#include "ctrl_conf.h"
#include "ctrl_options.h"
#include "diag.h"
#include "glib/spawn.h"
#include "privhelper.h"
#include "shellword.h"
#include "super_key.h"

Ctrl g_ctrl;

bool ctrl_debug_enabled() {
  return g_getenv("OMBEL_CTRL_DEBUG") != nullptr;
}

void ctrl_debug(const char *fmt, ...) {
  if (!ctrl_debug_enabled()) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fflush(stderr);
}

void ctrl_spawn(const std::string &line) {
  std::string err;
  if (!spawn_line_async(line, &err))
    diag("spawn failed '%s': %s", line.c_str(), err.empty() ? "?" : err.c_str());
}

const std::string &su_program() {
  static const std::string su = privhelper_su_prefix(!find_program("ombel-su").empty());
  return su;
}

static std::string gtk_running_theme() {
  GtkSettings *s = gtk_settings_get_default();
  if (!s) return {};
  gchar *name = nullptr;
  g_object_get(s, "gtk-theme-name", &name, nullptr);
  std::string out = name ? name : "";
  g_free(name);
  return out;
}

ThemeContext ctrl_theme_context() {
  ThemeContext ctx = theme_context_default();
  ctx.gtk_theme_name = gtk_running_theme;
  if (!g_getenv("OMBEL_CTRL_TEST_THEME")) ctx.spawn = ctrl_spawn;
  return ctx;
}

void ctrl_apply_theme(bool dark) {
  ctrl_theme_apply(dark, ctrl_theme_context());
}

// Battery alerts.

static GDBusConnection *bus() {
  return g_application_get_dbus_connection(G_APPLICATION(g_ctrl.app));
}

static void send_close(uint32_t id) {
  g_dbus_connection_call(bus(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "CloseNotification", g_variant_new("(u)", id),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr, nullptr);
}

static void send_notify(const BatteryAction &a) {
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(a.urgency));
  GVariant *params = g_variant_new("(susssasa{sv}i)", "Ombel Ctrl", g_ctrl.battery.last_id, a.icon,
                                   _(a.summary), a.body.c_str(), nullptr, &hints, 0);
  GVariant *reply =
      g_dbus_connection_call_sync(bus(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "Notify", params, G_VARIANT_TYPE("(u)"),
                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!reply) return;
  g_variant_get(reply, "(u)", &g_ctrl.battery.last_id);
  g_variant_unref(reply);
}

void battery_alert() {
  const char *test = g_getenv("OMBEL_CTRL_TEST_BAT");
  BatteryState b = battery_read(test);
  BatteryAction a = battery_alert_step(g_ctrl.battery, b);
  if (a.close && bus()) send_close(a.close_id);
  if (!a.notify) return;
  if (bus()) send_notify(a);
  if (a.halt) ctrl_spawn(test ? "ombel-logout halt --dry-run" : "ombel-logout halt");
  ctrl_debug("ombel-ctrl-debug: battery alert %d%% (level %d, id %u)\n", b.percent, a.level,
             g_ctrl.battery.last_id);
}

static gboolean battery_tick(gpointer) {
  battery_alert();
  return G_SOURCE_CONTINUE;
}

namespace {

std::string joined(const std::vector<std::string> &items) {
  std::string out;
  for (const std::string &s : items) out += (out.empty() ? "" : ",") + s;
  return out;
}

void debug_dump_devices() {
  const DeviceEnv &env = g_ctrl.devices;
  WifiState w = wifi_read(env);
  ctrl_debug("ombel-ctrl-debug: wifi present=%d iface='%s' up=%d essid='%s' qual=%d/%d route='%s'\n",
             w.present, w.iface.c_str(), w.up, w.essid.c_str(), w.quality, w.quality_max,
             default_route_iface(env).value_or("").c_str());
  BluetoothState bt = bluetooth_read(env);
  ctrl_debug("ombel-ctrl-debug: bt present=%d usable=%d on=%d addr='%s'\n", bt.present, bt.usable, bt.on,
             bt.address.c_str());
  BacklightState bl = backlight_read(env);
  ctrl_debug("ombel-ctrl-debug: backlight present=%d dev='%s' pct=%d\n", bl.present, bl.device.c_str(),
             bl.percent);
  SoundState s = sound_read(g_ctrl.sound, g_ctrl.mixer_control, env);
  ctrl_debug("ombel-ctrl-debug: snd ok=%d sink='%s' vol=%d mute=%d\n", s.ok, s.name.c_str(), s.volume,
             s.muted);
  if (g_ctrl.sound.pulse || !s.ok) return;
  ctrl_debug("ombel-ctrl-debug: alsa card=%d ctl='%s' pref='%s' controls='%s'\n", g_ctrl.sound.card,
             g_ctrl.sound.control.c_str(), g_ctrl.mixer_control.c_str(),
             joined(alsa_controls_list(g_ctrl.sound, env)).c_str());
}

}  // namespace

void ctrl_debug_dump() {
  debug_dump_devices();
  BatteryState b = battery_read(g_getenv("OMBEL_CTRL_TEST_BAT"));
  ctrl_debug("ombel-ctrl-debug: bat present=%d pct=%d status='%s'\n", b.present, b.percent, b.status.c_str());
  ThemeContext ctx = ctrl_theme_context();
  ctrl_debug("ombel-ctrl-debug: theme dark=%d available=%d\n", theme_is_dark(ctx), theme_installed(ctx));
}

// Hot key.

static gboolean hotkey_toggle(gpointer) {
  ctrl_debug("ombel-ctrl-hk: toggle\n");
  popup_toggle();
  return G_SOURCE_REMOVE;
}

static void hotkey_armed() {
  ctrl_debug("ombel-ctrl-hk: armed\n");
}

static void hotkey_thread_start() {
  SuperKeyWatch w;
  w.arm = super_arm_with_control;
  w.on_tap = hotkey_toggle;
  w.on_armed = hotkey_armed;
  w.unavailable_message = "XRecord extension unavailable, no Ctrl+Super hotkey";
  w.context_failed_message = "XRecord context failed, no Ctrl+Super hotkey";
  super_key_watch_start(w);
}

// Application.

static gboolean refresh_tick(gpointer) {
  if (gtk_widget_get_visible(g_ctrl.popup.window)) ctrl_refresh();
  return G_SOURCE_CONTINUE;
}

static void ctrl_startup(GApplication *app, gpointer) {
  g_unsetenv("GDK_GL");
  popup_build(GTK_APPLICATION(app));
  ctrl_refresh();
  if (ctrl_debug_enabled()) ctrl_debug_dump();
  const char *test_theme = g_getenv("OMBEL_CTRL_TEST_THEME");
  if (test_theme && g_str_equal(test_theme, "dark")) ctrl_apply_theme(true);
  if (test_theme && g_str_equal(test_theme, "light")) ctrl_apply_theme(false);
  g_timeout_add_seconds(2, refresh_tick, nullptr);
  if (!g_ctrl.daemon) return;
  hotkey_thread_start();
  g_application_hold(app);
  battery_alert();
  g_timeout_add_seconds(60, battery_tick, nullptr);
}

static void ctrl_activate(GApplication *, gpointer) {
  if (g_ctrl.daemon && !gtk_widget_get_visible(g_ctrl.popup.window)) return;
  popup_toggle();
}

static void apply_target(bool dark) {
  ctrl_apply_theme(dark);
  dark_row_update(dark);
  dark_switch_set_quietly(dark);
}

static int ctrl_command_line(GApplication *app, GApplicationCommandLine *cl, gpointer) {
  int argc = 0;
  gchar **argv = g_application_command_line_get_arguments(cl, &argc);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  g_strfreev(argv);
  CtrlOptions o = ctrl_parse_args(args);
  if (o.daemon) g_ctrl.daemon = true;
  CtrlRequest req = ctrl_request(o);
  if (req == CtrlRequest::quit) {
    g_application_quit(app);
    return 0;
  }
  if (o.accent) {
    ctrl_conf_set(ctrl_conf_path(), "theme", "accent", accent_to_store(*o.accent));
    if (!o.theme_dark) o.theme_dark = theme_is_dark(ctrl_theme_context());
  }
  switch (req) {
    case CtrlRequest::theme:
      apply_target(*o.theme_dark);
      break;
    case CtrlRequest::hide:
      popup_hide();
      break;
    case CtrlRequest::show:
      popup_show();
      break;
    case CtrlRequest::toggle:
      popup_toggle();
      break;
    default:
      g_application_activate(app);
      break;
  }
  return 0;
}

int ctrl_main(int argc, char **argv) {
  XInitThreads();  // the hot-key thread has X connections of its own
  diag_init("ombel-ctrl", nullptr);
  g_setenv("NO_AT_BRIDGE", "1", TRUE);
  g_setenv("GDK_GL", "disable", TRUE);
  g_setenv("BT_TIMEOUT", "2", TRUE);
  setlocale(LC_ALL, "");
  bindtextdomain("ombel-ctrl", "/usr/share/locale");
  bind_textdomain_codeset("ombel-ctrl", "UTF-8");
  textdomain("ombel-ctrl");
  g_ctrl.daemon = ctrl_args_have_daemon(argc, argv);
  g_ctrl.mixer_control = ctrl_conf_control(ctrl_conf_path());
  g_ctrl.app = gtk_application_new(OMBEL_APP_ID_PREFIX "ombel.ctrl", G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(g_ctrl.app, "startup", G_CALLBACK(ctrl_startup), nullptr);
  g_signal_connect(g_ctrl.app, "activate", G_CALLBACK(ctrl_activate), nullptr);
  g_signal_connect(g_ctrl.app, "command-line", G_CALLBACK(ctrl_command_line), nullptr);
  int status = g_application_run(G_APPLICATION(g_ctrl.app), argc, argv);
  g_object_unref(g_ctrl.app);
  return status;
}
