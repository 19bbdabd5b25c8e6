// ombel-image: view and edit images; --convert changes one file without a window.
#include <glib/gi18n.h>
#include <locale.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>

#include "app_id.h"
#include "convert.h"
#include "diag.h"
#include "glib/keyfile.h"
#include "image.h"
#include "xdg.h"

namespace {

// A full command such as "--convert gray a.png b.png" makes argc 5, because the program name and
// the option count too. Any other count prints the usage and ends with status 2.
int run_converter(int argc, char **argv) {
  if (argc == 5) return convert_image_file(argv[2], argv[3], argv[4]);
  print_convert_usage();
  return 2;
}

// Returning -1 tells GApplication to carry on with its normal start, so both flags are stored
// before "activate" or "open" is emitted.
gint handle_local_options(GApplication *, GVariantDict *options, gpointer) {
  image.start_fullscreen = g_variant_dict_contains(options, "fullscreen");
  image.start_slideshow = g_variant_dict_contains(options, "slideshow");
  return -1;
}

void read_settings() {
  if (KeyFilePtr kf = keyfile_load(ombel_user_config("image.conf")))
    read_image_settings(kf.get(), image.settings);
}

void add_options(GApplication *app) {
  g_application_add_main_option(app, "fullscreen", 'f', G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                _("Start in fullscreen"), nullptr);
  g_application_add_main_option(app, "slideshow", 's', G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                _("Start the slideshow"), nullptr);
  g_application_add_main_option(
      app, "convert", 'c', G_OPTION_FLAG_NONE, G_OPTION_ARG_STRING,
      _("No window: write IN changed to OUT (gray, invert, pixelate:SIZE, resize:WIDTH)"), "OP IN OUT");
}

}  // namespace

int image_main(int argc, char **argv) {
  setlocale(LC_ALL, "");
  bindtextdomain("ombel-image", "/usr/share/locale");
  bind_textdomain_codeset("ombel-image", "UTF-8");
  textdomain("ombel-image");
  diag_init("ombel-image", "OMBEL_IMAGE_DEBUG");
  // The converter branches off before a GtkApplication exists, so it needs no display. The option
  // is matched in the first argument alone.
  if (argc > 1 && (strcmp(argv[1], "--convert") == 0 || strcmp(argv[1], "-c") == 0))
    return run_converter(argc, argv);

  g_set_prgname("ombel-image");
  // Must be set before GTK starts up, since GTK 3 reads it then to decide whether to load the
  // accessibility bridge.
  g_setenv("NO_AT_BRIDGE", "1", TRUE);
  g_set_application_name(_("Ombel Image"));
  // Blocks of 1 MiB and more are normally mapped one by one, so they go back to the system when
  // freed. Setting the threshold also stops glibc from adjusting it at run time.
  mallopt(M_MMAP_THRESHOLD, 1048576);
  read_settings();

  GtkApplication *app =
      gtk_application_new(OMBEL_APP_ID_PREFIX "ombel.image",
                          GApplicationFlags(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_NON_UNIQUE));
  image.app = app;
  add_options(G_APPLICATION(app));
  g_signal_connect(app, "handle-local-options", G_CALLBACK(handle_local_options), nullptr);
  g_signal_connect(app, "activate", G_CALLBACK(image_activate), nullptr);
  g_signal_connect(app, "open", G_CALLBACK(on_open_images), nullptr);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}

int main(int argc, char **argv) {
  return image_main(argc, argv);
}
