// The file manager's copy against cp -a, on a tree of many small files and on
// one big file, each timed on its own (after sync, copies taken in turn,
// each side first in every other round, medians of the rounds). Prints a
// line each with files, MiB, seconds (and their range), MiB/s, files/s, then the ratio
// engine / cp -a for the tree and the big file.
// Usage: files-copy-bench [--big MIB] [--small COUNT] [--rounds N] [--only engine|cp] [DIR]
// (--only and an existing DIR/src are for profiling one side.)
#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "files_window.h"

namespace {

struct Options {
  long big_mib = 1024;
  long small = 20000;
  long rounds = 3;
  std::string only, dir;
};

bool parse(int argc, char **argv, Options &o) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if ((a == "--big" || a == "--small" || a == "--rounds") && i + 1 < argc) {
      char *end = nullptr;
      long v = strtol(argv[++i], &end, 10);
      if (*end || v < 0) return false;
      (a == "--big" ? o.big_mib : a == "--small" ? o.small : o.rounds) = v;
    } else if (a == "--only" && i + 1 < argc) {
      o.only = argv[++i];
      if (o.only != "engine" && o.only != "cp") return false;
    } else if (a.starts_with("-") || !o.dir.empty()) {
      return false;
    } else {
      o.dir = a;
    }
  }
  return true;
}

bool write_file(const std::string &path, size_t bytes, unsigned seed) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  std::vector<unsigned char> block(1 << 20);
  for (size_t i = 0; i < block.size(); i++) block[i] = (unsigned char)((i * 2654435761u + seed) >> 13);
  bool ok = true;
  for (size_t left = bytes; left > 0 && ok;) {
    size_t n = left < block.size() ? left : block.size();
    ok = fwrite(block.data(), 1, n, f) == n;
    left -= n;
    block[0]++;
  }
  return fclose(f) == 0 && ok;
}

// src/big/big.bin and src/small/NNN/NNNNN of 4 KiB.
bool build_tree(const std::string &src, const Options &o) {
  if (g_file_test(src.c_str(), G_FILE_TEST_IS_DIR)) return true;
  if (g_mkdir_with_parents((src + "/small").c_str(), 0755) != 0) return false;
  if (g_mkdir_with_parents((src + "/big").c_str(), 0755) != 0) return false;
  if (o.big_mib && !write_file(src + "/big/big.bin", size_t(o.big_mib) << 20, 1)) return false;
  for (long i = 0; i < o.small; i++) {
    std::string sub = src + "/small/" + std::to_string(i / 500);
    if (i % 500 == 0 && mkdir(sub.c_str(), 0755) != 0) return false;
    if (!write_file(sub + "/" + std::to_string(i), 4096, unsigned(i))) return false;
  }
  return true;
}

double now() {
  return double(g_get_monotonic_time()) / 1e6;
}

double engine_copy(const std::string &src, const std::string &dest) {
  g_mkdir_with_parents(dest.c_str(), 0755);
  GFile *from = g_file_new_for_path(src.c_str()), *to = g_file_new_for_path(dest.c_str());
  GList *files = g_list_append(nullptr, from);
  double start = now();
  file_op_start(nullptr, OP_COPY, files, to);
  while (file_op_running() > 0) g_main_context_iteration(nullptr, TRUE);
  double seconds = now() - start;
  g_list_free(files);
  g_object_unref(from);
  g_object_unref(to);
  return seconds;
}

bool run(const std::vector<const char *> &argv) {
  int status = -1;
  std::vector<char *> args;
  for (const char *a : argv) args.push_back(const_cast<char *>(a));
  args.push_back(nullptr);
  GError *e = nullptr;
  if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status,
                    &e)) {
    fprintf(stderr, "files-copy-bench: %s\n", e->message);
    g_error_free(e);
    return false;
  }
  return g_spawn_check_wait_status(status, nullptr);
}

