// The check after g_file_trash: the entry's .trashinfo file must hold the
// item's original path, else the item goes back where it was.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "files.h"
#include "files_window.h"
#include "glib/keyfile.h"

namespace {

bool is_dir(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The mount's top folder: the highest ancestor on the same device.
std::string top_folder(const std::string &path, dev_t dev) {
  std::string top = path;
  for (;;) {
    size_t slash = top.rfind('/');
    if (slash == std::string::npos) return top;
    std::string parent = slash == 0 ? "/" : top.substr(0, slash);
    struct stat st;
    if (stat(parent.c_str(), &st) != 0 || st.st_dev != dev) return top;
    if (parent == "/") return parent;
    top = parent;
  }
}

// The name the trash gives an entry: the base name, else "base.N" with the
// first N from 2 whose information file is free.
std::string free_name(const std::string &info_dir, const std::string &base) {
  for (int n = 1; n < 100000; n++) {
    std::string name = n == 1 ? base : base + "." + std::to_string(n);
    struct stat st;
    if (lstat((info_dir + "/" + name + ".trashinfo").c_str(), &st) != 0) return name;
  }
  return base;
}

// The Path= value of a .trashinfo text, unescaped; "" when there is none.
std::string info_path(const std::string &text) {
  size_t at = text.find("\nPath=");
  if (at == std::string::npos) return "";
  at += 6;
  size_t end = text.find('\n', at);
  std::string escaped = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
  char *path = g_uri_unescape_string(escaped.c_str(), nullptr);
  std::string out = path ? path : "";
  g_free(path);
  return out;
}

}  // namespace

TrashPlan trash_plan(GFile *item) {
  TrashPlan plan;
  GCharPtr path(g_file_get_path(item));
  GCharPtr base(g_file_get_basename(item));
  struct stat st, home;
  if (!path || !base || lstat(path.get(), &st) != 0 || stat(g_get_home_dir(), &home) != 0) return plan;
  plan.path = path.get();
  std::vector<std::string> trashes;
  if (st.st_dev == home.st_dev) {
    trashes.push_back(std::string(g_get_user_data_dir()) + "/Trash");
  } else {
    plan.top = top_folder(plan.path, st.st_dev);
    std::string top = plan.top == "/" ? "" : plan.top, uid = std::to_string(getuid());
    trashes = {top + "/.Trash/" + uid, top + "/.Trash-" + uid};
  }
  for (const std::string &t : trashes) plan.slots.push_back({t, free_name(t + "/info", base.get())});
  return plan;
}

TrashCheck trash_check(const TrashPlan &plan) {
  for (const TrashSlot &s : plan.slots) {
    std::string info = s.trash + "/info/" + s.name + ".trashinfo", entry = s.trash + "/files/" + s.name;
    struct stat st;
    if (lstat(entry.c_str(), &st) != 0 || !is_dir(s.trash + "/info")) continue;
    std::string recorded = info_path("\n" + read_file(info).value_or(""));
    if (!recorded.empty() && recorded[0] != '/' && !plan.top.empty())
      recorded = (plan.top == "/" ? "" : plan.top) + "/" + recorded;
    if (recorded == plan.path) return TrashCheck::Kept;
    // Our entry without its original place: back where it came from.
    if (renameat2(AT_FDCWD, entry.c_str(), AT_FDCWD, plan.path.c_str(), RENAME_NOREPLACE) != 0)
      return TrashCheck::Lost;
    unlink(info.c_str());
    return TrashCheck::Restored;
  }
  return TrashCheck::Kept;
}
