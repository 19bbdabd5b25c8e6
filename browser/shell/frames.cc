// Child frames: every iframe of a page gets a shell of its own, ticked and
// painted by its parent into a picture that the engine draws in the page.
#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core.h"
#include "debug.h"

namespace {

constexpr int32_t max_frames = 16;
constexpr int32_t max_depth = 2;  // frames register in shells down to this depth

int32_t round_px(float v) {
  if (!std::isfinite(v)) return 0;
  float r = std::round(v);
  if (r > 1e9f) return 1000000000;
  if (r < -1e9f) return -1000000000;
  return static_cast<int32_t>(r);
}

ShellFrame *frame_of(Shell *shell, Node *iframe, Node *owner) {
  for (int32_t i = 0; i < shell->frame_count; ++i) {
    ShellFrame &f = shell->frames[i];
    if (f.element == iframe && f.owner_doc == owner) return &f;
  }
  return nullptr;
}

// Spaces, tabs, line breaks and form feeds separate the sandbox tokens.
bool sandbox_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

const struct {
  const char *token;
  int32_t bit;
} sandbox_tokens[] = {
    {"allow-top-navigation", 1},
    {"allow-top-navigation-by-user-activation", 1},
    {"allow-popups", 2},
    {"allow-forms", 4},
};

// The permissions of a sandbox attribute: 7 without one.
int32_t sandbox_bits(const char *attr) {
  if (!attr) return 7;
  int32_t bits = 0;
  for (const char *p = attr; *p;) {
    while (*p && sandbox_space(*p)) ++p;
    const char *start = p;
    while (*p && !sandbox_space(*p)) ++p;
    size_t n = static_cast<size_t>(p - start);
    for (const auto &t : sandbox_tokens)
      if (n && strlen(t.token) == n && strncasecmp(start, t.token, n) == 0) bits |= t.bit;
  }
  return bits;
}

std::string without_fragment(const char *url) {
  const char *hash = strchr(url, '#');
  return hash ? std::string(url, static_cast<size_t>(hash - url)) : std::string(url);
}

// This shell's or an ancestor's own address, the fragment aside.
bool own_address(Shell *shell, const char *url) {
  std::string target = without_fragment(url);
  for (Shell *s = shell; s; s = s->parent)
    if (without_fragment(s->url) == target) return true;
  return false;
}

bool refused_source(Shell *shell, const char *url) {
  return starts_ci(url, "about:blank") || starts_ci(url, "javascript:") || !shell_url_allowed(shell, url) ||
         own_address(shell, url);
}

// A started frame whose srcdoc or src is no longer what it was set up from.
bool source_changed(const ShellFrame &f, const char *srcdoc, const char *src) {
  if (!f.source) return true;
  if (srcdoc) return !f.is_srcdoc || strcmp(srcdoc, f.source) != 0;
  return f.is_srcdoc || strcmp(src ? src : "", f.source) != 0;
}

void tear_down(Shell *shell, ShellFrame &f) {
  if (shell->focus_frame == &f) shell->focus_frame = nullptr;
  shell_free(f.shell);
  f.shell = nullptr;
  free(f.pixels);
  f.pixels = nullptr;
  f.pixels_w = f.pixels_h = 0;
  free(f.source);
  f.source = nullptr;
  f.is_srcdoc = 0;
  f.started = 0;
  frame_damage_add(shell, &f);
}

Shell *new_child(Shell *shell, ShellFrame &f) {
  Shell *child = shell_new(nullptr, shell, 0);
  child->parent = shell;
  child->depth = shell->depth + 1;
  int32_t allowed = shell->parent ? shell->sandbox : 7;
  child->sandbox = sandbox_bits(velt_element_get_attr(f.element, "sandbox")) & allowed;
  if (top_shell(shell)->host.open_window && (child->sandbox & 2))
    child->host.open_window = shell_window_forward;
  child->frame_flags =
      static_cast<int32_t>((shell_fetch_flags(shell) | static_cast<uint32_t>(shell->frame_flags)) & ~2u);
  if (shell->private_bits) shell_private(child);
  child->zoom = shell->zoom;
  child->bgra = shell->bgra;
  child->dark = shell->dark;
  bool sized = f.w >= 1 && f.h >= 1;
  child->view_w = sized ? f.w : 300;
  child->view_h = sized ? f.h : 150;
  f.shell = child;
  f.dirty = 1;
  return child;
}

void start_srcdoc(Shell *shell, ShellFrame &f, const char *srcdoc) {
  Shell *child = new_child(shell, f);
  debug(1, "iframe srcdoc, %zu bytes", strlen(srcdoc));
  std::string at = shell->url;
  shell_begin_load(child, at.c_str(), 1);
  shell_page_from_string(child, at.c_str(), srcdoc);
}

void start_src(Shell *shell, ShellFrame &f, const char *src) {
  if (!src || !*src) return;
  char *url = velt_url_resolve(shell->url, src);
  if (!url) return;
  if (refused_source(shell, url)) {
    debug(1, "iframe not loaded: %s", url);
  } else {
    Shell *child = new_child(shell, f);
    debug(1, "iframe %s", url);
    shell_open(child, url, nullptr, 1);
  }
  free(url);
}

void start_frame(Shell *shell, ShellFrame &f, const char *srcdoc, const char *src) {
  f.started = 1;
  f.source = copy_text(srcdoc ? srcdoc : src);
  f.is_srcdoc = srcdoc != nullptr;
  if (srcdoc)
    start_srcdoc(shell, f, srcdoc);
  else
    start_src(shell, f, src);
}

void repaint(Shell *shell, ShellFrame &f) {
  Shell *child = f.shell;
  if (f.pixels_w != child->view_w || f.pixels_h != child->view_h) {
    size_t size = static_cast<size_t>(child->view_w) * static_cast<size_t>(child->view_h) * 4;
    uint8_t *grown = static_cast<uint8_t *>(realloc(f.pixels, size));
    if (!grown) return;
    f.pixels = grown;
    f.pixels_w = child->view_w;
    f.pixels_h = child->view_h;
  }
  child->bgra = shell->bgra;
  shell_paint(child, f.pixels, f.pixels_w * 4);
  f.dirty = 0;
  frame_damage_add(shell, &f);
}

// Resize, tick and repaint of a frame with a child: the child's delay.
int32_t tick_child(Shell *shell, ShellFrame &f) {
  Shell *child = f.shell;
  if (f.w > 0 && f.h > 0 && (f.w != child->view_w || f.h != child->view_h)) {
    shell_resize(child, f.w, f.h);
    f.dirty = 1;
  }
  int32_t child_changed = 0;
  int32_t delay = shell_tick(child, &child_changed);
  if (child_changed) f.dirty = 1;
  if (f.dirty && child->view_w > 0 && child->view_h > 0) repaint(shell, f);
  return delay;
}

int32_t sooner(int32_t a, int32_t b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return a < b ? a : b;
}

}  // namespace

