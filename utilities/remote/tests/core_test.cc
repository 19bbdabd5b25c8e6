// The parts of ombel-remote that need no display: the argument, group names,
// the server list on disk, the command lines and the script, and the
// terminal command of files.conf.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "files.h"
#include "glib/files_terminal.h"
#include "harness.h"
#include "remote_core.h"

using namespace harness;

namespace {

// The rows pin how the argument is split. The last "@" ends the user, so "a@b@srv" gives user
// "a@b". A host with several colons stays whole, so "fe80::1:2" has no port. A colon followed by
// "0" or "x" still counts as a port being given, but its value falls back to 22. "@srv" has a user
// that is empty, which is not the same as "srv" with none.
TEST(RemoteArg, Table) {
  struct Case {
    const char *arg;
    bool has_user;
    const char *user, *host;
    bool has_port;
    int port;
  } cases[] = {
      {"bob@srv:2222", true, "bob", "srv", true, 2222},
      {"srv", false, "", "srv", false, 22},
      {"srv:0", false, "", "srv", true, 22},
      {"srv:x", false, "", "srv", true, 22},
      {"carol@srv:x", true, "carol", "srv", true, 22},
      {"a@b@srv", true, "a@b", "srv", false, 22},
      {"alice@fe80::1:2", true, "alice", "fe80::1:2", false, 22},
      {"@srv", true, "", "srv", false, 22},
  };
  for (const Case &c : cases) {
    RemoteArg a = remote_arg_parse(c.arg);
    EXPECT_EQ(a.has_user, c.has_user) << c.arg;
    EXPECT_EQ(a.user, c.user) << c.arg;
    EXPECT_EQ(a.host, c.host) << c.arg;
    EXPECT_EQ(a.has_port, c.has_port) << c.arg;
    EXPECT_EQ(a.port, c.port) << c.arg;
  }
}

// Leaves key, options and path as RemoteServer sets them, so a test fills in just the ones it is
// about.
RemoteServer server(const char *user, const char *host, int port = 22) {
  RemoteServer s;
  s.user = user;
  s.host = host;
  s.port = port;
  return s;
}

// Port 22 is left out of a group name, while 2222 becomes part of it, so the same login on two
// ports makes two saved servers.
TEST(RemoteGroup, NamesAndDestinations) {
  EXPECT_EQ(remote_group_name(server("bob", "srv")), "bob@srv");
  EXPECT_EQ(remote_group_name(server("bob", "srv", 2222)), "bob@srv:2222");
  EXPECT_EQ(remote_destination(server("", "srv")), "srv");
  EXPECT_EQ(remote_destination(server("bob", "srv")), "bob@srv");
}

// Blanks around a host are tolerated but blanks inside it are not. A leading dash is refused in
// the user as well as the host, because ssh would read such a word as an option. An empty user is
// fine, an empty host is not.
TEST(RemoteCheck, RefusesBlankAndOptionLikeNames) {
  struct Case {
    const char *user, *host;
    bool ok;
  } cases[] = {
      {"bob", "srv", true},         {"", "srv", true},        {"bob", "", false},
      {"bob", "  ", false},         {"bob", "a b", false},    {"bob", "-oProxyCommand=x", false},
      {"-oProxyCommand=x", "srv", false}, {"bob", " srv ", true},
  };
  for (const Case &c : cases) EXPECT_EQ(remote_server_usable(server(c.user, c.host)), c.ok) << c.user << " " << c.host;
}

TEST(RemoteCommands, OptionsAndBuilders) {
  RemoteServer s = server("bob", "srv", 2222);
  s.key = " /home/b/my key ";
  s.options = "  -o A=1 -C ";
  std::string cmd = "ssh";
  // The port flag is a parameter because ssh takes -p where scp takes -P. The key is trimmed and
  // quoted as one word, while the options are trimmed but stay unquoted, so the shell splits them
  // into separate arguments.
  ssh_options_append(cmd, "-p", s);
  EXPECT_EQ(cmd, "ssh -p 2222 -i '/home/b/my key' -o A=1 -C");
  EXPECT_EQ(remote_ssh_command(server("bob", "srv")), "ssh 'bob@srv'");
  EXPECT_EQ(remote_ssh_command(server("", "srv", 23)), "ssh -p 23 'srv'");
  RemoteServer t = server("o'k", "srv", 2200);
  t.path = " up/it's ";
  // Inside single quotes the shell has no escape, so each quote closes the string, adds an escaped
  // quote and opens it again: o'k turns into 'o'\''k'.
  EXPECT_EQ(remote_target(t), "'o'\\''k@srv:up/it'\\''s'");
  EXPECT_EQ(remote_send_command(t, {"/a b", "/c"}), "scp -r -P 2200 '/a b' '/c' 'o'\\''k@srv:up/it'\\''s'");
  // With no path the target still ends in a colon. Without it scp would take the name for a local
  // file.
  EXPECT_EQ(remote_download_command(server("bob", "srv"), "/to"), "scp -r 'bob@srv:' '/to'");
}

TEST(RemoteScript, BothPauseModes) {
  RemoteTexts t;
  // Without the pause the script has one line more, which exits at once when the command
  // succeeded. A failure gets past it to the message and the prompt in both modes.
  EXPECT_EQ(remote_script_text("ssh 'bob@srv'", false, t),
            "#!/bin/sh\nrm -f \"$0\"\nprintf '$ %s\\n\\n' 'ssh '\\''bob@srv'\\'''\nssh 'bob@srv'\nst=$?\n"
            "[ $st -eq 0 ] && exit 0\necho\nif [ $st -eq 0 ]; then echo 'Done.'; else echo 'Failed, exit code' "
            "$st; fi\nprintf '%s ' 'Press Enter to close.'; read x\n");
  EXPECT_EQ(remote_script_text("true", true, t),
            "#!/bin/sh\nrm -f \"$0\"\nprintf '$ %s\\n\\n' 'true'\ntrue\nst=$?\n"
            "echo\nif [ $st -eq 0 ]; then echo 'Done.'; else echo 'Failed, exit code' "
            "$st; fi\nprintf '%s ' 'Press Enter to close.'; read x\n");
}

// Runs the script text through sh: what a user sees in the terminal.
TEST(RemoteScript, RunsAndRemovesItself) {
  TempDir dir;
  struct Case {
    const char *command;
    bool pause;
    // The exact text on the terminal. For "exit 3" that is the command and a blank line from
    // printf, another empty line from echo, then the failure and a prompt that ends in a space, as
    // read waits on the same line.
    const char *out;
  } cases[] = {
      {"true", false, "$ true\n\n"},
      {"sh -c 'exit 3'", false, "$ sh -c 'exit 3'\n\n\nFailed, exit code 3\nPress Enter to close. "},
      {"true", true, "$ true\n\n\nDone.\nPress Enter to close. "},
  };
  for (const Case &c : cases) {
    std::string path = dir.write("s.sh", remote_script_text(c.command, c.pause, {}), 0700);
    RunOptions o;
    // Answers the script's "read x" in the cases that stop at the prompt.
    o.stdin_data = "\n";
    // Started by its path, the script sees that path as $0, which is the file its rm line deletes.
    RunResult r = run_program({"sh", path}, o);
    EXPECT_EQ(r.out, c.out) << c.command;
    struct stat st;
    EXPECT_NE(stat(path.c_str(), &st), 0) << "script left behind";
  }
}

class RemoteFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    Env env = home_.env();
    // The code under test runs inside this process, not in a child, so the temporary home has to
    // go into the process's own environment, over what is there.
    for (auto &[k, v] : env.vars()) setenv(k.c_str(), v.c_str(), 1);
    conf_ = home_.config() + "/ombel/remote.conf";
    legacy_ = home_.config() + "/ferlin/hosts";
  }
  std::vector<std::string> groups(GKeyFile *kf) {
    gsize n = 0;
    char **g = g_key_file_get_groups(kf, &n);
    // Copies the names before g_strfreev releases the array, and keeps the order they have in the
    // key file.
    std::vector<std::string> out(g, g + n);
    g_strfreev(g);
    return out;
  }
  TempHome home_;
  std::string conf_, legacy_;
};

