// Places: the mount table, disk labels, the USB drive list over fixture
// trees, server addresses, Dropbear's key messages, bookmarks and the
// drive rows and Connect to Server in a window.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "diag.h"
#include "ops_world.h"

namespace files_test {
namespace {

// A fixture root with /sys, /dev and /proc trees.
class Tree {
 public:
  // Tree's helpers and the functions under test append absolute names to this path, so a rel
  // argument has to begin with a slash.
  std::string root() const { return dir_.path(); }
  void file(const std::string &rel, const std::string &text) const { put(root() + rel, text); }
  // Parent folders are made first because symlink() does not create them. The target is stored as
  // written, so a relative one is resolved from the link's own folder. The ASSERT ends this helper
  // alone; the calling test goes on with a failure recorded.
  void link(const std::string &rel, const std::string &target) const {
    GCharPtr dir(g_path_get_dirname((root() + rel).c_str()));
    g_mkdir_with_parents(dir.get(), 0755);
    ASSERT_EQ(symlink(target.c_str(), (root() + rel).c_str()), 0) << rel;
  }
  // A disk under a bus folder ("usb1/1-1" or "pci0000:00/ata1"), with partitions of sectors each.
  void disk(const std::string &bus, const std::string &name, const std::string &model, long sectors,
            const std::vector<std::pair<std::string, long>> &partitions) const {
    // The attributes live once under /sys/devices, and the two class folders only link there, as
    // in the kernel's sysfs. The bus part of the resolved path is what tells a USB disk from an
    // ATA one.
    std::string real = "/sys/devices/" + bus + "/block/" + name;
    // The padding after the model imitates the fixed-width field a disk reports. The drive list
    // expects plain "Model" in its tooltips, so the reader has to trim it.
    file(real + "/device/model", model + "   \n");
    file(real + "/size", std::to_string(sectors) + "\n");
    // One level up from /sys/block is /sys, while the links in /sys/class/block below need two.
    // With the wrong depth a link would dangle and the disk would have no attributes.
    link("/sys/block/" + name, "../devices/" + bus + "/block/" + name);
    link("/sys/class/block/" + name, "../../devices/" + bus + "/block/" + name);
    file("/dev/" + name, "");
    for (const auto &[part, size] : partitions) {
      // In sysfs a partition's folder has a "partition" file and a whole disk's folder does not.
      // The number is 1 for each partition here, so the tests do not depend on it.
      file(real + "/" + part + "/partition", "1\n");
      file(real + "/" + part + "/size", std::to_string(size) + "\n");
      link("/sys/class/block/" + part, "../../devices/" + bus + "/block/" + name + "/" + part);
      file("/dev/" + part, "");
    }
  }

