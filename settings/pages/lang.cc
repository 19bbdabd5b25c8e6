// The language and keyboard page: the locale and the keyboard layout as the
// back end reports them, and changing both through choosers.
#include "lang.h"

#include <glib/gi18n-lib.h>

#include <cstring>

#include "kit.h"
#include "pages.h"

struct LanguagePage {
  SettingsWindow *win;
  GtkWidget *language_value, *language_change;
  GtkWidget *keyboard_value, *keyboard_change;
  char *language;
  char *layout;
  char *variant;
};

namespace {

struct NameRow {
  const char *code, *name;
};

const NameRow language_names[] = {
    {"ar", "العربية"},       {"bg", "Български"},
    {"ca", "Català"},        {"cs", "Čeština"},
    {"da", "Dansk"},         {"de", "Deutsch"},
    {"el", "Ελληνικά"},      {"en", "English"},
    {"eo", "Esperanto"},     {"es", "Español"},
    {"et", "Eesti"},         {"eu", "Euskara"},
    {"fa", "فارسی"},         {"fi", "Suomi"},
    {"fr", "Français"},      {"ga", "Gaeilge"},
    {"gl", "Galego"},        {"he", "עברית"},
    {"hi", "हिन्दी"},         {"hr", "Hrvatski"},
    {"hu", "Magyar"},        {"id", "Bahasa Indonesia"},
    {"is", "Íslenska"},      {"it", "Italiano"},
    {"ja", "日本語"},        {"ko", "한국어"},
    {"lt", "Lietuvių"},      {"lv", "Latviešu"},
    {"nb", "Norsk bokmål"},  {"nl", "Nederlands"},
    {"nn", "Norsk nynorsk"}, {"pl", "Polski"},
    {"pt", "Português"},     {"ro", "Română"},
    {"ru", "Русский"},       {"sk", "Slovenčina"},
    {"sl", "Slovenščina"},   {"sq", "Shqip"},
    {"sr", "Српски"},        {"sv", "Svenska"},
    {"th", "ไทย"},           {"tr", "Türkçe"},
    {"uk", "Українська"},    {"vi", "Tiếng Việt"},
    {"zh", "中文"},
};

const NameRow country_names[] = {
    {"AR", N_("Argentina")},      {"AT", N_("Austria")},     {"AU", N_("Australia")},
    {"BE", N_("Belgium")},        {"BR", N_("Brazil")},      {"CA", N_("Canada")},
    {"CH", N_("Switzerland")},    {"CL", N_("Chile")},       {"CN", N_("China")},
    {"CO", N_("Colombia")},       {"CZ", N_("Czechia")},     {"DE", N_("Germany")},
    {"DK", N_("Denmark")},        {"DZ", N_("Algeria")},     {"EG", N_("Egypt")},
    {"ES", N_("Spain")},          {"FI", N_("Finland")},     {"FR", N_("France")},
    {"GB", N_("United Kingdom")}, {"GR", N_("Greece")},      {"HK", N_("Hong Kong")},
    {"IE", N_("Ireland")},        {"IN", N_("India")},       {"IT", N_("Italy")},
    {"JP", N_("Japan")},          {"KR", N_("South Korea")}, {"LU", N_("Luxembourg")},
    {"MA", N_("Morocco")},        {"MX", N_("Mexico")},      {"NL", N_("Netherlands")},
    {"NO", N_("Norway")},         {"NZ", N_("New Zealand")}, {"PE", N_("Peru")},
    {"PL", N_("Poland")},         {"PT", N_("Portugal")},    {"RU", N_("Russia")},
    {"SE", N_("Sweden")},         {"SN", N_("Senegal")},     {"TN", N_("Tunisia")},
    {"TR", N_("Turkey")},         {"TW", N_("Taiwan")},      {"UA", N_("Ukraine")},
    {"US", N_("United States")},  {"VE", N_("Venezuela")},   {"ZA", N_("South Africa")},
};

template <size_t N>
const char *name_lookup(const NameRow (&table)[N], const std::string &code) {
  for (const NameRow &row : table)
    if (code == row.code) return row.name;
  return nullptr;
}

}  // namespace

std::string locale_display_name(const char *code) {
  std::string text = code ? code : "";
  size_t language_end = text.find_first_of("_.@");
  const char *native = name_lookup(language_names, text.substr(0, language_end));
  if (!native) return text;
  if (language_end == std::string::npos || text[language_end] != '_') return native;
  std::string country = text.substr(language_end + 1);
  country = country.substr(0, country.find_first_of(".@"));
  const char *name = name_lookup(country_names, country);
  return text_printf("%s (%s)", native, name ? _(name) : country.c_str());
}

std::string locale_language_code(const char *lang) {
  std::string code = lang ? lang : "";
  return code.substr(0, code.find_first_of(".@"));
}

