// The control socket of a jovterm window, with socat as the client.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <regex>

#include "jovterm_ui.h"

using namespace harness;
using namespace jovterm_test;

namespace {

class JovtermSocket : public JovtermBash {
 protected:
  JovtermSocket() { home_.write(".bashrc", "PS1='$ '\n"); }
  std::string dir() const { return home_.runtime() + "/jovterm"; }
  std::string socket_of(Process &p) const { return dir() + "/" + std::to_string(p.pid()) + ".sock"; }

  // Starts a bash window and waits for its socket and first prompt.
  std::unique_ptr<Process> start_ctl(const std::string &title, unsigned long *w) {
    auto p = start_bash(title, w);
    EXPECT_TRUE(wait_err(*p, "jovterm: ctl socket " + socket_of(*p) + "\n")) << p->err();
    return p;
  }
  // One request, the whole reply.
  std::string ask(Process &p, const std::string &line) {
    RunOptions o;
    o.stdin_data = line;
    return run_program({"socat", "-t", "30", "-", "UNIX-CONNECT:" + socket_of(p)}, o).out;
  }
  // A client left reading (wait, events).
  std::unique_ptr<Process> follow(Process &p, const std::string &line) {
    return std::make_unique<Process>(std::vector<std::string>{
        "sh", "-c", "printf '%s' \"$1\" | exec socat -t 600 - UNIX-CONNECT:\"$2\"", "sh", line, socket_of(p)});
  }
  static bool wait_out(Process &client, const std::string &text) {
    return wait_until([&] { return client.out().find(text) != std::string::npos; });
  }
};

TEST_F(JovtermSocket, SocketFolderStaleSocketsAndThePaneEnvironment) {
  home_.write(".run/jovterm/999999.sock", "");
  home_.write(".run/jovterm/junk.sock", "");
  std::string live = home_.write(".run/jovterm/" + std::to_string(getpid()) + ".sock", "");
  unsigned long w = 0;
  auto p = start_ctl("sock", &w);
  ASSERT_NE(w, 0u);
  struct stat st {};
  ASSERT_EQ(stat(dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(lstat(socket_of(*p).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_NE(access((dir() + "/999999.sock").c_str(), F_OK), 0);
  EXPECT_NE(access((dir() + "/junk.sock").c_str(), F_OK), 0);
  EXPECT_EQ(access(live.c_str(), F_OK), 0);
  type_line(w, "echo \"S=$JOVTERM_SOCKET.\"");
  EXPECT_TRUE(wait_dump(*p, "\nS=" + socket_of(*p) + ".\n")) << dump(*p);
  key(w, "ctrl+shift+q");
  EXPECT_TRUE(p->wait(10000ms).exited(0));
  EXPECT_NE(access(socket_of(*p).c_str(), F_OK), 0);
}

TEST_F(JovtermSocket, UnsafeFolderTurnsTheSocketOff) {
  TempDir elsewhere;
  ASSERT_EQ(mkdir(home_.runtime().c_str(), 0700) == 0 || errno == EEXIST, true);
  ASSERT_EQ(symlink(elsewhere.path().c_str(), dir().c_str()), 0);
  unsigned long w = 0;
  auto p = start_bash("unsafe", &w);
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(wait_err(*p, "jovterm: ctl: unsafe or missing " + dir() + ", ctl disabled\n")) << p->err();
  type_line(w, "echo \"S=${JOVTERM_SOCKET-none}.\"");
  EXPECT_TRUE(wait_dump(*p, "\nS=none.\n")) << dump(*p);
}

TEST_F(JovtermSocket, ListAndRequestErrors) {
  unsigned long w = 0;
  auto p = start_ctl("ls", &w);
  ASSERT_NE(w, 0u);
  std::string ls = ask(*p, "ls caller=0\n");
  EXPECT_TRUE(std::regex_search(ls, std::regex("^# id\trole\tstate\tactivity\tprocess\tcwd\ttitle\n"
                                               "1\tshell\tactive\t(busy|idle [0-9]+s)\tbash\t" +
                                               home_.home() + "\t\n$")))
      << ls;
  std::string json = ask(*p, "ls json=1\n");
  RunOptions o;
  o.stdin_data = json;
  RunResult jq = run_program(
      {"jq", "-e",
       "type == \"array\" and length == 1 and (.[0] | keys_unsorted) == "
       "[\"id\",\"role\",\"active\",\"previous\",\"self\",\"activity\",\"process\",\"cwd\",\"title\",\"last_exit\"]"
       " and .[0].id == 1 and .[0].active and .[0].last_exit == null"},
      o);
  EXPECT_TRUE(jq.exited(0)) << json << jq.err;
  struct Case {
    std::string request, reply;
  } cases[] = {
      {"bogus\n", "ERR unknown command\n"},
      {"read pane=9\n", "ERR no pane 9\n"},
      {"read caller=x\n", "ERR bad request\n"},
      {"read json=2\n", "ERR bad request\n"},
      {"\n", "ERR bad request\n"},
      {std::string(4096, 'x'), "ERR request too long\n"},
      {"send text=ls\n", "ERR send is off (send=true in [ai], jovterm.conf)\n"},
      // The caller is the active pane and there is no other.
      {"read caller=1\n", "ERR no pane to read (try: jovterm ctl ls)\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(ask(*p, c.request), c.reply) << c.request.substr(0, 40);
  // A title that holds a secret is masked, without a count line.
  type_line(w, "printf '\\033]0;deploy PASSWORD=abcd1234\\007'");
  ASSERT_TRUE(wait_until([&] { return ask(*p, "ls\n").find("\tdeploy PASSWORD=") != std::string::npos; }));
  ls = ask(*p, "ls\n");
  EXPECT_NE(ls.find("\tdeploy PASSWORD=[REDACTED]\n"), std::string::npos) << ls;
  EXPECT_EQ(ls.find("redacted]"), std::string::npos) << ls;
}

TEST_F(JovtermSocket, ReadWaitAndMasking) {
  home_.write("two.env", "PASSWORD=abcd1234\nAPI_KEY=zzzz9999\n");
  unsigned long w = 0;
  auto p = start_ctl("read", &w);
  ASSERT_NE(w, 0u);
  EXPECT_EQ(ask(*p, "read last=1\n"), "ERR pane 1: no command yet\n");
  type_line(w, "false");
  ASSERT_TRUE(wait_err(*p, "jovterm: mark pane 1 row 1 exit 1\n")) << p->err();
  EXPECT_EQ(ask(*p, "read last=1\n"), "$ false\n[exit 1, 0s]\n");
  auto waiting = follow(*p, "wait caller=0\n");
  ASSERT_TRUE(wait_err(*p, "jovterm: ctl wait pane 1\n")) << p->err();
  type_line(w, "true");
  EXPECT_TRUE(wait_out(*waiting, "OK 0\n$ true\n[exit 0, 0s]\n")) << waiting->out();
  EXPECT_EQ(ask(*p, "wait idle=2\n"), "OK 0\nidle 2s\n");
  EXPECT_EQ(ask(*p, "wait timeout=1\n"), "ERR timeout\n");
  type_line(w, "cat two.env");
  ASSERT_TRUE(wait_err(*p, "jovterm: mark pane 1 row 5 exit 0\n")) << p->err();
  std::string text = ask(*p, "read\n");
  EXPECT_NE(text.find("PASSWORD=[REDACTED]\nAPI_KEY=[REDACTED]\n$\n[jovterm: 2 secret(s) redacted]\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("abcd1234"), std::string::npos);
  std::string blocks = ask(*p, "blocks\n");
  EXPECT_EQ(blocks, "# n\texit\tseconds\tcommand\n1\t1\t0\tfalse\n2\t0\t0\ttrue\n3\t0\t0\tcat two.env\n") << blocks;
  // A waiter whose window goes is told so.
  auto orphan = follow(*p, "wait\n");
  // Waits so far: the block, the timed-out one, now this one.
  ASSERT_TRUE(wait_until([&] { return count(p->err(), "jovterm: ctl wait pane 1\n") == 3; })) << p->err();
  p->signal(SIGTERM);
  EXPECT_TRUE(wait_out(*orphan, "ERR pane closed\n")) << orphan->out();
}

TEST_F(JovtermSocket, DashPaneHasNoBlocks) {
  auto p = start({"-T", "dash", "-s", "/bin/dash"});
  unsigned long w = wait_for_window(display_, "dash");
  ASSERT_NE(w, 0u) << p->err();
  ASSERT_TRUE(wait_err(*p, "jovterm: ctl socket ")) << p->err();
  EXPECT_EQ(ask(*p, "wait\n"), "ERR pane 1: no command tracking (bash panes only; use read -n N)\n");
  EXPECT_EQ(ask(*p, "wait idle=1\n"), "OK 0\nidle 1s\n");
}

TEST_F(JovtermSocket, EventsAndNotify) {
  unsigned long w = 0;
  auto p = start_ctl("events", &w);
  ASSERT_NE(w, 0u);
  auto json = follow(*p, "events json=1\n");
  auto text = follow(*p, "events\n");
  ASSERT_TRUE(wait_until([&] { return count(p->err(), "jovterm: ctl events listener\n") == 2; })) << p->err();
  type_line(w, "false");
  EXPECT_TRUE(wait_out(*json, "{\"event\":\"block\",\"pane\":1,\"exit\":1,\"seconds\":0,\"text\":\"false\"}\n"))
      << json->out();
  EXPECT_TRUE(wait_out(*text, "block 1 1 0 false\n")) << text->out();
  EXPECT_EQ(ask(*p, "notify caller=1 text=a b=c\n"), "");
  EXPECT_TRUE(wait_out(*text, "notify 1 a b=c\n")) << text->out();
  EXPECT_TRUE(wait_err(*p, "jovterm: ctl notify pane 1: a b=c\n")) << p->err();
  key(w, "ctrl+shift+e");
  EXPECT_TRUE(wait_out(*json, "{\"event\":\"open\",\"pane\":2}\n")) << json->out();
  ASSERT_TRUE(wait_err(*p, "jovterm: mark pane 2 row 0 exit 0\n")) << p->err();
  key(w, "ctrl+shift+w");
  EXPECT_TRUE(wait_out(*json, "{\"event\":\"close\",\"pane\":2}\n")) << json->out();
  // Sixteen listeners at most.
  std::vector<std::unique_ptr<Process>> more;
  for (int i = 0; i < 14; i++) more.push_back(follow(*p, "events\n"));
  ASSERT_TRUE(wait_until([&] { return count(p->err(), "jovterm: ctl events listener\n") == 16; })) << p->err();
  EXPECT_EQ(ask(*p, "events\n"), "ERR too many event listeners\n");
}


TEST_F(JovtermSocket, AnotherUsersPeerGetsNothing) {
  if (!is_root()) GTEST_SKIP() << "running jovterm as nobody needs root";
  // A home of nobody's own, with a copy of the display's cookie.
  TempDir theirs;
  for (const char *sub : {"", "/run", "/config", "/cache"}) {
    std::string d = theirs.path() + sub;
    mkdir(d.c_str(), 0700);
    ASSERT_EQ(chown(d.c_str(), 65534, 65534), 0);
  }
  std::string cookie = theirs.write("Xauthority", read_file(display_.authority()).value_or(""), 0600);
  ASSERT_EQ(chown(cookie.c_str(), 65534, 65534), 0);
  RunOptions o;
  o.env = Env::inherit().merge(display_.env());
  o.env.set("XAUTHORITY", cookie).set("HOME", theirs.path()).set("XDG_RUNTIME_DIR", theirs.path() + "/run");
  o.env.set("XDG_CONFIG_HOME", theirs.path() + "/config").set("XDG_CACHE_HOME", theirs.path() + "/cache");
  o.env.set("JOVTERM_DEBUG", "1").unset("NO_AT_BRIDGE");
  o.cwd = theirs.path();
  Process p({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", bin_path("jovterm"), "-T",
             "nobody", "-e", "sleep", "60"},
            o);
  ASSERT_TRUE(wait_until([&] { return p.err().find("jovterm: ctl socket ") != std::string::npos; }, 15000ms))
      << p.err();
  std::string sock = theirs.path() + "/run/jovterm/" + std::to_string(p.pid()) + ".sock";
  RunOptions client;
  client.stdin_data = "ls\n";
  RunResult r = run_program({"socat", "-t", "30", "-", "UNIX-CONNECT:" + sock}, client);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(wait_until([&] { return p.err().find("jovterm: ctl: refused peer uid 0\n") != std::string::npos; }))
      << p.err();
}


TEST_F(JovtermSocket, ClientAgainstTheWindow) {
  unsigned long w = 0;
  auto p = start_ctl("client", &w);
  ASSERT_NE(w, 0u);
  RunOptions o;
  o.env.merge(home_.env()).set("JOVTERM_SOCKET", socket_of(*p)).unset("DISPLAY").unset("JOVTERM_PANE");
  RunResult off = run_program({bin_path("jovterm"), "ctl", "send", "x"}, o);
  EXPECT_TRUE(off.exited(1));
  EXPECT_EQ(off.err, "jovterm ctl: send is off (send=true in [ai], jovterm.conf)\n");
  // Without JOVTERM_SOCKET the only window is found.
  RunOptions found = o;
  found.env.unset("JOVTERM_SOCKET");
  RunResult ls = run_program({bin_path("jovterm"), "ctl", "ls"}, found);
  EXPECT_TRUE(ls.exited(0)) << ls.err;
  EXPECT_NE(ls.out.find("\n1\tshell\tactive\t"), std::string::npos) << ls.out;
  // events streams until the window closes.
  Process events({bin_path("jovterm"), "ctl", "events"}, o);
  ASSERT_TRUE(wait_err(*p, "jovterm: ctl events listener\n")) << p->err();
  type_line(w, "false");
  EXPECT_TRUE(wait_until([&] { return events.out().find("block 1 1 0 false\n") != std::string::npos; }))
      << events.out();
  key(w, "ctrl+shift+q");
  RunResult ended = events.wait(10000ms);
  EXPECT_TRUE(ended.exited(0)) << ended.err;
}

// A client of the socket in this process: a listener that reads only when
// told, or one request and its whole reply.
class Client {
 public:
  explicit Client(const std::string &path) : fd_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    if (connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  bool send(const std::string &line) { return fd_ >= 0 && write(fd_, line.data(), line.size()) == ssize_t(line.size()); }
  // Reads what is there; false once the server closed the connection.
  bool take() {
    char buf[65536];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (fd_ < 0 || poll(&p, 1, 0) != 1) return fd_ >= 0;
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return false;
      got_.append(buf, size_t(n));
    }
  }
  // Reads until the server closes the connection.
  bool read_to_end() {
    auto end = std::chrono::steady_clock::now() + scaled(20000ms);
    while (take()) {
      pollfd p{fd_, POLLIN, 0};
      if (std::chrono::steady_clock::now() >= end) return false;
      poll(&p, 1, 100);
    }
    return true;
  }
  size_t lines() const { return size_t(std::count(got_.begin(), got_.end(), '\n')); }
  static std::string ask(const std::string &path, const std::string &line) {
    Client c(path);
    c.send(line);
    c.read_to_end();
    return c.got_;
  }

 private:
  int fd_;
  std::string got_;
};

// Once the scrollback is full, the rows kept are still read from their end.
TEST_F(JovtermSocket, ReadAfterTheScrollbackFilledUp) {
  home_.write(".config/jovterm/jovterm.conf", "[terminal]\nscrollback_lines=500\n");
  auto p = start({"-T", "long", "-e", "sh", "-c", "seq 2000; exec sleep 600"});
  ASSERT_TRUE(wait_err(*p, "jovterm: ctl socket " + socket_of(*p) + "\n")) << p->err();
  std::string last;
  ASSERT_TRUE(wait_until([&] { return (last = Client::ask(socket_of(*p), "read pane=1 lines=1\n")) == "2000\n"; }))
      << last;
  std::string text = Client::ask(socket_of(*p), "read pane=1 lines=100000\n");
  long n = std::count(text.begin(), text.end(), '\n');
  EXPECT_GE(n, 450);
  EXPECT_LE(n, 500);
  std::string expected;
  for (long i = 2001 - n; i <= 2000; i++) expected += std::to_string(i) + "\n";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(Client::ask(socket_of(*p), "read pane=1 lines=-1\n"), expected) << "the whole text";
}

// A listener that does not read: its socket's buffer fills, then its queue;
// at 256 queued lines it is dropped once the line being written is through.
TEST_F(JovtermSocket, AListenerThatDoesNotReadIsDroppedAt256QueuedLines) {
  unsigned long w = 0;
  auto p = start_ctl("queue", &w);
  ASSERT_NE(w, 0u);
  const std::string sock = socket_of(*p), note = "notify caller=1 text=" + std::string(200, 'q') + "\n";
  size_t listeners = 0;
  auto listen = [&](Client &c) {
    ASSERT_TRUE(c.send("events\n"));
    ++listeners;
    ASSERT_TRUE(wait_until([&] { return count(p->err(), "jovterm: ctl events listener\n") == listeners; }))
        << p->err();
  };
  auto notify = [&](size_t n) {
    for (size_t i = 0; i < n; i++) ASSERT_EQ(Client::ask(sock, note), "");
  };
  // How many lines the socket itself takes: all but the one being written
  // are gone with the drop.
  Client first(sock);
  listen(first);
  notify(1000);
  ASSERT_TRUE(first.read_to_end()) << "never dropped";
  ASSERT_LT(first.lines(), 1000u);
  size_t in_socket = first.lines() - 1;
  RecordProperty("lines_in_socket", int(in_socket));
  // One at the cap stays; one past it goes.
  Client full(sock), over(sock);
  listen(full);
  listen(over);
  notify(in_socket + 256);
  ASSERT_TRUE(wait_until([&] { return !full.take() || full.lines() == in_socket + 256; }));
  notify(1);
  ASSERT_TRUE(wait_until([&] { return !full.take() || full.lines() == in_socket + 257; }));
  EXPECT_TRUE(full.take()) << "a listener with 256 queued lines is kept";
  EXPECT_TRUE(over.read_to_end()) << "a listener past 256 queued lines is dropped";
  EXPECT_EQ(over.lines(), in_socket + 1);
}

class JovtermSend : public JovtermSocket {
 protected:
  JovtermSend() { home_.write(".config/jovterm/jovterm.conf", "[ai]\nsend=true\n"); }
  RunOptions client(Process &p) const {
    RunOptions o;
    o.env.merge(home_.env()).set("JOVTERM_SOCKET", socket_of(p)).unset("DISPLAY").unset("JOVTERM_PANE");
    return o;
  }
  static std::unique_ptr<Process> propose(const std::vector<std::string> &words, const RunOptions &o) {
    std::vector<std::string> argv{bin_path("jovterm"), "ctl", "send"};
    argv.insert(argv.end(), words.begin(), words.end());
    return std::make_unique<Process>(argv, o);
  }
  // Keys for the question, which takes the focus as it maps.
  void answer(unsigned long d, const std::string &keys) {
    focus_window(display_, d, 1000ms);
    xdotool(display_, {"key", "--clearmodifiers", keys});
  }
  // The question, once it is on screen.
  unsigned long dialog() {
    unsigned long d = wait_for_window(display_, "JovTerm: agent request");
    if (d && !wait_until([&] { return window_viewable(display_, d); })) return 0;
    return d;
  }
};

TEST_F(JovtermSend, RefusedAcceptedAndOnlyOneAtATime) {
  unsigned long w = 0;
  auto p = start_ctl("send", &w);
  ASSERT_NE(w, 0u);
  auto first = propose({"-r", "-w", "-p", "1", "false"}, client(*p));
  unsigned long d = dialog();
  ASSERT_NE(d, 0u) << p->err();
  EXPECT_TRUE(wait_err(*p, "jovterm: ctl send pane 1: false\n")) << p->err();
  answer(d, "Return");
  RunResult refused = first->wait(10000ms);
  EXPECT_TRUE(refused.exited(1));
  EXPECT_EQ(refused.err, "jovterm ctl: refused by the user\n");

  auto second = propose({"-r", "-w", "-p", "1", "false"}, client(*p));
  d = dialog();
  ASSERT_NE(d, 0u);
  wait_until([&] { return screenshot(display_, d).height > 100; }, 5000ms);
  shot(d, "jovterm-send-dialog.png");
  RunResult busy = run_program({bin_path("jovterm"), "ctl", "send", "ls"}, client(*p));
  EXPECT_TRUE(busy.exited(1));
  EXPECT_EQ(busy.err, "jovterm ctl: another send is waiting for the user\n");
  // The accept button takes its key once its first second is over.
  EXPECT_TRUE(wait_until(
      [&] {
        answer(d, "alt+r");
        return !second->running();
      },
      10000ms, 300ms));
  RunResult accepted = second->wait(10000ms);
  EXPECT_TRUE(accepted.exited(1)) << accepted.err;
  EXPECT_EQ(accepted.out, "$ false\n[exit 1, 0s]\n");
}

TEST_F(JovtermSend, OwnPaneAndAClaimedCaller) {
  unsigned long w = 0;
  auto p = start_ctl("own", &w);
  ASSERT_NE(w, 0u);
  // From inside pane 1, whatever it claims to be.
  type_line(w, "JOVTERM_PANE=7 \"$JOVTERM_BIN\" ctl send -p 1 x; echo \"st=$?.\"");
  EXPECT_TRUE(wait_dump(*p, "jovterm ctl: not into your own pane\nst=1.")) << dump(*p);
  // From outside, claiming to be the target.
  RunOptions o = client(*p);
  o.env.set("JOVTERM_PANE", "1");
  RunResult claimed = run_program({bin_path("jovterm"), "ctl", "send", "-p", "1", "x"}, o);
  EXPECT_EQ(claimed.err, "jovterm ctl: not into your own pane\n");
  RunResult none = run_program({bin_path("jovterm"), "ctl", "send", "x"}, o);
  EXPECT_EQ(none.err, "jovterm ctl: no other pane to send to\n");
}

TEST_F(JovtermSend, UnansweredProposals) {
  unsigned long w = 0;
  RunOptions o = run_options();
  o.env.set("JOVTERM_TEST_SEND_LIMIT", "1");
  auto p = start_bash("limit", &w, o);
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(wait_err(*p, "jovterm: ctl socket ")) << p->err();
  RunResult late = run_program({bin_path("jovterm"), "ctl", "send", "-p", "1", "x"}, client(*p));
  EXPECT_TRUE(late.exited(1));
  EXPECT_EQ(late.err, "jovterm ctl: no answer from the user\n");
  // The window goes while the question is open.
  auto open = propose({"-p", "1", "y"}, client(*p));
  ASSERT_TRUE(wait_err(*p, "jovterm: ctl send pane 1: y\n")) << p->err();
  p->signal(SIGTERM);
  RunResult gone = open->wait(10000ms);
  EXPECT_TRUE(gone.exited(1));
  EXPECT_EQ(gone.err, "jovterm ctl: no answer from the user\n");
}


TEST_F(JovtermSend, TargetThatChangedIsNotTypedInto) {
  unsigned long w = 0;
  auto p = start_ctl("changed", &w);
  ASSERT_NE(w, 0u);
  auto asked = propose({"-p", "1", "typed-too-late"}, client(*p));
  unsigned long d = dialog();
  ASSERT_NE(d, 0u) << p->err();
  // Another program takes the pane before the user answers.
  type_line(w, "sleep 30");
  ASSERT_TRUE(wait_until([&] { return ask(*p, "ls\n").find("\tsleep\t") != std::string::npos; }));
  EXPECT_TRUE(wait_until(
      [&] {
        answer(d, "alt+t");
        return !asked->running();
      },
      10000ms, 300ms));
  RunResult r = asked->wait(10000ms);
  EXPECT_TRUE(r.exited(1));
  EXPECT_EQ(r.err, "jovterm ctl: pane 1 changed, ask again\n");
  EXPECT_EQ(dump(*p).find("typed-too-late"), std::string::npos);
}

TEST_F(JovtermSend, AcceptedTextIsTypedAndAnnounced) {
  unsigned long w = 0;
  auto p = start_ctl("typed", &w);
  ASSERT_NE(w, 0u);
  auto events = follow(*p, "events\n");
  ASSERT_TRUE(wait_err(*p, "jovterm: ctl events listener\n")) << p->err();
  auto asked = propose({"-r", "-p", "1", "echo sent-$((6*7))"}, client(*p));
  unsigned long d = dialog();
  ASSERT_NE(d, 0u) << p->err();
  EXPECT_TRUE(wait_until(
      [&] {
        answer(d, "alt+r");
        return !asked->running();
      },
      10000ms, 300ms));
  RunResult r = asked->wait(10000ms);
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(wait_dump(*p, "\nsent-42\n")) << dump(*p);
  EXPECT_TRUE(wait_out(*events, "send 1 echo sent-$((6*7))\n")) << events->out();
  EXPECT_TRUE(wait_err(*p, "jovterm: ctl send: accepted\n")) << p->err();
}

}  // namespace
