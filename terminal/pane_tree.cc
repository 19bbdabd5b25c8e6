#include "pane_tree.h"

#include "config.h"
#include "diag.h"
#include "pane.h"

const char pane_tree_css[] =
    ".jovterm-pane { outline: 2px solid transparent; outline-offset: -2px; }\n"
    ".jovterm-pane-focused { outline-color: #4a90d9; }\n"
    ".jovterm-pane-attention { outline-color: #f57900; }\n"
    ".jovterm-status { background-color: #111317; padding: 1px 6px; }\n"
    ".jovterm-status label { color: #8a919c; font-size: 8pt; }\n"
    ".jovterm-split > separator { min-width: 4px; min-height: 4px; margin: 0; border: none; "
    "background-image: none; -gtk-icon-source: none; background-color: #3a3d44; padding: 0; }\n";

namespace {

const char class_pane[] = "jovterm-pane";
const char class_focused[] = "jovterm-pane-focused";
const char class_attention[] = "jovterm-pane-attention";
const char class_status[] = "jovterm-status";
const char class_split[] = "jovterm-split";
const char key_box[] = "jovterm-pane-box";
const char key_box_terminal[] = "jovterm-pane-terminal";
const char key_tree[] = "jovterm-pane-tree";

int focus_counter = 0;

void install_css() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  GtkCssProvider *provider = gtk_css_provider_new();
  GError *error = nullptr;
  if (!gtk_css_provider_load_from_data(provider, pane_tree_css, -1, &error)) {
    diag("pane style: %s", error->message);
    g_error_free(error);
  }
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

// A pointer that clears itself when the terminal goes.
void set_weak(VteTerminal **slot, VteTerminal *value) {
  if (*slot == value) return;
  if (*slot) g_object_remove_weak_pointer(G_OBJECT(*slot), reinterpret_cast<gpointer *>(slot));
  *slot = value;
  if (value) g_object_add_weak_pointer(G_OBJECT(value), reinterpret_cast<gpointer *>(slot));
}

void tree_free(gpointer data) {
  auto *tree = static_cast<PaneTree *>(data);
  set_weak(&tree->active, nullptr);
  set_weak(&tree->previous, nullptr);
  for (GtkWidget *w : tree->zoom_hidden) g_object_unref(w);
  delete tree;
}

void box_class(VteTerminal *term, const char *name, bool on) {
  if (!term) return;
  GtkStyleContext *ctx = gtk_widget_get_style_context(pane_box_of(term));
  if (on)
    gtk_style_context_add_class(ctx, name);
  else
    gtk_style_context_remove_class(ctx, name);
}

void notify_active(PaneTree *tree) {
  if (tree->calls.active_changed) tree->calls.active_changed(tree->active, tree->calls.active_changed_data);
}

void focus_handler(PaneTree *tree, VteTerminal *term) {
  pane_set_int(term, pane_key::focus_seq, ++focus_counter);
  if (tree->active == term) return;
  box_class(tree->active, class_focused, false);
  set_weak(&tree->previous, tree->active);
  set_weak(&tree->active, term);
  box_class(term, class_focused, true);
  box_class(term, class_attention, false);
  notify_active(tree);
}

gboolean on_focus_in(GtkWidget *term, GdkEvent *, PaneTree *tree) {
  focus_handler(tree, VTE_TERMINAL(term));
  return FALSE;
}

// The outline of the box's style, over its children.
gboolean on_box_draw(GtkWidget *box, cairo_t *cr, gpointer) {
  gtk_render_focus(gtk_widget_get_style_context(box), cr, 0, 0, gtk_widget_get_allocated_width(box),
                   gtk_widget_get_allocated_height(box));
  return FALSE;
}

gboolean on_status_press(GtkWidget *, GdkEventButton *event, VteTerminal *term) {
  if (event->type != GDK_BUTTON_PRESS || event->button != 1) return FALSE;
  PaneTree *tree = pane_tree_of(term);
  if (tree && tree->calls.status_clicked) tree->calls.status_clicked(term, tree->calls.pane_created_data);
  return TRUE;
}

GtkWidget *status_row(VteTerminal *term) {
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_style_context_add_class(gtk_widget_get_style_context(row), class_status);
  GtkWidget *left = gtk_label_new("");
  gtk_label_set_ellipsize(GTK_LABEL(left), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_width_chars(GTK_LABEL(left), 1);
  gtk_label_set_xalign(GTK_LABEL(left), 0);
  gtk_widget_set_hexpand(left, TRUE);
  gtk_box_pack_start(GTK_BOX(row), left, TRUE, TRUE, 0);
  GtkWidget *right_box = gtk_event_box_new();
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(right_box), FALSE);
  gtk_widget_add_events(right_box, GDK_BUTTON_PRESS_MASK);
  GtkWidget *right = gtk_label_new("");
  gtk_container_add(GTK_CONTAINER(right_box), right);
  gtk_box_pack_end(GTK_BOX(row), right_box, FALSE, FALSE, 0);
  g_signal_connect(right_box, "button-press-event", G_CALLBACK(on_status_press), term);
  g_object_set_data(G_OBJECT(term), pane_key::status_left, left);
  g_object_set_data(G_OBJECT(term), pane_key::status_right, right);
  return row;
}

GtkWidget *new_pane_box(PaneTree *tree, const char *directory, const std::optional<Argv> &command,
                        VteTerminal **out) {
  const char *dir = directory ? directory : tree->directory ? tree->directory->c_str() : nullptr;
  VteTerminal *term = pane_terminal_new(tree->cfg, tree->shell ? tree->shell->c_str() : nullptr, dir,
                                        command ? &*command : nullptr);
  vte_terminal_set_font_scale(term, tree->font_scale);
  pane_set_int(term, pane_key::in_tree, 1);
  g_object_set_data(G_OBJECT(term), key_tree, tree);
  g_signal_connect(term, "focus-in-event", G_CALLBACK(on_focus_in), tree);
  if (tree->calls.pane_created) tree->calls.pane_created(term, tree->calls.pane_created_data);

  GtkWidget *box = gtk_event_box_new();
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
  gtk_style_context_add_class(gtk_widget_get_style_context(box), class_pane);
  g_signal_connect_after(box, "draw", G_CALLBACK(on_box_draw), nullptr);
  GtkWidget *column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(term), TRUE, TRUE, 0);
  if (tree->cfg->status_bar) gtk_box_pack_start(GTK_BOX(column), status_row(term), FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(box), column);
  g_object_set_data(G_OBJECT(term), key_box, box);
  g_object_set_data(G_OBJECT(box), key_box_terminal, term);
  *out = term;
  return box;
}

