// The sound indicator's back ends: the ALSA mixer of the "default" device,
// and PulseAudio while a "pactl subscribe" child follows it.
#include "status_sound.h"

#include <alsa/asoundlib.h>
#include <signal.h>
#include <sys/prctl.h>

#include <algorithm>
#include <optional>

#include "diag.h"
#include "glib/ctrl_conf_read.h"
#include "glib/spawn.h"
#include "panel.h"
#include "panel_modules.h"
#include "task_logic.h"

namespace {

constexpr int MIXER_WATCH_MAX = 8;
constexpr guint MIXER_RETRY_MS = 5000;
constexpr guint PULSE_SETTLE_MS = 100;
constexpr int PULSE_POLL_EVERY = 5;

struct SoundBackends {
  snd_mixer_t *mixer = nullptr;
  snd_mixer_elem_t *elem = nullptr;
  guint watches[MIXER_WATCH_MAX] = {};
  guint retry_timer = 0;
  bool pulse_active = false;
  GPid pactl_pid = 0;
  guint pactl_out_watch = 0;
  guint pulse_timer = 0;
  SoundLevel pulse;  // as last parsed
  double scroll_acc = 0;
  int poll_count = 0;
};

SoundBackends snd;

void sound_open();

// ALSA

void mixer_watches_drop() {
  for (guint &w : snd.watches)
    if (w) {
      g_source_remove(w);
      w = 0;
    }
}

void mixer_close() {
  mixer_watches_drop();
  if (snd.mixer) snd_mixer_close(snd.mixer);
  snd.mixer = nullptr;
  snd.elem = nullptr;
}

gboolean mixer_retry(gpointer) {
  snd.retry_timer = 0;
  sound_open();
  return G_SOURCE_REMOVE;
}

void mixer_failed() {
  mixer_close();
  status_icons_update();
  if (!snd.retry_timer) snd.retry_timer = g_timeout_add(MIXER_RETRY_MS, mixer_retry, nullptr);
}

gboolean mixer_lost(gpointer) {
  mixer_failed();
  return G_SOURCE_REMOVE;
}

snd_mixer_elem_t *element_named(const std::string &name) {
  if (name.empty()) return nullptr;
  snd_mixer_selem_id_t *id;
  snd_mixer_selem_id_alloca(&id);
  snd_mixer_selem_id_set_name(id, name.c_str());
  snd_mixer_selem_id_set_index(id, 0);
  snd_mixer_elem_t *e = snd_mixer_find_selem(snd.mixer, id);
  return e && snd_mixer_selem_has_playback_volume(e) ? e : nullptr;
}

// The chosen control of ctrl.conf, "Master", "PCM", else the first with a
// playback volume.
snd_mixer_elem_t *sound_element_find() {
  for (const std::string &name : {ctrl_conf_control(ctrl_conf_path()), std::string("Master"), std::string("PCM")})
    if (snd_mixer_elem_t *e = element_named(name)) return e;
  for (snd_mixer_elem_t *e = snd_mixer_first_elem(snd.mixer); e; e = snd_mixer_elem_next(e))
    if (snd_mixer_selem_has_playback_volume(e)) return e;
  return nullptr;
}

gboolean sound_events(GIOChannel *, GIOCondition cond, gpointer data) {
  if (cond & (G_IO_HUP | G_IO_ERR | G_IO_NVAL)) {
    snd.watches[GPOINTER_TO_INT(data)] = 0;
    g_idle_add(mixer_lost, nullptr);
    return G_SOURCE_REMOVE;
  }
  if (snd.mixer) snd_mixer_handle_events(snd.mixer);
  status_icons_update();
  return G_SOURCE_CONTINUE;
}

void mixer_watches_add() {
  struct pollfd fds[MIXER_WATCH_MAX];
  int n = snd_mixer_poll_descriptors(snd.mixer, fds, MIXER_WATCH_MAX);
  for (int i = 0; i < n; i++) {
    GIOChannel *ch = g_io_channel_unix_new(fds[i].fd);
    snd.watches[i] = g_io_add_watch(ch, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR | G_IO_NVAL),
                                    sound_events, GINT_TO_POINTER(i));
    g_io_channel_unref(ch);
  }
}

void sound_open() {
  mixer_close();
  if (snd_mixer_open(&snd.mixer, 0) < 0) {
    snd.mixer = nullptr;
    return mixer_failed();
  }
  if (snd_mixer_attach(snd.mixer, "default") < 0 || snd_mixer_selem_register(snd.mixer, nullptr, nullptr) < 0 ||
      snd_mixer_load(snd.mixer) < 0)
    return mixer_failed();
  snd.elem = sound_element_find();
  if (!snd.elem) return mixer_failed();
  mixer_watches_add();
  diag_debug("sound: %s", snd_mixer_selem_get_name(snd.elem));
  status_icons_update();
}

SoundLevel alsa_state_read() {
  SoundLevel s;
  if (!snd.elem) return s;
  long min = 0, max = 0, raw = 0;
  snd_mixer_selem_get_playback_volume_range(snd.elem, &min, &max);
  snd_mixer_selem_get_playback_volume(snd.elem, SND_MIXER_SCHN_FRONT_LEFT, &raw);
  int on = 1;
  if (snd_mixer_selem_has_playback_switch(snd.elem))
    snd_mixer_selem_get_playback_switch(snd.elem, SND_MIXER_SCHN_FRONT_LEFT, &on);
  s.available = true;
  s.volume = alsa_percent(raw, min, max);
  s.muted = !on || s.volume == 0;
  return s;
}

