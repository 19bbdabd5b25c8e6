#include "files.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"

namespace {

int entries(const std::string &dir) {
  int n = 0;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

}  // namespace

TEST(Files, AtomicSaveReplacesWholeFileAndKeepsMode) {
  harness::TempDir d;
  std::string p = d.path() + "/sub/dir/panel.conf";
  ASSERT_TRUE(save_file_atomic(p, "first\n", 0600));
  EXPECT_EQ(read_file(p).value(), "first\n");
  chmod(p.c_str(), 0640);
  ASSERT_TRUE(save_file_atomic(p, std::string("second\0line\n", 12)));
  EXPECT_EQ(read_file(p).value(), std::string("second\0line\n", 12));
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(entries(d.path() + "/sub/dir"), 1);  // no temporary left behind
}

TEST(Files, FailedSaveLeavesTheOldFile) {
  if (harness::is_root()) {
    // Root writes anywhere; a folder that is a file blocks even root.
    harness::TempDir d;
    std::string blocker = d.write("notadir", "x");
    EXPECT_FALSE(save_file_atomic(blocker + "/f.conf", "data"));
    return;
  }
  harness::TempDir d;
  std::string p = d.write("ro/f.conf", "old");
  chmod((d.path() + "/ro").c_str(), 0500);
  EXPECT_FALSE(save_file_atomic(p, "new"));
  EXPECT_EQ(read_file(p).value(), "old");
  chmod((d.path() + "/ro").c_str(), 0700);
}

TEST(Files, ReadMissingFile) {
  EXPECT_FALSE(read_file("/nonexistent/ombel/file").has_value());
  EXPECT_EQ(errno, ENOENT);
}

TEST(Files, SaveAtTargetKeepsALinkALink) {
  harness::TempDir d;
  std::string target = d.write("real/panel.conf", "old");
  std::string link = d.path() + "/panel.conf";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_TRUE(save_file_atomic_at_target(link, "new"));
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file(target).value(), "new");
  std::string plain = d.path() + "/new/plain.conf";
  ASSERT_TRUE(save_file_atomic_at_target(plain, "x"));
  EXPECT_EQ(read_file(plain).value(), "x");
}

// A document keeps its owner and group (where the process may give them), a
// new one takes the umask's mode, and a missing folder is not made.
TEST(Files, DocumentSaveKeepsTheOwnerAndMakesNoFolder) {
  harness::TempDir d;
  std::string p = d.write("doc.txt", "old");
  if (harness::is_root()) {
    ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
  }
  struct stat before, after;
  ASSERT_EQ(stat(p.c_str(), &before), 0);
  ASSERT_TRUE(save_document_atomic(p, "new"));
  ASSERT_EQ(stat(p.c_str(), &after), 0);
  EXPECT_EQ(read_file(p).value(), "new");
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  mode_t mask = umask(022);
  ASSERT_TRUE(save_document_atomic(d.path() + "/fresh.txt", "x"));
  umask(mask);
  ASSERT_EQ(stat((d.path() + "/fresh.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 0777, 0644u);
  EXPECT_FALSE(save_document_atomic(d.path() + "/no/such/folder.txt", "x"));
  EXPECT_EQ(errno, ENOENT);
}
