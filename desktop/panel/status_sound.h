// The sound side of the status indicators: the ALSA mixer, PulseAudio
// followed through pactl, and the status button's volume handlers.
#pragma once

#include <gtk/gtk.h>

#include "status_logic.h"

// The status poll's first step: every fifth poll without a pactl child,
// follow PulseAudio when its daemon runs.
void sound_poll();
SoundLevel sound_state_read();

gboolean volume_scroll(GtkWidget *, GdkEventScroll *event, gpointer);
gboolean mute_click(GtkWidget *, GdkEventButton *event, gpointer);
