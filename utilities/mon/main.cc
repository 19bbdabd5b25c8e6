// ombel-mon: the system monitor, one instance per session.
#include <glib/gi18n.h>
#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>

#include "app_id.h"
#include "diag.h"
#include "monitor.h"

namespace {

// The reader must be set first, since both thermal_find and ProcTable are given it.
void tables_prepare(Monitor *m) {
  m->reader = sys_reader_real();
  GList *infos = g_app_info_get_all();
  app_keys_build(&m->apps, infos);
  // The map holds its own references, so the whole list can go.
  g_list_free_full(infos, g_object_unref);
  diag_debug("%zu app keys", m->apps.keys.size());
  m->sampler.thermal = thermal_find(m->reader);
  m->procs = std::make_unique<ProcTable>(m->reader, &m->apps);
}

}  // namespace

int main(int argc, char **argv) {
  // Keeps GTK from loading the accessibility bridge; it has to be set before GTK starts.
  setenv("NO_AT_BRIDGE", "1", 1);
  setlocale(LC_ALL, "");
  bindtextdomain("ombel-mon", "/usr/share/locale");
  bind_textdomain_codeset("ombel-mon", "UTF-8");
  textdomain("ombel-mon");
  diag_init("ombel-mon", "OMBEL_MON_DEBUG");
  // Lives until main returns, so its address stays valid as signal data throughout the run.
  Monitor monitor;
  monitor.uid = getuid();
  tables_prepare(&monitor);
  GtkApplication *app = gtk_application_new(OMBEL_APP_ID_PREFIX "ombel.mon", G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(app, "activate", G_CALLBACK(monitor_activate), &monitor);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
