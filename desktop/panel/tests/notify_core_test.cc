// The notification bookkeeping with recording operations and a fake clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notify_core.h"

namespace {

// Tests set this by hand to move time forward without waiting. It outlives the fixture, so SetUp
// puts it back to 1000.
int64_t fake_ms = 1000;
int64_t fake_mono() {
  return fake_ms;
}
int64_t fake_wall() {
  return 1741100829000000LL;
}
// Knows the id with its .desktop suffix alone, so a hint of org.example.Mail finds the icon only
// once the suffix is added.
std::string fake_desktop_icon(const std::string &id) {
  return id == "org.example.Mail.desktop" ? "mail-client" : "";
}

// Everything the core asked for, in order.
struct Record {
  // Pairs of id and reason: 1 for expired, 2 for dismissed by the user, 3 for closed by a call.
  std::vector<std::pair<uint32_t, uint32_t>> closed;
  std::vector<std::pair<uint32_t, std::string>> actions;
  int shown = 0, destroyed = 0;
};

class Notify : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ms = 1000;
    NotifyOps &o = core_.ops;
    o.data = &rec_;
    // The returned pointer is the popup handle. It must not be null, since a null popup in an
    // entry means that none is shown. The record can stand in for a window because popup_destroy
    // just counts and frees nothing.
    o.popup_show = [](NotificationEntry *, void *d) -> void * {
      auto *r = static_cast<Record *>(d);
      r->shown++;
      return r;
    };
    o.popup_destroy = [](NotificationEntry *, void *d) { static_cast<Record *>(d)->destroyed++; };
    o.emit_closed = [](uint32_t id, uint32_t reason, void *d) {
      static_cast<Record *>(d)->closed.emplace_back(id, reason);
    };
    o.emit_action = [](uint32_t id, const char *key, void *d) {
      static_cast<Record *>(d)->actions.emplace_back(id, key);
    };
    o.mono_ms = fake_mono;
    o.wall_us = fake_wall;
    o.desktop_icon = fake_desktop_icon;
  }
  // A timeout of -1 asks for the default time, 0 for none. Hints arrive floating and the reference
  // taken here is dropped after the call, so the caller must not use them again.
  uint32_t send(const std::string &summary, uint32_t replaces = 0, int32_t timeout = -1,
                GVariant *hints = nullptr, std::vector<std::string> actions = {}) {
    NotifyRequest r;
    r.app_name = "app";
    r.summary = summary;
    r.replaces_id = replaces;
    r.expire_timeout = timeout;
    r.actions = std::move(actions);
    r.hints = hints ? g_variant_ref_sink(hints) : nullptr;
    uint32_t id = notify_core_notify(core_, r);
    if (r.hints) g_variant_unref(r.hints);
    return id;
  }
  std::vector<uint32_t> history_ids() const {
    std::vector<uint32_t> ids;
    for (const auto &e : core_.history) ids.push_back(e->id);
    return ids;
  }
  // Oldest first, the reverse of the history, which starts with the newest.
  std::vector<uint32_t> popup_ids() const {
    std::vector<uint32_t> ids;
    for (const NotificationEntry *e : core_.popups) ids.push_back(e->id);
    return ids;
  }
  using Closed = std::vector<std::pair<uint32_t, uint32_t>>;

  NotifyCore core_;
  Record rec_;
};

// Keeps the order of the items, which matters where several image hints compete. The builder takes
// over each floating value, and the result is floating again for send() to sink.
GVariant *hints_of(std::initializer_list<std::pair<const char *, GVariant *>> items) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  for (const auto &[k, v] : items) g_variant_builder_add(&b, "{sv}", k, v);
  return g_variant_builder_end(&b);
}

// The byte count is given apart from the dimensions so that a test can describe an image its data
// does not fill. The array variant holds its own copy, so the local vector may go.
GVariant *image(int w, int h, int stride, bool alpha, int bits, int channels, size_t bytes,
                uint8_t fill = 7) {
  std::vector<uint8_t> data(bytes, fill);
  GVariant *ay = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data.data(), data.size(), 1);
  return g_variant_new("(iiibii@ay)", w, h, stride, alpha, bits, channels, ay);
}

