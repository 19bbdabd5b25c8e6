#include "notify_core.h"

#include <pango/pango.h>

#include <algorithm>

#include "clock_logic.h"

namespace {

void call_changed(NotifyCore &core) {
  if (core.ops.changed) core.ops.changed(core.ops.data);
}

void call_timers_changed(NotifyCore &core) {
  if (core.ops.timers_changed) core.ops.timers_changed(core.ops.data);
}

int64_t mono_now(const NotifyCore &core) {
  return core.ops.mono_ms ? core.ops.mono_ms() : g_get_monotonic_time() / 1000;
}

// Takes the popup down (window, timer, list place) without any signal.
void popup_remove(NotifyCore &core, NotificationEntry *e) {
  e->deadline_ms = 0;
  if (!e->popup) return;
  if (core.ops.popup_destroy) core.ops.popup_destroy(e, core.ops.data);
  e->popup = nullptr;
  core.popups.erase(std::remove(core.popups.begin(), core.popups.end(), e), core.popups.end());
  if (core.ops.popups_place) core.ops.popups_place(core.ops.data);
}

std::list<std::unique_ptr<NotificationEntry>>::iterator history_find(NotifyCore &core,
                                                                     const NotificationEntry *e) {
  return std::find_if(core.history.begin(), core.history.end(), [e](const auto &p) { return p.get() == e; });
}

uint32_t take_id(NotifyCore &core) {
  uint32_t id = core.next_id;
  core.next_id = id == UINT32_MAX ? 1 : id + 1;
  return id;
}

// Step 1: the replaced record, taken out and emptied, or a new one.
std::unique_ptr<NotificationEntry> record_for(NotifyCore &core, uint32_t replaces_id) {
  if (NotificationEntry *old = replaces_id ? notify_find(core, replaces_id) : nullptr) {
    popup_remove(core, old);
    auto it = history_find(core, old);
    std::unique_ptr<NotificationEntry> e = std::move(*it);
    core.history.erase(it);
    *e = NotificationEntry{};
    e->id = replaces_id;
    return e;
  }
  auto e = std::make_unique<NotificationEntry>();
  e->id = take_id(core);
  return e;
}

struct HintValues {
  GVariant *image = nullptr;  // owned
  bool image_hint_seen = false;
  std::string image_path, desktop_entry;
};

void hint_read(NotificationEntry &e, HintValues &h, const char *key, GVariant *value) {
  auto is = [value](const char *type) { return g_variant_is_of_type(value, G_VARIANT_TYPE(type)); };
  auto set_image = [&h, value] {
    if (h.image) g_variant_unref(h.image);
    h.image = g_variant_ref(value);
  };
  std::string k = key;
  if (k == "urgency" && is("y")) {
    e.urgency = std::min<int>(g_variant_get_byte(value), 2);
  } else if (k == "transient" && is("b")) {
    e.transient = g_variant_get_boolean(value);
  } else if (k == "resident" && is("b")) {
    e.resident = g_variant_get_boolean(value);
  } else if (k == "image-data" || k == "image_data") {
    set_image();
    h.image_hint_seen = true;
  } else if (k == "icon_data" && !h.image_hint_seen) {
    set_image();
  } else if ((k == "image-path" || k == "image_path") && is("s")) {
    h.image_path = g_variant_get_string(value, nullptr);
  } else if (k == "desktop-entry" && is("s")) {
    h.desktop_entry = g_variant_get_string(value, nullptr);
  }
}

HintValues hints_read(NotificationEntry &e, GVariant *hints) {
  HintValues h;
  if (!hints || !g_variant_is_of_type(hints, G_VARIANT_TYPE("a{sv}"))) return h;
  GVariantIter iter;
  g_variant_iter_init(&iter, hints);
  const char *key;
  GVariant *value;
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    hint_read(e, h, key, value);
    g_variant_unref(value);
  }
  return h;
}

std::string local_name(const std::string &icon) {
  if (icon.rfind("file://", 0) != 0) return icon;
  char *path = g_filename_from_uri(icon.c_str(), nullptr, nullptr);
  std::string out = path ? path : icon.substr(7);
  g_free(path);
  return out;
}

