// The VeltView type: properties, signals, the shell's host table and the
// widget's life, window, size and drawing.
#include <libintl.h>

#include <algorithm>

#include "debug.h"
#include "view.h"

// Wraps one Shell, the page engine's handle, in a GTK widget that has its own GdkWindow. The shell
// reports titles, addresses and popups through the view_host table, whose callbacks here just
// store text and flags in the view for later steps to pick up. view_size_allocate makes the image
// surface and has the page painted into it, and view_draw merely copies that surface to the
// screen. The order of life matters: view_init sets defaults, the construct properties follow,
// view_constructed then creates the shell from them, and view_dispose frees it while GTK may still
// unmap and unrealize the widget.
guint view_signals[SIGNAL_COUNT];

namespace {

// GObject reserves property id 0, so the real ids start at 1.
enum {
  PROP_0,
  PROP_URI,
  PROP_TITLE,
  PROP_LOADING,
  PROP_CAN_GO_BACK,
  PROP_CAN_GO_FORWARD,
  PROP_SCRIPTS,
  PROP_ZOOM_LEVEL,
  PROP_PRIVATE,
  PROP_HADJUSTMENT,
  PROP_VADJUSTMENT,
  PROP_HSCROLL_POLICY,
  PROP_VSCROLL_POLICY,
};

// Set in view_class_init; the overrides chain up through it.
gpointer parent_class;

VeltView *host_view(void *user) {
  return static_cast<VeltView *>(user);
}

// The old string is freed before the new one is copied, so text must not point into *slot. A NULL
// text leaves the slot NULL.
void replace_text(char **slot, const char *text) {
  g_free(*slot);
  *slot = g_strdup(text);
}

// Only records the change. user is the view pointer that view_constructed gave to shell_new.
void host_title(void *user, const char *title) {
  replace_text(&host_view(user)->title, title);
  host_view(user)->title_changed = 1;
}

// The address itself is ignored because the "uri" getter asks the shell for the current one each
// time.
void host_url(void *user, const char *) {
  host_view(user)->uri_changed = 1;
  host_view(user)->load_started = 1;
}

// The slot holds one text: a second report before the first is read replaces it.
void host_status(void *user, const char *text) {
  replace_text(&host_view(user)->alert_text, text);
}

void host_open_window(void *user, const char *url) {
  replace_text(&host_view(user)->window_url, url);
}

// One constant table serves all views, and the user pointer tells them apart. The entries are
// positional, so they must keep the order of ShellHost's fields.
const ShellHost view_host = {host_title, host_url, host_status, host_open_window, view_download_started,
                             nullptr};

// The standard warning of an unknown property id, named by this file.
void warn_property(GObject *object, guint id, GParamSpec *pspec) {
  g_warning("%s:%d: invalid %s id %u for \"%s\" of type '%s' in '%s'", "gtk/velt-view", __LINE__, "property",
            id, pspec->name, g_type_name(G_PARAM_SPEC_TYPE(pspec)), G_OBJECT_TYPE_NAME(object));
}

// Apart from the address and title, values come from the view's own fields, so reading them does
// not reach the shell. The address is an empty string while there is no shell, that is before
// view_constructed and after view_dispose.
void view_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) {
  VeltView *view = VELT_VIEW(object);
  switch (id) {
    case PROP_URI:
      g_value_set_string(value, view->shell ? shell_url(view->shell) : "");
      break;
    case PROP_TITLE:
      g_value_set_string(value, velt_view_get_title(view));
      break;
    case PROP_LOADING:
      g_value_set_boolean(value, view->loading);
      break;
    case PROP_CAN_GO_BACK:
      g_value_set_boolean(value, view->can_back);
      break;
    case PROP_CAN_GO_FORWARD:
      g_value_set_boolean(value, view->can_forward);
      break;
    case PROP_SCRIPTS:
      g_value_set_boolean(value, view->scripts);
      break;
    case PROP_ZOOM_LEVEL:
      g_value_set_double(value, view->zoom_level);
      break;
    case PROP_PRIVATE:
      g_value_set_boolean(value, view->private_mode);
      break;
    case PROP_HADJUSTMENT:
      g_value_set_object(value, view->hadjustment);
      break;
    case PROP_VADJUSTMENT:
      g_value_set_object(value, view->vadjustment);
      break;
    case PROP_HSCROLL_POLICY:
      g_value_set_enum(value, view->hscroll_policy);
      break;
    case PROP_VSCROLL_POLICY:
      g_value_set_enum(value, view->vscroll_policy);
      break;
    default:
      warn_property(object, id, pspec);
      break;
  }
}