 private:
  harness::TempDir dir_{"ombel-tree"};
};

// Six lines give three entries. proc and tmpfs are not devices under /dev, the second sdb2 line
// replaces the first, and the by-uuid source is followed inside the fixture root to sdc1. The keys
// are bare device names. The last line has no newline and has to be harmless.
TEST(MountTable, EscapesLaterLinesAndLinks) {
  Tree t;
  t.file("/dev/sdc1", "");
  t.link("/dev/disk/by-uuid/u1", "../../sdc1");
  // The parsed text holds a single backslash followed by 040, the mount table's octal escape: 040
  // is 32, a space, so the expected folder is "MY STICK".
  std::string text =
      "proc /proc proc rw 0 0\n"
      "/dev/sdb1 /media/al/MY\\040STICK vfat rw 0 0\n"
      "/dev/sdb2 /mnt/a ext4 rw 0 0\n"
      "/dev/sdb2 /mnt/b ext4 rw 0 0\n"
      "/dev/disk/by-uuid/u1 /media/al/C ext4 rw 0 0\n"
      "tmpfs /dev/shm tmpfs rw 0 0";
  std::map<std::string, std::string> table = mount_table_parse(text, t.root());
  EXPECT_EQ(table, (std::map<std::string, std::string>{
                       {"sdb1", "/media/al/MY STICK"}, {"sdb2", "/mnt/b"}, {"sdc1", "/media/al/C"}}));
}

// Only a complete escape of two hex digits is decoded: \x20 is 32, a space. Bad digits as in \xZZ,
// or an escape cut short at the end as in \x2, stay in the label as they are.
TEST(DiskLabels, HexEscapes) {
  EXPECT_EQ(label_unescape("MY\\x20STICK"), "MY STICK");
  EXPECT_EQ(label_unescape("a\\x2fb"), "a/b");
  EXPECT_EQ(label_unescape("bad\\xZZ"), "bad\\xZZ");
  EXPECT_EQ(label_unescape("end\\x2"), "end\\x2");
  // A lone 0xff byte is not UTF-8, which GTK requires of the text it shows. The result is U+FFFD,
  // whose three bytes are ef bf bd.
  EXPECT_EQ(label_unescape("\\xff"), "\xef\xbf\xbd");  // made valid
  EXPECT_EQ(label_unescape("plain"), "plain");
}

// Of six disks four rows remain. sdb is listed by its two partitions, sdc and sdf have none and
// are listed whole. sdd has size 0, as a card reader without a card, sda is not on USB, and sde is
// mounted at /mnt/x, outside /media.
TEST(DriveList, ListsUsbDevicesWithTheirSizesLabelsAndMounts) {
  Tree t;
  // Sizes are in sectors of 512 bytes: 15625000 sectors make 8,000,000,000 bytes, shown as 8.0 GB,
  // and the 4000000 sectors of the smaller sticks make 2.048 billion bytes, shown as 2.0 GB.
  t.disk("pci0000:00/usb1/1-1", "sdb", "Model", 15627264, {{"sdb1", 15625000}, {"sdb2", 4096}});
  t.disk("pci0000:00/usb1/1-2", "sdc", "", 4000000, {});
  t.disk("pci0000:00/usb1/1-3", "sdd", "Card Reader", 0, {});
  t.disk("pci0000:00/ata1", "sda", "SSD", 500000000, {{"sda1", 400000000}});
  t.disk("pci0000:00/usb2/2-1", "sde", "Disk", 4000000, {});
  t.disk("pci0000:00/usb2/2-2", "sdf", "Stick", 4000000, {});
  // The link's name carries the label in escaped form and its target names the device, which gives
  // sdb2 "MY STICK". The GONE link leads to a device that does not exist and must not add a row.
  t.link("/dev/disk/by-label/MY\\x20STICK", "../../sdb2");
  t.link("/dev/disk/by-label/GONE", "../../sdz9");
  t.file("/proc/mounts", "/dev/sde /mnt/x vfat rw 0 0\n/dev/sdf /media/al/F vfat rw 0 0\n");
  std::vector<UsbDrive> drives = usb_drive_list(t.root());
  // An ASSERT, because the lines below index the vector up to element 3. They also fix the order
  // of the rows: sdb1, sdb2, sdc, sdf.
  ASSERT_EQ(drives.size(), 4u);
  // g_format_size puts a no-break space before the unit.
  EXPECT_EQ(drives[0].device, "sdb1");
  EXPECT_EQ(drives[0].label, "8.0\u00a0GB Volume");
  EXPECT_EQ(drives[0].tooltip, "Model\n/dev/sdb1, 8.0\u00a0GB");
  EXPECT_EQ(drives[0].mount_point, "");
  EXPECT_EQ(drives[1].device, "sdb2");
  EXPECT_EQ(drives[1].label, "MY STICK");
  EXPECT_EQ(drives[2].device, "sdc");
  EXPECT_EQ(drives[2].tooltip, "USB drive\n/dev/sdc, 2.0\u00a0GB");
  EXPECT_EQ(drives[3].device, "sdf");
  EXPECT_EQ(drives[3].mount_point, "/media/al/F");
  EXPECT_EQ(drives[3].tooltip, "Stick\n/dev/sdf, 2.0\u00a0GB\n/media/al/F");
  EXPECT_TRUE(usb_block_is_usb(t.root(), "sdb1"));
  EXPECT_FALSE(usb_block_is_usb(t.root(), "sda1"));
  // Partitions of 1 MiB or less are left out.
  EXPECT_TRUE(usb_drive_list(harness::TempDir("ombel-empty").path()).empty());
}

// The user ends at the last @ and is percent-decoded after the split, so "a%40b@c@h:22" gives user
// "a@b@c" and host "h". Brackets around an IPv6 address are dropped, which keeps its colons apart
// from the port's. An empty host or a missing scheme makes the call return false.
TEST(Servers, HostParts) {
  struct Case {
    const char *uri;
    bool ok;
    // A null user or port means that the part is absent from the address, which the has_ flags
    // must report; it is not the same as an empty text.
    const char *user, *host, *port;
  };
  const Case cases[] = {
      {"sftp://al@h/x", true, "al", "h", nullptr},
      {"sftp://a%40b@c@h:22/x", true, "a@b@c", "h", "22"},
      {"sftp://[::1]:22/", true, nullptr, "::1", "22"},
      {"sftp://[::1]/", true, nullptr, "::1", nullptr},
      {"ftp://u@h:2222/srv/www", true, "u", "h", "2222"},
      {"ftp://h", true, nullptr, "h", nullptr},
      {"sftp://h%2Dx/", true, nullptr, "h-x", nullptr},
      {"sftp:///x", false, nullptr, "", nullptr},
      {"h/path", false, nullptr, "", nullptr},
  };
  for (const Case &c : cases) {
    // A fresh object for each case, so that a user or port found in one address cannot make the
    // next one pass.
    HostParts p;
    EXPECT_EQ(server_host_parts(std::string(c.uri), &p), c.ok) << c.uri;
    EXPECT_EQ(p.host, c.host) << c.uri;
    EXPECT_EQ(p.has_user, c.user != nullptr) << c.uri;
    // The text is compared only when one is expected, since comparing a std::string with a null
    // pointer is undefined.
    if (c.user) {
      EXPECT_EQ(p.user, c.user) << c.uri;
    }
    EXPECT_EQ(p.has_port, c.port != nullptr) << c.uri;
    if (c.port) {
      EXPECT_EQ(p.port, c.port) << c.uri;
    }
  }
}

TEST(Servers, ConnectDecisions) {
  EXPECT_EQ(connect_uri_from_text("  h/path "), "sftp://h/path");
  EXPECT_EQ(connect_uri_from_text("/home/al"), "sftp:///home/al");
  EXPECT_EQ(connect_uri_from_text("ftp://h/"), "ftp://h/");
  EXPECT_EQ(connect_uri_from_text("   "), "");
  // The host becomes an argument of ssh, and one that begins with a dash would be read there as an
  // option. Blanks, line breaks and an empty host are refused as well.
  for (const char *bad : {"-Jcmd", "-oProxyCommand=x", "a b", "a\nb", "a\tb", ""})
    EXPECT_FALSE(server_host_safe(bad)) << bad;
  for (const char *good : {"h", "127.0.0.1", "::1", "a-b.example"}) EXPECT_TRUE(server_host_safe(good)) << good;

  HostParts all;
  ASSERT_TRUE(server_host_parts(std::string("sftp://al@h:2022/x"), &all));
  // -p and -l appear only for a port and a user that the address has. "-oBatchMode yes" is one
  // argument with a blank inside, and "true" is the remote command, which does nothing and so only
  // tests the connection.
  EXPECT_EQ(ssh_check_argv(all, false),
            (std::vector<std::string>{"ssh", "-T", "-oBatchMode yes", "-p", "2022", "-l", "al", "h", "true"}));
  HostParts bare;
  ASSERT_TRUE(server_host_parts(std::string("sftp://h/"), &bare));
  // The second argument adds -y, with which Dropbear's client accepts an unknown host key without
  // asking.
  EXPECT_EQ(ssh_check_argv(bare, true), (std::vector<std::string>{"ssh", "-y", "-T", "-oBatchMode yes", "h", "true"}));

  // The name may come in the third argument alone, but it counts only when the first argument is
  // true: the last line has "Dropbear" in the output and still expects false.
  EXPECT_TRUE(ssh_output_is_dropbear(true, "", "Dropbear v2022.83\n"));
  EXPECT_FALSE(ssh_output_is_dropbear(true, "", "OpenSSH_9.2p1 Debian\n"));
  EXPECT_FALSE(ssh_output_is_dropbear(false, "Dropbear", ""));
}

TEST(Servers, FingerprintOfDropbearMessages) {
  const char first[] =
      "dbclient: Ignoring unknown configuration option 'BatchMode yes'\n\nHost '127.0.0.1' is not in the trusted "
      "hosts file.\n(ssh-ed25519 fingerprint SHA256:jmTTMx9wsMAqA28dSDw5MoTRGR+D7miDSMSgoqv7nvE)\nDo you want to "
      "continue connecting? (y/n) ";
  // The result is the text between the parentheses, or the whole text where there are none, as in
  // the next check. value_or turns a missing result into a readable mismatch.
  EXPECT_EQ(ssh_fingerprint_parse(first).value_or("none"),
            "ssh-ed25519 fingerprint SHA256:jmTTMx9wsMAqA28dSDw5MoTRGR+D7miDSMSgoqv7nvE");
  EXPECT_EQ(ssh_fingerprint_parse("x fingerprint y").value_or("none"), "x fingerprint y");
  EXPECT_FALSE(ssh_fingerprint_parse("no print here").has_value());
  EXPECT_FALSE(ssh_fingerprint_parse(nullptr).has_value());
}

// Debian's Dropbear client against a loopback Dropbear server: the first
// connection's message carries the key that dropbearkey shows.
TEST(Servers, FingerprintFromARealDropbearServer) {
  for (const char *tool : {"dropbear", "dbclient", "dropbearkey"}) {
    GCharPtr found(g_find_program_in_path(tool));
    // The server is commonly installed in /usr/sbin, which an ordinary user's PATH may lack, so
    // that folder is tried before the test is skipped.
    if (!found && access((std::string("/usr/sbin/") + tool).c_str(), X_OK) != 0)
      GTEST_SKIP() << tool << " is not installed";
  }
  harness::TempDir dir("ombel-dropbear");
  std::string key = dir.path() + "/host_key";
  ASSERT_TRUE(harness::run_program({"dropbearkey", "-t", "ed25519", "-f", key}).exited(0));
  harness::RunResult shown = harness::run_program({"dropbearkey", "-y", "-f", key});
  size_t at = shown.out.find("SHA256:");
  ASSERT_NE(at, std::string::npos) << shown.out;
  // Cuts from "SHA256:" to the end of the line. Without a newline the length is huge and substr
  // stops at the end of the text.
  std::string fingerprint = shown.out.substr(at, shown.out.find('\n', at) - at);
  // Derived from the process id so that test programs running side by side seldom meet: process
  // 45123 gives 20000 + 5123 = 25123. The range is 20000 to 39999.
  int port = 20000 + int(getpid() % 20000);
  harness::Process server({"/usr/sbin/dropbear", "-F", "-E", "-R", "-r", key, "-p", "127.0.0.1:" + std::to_string(port)});
  harness::RunResult client;
  harness::RunOptions ro;
  // The client looks for known hosts under HOME. An empty temporary one makes each attempt a first
  // connection, whatever the user has accepted before.
  ro.env = harness::Env::inherit().set("HOME", dir.path());
  ro.timeout = 10000ms;
  // setsid puts the client out of the harness's reach: the inner timeout ends
  // it even when the harness gives up on setsid first.
  harness::wait_until([&] {
    client = harness::run_program({"setsid", "-w", "timeout", "8", "dbclient", "-T", "-oBatchMode yes", "-p",
                                   std::to_string(port), "127.0.0.1", "true"},
                                  ro);
    return client.err.find("trusted hosts") != std::string::npos;
  });
  ASSERT_NE(client.err.find("not in the trusted hosts"), std::string::npos) << client.err;
  std::optional<std::string> parsed = ssh_fingerprint_parse(client.err.c_str());
  ASSERT_TRUE(parsed.has_value()) << client.err;
  EXPECT_NE(parsed->find(fingerprint), std::string::npos) << *parsed << " vs " << fingerprint;
}

TEST(Bookmarks, LabelsAndLines) {
  // With true the name is joined to the host, with false the host stands alone, and a local file
  // gets no label. User and port are left out in both forms.
  EXPECT_EQ(bookmark_label("ftp://u@h:2222/srv/www", "www", true), "www on h");
  EXPECT_EQ(bookmark_label("ftp://h/", "/", false), "h");
  // %0A decodes to a line break, which would split the entry, since the bookmarks file has one
  // bookmark a line. It becomes a blank.
  EXPECT_EQ(bookmark_label("sftp://h%0Aevil/x", "x", true), "x on h evil");
  EXPECT_EQ(bookmark_label("file:///x", "x", true), "");

  EXPECT_EQ(bookmarks_text_add("", "file:///a", "").value_or("none"), "file:///a\n");
  // The old text lacks its final newline; one is added first, or the new bookmark would run into
  // the label "Old".
  EXPECT_EQ(bookmarks_text_add("file:///a Old", "ftp://h/", "h").value_or("none"), "file:///a Old\nftp://h/ h\n");
  // Only the URI is compared, so an entry with a label counts as the same bookmark, and no value
  // means that nothing has to be written.
  EXPECT_FALSE(bookmarks_text_add("file:///b\nfile:///a Label\n", "file:///a", "").has_value());
  // A prefix of a longer URI is another bookmark.
  EXPECT_TRUE(bookmarks_text_add("file:///ab\n", "file:///a", "").has_value());
}

// ---- in a window ----

class Places : public FileOps {};

TEST_F(Places, BookmarkTwiceLeavesOneLine) {
  std::string path = bookmarks_path();
  // Starts without a bookmarks file, so that the expected text is exactly one line and the program
  // has to create what is missing.
  unlink(path.c_str());
  press_key(w_, GDK_KEY_d, GDK_CONTROL_MASK);
  press_key(w_, GDK_KEY_d, GDK_CONTROL_MASK);
  GCharPtr uri(g_file_get_uri(w_->current_folder));
  EXPECT_EQ(read_file(path), std::string(uri.get()) + "\n");
  struct stat st;
  ASSERT_EQ(stat(home->config().append("/gtk-3.0").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Places, ConnectToServerOpensSftpAndRefusesOtherAddresses) {
  GtkWidget *entry = nullptr;
  GtkWidget *dialog = connect_server_dialog_new(w_, &entry);
  shot(dialog, "connect-dialog");
  gtk_widget_destroy(dialog);

  // The .invalid domain is reserved and does not resolve, so no server is reached. The folder
  // changes to the address at once, whether or not the connection succeeds.
  connect_server_open(w_, "h.invalid/path");
  GCharPtr uri(g_file_get_uri(w_->current_folder));
  EXPECT_STREQ(uri.get(), "sftp://h.invalid/path");
  // The last address fills the next dialog.
  dialog = connect_server_dialog_new(w_, &entry);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "h.invalid/path");
  gtk_widget_destroy(dialog);

  // Closes each message box and records it, so that the three refusals can be counted and read.
  // Two addresses have a scheme that is not a server's, the third a host that begins with a dash.
  Answerer answers([](Seen &) { return GTK_RESPONSE_CLOSE; });
  for (const char *typed : {"file:///x", "trash:///", "sftp://-oProxyCommand=x/"}) connect_server_open(w_, typed);
  ASSERT_EQ(answers.seen.size(), 3u);
  for (const Seen &s : answers.seen) EXPECT_EQ(s.primary, "Not a server address");
  EXPECT_EQ(answers.seen[0].secondary, "file:///x");
  // A refused address must not navigate: the window still shows the folder from the first call.
  uri.reset(g_file_get_uri(w_->current_folder));
  EXPECT_STREQ(uri.get(), "sftp://h.invalid/path");
}

TEST_F(Places, DriveRowsShowEjectAndFollowTheFolder) {
  Tree t;
  t.disk("usb1/1-1", "sdb", "Model", 15627264, {{"sdb1", 15625000}});
  t.disk("usb1/1-2", "sdf", "Stick", 4000000, {});
  std::string media = dir_->path();  // the window's folder stands for the mount point
  t.file("/proc/mounts", "/dev/sdf " + media + " vfat rw 0 0\n");
  std::vector<UsbDrive> drives = usb_drive_list(t.root());
  // The mount point is not under /media/ here, so that drive is left out; put it back.
  UsbDrive mounted{"sdf", "Stick", "Stick\n/dev/sdf, 2.0\u00a0GB\n" + media, media};
  drives.push_back(mounted);

  GtkWidget *holder = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(holder), 220, 100);
  // The list box sits in a window of its own, and w_ only borrows the pointer that
  // usb_drive_rows_rebuild fills.
  w_->drive_list = gtk_list_box_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(w_->drive_list), "ombel-usb");
  gtk_container_add(GTK_CONTAINER(holder), w_->drive_list);
  usb_drive_rows_rebuild(w_, drives);
  GList *rows = gtk_container_get_children(GTK_CONTAINER(w_->drive_list));
  ASSERT_EQ(g_list_length(rows), 2u);
  // The second row is the mounted drive. It alone carries the eject button, and it is selected
  // because its mount point is the folder that the window shows.
  auto *second = G_OBJECT(g_list_nth_data(rows, 1));
  EXPECT_EQ(g_object_get_data(G_OBJECT(rows->data), "ombel-eject"), nullptr);
  EXPECT_NE(g_object_get_data(second, "ombel-eject"), nullptr);
  EXPECT_STREQ(static_cast<const char *>(g_object_get_data(second, "dev")), "sdf");
  EXPECT_EQ(gtk_list_box_get_selected_row(GTK_LIST_BOX(w_->drive_list)), GTK_LIST_BOX_ROW(second));
  g_list_free(rows);
  shot(holder, "drive-rows");
  // With no drives left the list hides itself instead of leaving an empty box.
  usb_drive_rows_rebuild(w_, {});
  EXPECT_FALSE(gtk_widget_get_visible(w_->drive_list));
  gtk_widget_destroy(holder);
  // Destroying the holder destroyed the list box too, so the window must forget the pointer before
  // its own teardown.
  w_->drive_list = nullptr;
}

}  // namespace
}  // namespace files_test

