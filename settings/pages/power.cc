// The battery page: charge, state and health, the energy mode, and the
// computer's sleep, restart and shut-down.
#include <glib/gi18n-lib.h>

#include <cstring>

#include "kit.h"
#include "pages.h"
#include "power.h"

struct EnergyPage {
  SettingsWindow *win;
  GtkWidget *icon, *title, *subtitle;
  GtkWidget *level, *health;
  GtkWidget *mode_title, *mode_box, *mode_choice;
  char *governors[3];
};

const EnergyMode energy_modes[3] = {
    {"save", N_("Save energy"), {"powersave", "conservative"}},
    {"balanced", N_("Balanced"), {"schedutil", "ondemand"}},
    {"perf", N_("Performance"), {"performance", nullptr}},
};

namespace {

const JsonNode *first_battery(const JsonNode *status) {
  const JsonNode *batteries = json_object_get(status, "batteries");
  return json_is_array(batteries) && batteries->array.count ? batteries->array.items[0] : nullptr;
}

bool number_member(const JsonNode *node, const char *key, int *value) {
  const JsonNode *member = json_object_get(node, key);
  if (!member || member->type != JSON_NUMBER) return false;
  *value = static_cast<int>(member->number);
  return true;
}

std::string battery_subtitle(const JsonNode *status, const JsonNode *battery) {
  const char *state = json_get_string(battery, "status");
  int minutes = 0;
  bool timed = number_member(battery, "minutes_left", &minutes);
  if (g_strcmp0(state, "Charging") == 0)
    return timed ? text_printf(_("Charging, full in %d min"), minutes) : std::string(_("Charging"));
  if (g_strcmp0(state, "Full") == 0) return _("Fully charged");
  if (json_get_bool(status, "ac_online")) return _("Plugged in, not charging");
  if (timed)
    return minutes < 60 ? text_printf(_("%d min left"), minutes)
                        : text_printf(_("%d h %02d left"), minutes / 60, minutes % 60);
  return _("On battery");
}

}  // namespace

BatteryView battery_view(const JsonNode *status) {
  BatteryView v{};
  const JsonNode *battery = first_battery(status);
  if (!battery) {
    v.title = _("Plugged in");
    v.subtitle = _("This computer has no battery.");
    v.icon = "ombel-plug";
    return v;
  }
  v.battery = true;
  v.level = static_cast<int>(json_get_number(battery, "capacity", 0));
  v.title = text_printf(_("Battery %d%%"), v.level);
  v.subtitle = battery_subtitle(status, battery);
  v.icon = v.level < 15 ? "ombel-battery-caution" : v.level > 39 ? "ombel-battery" : "ombel-battery-low";
  if (json_object_get(battery, "health")) {
    v.health_shown = true;
    v.health = text_printf(_("Battery health: %d%% of its original capacity"),
                           static_cast<int>(json_get_number(battery, "health", 0)));
  }
  return v;
}

std::vector<std::string> energy_mode_governors(const JsonNode *offered) {
  std::vector<std::string> chosen;
  for (const EnergyMode &mode : energy_modes) {
    std::string found;
    for (const char *governor : mode.governors)
      for (size_t i = 0; governor && found.empty() && json_is_array(offered) && i < offered->array.count; i++)
        if (offered->array.items[i]->type == JSON_STRING && strcmp(offered->array.items[i]->string, governor) == 0)
          found = governor;
    chosen.push_back(found);
  }
  return chosen;
}

int energy_mode_of(const std::vector<std::string> &governors, const char *current) {
  for (size_t i = 0; current && i < governors.size(); i++)
    if (!governors[i].empty() && governors[i] == current) return static_cast<int>(i);
  return -1;
}

bool cpuinfo_names_hypervisor(const char *cpuinfo) { return cpuinfo && strstr(cpuinfo, " hypervisor"); }

