// Runs a command (a key sent to a GTK program), then measures how long the
// program's main loop keeps D-Bus calls to its exported actions waiting:
// prints the longest wait in milliseconds.
// Usage: edit-loop-probe APP_ID [MIN_MS [QUIET_MS]] -- COMMAND...
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double now_ms() {
  return static_cast<double>(g_get_monotonic_time()) / 1000.0;
}

// GApplication's object path: "/" and the id with "." as "/", "-" as "_".
std::string app_path(const std::string &id) {
  std::string path = "/" + id;
  for (char &c : path) c = c == '.' ? '/' : c == '-' ? '_' : c;
  return path;
}

// One round trip through the program's main loop: its ms, or -1.
double round_trip(GDBusConnection *bus, const std::string &id, const std::string &path) {
  double began = now_ms();
  GError *error = nullptr;
  GVariant *reply =
      g_dbus_connection_call_sync(bus, id.c_str(), path.c_str(), "org.gtk.Actions", "List", nullptr, nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 600000, nullptr, &error);
  if (!reply) {
    fprintf(stderr, "edit-loop-probe: %s\n", error->message);
    g_error_free(error);
    return -1;
  }
  g_variant_unref(reply);
  return now_ms() - began;
}

}  // namespace

int main(int argc, char **argv) {
  int dashes = 1;
  while (dashes < argc && strcmp(argv[dashes], "--") != 0) dashes++;
  if (dashes < 2 || dashes + 1 >= argc) {
    fprintf(stderr, "usage: edit-loop-probe APP_ID [MIN_MS [QUIET_MS]] -- COMMAND...\n");
    return 2;
  }
  std::string id = argv[1], path = app_path(id);
  double min_ms = dashes > 2 ? atof(argv[2]) : 1000, quiet_ms = dashes > 3 ? atof(argv[3]) : 600;
  GError *error = nullptr;
  GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    fprintf(stderr, "edit-loop-probe: %s\n", error->message);
    return 1;
  }
  if (round_trip(bus, id, path) < 0) return 1;
  std::vector<char *> command(argv + dashes + 1, argv + argc);
  command.push_back(nullptr);
  double began = now_ms();
  if (!g_spawn_sync(nullptr, command.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
                    nullptr, &error)) {
    fprintf(stderr, "edit-loop-probe: %s\n", error->message);
    return 1;
  }
  // Calls back to back until the loop has answered quickly for a while.
  double longest = 0, last_slow = now_ms();
  while (now_ms() - began < min_ms || now_ms() - last_slow < quiet_ms) {
    double t = round_trip(bus, id, path);
    if (t < 0) return 1;
    if (t > longest) longest = t;
    if (t > 20) last_slow = now_ms();
  }
  printf("%.1f\n", longest);
  g_object_unref(bus);
  return 0;
}
