// The Memory page: the desktop's own programs with their Pss, refreshed
// every 2 seconds while the page is shown.
#include <glib/gi18n.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "files.h"
#include "memory.h"
#include "ui.h"

namespace {

// What the timer and the signal handlers share: the section the rows go in, the key of the rows
// now shown, and the value label of each program. The labels belong to the list.
struct MemoryPage {
  GtkWidget *list = nullptr;
  // An empty scan has an empty key, so starting from "" would skip the first build and its "No
  // Ombel tool is running" row.
  std::string key = "\x01";  // differs from every real key
  std::map<std::string, GtkWidget *> labels;  // "" for the total
};
MemoryPage g_memory;

std::optional<std::string> env_value(const char *name) {
  const char *v = getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

GtkWidget *value_label() {
  GtkWidget *l = gtk_label_new("");
  control_kind(l, "label");
  return l;
}

void memory_rows_build(const std::vector<MemoryEntry> &entries) {
  container_clear(g_memory.list);
  // The old labels went with the rows, so their pointers must go too.
  g_memory.labels.clear();
  for (const MemoryEntry &e : entries) {
    const char *title = memory_title(e.name);
    GtkWidget *l = value_label();
    setting_row(g_memory.list, title ? _(title) : e.name.c_str(), memory_detail(e).c_str(), l);
    g_memory.labels[e.name] = l;
  }
  if (entries.empty())
    setting_row(g_memory.list, _("No Ombel tool is running"), nullptr, nullptr);
  else
    setting_row(g_memory.list, _("Total"), nullptr, g_memory.labels[""] = value_label());
  gtk_widget_show_all(g_memory.list);
}

// Needs a label for each entry, which holds because memory_refresh rebuilds the rows first
// whenever the names or counts differ.
void memory_values_set(const std::vector<MemoryEntry> &entries) {
  uint64_t sum = 0;
  for (const MemoryEntry &e : entries) {
    gtk_label_set_text(GTK_LABEL(g_memory.labels[e.name]), mib_text(e.total).c_str());
    sum += e.total;
  }
  // Without entries no total label was made, so there is nothing to fill.
  if (entries.empty()) return;
  std::string total = memory_total_text(sum, meminfo_total(read_file("/proc/meminfo").value_or("")));
  gchar *markup = g_markup_printf_escaped("<b>%s</b>", total.c_str());
  gtk_label_set_markup(GTK_LABEL(g_memory.labels[""]), markup);
  g_free(markup);
}

void memory_refresh() {
  PrefsUi &ui = prefs_ui();
  // The timer keeps running while the page is hidden; these two tests spare it the walk through
  // /proc.
  if (!ui.window || !gtk_widget_get_mapped(ui.window)) return;
  if (g_strcmp0(gtk_stack_get_visible_child_name(GTK_STACK(ui.stack)), "memory") != 0) return;
  MemoryScan scan{"/proc", getpid(), getuid(), env_value("WAYLAND_DISPLAY"), env_value("DISPLAY")};
  std::vector<MemoryEntry> entries = memory_scan(scan);
  std::string key = memory_layout_key(entries);
  // Rows are rebuilt only when the key changes; otherwise just the label texts do, which leaves
  // the widgets in place.
  if (key != g_memory.key) memory_rows_build(entries);
  g_memory.key = key;
  memory_values_set(entries);
}

gboolean memory_tick(gpointer) {
  memory_refresh();
  return G_SOURCE_CONTINUE;
}

void page_changed(GObject *, GParamSpec *, gpointer) { memory_refresh(); }

}  // namespace

void memory_page_build() {
  GtkWidget *page = page_add("memory", _("Memory"));
  g_memory.list = section_add(page, _("Ombel desktop"));
  page_note(page, _("Memory shared by several programs is split between them, so the total is what the Ombel "
                    "desktop really uses. What you do not need can be turned off in Startup."));
  g_timeout_add_seconds(2, memory_tick, nullptr);
  // Together with "map" below, this refreshes as soon as the page or the window appears instead of
  // up to 2 seconds later.
  g_signal_connect(prefs_ui().stack, "notify::visible-child", G_CALLBACK(page_changed), nullptr);
  g_signal_connect(prefs_ui().window, "map", G_CALLBACK(+[](GtkWidget *, gpointer) { memory_refresh(); }), nullptr);
}
