// The pure side of places: the mount table, disk labels, the USB drive list
// read under a root folder, server addresses, key fingerprints, bookmarks.
#include <glib/gi18n-lib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files_window.h"
#include "glib/keyfile.h"
#include "trim.h"

namespace {

// The real path of root + path, or none.
std::string real_under(const std::string &root, const std::string &path) {
  // A root of "/" adds nothing, so paths keep a single leading slash. With root "/tmp/t",
  // "/dev/sdb1" is looked up as "/tmp/t/dev/sdb1".
  std::string full = root == "/" ? path : root + path;
  char resolved[PATH_MAX];
  // realpath fails if any part of the path is missing, and callers see that as an empty string.
  return realpath(full.c_str(), resolved) ? resolved : "";
}

std::string base_name(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file that can't be read gives the same empty string as an empty one. Callers that must tell
// the two apart use read_exists.
std::string read_text(const std::string &path) {
  char *text = nullptr;
  if (!g_file_get_contents(path.c_str(), &text, nullptr, nullptr)) return "";
  std::string out = text;
  g_free(text);
  return out;
}

// The result says whether the file could be read, and *text is left alone when it could not.
bool read_exists(const std::string &path, std::string *text) {
  char *data = nullptr;
  if (!g_file_get_contents(path.c_str(), &data, nullptr, nullptr)) return false;
  *text = data;
  g_free(data);
  return true;
}

// A folder that can't be opened gives an empty list. Names are copied because GLib owns the string
// it returns, and sorted because directory order is not defined.
std::vector<std::string> dir_names(const std::string &path) {
  std::vector<std::string> names;
  GDir *dir = g_dir_open(path.c_str(), 0, nullptr);
  for (const char *n; dir && (n = g_dir_read_name(dir));) names.emplace_back(n);
  if (dir) g_dir_close(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string rooted(const std::string &root, const char *path) {
  return root == "/" ? path : root + path;
}

// g_uri_unescape_string returns null for a malformed escape such as "%zz"; the text is then kept
// as it was typed.
std::string unescape(const std::string &text) {
  GCharPtr out(g_uri_unescape_string(text.c_str(), nullptr));
  return out ? out.get() : text;
}

// The devices of one USB disk: its partitions, else the disk itself.
std::vector<std::string> disk_devices(const std::string &root, const std::string &name) {
  std::vector<std::string> devices;
  // In sysfs the partitions of a disk are subfolders named after it, so "sdb" holds "sdb1" and
  // "sdb2". The "partition" file tells them from other entries with the same prefix.
  std::string folder = rooted(root, "/sys/block/") + name;
  for (const std::string &entry : dir_names(folder))
    if (entry.rfind(name, 0) == 0 && g_file_test((folder + "/" + entry + "/partition").c_str(), G_FILE_TEST_EXISTS))
      devices.push_back(entry);
  // A stick formatted without a partition table has its file system on the disk itself, so "sdb"
  // stands as its own single device.
  if (devices.empty()) devices.push_back(name);
  return devices;
}

}  // namespace

// Maps kernel device names to mount points. The line "/dev/sdb1 /media/My\040Disk vfat rw 0 0"
// gives the key "sdb1" and the value "/media/My Disk". When a device is mounted more than once,
// the last line wins.
std::map<std::string, std::string> mount_table_parse(const std::string &text, const std::string &root) {
  std::map<std::string, std::string> table;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // Only the first two fields matter, so the split stops at three pieces and the rest of the
    // line stays in the third.
    GStrv fields = g_strsplit(line.c_str(), " ", 3);
    if (fields[0] && fields[1] && g_str_has_prefix(fields[0], "/dev/")) {
      // The device may be a link under /dev, so it is resolved to the name that sysfs uses. If it
      // can't be resolved, the name from the line is used.
      std::string real = real_under(root, fields[0]);
      // The mount table writes spaces and tabs in paths as octal escapes, which g_strcompress
      // turns back into characters.
      GCharPtr point(g_strcompress(fields[1]));
      table[base_name(real.empty() ? fields[0] : real)] = point.get();
    }
    g_strfreev(fields);
  }
  return table;
}

std::map<std::string, std::string> mount_table_read(const std::string &root) {
  return mount_table_parse(read_text(rooted(root, "/proc/mounts")), root);
}

// Label links carry special characters as \xNN, so "My\x20Disk" becomes "My Disk". A backslash
// without two hex digits after it is copied as it is.
std::string label_unescape(const char *name) {
  std::string out;
  for (const char *p = name; *p;) {
    unsigned byte = 0;
    // The tests run left to right and stop at the closing zero byte, so a name ending in "\x2" is
    // never read past its end.
    if (p[0] == '\\' && p[1] == 'x' && g_ascii_isxdigit(p[2]) && g_ascii_isxdigit(p[3]) &&
        sscanf(p + 2, "%2x", &byte) == 1) {
      out += char(byte);
      p += 4;
    } else {
      out += *p++;
    }
  }
  // The decoded bytes may not be UTF-8, which GTK text needs, so invalid ones are replaced.
  GCharPtr valid(g_utf8_make_valid(out.data(), gssize(out.size())));
  return valid.get();
}

std::map<std::string, std::string> disk_labels_read(const std::string &root) {
  std::map<std::string, std::string> labels;
  std::string folder = rooted(root, "/dev/disk/by-label");
  for (const std::string &entry : dir_names(folder)) {
    char resolved[PATH_MAX];
    // Each entry is a link to a device node, and the last part of its real path is the key that
    // usb_drive_list looks up.
    if (realpath((folder + "/" + entry).c_str(), resolved)) labels[base_name(resolved)] = label_unescape(entry.c_str());
  }
  return labels;
}

bool usb_block_is_usb(const std::string &root, const std::string &name) {
  // The entry in /sys/class/block is a link into the device tree, and the real path of a USB disk
  // passes through a folder such as "usb1".
  return real_under(root, "/sys/class/block/" + name).find("/usb") != std::string::npos;
}

std::string drive_tooltip(const std::string &model, const std::string &device, const std::string &size,
                          const std::string &mount_point) {
  GCharPtr text(g_strdup_printf("%s\n/dev/%s, %s%s%s", model.empty() ? _("USB drive") : model.c_str(),
                                device.c_str(), size.c_str(), mount_point.empty() ? "" : "\n",
                                mount_point.c_str()));
  return text.get();
}

// Joins sysfs, the mount table and the labels by kernel device name. One disk can give several
// drives, one for each partition that passes the filters.
std::vector<UsbDrive> usb_drive_list(const std::string &root) {
  std::map<std::string, std::string> mounts = mount_table_read(root), labels = disk_labels_read(root);
  std::vector<UsbDrive> drives;
  for (const std::string &name : dir_names(rooted(root, "/sys/block"))) {
    if (!usb_block_is_usb(root, name)) continue;
    std::string model = trim_space(read_text(rooted(root, "/sys/block/") + name + "/device/model"));
    for (const std::string &dev : disk_devices(root, name)) {
      std::string size_text;
      if (!read_exists(rooted(root, "/sys/class/block/") + dev + "/size", &size_text)) continue;
      // The size file counts units of 512 bytes whatever the disk's own sector size. Text that
      // isn't a number gives 0, which the size filter below drops.
      guint64 bytes = g_ascii_strtoull(size_text.c_str(), nullptr, 10) * 512;
      auto mount = mounts.find(dev);
      std::string point = mount == mounts.end() ? "" : mount->second;
      // Devices under 1 MiB are left out: 2047 sectors make 1048064 bytes and are dropped, 2048
      // make 1048576 and stay. A device mounted outside /media/ is left out too, while an
      // unmounted one is kept.
      if (bytes <= 1048575 || (!point.empty() && point.rfind("/media/", 0) != 0)) continue;
      GCharPtr size(g_format_size(bytes));
      UsbDrive d;
      d.device = dev;
      d.mount_point = point;
      auto label = labels.find(dev);
      if (label != labels.end() && !label->second.empty()) {
        d.label = label->second;
      } else {
        GCharPtr text(g_strdup_printf(_("%s Volume"), size.get()));
        d.label = text.get();
      }
      d.tooltip = drive_tooltip(model, dev, size.get(), point);
      drives.push_back(d);
    }
  }
  // The order is by plain text, so "sdb10" comes before "sdb2".
  std::sort(drives.begin(), drives.end(), [](const UsbDrive &a, const UsbDrive &b) { return a.device < b.device; });
  return drives;
}

bool server_host_parts(const std::string &uri, HostParts *parts) {
  *parts = HostParts();
  size_t sep = uri.find("://");
  if (sep == std::string::npos) return false;
  std::string authority = uri.substr(sep + 3);
  authority = authority.substr(0, authority.find('/'));
  // The last "@" ends the user part, so an earlier one stays in the user name.
  size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    parts->user = unescape(authority.substr(0, at));
    parts->has_user = true;
    authority = authority.substr(at + 1);
  }
  // An IPv6 address has colons of its own, so in brackets only "]:" starts a port.
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find("]:");
    if (close != std::string::npos) {
      parts->port = authority.substr(close + 2);
      parts->has_port = true;
    }
    size_t end = authority.find(']');
    // The count leaves out both brackets: in "[::1]" the closing one is at 4, so three characters
    // from 1 are taken.
    parts->host = unescape(authority.substr(1, end == std::string::npos ? std::string::npos : end - 1));
  } else {
    size_t colon = authority.rfind(':');
    if (colon != std::string::npos) {
      parts->port = authority.substr(colon + 1);
      // "box:" sets has_port with an empty port, which differs from "box" with no port at all.
      parts->has_port = true;
      authority = authority.substr(0, colon);
    }
    parts->host = unescape(authority);
  }
  return !parts->host.empty();
}