void alsa_set_volume(int volume, bool on) {
  long min = 0, max = 0;
  snd_mixer_selem_get_playback_volume_range(snd.elem, &min, &max);
  snd_mixer_selem_set_playback_volume_all(snd.elem, alsa_raw(volume, min, max));
  if (snd_mixer_selem_has_playback_switch(snd.elem)) snd_mixer_selem_set_playback_switch_all(snd.elem, on);
}

// PulseAudio

// The default sink's volume and mute; nullopt when pactl cannot tell.
std::optional<SoundLevel> pactl_read_state() {
  std::optional<std::string> info = spawn_capture({"pactl", "info"});
  std::string sink = info ? pactl_info_sink(*info) : "";
  if (sink.empty()) return std::nullopt;
  std::optional<std::string> sinks = spawn_capture({"pactl", "list", "sinks"});
  return sinks ? pactl_sinks_read(*sinks, sink) : std::nullopt;
}

void child_die_with_parent(gpointer) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
}

gboolean pactl_changed(gpointer) {
  snd.pulse_timer = 0;
  std::optional<SoundLevel> s = snd.pactl_pid ? pactl_read_state() : std::nullopt;
  snd.pulse_active = s.has_value();
  if (s) {
    snd.pulse = *s;
    diag_debug("sound: PulseAudio %d%%%s", s->volume, s->muted ? " muted" : "");
  }
  status_icons_update();
  return G_SOURCE_REMOVE;
}

gboolean pactl_read(GIOChannel *ch, GIOCondition cond, gpointer) {
  GIOStatus st = G_IO_STATUS_NORMAL;
  while (cond & G_IO_IN) {
    char *line = nullptr;
    st = g_io_channel_read_line(ch, &line, nullptr, nullptr, nullptr);
    if (st != G_IO_STATUS_NORMAL) break;
    if (pactl_event_line(line) && !snd.pulse_timer)
      snd.pulse_timer = g_timeout_add(PULSE_SETTLE_MS, pactl_changed, nullptr);
    g_free(line);
  }
  if (st == G_IO_STATUS_EOF || st == G_IO_STATUS_ERROR || (cond & (G_IO_HUP | G_IO_ERR))) {
    snd.pactl_out_watch = 0;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void pactl_gone(GPid pid, gint, gpointer) {
  diag_debug("sound: PulseAudio gone, back to ALSA");
  g_spawn_close_pid(pid);
  snd.pactl_pid = 0;
  snd.pulse_active = false;
  if (snd.pactl_out_watch) g_source_remove(snd.pactl_out_watch);
  snd.pactl_out_watch = 0;
  status_icons_update();
}

// Untranslated output, since the reader matches pactl's English labels.
char **c_locale_environ() {
  return g_environ_setenv(g_get_environ(), "LC_ALL", "C", TRUE);
}

void pactl_watch() {
  if (snd.pactl_pid) return;
  std::optional<SoundLevel> s = pactl_read_state();
  if (!s) return;
  const char *argv[] = {"pactl", "subscribe", nullptr};
  char **envp = c_locale_environ();
  GPid pid = 0;
  int out = -1;
  gboolean started = g_spawn_async_with_pipes(
      nullptr, const_cast<char **>(argv), envp,
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL),
      child_die_with_parent, nullptr, &pid, nullptr, &out, nullptr, nullptr);
  g_strfreev(envp);
  if (!started) return;
  snd.pactl_pid = pid;
  snd.pulse = *s;
  GIOChannel *ch = g_io_channel_unix_new(out);
  g_io_channel_set_close_on_unref(ch, TRUE);
  g_io_channel_set_encoding(ch, nullptr, nullptr);
  g_io_channel_set_flags(ch, G_IO_FLAG_NONBLOCK, nullptr);
  snd.pactl_out_watch =
      g_io_add_watch(ch, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), pactl_read, nullptr);
  g_io_channel_unref(ch);
  g_child_watch_add(pid, pactl_gone, nullptr);
  snd.pulse_active = true;
  diag_debug("sound: PulseAudio");
  status_icons_update();
}

void sound_set_volume(int volume, bool on) {
  volume = std::clamp(volume, 0, 100);
  if (snd.pulse_active) {
    panel_spawn(pactl_volume_command(volume, on).c_str());
    snd.pulse.volume = volume;
    snd.pulse.muted = !on;
  } else if (snd.elem) {
    alsa_set_volume(volume, on);
  }
  status_icons_update();
}

bool sound_available() {
  return snd.pulse_active || snd.elem;
}

}  // namespace

void mixer_open() {
  sound_open();
  if (process_running("pulseaudio")) pactl_watch();
}

void sound_poll() {
  if (snd.pactl_pid) return;
  if (++snd.poll_count % PULSE_POLL_EVERY == 0 && process_running("pulseaudio")) pactl_watch();
}

SoundLevel sound_state_read() {
  if (!snd.pulse_active) return alsa_state_read();
  return {true, snd.pulse.volume, snd.pulse.muted || snd.pulse.volume == 0};
}

gboolean volume_scroll(GtkWidget *, GdkEventScroll *event, gpointer) {
  int step = 0;
  if (event->direction == GDK_SCROLL_UP) step = 1;
  if (event->direction == GDK_SCROLL_DOWN) step = -1;
  // The volume grows as the wheel goes up, against the delta.
  if (event->direction == GDK_SCROLL_SMOOTH) step = scroll_accumulate(&snd.scroll_acc, -event->delta_y);
  if (step && sound_available()) {
    VolumeSet v = volume_step(sound_state_read(), step);
    sound_set_volume(v.volume, v.on);
  }
  return TRUE;
}

gboolean mute_click(GtkWidget *, GdkEventButton *event, gpointer) {
  if (event->type != GDK_BUTTON_PRESS || event->button != 2 || !sound_available()) return FALSE;
  VolumeSet v = mute_toggle(sound_state_read());
  sound_set_volume(v.volume, v.on);
  return TRUE;
}