TEST_F(RemoteFiles, LegacyHostsWhenNoList) {
  // Names are trimmed, while blank lines and lines with a bracket such as "[section]" and "bad]"
  // are dropped. The second "oldhost" adds no second group.
  home_.write(".config/ferlin/hosts", "  oldhost \n\n[section]\nbad]\n other \noldhost\n");
  KeyFilePtr kf = servers_load(conf_, legacy_, "me");
  EXPECT_EQ(groups(kf.get()), (std::vector<std::string>{"me@oldhost", "me@other"}));
  // The fallback passed here is 0, so getting 22 proves that the port was really stored.
  EXPECT_EQ(keyfile_int(kf.get(), "me@other", "port", 0), 22);
  EXPECT_EQ(keyfile_string(kf.get(), "me@other", "host", ""), "other");
  // Once the new list exists, the old hosts file no longer counts, though it is still there.
  home_.write(".config/ombel/remote.conf", "[x@y]\nhost=y\n");
  EXPECT_EQ(groups(servers_load(conf_, legacy_, "me").get()), std::vector<std::string>{"x@y"});
}

TEST_F(RemoteFiles, SaveKeepsThirtyMostRecentFirst) {
  KeyFilePtr old(g_key_file_new());
  // Fills the list to its limit with h0 to h29. The new server makes 31, so h29 drops off the end
  // and h28 becomes the last.
  for (int i = 0; i < 30; i++) remote_server_to_group(old.get(), server("u", ("h" + std::to_string(i)).c_str()));
  // A key that RemoteServer has no field for must survive when the list is rebuilt.
  g_key_file_set_string(old.get(), "u@h5", "extra", "kept");
  RemoteServer cur = server("u", "new", 2222);
  cur.key = "/k";
  KeyFilePtr list = servers_with_current(old.get(), cur);
  std::vector<std::string> g = groups(list.get());
  ASSERT_EQ(g.size(), 30u);
  EXPECT_EQ(g.front(), "u@new:2222");
  EXPECT_EQ(g.back(), "u@h28");
  EXPECT_EQ(keyfile_string(list.get(), "u@h5", "extra", ""), "kept");
  // A server used again moves to the front and is not doubled.
  KeyFilePtr again = servers_with_current(list.get(), server("u", "h10"));
  g = groups(again.get());
  EXPECT_EQ(g.size(), 30u);
  EXPECT_EQ(g[0], "u@h10");
  EXPECT_EQ(g[1], "u@new:2222");

  std::string error;
  ASSERT_TRUE(servers_save(list.get(), conf_, &error)) << error;
  struct stat st;
  ASSERT_EQ(stat(conf_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((home_.config() + "/ombel").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::string text = read_file(conf_).value_or("");
  // Searching backwards from position 0 can match only at the start, so this checks that the text
  // begins with the newest group and has its keys in this order.
  EXPECT_EQ(text.rfind("[u@new:2222]\nhost=new\nuser=u\nport=2222\nkey=/k\noptions=\npath=\n", 0), 0u) << text;
  // A file that was readable by others is 0600 after the next save.
  chmod(conf_.c_str(), 0644);
  ASSERT_TRUE(servers_save(list.get(), conf_, &error));
  ASSERT_EQ(stat(conf_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RemoteFiles, TerminalCommand) {
  struct Case {
    const char *conf;  // null: no file
    std::vector<std::string> argv;
  } cases[] = {
      {nullptr, {"terminal"}},
      {"[other]\nterminal=x\n", {"terminal"}},
      {"[files]\nview=list\n", {"terminal"}},
      {"[files]\nterminal=\n", {"terminal"}},
      {"[files]\nterminal=myterm --title 'Remote x'\n", {"myterm", "--title", "Remote x"}},
  };
  std::string path = home_.config() + "/ombel/files.conf";
  for (const Case &c : cases) {
    // Removes what the case before left, since a null conf stands for a missing file.
    unlink(path.c_str());
    if (c.conf) home_.write(".config/ombel/files.conf", c.conf);
    std::vector<std::string> argv;
    std::string error;
    EXPECT_TRUE(files_terminal_argv(&argv, &error)) << error;
    EXPECT_EQ(argv, c.argv) << (c.conf ? c.conf : "(none)");
  }
  // A quote that is never closed cannot be split into words. That is reported as an error and does
  // not fall back to the default terminal.
  home_.write(".config/ombel/files.conf", "[files]\nterminal=myterm 'open\n");
  std::vector<std::string> argv;
  std::string error;
  EXPECT_FALSE(files_terminal_argv(&argv, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