// "scripts" and "private" are construct-only, so they arrive here before view_constructed and are
// just stored for it. "zoom-level" is not a construct property: even when passed to g_object_new
// it is set after the shell exists.
void view_set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) {
  VeltView *view = VELT_VIEW(object);
  switch (id) {
    case PROP_SCRIPTS:
      view->scripts = g_value_get_boolean(value);
      break;
    case PROP_ZOOM_LEVEL:
      velt_view_set_zoom_level(view, g_value_get_double(value));
      break;
    case PROP_PRIVATE:
      view->private_mode = g_value_get_boolean(value);
      break;
    case PROP_HADJUSTMENT:
      view_set_hadjustment(view, GTK_ADJUSTMENT(g_value_get_object(value)));
      break;
    case PROP_VADJUSTMENT:
      view_set_vadjustment(view, GTK_ADJUSTMENT(g_value_get_object(value)));
      break;
    case PROP_HSCROLL_POLICY:
      view->hscroll_policy = static_cast<GtkScrollablePolicy>(g_value_get_enum(value));
      break;
    case PROP_VSCROLL_POLICY:
      view->vscroll_policy = static_cast<GtkScrollablePolicy>(g_value_get_enum(value));
      break;
    default:
      warn_property(object, id, pspec);
      break;
  }
}

void view_constructed(GObject *object) {
  G_OBJECT_CLASS(parent_class)->constructed(object);
  VeltView *view = VELT_VIEW(object);
  // A negative result skips the descriptor watch and the download set-up, yet the view still gets
  // its shell.
  int fd = view_shell_init();
  if (fd >= 0) {
    view_watch_descriptor(fd);
    view_downloads_setup();
  }
  // Scripts are settled here for the shell's whole life, which is why the property cannot change
  // later.
  view->shell = shell_new(&view_host, view, view->scripts);
  if (view->private_mode) shell_private(view->shell);
  view_theme_connect();
  shell_dark(view->shell, theme_is_dark());
  shell_bgra(view->shell, 1);  // cairo's ARGB32 is B, G, R, A in memory
  view_list = g_list_prepend(view_list, view);
  view_update_adjustments(view);
}

// Zeroing the id makes a repeated call harmless; g_source_remove would warn about an id that is
// already gone.
void source_remove(guint *id) {
  if (*id) g_source_remove(*id);
  *id = 0;
}

// GObject may run dispose more than once, so each step leaves a state in which it can be repeated:
// ids go to 0 and pointers to null. The sources go first, so that no pending tick or repaint finds
// the view without its shell.
void view_dispose(GObject *object) {
  VeltView *view = VELT_VIEW(object);
  source_remove(&view->tick_source);
  source_remove(&view->tick_idle);
  source_remove(&view->repaint_idle);
  view_list = g_list_remove(view_list, view);
  if (view->shell) shell_free(view->shell);
  view->shell = nullptr;
  g_clear_object(&view->im_context);
  // The adjustment may be shared with a scrolled window and outlive the view; a handler left
  // connected would then be called with a dead pointer.
  if (view->vadjustment) g_signal_handlers_disconnect_by_data(view->vadjustment, view);
  g_clear_object(&view->vadjustment);
  g_clear_object(&view->hadjustment);
  G_OBJECT_CLASS(parent_class)->dispose(object);
}