bool server_host_parts(GFile *location, HostParts *parts) {
  GCharPtr uri(g_file_get_uri(location));
  return server_host_parts(std::string(uri.get()), parts);
}

// A leading "-" is refused because ssh would read such a host as an option. Spaces and control
// characters are refused too, while bytes above 0x7f pass.
bool server_host_safe(const std::string &host) {
  if (host.empty() || host[0] == '-') return false;
  for (unsigned char c : host)
    if (c <= ' ' || c == 0x7f) return false;
  return true;
}

// Takes the key description out of ssh's question: "(ssh-ed25519 fingerprint SHA256:abc)" gives
// "ssh-ed25519 fingerprint SHA256:abc". The piece runs back to a line start or "(" and on to ")"
// or the line end.
std::optional<std::string> ssh_fingerprint_parse(const char *text) {
  if (!text) return std::nullopt;
  const char *found = strstr(text, " fingerprint ");
  if (!found) return std::nullopt;
  const char *start = found;
  while (start > text && start[-1] != '\n' && start[-1] != '(') start--;
  const char *end = start + strcspn(start, ")\n");
  return std::string(start, size_t(end - start));
}

// Builds a login that only runs "true", so the exit status tells whether it worked. Options must
// come before the host, since ssh takes what follows it as the remote command.
std::vector<std::string> ssh_check_argv(const HostParts &parts, bool accepting) {
  std::vector<std::string> argv = {"ssh"};
  // Dropbear's client takes -y as leave to accept a host key it does not know yet.
  if (accepting) argv.push_back("-y");
  // BatchMode stops ssh from asking for a password. The option and its value are one argument,
  // space included.
  argv.insert(argv.end(), {"-T", "-oBatchMode yes"});
  if (parts.has_port) argv.insert(argv.end(), {"-p", parts.port});
  if (parts.has_user) argv.insert(argv.end(), {"-l", parts.user});
  argv.insert(argv.end(), {parts.host, "true"});
  return argv;
}