void collect(GtkWidget *w, std::vector<VteTerminal *> *out) {
  if (!w) return;
  if (GTK_IS_PANED(w)) {
    collect(gtk_paned_get_child1(GTK_PANED(w)), out);
    collect(gtk_paned_get_child2(GTK_PANED(w)), out);
  } else if (auto *term = static_cast<VteTerminal *>(g_object_get_data(G_OBJECT(w), key_box_terminal))) {
    out->push_back(term);
  }
}

GtkWidget *top_of(const PaneTree *tree) {
  GList *children = gtk_container_get_children(GTK_CONTAINER(tree->outer));
  GtkWidget *top = children ? GTK_WIDGET(children->data) : nullptr;
  g_list_free(children);
  return top;
}

VteTerminal *first_pane_in(GtkWidget *w) {
  std::vector<VteTerminal *> panes;
  collect(w, &panes);
  return panes.empty() ? nullptr : panes.front();
}

// Puts child where old stood: in the outer box or on old's side of a split.
void put_in_place(PaneTree *tree, GtkWidget *parent, bool first, GtkWidget *child) {
  if (parent == tree->outer) {
    gtk_box_pack_start(GTK_BOX(tree->outer), child, TRUE, TRUE, 0);
  } else if (first) {
    gtk_paned_pack1(GTK_PANED(parent), child, TRUE, FALSE);
  } else {
    gtk_paned_pack2(GTK_PANED(parent), child, TRUE, FALSE);
  }
}

bool is_first_child(GtkWidget *parent, GtkWidget *child) {
  return GTK_IS_PANED(parent) && gtk_paned_get_child1(GTK_PANED(parent)) == child;
}

int size_along(GtkWidget *paned) {
  return gtk_orientable_get_orientation(GTK_ORIENTABLE(paned)) == GTK_ORIENTATION_HORIZONTAL
             ? gtk_widget_get_allocated_width(paned)
             : gtk_widget_get_allocated_height(paned);
}

gboolean divider_to_half(gpointer data);

void later_to_half(GtkWidget *paned) {
  auto *ref = new GWeakRef;
  g_weak_ref_init(ref, paned);
  g_idle_add(divider_to_half, ref);
}