// Runs once, after the last reference is gone. The surface lasts until here, so view_draw still
// has it after dispose.
void view_finalize(GObject *object) {
  VeltView *view = VELT_VIEW(object);
  if (view->surface) cairo_surface_destroy(view->surface);
  g_free(view->title);
  g_free(view->hover_link);
  g_free(view->alert_text);
  g_free(view->window_url);
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

const int window_events = GDK_EXPOSURE_MASK | GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                          GDK_BUTTON_RELEASE_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                          GDK_LEAVE_NOTIFY_MASK | GDK_FOCUS_CHANGE_MASK | GDK_SCROLL_MASK |
                          GDK_SMOOTH_SCROLL_MASK;

// GTK's default realize serves widgets without a window of their own, so this one does not chain
// up and has to set the realized flag and create the window itself.
void view_realize(GtkWidget *widget) {
  VeltView *view = VELT_VIEW(widget);
  gtk_widget_set_realized(widget, TRUE);
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  GdkWindowAttr attr{};
  attr.x = a.x;
  attr.y = a.y;
  attr.width = a.width;
  attr.height = a.height;
  attr.window_type = GDK_WINDOW_CHILD;
  attr.wclass = GDK_INPUT_OUTPUT;
  attr.visual = gtk_widget_get_visual(widget);
  // Adds the kinds the view needs to those the program asked for with gtk_widget_add_events.
  attr.event_mask = gtk_widget_get_events(widget) | window_events;
  // GDK ignores x, y and visual in attr unless their GDK_WA flags are given.
  GdkWindow *window =
      gdk_window_new(gtk_widget_get_parent_window(widget), &attr, GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL);
  // Registering routes the window's events to this widget. gtk_widget_set_window then takes over
  // the reference, and the parent's unrealize destroys the window.
  gtk_widget_register_window(widget, window);
  gtk_widget_set_window(widget, window);
  gtk_im_context_set_client_window(view->im_context, window);
}

void view_unrealize(GtkWidget *widget) {
  VeltView *view = VELT_VIEW(widget);
  // The input method must let go of the window before the parent destroys it. The context is
  // already null when GTK unrealizes the widget from the parent's dispose.
  if (view->im_context) gtk_im_context_set_client_window(view->im_context, nullptr);
  view->cursor_kind = -1;  // the next window starts without one
  GTK_WIDGET_CLASS(parent_class)->unrealize(widget);
}

void view_map(GtkWidget *widget) {
  GTK_WIDGET_CLASS(parent_class)->map(widget);
  VeltView *view = VELT_VIEW(widget);
  if (view->shell) shell_visible(view->shell, 1);
  view_queue_tick(view);
}

void view_unmap(GtkWidget *widget) {
  VeltView *view = VELT_VIEW(widget);
  // The parent's dispose can unmap the widget after view_dispose has freed the shell, hence the
  // check.
  if (view->shell) shell_visible(view->shell, 0);
  GTK_WIDGET_CLASS(parent_class)->unmap(widget);
}

// Widget units come in, while the surface and the shell work in device pixels. An 800 by 600
// allocation at scale 2 gives a 1600 by 1200 surface, and a zoom level of 1.5 reaches the shell as
// 3.
void view_size_allocate(GtkWidget *widget, GtkAllocation *allocation) {
  // Must precede the early return below: the parent moves the GdkWindow, which is needed even when
  // only the position changed.
  GTK_WIDGET_CLASS(parent_class)->size_allocate(widget, allocation);
  VeltView *view = VELT_VIEW(widget);
  int s = std::max(1, gtk_widget_get_scale_factor(widget));
  // A zero allocation becomes 1, so the surface is never empty.
  int w = std::max(1, allocation->width), h = std::max(1, allocation->height);
  // GTK often allocates the same size again; this keeps the painted surface. The first call goes
  // through because there is no surface yet.
  if (view->surface && w == view->width && h == view->height && s == view->scale) return;
  view->width = w;
  view->height = h;
  if (s != view->scale) {
    view->scale = s;
    shell_zoom(view->shell, static_cast<float>(view->zoom_level * s));
  }
  if (view->surface) cairo_surface_destroy(view->surface);
  view->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, s * w, s * h);
  // With the device scale set, view_draw can place the surface in widget units, and the 1600
  // pixels cover 800 units.
  cairo_surface_set_device_scale(view->surface, s, s);
  shell_resize(view->shell, s * w, s * h);
  // The new surface holds nothing of the page, so painting only changed parts would leave the rest
  // blank.
  view->full_repaint = 1;
  view_repaint(view);
  view_update_state(view);
}

