// The thumbnail worker on generated images and its results reaching rows.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "files.h"
#include "files_window.h"
#include "glib/keyfile.h"
#include "harness.h"
#include "xdg.h"

namespace {

// Runs the thumbnail code on images generated for each test and checks the resulting pixbuf, the
// cache folder and the row columns. XDG_CACHE_HOME points into a temporary home during each test,
// so the cache starts empty and a count of its entries means something. Most tests call
// thumbnail_make directly on a hand-built job and free it themselves. The last two go through
// thumbnail_queue and turn the main loop by hand, because results reach a row only from an idle
// callback.
class FilesThumbnailWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *c = getenv("XDG_CACHE_HOME");
    // Copied into a string before setenv runs, since setenv may invalidate the pointer getenv
    // returned.
    saved_ = c ? c : "";
    setenv("XDG_CACHE_HOME", home_.cache().c_str(), 1);
  }
  void TearDown() override { setenv("XDG_CACHE_HOME", saved_.c_str(), 1); }

  // An image made by ImageMagick.
  std::string image(const std::string &rel, int w, int h) {
    std::string path = home_.home() + "/" + rel;
    harness::RunResult r = harness::run_program(
        {"convert", "-size", std::to_string(w) + "x" + std::to_string(h), "xc:#3070c0", path});
    EXPECT_TRUE(r.exited(0)) << r.err;
    return path;
  }
  // Whole seconds, the same unit the cache entry stores as text. EXPECT is used because the ASSERT
  // macros cannot return from a function with a value.
  static gint64 mtime_of(const std::string &path) {
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_mtime;
  }
  // Fills what thumbnail_make reads and leaves the window id alone, as these jobs never reach
  // thumbnail_done. The job takes its own reference on the cancellable, so the caller still drops
  // its own and releases the job with thumbnail_job_free.
  ThumbnailJob *job_for(const std::string &path, GCancellable *cancellable = nullptr) {
    auto *job = new ThumbnailJob;
    job->file = g_file_new_for_path(path.c_str());
    job->name = g_path_get_basename(path.c_str());
    job->mtime = mtime_of(path);
    if (cancellable) job->cancellable = G_CANCELLABLE(g_object_ref(cancellable));
    return job;
  }
  // The URI must be formed as thumbnail_make forms it, because the entry's name is a hash of that
  // text and any difference in escaping would name another file.
  static std::string entry_for(const std::string &path) {
    GFile *f = g_file_new_for_path(path.c_str());
    GCharPtr uri(g_file_get_uri(f));
    g_object_unref(f);
    return thumbnail_cache_path(uri.get());
  }
  // A folder that was never created gives an empty list, so tests that expect no caching need not
  // create it.
  std::vector<std::string> cache_entries() {
    std::vector<std::string> names;
    GDir *dir = g_dir_open((thumbnail_dir() + "/normal").c_str(), 0, nullptr);
    for (const char *n; dir && (n = g_dir_read_name(dir));) names.push_back(n);
    if (dir) g_dir_close(dir);
    return names;
  }
  harness::TempHome home_;
  std::string saved_;
};