TEST_F(Notify, IdsAndReplacement) {
  EXPECT_EQ(send("one"), 1u);
  EXPECT_EQ(send("two"), 2u);
  EXPECT_EQ(history_ids(), (std::vector<uint32_t>{2, 1}));
  // Replacing 1 keeps its id, moves it to the top and sends no closing signal.
  EXPECT_EQ(send("one again", 1), 1u);
  EXPECT_EQ(history_ids(), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(core_.history.front()->summary, "one again");
  EXPECT_TRUE(rec_.closed.empty());
  EXPECT_EQ(popup_ids(), (std::vector<uint32_t>{2, 1}));
  // An unknown replaces_id gives a new id.
  EXPECT_EQ(send("three", 77), 3u);
  // After the largest id comes 1 again, never 0.
  core_.next_id = UINT32_MAX;
  EXPECT_EQ(send("last"), UINT32_MAX);
  // Plain addition would wrap to 0, which in replaces_id stands for no replacement.
  EXPECT_EQ(core_.next_id, 1u);
}

TEST_F(Notify, ExpiryTimes) {
  send("default");
  EXPECT_EQ(core_.history.front()->expiry_ms, 5000);
  send("explicit", 0, 1500);
  EXPECT_EQ(core_.history.front()->expiry_ms, 1500);
  send("never", 0, 0);
  EXPECT_EQ(core_.history.front()->expiry_ms, 0);
  EXPECT_EQ(core_.history.front()->deadline_ms, 0);
  // Critical urgency overrides the 3000 ms asked for; an expiry of 0 means that no timer runs.
  send("critical", 0, 3000, hints_of({{"urgency", g_variant_new_byte(2)}}));
  EXPECT_EQ(core_.history.front()->expiry_ms, 0);
  EXPECT_EQ(core_.history.front()->urgency, 2);
}

// The closing table, row by row.
TEST_F(Notify, ExpiryClosesWithReason1AndKeeps) {
  uint32_t a = send("a", 0, 1000);
  uint32_t t = send("transient", 0, 2000, hints_of({{"transient", g_variant_new_boolean(TRUE)}}));
  // Sent at 1000 on the fake clock, the deadlines are 1000 + 1000 = 2000 for the first and 1000 +
  // 2000 = 3000 for the transient one; the earliest counts.
  EXPECT_EQ(notify_next_deadline(core_), 2000);
  fake_ms = 1999;
  notify_expire_due(core_);
  EXPECT_TRUE(rec_.closed.empty());
  fake_ms = 2000;
  notify_expire_due(core_);
  EXPECT_EQ(rec_.closed, (Closed{{a, 1}}));
  EXPECT_EQ(history_ids(), (std::vector<uint32_t>{t, a}));
  // Paused while the pointer is inside, restarted in full on leaving.
  NotificationEntry *te = notify_find(core_, t);
  // The old deadline of 3000 passes without effect while stopped; the restart counts the whole
  // 2000 ms again from 5000.
  notif_expiry_stop(core_, te);
  fake_ms = 5000;
  notify_expire_due(core_);
  EXPECT_EQ(rec_.closed.size(), 1u);
  notif_expiry_restart(core_, te);
  EXPECT_EQ(te->deadline_ms, 7000);
  fake_ms = 7000;
  // Expiry drops a transient entry from the history as well, so te must not be used after this.
  notify_expire_due(core_);
  EXPECT_EQ(rec_.closed, (Closed{{a, 1}, {t, 1}}));
  EXPECT_EQ(history_ids(), (std::vector<uint32_t>{a}));  // the transient one is gone
  EXPECT_TRUE(core_.popups.empty());
  // Closing later sends nothing again.
  notify_core_close_id(core_, a);
  EXPECT_EQ(rec_.closed.size(), 2u);
  EXPECT_TRUE(core_.history.empty());
}

TEST_F(Notify, FourthPopupPushesTheOldestOut) {
  for (const char *s : {"1", "2", "3"}) send(s);
  EXPECT_EQ(send("4"), 4u);
  EXPECT_EQ(rec_.closed, (Closed{{1, 1}}));
  EXPECT_EQ(popup_ids(), (std::vector<uint32_t>{2, 3, 4}));
  EXPECT_EQ(history_ids().size(), 4u);
  EXPECT_EQ(rec_.destroyed, 1);
}

TEST_F(Notify, HistoryCutTo20KeepsPopups) {
  notify_set_dnd(core_, true);
  for (int i = 0; i < 22; i++) send("n" + std::to_string(i));
  EXPECT_EQ(rec_.shown, 0);
  EXPECT_EQ(rec_.closed, (Closed{{1, 1}, {2, 1}}));
  EXPECT_EQ(core_.history.size(), 20u);
  EXPECT_EQ(core_.history.back()->id, 3u);

  // Older entries that still show a popup stay.
  NotifyCore &c = core_;
  notify_set_dnd(c, false);
  rec_.closed.clear();
  // popups holds plain pointers to the entries in history, so both lists are emptied together.
  // Doing it by hand sends no signals.
  c.history.clear();
  c.popups.clear();
  uint32_t critical = send("kept", 0, 0, hints_of({{"urgency", g_variant_new_byte(2)}}));
  notify_set_dnd(c, true);
  // After 20 of these the critical entry is the 21st, but it has a popup, so nothing goes. The
  // last one makes 22; the first "m", now 21st and without a popup, is cut, which leaves 21.
  for (int i = 0; i < 21; i++) send("m");
  // The 21st and 22nd entries: the one without a popup goes.
  EXPECT_EQ(rec_.closed, (Closed{{critical + 1, 1}}));
  EXPECT_EQ(c.history.size(), 21u);
  EXPECT_EQ(c.history.back()->id, critical);
}

TEST_F(Notify, DoNotDisturbHoldsBackNormalPopups) {
  uint32_t normal = send("normal");
  uint32_t critical = send("critical", 0, -1, hints_of({{"urgency", g_variant_new_byte(2)}}));
  // Turning it on takes the normal popup away without a closing signal and clears its deadline, so
  // it cannot expire later. The critical one stays.
  notify_set_dnd(core_, true);
  EXPECT_EQ(popup_ids(), (std::vector<uint32_t>{critical}));
  EXPECT_TRUE(rec_.closed.empty());
  EXPECT_EQ(notify_find(core_, normal)->deadline_ms, 0);
  send("quiet");
  EXPECT_EQ(popup_ids(), (std::vector<uint32_t>{critical}));
  uint32_t loud = send("loud", 0, -1, hints_of({{"urgency", g_variant_new_byte(2)}}));
  EXPECT_EQ(popup_ids(), (std::vector<uint32_t>{critical, loud}));
}

TEST_F(Notify, CentreOpeningExpiresNormalPopupsAndClearsUnread) {
  uint32_t low = send("low", 0, -1, hints_of({{"urgency", g_variant_new_byte(0)}}));
  uint32_t normal = send("normal");
  uint32_t critical = send("critical", 0, -1, hints_of({{"urgency", g_variant_new_byte(2)}}));
  EXPECT_TRUE(core_.unread);
  EXPECT_TRUE(notify_dot_visible(core_));
  notify_centre_opened(core_);
  EXPECT_FALSE(core_.unread);
  EXPECT_FALSE(notify_dot_visible(core_));
  // Opening the centre counts as expiry for low and normal urgency. Their entries stay in the
  // history, and the critical popup stays on screen.
  EXPECT_EQ(rec_.closed, (Closed{{low, 1}, {normal, 1}}));
  EXPECT_EQ(popup_ids(), (std::vector<uint32_t>{critical}));
  EXPECT_EQ(history_ids().size(), 3u);
  // While the centre is open nothing is unread.
  core_.centre_open = true;
  send("seen");
  EXPECT_FALSE(core_.unread);
}

TEST_F(Notify, PressesActionsAndClear) {
  // A flat list of key and label in turn: the keys are "default" and "later", so asking for the
  // label "Open" finds nothing.
  std::vector<std::string> with_default{"default", "Open", "later", "Later"};
  uint32_t plain = send("plain");
  uint32_t act = send("act", 0, -1, nullptr, with_default);
  uint32_t resident =
      send("resident", 0, -1, hints_of({{"resident", g_variant_new_boolean(TRUE)}}), with_default);
  EXPECT_TRUE(notify_has_action(notify_find(core_, act), "later"));
  EXPECT_FALSE(notify_has_action(notify_find(core_, act), "Open"));

  // Without "default": dismissed, kept in the centre.
  notify_popup_press(core_, notify_find(core_, plain));
  EXPECT_EQ(rec_.closed, (Closed{{plain, 2}}));
  EXPECT_NE(notify_find(core_, plain), nullptr);
  // With it: the action, then closed and dropped.
  notify_popup_press(core_, notify_find(core_, act));
  EXPECT_EQ(rec_.actions, (std::vector<std::pair<uint32_t, std::string>>{{act, "default"}}));
  EXPECT_EQ(rec_.closed.back(), std::make_pair(act, 2u));
  EXPECT_EQ(notify_find(core_, act), nullptr);
  // A resident one only loses its popup.
  notify_action(core_, notify_find(core_, resident), "later");
  EXPECT_EQ(rec_.actions.back(), std::make_pair(resident, std::string("later")));
  EXPECT_EQ(rec_.closed.size(), 2u);
  ASSERT_NE(notify_find(core_, resident), nullptr);
  EXPECT_EQ(notify_find(core_, resident)->popup, nullptr);

  uint32_t other = send("other");
  notify_core_close_id(core_, 999);
  EXPECT_EQ(rec_.closed.size(), 2u);
  notify_clear(core_);
  // Clearing sends reason 2, newest first, and just for entries not yet closed: plain had its
  // signal and is passed over.
  EXPECT_EQ(rec_.closed, (Closed{{plain, 2}, {act, 2}, {other, 2}, {resident, 2}}));
  EXPECT_TRUE(core_.history.empty());
  EXPECT_TRUE(core_.popups.empty());
}

TEST_F(Notify, CloseNotificationIsReason3) {
  uint32_t id = send("x");
  notify_core_close_id(core_, id);
  // Unlike an expiry, this also takes an ordinary entry out of the history.
  EXPECT_EQ(rec_.closed, (Closed{{id, 3}}));
  EXPECT_TRUE(core_.history.empty());
}

// Link and image tags are removed in either letter case, and the link text stays. Text that is
// still not valid markup, through an unknown or unclosed tag or a stray <, is escaped as a whole,
// so "<b>open" shows its tag.
TEST(NotifyBody, Filter) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"", ""},
      {"<b>x</b> <a href=\"https://example.com\">link</a>", "<b>x</b> link"},
      {"<A HREF='x'>up</A><IMG src='/tmp/a.png' alt='i'/>", "up"},
      {"a < b", "a &lt; b"},
      {"<", "&lt;"},
      {"<b>open", "&lt;b&gt;open"},
      {"<abbr>kept</abbr>",
       "&lt;abbr&gt;kept&lt;/abbr&gt;"},  // "<a\b" does not match <abbr>; not Pango markup
      {"Tom &amp; Jerry", "Tom &amp; Jerry"},
  };
  for (const Case &c : cases) EXPECT_EQ(notify_body_filter(c.in), c.out) << c.in;
}