// Copies what was painted earlier, without calling the shell. Before the first allocation it
// paints white. TRUE ends the signal's emission.
gboolean view_draw(GtkWidget *widget, cairo_t *cr) {
  VeltView *view = VELT_VIEW(widget);
  if (view->surface)
    cairo_set_source_surface(cr, view->surface, 0, 0);
  else
    cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  return TRUE;
}

// Fixed sizes: the page's own extent is reached by scrolling, not by asking GTK for more room.
void view_preferred_width(GtkWidget *, gint *minimum, gint *natural) {
  *minimum = 100;
  *natural = 800;
}

void view_preferred_height(GtkWidget *, gint *minimum, gint *natural) {
  *minimum = 50;
  *natural = 600;
}

// GObject hands over zeroed memory, so only fields with another starting value are set. This runs
// before any property is set and before the shell exists.
void view_init(GTypeInstance *instance, gpointer) {
  VeltView *view = reinterpret_cast<VeltView *>(instance);
  view->scripts = 1;
  view->cursor_kind = -1;
  view->zoom_level = 1.0;
  view->scale = 1;
  view->full_repaint = 1;
  GtkWidget *widget = GTK_WIDGET(view);
  // Pairs with view_realize, which creates that window.
  gtk_widget_set_has_window(widget, TRUE);
  gtk_widget_set_can_focus(widget, TRUE);
  view->im_context = gtk_im_multicontext_new();
  g_signal_connect(view->im_context, "commit", G_CALLBACK(view_im_commit), view);
  // Both setters run here while view->shell is still null, so they must not rely on it.
  view_set_hadjustment(view, nullptr);
  view_set_vadjustment(view, nullptr);
}

// G_PARAM_STATIC_STRINGS makes GObject keep the pointers instead of copying, so names and
// descriptions must be literals or otherwise outlive the type.
GParamFlags flags_read = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
GParamFlags flags_construct =
    static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT_ONLY | G_PARAM_STATIC_STRINGS);
GParamFlags flags_write = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);

void install_properties(GObjectClass *oc) {
  g_object_class_install_property(
      oc, PROP_URI, g_param_spec_string("uri", "URI", "The page's address", nullptr, flags_read));
  g_object_class_install_property(
      oc, PROP_TITLE, g_param_spec_string("title", "Title", "The page's title", nullptr, flags_read));
  g_object_class_install_property(
      oc, PROP_LOADING,
      g_param_spec_boolean("loading", "Loading", "The page or its resources are on their way", FALSE,
                           flags_read));
  g_object_class_install_property(
      oc, PROP_CAN_GO_BACK,
      g_param_spec_boolean("can-go-back", "Can go back", "A page before in the history", FALSE, flags_read));
  g_object_class_install_property(oc, PROP_CAN_GO_FORWARD,
                                  g_param_spec_boolean("can-go-forward", "Can go forward",
                                                       "A page after in the history", FALSE, flags_read));
  g_object_class_install_property(
      oc, PROP_SCRIPTS,
      g_param_spec_boolean("scripts", "Scripts", "Run the pages' JavaScript", TRUE, flags_construct));
  // GObject checks the range before view_set_property runs: g_object_set with 8 is refused with a
  // warning and the zoom stays as it was.
  g_object_class_install_property(
      oc, PROP_ZOOM_LEVEL,
      g_param_spec_double("zoom-level", "Zoom level", "The page's zoom, 1 is 100%", 0.25, 5, 1, flags_write));
  g_object_class_install_property(
      oc, PROP_PRIVATE,
      g_param_spec_boolean("private", "Private", "Cookies in memory only, apart from the other views'", FALSE,
                           flags_construct));
  // The four specs come from GtkScrollable; overriding ties them to this file's ids, and a type
  // that implements the interface must provide them.
  g_object_class_override_property(oc, PROP_HADJUSTMENT, "hadjustment");
  g_object_class_override_property(oc, PROP_VADJUSTMENT, "vadjustment");
  g_object_class_override_property(oc, PROP_HSCROLL_POLICY, "hscroll-policy");
  g_object_class_override_property(oc, PROP_VSCROLL_POLICY, "vscroll-policy");
}