// Step 5: image path, app_icon, else the desktop entry's themed icon.
std::string icon_choose(const NotifyCore &core, const std::string &image_path, const std::string &app_icon,
                        std::string desktop_entry) {
  if (!image_path.empty()) return local_name(image_path);
  if (!app_icon.empty()) return local_name(app_icon);
  if (desktop_entry.empty() || !core.ops.desktop_icon) return "";
  if (!g_str_has_suffix(desktop_entry.c_str(), ".desktop")) desktop_entry += ".desktop";
  return core.ops.desktop_icon(desktop_entry);
}

void popup_open(NotifyCore &core, NotificationEntry *e) {
  if (core.ops.popup_show) e->popup = core.ops.popup_show(e, core.ops.data);
  if (!e->popup) return;
  core.popups.push_back(e);
  while (core.popups.size() > NOTIFY_MAX_POPUPS)
    notify_close(core, core.popups.front(), REASON_EXPIRED, false);
  if (core.ops.popups_place) core.ops.popups_place(core.ops.data);
  notif_expiry_restart(core, e);
}

// Step 8: beyond the twentieth, entries without a popup go.
void history_cut(NotifyCore &core) {
  std::vector<NotificationEntry *> over;
  size_t index = 0;
  for (const auto &p : core.history)
    if (index++ >= NOTIFY_HISTORY_LIMIT && !p->popup) over.push_back(p.get());
  for (NotificationEntry *e : over) notify_close(core, e, REASON_EXPIRED, true);
}

}  // namespace

std::string notify_body_filter(const std::string &body) {
  if (body.empty()) return body;
  GRegex *re = g_regex_new("<a\\b[^>]*>|</a>|<img\\b[^>]*>", G_REGEX_CASELESS, GRegexMatchFlags(0), nullptr);
  char *stripped = g_regex_replace_literal(re, body.c_str(), -1, 0, "", GRegexMatchFlags(0), nullptr);
  g_regex_unref(re);
  std::string out;
  if (stripped && pango_parse_markup(stripped, -1, 0, nullptr, nullptr, nullptr, nullptr)) {
    out = stripped;
  } else {
    char *escaped = g_markup_escape_text(body.c_str(), -1);
    out = escaped;
    g_free(escaped);
  }
  g_free(stripped);
  return out;
}

std::optional<NotifImage> notify_image_from_variant(GVariant *v) {
  if (!v || !g_variant_is_of_type(v, G_VARIANT_TYPE("(iiibiiay)"))) return std::nullopt;
  gint32 w, h, stride, bits, channels;
  gboolean alpha;
  GVariant *bytes;
  g_variant_get(v, "(iiibii@ay)", &w, &h, &stride, &alpha, &bits, &channels, &bytes);
  gsize n = 0;
  const auto *src = static_cast<const uint8_t *>(g_variant_get_fixed_array(bytes, &n, 1));
  bool ok = w >= 1 && w <= 1024 && h >= 1 && h <= 1024 && bits == 8 &&
            ((channels == 4 && alpha) || (channels == 3 && !alpha)) && stride >= w * channels;
  // 64 bits: a peer's row stride times its height must not wrap.
  int64_t row = static_cast<int64_t>(w) * channels;
  ok = ok && static_cast<int64_t>(n) >= static_cast<int64_t>(h - 1) * stride + row;
  std::optional<NotifImage> img;
  if (ok) {
    // Only the checked bytes, packed row by row.
    img = NotifImage{w, h, static_cast<int>(row), alpha != FALSE, {}};
    img->data.reserve(static_cast<size_t>(row) * h);
    for (int y = 0; y < h; y++) {
      const uint8_t *r = src + static_cast<int64_t>(y) * stride;
      img->data.insert(img->data.end(), r, r + row);
    }
  }
  g_variant_unref(bytes);
  return img;
}

NotificationEntry *notify_find(NotifyCore &core, uint32_t id) {
  for (const auto &p : core.history)
    if (p->id == id) return p.get();
  return nullptr;
}

uint32_t notify_core_notify(NotifyCore &core, const NotifyRequest &req) {
  std::unique_ptr<NotificationEntry> owned = record_for(core, req.replaces_id);
  NotificationEntry *e = owned.get();
  core.history.push_front(std::move(owned));
  e->app_name = req.app_name;
  e->summary = req.summary;
  e->body = notify_body_filter(req.body);
  e->actions = req.actions;
  e->received_us = core.ops.wall_us ? core.ops.wall_us() : g_get_real_time();
  HintValues h = hints_read(*e, req.hints);
  if (h.image) {
    e->image = notify_image_from_variant(h.image);
    g_variant_unref(h.image);
  }
  e->icon = icon_choose(core, h.image_path, req.app_icon, h.desktop_entry);
  if (e->urgency == 2)
    e->expiry_ms = 0;
  else
    e->expiry_ms = req.expire_timeout < 0 ? core.default_timeout_s * 1000 : req.expire_timeout;
  if (!core.dnd || e->urgency == 2) popup_open(core, e);
  history_cut(core);
  if (!core.centre_open) core.unread = true;
  call_changed(core);
  return e->id;
}