namespace files_test {
namespace {

// A loopback Dropbear server with a key of its own.
struct DropbearServer {
  // Makes the key, reads its fingerprint and returns once the server has logged its start, or
  // after 5 seconds. EXPECT is used because an ASSERT returns from its function, which a
  // constructor does not allow. If no fingerprint is found the field stays empty.
  DropbearServer(const std::string &dir, int port, const std::string &name) : key(dir + "/" + name) {
    EXPECT_TRUE(harness::run_program({"dropbearkey", "-t", "ed25519", "-f", key}).exited(0));
    std::string shown = harness::run_program({"dropbearkey", "-y", "-f", key}).out;
    size_t at = shown.find("SHA256:");
    if (at != std::string::npos) fingerprint = shown.substr(at, shown.find('\n', at) - at);
    process = std::make_unique<harness::Process>(
        std::vector<std::string>{"/usr/sbin/dropbear", "-F", "-E", "-r", key, "-p", "127.0.0.1:" + std::to_string(port)});
    harness::wait_until([&] { return process->err().find("Not backgrounding") != std::string::npos; }, 5000ms);
  }
  std::string key, fingerprint;
  std::unique_ptr<harness::Process> process;
};

// Runs the window's real connection code against Dropbear: an "ssh" script first in PATH passes
// its arguments on to dbclient.
class Connect : public FileOps {
 protected:
  void SetUp() override {
    GCharPtr client(g_find_program_in_path("dbclient"));
    if (access("/usr/sbin/dropbear", X_OK) != 0 || !client) GTEST_SKIP() << "Dropbear is not installed";
    bus_ = true;  // the virtual file system answers "not mounted" for sftp
    FileOps::SetUp();
    fakes_.add_script("ssh", "exec dbclient \"$@\"\n");
    old_path_ = getenv("PATH");
    setenv("PATH", (fakes_.dir() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    // old_path_ stays empty when SetUp skips early, and googletest calls TearDown even then, so
    // PATH is restored only if it was changed.
    if (!old_path_.empty()) setenv("PATH", old_path_.c_str(), 1);
    FileOps::TearDown();
  }
  void open(int port) {
    GFile *location = g_file_new_for_uri(("sftp://127.0.0.1:" + std::to_string(port) + "/").c_str());
    files_navigate(w_, location, true);
    g_object_unref(location);
  }
  // Loading needs the main loop, so each try pumps it. The null check comes before the comparison
  // because load_error is unset until something fails.
  bool ended_with(const std::string &message) {
    return harness::wait_until([&] {
      pump();
      return !w_->loading && w_->load_error && message == w_->load_error;
    }, 60000ms);
  }
  harness::FakeCommands fakes_;
  std::string old_path_;
};

TEST_F(Connect, FirstConnectionAsksWithTheKeyAndCancelLeavesNotConnected) {
  int port = 21000 + int(getpid() % 20000);
  DropbearServer server(dir_->path(), port, "key1");
  ASSERT_FALSE(server.fingerprint.empty());
  // Answers the key question with Cancel. The checks below want the server's real fingerprint in
  // the text and Cancel as the default button, so a hasty Return does not accept a key.
  Answerer answers([](Seen &) { return GTK_RESPONSE_CANCEL; });
  open(port);
  EXPECT_TRUE(ended_with("Not connected")) << (w_->load_error ? w_->load_error : "still loading");
  ASSERT_EQ(answers.seen.size(), 1u);
  EXPECT_EQ(answers.seen[0].primary, "First connection to 127.0.0.1");
  EXPECT_NE(answers.seen[0].secondary.find(server.fingerprint), std::string::npos) << answers.seen[0].secondary;
  EXPECT_EQ(answers.seen[0].buttons, (std::vector<std::string>{"_Cancel", "C_onnect"}));
  EXPECT_EQ(answers.seen[0].default_label, "_Cancel");
}

TEST_F(Connect, AKeyChangedBeforeConnectEndsTheConnection) {
  int port = 23000 + int(getpid() % 20000);
  auto server = std::make_unique<DropbearServer>(dir_->path(), port, "key1");
  std::string dir = dir_->path();
  // Runs while the question is open. The old server goes first to free the port, then one with
  // another key takes it, and only then is the first key accepted. The connection has to notice
  // that the key is not the one shown.
  Answerer answers([&](Seen &) {
    server.reset();
    server = std::make_unique<DropbearServer>(dir, port, "key2");
    return GTK_RESPONSE_ACCEPT;
  });
  open(port);
  EXPECT_TRUE(ended_with("The server key changed while connecting"))
      << (w_->load_error ? w_->load_error : "still loading");
  // The new key must end the connection, not raise a second question.
  EXPECT_EQ(answers.seen.size(), 1u);
}

}  // namespace
}  // namespace files_test

namespace files_test {
namespace {

class DriveRows : public FileOps {
 protected:
  void SetUp() override {
    FileOps::SetUp();
    holder_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    w_->drive_list = gtk_list_box_new();
    gtk_container_add(GTK_CONTAINER(holder_), w_->drive_list);
    gtk_widget_show_all(holder_);
  }
  void TearDown() override {
    if (holder_) gtk_widget_destroy(holder_);
    // The list box is gone with its holder. Both pointers are checked because SetUp may have ended
    // before setting them.
    if (w_) w_->drive_list = nullptr;
    FileOps::TearDown();
  }
  GtkWidget *holder_ = nullptr;
};

TEST_F(DriveRows, BurstsOfEventsGiveOneRefresh) {
  diag_init("ombel-files", nullptr);
  diag_set_debug(true);
  testing::internal::CaptureStderr();
  // Pumping between the calls gives each one the chance to refresh at once, which is what the test
  // rules out.
  for (int i = 0; i < 5; i++) {
    usb_drive_refresh();
    pump();
  }
  // The condition stays false on purpose: the loop runs for the full second, so that a delayed
  // refresh, and a wrong second one, can happen.
  harness::wait_until([] {
    pump();
    return false;
  }, 1000ms);
  std::string err = testing::internal::GetCapturedStderr();
  diag_set_debug(false);
  size_t first = err.find("ombel-files: drives refresh ");
  EXPECT_NE(first, std::string::npos) << err;
  // The first and the last match being at the same place means that there is exactly one.
  EXPECT_EQ(err.rfind("ombel-files: drives refresh "), first) << "one refresh for the burst\n" << err;
}

TEST_F(DriveRows, AHelperFailureShowsItsErrorOutput) {
  harness::FakeCommands fakes;
  // The program prints its reason on stderr and fails. The box must show that text without the
  // trailing newline.
  fakes.add_script("ombel-su", "echo 'cannot mount sdb2' >&2\nexit 1\n");
  std::string old_path = getenv("PATH");
  setenv("PATH", (fakes.dir() + ":" + old_path).c_str(), 1);
  Answerer answers([](Seen &) { return GTK_RESPONSE_CLOSE; });
  drive_mount(w_, "sdb2", true);
  ASSERT_TRUE(harness::wait_until([&] {
    pump();
    return !answers.seen.empty();
  }));
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(answers.seen[0].primary, "Could not mount the drive");
  EXPECT_EQ(answers.seen[0].secondary, "cannot mount sdb2");
  std::vector<harness::FakeCall> calls = fakes.calls("ombel-su");
  ASSERT_EQ(calls.size(), 1u);
  // The helper is called by its full path with the action, the bare device name and the user for
  // whom it mounts.
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"ombel-su", "/usr/libexec/ombel-ctrl-helper", "mount", "sdb2",
                                                      g_get_user_name()}));
}

}  // namespace
}  // namespace files_test
