/*
 * Shows the volume, the mute switch and the names of the sound cards, and sends the user's changes
 * to the back end. sound_page_new builds the widgets and attaches their shared state to the outer
 * widget, where sound_page_refresh finds it and sends two queries; on_volume and on_devices put
 * the replies into the widgets. Changes go the other way, through on_volume_moved and on_mute. The
 * updating_switch flag separates the two directions, so that a mute state just read is not sent
 * back as a command.
 */
#include "sound.h"

#include <glib/gi18n-lib.h>

#include "kit.h"
#include "pages.h"

struct SoundPage {
  SettingsWindow *win;
  GtkWidget *icon, *title;
  GtkWidget *volume, *mute;
  GtkWidget *cards;
  // True only while on_volume sets the switch from a reply.
  bool updating_switch;
};

// Muting wins over the level. With sound on, 0 gives the muted icon, 33 the low one and 34 the
// full one.
const char *sound_icon(int percent, bool muted) {
  if (muted || percent == 0) return "ombel-sound-muted";
  return percent > 33 ? "ombel-sound" : "ombel-sound-low";
}

std::string sound_title(int percent, bool muted) {
  return muted ? std::string(_("Sound off")) : text_printf(_("Volume %d%%"), percent);
}

// One name per line, skipping unnamed devices. Null, a reply that is no array and a list without
// names all give the "not detected" text.
std::string sound_cards_text(const JsonNode *devices) {
  std::string text;
  for (size_t i = 0; json_is_array(devices) && i < devices->array.count; i++) {
    const char *name = json_get_string(devices->array.items[i], "name");
    if (!name) continue;
    if (!text.empty()) text += '\n';
    text += name;
  }
  return text.empty() ? _("No sound card detected.") : text;
}

namespace {

SoundPage *page_state(GtkWidget *page) { return static_cast<SoundPage *>(g_object_get_data(G_OBJECT(page), "state")); }

void on_volume(BackendResult *result, void *data) {
  auto *page = static_cast<SoundPage *>(data);
  bool ok = result->exit_code == 0;
  // Also turns the controls back on when a later query succeeds after a failed one.
  gtk_widget_set_sensitive(page->volume, ok);
  gtk_widget_set_sensitive(page->mute, ok);
  if (!ok) {
    gtk_label_set_text(GTK_LABEL(page->title), _("No sound control found"));
    show_backend_error(page->win, result);
    return;
  }
  // The cast drops any fraction, so 49.8 is shown as 49.
  int percent = static_cast<int>(json_get_number(result->json, "percent", 0));
  bool muted = json_get_bool(result->json, "muted");
  gtk_label_set_text(GTK_LABEL(page->title), sound_title(percent, muted).c_str());
  gtk_image_set_from_icon_name(GTK_IMAGE(page->icon), sound_icon(percent, muted), GTK_ICON_SIZE_DIALOG);
  percent_slider_set(page->volume, percent);
  // Setting the switch emits notify::active at once, inside the call, so the flag has to surround
  // it.
  page->updating_switch = true;
  gtk_switch_set_active(GTK_SWITCH(page->mute), muted);
  page->updating_switch = false;
}

void on_devices(BackendResult *result, void *data) {
  auto *page = static_cast<SoundPage *>(data);
  // A failed query reads as no card, without an error message.
  gtk_label_set_text(GTK_LABEL(page->cards), sound_cards_text(result->exit_code == 0 ? result->json : nullptr).c_str());
}

// The switch means silence: active sends "on" to mute.
void on_mute(GObject *, GParamSpec *, gpointer data) {
  auto *page = static_cast<SoundPage *>(data);
  if (page->updating_switch) return;
  const char *words[] = {"audio", "mute", gtk_switch_get_active(GTK_SWITCH(page->mute)) ? "on" : "off", nullptr};
  run_action(page->win, words, nullptr, nullptr);
}

void on_volume_moved(int value, void *data) {
  // Held in a variable because words keeps a pointer into it during the call.
  std::string n = text_printf("%d", value);
  const char *words[] = {"audio", "set", n.c_str(), nullptr};
  run_action(static_cast<SoundPage *>(data)->win, words, nullptr, nullptr);
}

GtkWidget *mute_line_new(SoundPage *page) {
  GtkWidget *line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_set_margin_top(line, 8);
  GtkWidget *label = wrap_label_new(_("Turn the sound off"), false);
  gtk_widget_set_hexpand(label, TRUE);
  page->mute = gtk_switch_new();
  gtk_widget_set_valign(page->mute, GTK_ALIGN_CENTER);
  g_signal_connect(page->mute, "notify::active", G_CALLBACK(on_mute), page);
  gtk_box_pack_start(GTK_BOX(line), label, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(line), page->mute, FALSE, FALSE, 0);
  return line;
}

}  // namespace

GtkWidget *sound_page_new(SettingsWindow *win) {
  auto *page = g_new0(SoundPage, 1);
  page->win = win;
  GtkWidget *outer = nullptr;
  GtkWidget *box = page_box_new(&outer);
  PageHeader h = page_header_new("ombel-sound", _("Sound"), false);
  page->icon = h.icon;
  page->title = h.title;
  gtk_box_pack_start(GTK_BOX(box), h.box, FALSE, FALSE, 0);
  section_label_add(box, _("Volume"));
  page->volume = percent_slider_new(on_volume_moved, page);
  gtk_box_pack_start(GTK_BOX(box), page->volume, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), mute_line_new(page), FALSE, FALSE, 0);
  section_label_add(box, _("Sound card"));
  page->cards = wrap_label_new("", false);
  gtk_style_context_add_class(gtk_widget_get_style_context(page->cards), "dim");
  gtk_box_pack_start(GTK_BOX(box), page->cards, FALSE, FALSE, 0);
  g_object_set_data(G_OBJECT(outer), "state", page);
  return outer;
}

// The replies may come in either order, as each fills different widgets.
void sound_page_refresh(GtkWidget *widget) {
  SoundPage *page = page_state(widget);
  backend_query("audio", "get", on_volume, page);
  backend_query("audio", "devices", on_devices, page);
}
