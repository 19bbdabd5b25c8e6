// image-decode [--corpus DIR] [--rounds N]: decodes every image of a corpus
// held in memory with the engine's readers and with gdk-pixbuf, and prints
// the decoded megapixels per second of each and their time ratio per format.
#include <dirent.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "image/image.h"

extern char **environ;

namespace {

struct Sample {
  std::string name;
  std::string bytes;
  int kind;
};

struct Tally {
  double velt_s = 0, peer_s = 0;
  double megapixels = 0;
  int files = 0;
};

std::optional<std::string> slurp(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::string s;
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) s.append(chunk, n);
  fclose(f);
  return s;
}

bool run(std::vector<std::string> args) {
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string default_corpus() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string dir = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string("./image-decode");
  dir = dir.substr(0, dir.rfind('/'));
  return dir + "/../bench-images";
}

// Photo-like pictures at 1920 x 1080 in each format, written once.
bool write_corpus(const std::string &dir) {
  mkdir(dir.c_str(), 0755);
  struct Form {
    const char *name;
    std::vector<std::string> extra;
  } forms[] = {
      {"photo%d.jpg", {"-quality", "88"}},
      {"photo%d.png", {}},
      {"photo%d.gif", {"-colors", "256"}},
  };
  for (const Form &f : forms)
    for (int i = 0; i < 3; i++) {
      char name[64];
      snprintf(name, sizeof name, f.name, i);
      std::string path = dir + "/" + name;
      struct stat st;
      if (stat(path.c_str(), &st) == 0) continue;
      std::vector<std::string> args = {"convert",        "-size", "1920x1080", "-seed", std::to_string(i + 1),
                                       "plasma:fractal", "-blur", "0x1"};
      args.insert(args.end(), f.extra.begin(), f.extra.end());
      args.push_back(path);
      if (!run(args)) return false;
    }
  return true;
}

void add_dir(const std::string &dir, std::vector<Sample> *out, bool recurse) {
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(d);
  for (const std::string &n : names) {
    std::string path = dir + "/" + n;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (recurse) add_dir(path, out, true);
      continue;
    }
    std::optional<std::string> bytes = slurp(path);
    if (!bytes) continue;
    int kind = image_sniff(reinterpret_cast<const uint8_t *>(bytes->data()), bytes->size());
    if (kind) out->push_back({path, std::move(*bytes), kind});
  }
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Megapixels decoded, 0 when the reader failed.
double decode_velt(const Sample &s) {
  ImageEntry e = {};
  if (!decode_image(reinterpret_cast<const uint8_t *>(s.bytes.data()), s.bytes.size(), &e)) return 0;
  free(e.pixels);
  return static_cast<double>(e.width) * e.height / 1e6;
}

double decode_peer(const Sample &s) {
  GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
  double mp = 0;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar *>(s.bytes.data()), s.bytes.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf *p = gdk_pixbuf_loader_get_pixbuf(loader))
      mp = static_cast<double>(gdk_pixbuf_get_width(p)) * gdk_pixbuf_get_height(p) / 1e6;
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return mp;
}

void measure(const std::vector<Sample> &samples, int rounds, Tally tallies[4]) {
  for (const Sample &s : samples) {
    Tally &t = tallies[s.kind];
    double mp = decode_velt(s);
    if (mp == 0 || decode_peer(s) == 0) {
      fprintf(stderr, "image-decode: %s: skipped, a reader failed\n", s.name.c_str());
      continue;
    }
    t.files++;
    // Both readers take turns so that neither profits from a warmer cache.
    for (int r = 0; r < rounds; r++) {
      double a = now();
      decode_velt(s);
      double b = now();
      decode_peer(s);
      double c = now();
      t.velt_s += b - a;
      t.peer_s += c - b;
      t.megapixels += mp;
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  std::string corpus;
  int rounds = 3;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--corpus") == 0 && i + 1 < argc) {
      corpus = argv[++i];
    } else if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = atoi(argv[++i]);
    } else {
      fprintf(stderr, "Usage: image-decode [--corpus DIR] [--rounds N]\n");
      return 2;
    }
  }
  std::vector<Sample> samples;
  if (corpus.empty()) {
    corpus = default_corpus();
    if (!write_corpus(corpus)) {
      fprintf(stderr, "image-decode: cannot write the corpus with ImageMagick in %s\n", corpus.c_str());
      return 1;
    }
    add_dir("/usr/share/icons/hicolor", &samples, true);
  }
  add_dir(corpus, &samples, true);
  Tally tallies[4];
  measure(samples, rounds < 1 ? 1 : rounds, tallies);
  static const char *const names[4] = {"", "png", "jpeg", "gif"};
  for (int k = 1; k < 4; k++) {
    const Tally &t = tallies[k];
    if (!t.files) continue;
    printf("%s: %d files, %.1f Mpx per round; velt %.1f Mpx/s, gdk-pixbuf %.1f Mpx/s\n", names[k], t.files,
           t.megapixels / (rounds < 1 ? 1 : rounds), t.megapixels / t.velt_s, t.megapixels / t.peer_s);
    printf("velt/gdk-pixbuf time ratio (%s): %.3f\n", names[k], t.velt_s / t.peer_s);
  }
  return 0;
}