void on_first_allocation(GtkWidget *paned, GdkRectangle *, gpointer) {
  g_signal_handlers_disconnect_by_func(paned, reinterpret_cast<gpointer>(on_first_allocation), nullptr);
  later_to_half(paned);
}

// The divider to half when the main loop is idle and the split has its size;
// dropped when the split is gone.
gboolean divider_to_half(gpointer data) {
  auto *ref = static_cast<GWeakRef *>(data);
  auto *paned = static_cast<GtkWidget *>(g_weak_ref_get(ref));
  if (paned && size_along(paned) <= 1 && !gtk_widget_in_destruction(paned)) {
    g_signal_connect(paned, "size-allocate", G_CALLBACK(on_first_allocation), nullptr);
  } else if (paned) {
    int half = size_along(paned) / 2;
    if (half > 0) gtk_paned_set_position(GTK_PANED(paned), half);
  }
  if (paned) g_object_unref(paned);
  g_weak_ref_clear(ref);
  delete ref;
  return G_SOURCE_REMOVE;
}

void unzoom(PaneTree *tree) {
  if (tree->zoom_hidden.empty()) return;
  for (GtkWidget *w : tree->zoom_hidden) {
    gtk_widget_show(w);
    g_object_unref(w);
  }
  tree->zoom_hidden.clear();
  box_class(tree->active, class_attention, false);
  diag_debug("pane zoom off");
}

// Lays the split's children out now, so that nested splits see their sizes.
void relayout(GtkWidget *paned) {
  GtkAllocation a;
  gtk_widget_get_allocation(paned, &a);
  gtk_widget_size_allocate(paned, &a);
}

int shares(GtkWidget *w, GtkOrientation orientation) {
  if (!w || !GTK_IS_PANED(w) || gtk_orientable_get_orientation(GTK_ORIENTABLE(w)) != orientation) return 1;
  return shares(gtk_paned_get_child1(GTK_PANED(w)), orientation) +
         shares(gtk_paned_get_child2(GTK_PANED(w)), orientation);
}

void equalize(GtkWidget *w) {
  if (!w || !GTK_IS_PANED(w)) return;
  GtkOrientation orientation = gtk_orientable_get_orientation(GTK_ORIENTABLE(w));
  GtkWidget *first = gtk_paned_get_child1(GTK_PANED(w)), *second = gtk_paned_get_child2(GTK_PANED(w));
  int s = size_along(w);
  if (s > 0) {
    gtk_paned_set_position(GTK_PANED(w),
                           pane_share_position(s, shares(first, orientation), shares(second, orientation)));
    if (gtk_widget_get_mapped(w)) relayout(w);
  }
  equalize(first);
  equalize(second);
}

const char *orientation_word(GtkOrientation orientation) {
  return orientation == GTK_ORIENTATION_HORIZONTAL ? "vertical" : "horizontal";
}

}  // namespace

PaneTree *pane_tree_new(const TermConfig *cfg, const std::optional<std::string> &shell,
                        const std::optional<std::string> &directory, const std::optional<Argv> &command,
                        const PaneTreeCalls &calls) {
  install_css();
  auto *tree = new PaneTree;
  tree->cfg = cfg;
  tree->shell = shell;
  tree->directory = directory;
  tree->calls = calls;
  tree->outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  g_object_set_data_full(G_OBJECT(tree->outer), key_tree, tree, tree_free);
  VteTerminal *term = nullptr;
  GtkWidget *box = new_pane_box(tree, nullptr, command, &term);
  gtk_box_pack_start(GTK_BOX(tree->outer), box, TRUE, TRUE, 0);
  set_weak(&tree->active, term);
  box_class(term, class_focused, true);
  return tree;
}

std::vector<VteTerminal *> pane_list(const PaneTree *tree) {
  std::vector<VteTerminal *> out;
  collect(top_of(tree), &out);
  return out;
}

VteTerminal *pane_active(const PaneTree *tree) {
  return tree->active;
}
VteTerminal *pane_previous(const PaneTree *tree) {
  return tree->previous;
}
int pane_count(const PaneTree *tree) {
  return static_cast<int>(pane_list(tree).size());
}
VteTerminal *pane_first(const PaneTree *tree) {
  return first_pane_in(top_of(tree));
}

GtkWidget *pane_box_of(VteTerminal *term) {
  return static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(term), key_box));
}