void notify_close(NotifyCore &core, NotificationEntry *e, uint32_t reason, bool drop) {
  popup_remove(core, e);
  if (!e->closed) {
    e->closed = true;
    if (core.ops.emit_closed) core.ops.emit_closed(e->id, reason, core.ops.data);
  }
  if (drop || e->transient) core.history.erase(history_find(core, e));
  call_timers_changed(core);
  call_changed(core);
}

void notify_core_close_id(NotifyCore &core, uint32_t id) {
  if (NotificationEntry *e = notify_find(core, id)) notify_close(core, e, REASON_CLOSED, true);
}

bool notify_has_action(const NotificationEntry *e, const char *key) {
  for (size_t i = 0; i + 1 < e->actions.size(); i += 2)
    if (e->actions[i] == key) return true;
  return false;
}

void notify_action(NotifyCore &core, NotificationEntry *e, const char *key) {
  if (core.ops.emit_action) core.ops.emit_action(e->id, key, core.ops.data);
  if (e->resident) {
    popup_remove(core, e);
    call_timers_changed(core);
    call_changed(core);
    return;
  }
  notify_close(core, e, REASON_DISMISSED, true);
}

void notify_popup_press(NotifyCore &core, NotificationEntry *e) {
  if (notify_has_action(e, "default"))
    notify_action(core, e, "default");
  else
    notify_close(core, e, REASON_DISMISSED, false);
}

void notify_clear(NotifyCore &core) {
  while (!core.history.empty()) notify_close(core, core.history.front().get(), REASON_DISMISSED, true);
}

void notify_centre_opened(NotifyCore &core) {
  core.unread = false;
  std::vector<NotificationEntry *> normal;
  for (NotificationEntry *e : core.popups)
    if (e->urgency <= 1) normal.push_back(e);
  for (NotificationEntry *e : normal) notify_close(core, e, REASON_EXPIRED, false);
  call_changed(core);
}

void notify_set_dnd(NotifyCore &core, bool on) {
  core.dnd = on;
  if (on) {
    std::vector<NotificationEntry *> normal;
    for (NotificationEntry *e : core.popups)
      if (e->urgency <= 1) normal.push_back(e);
    for (NotificationEntry *e : normal) popup_remove(core, e);
    call_timers_changed(core);
  }
  call_changed(core);
}

void notif_expiry_restart(NotifyCore &core, NotificationEntry *e) {
  e->deadline_ms = e->popup && e->expiry_ms > 0 ? mono_now(core) + e->expiry_ms : 0;
  call_timers_changed(core);
}

void notif_expiry_stop(NotifyCore &core, NotificationEntry *e) {
  e->deadline_ms = 0;
  call_timers_changed(core);
}

void notify_expire_due(NotifyCore &core) {
  int64_t now = mono_now(core);
  std::vector<NotificationEntry *> due;
  for (NotificationEntry *e : core.popups)
    if (e->deadline_ms && e->deadline_ms <= now) due.push_back(e);
  for (NotificationEntry *e : due) notify_close(core, e, REASON_EXPIRED, false);
}

int64_t notify_next_deadline(const NotifyCore &core) {
  int64_t next = 0;
  for (const NotificationEntry *e : core.popups)
    if (e->deadline_ms && (!next || e->deadline_ms < next)) next = e->deadline_ms;
  return next;
}

bool notify_dot_visible(const NotifyCore &core) {
  if (!core.unread) return false;
  return std::any_of(core.history.begin(), core.history.end(), [](const auto &p) { return !p->transient; });
}

std::string notif_header(const NotificationEntry &e, bool history_form, bool twelve_hour) {
  std::string name = e.app_name == "notify-send" ? "" : e.app_name;
  if (!history_form) return name;
  std::string when =
      strftime_utf8(static_cast<time_t>(e.received_us / 1000000), twelve_hour ? "%-l:%M %p" : "%H:%M");
  return name.empty() ? when : name + "  \u00b7  " + when;
}