// A failed stat gives 0, which matches none of the expected modes.
unsigned mode_of(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(FilesThumbnailWorker, LargeImageWritesAFreedesktopEntry) {
  std::string src = image("big.png", 1000, 500);
  ThumbnailJob *job = job_for(src);
  thumbnail_make(job);
  ASSERT_NE(job->result, nullptr);
  // The longer side sets the scale: 1000 x 500 times 128/1000 is 128 x 64.
  EXPECT_EQ(gdk_pixbuf_get_width(job->result), 128);
  EXPECT_EQ(gdk_pixbuf_get_height(job->result), 64);
  std::string entry = entry_for(src);
  EXPECT_EQ(entry.substr(0, home_.cache().size()), home_.cache());
  GdkPixbuf *saved = gdk_pixbuf_new_from_file(entry.c_str(), nullptr);
  ASSERT_NE(saved, nullptr) << entry;
  EXPECT_EQ(gdk_pixbuf_get_width(saved), 128);
  EXPECT_EQ(gdk_pixbuf_get_height(saved), 64);
  g_object_unref(saved);
  EXPECT_EQ(mode_of(entry), 0600u);
  EXPECT_EQ(mode_of(thumbnail_dir() + "/normal"), 0700u);
  EXPECT_EQ(mode_of(thumbnail_dir()), 0700u);
  EXPECT_EQ(cache_entries().size(), 1u);  // no temporary file left

  harness::RunResult r = harness::run_program({"pngcheck", "-t", entry});
  ASSERT_TRUE(r.exited(0)) << r.out << r.err;
  // pngcheck prints each keyword and then its text indented on the next line. The plain path can
  // be compared with the URI only while it has no characters that need escaping.
  EXPECT_NE(r.out.find("Thumb::URI:\n    file://" + src), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Thumb::MTime:\n    " + std::to_string(job->mtime)), std::string::npos) << r.out;
  thumbnail_job_free(job);
}

TEST_F(FilesThumbnailWorker, TemporaryNameIsOwnedByOneWriter) {
  std::string src = image("big.png", 1000, 500);
  std::string entry = entry_for(src);
  // Another writer's temporary file under the plain suffix is left alone.
  ASSERT_TRUE(make_dirs(thumbnail_dir() + "/normal", 0700));
  std::string other = entry + ".ombel-tmp";
  ASSERT_TRUE(save_file_atomic(other, "half-written", 0600));
  ThumbnailJob *job = job_for(src);
  thumbnail_make(job);
  thumbnail_job_free(job);
  EXPECT_EQ(read_file(other).value_or(""), "half-written");
  GdkPixbuf *saved = gdk_pixbuf_new_from_file(entry.c_str(), nullptr);
  ASSERT_NE(saved, nullptr);
  g_object_unref(saved);
  // The planted file and the finished entry. A third name would be a leftover temporary file.
  EXPECT_EQ(cache_entries().size(), 2u);
}

TEST_F(FilesThumbnailWorker, SmallImageIsUsedWholeAndNotCached) {
  std::string src = image("small.png", 100, 50);
  ThumbnailJob *job = job_for(src);
  // Both sides are within 128, so load_image leaves scaled false and thumbnail_make skips
  // cache_write.
  thumbnail_make(job);
  ASSERT_NE(job->result, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(job->result), 100);
  EXPECT_EQ(gdk_pixbuf_get_height(job->result), 50);
  EXPECT_TRUE(cache_entries().empty());
  // Shown in a 64-pixel grid, it is fitted to 64 x 32.
  GdkPixbuf *fit = image_fit(job->result, 64);
  EXPECT_EQ(gdk_pixbuf_get_width(fit), 64);
  EXPECT_EQ(gdk_pixbuf_get_height(fit), 32);
  g_object_unref(fit);
  thumbnail_job_free(job);
}

TEST_F(FilesThumbnailWorker, ValidEntryIsReusedAndTouchRewritesIt) {
  std::string src = image("photo.png", 400, 400);
  ThumbnailJob *first = job_for(src);
  thumbnail_make(first);
  thumbnail_job_free(first);
  std::string entry = entry_for(src);

  // A stored entry with the matching time is taken as it is: mark it so that
  // a second decode would show.
  GdkPixbuf *marked = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 7, 7);
  // Written in the decimal form cached_thumbnail parses; that time is the only attribute the
  // lookup compares.
  GCharPtr mtime(g_strdup_printf("%" G_GINT64_FORMAT, mtime_of(src)));
  ASSERT_TRUE(
      gdk_pixbuf_save(marked, entry.c_str(), "png", nullptr, "tEXt::Thumb::MTime", mtime.get(), nullptr));
  g_object_unref(marked);
  ThumbnailJob *again = job_for(src);
  thumbnail_make(again);
  ASSERT_NE(again->result, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(again->result), 7);
  thumbnail_job_free(again);

  // The jump of 100 seconds guarantees a different whole-second time, even if the steps above all
  // ran within one second.
  struct utimbuf later = {time(nullptr) + 100, time(nullptr) + 100};
  ASSERT_EQ(utime(src.c_str(), &later), 0);
  // Built after utime, because job_for reads the file's time when it is called.
  ThumbnailJob *touched = job_for(src);
  thumbnail_make(touched);
  ASSERT_NE(touched->result, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(touched->result), 128);
  GdkPixbuf *rewritten = gdk_pixbuf_new_from_file(entry.c_str(), nullptr);
  ASSERT_NE(rewritten, nullptr);
  EXPECT_STREQ(gdk_pixbuf_get_option(rewritten, "tEXt::Thumb::MTime"),
               std::to_string(touched->mtime).c_str());
  EXPECT_EQ(gdk_pixbuf_get_width(rewritten), 128);
  g_object_unref(rewritten);
  thumbnail_job_free(touched);
}

TEST_F(FilesThumbnailWorker, ImagesInsideTheCacheAddNone) {
  ASSERT_TRUE(make_dirs(thumbnail_dir() + "/large", 0700));
  std::string src = image(".cache/thumbnails/large/inner.png", 600, 300);
  ThumbnailJob *job = job_for(src);
  thumbnail_make(job);
  ASSERT_NE(job->result, nullptr);  // still shown
  // At 600 x 300 the image is scaled, so only the folder check in thumbnail_make keeps the cache
  // empty here.
  EXPECT_EQ(gdk_pixbuf_get_width(job->result), 128);
  EXPECT_TRUE(cache_entries().empty());
  thumbnail_job_free(job);
}

TEST_F(FilesThumbnailWorker, CancelledOrUnreadableGivesNoResult) {
  std::string src = image("big.png", 1000, 500);
  GCancellable *cancel = g_cancellable_new();
  g_cancellable_cancel(cancel);
  ThumbnailJob *cancelled = job_for(src, cancel);
  // The cancellable is tested before the cache lookup and the decode, so the job comes back
  // untouched.
  thumbnail_make(cancelled);
  EXPECT_EQ(cancelled->result, nullptr);
  thumbnail_job_free(cancelled);
  g_object_unref(cancel);

  std::string junk = home_.write("junk.png", "not a picture");
  ThumbnailJob *broken = job_for(junk);
  thumbnail_make(broken);
  EXPECT_EQ(broken->result, nullptr);
  thumbnail_job_free(broken);
  EXPECT_TRUE(cache_entries().empty());
}

// Appends one PNG chunk: big-endian data length, four-letter type, data, checksum. With empty
// data, as for IEND, that is 12 bytes.
void put_chunk(std::string &png, const char *type, const std::string &data) {
  uint32_t n = htonl(uint32_t(data.size()));
  png.append(reinterpret_cast<const char *>(&n), 4);
  std::string body = std::string(type, 4) + data;
  png += body;
  // The checksum covers type and data but not the length field, hence the separate body string.
  uint32_t crc = htonl(uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()))));
  png.append(reinterpret_cast<const char *>(&crc), 4);
}