PaneTree *pane_tree_of(VteTerminal *term) {
  return static_cast<PaneTree *>(g_object_get_data(G_OBJECT(term), key_tree));
}

namespace {

// A new split in old_box's place, holding old_box and new_box.
GtkWidget *split_in_place(PaneTree *tree, GtkWidget *old_box, GtkWidget *new_box,
                          GtkOrientation orientation) {
  GtkWidget *parent = gtk_widget_get_parent(old_box);
  GtkWidget *split = gtk_paned_new(orientation);
  gtk_style_context_add_class(gtk_widget_get_style_context(split), class_split);
  bool first = is_first_child(parent, old_box);
  g_object_ref(old_box);
  gtk_container_remove(GTK_CONTAINER(parent), old_box);
  put_in_place(tree, parent, first, split);
  gtk_paned_pack1(GTK_PANED(split), old_box, TRUE, FALSE);
  gtk_paned_pack2(GTK_PANED(split), new_box, TRUE, FALSE);
  g_object_unref(old_box);
  gtk_widget_show_all(split);
  return split;
}

// term becomes active with the focus; the old one becomes previous.
void make_active(PaneTree *tree, VteTerminal *term) {
  box_class(tree->active, class_focused, false);
  set_weak(&tree->previous, tree->active);
  set_weak(&tree->active, term);
  box_class(term, class_focused, true);
  gtk_widget_grab_focus(GTK_WIDGET(term));
  notify_active(tree);
}

}  // namespace

VteTerminal *pane_split(PaneTree *tree, GtkOrientation orientation, const std::optional<Argv> &command) {
  if (!tree->active) return nullptr;
  unzoom(tree);
  GtkWidget *old_box = pane_box_of(tree->active);
  GtkWidget *parent = gtk_widget_get_parent(old_box);
  if (parent != tree->outer && !GTK_IS_PANED(parent)) return nullptr;
  std::optional<std::string> cwd = pane_cwd(tree->active);
  diag_debug("split pane cwd='%s'", cwd ? cwd->c_str() : "(default)");
  VteTerminal *term = nullptr;
  GtkWidget *new_box = new_pane_box(tree, cwd ? cwd->c_str() : nullptr, command, &term);
  later_to_half(split_in_place(tree, old_box, new_box, orientation));
  make_active(tree, term);
  diag_debug("split %s, %d panes", orientation_word(orientation), pane_count(tree));
  return term;
}

namespace {

// Takes the box's split out, the sibling taking its place; the successor.
VteTerminal *close_in_split(PaneTree *tree, GtkWidget *box, GtkWidget *split) {
  GtkWidget *sibling = is_first_child(split, box) ? gtk_paned_get_child2(GTK_PANED(split))
                                                  : gtk_paned_get_child1(GTK_PANED(split));
  if (!sibling) {
    diag("paned with single child");
    gtk_widget_destroy(split);
    return pane_first(tree);
  }
  VteTerminal *successor = first_pane_in(sibling);
  GtkWidget *above = gtk_widget_get_parent(split);
  bool first = is_first_child(above, split);
  g_object_ref(sibling);
  gtk_container_remove(GTK_CONTAINER(split), sibling);
  gtk_widget_destroy(split);
  put_in_place(tree, above, first, sibling);
  g_object_unref(sibling);
  return successor;
}

}  // namespace

void pane_close(PaneTree *tree, VteTerminal *term) {
  if (!term || !pane_int(term, pane_key::in_tree)) return;
  unzoom(tree);
  pane_set_int(term, pane_key::in_tree, 0);
  GtkWidget *box = pane_box_of(term);
  GtkWidget *parent = gtk_widget_get_parent(box);
  bool was_active = tree->active == term;
  if (parent == tree->outer) {
    gtk_widget_destroy(box);
    set_weak(&tree->active, nullptr);
    diag_debug("close last pane");
    if (tree->calls.last_closed) tree->calls.last_closed(tree->calls.last_closed_data);
    return;
  }
  VteTerminal *successor = nullptr;
  if (GTK_IS_PANED(parent)) {
    successor = close_in_split(tree, box, parent);
  } else {
    gtk_widget_destroy(box);
  }
  if (was_active || !tree->active) set_weak(&tree->active, successor ? successor : pane_first(tree));
  if (tree->active) {
    box_class(tree->active, class_focused, true);
    gtk_widget_grab_focus(GTK_WIDGET(tree->active));
  }
  notify_active(tree);
  diag_debug("close pane, %d left", pane_count(tree));
}

