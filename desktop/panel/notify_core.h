// The notification server's bookkeeping: records, the history, the popup
// list, closing reasons and expiry. Windows, timers and the bus stay
// outside, behind NotifyOps; the clock is injected.
#pragma once

#include <glib.h>

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// An RGBA (or RGB) image from a client's image hint.
struct NotifImage {
  int width = 0, height = 0, rowstride = 0;
  bool has_alpha = false;
  std::vector<uint8_t> data;
};

struct NotificationEntry {
  uint32_t id = 0;
  std::string app_name, summary, body;  // body: valid Pango markup
  std::string icon;                     // themed name or local path, may be empty
  std::optional<NotifImage> image;
  std::vector<std::string> actions;  // key, label, key, label...
  int urgency = 1;                   // 0 low, 1 normal, 2 critical
  int expiry_ms = 0;                 // 0: never
  bool transient = false, resident = false;
  bool closed = false;  // NotificationClosed was sent
  int64_t received_us = 0;
  void *popup = nullptr;    // the popup window, null when none
  int64_t deadline_ms = 0;  // monotonic end of the expiry timer, 0 when none
};

// freedesktop Notifications closing reasons.
enum NotifyReason : uint32_t { REASON_EXPIRED = 1, REASON_DISMISSED = 2, REASON_CLOSED = 3 };

inline constexpr size_t NOTIFY_MAX_POPUPS = 3;
inline constexpr size_t NOTIFY_HISTORY_LIMIT = 20;

// What the core asks of the windowing and bus side; data is passed back.
struct NotifyOps {
  void *(*popup_show)(NotificationEntry *entry, void *data) = nullptr;  // returns the popup
  void (*popup_destroy)(NotificationEntry *entry, void *data) = nullptr;
  void (*popups_place)(void *data) = nullptr;
  void (*emit_closed)(uint32_t id, uint32_t reason, void *data) = nullptr;
  void (*emit_action)(uint32_t id, const char *key, void *data) = nullptr;
  void (*changed)(void *data) = nullptr;         // rebuild the centre, update the bell
  void (*timers_changed)(void *data) = nullptr;  // a deadline was set or cleared
  int64_t (*wall_us)() = nullptr;
  int64_t (*mono_ms)() = nullptr;
  // Icon of a desktop-file id, "" when none (may stay unset).
  std::string (*desktop_icon)(const std::string &desktop_id) = nullptr;
  void *data = nullptr;
};

// The arguments of a Notify call; hints is an a{sv} (may be null).
struct NotifyRequest {
  std::string app_name;
  uint32_t replaces_id = 0;
  std::string app_icon, summary, body;
  std::vector<std::string> actions;
  GVariant *hints = nullptr;
  int32_t expire_timeout = -1;
};

struct NotifyCore {
  NotifyOps ops;
  int default_timeout_s = 5;
  std::list<std::unique_ptr<NotificationEntry>> history;  // newest first
  std::vector<NotificationEntry *> popups;                // oldest first
  uint32_t next_id = 1;
  bool dnd = false, unread = false;
  bool centre_open = false;
};

// The body as shown: link and image tags removed, kept when valid markup,
// else the received text escaped.
std::string notify_body_filter(const std::string &body);
// The image of an (iiibiiay) variant when its sizes and bytes check out.
std::optional<NotifImage> notify_image_from_variant(GVariant *v);

NotificationEntry *notify_find(NotifyCore &core, uint32_t id);
// The Notify call's steps; returns the id.
uint32_t notify_core_notify(NotifyCore &core, const NotifyRequest &req);
// Removes the popup, sends the closing signal once, drops the entry when
// drop is asked or it is transient.
void notify_close(NotifyCore &core, NotificationEntry *entry, uint32_t reason, bool drop);
// CloseNotification: reason 3 and dropped; unknown ids are ignored.
void notify_core_close_id(NotifyCore &core, uint32_t id);
// ActionInvoked, then only the popup for a resident entry, else closed (2) and dropped.
void notify_action(NotifyCore &core, NotificationEntry *entry, const char *key);
bool notify_has_action(const NotificationEntry *entry, const char *key);
// A left press on a popup: "default" when it has it, else dismissed (kept).
void notify_popup_press(NotifyCore &core, NotificationEntry *entry);
// Every notification closed with reason 2 and dropped.
void notify_clear(NotifyCore &core);
// The centre opens: unread cleared, popups of urgency 0 and 1 expired.
void notify_centre_opened(NotifyCore &core);
// Do not disturb: on removes the urgency 0 and 1 popups without closing.
void notify_set_dnd(NotifyCore &core, bool on);

// Expiry: restart (full time, none for 0) and stop; the pointer inside a
// popup stops it, leaving restarts it.
void notif_expiry_restart(NotifyCore &core, NotificationEntry *entry);
void notif_expiry_stop(NotifyCore &core, NotificationEntry *entry);
// Closes (reason 1) every popup whose deadline has passed.
void notify_expire_due(NotifyCore &core);
// The nearest deadline, 0 when none.
int64_t notify_next_deadline(const NotifyCore &core);

// Whether the bell's dot shows: unread and a non-transient entry.
bool notify_dot_visible(const NotifyCore &core);

// The content's header: the application name (none for "" and
// "notify-send"); in the history form "%s  ·  %s" with the time received,
// or the time alone.
std::string notif_header(const NotificationEntry &entry, bool history_form, bool twelve_hour);