namespace {

EnergyPage *page_state(GtkWidget *page) { return static_cast<EnergyPage *>(g_object_get_data(G_OBJECT(page), "state")); }

std::vector<std::string> page_governors(const EnergyPage *page) {
  std::vector<std::string> out;
  for (const char *g : page->governors) out.push_back(g ? g : "");
  return out;
}

void on_status(BackendResult *result, void *data) {
  auto *page = static_cast<EnergyPage *>(data);
  if (result->exit_code != 0) return show_backend_error(page->win, result);
  BatteryView v = battery_view(result->json);
  gtk_widget_set_visible(page->level, v.battery);
  gtk_widget_set_visible(page->health, v.health_shown);
  gtk_label_set_text(GTK_LABEL(page->title), v.title.c_str());
  gtk_label_set_text(GTK_LABEL(page->subtitle), v.subtitle.c_str());
  gtk_image_set_from_icon_name(GTK_IMAGE(page->icon), v.icon, GTK_ICON_SIZE_DIALOG);
  if (v.battery) gtk_level_bar_set_value(GTK_LEVEL_BAR(page->level), v.level);
  if (v.health_shown) gtk_label_set_text(GTK_LABEL(page->health), v.health.c_str());
}

void on_governor(BackendResult *result, void *data) {
  auto *page = static_cast<EnergyPage *>(data);
  if (!page->mode_choice) return;
  int mode = energy_mode_of(page_governors(page), result->exit_code == 0 ? json_get_string(result->json, "governor") : nullptr);
  choice_buttons_set(page->mode_choice, mode < 0 ? nullptr : energy_modes[mode].id);
}

void query_governor(EnergyPage *page) {
  const char *words[] = {"power", "governor", "get", nullptr};
  backend_run(words, nullptr, false, on_governor, page);
}

void on_mode_chosen(const char *id, void *data) {
  auto *page = static_cast<EnergyPage *>(data);
  for (size_t i = 0; i < G_N_ELEMENTS(energy_modes); i++)
    if (strcmp(energy_modes[i].id, id) == 0 && page->governors[i]) {
      const char *words[] = {"power", "governor", "set", page->governors[i], nullptr};
      run_action(page->win, words, nullptr, nullptr);
    }
}

void make_mode_choice(EnergyPage *page, const std::vector<std::string> &governors) {
  const char *ids[4] = {};
  const char *labels[3] = {};
  int offered = 0;
  for (size_t i = 0; i < governors.size(); i++) {
    if (governors[i].empty()) continue;
    page->governors[i] = g_strdup(governors[i].c_str());
    ids[offered] = energy_modes[i].id;
    labels[offered++] = _(energy_modes[i].label);
  }
  page->mode_choice = choice_buttons_new(ids, labels, on_mode_chosen, page);
  gtk_box_pack_start(GTK_BOX(page->mode_box), page->mode_choice, FALSE, FALSE, 0);
  gtk_widget_show_all(page->mode_choice);
  gtk_widget_show(page->mode_title);
}

void on_governor_list(BackendResult *result, void *data) {
  auto *page = static_cast<EnergyPage *>(data);
  if (page->mode_choice || result->exit_code != 0) return;
  std::vector<std::string> governors = energy_mode_governors(result->json);
  int offered = 0;
  for (const std::string &g : governors) offered += !g.empty();
  if (offered < 2) return;
  make_mode_choice(page, governors);
  query_governor(page);
}

struct PowerButton {
  const char *label, *icon, *word;
};
const PowerButton power_buttons[] = {{N_("Sleep"), "media-playback-pause", "suspend"},
                                     {N_("Restart"), "view-refresh", "reboot"},
                                     {N_("Shut down"), "system-shutdown", "poweroff"}};

bool confirm_power(EnergyPage *page, const char *word) {
  if (strcmp(word, "reboot") == 0)
    return confirm_dialog_run(settings_window(page->win), _("Restart the computer?"),
                              _("Save your work first: open programs will be closed."), _("Restart"), true);
  if (strcmp(word, "poweroff") == 0)
    return confirm_dialog_run(settings_window(page->win), _("Shut down the computer?"),
                              _("Save your work first: open programs will be closed."), _("Shut down"), true);
  return true;
}

void on_power_clicked(GtkButton *button, gpointer data) {
  auto *page = static_cast<EnergyPage *>(data);
  auto *word = static_cast<const char *>(g_object_get_data(G_OBJECT(button), "word"));
  if (!require_unlock(page->win) || !confirm_power(page, word)) return;
  const char *words[] = {"power", word, nullptr};
  run_action(page->win, words, nullptr, nullptr);
}

bool running_in_vm() {
  char *cpuinfo = nullptr;
  if (!g_file_get_contents("/proc/cpuinfo", &cpuinfo, nullptr, nullptr)) return false;
  bool vm = cpuinfo_names_hypervisor(cpuinfo);
  g_free(cpuinfo);
  return vm;
}

GtkWidget *power_buttons_new(EnergyPage *page) {
  GtkWidget *line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  for (const PowerButton &b : power_buttons) {
    GtkWidget *button = gtk_button_new_with_label(_(b.label));
    gtk_button_set_image(GTK_BUTTON(button), gtk_image_new_from_icon_name(b.icon, GTK_ICON_SIZE_BUTTON));
    gtk_button_set_always_show_image(GTK_BUTTON(button), TRUE);
    g_object_set_data(G_OBJECT(button), "word", const_cast<char *>(b.word));
    g_signal_connect(button, "clicked", G_CALLBACK(on_power_clicked), page);
    if (strcmp(b.word, "suspend") == 0 && running_in_vm()) {
      gtk_widget_set_sensitive(button, FALSE);
      gtk_widget_set_tooltip_text(button, _("Not available in a virtual machine: it could not wake up."));
    }
    gtk_box_pack_start(GTK_BOX(line), button, FALSE, FALSE, 0);
  }
  return line;
}

GtkWidget *level_bar_new() {
  GtkWidget *level = gtk_level_bar_new_for_interval(0, 100);
  gtk_level_bar_add_offset_value(GTK_LEVEL_BAR(level), GTK_LEVEL_BAR_OFFSET_LOW, 15);
  gtk_level_bar_add_offset_value(GTK_LEVEL_BAR(level), GTK_LEVEL_BAR_OFFSET_HIGH, 40);
  gtk_widget_set_size_request(level, -1, 12);
  return level;
}

}  // namespace

