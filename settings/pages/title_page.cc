#include <glib/gi18n-lib.h>

#include "kit.h"
#include "pages.h"

GtkWidget *title_page_new(SettingsWindow *, const char *title, GtkWidget **content) {
  GtkWidget *outer = nullptr;
  GtkWidget *box = page_box_new(&outer);
  gtk_container_add(GTK_CONTAINER(box), wrap_label_new(_(title), true));
  if (content) *content = box;
  return outer;
}

void page_nothing(GtkWidget *) {}

std::vector<const char *> c_words(const std::vector<std::string> &words) {
  std::vector<const char *> out;
  for (const auto &w : words) out.push_back(w.c_str());
  out.push_back(nullptr);
  return out;
}
