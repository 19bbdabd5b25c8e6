// The command line and the start of the program.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "settings.h"
#include "xvelt.h"

// Holds the program's one state object and leads from the command line to either a PNG file or the
// window's event loop. xvelt_main sets the defaults, reads the arguments, starts the shell and
// parses the bars, in that order, since the later steps use xs. With -o it renders and returns
// without opening a window. Usage errors give status 2, failures to start or load give 1.
XveltState xs;

namespace {

struct Args {
  int32_t w = 1024, h = 768;
  int32_t scripts = 1;
  const char *out = nullptr;
  const char *url = nullptr;
};

int usage() {
  fprintf(stderr, "usage: %s [-s] [-w W] [-H H] [-o out.png] [URL]\n", xs.prog_name);
  return 2;
}

// 0, or the usage error's status.
int parse_args(int argc, char **argv, Args *a) {
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    bool valued = !strcmp(arg, "-w") || !strcmp(arg, "-H") || !strcmp(arg, "-o");
    // Checked once for the three options with a value, so that each ++i below stays inside argv.
    if (valued && i + 1 >= argc) return usage();
    if (!strcmp(arg, "-w")) {
      a->w = atoi(argv[++i]);
      if (a->w < 100) a->w = 100;
    } else if (!strcmp(arg, "-H")) {
      a->h = atoi(argv[++i]);
      // The height includes the toolbar of 34 px, so the least window leaves 50 px to the page.
      if (a->h <= 83) a->h = 84;
    } else if (!strcmp(arg, "-o")) {
      a->out = argv[++i];
    } else if (!strcmp(arg, "-s")) {
      a->scripts = 0;
    } else if (arg[0] == '-') {
      return usage();
    } else {
      // Of several URLs the last one counts.
      a->url = arg;
    }
  }
  return 0;
}

void state_init() {
  xs.prog_name = "xvelt";
  xs.img_w = 1024;
  xs.img_h = 768;
  xs.thumb_drag = -1;
  xs.redraw = 7;
  xs.wake_fd = -1;
}

const char *start_url(const char *url) {
  if (url) return url;
  const ShellSettings *s = shell_settings();
  return s->home[0] ? s->home : "about:velt";
}

int render_png(const Args &a) {
  // The PNG has no toolbar: -H 300 gives an image of 266 rows.
  shell_resize(xs.shell, a.w, a.h - TOOLBAR_H);
  int status = shell_render_png(xs.shell, a.url ? a.url : "about:velt", a.out);
  // The error page is written, but a page that could not load is a failure.
  if (const char *error = shell_load_error(xs.shell)) {
    fprintf(stderr, "%s: %s: %s\n", xs.prog_name, shell_url(xs.shell), error);
    status = 1;
  }
  shell_free(xs.shell);
  bars_free();
  return status;
}

}  // namespace

int xvelt_main(int argc, char **argv) {
  state_init();
  Args a;
  if (int status = parse_args(argc, argv, &a)) return status;
  // Owns the converted URL that a.url then points to, so it has to live as long as a.url is read.
  // Null leaves the argument as it was typed.
  std::unique_ptr<char, decltype(&free)> path_url(shell_path_url(a.url), free);
  if (path_url) a.url = path_url.get();
  xs.img_w = a.w;
  xs.img_h = a.h;
  xs.wake_fd = shell_init();
  if (xs.wake_fd < 0) {
    fprintf(stderr, "%s: cannot start the fetch threads\n", xs.prog_name);
    return 1;
  }
  xs.shell = shell_new(&xvelt_host, nullptr, a.scripts);
  bars_parse();
  if (a.out) return render_png(a);
  xs.start_url = strdup(start_url(a.url));
  // The setting is a percentage: 125 becomes a factor of 1.25.
  shell_zoom(xs.shell, static_cast<float>(shell_settings()->zoom) / 100.0f);
  if (!xvelt_window_open()) {
    fprintf(stderr, "xvelt: cannot open the display\n");
    return 1;
  }
  return xvelt_loop();
}