void pane_focus_direction(PaneTree *tree, PaneDirection dir) {
  unzoom(tree);
  std::vector<VteTerminal *> panes = pane_list(tree);
  if (!tree->active || panes.size() < 2) return;
  GtkWidget *toplevel = gtk_widget_get_toplevel(tree->outer);
  std::vector<PaneRect> rects;
  int active = -1;
  for (VteTerminal *term : panes) {
    GtkWidget *box = pane_box_of(term);
    PaneRect r;
    gtk_widget_translate_coordinates(box, toplevel, 0, 0, &r.x, &r.y);
    r.width = gtk_widget_get_allocated_width(box);
    r.height = gtk_widget_get_allocated_height(box);
    if (term == tree->active) active = static_cast<int>(rects.size());
    rects.push_back(r);
  }
  int pick = pane_pick_direction(rects, active, dir);
  if (pick < 0) return;
  VteTerminal *target = panes[static_cast<size_t>(pick)];
  gtk_widget_grab_focus(GTK_WIDGET(target));
  // Without the window's focus no focus-in arrives.
  if (tree->active != target) focus_handler(tree, target);
}

void pane_zoom_toggle(PaneTree *tree) {
  if (!tree->zoom_hidden.empty()) {
    unzoom(tree);
    return;
  }
  if (!tree->active) return;
  GtkWidget *child = pane_box_of(tree->active);
  for (GtkWidget *split = gtk_widget_get_parent(child); split && GTK_IS_PANED(split);
       child = split, split = gtk_widget_get_parent(split)) {
    GtkWidget *other = is_first_child(split, child) ? gtk_paned_get_child2(GTK_PANED(split))
                                                    : gtk_paned_get_child1(GTK_PANED(split));
    if (!other) continue;
    tree->zoom_hidden.push_back(GTK_WIDGET(g_object_ref(other)));
    gtk_widget_hide(other);
  }
  if (!tree->zoom_hidden.empty())
    diag_debug("pane zoom on (%u hidden)", static_cast<unsigned>(tree->zoom_hidden.size()));
}

bool pane_zoomed(const PaneTree *tree) {
  return !tree->zoom_hidden.empty();
}

void pane_resize_border(PaneTree *tree, PaneDirection dir) {
  unzoom(tree);
  if (!tree->active) return;
  GtkOrientation want =
      dir == PANE_LEFT || dir == PANE_RIGHT ? GTK_ORIENTATION_HORIZONTAL : GTK_ORIENTATION_VERTICAL;
  GtkWidget *split = gtk_widget_get_parent(pane_box_of(tree->active));
  while (split && GTK_IS_PANED(split) && gtk_orientable_get_orientation(GTK_ORIENTABLE(split)) != want)
    split = gtk_widget_get_parent(split);
  if (!split || !GTK_IS_PANED(split)) return;
  int s = size_along(split);
  gtk_paned_set_position(GTK_PANED(split),
                         pane_resize_position(s, gtk_paned_get_position(GTK_PANED(split)), dir));
}

void panes_equalize(PaneTree *tree) {
  unzoom(tree);
  equalize(top_of(tree));
}

void pane_font_scale(PaneTree *tree, double value) {
  tree->font_scale = pane_clamp_scale(value);
  std::vector<VteTerminal *> panes = pane_list(tree);
  for (VteTerminal *term : panes) vte_terminal_set_font_scale(term, tree->font_scale);
  diag_debug("zoom scale=%.2f (%u panes)", tree->font_scale, static_cast<unsigned>(panes.size()));
}

void pane_font_bigger(PaneTree *tree) {
  pane_font_scale(tree, tree->font_scale + 0.1);
}
void pane_font_smaller(PaneTree *tree) {
  pane_font_scale(tree, tree->font_scale - 0.1);
}
void pane_font_normal(PaneTree *tree) {
  pane_font_scale(tree, 1.0);
}

void pane_set_attention(PaneTree *tree, VteTerminal *term) {
  if (!term || term == tree->active) return;
  GtkWidget *box = pane_box_of(term);
  gtk_style_context_add_class(gtk_widget_get_style_context(box), class_attention);
  if (pane_zoomed(tree) && !gtk_widget_is_visible(box)) box_class(tree->active, class_attention, true);
  diag_debug("attention pane %d", pane_int(term, pane_key::id));
}
