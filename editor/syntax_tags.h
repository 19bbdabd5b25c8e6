// The "syn:" text tags of nano styles in a buffer.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

// The buffer's tag of each style (made once, coloured for the theme).
void syntax_style_tags(const std::vector<std::string> &styles, GtkTextBuffer *buffer, bool dark,
                       std::vector<GtkTextTag *> &tags);
// Every "syn:" tag of the buffer coloured again.
void syntax_tags_recolor_buffer(GtkTextBuffer *buffer, bool dark);
