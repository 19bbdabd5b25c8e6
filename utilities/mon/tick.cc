/*
 * Refreshes the monitor's cards from one sample per tick. monitor_tick works out the seconds since
 * the last tick, has sampler_tick turn them into a TickFigures, rescans processes if needed and
 * passes the figures to show_figures. That function writes the card labels first and then hands
 * the same figures to card_push. The has_ flags guard both steps, so a card without figures keeps
 * what it showed before.
 */
#include <glib/gi18n.h>
#include <stdlib.h>

#include "text_printf.h"
#include "diag.h"
#include "monitor.h"

namespace {

// With markup set, sub is parsed as Pango markup and has to be well formed; the plain branch takes
// characters such as & and < literally.
void card_show(MonitorCard *c, const std::string &value, const std::string &sub, bool markup) {
  gtk_label_set_text(GTK_LABEL(c->value), value.c_str());
  if (markup) gtk_label_set_markup(GTK_LABEL(c->sub), sub.c_str());
  else gtk_label_set_text(GTK_LABEL(c->sub), sub.c_str());
}

void show_cpu(Monitor *m, const TickFigures &f) {
  double load[1] = {0};
  // getloadavg returns how many samples it stored, or -1 when it has none, so a failure shows as
  // load 0.00.
  if (getloadavg(load, 1) < 1) load[0] = 0;
  int cores = static_cast<int>(g_get_num_processors());
  // A temperature below 1 is left out of the text instead of being shown as 0 °C.
  std::string sub = f.temp >= 1 ? text_printf(_("%d cores · %d °C · load %.2f"), cores, f.temp, load[0])
                                : text_printf(_("%d cores · load %.2f"), cores, load[0]);
  card_show(&m->cards[CARD_CPU], text_printf("%.0f %%", f.cpu), sub, false);
}

void show_memory(Monitor *m, const TickFigures &f) {
  std::string used = iec_size(f.used), total = iec_size(f.mem.total);
  std::string sub = f.mem.swap_total != 0
                        ? text_printf(_("%s of %s · swap %s"), used.c_str(), total.c_str(),
                                      iec_size(f.mem.swap_total - f.mem.swap_free).c_str())
                        : text_printf(_("%s of %s"), used.c_str(), total.c_str());
  card_show(&m->cards[CARD_MEMORY], text_printf("%.0f %%", f.used * 100.0 / f.mem.total), sub, false);
}

// "● Down 1 kB/s   ● Up 2 kB/s" in the graph's colours.
void show_pair(MonitorCard *c, const char *first, const char *second, double a, double b) {
  const GdkRGBA &ca = c->first_color, &cb = c->second_color;
  std::string sub = dot_markup(ca.red, ca.green, ca.blue, text_printf(first, rate_text(a).c_str())) + "   " +
                    dot_markup(cb.red, cb.green, cb.blue, text_printf(second, rate_text(b).c_str()));
  card_show(c, rate_text(a + b), sub, true);
}

void show_figures(Monitor *m, const TickFigures &f) {
  if (f.has_cpu) show_cpu(m, f);
  if (f.has_mem) show_memory(m, f);
  // The text also waits for has_rates, while the pushes below depend on has_net and has_disk
  // alone.
  if (f.has_rates && f.has_net) show_pair(&m->cards[CARD_NETWORK], _("Down %s"), _("Up %s"), f.rx, f.tx);
  if (f.has_rates && f.has_disk) show_pair(&m->cards[CARD_DISKS], _("Read %s"), _("Write %s"), f.read, f.write);
  if (f.has_cpu) card_push(&m->cards[CARD_CPU], f.cpu, 0);
  if (f.has_mem) card_push(&m->cards[CARD_MEMORY], f.used * 100.0 / f.mem.total, 0);
  if (f.has_net) card_push(&m->cards[CARD_NETWORK], f.rx, f.tx);
  if (f.has_disk) card_push(&m->cards[CARD_DISKS], f.read, f.write);
}

}  // namespace

bool procs_shown(Monitor *m) {
  // The name is null while the stack has no visible child, which counts as not shown.
  const char *page = gtk_stack_get_visible_child_name(GTK_STACK(m->stack));
  return page && g_str_equal(page, "procs");
}

gboolean monitor_tick(gpointer data) {
  auto *m = static_cast<Monitor *>(data);
  gint64 now = g_get_monotonic_time();
  // Microseconds to seconds: a gap of 1002000 gives 1.002. The first tick has no predecessor and
  // assumes 1 s, the timer's period.
  double dt = m->last_tick ? (now - m->last_tick) / 1e6 : 1;
  m->last_tick = now;
  TickFigures f = sampler_tick(&m->sampler, m->reader, dt);
  // Scans while sampler.scanned is unset, and later just while the process page is visible, so a
  // hidden list costs nothing.
  if (f.has_cpu && (!m->sampler.scanned || procs_shown(m))) process_scan(m->procs.get(), sampler_scan_delta(&m->sampler));
  show_figures(m, f);
  diag_debug("tick %d, %zu processes, %zu groups, %ld us", m->procs->scan, m->procs->entries.size(),
             m->procs->groups.size(), static_cast<long>(g_get_monotonic_time() - now));
  diag_debug("cards cpu=%.1f used=%llu rx=%.0f tx=%.0f read=%.0f write=%.0f", f.cpu,
             static_cast<unsigned long long>(f.used), f.rx, f.tx, f.read, f.write);
  return G_SOURCE_CONTINUE;
}
