// Downloads: names, folders, numbered variants, progress, cancel, and
// answers saved from loopback servers.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "settings.h"
#include "shell_helpers.h"

using namespace fetch_test;
using namespace shell_test;

namespace {

std::vector<std::string> files_in(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A temporary download folder in XDG_DOWNLOAD_DIR for the test's length.
struct DownloadTest : ShellTest {
  TempDir folder;
  void SetUp() override {
    ShellTest::SetUp();
    setenv("XDG_DOWNLOAD_DIR", folder.path().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_DOWNLOAD_DIR");
    shell_downloads(nullptr, nullptr, nullptr);
    ShellTest::TearDown();
  }
  // Saves bytes as the page would, and says what the status line said.
  std::string save(const char *name, const std::string &bytes = "x") {
    shell->script_host.save_data(shell, "http://127.0.0.1:9/page", name, "text/plain", bytes.data(),
                                 bytes.size());
    return rec.statuses.empty() ? "" : rec.statuses.back();
  }
  std::string saved(const std::string &name) { return "Saved to " + folder.path() + "/" + name; }
  bool reported(size_t count) {
    return pump(shell, [&] {
      size_t n = 0;
      for (const std::string &s : rec.statuses)
        n += s.rfind("Saved", 0) == 0 || s.rfind("Download failed", 0) == 0;
      return n >= count;
    });
  }
  std::string cache_dir() const { return std::string(getenv("XDG_CACHE_HOME")) + "/velt"; }
  size_t spool_files() const {
    size_t n = 0;
    for (const std::string &f : files_in(cache_dir())) n += f.rfind("dl-", 0) == 0;
    return n;
  }
};

TEST(DownloadName, FromTheHeadersOrTheAddress) {
  const struct {
    const char *headers, *url, *name;
  } cases[] = {
      {"content-disposition: attachment; filename=\"report.pdf\"\r\n", "http://h/x", "report.pdf"},
      {"content-disposition: attachment; FILENAME=bare.txt; size=3\r\n", "http://h/x", "bare.txt"},
      {"content-disposition: attachment; filename=\"two words.txt\"\r\n", "http://h/x", "two words.txt"},
      {"content-disposition: attachment; filename=\"\"\r\n", "http://h/dir/from-url.bin?q=1#f",
       "from-url.bin"},
      {"content-disposition: inline\r\n", "http://h/dir/seg", "seg"},
      {nullptr, "http://h/dir/", "download"},
      {nullptr, "", "download"},
      {"x: filename=\"a/b\x01"
       "c\"\r\n",
       "http://h/", "a_b_c"},
      {"x: filename=\"back\\slash\x7f\"\r\n", "http://h/", "back_slash_"},
      {"x: filename=\"...\"\r\n", "http://h/", "download"},
      {"x: filename=\"..hidden.tar\"\r\n", "http://h/", "hidden.tar"},
  };
  for (const auto &c : cases) {
    char *name = download_name(c.headers, c.url);
    EXPECT_STREQ(name, c.name) << (c.headers ? c.headers : c.url);
    free(name);
  }
  std::string long_name(600, 'n');
  char *name = download_name(("x: filename=" + long_name + "\r\n").c_str(), "");
  EXPECT_EQ(strlen(name), 511u);
  free(name);
}

TEST_F(DownloadTest, NumberedVariantsAndWhatPagesSave) {
  EXPECT_EQ(save("report.pdf"), saved("report.pdf"));
  EXPECT_EQ(save("report.pdf"), saved("report-1.pdf"));
  EXPECT_EQ(save("report.pdf"), saved("report-2.pdf"));
  EXPECT_EQ(save(".profile"), saved("profile"));
  EXPECT_EQ(save(".profile"), saved("profile-1"));
  EXPECT_EQ(save("archive.tar.gz"), saved("archive.tar.gz"));
  EXPECT_EQ(save("archive.tar.gz"), saved("archive.tar-1.gz"));
  EXPECT_EQ(save(""), saved("download"));
  EXPECT_EQ(save("note.txt", "hello world"), saved("note.txt"));
  EXPECT_EQ(read_file(folder.path() + "/note.txt").value_or(""), "hello world");
  EXPECT_EQ(save("say \"hi\".txt"), saved("say _hi_.txt"));
  EXPECT_EQ(save("line\r\nbreak"), saved("line__break"));
}

TEST_F(DownloadTest, EveryVariantTakenFailsAndChangesNothing) {
  folder.write("report.pdf", "original");
  for (int i = 1; i <= 999; ++i) folder.write("report-" + std::to_string(i) + ".pdf", "v");
  EXPECT_EQ(save("report.pdf", "new bytes"), "Download failed: no free file name");
  EXPECT_EQ(files_in(folder.path()).size(), 1000u);
  EXPECT_EQ(read_file(folder.path() + "/report.pdf").value_or(""), "original");
  EXPECT_EQ(read_file(folder.path() + "/report-999.pdf").value_or(""), "v");
}

TEST_F(DownloadTest, FolderFallbacks) {
  std::string old_home = getenv("HOME") ? getenv("HOME") : "";
  TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_DOWNLOAD_DIR", "relative/dir", 1);
  EXPECT_EQ(save("a.txt"), "Saved to " + home.path() + "/Downloads/a.txt");
  struct stat st;
  ASSERT_EQ(stat((home.path() + "/Downloads").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  setenv("HOME", (home.path() + "/missing").c_str(), 1);
  unsetenv("XDG_DOWNLOAD_DIR");
  EXPECT_EQ(save("b.txt"), "Download failed: No such file or directory");  // HOME itself, which is not there
  ShellSettings *s = shell_settings();
  snprintf(s->downloads, sizeof s->downloads, "%s/chosen", home.path().c_str());
  EXPECT_EQ(save("c.txt"), "Saved to " + home.path() + "/chosen/c.txt");
  s->downloads[0] = '\0';
  setenv("HOME", old_home.c_str(), 1);
}

// What the host's download callbacks were told.
struct Progress {
  std::vector<std::pair<int64_t, int64_t>> seen;
  std::map<uint32_t, std::string> ended;
  uint32_t id = 0;
  void listen() {
    shell_downloads(
        [](void *u, uint32_t id, int64_t got, int64_t total) {
          static_cast<Progress *>(u)->seen.push_back({got, total});
          static_cast<Progress *>(u)->id = id;
        },
        [](void *u, uint32_t id, const char *error) {
          static_cast<Progress *>(u)->ended[id] = error ? error : "ok";
        },
        this);
  }
};

TEST_F(DownloadTest, ProgressSpacingAndCancel) {
  static double clock_now;
  download_clock = [] { return clock_now; };
  Progress p;
  p.listen();
  FetchSpool *spool = static_cast<FetchSpool *>(calloc(1, sizeof *spool));
  spool->state = 1;
  spool->length = 100;
  spool->headers =
      strdup("content-type: application/pdf\r\ncontent-disposition: attachment; filename=p.bin\r\n");
  shell->spool = spool;
  shell->load_state = 1;
  clock_now = 10;
  spool->received = 10;
  EXPECT_EQ(downloads_progress(shell, -1), 250);  // the page answer becomes a download here
  EXPECT_EQ(shell->spool, nullptr);
  EXPECT_EQ(shell->load_state, 0);
  ShellDownload *d = download_find(spool);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(rec.statuses.back(), "Downloading to " + folder.path() + "/p.bin");
  const struct {
    double at;
    int64_t received;
    size_t reports;
  } steps[] = {{10.1, 20, 1}, {10.2, 30, 1}, {10.25, 30, 2}, {10.6, 30, 2}, {10.7, 40, 3}};
  for (const auto &s : steps) {
    clock_now = s.at;
    spool->received = s.received;
    EXPECT_EQ(downloads_progress(shell, 1000), 250);
    EXPECT_EQ(downloads_progress(shell, 40), 40);
    ASSERT_EQ(p.seen.size(), s.reports) << s.at;
  }
  EXPECT_EQ(p.seen[0], (std::pair<int64_t, int64_t>(10, 100)));
  EXPECT_EQ(p.seen[1], (std::pair<int64_t, int64_t>(30, 100)));
  EXPECT_EQ(p.seen[2], (std::pair<int64_t, int64_t>(40, 100)));

  EXPECT_EQ(shell_download_cancel(p.id + 1000), nullptr);
  uint32_t id = p.id;
  EXPECT_EQ(shell_download_cancel(id), spool);
  EXPECT_EQ(spool->cancel, 1);
  FetchJob job{};
  job.response.spool = spool;
  snprintf(job.response.message, sizeof job.response.message, "cancelled");
  spool->state = 3;
  download_finish(d, &job);
  EXPECT_EQ(p.ended[id], "cancelled");
  EXPECT_TRUE(files_in(folder.path()).empty());
  EXPECT_EQ(downloads_progress(shell, -1), -1);
  free(spool->headers);
  free(spool);
  download_clock = now_seconds;
}

TEST_F(DownloadTest, AttachmentsFromNginx) {
  NEED_NGINX();
  Nginx n("", "",
          "    location /r/ { add_header Content-Disposition 'attachment; filename=\"report.pdf\"'; }\n");
  ASSERT_TRUE(n.ok);
  std::string bytes;
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>(i * 7 % 251);
  n.dir.write("www/r/file", bytes);
  for (int i = 0; i < 3; ++i) {
    shell_load(shell, n.url("/r/file").c_str());
    ASSERT_TRUE(reported(i + 1)) << i;
  }
  EXPECT_EQ(rec.statuses[1], saved("report.pdf"));
  EXPECT_EQ(rec.statuses[3], saved("report-1.pdf"));
  EXPECT_EQ(rec.statuses[5], saved("report-2.pdf"));
  for (const char *name : {"report.pdf", "report-1.pdf", "report-2.pdf"})
    EXPECT_TRUE(run_program({"cmp", folder.path() + "/" + name, n.dir.path() + "/www/r/file"}).exited(0))
        << name;
  EXPECT_EQ(shell_url(shell), std::string(""));  // the page shown stays as it was
  EXPECT_EQ(rec.urls.back(), "");
  EXPECT_EQ(spool_files(), 0u);
}

TEST_F(DownloadTest, TwoAtOnceKeepBoth) {
  RawServer raw;
  Recorder other_rec;
  Shell *other = shell_new(&recording_host, &other_rec, 0);
  shell_load(shell, raw.url("/paced/same.bin").c_str());
  shell_load(other, raw.url("/paced/same.bin").c_str());
  // Both answers are being written before either is finished.
  for (Shell *s : {shell, other})
    ASSERT_TRUE(pump(s, [&] {
      downloads_progress(s, -1);
      return s->spool == nullptr;
    }));
  auto opened = fetch(raw.url("/open/same.bin"));
  ASSERT_TRUE(reported(1));
  ASSERT_TRUE(pump(other, [&] { return other_rec.statuses.size() >= 2; }));
  EXPECT_EQ(files_in(folder.path()), (std::vector<std::string>{"same-1.bin", "same.bin"}));
  std::string whole = std::string(65536, 'a') + std::string(65536, 'b');
  EXPECT_EQ(read_file(folder.path() + "/same.bin").value_or(""), whole);
  EXPECT_EQ(read_file(folder.path() + "/same-1.bin").value_or(""), whole);
  shell_free(other);
  EXPECT_EQ(spool_files(), 0u);
}

// The finished file takes the reserved name; one whose reservation was
// removed meanwhile is still saved, and no spool file stays behind.
TEST_F(DownloadTest, ReservationGoneMeanwhile) {
  RawServer raw;
  shell_load(shell, raw.url("/paced/gone.bin").c_str());
  ASSERT_TRUE(pump(shell, [&] {
    downloads_progress(shell, -1);
    return shell->spool == nullptr;
  }));
  EXPECT_EQ(files_in(folder.path()), std::vector<std::string>{"gone.bin"});
  ASSERT_EQ(unlink((folder.path() + "/gone.bin").c_str()), 0);
  auto opened = fetch(raw.url("/open/gone.bin"));
  ASSERT_TRUE(reported(1));
  EXPECT_EQ(rec.statuses.back(), saved("gone.bin"));
  EXPECT_EQ(read_file(folder.path() + "/gone.bin").value_or(""),
            std::string(65536, 'a') + std::string(65536, 'b'));
  EXPECT_EQ(spool_files(), 0u);
}

TEST_F(DownloadTest, CancelDuringTheTransfer) {
  RawServer raw;
  Progress p;
  p.listen();
  shell_load(shell, raw.url("/paced/big.bin").c_str());
  ASSERT_TRUE(pump(shell, [&] {
    downloads_progress(shell, -1);
    return !p.seen.empty() && p.seen.back().first > 0;
  }));
  EXPECT_EQ(p.seen.back().second, 131072);
  ASSERT_NE(shell_download_cancel(p.id), nullptr);
  auto opened = fetch(raw.url("/open/big.bin"));
  ASSERT_TRUE(pump(shell, [&] { return !p.ended.empty(); }));
  EXPECT_EQ(p.ended[p.id], "cancelled");
  EXPECT_TRUE(files_in(folder.path()).empty());
  EXPECT_EQ(spool_files(), 0u);
}

TEST_F(DownloadTest, CutAnswersLeaveNoFile) {
  RawServer raw;
  for (const char *path : {"/cutchunked", "/cutdl"}) {
    size_t before = rec.statuses.size();
    shell_load(shell, raw.url(path).c_str());
    ASSERT_TRUE(pump(shell, [&] { return rec.statuses.size() >= before + 2; })) << path;
    EXPECT_EQ(rec.statuses.back(), "Download failed: download cut") << path;
    EXPECT_TRUE(files_in(folder.path()).empty()) << path;
  }
  EXPECT_EQ(spool_files(), 0u);
}

TEST(DownloadAcrossFileSystems, CopiedFromTheSpool) {
  NEED_NGINX();
  if (!is_root()) GTEST_SKIP() << "a private mount namespace needs root";
  Nginx n;
  ASSERT_TRUE(n.ok);
  std::string bytes(300000, 'z');
  n.dir.write("www/dl/big.bin", bytes);
  char shm[] = "/dev/shm/velt-dl-XXXXXX";
  ASSERT_NE(mkdtemp(shm), nullptr);
  TempDir target, cache;
  MountNamespace ns;
  ns.bind(shm, target.path());
  RunOptions o;
  o.env = Env::inherit().set("XDG_DOWNLOAD_DIR", target.path()).set("XDG_CACHE_HOME", cache.path());
  RunResult r = ns.run({SHELL_PROBE, "download", n.url("/dl/big.bin")}, o);
  EXPECT_TRUE(r.exited(0)) << r.out << r.err;
  EXPECT_NE(r.out.find("status: Saved to " + target.path() + "/big.bin"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(std::string(shm) + "/big.bin").value_or(""), bytes);
  for (const std::string &f : files_in(cache.path() + "/velt")) EXPECT_NE(f.rfind("dl-", 0), 0u) << f;
  run_program({"rm", "-rf", shm});
}

}  // namespace

namespace {

// An endless attachment stops where the spool's file system would keep
// less than the reserve free, reported as a failed download without files.
TEST_F(DownloadTest, EndlessDownloadStopsAtTheReserve) {
  RawServer raw;
  struct statvfs v;
  ASSERT_EQ(statvfs(cache_dir().c_str(), &v), 0);
  long long free_now = static_cast<long long>(v.f_bavail) * static_cast<long long>(v.f_frsize);
  ASSERT_GT(free_now, 64LL << 20);
  net_download_reserve(free_now - (4LL << 20));
  size_t before = rec.statuses.size();
  shell_load(shell, raw.url("/endless").c_str());
  bool done = pump(shell, [&] { return rec.statuses.size() >= before + 2; });
  net_download_reserve(1LL << 30);
  ASSERT_TRUE(done);
  std::string said;
  for (const std::string &st : rec.statuses) said += st + "\n";
  EXPECT_EQ(rec.statuses.back(), "Download failed: not enough free space") << said;
  EXPECT_TRUE(files_in(folder.path()).empty());
  EXPECT_EQ(spool_files(), 0u);
}

// What a killed process left: its spool files older than a day go at the
// next start; newer ones and other names stay.
TEST_F(DownloadTest, StaleSpoolFilesSweptAtStart) {
  std::string dir = cache_dir();
  time_t two_days_ago = time(nullptr) - 2 * 86400;
  struct File {
    const char *name;
    bool old, stays;
  } files[] = {{"dl-Ab12cd", true, false}, {"dl-Xy34zw", false, true}, {"dl-toolong1", true, true},
               {"busy.log", true, true}};
  for (const File &f : files) {
    std::string path = dir + "/" + f.name;
    FILE *out = fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr) << path;
    fclose(out);
    if (f.old) {
      timeval times[2] = {{two_days_ago, 0}, {two_days_ago, 0}};
      ASSERT_EQ(utimes(path.c_str(), times), 0);
    }
  }
  downloads_sweep();
  for (const File &f : files) EXPECT_EQ(access((dir + "/" + f.name).c_str(), F_OK) == 0, f.stays) << f.name;
}

}  // namespace
