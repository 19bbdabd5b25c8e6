// The hardware page's texts, read from the back end's replies.
#include <glib/gi18n-lib.h>

#include <cstdio>

#include "hardware.h"
#include "pages.h"
#include "pkgdb.h"

namespace {

bool is(const char *text, const char *word) {
  return g_strcmp0(text, word) == 0;
}

std::string or_empty(const char *text) {
  return text ? text : "";
}

// Each element of the member's array.
template <typename F>
void each(const JsonNode *node, const char *key, F f) {
  const JsonNode *array = json_get_array(node, key);
  for (size_t i = 0; array && i < array->array.count; i++) f(array->array.items[i]);
}

const char *ok_icon(bool ok) {
  return ok ? "emblem-ok-symbolic" : "dialog-warning";
}

HardwareRow space_row(const JsonNode *space) {
  const char *state = json_get_string(space, "state");
  std::string free_size = size_text(json_get_number(space, "free_kb", 0));
  std::string total = size_text(json_get_number(space, "size_kb", 0));
  const char *format = is(state, "full")  ? _("Full: %s free of %s. Delete files you no longer need.")
                       : is(state, "low") ? _("Almost full: %s free of %s.")
                                          : _("%s free of %s");
  std::string title =
      is(json_get_string(space, "mount"), "/home") ? _("Space for your files") : _("System space");
  return {ok_icon(!state || is(state, "ok")), title, text_printf(format, free_size.c_str(), total.c_str())};
}

std::string cores_text(int cores) {
  return text_printf(ngettext("%d core", "%d cores", cores), cores);
}

HardwareRow processor_row(const JsonNode *cpu) {
  const char *name = json_get_string(cpu, "name");
  std::string cores = cores_text(static_cast<int>(json_get_number(cpu, "cores", 1)));
  double mhz = json_get_number(cpu, "max_mhz", 0);
  std::string value =
      mhz > 0 ? text_printf(_("%s, %s, up to %.1f GHz"), name ? name : "?", cores.c_str(), mhz / 1000)
              : text_printf(_("%s, %s"), name ? name : "?", cores.c_str());
  return {"ombel-hardware", _("Processor"), value};
}

HardwareRow display_row(const JsonNode *display) {
  int width = 0, height = 0;
  char end = 0;
  const char *mode = json_get_string(display, "mode");
  std::string value;
  if (mode && sscanf(mode, "%dx%d%c", &width, &height, &end) == 2)
    value = text_printf(_("%d × %d pixels"), width, height);
  if (json_get_bool(display, "internal")) return {"ombel-laptop", _("Built-in screen"), value};
  return {"ombel-display", text_printf(_("Screen %s"), or_empty(json_get_string(display, "output")).c_str()),
          value};
}

const char *disk_kind(const char *type) {
  if (is(type, "nvme")) return _("SSD (NVMe)");
  if (is(type, "hdd")) return _("Hard disk");
  if (is(type, "mmc")) return _("Memory card");
  return _("SSD");
}

HardwareRow disk_row(const JsonNode *disk) {
  const char *type = json_get_string(disk, "type");
  std::string model = or_empty(json_get_string(disk, "model"));
  if (is(type, "optical")) return {"ombel-disc", _("CD/DVD drive"), model};
  std::string size = size_text(json_get_number(disk, "size_kb", 0));
  std::string value = model.empty()
                          ? text_printf(_("%s %s"), size.c_str(), disk_kind(type))
                          : text_printf(_("%s %s, %s"), size.c_str(), disk_kind(type), model.c_str());
  return {"ombel-disk", _("Disk"), value};
}

HardwareRow network_row(const JsonNode *card) {
  const char *type = json_get_string(card, "type");
  if (is(type, "wifi")) return {"ombel-wifi", _("Wi-Fi"), device_text(card)};
  if (is(type, "bluetooth")) return {"ombel-bluetooth", _("Bluetooth"), device_text(card)};
  return {"ombel-wired", _("Wired network"), device_text(card)};
}

std::string boot_text(const JsonNode *computer) {
  if (!is(json_get_string(computer, "boot"), "uefi")) return _("BIOS (legacy)");
  const JsonNode *secure = json_object_get(computer, "secure_boot");
  const char *suffix = "";
  if (secure && secure->type != JSON_NULL)
    suffix = json_get_bool(computer, "secure_boot") ? _(", Secure Boot on") : _(", Secure Boot off");
  return text_printf(_("UEFI%s"), suffix);
}

const char *firmware_reason_text(const char *reason) {
  if (is(reason, "no_driver")) return _("No driver for this device yet.");
  if (is(reason, "not_in_mirror")) return _("Its firmware is not in the Norvane packages yet.");
  if (is(reason, "no_list")) return _("Refresh the package lists to find its firmware.");
  return _("Its firmware is missing: install it to use this device.");
}

}  // namespace

std::string size_text(double kb) {
  char *text = g_format_size(static_cast<guint64>(kb > 0 ? kb : 0) * 1024);
  std::string out = text;
  g_free(text);
  return out;
}

std::string uptime_text(double seconds) {
  long total = seconds > 0 ? static_cast<long>(seconds) : 0;
  int days = static_cast<int>(total / 86400), hours = static_cast<int>(total % 86400 / 3600);
  int minutes = static_cast<int>(total % 3600 / 60);
  if (days > 0) return text_printf(ngettext("%d day %d h", "%d days %d h", days), days, hours);
  if (hours > 0) return text_printf(_("%d h %02d min"), hours, minutes);
  return text_printf(_("%d min"), minutes);
}

std::string device_text(const JsonNode *element) {
  std::string name = or_empty(json_get_string(element, "name"));
  const char *driver = json_get_string(element, "driver");
  if (driver && *driver) return name;
  return text_printf("%s\n%s", name.c_str(), _("No driver: it does not work yet."));
}