bool ssh_output_is_dropbear(bool ran, const std::string &out, const std::string &err) {
  return ran && (out.find("Dropbear") != std::string::npos || err.find("Dropbear") != std::string::npos);
}

std::string connect_uri_from_text(const std::string &typed) {
  std::string text = trim_space(typed);
  if (text.empty()) return "";
  return text.find("://") != std::string::npos ? text : "sftp://" + text;
}

std::string bookmark_label(const std::string &uri, const char *base_name_of_folder, bool has_parent) {
  HostParts parts;
  if (!server_host_parts(uri, &parts)) return "";
  std::string label = parts.host;
  if (has_parent && base_name_of_folder) {
    GCharPtr text(g_strdup_printf(_("%s on %s"), base_name_of_folder, parts.host.c_str()));
    label = text.get();
  }
  // The host was unescaped, so "%0A" in it is now a real newline, which would split the entry in a
  // bookmarks file that has one per line.
  for (char &c : label)
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) c = ' ';
  return label;
}

// Returns the whole new text, or none if the address is already there. Each line is the address,
// then a space and an optional label, so the address itself must hold no space or newline.
std::optional<std::string> bookmarks_text_add(const std::string &old_text, const std::string &uri,
                                              const std::string &label) {
  size_t start = 0;
  while (start < old_text.size()) {
    size_t end = old_text.find('\n', start);
    if (end == std::string::npos) end = old_text.size();
    std::string line = old_text.substr(start, end - start);
    // Only the part before the first space is compared, so the same address under another label
    // still counts as present. A line without a space is compared whole.
    if (line.substr(0, line.find(' ')) == uri) return std::nullopt;
    start = end + 1;
  }
  std::string text = old_text;
  // Without this, an old text lacking a final newline would run its last bookmark into the new
  // one.
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += uri;
  if (!label.empty()) text += " " + label;
  return text + "\n";
}