double cp_copy(const std::string &src, const std::string &dest) {
  g_mkdir_with_parents(dest.c_str(), 0755);
  double start = now();
  if (!run({"cp", "-a", src.c_str(), dest.c_str()})) return -1;
  return now() - start;
}

bool same_tree(const std::string &a, const std::string &b) {
  return run({"diff", "-r", "--no-dereference", "-q", a.c_str(), b.c_str()});
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The median's figures, and the range of the rounds.
void report(const char *name, const std::vector<double> &times, long files, double mib) {
  double seconds = median(times);
  if (seconds <= 0) seconds = 1e-9;
  printf("%s %ld files, %.1f MiB, %.3f s (%.3f to %.3f), %.1f MiB/s, %.0f files/s\n", name, files, mib, seconds,
         *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()),
         mib / seconds, double(files) / seconds);
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
  return remove(path);
}

int remove_tree(const std::string &dir) {
  return g_file_test(dir.c_str(), G_FILE_TEST_EXISTS) ? nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS) : 0;
}

struct Side {
  const char *name;
  double (*copy)(const std::string &, const std::string &);
};

// Times each side on src in turn, rounds times; false when a copy differs.
bool compare(const Options &o, const std::string &src, const char *what, long files, double mib, double *ratio) {
  const Side sides[] = {{"engine", engine_copy}, {"cp -a", cp_copy}};
  std::vector<double> times[2];
  bool equal = true;
  for (long r = 0; r < o.rounds; r++)
    for (int k = 0; k < 2; k++) {
      int i = (k + int(r)) % 2;  // each side first in every other round
      if (!o.only.empty() && o.only != (i == 0 ? "engine" : "cp")) continue;
      std::string dest = o.dir + "/copy";
      remove_tree(dest);
      sync();
      times[i].push_back(sides[i].copy(src, dest));
      equal = equal && same_tree(src, dest + src.substr(src.rfind('/')));
    }
  for (int i = 0; i < 2; i++) {
    if (times[i].empty()) continue;
    std::string label = std::string(sides[i].name) + " " + what + ":";
    report(label.c_str(), times[i], files, mib);
  }
  *ratio = times[0].empty() || times[1].empty() ? 0 : median(times[0]) / median(times[1]);
  remove_tree(o.dir + "/copy");
  return equal;
}

}  // namespace

int main(int argc, char **argv) {
  Options o;
  if (!parse(argc, argv, o) || o.rounds < 1) {
    fprintf(stderr, "usage: files-copy-bench [--big MIB] [--small COUNT] [--rounds N] [--only engine|cp] [DIR]\n");
    return 2;
  }
  bool temporary = o.dir.empty();
  if (temporary) {
    char tmpl[] = "/tmp/files-copy-bench.XXXXXX";
    if (!mkdtemp(tmpl)) {
      perror("files-copy-bench: mkdtemp");
      return 1;
    }
    o.dir = tmpl;
  }
  std::string src = o.dir + "/src";
  if (!build_tree(src, o)) {
    fprintf(stderr, "files-copy-bench: cannot build the tree in %s\n", o.dir.c_str());
    return 1;
  }
  double tree_ratio = 0, big_ratio = 0;
  bool equal = true;
  if (o.small) equal = compare(o, src + "/small", "tree", o.small, double(o.small) * 4096 / (1 << 20), &tree_ratio);
  if (o.big_mib) equal = compare(o, src + "/big", "big file", 1, double(o.big_mib), &big_ratio) && equal;
  if (tree_ratio > 0) printf("engine / cp -a, tree of %ld files: %.2f\n", o.small, tree_ratio);
  if (big_ratio > 0) printf("engine / cp -a, one file of %ld MiB: %.2f\n", o.big_mib, big_ratio);
  if (!equal) fprintf(stderr, "files-copy-bench: a copy differs from the source\n");
  if (temporary) remove_tree(o.dir);
  return equal ? 0 : 1;
}