// The data must hold height - 1 full strides plus one row of width x channels: the padded rgb case
// needs 8 + 2 x 3 = 14 bytes. With a single row the stride adds nothing, so 4 bytes are enough.
// The largest side taken is 1024.
TEST(NotifyImage, HintChecks) {
  struct Case {
    const char *what;
    GVariant *v;
    bool taken;
  } cases[] = {
      {"rgba 2x2", image(2, 2, 8, true, 8, 4, 16), true},
      {"rgb with padded stride", image(2, 2, 8, false, 8, 3, 14), true},
      {"width 0", image(0, 2, 8, true, 8, 4, 16), false},
      {"height 1025", image(2, 1025, 8, true, 8, 4, 8200), false},
      {"width 1024", image(1024, 1, 4096, true, 8, 4, 4096), true},
      {"four channels without alpha", image(2, 2, 8, false, 8, 4, 16), false},
      {"three channels with alpha", image(2, 2, 8, true, 8, 3, 16), false},
      {"16 bits", image(2, 2, 8, true, 16, 4, 16), false},
      {"stride below the row", image(2, 2, 7, true, 8, 4, 16), false},
      {"one byte short", image(2, 2, 8, true, 8, 4, 15), false},
      // 1023 x 4198405 = 2^32 + 1019: in 32 bits 1024 bytes would pass.
      {"huge row stride", image(1, 1024, 4198405, true, 8, 4, 1024), false},
      {"huge stride, one row", image(1, 1, 2147483647, true, 8, 4, 4), true},
      {"wrong type", g_variant_new("(iiibii)", 2, 2, 8, TRUE, 8, 4), false},
  };
  for (const Case &c : cases) {
    g_variant_ref_sink(c.v);
    std::optional<NotifImage> img = notify_image_from_variant(c.v);
    EXPECT_EQ(img.has_value(), c.taken) << c.what;
    if (img) {
      // The result has full rows even when the hint's last one was short: 14 bytes beside a stride
      // of 8 would fail here, where 16 are due.
      EXPECT_EQ(img->data.size(), static_cast<size_t>(img->rowstride) * img->height) << c.what;
    }
    g_variant_unref(c.v);
  }
}