extern "C" {

const uint8_t *shell_frame_callback(void *user, Node *iframe, const float rect[4], int32_t bgra, int32_t *w,
                                    int32_t *h) {
  Shell *shell = static_cast<Shell *>(user);
  Node *owner = velt_node_document(iframe);
  ShellFrame *f = frame_of(shell, iframe, owner);
  if (!f) {
    if (!owner || owner != shell->doc || shell->frame_count >= max_frames || shell->depth > max_depth)
      return nullptr;
    f = &shell->frames[shell->frame_count++];
    *f = ShellFrame{};
    f->owner_doc = shell->doc;
    f->element = iframe;
    fetch_wake();
  }
  f->x = round_px(rect[0]);
  f->y = round_px(rect[1]);
  f->w = round_px(rect[2]);
  f->h = round_px(rect[3]);
  if (!f->pixels || (bgra != 0) != (shell->bgra != 0)) return nullptr;
  *w = f->pixels_w;
  *h = f->pixels_h;
  return f->pixels;
}

int32_t shell_tick_frames(Shell *shell, int32_t *changed) {
  int32_t delay = -1;
  for (int32_t i = 0; i < shell->frame_count; ++i) {
    ShellFrame &f = shell->frames[i];
    if (!shell->doc || f.owner_doc != shell->doc) continue;
    const char *srcdoc = velt_element_get_attr(f.element, "srcdoc");
    const char *src = velt_element_get_attr(f.element, "src");
    if (f.started && source_changed(f, srcdoc, src)) tear_down(shell, f);
    if (!f.started) start_frame(shell, f, srcdoc, src);
    if (f.shell) delay = sooner(delay, tick_child(shell, f));
  }
  if (shell->frame_damaged && *changed == 0) *changed = 1;
  return delay;
}

int32_t shell_frames_loading(Shell *shell) {
  for (int32_t i = 0; i < shell->frame_count; ++i) {
    const ShellFrame &f = shell->frames[i];
    if (!shell->doc || f.owner_doc != shell->doc) continue;
    if (!f.started) return 1;
    Shell *c = f.shell;
    if (c && (c->load_state != 0 || shell_pending(c, -1) > 0 || shell_frames_loading(c))) return 1;
  }
  return 0;
}

void shell_clear_frames(Shell *shell) {
  for (ShellFrame &f : shell->frames) {
    shell_free(f.shell);
    free(f.pixels);
    free(f.source);
    f = ShellFrame{};
  }
  shell->frame_count = 0;
  shell->focus_frame = nullptr;
  shell->frame_damaged = 0;
}

void frame_damage_add(Shell *shell, ShellFrame *frame) {
  if (frame->w <= 0 || frame->h <= 0) return;
  int32_t r[4] = {frame->x, frame->y, frame->x + frame->w, frame->y + frame->h};
  int32_t *d = shell->frame_damage;
  if (!shell->frame_damaged) {
    memcpy(d, r, sizeof r);
  } else {
    d[0] = r[0] < d[0] ? r[0] : d[0];
    d[1] = r[1] < d[1] ? r[1] : d[1];
    d[2] = r[2] > d[2] ? r[2] : d[2];
    d[3] = r[3] > d[3] ? r[3] : d[3];
  }
  shell->frame_damaged = 1;
}

ShellFrame *frame_at(Shell *shell, int32_t x, int32_t y, int32_t *fx, int32_t *fy) {
  if (shell->frame_count == 0 || !shell->doc) return nullptr;
  Node *el = velt_hit_test(shell->doc, static_cast<float>(x), static_cast<float>(y + shell->scroll_y));
  if (!el) return nullptr;
  ShellFrame *f = frame_of(shell, el, shell->doc);
  if (!f || !f->shell) return nullptr;
  *fx = x - f->x;
  *fy = y + shell->scroll_y - f->y;
  return *fx >= 0 && *fx < f->w && *fy >= 0 && *fy < f->h ? f : nullptr;
}

void frame_focus(Shell *shell, ShellFrame *frame) {
  ShellFrame *had = shell->focus_frame;
  if (had && had != frame) {
    if (had->shell) shell_blur(had->shell);
    had->dirty = 1;
    fetch_wake();
  }
  shell->focus_frame = frame && frame->shell ? frame : nullptr;
}

void shell_window_forward(void *user, const char *url) {
  Shell *top = top_shell(static_cast<Shell *>(user));
  if (top->host.open_window) top->host.open_window(top->host_user, url);
}

}  // extern "C"