std::vector<HardwareRow> health_rows(const JsonNode *summary) {
  std::vector<HardwareRow> rows;
  const JsonNode *health = json_object_get(summary, "health");
  const char *temperature = json_get_string(health, "temperature");
  if (temperature && !is(temperature, "unknown")) {
    bool hot = is(temperature, "hot");
    int celsius = static_cast<int>(json_get_number(json_object_get(summary, "cpu"), "celsius", 0));
    const char *format =
        hot ? _("Hot (%d °C): make sure the air vents are not blocked.") : _("Normal (%d °C)");
    rows.push_back({ok_icon(!hot), _("Temperature"), text_printf(format, celsius)});
  }
  each(summary, "space", [&](const JsonNode *space) { rows.push_back(space_row(space)); });
  const JsonNode *battery = json_object_get(summary, "battery");
  const char *wear = json_get_string(health, "battery");
  if (battery && battery->type == JSON_OBJECT && wear && !is(wear, "unknown")) {
    bool worn = is(wear, "worn");
    int percent = static_cast<int>(json_get_number(battery, "health", 0));
    const char *format = worn ? _("Worn: it holds %d%% of its original charge, it will empty sooner.")
                              : _("In good shape: %d%% of its original capacity");
    rows.push_back({ok_icon(!worn), _("Battery"), text_printf(format, percent)});
  }
  return rows;
}

std::vector<HardwareRow> hardware_rows(const JsonNode *summary) {
  std::vector<HardwareRow> rows;
  rows.push_back(processor_row(json_object_get(summary, "cpu")));
  const JsonNode *memory = json_object_get(summary, "memory");
  std::string total = size_text(json_get_number(memory, "total_kb", 0));
  std::string available = size_text(json_get_number(memory, "available_kb", 0));
  rows.push_back(
      {"ombel-memory", _("Memory"), text_printf(_("%s (%s free)"), total.c_str(), available.c_str())});
  each(summary, "graphics", [&](const JsonNode *e) {
    rows.push_back({"ombel-graphics", _("Graphics"), device_text(e)});
  });
  each(summary, "displays", [&](const JsonNode *e) { rows.push_back(display_row(e)); });
  each(summary, "disks", [&](const JsonNode *e) {
    const char *type = json_get_string(e, "type");
    if (type && !is(type, "usb")) rows.push_back(disk_row(e));
  });
  each(summary, "network", [&](const JsonNode *e) { rows.push_back(network_row(e)); });
  each(summary, "sound", [&](const JsonNode *e) {
    rows.push_back({"ombel-sound", _("Sound"), device_text(e)});
  });
  each(summary, "cameras", [&](const JsonNode *e) {
    rows.push_back({"ombel-camera", _("Camera"), device_text(e)});
  });
  return rows;
}

std::vector<DetailLine> boot_details(const JsonNode *summary) {
  const JsonNode *computer = json_object_get(summary, "computer");
  std::vector<DetailLine> lines = {{_("Boot"), boot_text(computer)}};
  std::string bios = or_empty(json_get_string(computer, "bios"));
  std::string date = or_empty(json_get_string(computer, "bios_date"));
  if (!bios.empty())
    lines.push_back({_("BIOS"), date.empty() ? bios : text_printf("%s (%s)", bios.c_str(), date.c_str())});
  const JsonNode *cpu = json_object_get(summary, "cpu");
  lines.push_back({_("Processor"),
                   text_printf(_("%d cores, %d threads"), static_cast<int>(json_get_number(cpu, "cores", 0)),
                               static_cast<int>(json_get_number(cpu, "threads", 0)))});
  for (const char *key : {"graphics", "network", "sound", "cameras"})
    each(summary, key, [&](const JsonNode *e) {
      const char *driver = json_get_string(e, "driver");
      lines.push_back({text_printf(_("Driver of %s"), or_empty(json_get_string(e, "name")).c_str()),
                       driver && *driver ? driver : _("none")});
    });
  return lines;
}

std::string system_subtitle(const JsonNode *info) {
  const char *distro = json_get_string(info, "distro");
  const char *bits = is(json_get_string(info, "arch"), "x86_64") ? _("64-bit") : _("32-bit");
  std::string uptime = uptime_text(json_get_number(info, "uptime_seconds", 0));
  return text_printf(_("%s, %s, on for %s"), distro ? distro : "Norvane", bits, uptime.c_str());
}

std::vector<FirmwareRow> firmware_rows(const JsonNode *list) {
  std::vector<FirmwareRow> rows;
  for (size_t i = 0; json_is_array(list) && i < list->array.count; i++) {
    const JsonNode *e = list->array.items[i];
    const char *reason = json_get_string(e, "reason");
    FirmwareRow row;
    row.device = or_empty(json_get_string(e, "device"));
    if (row.device.empty()) row.device = _("Unknown device");
    row.text = firmware_reason_text(reason);
    row.no_list = is(reason, "no_list");
    const char *package = json_get_string(e, "package");
    if (package && pkg_name_is_valid(package)) row.package = package;
    row.driver = or_empty(json_get_string(e, "driver"));
    row.refresh = row.no_list && row.package.empty();
    rows.push_back(row);
  }
  return rows;
}

std::string details_copy_text(const std::string &title, const std::string &subtitle,
                              const std::vector<HardwareRow> &rows, const std::vector<DetailLine> &details) {
  std::string text = title + "\n" + subtitle + "\n\n";
  for (const HardwareRow &row : rows) text += row.title + ": " + row.value + "\n";
  for (const DetailLine &line : details) text += line.label + ": " + line.value + "\n";
  return text;
}
