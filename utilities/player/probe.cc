// player-probe: plays files headless through the engine, printing every call
// the engine makes of the window and the playlist.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diag.h"
#include "engine.h"
#include "playlist.h"

namespace {

struct Probe {
  int target_w = 0, target_h = 0;
  bool quit_at_end = true;  // without --quit-after, the end of the list ends the run
  GMainLoop *loop_main = nullptr;
};

Probe probe;

// Declared apart from the definition to carry the format attribute, which lets the compiler check
// the arguments against the format.
void cb(const char *name, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void cb(const char *name, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  g_autofree char *args = g_strdup_vprintf(fmt, ap);
  va_end(ap);
  printf("cb: %s%s%s\n", name, *args ? " " : "", args);
  // Flushed at once so that a reader on a pipe sees the calls as they happen.
  fflush(stdout);
}

// An empty argument goes through "%s", as compilers can warn about an empty format string.
void cb(const char *name) { cb(name, "%s", ""); }

// Passing null to printf for %s is undefined, and tags or paths may be absent.
const char *str(const char *s) { return s ? s : ""; }

void print_open_details() {
  printf("tags title=%s artist=%s album=%s\n", str(engine.title), str(engine.artist), str(engine.album));
  if (engine.cover)
    printf("cover %dx%d\n", cairo_image_surface_get_width(engine.cover), cairo_image_surface_get_height(engine.cover));
  fflush(stdout);
}

// The entries are filled by position, so they must follow the member order of PlayerView. The
// lambdas capture nothing, as they have to convert to plain function pointers; their state is in
// the globals probe and playlist.
const PlayerView probe_view = {
    nullptr,
    [](void *) { cb("mark_current_row", "%d", playlist.current); },
    [](void *) { cb("reset_position_bar"); },
    [](void *) { cb("update_empty_state", "%s", engine.error_text.empty() ? "" : "error"); },
    [](void *, const char *path) {
      cb("update_title", "%s", str(path));
      if (path && media_open()) print_open_details();
    },
    [](void *) {
      cb("update_play_button", "%d", engine_paused());
      // An ended engine finishes the run here, unless --quit-after has left that to its timer.
      if (engine_ended() && probe.quit_at_end) g_main_loop_quit(probe.loop_main);
    },
    [](void *, bool music) { cb("set_video_mode", "%d", music); },
    [](void *, bool visible) { cb("set_playlist_visible", "%d", visible); },
    [](void *) { cb("apply_pane_rule"); },
    [](void *) { cb("fit_window_to_video"); },
    [](void *) {
      // The engine must not hold its lock when it makes this call, because a std::mutex cannot be
      // taken twice by one thread.
      std::lock_guard<std::mutex> l(engine.lock);
      engine.target_width = probe.target_w;
      engine.target_height = probe.target_h;
      cb("update_video_target_size", "%dx%d", probe.target_w, probe.target_h);
    },
    [](void *, double upper, bool sensitive, double d) { cb("seek_range", "%.3f %d %.3f", upper, sensitive, d); },
    [](void *) {},
    [](void *) { return false; },
    [](void *) { return false; },
    [](void *) -> void * { return nullptr; },
    [](void *) { return false; },
    [](void *) { return (int)playlist.entries.size(); },
    [](void *, int i) { return playlist.entries[i].c_str(); },
    [](void *) { return playlist.current; },
    [](void *, int i) { playlist.current = i; },
    [](void *, int i) { return i >= 0 && i < (int)playlist.entries.size(); },
    [](void *) { return playlist.loop_mode; },
};

// Prints no newline, so that main can add the current index to the same line.
void print_state(const char *what) {
  bool paused, ended;
  {
    // Both flags are copied under one lock to belong to the same moment. It is released before
    // current_position is called, leaving that function free to take it.
    std::lock_guard<std::mutex> l(engine.lock);
    paused = engine.paused;
    ended = engine.ended;
  }
  printf("%s %.3f paused %d ended %d", what, current_position(), paused, ended);
}

// Saves the frame on screen as a PNG; false when none has been shown yet or the write fails. The
// surface borrows the slot's pixels without a copy, so the lock is held until the file is written,
// and destroying the surface does not free them.
bool write_shot(const char *path) {
  std::lock_guard<std::mutex> l(engine.lock);
  const FrameRing &r = engine.ring;
  if (!r.has_current) return false;
  const FrameSlot &s = r.slots[r.read];
  cairo_surface_t *img =
      cairo_image_surface_create_for_data(s.pixels, CAIRO_FORMAT_RGB24, s.width, s.height, s.stride);
  bool ok = cairo_surface_write_to_png(img, path) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(img);
  return ok;
}

gboolean run_action(gpointer data) {
  const char *act = static_cast<const char *>(data);
  if (!strcmp(act, "pause") || !strcmp(act, "resume")) {
    // Toggles just when the state differs from the wish, so "pause" on a paused engine does
    // nothing.
    if (engine_paused() != !strcmp(act, "pause")) toggle_pause();
  } else if (!strncmp(act, "seek=", 5)) {
    seek_to(g_ascii_strtod(act + 5, nullptr));
  } else if (!strcmp(act, "pos")) {
    print_state("pos");
    printf("\n");
  } else if (!strncmp(act, "shot=", 5)) {
    printf("shot %s %s\n", act + 5, write_shot(act + 5) ? "ok" : "none");
  } else if (!strcmp(act, "quit")) {
    g_main_loop_quit(probe.loop_main);
  }
  fflush(stdout);
  // Each timer fires once.
  return G_SOURCE_REMOVE;
}

// Actions wait for the first open, so that their times count from the start of play.
std::vector<std::pair<double, const char *>> pending_actions;

// Keeps the pointer without a copy, so the text must outlive the timer. Pieces of argv and
// literals do.
void schedule(double seconds, const char *action) { pending_actions.emplace_back(seconds, action); }

void start_actions() {
  // Seconds become whole milliseconds: 1.5 gives 1500.
  for (auto &[seconds, action] : pending_actions)
    g_timeout_add((guint)(seconds * 1000), run_action, (gpointer)action);
}

int usage() {
  fprintf(stderr,
          "usage: player-probe [--loop off|list|file] [--volume V] [--target WxH] [--at SECONDS:ACTION]...\n"
          "                    [--quit-after SECONDS] FILE...\n");
  return 2;
}

// Returns false, which makes main print the usage and exit with 2, for an unknown option, an --at
// without a colon, a malformed target or no file at all. An option whose value is missing falls
// through to the "--" branch and fails there.
bool parse_args(int argc, char **argv) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    bool has_value = i + 1 < argc;
    if (a == "--loop" && has_value) {
      std::string m = argv[++i];
      // An unknown mode name means off.
      playlist.loop_mode = m == "list" ? LOOP_LIST : m == "file" ? LOOP_FILE : LOOP_OFF;
    } else if (a == "--volume" && has_value) {
      engine.volume = g_ascii_strtod(argv[++i], nullptr);
    } else if (a == "--target" && has_value) {
      if (sscanf(argv[++i], "%dx%d", &probe.target_w, &probe.target_h) != 2) return false;
    } else if (a == "--at" && has_value) {
      char *when = argv[++i];  // SECONDS:ACTION
      char *colon = strchr(when, ':');
      if (!colon) return false;
      *colon = 0;
      // The colon was overwritten with a terminator, splitting the argument in place: 2.5:seek=10
      // gives the time 2.5 and the action seek=10.
      schedule(g_ascii_strtod(when, nullptr), colon + 1);
    } else if (a == "--quit-after" && has_value) {
      // Becomes an ordinary "quit" action, so it counts from the same start as the --at times.
      schedule(g_ascii_strtod(argv[++i], nullptr), "quit");
      probe.quit_at_end = false;
    } else if (a.rfind("--", 0) == 0) {
      return false;
    } else {
      playlist.entries.push_back(a);
    }
  }
  return !playlist.entries.empty();
}

}  // namespace

int main(int argc, char **argv) {
  diag_init("ombel-player", nullptr);
  diag_set_debug(true);
  if (!parse_args(argc, argv)) return usage();
  engine_init(&probe_view);
  // Made before the first open, since update_play_button may ask this loop to quit.
  probe.loop_main = g_main_loop_new(nullptr, FALSE);
  bool any = false;
  // Takes the files in order until one opens. If none does, the loop is not entered and the exit
  // code is 1.
  for (size_t i = 0; i < playlist.entries.size() && !any; i++) {
    open_media((int)i);
    any = media_open();
  }
  if (any) {
    start_actions();
    g_main_loop_run(probe.loop_main);
  }
  // Printed before close_media, while the position still belongs to the open file.
  print_state("end pos");
  printf(" current %d\n", playlist.current);
  fflush(stdout);
  close_media();
  g_main_loop_unref(probe.loop_main);
  return any ? 0 : 1;
}
