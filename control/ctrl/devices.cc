#include "devices.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include <cstdio>
#include <cstring>

#include "diag.h"
#include "files.h"
#include "glib/spawn.h"
#include "shellword.h"
#include "sound_text.h"
#include "text_lines.h"
#include "trim.h"

DeviceEnv::DeviceEnv() : DeviceEnv("/") {}

DeviceEnv::DeviceEnv(std::string root_folder)
    : root(std::move(root_folder)),
      capture(spawn_capture),
      on_path([](const std::string &name) { return !find_program(name).empty(); }) {}

std::string DeviceEnv::path(const std::string &abs) const {
  if (root.empty() || root == "/") return abs;
  return (root.back() == '/' ? root.substr(0, root.size() - 1) : root) + abs;
}

namespace {

bool starts_with(const std::string &s, const char *prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// Names in a folder, in directory order, without those beginning with ".".
std::vector<std::string> folder_entries(const std::string &dir) {
  std::vector<std::string> out;
  DIR *d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.') out.emplace_back(e->d_name);
  closedir(d);
  return out;
}

bool file_reads(const std::string &path, const char *value) {
  auto text = read_trimmed_file(path);
  return text && *text == value;
}

std::optional<int> read_int(const std::string &path) {
  auto text = read_trimmed_file(path);
  int v = 0;
  if (!text || std::sscanf(text->c_str(), "%d", &v) != 1) return std::nullopt;
  return v;
}

std::vector<std::string> card_args(int card, std::vector<std::string> rest) {
  std::vector<std::string> argv = {"amixer"};
  if (card >= 0) argv.insert(argv.end(), {"-c", std::to_string(card)});
  argv.insert(argv.end(), rest.begin(), rest.end());
  return argv;
}

}  // namespace

// Wi-Fi.

void iwconfig_parse(const std::string &out, WifiState &w) {
  size_t e = out.find("ESSID:\"");
  if (e != std::string::npos) {
    size_t start = e + 7, end = out.find('"', start);
    std::string essid =
        out.substr(start, std::min(end == std::string::npos ? out.size() : end, start + 63) - start);
    if (essid != "off" && essid != "any") w.essid = essid;
  }
  size_t q = out.find("Quality=");
  if (q == std::string::npos) q = out.find("Quality:");
  if (q == std::string::npos) return;
  int a = 0, b = 0;
  if (std::sscanf(out.c_str() + q + 8, "%d/%d", &a, &b) == 2) {
    w.quality = a;
    w.quality_max = b;
  }
}

std::optional<std::string> wireless_iface_find(const DeviceEnv &env) {
  std::string net = env.path("/sys/class/net");
  for (const std::string &name : folder_entries(net)) {
    std::string dir = net + "/" + name;
    if (access((dir + "/phy80211").c_str(), F_OK) == 0 || access((dir + "/wireless").c_str(), F_OK) == 0)
      return name.substr(0, 31);
  }
  return std::nullopt;
}

WifiState wifi_read(const DeviceEnv &env) {
  WifiState w;
  auto iface = wireless_iface_find(env);
  if (!iface) return w;
  w.present = true;
  w.iface = *iface;
  w.up = file_reads(env.path("/sys/class/net/" + w.iface + "/operstate"), "up");
  if (auto out = env.capture({"iwconfig", w.iface})) iwconfig_parse(*out, w);
  return w;
}

std::optional<std::string> route_default_iface(const std::string &route_table) {
  std::vector<std::string> lines = text_split_lines(route_table);
  for (size_t i = 1; i < lines.size(); ++i) {
    char iface[32], dest[16];
    if (std::sscanf(lines[i].c_str(), "%31s %15s", iface, dest) == 2 && std::strcmp(dest, "00000000") == 0)
      return std::string(iface);
  }
  return std::nullopt;
}

std::optional<std::string> default_route_iface(const DeviceEnv &env) {
  auto text = read_file(env.path("/proc/net/route"));
  if (!text) return std::nullopt;
  return route_default_iface(*text);
}

// Bluetooth.

void bt_status_parse(const std::string &json, BluetoothState &b) {
  b.on = json.find("\"powered\":true") != std::string::npos;
  size_t member = json.find("\"address\"");
  if (member == std::string::npos) return;
  size_t open = json.find('"', member + 9);
  if (open == std::string::npos) return;
  size_t close = json.find('"', open + 1);
  if (close == std::string::npos) return;
  b.address = json.substr(open + 1, std::min<size_t>(close - open - 1, 31));
}

namespace {

bool usb_bluetooth_found(const DeviceEnv &env) {
  std::string usb = env.path("/sys/bus/usb/devices");
  for (const std::string &name : folder_entries(usb)) {
    std::string dir = usb + "/" + name + "/";
    if (file_reads(dir + "bInterfaceClass", "e0") && file_reads(dir + "bInterfaceSubClass", "01") &&
        file_reads(dir + "bInterfaceProtocol", "01"))
      return true;
  }
  return false;
}

// On unless a Bluetooth rfkill switch is blocked, hard or soft.
bool rfkill_allows_bluetooth(const DeviceEnv &env) {
  std::string rfkill = env.path("/sys/class/rfkill");
  for (const std::string &name : folder_entries(rfkill)) {
    std::string dir = rfkill + "/" + name + "/";
    if (!file_reads(dir + "type", "bluetooth")) continue;
    if (file_reads(dir + "hard", "1") || file_reads(dir + "soft", "1")) return false;
  }
  return true;
}

}  // namespace

BluetoothState bluetooth_read(const DeviceEnv &env) {
  BluetoothState b;
  bool adapter = !folder_entries(env.path("/sys/class/bluetooth")).empty();
  b.present = adapter || usb_bluetooth_found(env);
  if (!b.present) return b;
  if (env.on_path("dorsa")) {
    b.usable = true;
    if (auto out = env.capture({"sh", "-c", "BT_TIMEOUT=2 dorsa bluetooth status --json"}))
      bt_status_parse(*out, b);
  } else {
    b.on = adapter && rfkill_allows_bluetooth(env);
  }
  return b;
}

// Sound.

std::string pactl_default_sink(const std::string &info) {
  size_t p = info.find("Default Sink:");
  if (p == std::string::npos) return {};
  p += 13;
  while (p < info.size() && (info[p] == ' ' || info[p] == '\t')) ++p;
  size_t end = info.find('\n', p);
  if (end == std::string::npos) end = info.size();
  return info.substr(p, std::min<size_t>(end - p, 127));
}

SoundState pactl_sink_parse(const std::string &sinks, const std::string &sink) {
  SoundState s;
  s.name = sink;
  if (std::optional<SinkLevel> level = pactl_sink_find(sinks, sink)) {
    s.ok = true;
    s.volume = level->volume;
    s.muted = level->muted;
  }
  return s;
}

SoundState amixer_sget_parse(const std::string &out, const std::string &control) {
  std::string text = out;
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  std::string last = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  SoundState s;
  s.ok = true;
  s.name = control.substr(0, 127);
  s.volume = percent_before(last);
  s.muted = last.find("[off]") != std::string::npos;
  return s;
}

std::vector<std::string> amixer_scontents_parse(const std::string &out) {
  static const char kStart[] = "Simple mixer control '";
  std::vector<std::string> controls;
  std::optional<std::string> candidate;
  for (const std::string &line : text_split_lines(out)) {
    if (starts_with(line, kStart)) {
      candidate.reset();
      size_t last = line.rfind('\'');
      if (line.compare(last, std::string::npos, "',0") == 0 && last >= sizeof kStart - 1)
        candidate = line.substr(sizeof kStart - 1, last - (sizeof kStart - 1));
    } else if (candidate && line.find("Capabilities:") != std::string::npos) {
      bool playback =
          line.find(" pvolume") != std::string::npos && line.find(" pswitch") != std::string::npos;
      if (playback || *candidate == "Master" || *candidate == "PCM") controls.push_back(*candidate);
      candidate.reset();
    }
  }
  return controls;
}

std::optional<SoundState> amixer_read(int card, const std::string &control, const DeviceEnv &env) {
  auto out = env.capture(card_args(card, {"sget", control}));
  if (!out) return std::nullopt;
  return amixer_sget_parse(*out, control);
}

namespace {

SoundState pulse_read(const std::string &info, const DeviceEnv &env) {
  std::string sink = pactl_default_sink(info);
  if (sink.empty() || sink == "auto_null") return {};
  auto sinks = env.capture({"pactl", "list", "sinks"});
  if (!sinks) return {};
  return pactl_sink_parse(*sinks, sink);
}

// The control on the current card, else on the first card 0..7 that has it.
std::optional<SoundState> alsa_try(SoundBackend &backend, const std::string &control, const DeviceEnv &env) {
  if (auto s = amixer_read(backend.card, control, env)) return s;
  for (int n = 0; n <= 7; ++n) {
    char dir[32];
    std::snprintf(dir, sizeof dir, "/proc/asound/card%d", n);
    if (access(env.path(dir).c_str(), F_OK) != 0) continue;
    if (auto s = amixer_read(n, control, env)) {
      backend.card = n;
      return s;
    }
  }
  return std::nullopt;
}

SoundState alsa_read(SoundBackend &backend, const std::string &preferred, const DeviceEnv &env) {
  for (const std::string &control : {preferred, std::string("Master"), std::string("PCM")}) {
    if (control.empty()) continue;
    if (auto s = alsa_try(backend, control, env)) {
      backend.control = control.substr(0, 63);
      return *s;
    }
  }
  return {};
}

}  // namespace

SoundState sound_read(SoundBackend &backend, const std::string &preferred, const DeviceEnv &env) {
  auto info = env.capture({"pactl", "info"});
  backend.pulse = info.has_value();
  if (backend.pulse) return pulse_read(*info, env);
  return alsa_read(backend, preferred, env);
}

std::vector<std::string> alsa_controls_list(const SoundBackend &backend, const DeviceEnv &env) {
  auto out = env.capture(card_args(backend.card, {"scontents"}));
  if (!out) return {};
  return amixer_scontents_parse(*out);
}

std::string amixer_command(const SoundBackend &backend, const std::string &args) {
  std::string card = backend.card >= 0 ? "-c " + std::to_string(backend.card) + " " : "";
  return "amixer -q " + card + "sset " + shell_quote(backend.control) + " " + args;
}

std::string sound_volume_command(const SoundBackend &backend, int volume) {
  std::string v = std::to_string(volume) + "%";
  if (!backend.pulse) return amixer_command(backend, v + " unmute");
  return "sh -c 'pactl set-sink-mute @DEFAULT_SINK@ 0 2>/dev/null; pactl set-sink-volume @DEFAULT_SINK@ " +
         v + " 2>/dev/null'";
}

std::string sound_mute_command(const SoundBackend &backend) {
  if (!backend.pulse) return amixer_command(backend, "toggle");
  return "pactl set-sink-mute @DEFAULT_SINK@ toggle";
}

// Backlight.

std::optional<std::string> backlight_device_find(const DeviceEnv &env) {
  static const char *const kTypes[] = {"firmware", "platform", "raw"};
  std::string dir = env.path("/sys/class/backlight");
  std::optional<std::string> best;
  int best_rank = 4;
  for (const std::string &name : folder_entries(dir)) {
    auto type = read_trimmed_file(dir + "/" + name + "/type");
    int rank = 3;
    for (int i = 0; i < 3; ++i)
      if (type && *type == kTypes[i]) rank = i;
    if (rank < best_rank) {
      best_rank = rank;
      best = name.substr(0, 63);
    }
  }
  return best;
}

BacklightState backlight_read(const DeviceEnv &env) {
  BacklightState b;
  auto dev = backlight_device_find(env);
  if (!dev) return b;
  b.present = true;
  b.device = *dev;
  std::string dir = env.path("/sys/class/backlight/" + b.device);
  auto now = read_int(dir + "/brightness"), max = read_int(dir + "/max_brightness");
  if (now && max && *now >= 0 && *max > 0) b.percent = (*now * 100 + *max / 2) / *max;
  return b;
}

bool brightness_apply(int percent, const DeviceEnv &env) {
  percent = std::clamp(percent, 5, 100);
  auto dev = backlight_device_find(env);
  if (!dev) return false;
  std::string dir = env.path("/sys/class/backlight/" + *dev);
  int max = read_int(dir + "/max_brightness").value_or(0);
  if (max <= 0) return false;
  int raw = std::max(1, max * percent / 100);
  std::string path = dir + "/brightness";
  FILE *f = std::fopen(path.c_str(), "w");
  bool ok = f && std::fprintf(f, "%d\n", raw) > 0;
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) diag("cannot write %s (not in group video?)", path.c_str());
  return ok;
}

std::optional<std::string> iface_ipv4(const std::string &iface) {
  if (iface.empty() || iface.size() >= IFNAMSIZ) return std::nullopt;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  ifreq req{};
  std::memcpy(req.ifr_name, iface.c_str(), iface.size());
  req.ifr_addr.sa_family = AF_INET;
  bool ok = ioctl(fd, SIOCGIFADDR, &req) == 0;
  close(fd);
  if (!ok) return std::nullopt;
  char text[INET_ADDRSTRLEN];
  auto *sin = reinterpret_cast<sockaddr_in *>(&req.ifr_addr);
  if (!inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) return std::nullopt;
  return std::string(text);
}
