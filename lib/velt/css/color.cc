// CSS Color Level 4: keywords, hexadecimal colours and the colour functions (sections 4 to 10),
// conversion to 8-bit sRGB (section 18) and serialisation (section 15).
#include <math.h>
#include <string.h>

#include <algorithm>
#include <charconv>

#include "css/values.h"

__thread int color_dark = 0;

namespace {

struct NamedRow {
  const char *name;
  uint32_t rgb;
};

// Section 6.1: the named colours, sorted by name.
const NamedRow named_rows[] = {
    {"aliceblue", 0xf0f8ff},
    {"antiquewhite", 0xfaebd7},
    {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff},
    {"beige", 0xf5f5dc},
    {"bisque", 0xffe4c4},
    {"black", 0x000000},
    {"blanchedalmond", 0xffebcd},
    {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2},
    {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0},
    {"chartreuse", 0x7fff00},
    {"chocolate", 0xd2691e},
    {"coral", 0xff7f50},
    {"cornflowerblue", 0x6495ed},
    {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c},
    {"cyan", 0x00ffff},
    {"darkblue", 0x00008b},
    {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9},
    {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f},
    {"darkorange", 0xff8c00},
    {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000},
    {"darksalmon", 0xe9967a},
    {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f},
    {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff},
    {"firebrick", 0xb22222},
    {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff},
    {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700},
    {"goldenrod", 0xdaa520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xadff2f},
    {"grey", 0x808080},
    {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4},
    {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082},
    {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd},
    {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff},
    {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0},
    {"lime", 0x00ff00},
    {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6},
    {"magenta", 0xff00ff},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db},
    {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a},
    {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5},
    {"navajowhite", 0xffdead},
    {"navy", 0x000080},
    {"oldlace", 0xfdf5e6},
    {"olive", 0x808000},
    {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500},
    {"orangered", 0xff4500},
    {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa},
    {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093},
    {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f},
    {"pink", 0xffc0cb},
    {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6},
    {"purple", 0x800080},
    {"rebeccapurple", 0x663399},
    {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f},
    {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460},
    {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee},
    {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0},
    {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f},
    {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c},
    {"teal", 0x008080},
    {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee},
    {"wheat", 0xf5deb3},
    {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
};

struct SystemRow {
  const char *name;
  uint32_t light;
  uint32_t dark;
};

// Section 6.2: the system colours, sorted by name.
const SystemRow system_rows[] = {
    {"accentcolor", 0x0075ff, 0x0075ff},   {"accentcolortext", 0xffffff, 0xffffff},
    {"activetext", 0xff0000, 0xff6666},    {"buttonborder", 0x767676, 0x8f8f9d},
    {"buttonface", 0xefefef, 0x2b2a33},    {"buttontext", 0x000000, 0xfbfbfe},
    {"canvas", 0xffffff, 0x1c1b22},        {"canvastext", 0x000000, 0xfbfbfe},
    {"field", 0xffffff, 0x2b2a33},         {"fieldtext", 0x000000, 0xfbfbfe},
    {"graytext", 0x808080, 0x8f8f9d},      {"highlight", 0x3399ff, 0x3399ff},
    {"highlighttext", 0xffffff, 0xffffff}, {"linktext", 0x0000ee, 0x00cadb},
    {"mark", 0xffff00, 0xffff00},          {"marktext", 0x000000, 0x000000},
    {"selecteditem", 0x3399ff, 0x3399ff},  {"selecteditemtext", 0xffffff, 0xffffff},
    {"visitedtext", 0x551a8b, 0xffadff},
};

template <typename Row, size_t N>
const Row *find_row(const Row (&rows)[N], const char *name) {
  const Row *end = rows + N;
  const Row *it =
      std::lower_bound(rows, end, name, [](const Row &r, const char *n) { return strcmp(r.name, n) < 0; });
  return it != end && strcmp(it->name, name) == 0 ? it : nullptr;
}

void set_legacy(CssColor *out, uint32_t rgb, double alpha) {
  *out = CssColor{};
  out->comp[0] = rgb >> 16 & 0xff;
  out->comp[1] = rgb >> 8 & 0xff;
  out->comp[2] = rgb & 0xff;
  out->alpha = alpha;
  out->space = CSS_SPACE_LEGACY;
}

// Lower-cased into buf; false when the name does not fit.
bool lower_name(const char *name, char (&buf)[32]) {
  size_t n = strlen(name);
  if (n >= sizeof buf) return false;
  for (size_t i = 0; i <= n; i++) {
    char c = name[i];
    buf[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  }
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Section 5.2: #rgb, #rgba, #rrggbb, #rrggbbaa.
bool parse_hex(const char *text, CssColor *out) {
  size_t n = strlen(text);
  if (n != 3 && n != 4 && n != 6 && n != 8) return false;
  int d[8];
  for (size_t i = 0; i < n; i++)
    if ((d[i] = hex_digit(text[i])) < 0) return false;
  bool pairs = n > 4;
  int count = static_cast<int>(pairs ? n / 2 : n);
  uint32_t bytes[4] = {0, 0, 0, 255};
  for (int i = 0; i < count; i++)
    bytes[i] = static_cast<uint32_t>(pairs ? d[2 * i] * 16 + d[2 * i + 1] : d[i] * 17);
  set_legacy(out, bytes[0] << 16 | bytes[1] << 8 | bytes[2], bytes[3] / 255.0);
  return true;
}

enum Kind { K_NUMBER, K_PERCENT, K_ANGLE, K_NONE };

struct Comp {
  Kind kind;
  double v;  // angles in degrees
};

struct Args {
  Comp c[4];
  int n;
  bool legacy;  // comma-separated
};

struct AngleUnit {
  const char *unit;
  double degrees;
};

const AngleUnit angle_units[] = {
    {"deg", 1},
    {"grad", 0.9},
    {"rad", 180 / M_PI},
    {"turn", 360},
};

bool read_comp(const CssValue *v, Comp &out) {
  switch (v->type) {
    case CSS_NUMBER:
      out = {K_NUMBER, v->num};
      return true;
    case CSS_PERCENTAGE:
      out = {K_PERCENT, v->num};
      return true;
    case CSS_DIMENSION:
      for (const AngleUnit &u : angle_units)
        if (ascii_ieq(v->text, u.unit)) {
          out = {K_ANGLE, v->num * u.degrees};
          return true;
        }
      return false;
    case CSS_IDENT:
      out = {K_NONE, 0};
      return ascii_ieq(v->text, "none");
    default:
      return false;
  }
}

bool is_comma(const CssValue *v) {
  return v->type == CSS_COMMA;
}

bool is_slash(const CssValue *v) {
  return v->type == CSS_DELIM && v->ch == '/';
}

constexpr int max_items = 7;  // four components and three separators

// The values other than white space, at most max_items; -1 when there are more.
int gather(const Cvlist &list, int32_t from, const CssValue *(&seq)[max_items]) {
  int n = 0;
  for (int32_t i = from; i < list.len; i++) {
    if (list.items[i].type == CSS_WHITESPACE) continue;
    if (n == max_items) return -1;
    seq[n++] = &list.items[i];
  }
  return n;
}

// a, b, c[, d] or a b c[ / d].
bool read_args(const Cvlist &list, int32_t from, Args &out) {
  const CssValue *seq[max_items];
  int n = gather(list, from, seq);
  if (n < 0) return false;
  out.legacy = std::any_of(seq, seq + n, is_comma);
  const CssValue *comps[4];
  out.n = 0;
  if (out.legacy) {
    if (n != 5 && n != 7) return false;
    for (int i = 0; i < n; i++) {
      if (i % 2 && !is_comma(seq[i])) return false;
      if (i % 2 == 0) comps[out.n++] = seq[i];
    }
  } else if (n == 3 || (n == 5 && is_slash(seq[3]))) {
    for (int i = 0; i < n; i++)
      if (i != 3) comps[out.n++] = seq[i];
  } else {
    return false;
  }
  for (int i = 0; i < out.n; i++)
    if (!read_comp(comps[i], out.c[i])) return false;
  return true;
}

double clamp_to(double v, double lo, double hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

double hue_degrees(double h) {
  h = fmod(h, 360);
  return h < 0 ? h + 360 : h;
}

bool read_alpha(const Args &a, bool none_ok, CssColor *out) {
  out->alpha = 1;
  if (a.n < 4) return true;
  const Comp &c = a.c[3];
  if (c.kind == K_ANGLE) return false;
  if (c.kind == K_NONE) {
    if (!none_ok) return false;
    out->alpha = 0;
    out->missing |= CSS_MISSING_ALPHA;
    return true;
  }
  out->alpha = clamp_to(c.kind == K_PERCENT ? c.v / 100 : c.v, 0, 1);
  return true;
}

// Section 5.1: rgb() and rgba().
bool build_rgb(const Args &a, CssColor *out) {
  for (int i = 0; i < 3; i++) {
    Kind k = a.c[i].kind;
    if (k == K_ANGLE) return false;
    if (a.legacy && (k == K_NONE || k != a.c[0].kind)) return false;
    double v = k == K_PERCENT ? a.c[i].v * 255 / 100 : k == K_NONE ? 0 : a.c[i].v;
    out->comp[i] = clamp_to(v, 0, 255);
  }
  out->space = CSS_SPACE_LEGACY;
  return read_alpha(a, !a.legacy, out);
}

bool read_hue(const Comp &c, bool legacy, double &out) {
  if (c.kind == K_PERCENT || (legacy && c.kind == K_NONE)) return false;
  out = hue_degrees(c.kind == K_NONE ? 0 : c.v);
  return true;
}

// The second and third components of hsl() and hwb(), in 0-100.
bool read_hsl_parts(const Args &a, double parts[2]) {
  for (int i = 1; i < 3; i++) {
    Kind k = a.c[i].kind;
    if (k == K_ANGLE || (a.legacy && k != K_PERCENT)) return false;
    parts[i - 1] = clamp_to(k == K_NONE ? 0 : a.c[i].v, 0, 100);
  }
  return true;
}

// Section 7.1, as 0-255 channels.
void hsl_channels(double h, double s, double l, double rgb[3]) {
  const int ns[3] = {0, 8, 4};
  double amount = s / 100 * std::min(l / 100, 1 - l / 100);
  for (int i = 0; i < 3; i++) {
    double k = fmod(ns[i] + h / 30, 12);
    double f = std::max(-1.0, std::min({k - 3, 9 - k, 1.0}));
    rgb[i] = (l / 100 - amount * f) * 255;
  }
}

bool build_hsl(const Args &a, CssColor *out) {
  double h, parts[2];
  if (!read_hue(a.c[0], a.legacy, h) || !read_hsl_parts(a, parts)) return false;
  double rgb[3];
  hsl_channels(h, parts[0], parts[1], rgb);
  for (int i = 0; i < 3; i++) out->comp[i] = clamp_to(rgb[i], 0, 255);
  out->space = CSS_SPACE_LEGACY;
  return read_alpha(a, !a.legacy, out);
}

// Section 8.1.
bool build_hwb(const Args &a, CssColor *out) {
  double h, parts[2];
  if (a.legacy || !read_hue(a.c[0], false, h) || !read_hsl_parts(a, parts)) return false;
  double w = parts[0] / 100, b = parts[1] / 100, rgb[3];
  if (w + b >= 1) {
    rgb[0] = rgb[1] = rgb[2] = w / (w + b) * 255;
  } else {
    hsl_channels(h, 100, 50, rgb);
    for (double &c : rgb) c = c * (1 - w - b) + w * 255;
  }
  for (int i = 0; i < 3; i++) out->comp[i] = clamp_to(rgb[i], 0, 255);
  out->space = CSS_SPACE_LEGACY;
  return read_alpha(a, true, out);
}

struct LabForm {
  uint8_t space;
  double ref[3];  // what 100% stands for
  int hue;        // index of the hue component, or -1
};

const LabForm lab_forms[] = {
    {CSS_SPACE_LAB, {100, 125, 125}, -1},
    {CSS_SPACE_LCH, {100, 150, 0}, 2},
    {CSS_SPACE_OKLAB, {1, 0.4, 0.4}, -1},
    {CSS_SPACE_OKLCH, {1, 0.4, 0}, 2},
};

// Sections 9.1 to 9.4: lab(), lch(), oklab(), oklch().
bool build_lab(const Args &a, const LabForm &form, CssColor *out) {
  if (a.legacy) return false;
  for (int i = 0; i < 3; i++) {
    const Comp &c = a.c[i];
    bool hue = i == form.hue;
    if (c.kind == K_NONE) {
      out->missing |= static_cast<uint8_t>(1 << i);
      out->comp[i] = 0;
      continue;
    }
    if ((c.kind == K_PERCENT && hue) || (c.kind == K_ANGLE && !hue)) return false;
    double v = c.kind == K_PERCENT ? c.v / 100 * form.ref[i] : c.v;
    out->comp[i] = hue ? hue_degrees(v) : v;
  }
  out->space = form.space;
  return read_alpha(a, true, out);
}

struct SpaceName {
  const char *name;
  uint8_t space;
};

const SpaceName space_names[] = {
    {"srgb", CSS_SPACE_SRGB},
    {"srgb-linear", CSS_SPACE_SRGB_LINEAR},
    {"display-p3", CSS_SPACE_DISPLAY_P3},
    {"a98-rgb", CSS_SPACE_A98_RGB},
    {"prophoto-rgb", CSS_SPACE_PROPHOTO_RGB},
    {"rec2020", CSS_SPACE_REC2020},
    {"xyz-d50", CSS_SPACE_XYZ_D50},
    {"xyz-d65", CSS_SPACE_XYZ_D65},
    {"xyz", CSS_SPACE_XYZ_D65},
};

const char *space_name(uint8_t space) {
  for (const SpaceName &s : space_names)
    if (s.space == space) return s.name;
  return "srgb";
}

// Section 10.1: color(space c1 c2 c3 [/ alpha]).
bool build_color_fn(const Cvlist &list, CssColor *out) {
  int32_t i = 0;
  while (i < list.len && list.items[i].type == CSS_WHITESPACE) i++;
  if (i == list.len || list.items[i].type != CSS_IDENT) return false;
  const SpaceName *found = nullptr;
  for (const SpaceName &s : space_names)
    if (ascii_ieq(list.items[i].text, s.name)) found = &s;
  Args a;
  if (!found || !read_args(list, i + 1, a) || a.legacy) return false;
  for (int k = 0; k < 3; k++) {
    const Comp &c = a.c[k];
    if (c.kind == K_ANGLE) return false;
    if (c.kind == K_NONE) out->missing |= static_cast<uint8_t>(1 << k);
    out->comp[k] = c.kind == K_PERCENT ? c.v / 100 : c.kind == K_NONE ? 0 : c.v;
  }
  out->space = found->space;
  return read_alpha(a, true, out);
}

bool build_light_dark(const Cvlist &list, CssColor *out) {
  CssCursor cur = {list.items, 0, list.len};
  CssColor light, dark;
  if (!parse_color(&cur, &light)) return false;
  CssValue *comma = cur_next(&cur);
  if (!comma || comma->type != CSS_COMMA) return false;
  if (!parse_color(&cur, &dark) || !cur_end(&cur)) return false;
  *out = color_dark ? dark : light;
  return true;
}

bool parse_function(const CssValue *v, CssColor *out) {
  *out = CssColor{};
  const char *name = v->text;
  if (ascii_ieq(name, "color")) return build_color_fn(v->children, out);
  if (ascii_ieq(name, "light-dark")) return build_light_dark(v->children, out);
  Args a;
  if (ascii_ieq(name, "rgb") || ascii_ieq(name, "rgba"))
    return read_args(v->children, 0, a) && build_rgb(a, out);
  if (ascii_ieq(name, "hsl") || ascii_ieq(name, "hsla"))
    return read_args(v->children, 0, a) && build_hsl(a, out);
  if (ascii_ieq(name, "hwb")) return read_args(v->children, 0, a) && build_hwb(a, out);
  const char *lab_names[] = {"lab", "lch", "oklab", "oklch"};
  for (int i = 0; i < 4; i++)
    if (ascii_ieq(name, lab_names[i])) return read_args(v->children, 0, a) && build_lab(a, lab_forms[i], out);
  return false;
}

bool parse_value(const CssValue *v, CssColor *out) {
  switch (v->type) {
    case CSS_IDENT:
      return named_color(v->text, out);
    case CSS_HASH:
      return parse_hex(v->text, out);
    case CSS_FUNCTION:
      return parse_function(v, out);
    default:
      return false;
  }
}

// Section 18 sample code: Bradford D50 to D65, XYZ D65 to linear sRGB, OKLab LMS to XYZ D65.
const double d50_to_d65[3][3] = {
    {0.955473421488075, -0.02309845494876471, 0.06325924320057072},
    {-0.0283697093338637, 1.0099953980813041, 0.021041441191917323},
    {0.012314014864481998, -0.020507649298898964, 1.330365926242124},
};
const double xyz_to_lin_srgb[3][3] = {
    {3.2409699419045226, -1.537383177570094, -0.4986107602930034},
    {-0.9692436362808796, 1.8759675015077202, 0.04155505740717559},
    {0.05563007969699366, -0.20397695888897652, 1.0569715142428786},
};
const double lms_to_xyz[3][3] = {
    {1.2268798758459243, -0.5578149944602171, 0.2813910456659647},
    {-0.0405757452148008, 1.1122868032803170, -0.0717110580655164},
    {-0.0763729366746601, -0.4214933324022432, 1.5869240198367816},
};

void multiply(const double m[3][3], double v[3]) {
  double r[3];
  for (int i = 0; i < 3; i++) r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
  memcpy(v, r, sizeof r);
}

double gamma_encode(double x) {
  double a = fabs(x);
  double e = a > 0.0031308 ? 1.055 * pow(a, 1 / 2.4) - 0.055 : 12.92 * a;
  return copysign(e, x);
}

void polar_to_rect(double c[3]) {
  double chroma = c[1], h = c[2] * M_PI / 180;
  c[1] = chroma * cos(h);
  c[2] = chroma * sin(h);
}

void lab_to_xyz_d50(double c[3]) {
  const double kappa = 903.2962962962963, epsilon = 0.008856451679035631;
  double l = c[0];
  double fy = (l + 16) / 116, fx = c[1] / 500 + fy, fz = fy - c[2] / 200;
  double fx3 = fx * fx * fx, fz3 = fz * fz * fz;
  c[0] = (fx3 > epsilon ? fx3 : (116 * fx - 16) / kappa) * 0.3457 / 0.3585;
  c[1] = l > 8 ? fy * fy * fy : l / kappa;
  c[2] = (fz3 > epsilon ? fz3 : (116 * fz - 16) / kappa) * 0.2958 / 0.3585;
}

void oklab_to_xyz_d65(double c[3]) {
  double l = c[0] + 0.3963377773761749 * c[1] + 0.2158037573099136 * c[2];
  double m = c[0] - 0.1055613458156586 * c[1] - 0.0638541728258133 * c[2];
  double s = c[0] - 0.0894841775298119 * c[1] - 1.2914855480194092 * c[2];
  c[0] = l * l * l;
  c[1] = m * m * m;
  c[2] = s * s * s;
  multiply(lms_to_xyz, c);
}

void xyz_d65_to_srgb(double c[3]) {
  multiply(xyz_to_lin_srgb, c);
  for (int i = 0; i < 3; i++) c[i] = gamma_encode(c[i]);
}

// Gamma-encoded sRGB in 0-1 (before clamping).
void to_srgb(uint8_t space, double c[3]) {
  switch (space) {
    case CSS_SPACE_LEGACY:
      for (int i = 0; i < 3; i++) c[i] /= 255;
      return;
    case CSS_SPACE_SRGB_LINEAR:
      for (int i = 0; i < 3; i++) c[i] = gamma_encode(c[i]);
      return;
    case CSS_SPACE_XYZ_D65:
      return xyz_d65_to_srgb(c);
    case CSS_SPACE_XYZ_D50:
      multiply(d50_to_d65, c);
      return xyz_d65_to_srgb(c);
    case CSS_SPACE_LCH:
      polar_to_rect(c);
      [[fallthrough]];
    case CSS_SPACE_LAB:
      lab_to_xyz_d50(c);
      multiply(d50_to_d65, c);
      return xyz_d65_to_srgb(c);
    case CSS_SPACE_OKLCH:
      polar_to_rect(c);
      [[fallthrough]];
    case CSS_SPACE_OKLAB:
      oklab_to_xyz_d65(c);
      return xyz_d65_to_srgb(c);
    default:  // srgb, and the wide-gamut RGB spaces read as sRGB
      return;
  }
}

// NaN (from an infinite hue or lightness) reads as 0.
uint8_t channel_byte(double x) {
  if (isnan(x)) x = 0;
  return static_cast<uint8_t>(clamp_to(x, 0, 1) * 255 + 0.5);
}

void put_text(Buf *buf, const char *text) {
  buf_add(buf, text, strlen(text));
}

void put_component(Buf *buf, const CssColor *color, int i) {
  if (color->missing & (1 << i))
    put_text(buf, "none");
  else
    serialize_number(buf, i == 3 ? color->alpha : color->comp[i]);
}

void serialize_legacy(Buf *buf, const CssColor *color) {
  bool alpha = color->alpha < 1;
  put_text(buf, alpha ? "rgba(" : "rgb(");
  for (int i = 0; i < 3; i++) {
    if (i) put_text(buf, ", ");
    serialize_number(buf, color->comp[i]);
  }
  if (alpha) {
    put_text(buf, ", ");
    serialize_number(buf, color->alpha);
  }
  buf_putc(buf, ')');
}

void serialize_modern(Buf *buf, const CssColor *color) {
  static const char *const lab_fns[] = {"lab(", "lch(", "oklab(", "oklch("};
  if (color->space >= CSS_SPACE_LAB && color->space <= CSS_SPACE_OKLCH) {
    put_text(buf, lab_fns[color->space - CSS_SPACE_LAB]);
  } else {
    put_text(buf, "color(");
    put_text(buf, space_name(color->space));
    buf_putc(buf, ' ');
  }
  for (int i = 0; i < 3; i++) {
    if (i) buf_putc(buf, ' ');
    put_component(buf, color, i);
  }
  if (color->alpha < 1 || (color->missing & CSS_MISSING_ALPHA)) {
    put_text(buf, " / ");
    put_component(buf, color, 3);
  }
  buf_putc(buf, ')');
}

}  // namespace

int named_color(const char *name, CssColor *out) {
  char low[32];
  if (!name || !lower_name(name, low)) return 0;
  if (const NamedRow *row = find_row(named_rows, low)) {
    set_legacy(out, row->rgb, 1);
    return 1;
  }
  if (const SystemRow *row = find_row(system_rows, low)) {
    *out = CssColor{};
    out->sysindex = static_cast<uint8_t>(row - system_rows + 1);
    system_color(out, color_dark);
    return 1;
  }
  if (strcmp(low, "transparent") == 0) {
    set_legacy(out, 0, 0);
    return 1;
  }
  if (strcmp(low, "currentcolor") == 0) {
    set_legacy(out, 0, 1);
    out->currentcolor = 1;
    return 1;
  }
  return 0;
}

void system_color(CssColor *color, int32_t dark) {
  uint8_t index = color->sysindex;
  if (index < 1 || index > sizeof system_rows / sizeof system_rows[0]) return;
  const SystemRow &row = system_rows[index - 1];
  set_legacy(color, dark ? row.dark : row.light, 1);
  color->sysindex = index;
}

int parse_color(CssCursor *cur, CssColor *out) {
  int32_t start = cur->pos;
  CssValue *v = cur_peek(cur);
  if (v && parse_value(v, out)) {
    cur->pos++;
    return 1;
  }
  cur->pos = start;
  return 0;
}

void color_to_rgba(const CssColor *color, uint8_t out[4]) {
  double c[3];
  for (int i = 0; i < 3; i++) c[i] = color->missing & (1 << i) ? 0 : color->comp[i];
  to_srgb(color->space, c);
  for (int i = 0; i < 3; i++) out[i] = channel_byte(c[i]);
  out[3] = channel_byte(color->missing & CSS_MISSING_ALPHA ? 0 : color->alpha);
}

void serialize_color(Buf *buf, const CssColor *color) {
  buf_add(buf, "", 0);
  if (color->currentcolor) return put_text(buf, "currentcolor");
  if (color->space == CSS_SPACE_LEGACY) return serialize_legacy(buf, color);
  serialize_modern(buf, color);
}

// Fixed six decimals without trailing zeros; "%.6g" beyond 1e15. to_chars keeps
// the point whatever LC_NUMERIC says.
void serialize_number(Buf *buf, double x) {
  if (isnan(x)) x = 0;
  char text[400];
  std::to_chars_result r;
  if (fabs(x) > 1e15) {
    r = std::to_chars(text, text + sizeof text, x, std::chars_format::general, 6);
    buf_add(buf, text, static_cast<uint64_t>(r.ptr - text));
    return;
  }
  r = std::to_chars(text, text + sizeof text, x + 1e-7, std::chars_format::fixed, 6);
  char *end = r.ptr;
  while (end > text && end[-1] == '0') end--;
  if (end > text && end[-1] == '.') end--;
  if (end - text == 2 && text[0] == '-' && text[1] == '0') {
    text[0] = '0';
    end = text + 1;
  }
  buf_add(buf, text, static_cast<uint64_t>(end - text));
}
