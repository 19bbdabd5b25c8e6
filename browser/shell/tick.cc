// Page readiness, relayout and the tick: the first layout of a new page,
// throttled relayouts after late subresources, the follow-ups after input
// and scripts, and the headless road to a PNG file.
#include <png.h>
#include <poll.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core.h"
#include "debug.h"
#include "settings.h"

double (*shell_clock)(void) = now_seconds;

namespace {

int fetch_resource(void *shell, const char *url, uint8_t **data, size_t *len) {
  return shell_resource(static_cast<Shell *>(shell), url, data, len);
}

StyleOptions style_options(Shell *shell) {
  StyleOptions o{};
  o.viewport_width = shell->view_w;
  o.viewport_height = shell->view_h;
  o.dark = shell->dark;
  o.print = 0;
  o.scripting = shell_scripts_on(shell);
  o.document_url = shell->url;
  o.fetch = fetch_resource;
  o.fetch_user = shell;
  o.user_css = shell->user_css;
  o.media_request = shell_media_request;
  o.media_request_user = shell->net;
  o.zoom = shell->zoom;
  return o;
}

bool is_element(const Node *n) {
  return velt_node_get_type(n) == VELT_ELEMENT;
}

bool attr_is(const Node *n, const char *name, const char *value) {
  const char *v = velt_element_get_attr(n, name);
  return v && strcmp(v, value) == 0;
}

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// The seconds and the target of a refresh's content; false when it does
// not begin with a number.
bool parse_refresh(const char *p, double *seconds, std::string *target) {
  while (blank(*p)) ++p;
  if (!(*p >= '0' && *p <= '9') && *p != '.') return false;
  double value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10 + (*p - '0');
  if (*p == '.')
    for (double scale = 0.1; *++p >= '0' && *p <= '9'; scale /= 10) value += (*p - '0') * scale;
  *seconds = value;
  while (blank(*p) || *p == ';' || *p == ',') ++p;
  if (strncasecmp(p, "url", 3) == 0) {
    const char *q = p + 3;
    while (*q == ' ' || *q == '\t') ++q;
    if (*q == '=') {
      p = q + 1;
      while (*p == ' ' || *p == '\t') ++p;
    }
  }
  std::string t = p;
  if (!t.empty() && (t[0] == '\'' || t[0] == '"')) {
    size_t end = t.find(t[0], 1);
    t = t.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  }
  *target = t;
  return true;
}

void read_refresh(Shell *shell) {
  free(shell->refresh_url);
  shell->refresh_url = nullptr;
  int32_t count = 0;
  Node **found = velt_query(shell->doc, "meta[http-equiv=refresh i][content]", 0, &count);
  for (int32_t i = 0; i < count && !shell->refresh_url; ++i) {
    double seconds = 0;
    std::string target;
    if (!parse_refresh(velt_element_get_attr(found[i], "content"), &seconds, &target)) continue;
    if (target.empty()) target = shell->url;
    shell->refresh_url = velt_url_resolve(shell->url, target.c_str());
    shell->refresh_at = shell_clock() + std::max(seconds, 0.0);
  }
  free(found);
}

// The top of the fragment's element as a scroll offset, or -1.
int32_t fragment_top(Shell *shell, const char *fragment) {
  Node *el = find_anchor(shell->doc, fragment);
  float x, y, w, h;
  if (!el || velt_element_rect(el, &x, &y, &w, &h) != 0) return -1;
  return shell_px(y);
}

void scroll_to_fragment(Shell *shell) {
  const char *hash = strchr(shell->url, '#');
  if (!hash || !hash[1]) return;
  int32_t top = fragment_top(shell, hash + 1);
  if (top >= 0) shell->scroll_y = top;
}

bool runs_scripts(Shell *shell) {
  return shell_scripts_on(shell) && strcmp(shell->url, "about:velt") != 0 && !settings_url(shell->url) &&
         !auth_url(shell->url);
}

// Logs a step that took more than 0.1 s as a busy period.
void note_busy(Shell *shell, double started, const char *what) {
  double took = shell_clock() - started;
  if (took <= 0.1) return;
  debug(1, "busy %.2f s: %s", took, what);
  debug_busy(what, shell->url, took);
}

// min of two delays where a negative one counts as none.
int32_t sooner(int32_t a, int32_t b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

void log_all_in(Shell *shell) {
  if (!shell->doc || shell->load_logged || shell->load_state != 0 || shell_pending(shell, -1) != 0) return;
  shell->load_logged = 1;
  int32_t failed = 0;
  for (int32_t i = 0; i < shell->res_count; ++i) failed += shell->res[i].state == 2;
  debug(1, "all in %.2f s: %d resources, %d failed, page %.0f px", shell_clock() - shell->load_start,
        shell->res_count, failed, static_cast<double>(shell->content_h));
  uint64_t hits = 0, revalidated = 0, misses = 0, bytes = 0;
  cache_stats(&hits, &revalidated, &misses, &bytes);
  debug(1, "cache: %ld hits, %ld revalidated, %ld misses, %zu KB", static_cast<long>(hits),
        static_cast<long>(revalidated), static_cast<long>(misses), static_cast<size_t>(bytes / 1024));
}

// The scripts' due timers: their next delay, -1 for none.
int32_t run_timers(Shell *shell) {
  double t = shell_clock();
  int32_t delay = shell->doc ? velt_script_tick(shell->doc) : -1;
  note_busy(shell, t, "timers and answers of scripts");
  return delay;
}

// What scripts and input asked, or a relayout of scrolled elements.
void follow_up(Shell *shell, int32_t *changed) {
  double t = shell_clock();
  if (shell_after_input(shell)) {
    *changed = 1;
  } else if (shell_scrolls_changed(shell)) {
    shell_after_layout(shell);
    *changed = 1;
  }
  note_busy(shell, t, "the scripts' changes (restyle, layout)");
}

// A page nobody sees is styled and laid out again only once the style
// sheets still pending are in: each of them would start it over.
bool sheets_awaited(Shell *shell) {
  return shell->doc && (shell->restyle_due || shell->images_due) && shell_unseen(shell) &&
         shell_pending(shell, 1) > 0;
}

void sleep_ms(int32_t ms) {
  if (ms > 0) poll(nullptr, 0, ms);
}

void wait_wake(int32_t ms) {
  pollfd p{shell_wake_fd, POLLIN, 0};
  poll(&p, shell_wake_fd >= 0 ? 1 : 0, ms);
}

// Ticks the frames until none is loading, for at most 20 s.
void settle_frames(Shell *shell) {
  double end = shell_clock() + 20;
  int32_t changed = 0;
  while (shell_clock() < end) {
    shell_tick_frames(shell, &changed);
    if (!shell_frames_loading(shell)) break;
    wait_wake(200);
  }
  shell_tick_frames(shell, &changed);
}

// Writes RGBA rows from the top; 0, or 1 when libpng reports an error.
int write_rgba(FILE *f, const uint8_t *pixels, int32_t w, int32_t h) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return 1;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return 1;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t y = 0; y < h; ++y)
    png_write_row(png, const_cast<png_bytep>(pixels + static_cast<size_t>(y) * static_cast<size_t>(w) * 4));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return 0;
}

}  // namespace