GtkWidget *energy_page_new(SettingsWindow *win) {
  auto *page = g_new0(EnergyPage, 1);
  page->win = win;
  GtkWidget *outer = nullptr;
  GtkWidget *box = page_box_new(&outer);
  PageHeader h = page_header_new("ombel-battery", _("Battery"));
  page->icon = h.icon;
  page->title = h.title;
  page->subtitle = h.subtitle;
  gtk_box_pack_start(GTK_BOX(box), h.box, FALSE, FALSE, 0);
  page->level = level_bar_new();
  gtk_box_pack_start(GTK_BOX(box), page->level, FALSE, FALSE, 4);
  page->health = wrap_label_new("", false);
  gtk_style_context_add_class(gtk_widget_get_style_context(page->health), "dim");
  gtk_box_pack_start(GTK_BOX(box), page->health, FALSE, FALSE, 0);
  page->mode_title = section_label_add(box, _("Energy mode"));
  page->mode_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), page->mode_box, FALSE, FALSE, 0);
  section_label_add(box, _("Computer"));
  gtk_box_pack_start(GTK_BOX(box), power_buttons_new(page), FALSE, FALSE, 0);
  show_alone(page->level, true);
  show_alone(page->health, true);
  show_alone(page->mode_title, false);
  g_object_set_data(G_OBJECT(outer), "state", page);
  return outer;
}

void energy_page_refresh(GtkWidget *widget) {
  EnergyPage *page = page_state(widget);
  backend_query("power", "status", on_status, page);
  if (page->mode_choice) return query_governor(page);
  const char *words[] = {"power", "governor", "list", nullptr};
  backend_run(words, nullptr, false, on_governor_list, page);
}

void energy_page_poll(GtkWidget *widget) { backend_query("power", "status", on_status, page_state(widget)); }