TEST_F(Notify, HintTypesAndIcon) {
  // Urgency of the wrong type is ignored; image_data wins over image-data
  // that came before; icon_data counts only while neither came.
  send("types", 0, -1,
       hints_of({{"urgency", g_variant_new_int32(2)},
                 {"image-data", image(2, 2, 8, true, 8, 4, 16, 1)},
                 {"icon_data", image(3, 3, 12, true, 8, 4, 36, 2)},
                 {"image_data", image(4, 4, 16, true, 8, 4, 64, 3)},
                 {"transient", g_variant_new_string("yes")}}));
  const NotificationEntry &e = *core_.history.front();
  EXPECT_EQ(e.urgency, 1);
  EXPECT_FALSE(e.transient);
  ASSERT_TRUE(e.image);
  EXPECT_EQ(e.image->width, 4);
  send("icon data", 0, -1, hints_of({{"icon_data", image(3, 3, 12, true, 8, 4, 36, 2)}}));
  ASSERT_TRUE(core_.history.front()->image);
  EXPECT_EQ(core_.history.front()->image->width, 3);

  struct Case {
    const char *app_icon;
    GVariant *hints;
    // A filled image path goes before app_icon, and the desktop entry's icon is used when neither
    // gives one. A file URI becomes a path with %20 decoded; empty or wrongly typed hints are
    // passed over.
    const char *icon;
  } cases[] = {
      {"file:///tmp/a.png", nullptr, "/tmp/a.png"},
      {"mail-unread", hints_of({{"image-path", g_variant_new_string("file:///tmp/b%20c.png")}}),
       "/tmp/b c.png"},
      {"mail-unread", hints_of({{"image_path", g_variant_new_string("")}}), "mail-unread"},
      {"", hints_of({{"desktop-entry", g_variant_new_string("org.example.Mail")}}), "mail-client"},
      {"", hints_of({{"desktop-entry", g_variant_new_string("org.example.Mail.desktop")}}), "mail-client"},
      {"", hints_of({{"desktop-entry", g_variant_new_string("missing")}}), ""},
      {"", hints_of({{"image-path", g_variant_new_int32(1)}}), ""},
  };
  for (const Case &c : cases) {
    NotifyRequest r;
    r.app_icon = c.app_icon;
    r.hints = c.hints ? g_variant_ref_sink(c.hints) : nullptr;
    notify_core_notify(core_, r);
    if (r.hints) g_variant_unref(r.hints);
    EXPECT_EQ(core_.history.front()->icon, c.icon) << c.app_icon;
  }
}

TEST(NotifyHeader, NameAndTime) {
  setenv("TZ", "UTC", 1);
  tzset();
  NotificationEntry e;
  e.received_us = 1741100829000000LL;  // 15:07 UTC
  e.app_name = "Mail";
  EXPECT_EQ(notif_header(e, false, false), "Mail");
  EXPECT_EQ(notif_header(e, true, false), "Mail  \u00b7  15:07");
  EXPECT_EQ(notif_header(e, true, true), "Mail  \u00b7  3:07 PM");
  // The sender name "notify-send" counts as no name, and the separator before the time then goes
  // too.
  for (const char *none : {"", "notify-send"}) {
    e.app_name = none;
    EXPECT_EQ(notif_header(e, false, false), "") << none;
    EXPECT_EQ(notif_header(e, true, false), "15:07") << none;
  }
}

}  // namespace