extern "C" {

Node *tree_next(Node *n, const Node *root) {
  if (Node *c = velt_node_first_child(n)) return c;
  for (; n && n != root; n = velt_node_parent(n))
    if (Node *s = velt_node_next_sibling(n)) return s;
  return nullptr;
}

Node *find_element(Node *node, const char *name) {
  for (Node *n = node; n; n = tree_next(n, node))
    if (is_element(n) && strcmp(velt_element_name(n), name) == 0) return n;
  return nullptr;
}

Node *find_anchor(Node *node, const char *name) {
  for (Node *n = node; n; n = tree_next(n, node))
    if (is_element(n) &&
        (attr_is(n, "id", name) || (strcmp(velt_element_name(n), "a") == 0 && attr_is(n, "name", name))))
      return n;
  return nullptr;
}

Node *find_with_attr(Node *node, const char *attr) {
  for (Node *n = node ? tree_next(node, node) : nullptr; n; n = tree_next(n, node))
    if (is_element(n) && velt_element_get_attr(n, attr)) return n;
  return nullptr;
}

size_t node_text(Node *node, char *out, size_t size) {
  size_t used = 0;
  if (size == 0) return 0;
  for (Node *n = node ? tree_next(node, node) : nullptr; n && used + 1 < size; n = tree_next(n, node)) {
    if (velt_node_get_type(n) != VELT_TEXT) continue;
    size_t len = 0;
    const char *data = velt_node_data(n, &len);
    size_t take = std::min(len, size - 1 - used);
    memcpy(out + used, data, take);
    used += take;
  }
  out[used] = '\0';
  return used;
}

void shell_relayout(Shell *shell) {
  StyleOptions options = style_options(shell);
  double t0 = shell_clock();
  shell->styling = 1;
  velt_style_document(shell->doc, &options);
  shell->styling = 0;
  double t1 = shell_clock();
  velt_layout_document(shell->doc, shell->view_w, shell->view_h);
  double t2 = shell_clock();
  debug(2, "relayout %dx%d: style %.3f s, layout %.3f s", shell->view_w, shell->view_h, t1 - t0, t2 - t1);
  shell_after_layout(shell);
  shell->cost_pending = 1;
  shell->cost = shell_clock() - t0;
}

void shell_after_layout(Shell *shell) {
  shell->cost_mark = shell_clock();
  shell->content_h = velt_layout_height(shell->doc);
  velt_set_focus_range(shell->doc, shell->focus, shell->anchor, shell->caret);
  shell_apply_scroll(shell);
  shell_update_title(shell);
  find_refresh(shell);
  shell->sel_rect_count = -1;
}

void shell_update_title(Shell *shell) {
  char title[512];
  Node *el = shell->doc ? find_element(shell->doc, "title") : nullptr;
  if (!el || node_text(el, title, sizeof title) == 0) snprintf(title, sizeof title, "%.511s", shell->url);
  if (strcmp(title, shell->title) == 0) return;
  memcpy(shell->title, title, sizeof title);
  shell->host.title(shell->host_user, shell->title);
}

int32_t shell_relayout_check(Shell *shell, int32_t *changed) {
  if (shell->load_state == 1 || shell->load_state == 2 || !shell->doc ||
      (!shell->restyle_due && !shell->images_due))
    return -1;
  double window = std::clamp(2 * shell->cost, 0.2, 2.0);
  double left = window - (shell_clock() - shell->cost_mark);
  if (left > 0 && shell_pending(shell, -1) > 0) return static_cast<int32_t>(left * 1000) + 1;
  double t = shell_clock();
  if (shell->restyle_due) {
    shell_relayout(shell);
    shell->repaint_all = 1;
    *changed = 1;
  } else if (int images = velt_layout_images(shell->doc)) {
    if (images == 2) {
      velt_layout_document(shell->doc, shell->view_w, shell->view_h);
      shell_after_layout(shell);
    }
    shell->cost_mark = shell_clock();
    shell->cost_pending = 1;
    shell->cost = shell->cost_mark - t;
    debug(2, "late images: %s %.3f s", images == 2 ? "layout" : "no layout", shell->cost);
    *changed = 1;
  }
  shell->images_due = shell->restyle_due = 0;
  return -1;
}

void shell_page_ready(Shell *shell) {
  shell->images_due = shell->restyle_due = 0;
  shell_relayout(shell);
  debug(1, "first paint %.2f s (layout %.3f s), %d resources asked", shell_clock() - shell->load_start,
        shell->cost, shell->res_count);
  velt_node_free(shell->prev_doc);
  shell->prev_doc = nullptr;
  read_refresh(shell);
  shell->scroll_y = 0;
  if (shell->load_mode == 0 && shell->hist_index >= 0 && shell->hist_index < shell->hist_count)
    shell->scroll_y = shell->hist_scroll[shell->hist_index];
  else
    scroll_to_fragment(shell);
  shell_apply_scroll(shell);
  shell->host.url(shell->host_user, shell->url);
  shell->load_state = runs_scripts(shell) ? 3 : 0;
  if (shell->load_state == 3 && shell_pending(shell, 2) == 0) shell_start_scripts(shell);
}

void shell_start_scripts(Shell *shell) {
  double t = shell_clock();
  shell->load_state = 0;
  debug(1, "scripts start");
  if (velt_script_start(shell->doc, shell->url, &shell->script_host) == 0) shell_after_input(shell);
  if (shell->hidden) {
    shell_fire_event(shell->doc, shell->doc, "visibilitychange", "hidden", 0, 0, 0);
    shell_after_input(shell);
  }
  double took = shell_clock() - t;
  debug(1, "scripts ran %.2f s", took);
  debug_busy("the page's scripts", shell->url, took);
}

int32_t shell_after_input(Shell *shell) {
  bool focus_changed = false;
  if (shell->doc) {
    int32_t caret = 0;
    Node *focus = velt_get_focus(shell->doc, &caret);
    if (focus != shell->focus) {
      shell->focus = focus;
      shell->field_drag = 0;
      focus_changed = true;
    }
    shell->caret = caret;
    shell->anchor = velt_get_focus_anchor(shell->doc);
  }
  if (char *url = shell->window_url) {
    shell->window_url = nullptr;
    shell_open_window(shell, url);
    free(url);
  }
  if (shell->submit_due) {
    shell->submit_due = 0;
    Node *form = find_with_attr(shell->doc, "data-velt-submit");
    Node *submitter = find_with_attr(shell->doc, "data-velt-submitter");
    if (submitter) velt_element_remove_attr(submitter, "data-velt-submitter");
    if (form) {
      velt_element_remove_attr(form, "data-velt-submit");
      shell->submitting = 1;
      shell_form_submit(shell, form, submitter);
      shell->submitting = 0;
      return 1;
    }
  }
  if (char *url = shell->nav_url) {
    shell->nav_url = nullptr;
    if (shell->nav_by_page) shell->nav_flags = static_cast<int32_t>(shell_fetch_flags(shell) & ~2u);
    shell_follow_link(shell, url, shell->nav_replace);
    shell->nav_flags = 0;
    free(url);
    return 1;
  }
  if (shell->doc && velt_document_update(shell->doc)) {
    shell_after_layout(shell);
    return 1;
  }
  return focus_changed;
}

void shell_open_window(Shell *shell, const char *url) {
  if (!shell_url_allowed(shell, url)) {
    debug(1, "not from this page: %s", url);
    return;
  }
  debug(1, "new window %s", url);
  if (shell->host.open_window) shell->host.open_window(shell->host_user, url);
}

void shell_follow_link(Shell *shell, const char *href, int32_t replace) {
  char *url = velt_url_resolve(shell->url, href);
  if (!url || !shell_url_allowed(shell, url)) {
    debug(1, "not from this page: %s", url ? url : href);
    free(url);
    return;
  }
  const char *hash = strchr(url, '#');
  size_t page_len = strcspn(shell->url, "#");
  if (hash && static_cast<size_t>(hash - url) == page_len && strncmp(url, shell->url, page_len) == 0) {
    snprintf(shell->url, sizeof shell->url, "%s", url);
    history_update(shell, replace ? 2 : 1);
    shell->host.url(shell->host_user, shell->url);
    int32_t top = shell->doc ? fragment_top(shell, strchr(shell->url, '#') + 1) : -1;
    if (top >= 0) shell->scroll_y = top;
    shell_apply_scroll(shell);
  } else {
    shell_open(shell, url, nullptr, replace ? 2 : 1);
  }
  free(url);
}

int32_t shell_refresh_delay(Shell *shell) {
  if (!shell->refresh_url) return -1;
  double ms = ceil((shell->refresh_at - shell_clock()) * 1000);
  if (ms <= 0) return 0;
  return static_cast<int32_t>(std::min(ms, 1e9));
}

int32_t shell_refresh_due(Shell *shell) {
  if (!shell->refresh_url || shell_clock() < shell->refresh_at || shell->nav_url) return 0;
  shell->nav_url = shell->refresh_url;
  shell->refresh_url = nullptr;
  shell->nav_replace = 1;
  shell->nav_by_page = 1;
  return 1;
}

int32_t shell_tick(Shell *shell, int32_t *changed) {
  int32_t media_flag = 0;
  int32_t media_delay = shell->doc ? velt_media_tick_rect(shell->doc, &media_flag, shell->media_rect) : -1;
  Node *doc = shell->doc;
  int32_t state = shell->load_state, pending = shell_pending(shell, -1);
  int32_t timers = run_timers(shell);
  *changed = media_flag;
  int32_t delay = sooner(media_delay, timers);

  shell_take_jobs(shell, 0);
  if (doc != shell->doc || state != shell->load_state || pending != shell_pending(shell, -1)) {
    *changed = 1;
    delay = 0;
    if (doc != shell->doc || state != shell->load_state) shell->repaint_all = 1;
  }
  delay = sooner(delay, sheets_awaited(shell) ? 200 : shell_relayout_check(shell, changed));
  if (*changed == 0 && shell->doc && shell->doc == shell->painted_doc &&
      velt_layout_scrolls(shell->doc) != shell->painted_scrolls)
    *changed = 1;
  delay = sooner(delay, shell_refresh_delay(shell));
  delay = downloads_progress(shell, delay);
  shell_refresh_due(shell);
  follow_up(shell, changed);

  bool nav_pending = shell->nav_url != nullptr;
  popup_update(shell);
  if (shell->popup_damaged && *changed == 0) *changed = 1;
  int32_t frames = shell_tick_frames(shell, changed);
  int32_t result = nav_pending ? 0 : delay;
  if (frames >= 0 && (result < 0 || frames < result)) result = frames;
  log_all_in(shell);
  return result;
}

void shell_wait_loaded(Shell *shell) {
  double end = shell_clock() + 60;
  int32_t changed = 0;
  while (shell_clock() < end && (shell->load_state != 0 || shell_pending(shell, -1) > 0)) {
    wait_wake(200);
    shell_take_jobs(shell, 0);
    if (!sheets_awaited(shell)) shell_relayout_check(shell, &changed);
  }
  shell->cost_mark = 0;
  shell_relayout_check(shell, &changed);
}

int32_t shell_render_png(Shell *shell, const char *url, const char *png_path) {
  shell->headless = 1;
  shell_open(shell, url, nullptr, 1);
  shell_wait_loaded(shell);
  double start = shell_clock();
  int32_t tries = 0;
  for (;;) {
    int32_t refresh = shell_refresh_delay(shell);
    if (refresh >= 0 && refresh <= 3000 && tries <= 4) {
      sleep_ms(refresh);
      shell_refresh_due(shell);
    }
    if (shell->nav_url) {
      ++tries;
      if (tries <= 5) {
        shell_after_input(shell);
        shell_wait_loaded(shell);
        continue;
      }
    }
    int32_t timers = shell->doc ? velt_script_tick(shell->doc) : -1;
    if (shell_after_input(shell)) shell_wait_loaded(shell);
    if (timers < 0 || (shell_clock() - start) * 1000 + timers > 3000) break;
    sleep_ms(timers);
  }
  return shell_write_png(shell, png_path);
}

int32_t shell_write_png(Shell *shell, const char *path) {
  int32_t w = shell->view_w, h = shell->view_h;
  uint8_t *pixels = static_cast<uint8_t *>(calloc(static_cast<size_t>(w) * static_cast<size_t>(h), 4));
  FILE *f = pixels ? fopen(path, "wb") : nullptr;
  if (!f) {
    free(pixels);
    return 1;
  }
  for (int i = 0; i < 4; ++i) {
    velt_paint(shell->doc, pixels, w, h, w * 4, 0, 0);
    if (i == 3 || (shell_pending(shell, -1) == 0 && shell_frames_loading(shell) == 0)) break;
    shell_wait_loaded(shell);
    settle_frames(shell);
  }
  int rc = write_rgba(f, pixels, w, h);
  if (fclose(f) != 0) rc = 1;
  free(pixels);
  return rc;
}

}  // extern "C"