void install_signals(GType type) {
  const GSignalFlags last = G_SIGNAL_RUN_LAST;
  view_signals[SIGNAL_LINK_HOVERED] =
      g_signal_new("link-hovered", type, last, 0, nullptr, nullptr, nullptr, G_TYPE_NONE, 1, G_TYPE_STRING);
  view_signals[SIGNAL_ALERT] =
      g_signal_new("alert", type, last, 0, nullptr, nullptr, nullptr, G_TYPE_NONE, 1, G_TYPE_STRING);
  // The first handler to return TRUE ends the emission, and that TRUE is the result.
  view_signals[SIGNAL_CONTEXT_MENU] =
      g_signal_new("context-menu", type, last, 0, g_signal_accumulator_true_handled, nullptr, nullptr,
                   G_TYPE_BOOLEAN, 3, GTK_TYPE_MENU, G_TYPE_STRING, G_TYPE_STRING);
  view_signals[SIGNAL_DOWNLOAD_STARTED] = g_signal_new("download-started", type, last, 0, nullptr, nullptr,
                                                       nullptr, G_TYPE_NONE, 1, VELT_TYPE_DOWNLOAD);
  // The first handler's answer ends the emission even if it is NULL, so later handlers are not
  // asked.
  view_signals[SIGNAL_CREATE] = g_signal_new("create", type, last, 0, g_signal_accumulator_first_wins,
                                             nullptr, nullptr, GTK_TYPE_WIDGET, 1, G_TYPE_STRING);
}

void view_class_init(gpointer klass, gpointer) {
  parent_class = g_type_class_peek_parent(klass);
  bindtextdomain("velt", "/usr/share/locale");
  // GTK takes UTF-8 whatever the locale's charset, so translations must arrive in it.
  bind_textdomain_codeset("velt", "UTF-8");
  GObjectClass *oc = G_OBJECT_CLASS(klass);
  oc->set_property = view_set_property;
  oc->get_property = view_get_property;
  oc->dispose = view_dispose;
  oc->finalize = view_finalize;
  oc->constructed = view_constructed;
  GtkWidgetClass *wc = GTK_WIDGET_CLASS(klass);
  wc->map = view_map;
  wc->unmap = view_unmap;
  wc->realize = view_realize;
  wc->unrealize = view_unrealize;
  wc->size_allocate = view_size_allocate;
  wc->draw = view_draw;
  wc->get_preferred_height = view_preferred_height;
  wc->get_preferred_width = view_preferred_width;
  view_input_class_init(wc);
  install_properties(oc);
  install_signals(G_TYPE_FROM_CLASS(klass));
}

// GtkScrollable works through its properties here, so there are no interface methods to fill in.
void scrollable_init(gpointer, gpointer) {}

GType view_register() {
  GTypeInfo info{};
  info.class_size = sizeof(VeltViewClass);
  info.class_init = view_class_init;
  info.instance_size = sizeof(VeltView);
  info.instance_init = view_init;
  GType type = g_type_register_static(GTK_TYPE_WIDGET, "VeltView", &info, static_cast<GTypeFlags>(0));
  GInterfaceInfo scrollable{scrollable_init, nullptr, nullptr};
  // Has to be added before the class is first initialised, since install_properties overrides the
  // interface's properties.
  g_type_add_interface_static(type, GTK_TYPE_SCROLLABLE, &scrollable);
  return type;
}

}  // namespace

// Runs for each new view, so shell_init must accept repeated calls. The flag is set first to be in
// force while shell_init runs.
int view_shell_init(void) {
  // A program that embeds the view keeps its own crash handling.
  debug_keep_handlers = 1;
  return shell_init();
}

extern "C" GType velt_view_get_type(void) {
  static gsize type_id = 0;
  // Concurrent first callers wait until one of them has registered the type; registering the same
  // name twice would fail.
  if (g_once_init_enter(&type_id)) g_once_init_leave(&type_id, view_register());
  return type_id;
}

// Returns a floating reference, which the container takes over. Scripts are on and private mode is
// off; other choices need g_object_new with the construct-only properties.
extern "C" GtkWidget *velt_view_new(void) {
  return GTK_WIDGET(g_object_new(VELT_TYPE_VIEW, nullptr));
}