TEST(FilesThumbnailSize, DeclaredCanvasBound) {
  EXPECT_TRUE(thumbnail_size_allowed(16384, 16384));  // 2^28 pixels
  EXPECT_FALSE(thumbnail_size_allowed(16385, 16384));
  // 2,500,000,000 pixels do not fit a 32-bit int; wrapped, the product would be negative and pass
  // the limit, so this also checks the 64-bit multiplication.
  EXPECT_FALSE(thumbnail_size_allowed(50000, 50000));
  EXPECT_TRUE(thumbnail_size_allowed(1, 1));
  // The product 0 is under the limit, so it is the test for positive sides that refuses this.
  EXPECT_FALSE(thumbnail_size_allowed(0, 10));
}

TEST_F(FilesThumbnailWorker, HugeDeclaredCanvasIsSkipped) {
  // A few dozen bytes that declare 50000 x 50000 pixels.
  std::string png = "\x89PNG\r\n\x1a\n";
  // Width and height take the first eight bytes, then depth and colour type; the last three bytes
  // stay zero.
  std::string ihdr(13, '\0');
  uint32_t side = htonl(50000);
  memcpy(ihdr.data(), &side, 4);
  memcpy(ihdr.data() + 4, &side, 4);
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 2;  // RGB
  put_chunk(png, "IHDR", ihdr);
  // Far less than one row, which would need 150,000 bytes of RGB. The refusal has to come from the
  // header, before any pixels are read.
  std::string raw(4096, '\0');
  uLongf len = compressBound(raw.size());
  std::string idat(len, '\0');
  ASSERT_EQ(compress(reinterpret_cast<Bytef *>(idat.data()), &len,
                     reinterpret_cast<const Bytef *>(raw.data()), raw.size()),
            Z_OK);
  // compress has replaced the worst-case bound in len with the size really used.
  idat.resize(len);
  put_chunk(png, "IDAT", idat);
  put_chunk(png, "IEND", "");
  std::string src = home_.write("bomb.png", png);
  int w = 0, h = 0;
  // Shows that the header parses, so the missing result below comes from the size limit and not
  // from an unrecognised file.
  ASSERT_NE(gdk_pixbuf_get_file_info(src.c_str(), &w, &h), nullptr);
  ASSERT_EQ(w, 50000);
  ThumbnailJob *job = job_for(src);
  thumbnail_make(job);
  EXPECT_EQ(job->result, nullptr);
  EXPECT_TRUE(cache_entries().empty());
  thumbnail_job_free(job);
}