const JsonNode *keyboard_entry_find(const JsonNode *list, const char *code) {
  for (size_t i = 0; json_is_array(list) && code && i < list->array.count; i++)
    if (g_strcmp0(json_get_string(list->array.items[i], "code"), code) == 0) return list->array.items[i];
  return nullptr;
}

std::string keyboard_label_text(const char *description, const char *fallback) {
  if (description && *description) return dgettext("xkeyboard-config", description);
  return fallback && *fallback ? fallback : _("Unknown");
}

std::string keyboard_current_id(const char *layout, const char *variant, const JsonNode *list) {
  std::string current = layout ? layout : "";
  if (!variant || !*variant) return current;
  std::string combined = current + ":" + variant;
  return keyboard_entry_find(list, combined.c_str()) ? combined : current;
}

namespace {

LanguagePage *page_state(GtkWidget *page) {
  return static_cast<LanguagePage *>(g_object_get_data(G_OBJECT(page), "state"));
}

void text_replace(char **field, const char *text) {
  g_free(*field);
  *field = g_strdup(text);
}

void locale_get_done(BackendResult *result, void *data) {
  auto *page = static_cast<LanguagePage *>(data);
  const char *lang = json_get_string(result->json, "lang");
  text_replace(&page->language, lang ? locale_language_code(lang).c_str() : nullptr);
  std::string label = lang ? locale_display_name(page->language) : _("Unknown");
  gtk_label_set_text(GTK_LABEL(page->language_value), label.c_str());
}

void keyboard_label_set(LanguagePage *page, const char *description) {
  gtk_label_set_text(GTK_LABEL(page->keyboard_value), keyboard_label_text(description, page->layout).c_str());
}

void keyboard_describe_done(BackendResult *result, void *data) {
  auto *page = static_cast<LanguagePage *>(data);
  const char *code = page->variant && *page->variant ? page->variant : page->layout;
  const JsonNode *entry = keyboard_entry_find(result->json, code);
  if (entry) keyboard_label_set(page, json_get_string(entry, "description"));
}

void keyboard_get_done(BackendResult *result, void *data) {
  auto *page = static_cast<LanguagePage *>(data);
  text_replace(&page->layout, json_get_string(result->json, "layout"));
  text_replace(&page->variant, json_get_string(result->json, "variant"));
  const char *layout = page->layout && *page->layout ? page->layout : nullptr;
  gtk_label_set_text(GTK_LABEL(page->keyboard_value), layout ? layout : _("Unknown"));
  if (!layout) return;
  bool with_variant = page->variant && *page->variant;
  const char *words[] = {"keyboard", "xkb", "list", with_variant ? layout : nullptr, nullptr};
  backend_run(words, nullptr, false, keyboard_describe_done, page);
}

// The chooser over the ids and labels; the chosen id (g_free) or null.
char *choices_run(LanguagePage *page, const char *title, const std::vector<std::string> &ids,
                  const std::vector<std::string> &labels, const char *current) {
  std::vector<const char *> id_ptrs = c_words(ids), label_ptrs = c_words(labels);
  return chooser_dialog_run(settings_window(page->win), title, id_ptrs.data(), label_ptrs.data(),
                            static_cast<int>(ids.size()), current);
}

void locale_list_done(BackendResult *result, void *data) {
  auto *page = static_cast<LanguagePage *>(data);
  gtk_widget_set_sensitive(page->language_change, TRUE);
  if (result->exit_code != 0) return show_backend_error(page->win, result);
  std::vector<std::string> ids, labels;
  const JsonNode *list = result->json;
  for (size_t i = 0; json_is_array(list) && i < list->array.count; i++) {
    const JsonNode *item = list->array.items[i];
    if (item->type != JSON_STRING) continue;
    std::string name = locale_display_name(item->string);
    if (name == item->string) continue;
    ids.push_back(item->string);
    labels.push_back(name);
  }
  char *chosen = choices_run(page, _("Language"), ids, labels, page->language);
  if (chosen && g_strcmp0(chosen, page->language) != 0) {
    std::string code = text_printf("%s.UTF-8", chosen);
    const char *words[] = {"locale", "set", code.c_str(), nullptr};
    run_action(page->win, words, nullptr, _("Done. The new language applies at the next login."));
  }
  g_free(chosen);
}

void language_change_clicked(GtkButton *, gpointer data) {
  auto *page = static_cast<LanguagePage *>(data);
  if (!require_unlock(page->win)) return;
  gtk_widget_set_sensitive(page->language_change, FALSE);
  backend_query("locale", "list", locale_list_done, page);
}

// The elements with a code, labelled with their translated description.
char *keyboard_chooser_run(LanguagePage *page, const char *title, const JsonNode *list, bool with_standard,
                           const char *current) {
  std::vector<std::string> ids, labels;
  if (with_standard) {
    ids.push_back("");
    labels.push_back(_("Standard"));
  }
  for (size_t i = 0; json_is_array(list) && i < list->array.count; i++) {
    const char *code = json_get_string(list->array.items[i], "code");
    if (!code) continue;
    ids.push_back(code);
    labels.push_back(keyboard_label_text(json_get_string(list->array.items[i], "description"), code));
  }
  return choices_run(page, title, ids, labels, current);
}

void keyboard_set(LanguagePage *page, const char *layout, const char *variant) {
  bool with_variant = variant && *variant;
  const char *words[] = {"keyboard", "xkb", "set", layout, with_variant ? variant : nullptr, nullptr};
  run_action(page->win, words, nullptr, _("Keyboard layout changed."));
}

struct VariantAsk {
  LanguagePage *page;
  char *layout;
};

void keyboard_variants_done(BackendResult *result, void *data) {
  auto *ask = static_cast<VariantAsk *>(data);
  LanguagePage *page = ask->page;
  gtk_widget_set_sensitive(page->keyboard_change, TRUE);
  const JsonNode *list = result->json;
  bool ask_variant = result->exit_code == 0 && json_is_array(list) && list->array.count > 0;
  char *variant = nullptr;
  if (ask_variant) {
    bool same = g_strcmp0(ask->layout, page->layout) == 0;
    const char *current = same && page->variant ? page->variant : "";
    variant = keyboard_chooser_run(page, _("Keyboard variant"), list, true, current);
  }
  if (!ask_variant || variant) keyboard_set(page, ask->layout, variant);
  g_free(variant);
  g_free(ask->layout);
  g_free(ask);
}

void keyboard_layouts_done(BackendResult *result, void *data) {
  auto *page = static_cast<LanguagePage *>(data);
  if (result->exit_code != 0) {
    gtk_widget_set_sensitive(page->keyboard_change, TRUE);
    return show_backend_error(page->win, result);
  }
  std::string current = keyboard_current_id(page->layout, page->variant, result->json);
  char *chosen = keyboard_chooser_run(page, _("Keyboard layout"), result->json, false, current.c_str());
  if (!chosen || strchr(chosen, ':')) {
    gtk_widget_set_sensitive(page->keyboard_change, TRUE);
    if (chosen) keyboard_set(page, chosen, nullptr);
    return g_free(chosen);
  }
  auto *ask = g_new0(VariantAsk, 1);
  ask->page = page;
  ask->layout = chosen;
  const char *words[] = {"keyboard", "xkb", "list", chosen, nullptr};
  backend_run(words, nullptr, false, keyboard_variants_done, ask);
}

void keyboard_change_clicked(GtkButton *, gpointer data) {
  auto *page = static_cast<LanguagePage *>(data);
  if (!require_unlock(page->win)) return;
  gtk_widget_set_sensitive(page->keyboard_change, FALSE);
  const char *words[] = {"keyboard", "xkb", "list", nullptr};
  backend_run(words, nullptr, false, keyboard_layouts_done, page);
}

// A row of the title, the value label and a "Change..." button.
GtkWidget *setting_row_add(GtkWidget *list, const char *title, GtkWidget **value, GCallback clicked,
                           LanguagePage *page) {
  GtkWidget *button = button_with_handler(_("Change..."), clicked, page);
  GtkWidget *end = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  *value = gtk_label_new("");
  gtk_box_pack_start(GTK_BOX(end), *value, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(end), button, FALSE, FALSE, 0);
  GtkWidget *row = list_row_new(nullptr, title, nullptr, end);
  gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), FALSE);
  gtk_container_add(GTK_CONTAINER(list), row);
  return button;
}

}  // namespace

GtkWidget *language_page_new(SettingsWindow *win) {
  auto *page = g_new0(LanguagePage, 1);
  page->win = win;
  GtkWidget *outer = nullptr;
  GtkWidget *box = page_box_new(&outer);
  section_label_add(box, _("Language"));
  page->language_change = setting_row_add(framed_list_add(box), _("Language of menus and windows"),
                                          &page->language_value, G_CALLBACK(language_change_clicked), page);
  section_label_add(box, _("Keyboard"));
  page->keyboard_change = setting_row_add(framed_list_add(box), _("Keyboard layout"), &page->keyboard_value,
                                          G_CALLBACK(keyboard_change_clicked), page);
  g_object_set_data(G_OBJECT(outer), "state", page);
  return outer;
}

void language_page_refresh(GtkWidget *widget) {
  LanguagePage *page = page_state(widget);
  backend_query("locale", "get", locale_get_done, page);
  const char *words[] = {"keyboard", "xkb", nullptr};
  backend_run(words, nullptr, false, keyboard_get_done, page);
}
