// The shared world of the in-process GTK tests: one display, one home and
// GTK for the whole test process, and the file window helpers.
#include "gtk_world.h"

#include <cstdlib>

#include "files_window.h"
// Last: Xlib's macros clash with the test framework's names.
#include <gdk/gdkx.h>

namespace files_test {

harness::TempHome *home = nullptr;
harness::XDisplay *display = nullptr;
harness::SessionBus *session_bus = nullptr;

namespace {

void write_icon(const std::string &dir, const char *name, Colour c) {
  g_mkdir_with_parents(dir.c_str(), 0755);
  GdkPixbuf *p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 64, 64);
  gdk_pixbuf_fill(p, (guint32(c.r) << 24) | (guint32(c.g) << 16) | (guint32(c.b) << 8) | 0xff);
  ASSERT_TRUE(gdk_pixbuf_save(p, (dir + "/" + name + ".png").c_str(), "png", nullptr, nullptr));
  g_object_unref(p);
}

// Two fixture themes in the home's icon folder.
void write_theme(const std::string &name, Colour generic) {
  std::string dir = home->data() + "/icons/" + name;
  home->write(".local/share/icons/" + name + "/index.theme",
              "[Icon Theme]\nName=" + name +
                  "\nDirectories=any\n\n[any]\nSize=64\nMinSize=1\nMaxSize=512\n"
                  "Type=Scalable\n");
  write_icon(dir + "/any", "text-x-generic", generic);
  write_icon(dir + "/any", "emblem-symbolic-link", red);
  write_icon(dir + "/any", "image-x-generic", green);
}

// The display and home go once every test has run (GTK itself stays).
class GtkWorldTeardown : public ::testing::Environment {
 public:
  void TearDown() override {
    delete display;
    display = nullptr;
    delete session_bus;
    session_bus = nullptr;
    delete home;
    home = nullptr;
  }
};
const auto *gtk_world_teardown = ::testing::AddGlobalTestEnvironment(new GtkWorldTeardown);

}  // namespace

void set_theme(const char *name) {
  g_object_set(gtk_settings_get_default(), "gtk-icon-theme-name", name, nullptr);
}

void gtk_ready(bool bus) {
  if (display) return;
  home = new harness::TempHome;
  harness::Env env = home->env();
  for (const auto &[k, v] : env.vars()) setenv(k.c_str(), v.c_str(), 1);
  if (bus) {
    // Started after the home is set, so that the services it starts share it.
    session_bus = new harness::SessionBus;
    setenv("DBUS_SESSION_BUS_ADDRESS", session_bus->address().c_str(), 1);
  }
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GDK_GL", "disable", 1);
  write_theme("OmbelFixture", blue);
  write_theme("OmbelFixture2", yellow);
  display = new harness::XDisplay;
  display->export_env();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  g_set_application_name("Ombel Files");
  set_theme("OmbelFixture");
}

void pump() {
  while (gtk_events_pending()) gtk_main_iteration();
}

bool pixel_is(GdkPixbuf *p, int x, int y, Colour c) {
  const guchar *px =
      gdk_pixbuf_get_pixels(p) + y * gdk_pixbuf_get_rowstride(p) + x * gdk_pixbuf_get_n_channels(p);
  auto near = [](int a, int b) { return std::abs(a - b) < 8; };
  return near(px[0], c.r) && near(px[1], c.g) && near(px[2], c.b);
}

void FilesGtk::SetUp() {
  gtk_ready();
  if (HasFatalFailure()) return;
  files_set_root(false);
}

harness::Image FilesGtk::shot(GtkWidget *window, const std::string &name) {
  if (!gtk_widget_get_visible(window)) gtk_widget_show_all(window);
  harness::wait_until([&] {
    pump();
    return gtk_widget_get_mapped(window);
  });
  for (int i = 0; i < 20; i++) {
    pump();
    g_usleep(10000);
  }
  GdkWindow *gw = gtk_widget_get_window(window);
  harness::Image img = harness::screenshot(*display, gw ? gdk_x11_window_get_xid(gw) : 0);
  std::string dir = harness::build_dir() + "/test-output";
  g_mkdir_with_parents(dir.c_str(), 0755);
  img.save_png(dir + "/files-" + name + ".png");
  return img;
}

// The application, registered in this process, for building file windows.
GtkApplication *test_app() {
  static GtkApplication *app = nullptr;
  if (!app) {
    files_set_root(false);
    app = files_app_new();
    g_application_set_flags(G_APPLICATION(app),
                            GApplicationFlags(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_NON_UNIQUE));
    EXPECT_TRUE(g_application_register(G_APPLICATION(app), nullptr, nullptr));
  }
  return app;
}

bool settled(FilesWindow *w) {
  return harness::wait_until([&] {
    pump();
    return !w->loading && w->filter && !w->status_idle;
  });
}

// Sends a key through the window as the toolkit would.
void press_key(FilesWindow *w, guint keyval, guint state) {
  GdkEvent *ev = gdk_event_new(GDK_KEY_PRESS);
  ev->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(w->window)));
  ev->key.keyval = keyval;
  ev->key.state = state;
  ev->key.send_event = TRUE;
  GdkKeymapKey *keys = nullptr;
  gint n = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &n) &&
      n > 0)
    ev->key.hardware_keycode = guint16(keys[0].keycode);
  g_free(keys);
  gdk_event_set_device(ev, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_widget_event(w->window, ev);
  gdk_event_free(ev);
  pump();
}

}  // namespace files_test