// A window record with one row, as the folder load leaves it.
struct RowFixture {
  // There is no destructor: the test calls files_record_free itself, which lets it choose when the
  // window goes away.
  FilesWindow *w = files_record_new();
  RowFixture(const std::string &name, gint64 mtime) {
    w->store = folder_model_new(nullptr);
    w->load_cancellable = g_cancellable_new();
    GtkTreeIter row;
    folder_model_insert_with_values(w->store, &row, COL_NAME, name.c_str(), COL_MTIME, mtime, -1);
    // The name index and the window list are what result_apply and thumbnail_done search; without
    // either entry a result would be dropped.
    name_rows_insert(w, name.c_str(), &row);
    files_window_list_add(w);
  }
  // Returns a borrowed pointer, or null for an empty column or store. It is valid only while the
  // row still holds the pixbuf.
  GdkPixbuf *column(int col) {
    GtkTreeIter row;
    GdkPixbuf *p = nullptr;
    if (gtk_tree_model_get_iter_first(GTK_TREE_MODEL(w->store), &row))
      gtk_tree_model_get(GTK_TREE_MODEL(w->store), &row, col, &p, -1);
    if (p) g_object_unref(p);  // the store keeps it
    return p;
  }
};

TEST_F(FilesThumbnailWorker, PoolResultReachesTheRowOfALiveWindow) {
  std::string src = image("big.png", 1000, 500);
  RowFixture fx("big.png", mtime_of(src));
  // Global setting, fixed here so that the 128 x 64 thumbnail has to appear as a 64 x 32 icon.
  files_settings.icon_size = 64;
  GFile *file = g_file_new_for_path(src.c_str());
  thumbnail_queue(fx.w, file, "big.png", mtime_of(src));
  // The worker only posts thumbnail_done; this thread must iterate the default context for it to
  // run. FALSE keeps an idle loop from blocking.
  ASSERT_TRUE(harness::wait_until([&] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return fx.column(COL_THUMB) != nullptr;
  }));
  EXPECT_EQ(gdk_pixbuf_get_width(fx.column(COL_ICON)), 64);
  EXPECT_EQ(gdk_pixbuf_get_height(fx.column(COL_ICON)), 32);
  EXPECT_EQ(gdk_pixbuf_get_width(fx.column(COL_ICON_SMALL)), 24);
  g_object_unref(file);
  files_record_free(fx.w);
}

TEST_F(FilesThumbnailWorker, ResultsForAGoneWindowOrAnotherTimeAreDropped) {
  std::string src = image("big.png", 1000, 500);
  GFile *file = g_file_new_for_path(src.c_str());
  RowFixture stale("big.png", mtime_of(src) + 5);  // refilled with another time
  thumbnail_queue(stale.w, file, "big.png", mtime_of(src));
  RowFixture gone("big.png", mtime_of(src));
  thumbnail_queue(gone.w, file, "big.png", mtime_of(src));
  // Freed straight after queueing, while the job may still be waiting or running. The job carries
  // the window's id, so the later lookup finds nothing.
  files_record_free(gone.w);
  std::string entry = entry_for(src);
  // Both jobs still run their worker; the cache file shows they ended.
  ASSERT_TRUE(harness::wait_until([&] { return access(entry.c_str(), F_OK) == 0; }));
  // The entry is renamed into place before the worker posts its idle call, so the loop goes on for
  // about half a second (50 rounds of 10 ms) to let both callbacks run. The column starts out
  // null, so checking it at once would prove nothing.
  for (int i = 0; i < 50; i++) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(10000);
  }
  EXPECT_EQ(stale.column(COL_THUMB), nullptr);
  g_object_unref(file);
  files_record_free(stale.w);
}

}  // namespace
