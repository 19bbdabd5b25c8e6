// The "syn:" text tags: a nano style's colours and weight on a tag.
#include "syntax_tags.h"

#include <cstring>

#include "syntax.h"

namespace {

constexpr const char *tag_prefix = "syn:";

void rgba_set(GtkTextTag *tag, const char *property, const char *set_property,
              const std::optional<std::string> &colour, double alpha) {
  GdkRGBA rgba;
  if (colour && gdk_rgba_parse(&rgba, colour->c_str())) {
    rgba.alpha = alpha;
    g_object_set(tag, property, &rgba, nullptr);
  } else {
    g_object_set(tag, set_property, FALSE, nullptr);
  }
}

void nano_style_apply(GtkTextTag *tag, const char *style, bool dark) {
  NanoStyle s = nano_style_parse(style, dark);
  rgba_set(tag, "foreground-rgba", "foreground-set", s.foreground, 1.0);
  rgba_set(tag, "background-rgba", "background-set", s.background, 0.35);
  // The views' fonts are always of normal weight and style (the style sheet
  // gives only family and size), so 400 and normal are left to the font: a
  // tag that sets no font attribute is applied without laying the line out again.
  if (s.bold)
    g_object_set(tag, "weight", 700, nullptr);
  else
    g_object_set(tag, "weight-set", FALSE, nullptr);
  if (s.italic)
    g_object_set(tag, "style", PANGO_STYLE_ITALIC, nullptr);
  else
    g_object_set(tag, "style-set", FALSE, nullptr);
}

void tag_recolor(GtkTextTag *tag, gpointer dark) {
  char *name = nullptr;
  g_object_get(tag, "name", &name, nullptr);
  if (name && g_str_has_prefix(name, tag_prefix))
    nano_style_apply(tag, name + strlen(tag_prefix), GPOINTER_TO_INT(dark));
  g_free(name);
}

}  // namespace

void syntax_style_tags(const std::vector<std::string> &styles, GtkTextBuffer *buffer, bool dark,
                       std::vector<GtkTextTag *> &tags) {
  tags.clear();
  GtkTextTagTable *table = gtk_text_buffer_get_tag_table(buffer);
  for (const std::string &style : styles) {
    std::string name = tag_prefix + style;
    GtkTextTag *tag = gtk_text_tag_table_lookup(table, name.c_str());
    if (!tag) {
      tag = gtk_text_buffer_create_tag(buffer, name.c_str(), nullptr);
      nano_style_apply(tag, style.c_str(), dark);
    }
    tags.push_back(tag);
  }
}

void syntax_tags_recolor_buffer(GtkTextBuffer *buffer, bool dark) {
  gtk_text_tag_table_foreach(gtk_text_buffer_get_tag_table(buffer), tag_recolor, GINT_TO_POINTER(dark));
}
