// Archives with the real tools: the rule table, placement of what was
// extracted, passwords, hostile archives, cancelling and the Compress popover.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "files_window.h"
#include "glib/keyfile.h"
#include "gtk_world.h"
#include "harness.h"
#include "ops_world.h"

namespace {

using namespace files_test;

// A PATH folder of links to the given programs only (and a shell).
class LimitedPath {
 public:
  explicit LimitedPath(const std::vector<std::string> &programs) {
    // The programs are looked up through the PATH still in force, so this loop must run before
    // setenv. A program that is not installed simply gets no link.
    for (const std::string &p : programs) {
      GCharPtr real(g_find_program_in_path(p.c_str()));
      if (real) {
        EXPECT_EQ(symlink(real.get(), (dir_.path() + "/" + p).c_str()), 0);
      }
    }
    const char *old = getenv("PATH");
    saved_ = old ? old : "";
    // The change applies to the whole process and to the children it starts, so it lasts as long
    // as this object's scope.
    setenv("PATH", dir_.path().c_str(), 1);
  }
  // PATH is restored before dir_ is destroyed, because members go after the destructor's body. A
  // PATH that was unset before comes back as an empty one.
  ~LimitedPath() { setenv("PATH", saved_.c_str(), 1); }

 private:
  harness::TempDir dir_{"ombel-path"};
  std::string saved_;
};

// Keeps a copy of the suffix, so tests can compare it as a string; it stays empty when the lookup
// gave none.
struct Lookup {
  std::string suffix;
  bool folder = false;
  bool found = false;
};

Lookup lookup(const char *name) {
  Lookup l;
  const char *suffix = nullptr;
  // The rule's pointer is reduced to found, as the tests care only whether one matched, with which
  // suffix and whether it asks for a folder.
  l.found = extract_rule_lookup(name, &suffix, &l.folder) != nullptr;
  if (suffix) l.suffix = suffix;
  return l;
}

TEST(ArchiveRules, LongestSuffixCaseAndNeededPrograms) {
  struct Case {
    const char *name, *suffix;
    bool folder;
  };
  // Covers three rules at once: the longest suffix wins (.tar.gz over .gz), upper case matches
  // too, and the folder flag is set for the three package formats alone.
  const Case cases[] = {
      {"backup.tar.gz", ".tar.gz", false}, {"Notes.TXT.GZ", ".gz", false},  {"data.tar.zst", ".tar.zst", false},
      {"x.zst", ".zst", false},            {"Photos.ZIP", ".zip", false},    {"tool.deb", ".deb", true},
      {"p.rpm", ".rpm", true},             {"base.jovpkg", ".jovpkg", true}, {"a.cpio.gz", ".cpio.gz", false},
      {"a.tbz", ".tbz", false},            {"a.tlz", ".tlz", false},         {"a.lzma", ".lzma", false},
  };
  for (const Case &c : cases) {
    Lookup l = lookup(c.name);
    EXPECT_TRUE(l.found) << c.name;
    EXPECT_EQ(l.suffix, c.suffix) << c.name;
    EXPECT_EQ(l.folder, c.folder) << c.name;
  }
  // A name that is nothing but a suffix has no stem left to name the result after, so it is not
  // taken as an archive; nor is one whose suffix is not at the end.
  for (const char *name : {".zip", ".tar", "notes.txt", "archive.tar.gz.part", ""})
    EXPECT_FALSE(lookup(name).found) << name;
  // The full suffix would leave an empty stem here, so the shorter .gz applies, with ".tar" as the
  // stem.
  EXPECT_EQ(lookup(".tar.gz").suffix, ".gz");
  GFile *native = g_file_new_for_path("/tmp/a.tar.gz"), *plain = g_file_new_for_path("/tmp/a.txt"),
        *trashed = g_file_new_for_uri("trash:///a.tar.gz");
  // The test creates none of these files, so the answers have to come from the name and the
  // location: the trashed one has a fitting name and is still refused.
  EXPECT_TRUE(archive_can_extract(native));
  EXPECT_FALSE(archive_can_extract(plain));
  EXPECT_FALSE(archive_can_extract(trashed));
  for (GFile *f : {native, plain, trashed}) g_object_unref(f);
  // From here to the end of the test only sh and tar can be found, which takes away the rules that
  // need zstd.
  LimitedPath path({"sh", "tar"});
  EXPECT_FALSE(lookup("data.tar.zst").found);
  EXPECT_FALSE(lookup("x.zst").found);
  // This rule is expected to hold although gzip is not linked either.
  EXPECT_EQ(lookup("x.tar.gz").suffix, ".tar.gz");
}

TEST(ArchiveRules, StemErrorTextAndDefaultNames) {
  // The suffix is cut off by its length, so its case in the real name does not matter:
  // "Photos.ZIP" loses four characters.
  EXPECT_EQ(extract_stem("Photos.ZIP", ".zip"), "Photos");
  EXPECT_EQ(extract_stem("code.tar.gz", ".tar.gz"), "code");
  EXPECT_EQ(tool_error_text("  \n"), "The operation failed");
  EXPECT_EQ(tool_error_text("\n tar: x: Cannot open\n"), "tar: x: Cannot open");
  // The text has 5 + 500 + 7 = 512 characters, and only the last 400 are kept: the end of a tool's
  // output is what counts, so "start" drops out and "the end" stays.
  std::string long_text = "start" + std::string(500, 'x') + "the end";
  EXPECT_EQ(tool_error_text(long_text), long_text.substr(long_text.size() - 400));
  // A single file loses its last extension only, a folder keeps its full name, a leading dot does
  // not count as an extension, and several items share a general name.
  EXPECT_EQ(compress_default_name("report.pdf", false, 1), "report");
  EXPECT_EQ(compress_default_name("photos.2024", true, 1), "photos.2024");
  EXPECT_EQ(compress_default_name(".profile", false, 1), ".profile");
  EXPECT_EQ(compress_default_name("a.tar.gz", false, 1), "a.tar");
  EXPECT_EQ(compress_default_name("x", false, 3), "Archive");
}

TEST(ArchiveRules, FormatsFollowThePath) {
  std::vector<std::string> all;
  // The order is compared as well, since it is the order in which the popover offers the formats.
  for (const CompressFormat *f : compress_formats_available()) all.push_back(f->suffix);
  EXPECT_EQ(all, (std::vector<std::string>{".tar.gz", ".tar.xz", ".tar.bz2", ".tar", ".zip"}));
  // Without xz, bzip2 and zip their formats must drop out, while plain .tar needs no compressor
  // and stays.
  LimitedPath path({"sh", "tar", "gzip"});
  std::vector<std::string> few;
  for (const CompressFormat *f : compress_formats_available()) few.push_back(f->suffix);
  EXPECT_EQ(few, (std::vector<std::string>{".tar.gz", ".tar"}));
}

// ---- real archives ----

harness::RunResult sh(const std::string &dir, const std::string &script) {
  harness::RunOptions ro;
  ro.cwd = dir;
  // With -e the script stops at the first failing command, so the exit status checked below speaks
  // for the steps before the last one too. Scripts can use relative names because they run in dir.
  harness::RunResult r = harness::run_program({"/bin/sh", "-ec", script}, ro);
  EXPECT_TRUE(r.exited(0)) << script << "\n" << r.err;
  return r;
}

std::vector<std::string> leftovers(const std::string &dir) {
  std::vector<std::string> out;
  // Looks only at the top level of dir, where working files of an operation would lie. The tests
  // expect none after success, failure or cancelling.
  for (const std::string &n : names_in(dir))
    if (n.starts_with(".ombel-")) out.push_back(n);
  return out;
}

// Adds extraction to the FileOps fixture, whose window w_ and folder dir_ the tests below work
// with.
class Archives : public FileOps {
 protected:
  // Extracts, answering any dialog with Close; the dialogs seen.
  std::vector<Seen> extract(const std::string &archive) {
    // The answerer must exist before the operation starts, so that a dialog opened during it gets
    // an answer instead of blocking the test. An empty result therefore means that no dialog
    // appeared.
    Answerer answers([](Seen &) { return int(GTK_RESPONSE_CLOSE); });
    run_op(w_, OP_EXTRACT, {archive}, "");
    return answers.seen;
  }
};

TEST_F(Archives, PlacementOfOneFolderSeveralEntriesPackagesAndSingleFiles) {
  std::string d = dir_->path();
  // The archive has a single top folder, src, while its own stem is code; the two names tell the
  // placements apart.
  sh(d, "mkdir -p work/src && echo main > work/src/main.c && tar -czf code.tar.gz -C work src");
  // The first run puts src directly beside the archive. The second finds src taken and uses a
  // folder named after the stem, and the third finds that taken too and adds a number.
  for (int i = 0; i < 3; i++) EXPECT_TRUE(extract(path("code.tar.gz")).empty());
  EXPECT_EQ(read_file(path("src/main.c")), "main\n");
  EXPECT_EQ(read_file(path("code/src/main.c")), "main\n");
  EXPECT_EQ(read_file(path("code (2)/src/main.c")), "main\n");
  struct stat st;
  ASSERT_EQ(stat(path("code (2)").c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits. The folder must be open to others
  // like any ordinary one, not private with 0700.
  EXPECT_EQ(st.st_mode & 07777, 0755u);

  sh(d, "mkdir -p many && echo 1 > many/a && echo 2 > many/b && tar -cJf many.tar.xz -C many a b");
  EXPECT_TRUE(extract(path("many.tar.xz")).empty());
  EXPECT_EQ(names_in(path("many")), (std::vector<std::string>{"a", "b"}));

  // The package holds only usr at the top, yet it must land in tool/, because package formats get
  // a folder of their own even for a single entry.
  sh(d, "mkdir -p pkg/DEBIAN pkg/usr && printf 'Package: tool\\nVersion: 1\\nArchitecture: all\\n"
        "Maintainer: t <t@t>\\nDescription: t\\n' > pkg/DEBIAN/control && echo u > pkg/usr/u && "
        "dpkg-deb --build pkg tool.deb >/dev/null");
  EXPECT_TRUE(extract(path("tool.deb")).empty());
  EXPECT_EQ(read_file(path("tool/usr/u")), "u\n");

  // Again a single entry, this time a plain file: without the folder rule it would land beside the
  // archive as "only".
  sh(d, "mkdir -p jov && echo j > jov/only && (cd jov && echo only | cpio -o -H newc --quiet) > base.jovpkg");
  EXPECT_TRUE(extract(path("base.jovpkg")).empty());
  EXPECT_EQ(read_file(path("base/only")), "j\n");

  // gzip removes notes.txt when it has packed it, so the name is free again for the extracted
  // file. The tar is made from an empty list and has no members.
  sh(d, "echo notes > notes.txt && gzip notes.txt && tar -cf empty.tar -T /dev/null");
  EXPECT_TRUE(extract(path("notes.txt.gz")).empty());
  EXPECT_EQ(read_file(path("notes.txt")), "notes\n");
  // An archive without members must leave the folder exactly as it was, with neither an empty
  // result folder nor a dialog.
  std::vector<std::string> before = names_in(d);
  EXPECT_TRUE(extract(path("empty.tar")).empty());
  EXPECT_EQ(names_in(d), before);
  EXPECT_TRUE(leftovers(d).empty());
}

TEST_F(Archives, RpmLandsInItsStemFolder) {
  std::string d = dir_->path();
  GCharPtr rpmbuild(g_find_program_in_path("rpmbuild"));
  // Without the tool no package can be made, so the test is skipped rather than failed.
  if (!rpmbuild) GTEST_SKIP() << "no rpmbuild";
  // _topdir points rpmbuild at the test's own folder, so its build tree does not end up in the
  // user's home.
  sh(d, "mkdir -p top && cat > top/tiny.rpmrecipe <<'EOF'\n"
        "Name: tiny\nVersion: 1\nRelease: 1\nSummary: t\nLicense: none\nBuildArch: noarch\n"
        "%description\nt\n%install\nmkdir -p %{buildroot}/opt\necho r > %{buildroot}/opt/r\n"
        "%files\n/opt/r\nEOF\n"
        "rpmbuild -bb --quiet --define \"_topdir $PWD/top\" top/tiny.rpmrecipe >/dev/null 2>&1\n"
        "cp top/RPMS/noarch/*.rpm tiny.rpm");
  EXPECT_TRUE(extract(path("tiny.rpm")).empty());
  EXPECT_EQ(read_file(path("tiny/opt/r")), "r\n");
  EXPECT_TRUE(leftovers(d).empty());
}

// The command lines of this process's children that mention text.
std::vector<std::string> child_command_lines(const std::string &text) {
  std::vector<std::string> out;
  // The kernel lists children under the thread that started them, so each thread of the process
  // has to be asked. Only direct children appear, not their children.
  for (const std::string &tid : names_in("/proc/self/task")) {
    std::istringstream children(read_file("/proc/self/task/" + tid + "/children"));
    for (std::string pid; children >> pid;) {
      // A child may end between the two reads; its command line then comes back empty and does not
      // match.
      std::string cmd = read_file("/proc/" + pid + "/cmdline");
      if (cmd.find(text) != std::string::npos) out.push_back(cmd);
    }
  }
  return out;
}

TEST_F(Archives, ZipPasswordsAreAskedAndNeverOnACommandLine) {
  std::string d = dir_->path();
  // 16 MiB give unzip enough work to be still running when the 10 ms timer looks for it.
  make_file(path("big.bin"), 16u << 20, 'z');
  // The archive's check byte lets about one wrong password in 256 through (it
  // then fails later, on the data): made again until "wrong" is refused.
  sh(d,
     "echo secret text > s.txt && for i in $(seq 20); do rm -f s.zip; zip -q -P sekret s.zip s.txt big.bin; "
     "unzip -P wrong -tqq s.zip >/dev/null 2>&1; [ $? -eq 82 ] && break; done && rm s.txt big.bin");
  std::vector<std::string> seen_lines;
  // The timer fires from the main loop while the operation runs, and notes each unzip command line
  // it finds.
  guint watch = g_timeout_add(
      10,
      [](gpointer lines) -> gboolean {
        for (const std::string &c : child_command_lines("unzip"))
          static_cast<std::vector<std::string> *>(lines)->push_back(c);
        return G_SOURCE_CONTINUE;
      },
      &seen_lines);
  {
    std::vector<std::string> answers_given = {"wrong", "sekret"};
    Answerer answers([&](Seen &s) {
      // Only the password dialog has an entry. Any other dialog, or one prompt more than planned,
      // is closed, so a failing run ends instead of waiting.
      GtkWidget *entry = find_widget(s.dialog, [](GtkWidget *w) { return GTK_IS_ENTRY(w); });
      if (!entry || answers_given.empty()) return int(GTK_RESPONSE_CLOSE);
      if (answers_given.size() == 2) shot(s.dialog, "password");
      gtk_entry_set_text(GTK_ENTRY(entry), answers_given.front().c_str());
      answers_given.erase(answers_given.begin());
      return 3;
    });
    run_op(w_, OP_EXTRACT, {path("s.zip")}, "");
    // The timer writes to seen_lines, so it has to be gone before that vector goes out of scope.
    g_source_remove(watch);
    // Exactly two prompts: the wrong password brings a second one, and the right one ends the
    // asking without a further message.
    ASSERT_EQ(answers.seen.size(), 2u);
    EXPECT_EQ(answers.seen[0].primary, "“s.zip” is protected by a password");
    EXPECT_EQ(answers.seen[0].secondary, "Enter the password to extract it.");
    EXPECT_EQ(answers.seen[0].buttons, (std::vector<std::string>{"_Skip", "E_xtract"}));
    EXPECT_EQ(answers.seen[0].default_label, "E_xtract");
    EXPECT_EQ(answers.seen[1].primary, "Wrong password for “s.zip”");
    EXPECT_EQ(read_file(path("s/s.txt")), "secret text\n");
    // Without this check the loop below would also pass if the timer had not caught a single
    // command line.
    EXPECT_FALSE(seen_lines.empty());
    for (const std::string &c : seen_lines) EXPECT_EQ(c.find("sekret"), std::string::npos);
    EXPECT_TRUE(leftovers(d).empty());
  }
  // Skip gives the archive up without a message.
  ASSERT_EQ(rename(path("s").c_str(), path("first").c_str()), 0);
  // Two buttons mark the password dialog. A message with other buttons would be closed and
  // counted, and the size check below would then fail.
  Answerer skip([](Seen &s) { return s.buttons.size() == 2 ? 1 : int(GTK_RESPONSE_CLOSE); });
  run_op(w_, OP_EXTRACT, {path("s.zip")}, "");
  ASSERT_EQ(skip.seen.size(), 1u);
  EXPECT_EQ(skip.seen[0].primary, "“s.zip” is protected by a password");
  // The earlier result was renamed to "first", so a folder named s could come only from this run.
  EXPECT_FALSE(exists(path("s")));
  EXPECT_TRUE(leftovers(d).empty());
}

// Makes s.zip (s.txt under "sekret") again until an empty line would pass the
// check byte of its traditional encryption, as about one archive in 256 does,
// and "wrong" would not.
const char empty_check_script[] = R"PY(
import os, struct, subprocess, sys
os.chdir(sys.argv[1])
table = []
for n in range(256):
    c = n
    for _ in range(8): c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
    table.append(c)
def crc(k, b): return table[(k ^ b) & 0xFF] ^ (k >> 8)
def passes(data, password):
    flags, _, mtime, _, crc32 = struct.unpack_from("<HHHHI", data, 6)
    n, e = struct.unpack_from("<HH", data, 26)
    keys = [0x12345678, 0x23456789, 0x34567890]
    def update(p):
        keys[0] = crc(keys[0], p)
        keys[1] = ((keys[1] + (keys[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        keys[2] = crc(keys[2], keys[1] >> 24)
    for p in password: update(p)
    for c in data[30 + n + e:42 + n + e]:
        t = (keys[2] | 2) & 0xFFFF
        p = c ^ (((t * (t ^ 1)) >> 8) & 0xFF)
        update(p)
    return p == ((mtime >> 8) if flags & 8 else (crc32 >> 24))
for _ in range(5000):
    if os.path.exists("s.zip"): os.remove("s.zip")
    subprocess.run(["zip", "-q", "-P", "sekret", "s.zip", "s.txt"], check=True)
    with open("s.zip", "rb") as f:
        data = f.read()
        if passes(data, b"") and not passes(data, b"wrong"): sys.exit(0)
sys.exit(1)
)PY";

// No prompt is answered with an empty line: unzip would try it as the
// password, fail on the data, and the password would never be asked for again.
TEST_F(Archives, ZipWhoseCheckByteAnEmptyLinePassesIsStillAskedFor) {
  write("s.txt", "secret text\n");
  // The script exits with 1 if none of its 5000 tries fits. At about one in 256 some 19 hits are
  // to be expected, so that is very unlikely.
  harness::RunResult made = harness::run_program({"/usr/bin/python3", "-c", empty_check_script, dir_->path()});
  ASSERT_TRUE(made.exited(0)) << made.err;
  // The source has to go: a single file is placed directly beside the archive, and the check at
  // the end must read the extracted copy.
  ASSERT_EQ(unlink(path("s.txt").c_str()), 0);
  Answerer answers([](Seen &s) {
    GtkWidget *entry = find_widget(s.dialog, [](GtkWidget *w) { return GTK_IS_ENTRY(w); });
    if (!entry) return int(GTK_RESPONSE_CLOSE);
    // The reply depends on the message and not on a count: the first prompt gets the wrong
    // password, and only a prompt that starts with "Wrong" gets the right one.
    gtk_entry_set_text(GTK_ENTRY(entry), s.primary.find("Wrong") == 0 ? "sekret" : "wrong");
    return 3;
  });
  run_op(w_, OP_EXTRACT, {path("s.zip")}, "");
  // If an empty line had been tried as the password, the archive would have failed on its data and
  // the two prompts would not both appear.
  ASSERT_EQ(answers.seen.size(), 2u);
  EXPECT_EQ(answers.seen[0].primary, "“s.zip” is protected by a password");
  EXPECT_EQ(answers.seen[1].primary, "Wrong password for “s.zip”");
  EXPECT_EQ(read_file(path("s.txt")), "secret text\n");
  EXPECT_TRUE(leftovers(dir_->path()).empty());
}

// Hostile archives: absolute and "../" members, and a member written
// through an earlier link member.
const char hostile_script[] = R"PY(
import io, os, sys, tarfile, zipfile, gzip
out, marker = sys.argv[1], sys.argv[2]
def tar_members(t):
    for name, data in ((marker + "/abs", b"a"), ("../../marker/up", b"u")):
        i = tarfile.TarInfo(name); i.size = len(data); t.addfile(i, io.BytesIO(data))
    l = tarfile.TarInfo("link"); l.type = tarfile.SYMTYPE; l.linkname = marker; t.addfile(l)
    i = tarfile.TarInfo("link/through"); i.size = 1; t.addfile(i, io.BytesIO(b"t"))
with tarfile.open(out + "/h.tar", "w", format=tarfile.GNU_FORMAT) as t: tar_members(t)
with zipfile.ZipFile(out + "/h.zip", "w") as z:
    z.writestr(marker + "/abs", "a"); z.writestr("../../marker/up", "u")
    l = zipfile.ZipInfo("link"); l.external_attr = (0o120777 << 16); l.create_system = 3
    z.writestr(l, marker)
    z.writestr("link/through", "t")
def newc(name, mode, data, ino):
    n = name.encode() + b"\0"
    h = b"070701" + b"".join(b"%08X" % v for v in (ino, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(n), 0))
    rec = h + n
    rec += b"\0" * ((4 - len(rec) % 4) % 4)
    rec += data + b"\0" * ((4 - len(data) % 4) % 4)
    return rec
def cpio(members):
    body = b"".join(newc(n, m, d, i + 1) for i, (n, m, d) in enumerate(members))
    return body + newc("TRAILER!!!", 0, b"", 0) + b"\0" * 512
plain = cpio([(marker + "/abs", 0o100644, b"a"), ("../../marker/up", 0o100644, b"u")])
linked = cpio([("x", 0o100644, b"x"), ("./link", 0o120777, marker.encode()), ("link/through", 0o100644, b"t")])
for name, data in (("h.cpio", plain), ("l.cpio", linked), ("l.jovpkg", linked)):
    open(out + "/" + name, "wb").write(data)
open(out + "/h.cpio.gz", "wb").write(gzip.compress(plain))
open(out + "/l.cpio.gz", "wb").write(gzip.compress(linked))
def tar_gz(fill):
    b = io.BytesIO()
    with tarfile.open(fileobj=b, mode="w:gz", format=tarfile.GNU_FORMAT) as t: fill(t)
    return b.getvalue()
def control(t):
    data = b"Package: h\nVersion: 1\nArchitecture: all\nMaintainer: t <t@t>\nDescription: t\n"
    i = tarfile.TarInfo("./control"); i.size = len(data); t.addfile(i, io.BytesIO(data))
members = [(b"debian-binary", b"2.0\n"), (b"control.tar.gz", tar_gz(control)), (b"data.tar.gz", tar_gz(tar_members))]
with open(out + "/h.deb", "wb") as deb:
    deb.write(b"!<arch>\n")
    for name, data in members:
        deb.write(b"%-16s%-12d%-6d%-6d%-8s%-10d`\n" % (name, 0, 0, 0, b"100644", len(data)))
        deb.write(data + (b"\n" if len(data) % 2 else b""))
)PY";

TEST_F(Archives, HostileMembersStayInside) {
  std::string d = dir_->path();
  // This is where an escaping member would land. Seen from a working folder inside a,
  // "../../marker/up" climbs to a and then to the test folder, and so reaches marker/up.
  mkdir(path("marker").c_str(), 0755);
  mkdir(path("a").c_str(), 0755);
  harness::RunResult made = harness::run_program({"/usr/bin/python3", "-c", hostile_script, path("a"), path("marker")});
  ASSERT_TRUE(made.exited(0)) << made.err;
  // The dialogs are not compared here, because the tools differ in whether they skip such members
  // or stop; what counts is that nothing arrives in marker.
  for (const char *name : {"h.tar", "h.zip", "h.cpio", "h.cpio.gz", "h.deb"}) {
    SCOPED_TRACE(name);
    extract(path("a/") + name);
    // The text after << is evaluated only when the check fails, so index 0 is not read from an
    // empty list.
    EXPECT_TRUE(names_in(path("marker")).empty()) << names_in(path("marker"))[0];
    EXPECT_FALSE(exists(path("up")));
    EXPECT_TRUE(leftovers(path("a")).empty());
  }
  // These archives create a link to marker and then write through it. They must be refused as a
  // whole, with one message that names the archive and the reason.
  for (const char *name : {"l.cpio", "l.cpio.gz", "l.jovpkg"}) {
    SCOPED_TRACE(name);
    std::vector<Seen> seen = extract(path("a/") + name);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].primary, "The operation failed");
    EXPECT_EQ(seen[0].secondary, path("a/") + name + "\nCannot extract this file");
    EXPECT_TRUE(names_in(path("marker")).empty());
  }
  // Refused archives must clean up too; one look after the loop covers all three.
  EXPECT_TRUE(leftovers(path("a")).empty());
}

TEST_F(Archives, CancellingALongExtractionEndsTheWholePipeline) {
  std::string d = dir_->path();
  // The 1 GiB file is sparse and packs to very little, so it is quick to prepare but slow enough
  // to extract that the test can cancel it midway.
  sh(d, "truncate -s 1G huge && tar -cf - huge | zstd -1 -q -T0 -o huge.tar.zst && rm huge");
  Answerer answers([](Seen &) { return int(GTK_RESPONSE_CLOSE); });
  // The operation is only started here, so the test keeps control and can press the button while
  // it runs.
  run_op_start(w_, OP_EXTRACT, {path("huge.tar.zst")}, "");
  // Waits for both the running process and the visible row: cancelling earlier would not show that
  // a live pipeline is ended. The pump call lets the main loop draw the row.
  ASSERT_TRUE(harness::wait_until([&] {
    pump();
    return !child_command_lines("huge.tar.zst").empty() && gtk_widget_get_visible(w_->ops_box);
  }));
  // The row's first child is the label and its last the cancel button. The returned lists belong
  // to the caller but the widgets do not, so only the lists are freed.
  GList *rows = gtk_container_get_children(GTK_CONTAINER(w_->ops_box));
  ASSERT_EQ(g_list_length(rows), 1u);
  GList *parts = gtk_container_get_children(GTK_CONTAINER(rows->data));
  GtkWidget *label = GTK_WIDGET(parts->data);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "Extracting “huge.tar.zst”");
  gtk_button_clicked(GTK_BUTTON(g_list_last(parts)->data));
  g_list_free(parts);
  g_list_free(rows);
  EXPECT_TRUE(ops_finished());
  // Cancelling is the user's own choice, so no error dialog may follow.
  EXPECT_TRUE(answers.seen.empty());
  // No zstd or tar is left of the pipeline (its members ran in their own group).
  harness::RunResult p = harness::run_program({"pgrep", "-a", "-f", d});
  // The search covers whole command lines for the test folder's path, which the tools get as an
  // argument; pgrep leaves itself out.
  EXPECT_EQ(p.out, "");
  EXPECT_TRUE(leftovers(d).empty());
  EXPECT_FALSE(exists(path("huge")));
}

TEST_F(TmpfsOps, ExtractingMoreThanFitsFailsWithTheToolsMessage) {
  std::string fs;
  // Without a small file system to work on there is nothing to test, so the test ends quietly.
  if (!on_tmpfs(8, &fs)) return;
  std::string d = fs + "/x";
  mkdir(d.c_str(), 0755);
  // The zeros compress to a small archive that fits, while the 32 MiB they unpack to do not.
  sh(d, "truncate -s 32M big && tar -czf big.tar.gz big && rm big");
  Answerer answers([](Seen &) { return int(GTK_RESPONSE_CLOSE); });
  run_op(w_, OP_EXTRACT, {d + "/big.tar.gz"}, "");
  ASSERT_EQ(answers.seen.size(), 1u);
  EXPECT_EQ(answers.seen[0].primary, "The operation failed");
  // The line break before "tar: " shows that the tool's own message stands on a line after the
  // archive's path.
  EXPECT_NE(answers.seen[0].secondary.find("\ntar: "), std::string::npos) << answers.seen[0].secondary;
  // The partly written file must be gone as well, or the full file system would stay full. The
  // comparison covers hidden names too.
  EXPECT_EQ(names_in(d), std::vector<std::string>{"big.tar.gz"});
}

// ---- Compress ----

GtkWidget *combo_of(GtkWidget *popover) {
  // Finds the box by its type and not through CompressPopover, so it checks what the popover
  // really contains.
  return find_widget(popover, [](GtkWidget *w) { return GTK_IS_COMBO_BOX(w); });
}

std::vector<std::string> combo_ids(GtkWidget *combo) {
  std::vector<std::string> ids;
  // Reads column 0 of the rows in the order they are offered. The model returns a copy of each
  // text, which is freed once the vector has its own.
  GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
  GtkTreeIter it;
  for (bool ok = gtk_tree_model_get_iter_first(model, &it); ok; ok = gtk_tree_model_iter_next(model, &it)) {
    char *text = nullptr;
    gtk_tree_model_get(model, &it, 0, &text, -1);
    ids.push_back(text);
    g_free(text);
  }
  return ids;
}

TEST_F(Archives, CompressPopoverNamesErrorsAndTheArchive) {
  std::string d = dir_->path();
  write("report.pdf", "pdf");
  write("photos.2024/p.jpg", "jpg");
  write("taken.tar.gz", "x");
  // New files reach the view through the main loop, so the selection is tried again until the row
  // exists.
  ASSERT_TRUE(harness::wait_until([&] {
    pump();
    return settled(w_) && select_by_name(w_, "report.pdf");
  }));
  GtkWidget *pop = compress_popover(w_);
  ASSERT_NE(pop, nullptr);
  // The popover carries its state as object data; c may be used only as long as this popover
  // lives.
  auto *c = static_cast<CompressPopover *>(g_object_get_data(G_OBJECT(pop), "ombel-compress"));
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(c->entry)), "report");
  EXPECT_EQ(combo_ids(c->format), (std::vector<std::string>{".tar.gz", ".tar.xz", ".tar.bz2", ".tar", ".zip"}));
  EXPECT_STREQ(gtk_combo_box_get_active_id(GTK_COMBO_BOX(c->format)), ".tar.gz");
  shot(w_->window, "compress");
  struct Case {
    const char *name, *error;
  };
  // Each refusal leaves the popover open, so the same entry is used for the next case. Spaces are
  // trimmed to an empty name, and "taken" clashes only once the chosen suffix .tar.gz is added.
  for (Case k : {Case{"a/b", "Names cannot contain “/”."}, Case{"  ", "Please enter a valid name."},
                 Case{"..", "Please enter a valid name."}, Case{"taken", "“taken.tar.gz” already exists."}}) {
    gtk_entry_set_text(GTK_ENTRY(c->entry), k.name);
    compress_popover_activate(c);
    EXPECT_TRUE(gtk_widget_get_visible(c->error_label)) << k.name;
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(c->error_label)), k.error);
  }
  gtk_entry_set_text(GTK_ENTRY(c->entry), "report");
  compress_popover_activate(c);
  ASSERT_TRUE(ops_finished());
  // The member is listed without any folder in front, so the archive unpacks wherever it is put.
  harness::RunResult listed = harness::run_program({"tar", "-tzf", path("report.tar.gz")});
  EXPECT_EQ(listed.out, "report.pdf\n");
  EXPECT_TRUE(leftovers(d).empty());
  // The new archive is selected once it shows.
  EXPECT_TRUE(harness::wait_until([&] {
    pump();
    GList *sel = selection_files(w_);
    // With nothing selected the pointer is null and the wait goes on. The base name is a copy, so
    // it outlives the list freed next.
    GCharPtr base(sel ? g_file_get_basename(G_FILE(sel->data)) : nullptr);
    g_list_free_full(sel, g_object_unref);
    return base && !strcmp(base.get(), "report.tar.gz");
  }));
  // The format just used is remembered in the settings; the end of the test checks that it is
  // saved.
  EXPECT_EQ(files_settings.archive, ".tar.gz");
  pump();

  ASSERT_TRUE(harness::wait_until([&] {
    pump();
    return select_by_name(w_, "photos.2024");
  }));
  {
    // The formats are worked out when the popover opens, so the limited PATH must be in place
    // before that call.
    LimitedPath limited({"sh", "tar", "gzip"});
    pop = compress_popover(w_);
    c = static_cast<CompressPopover *>(g_object_get_data(G_OBJECT(pop), "ombel-compress"));
    // A folder keeps ".2024", where a file would have lost it as an extension.
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(c->entry)), "photos.2024");
    EXPECT_EQ(combo_ids(combo_of(pop)), (std::vector<std::string>{".tar.gz", ".tar"}));
    gtk_popover_popdown(GTK_POPOVER(pop));
  }
  // The last format reaches files.conf when the window closes.
  gtk_window_close(GTK_WINDOW(w_->window));
  pump();
  // The window is closed by now, so the fixture must not use it again when it cleans up.
  w_ = nullptr;
  // Reads the file back from disk, because files_settings in memory would hold the value even if
  // nothing had been saved.
  KeyFilePtr kf = keyfile_load(files_config_path());
  ASSERT_NE(kf, nullptr);
  EXPECT_EQ(keyfile_string(kf.get(), "files", "archive", ""), ".tar.gz");
}

}  // namespace
