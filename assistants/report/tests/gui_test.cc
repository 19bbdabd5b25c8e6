// brodix-report-gtk over a fake back end, typed into, pressed and read
// through AT-SPI.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "atspi_client.h"
#include "files.h"
#include "harness.h"

using namespace harness;

namespace {

// Only report 12 has an open question, so 12 should come up as the chooser's choice.
const char inbox_text[] =
    "Report 11\n    sent in May\nQuestion from dev\n    Which card?\nYour answer\n    Intel\n"
    "Answer with: brodix-report reply 11\n\nReport 12\nQuestion from dev\n    Does it boot?\n"
    "Answer with: brodix-report reply 12\n";

// Gives each test its own display, session bus and fake back end. The members are destroyed in
// reverse order, so the AT-SPI client and bus go before the session bus and display whose settings
// they were made with.
class Reporter : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!AtspiClient::available()) GTEST_SKIP() << "no AT-SPI bindings for Python";
    a11y_ = std::make_unique<AtspiBus>(bus_);
    ASSERT_TRUE(a11y_->ready()) << a11y_->why();
    fakes_.add_script("brodix-report", read_file(source_dir() + "/tests/fakes/brodix-report").value_or(""));
  }
  // Sets what the fake gives for one subcommand: its output, error text and exit status. Each call
  // overwrites the three files, so a test can change the answer while the program runs, as
  // SilentFailureGetsTheFallback does.
  void answer(const std::string &sub, const std::string &out, const std::string &err = "", int status = 0) {
    std::ofstream(fakes_.dir() + "/brodix-" + sub + ".out") << out;
    std::ofstream(fakes_.dir() + "/brodix-" + sub + ".err") << err;
    std::ofstream(fakes_.dir() + "/brodix-" + sub + ".status") << status;
  }
  std::unique_ptr<Process> start(std::vector<std::string> args = {}) {
    args.insert(args.begin(), bin_path("brodix-report-gtk"));
    RunOptions o;
    o.env = fakes_.env(
        Env::inherit().merge(runtime_.home.env()).merge(x_.env()).merge(bus_.env()).merge(a11y_->env()));
    // NO_AT_BRIDGE would keep GTK off the accessibility bus, and a BRODIX_REPORT from outside
    // would name another program in place of the fake.
    o.env.set("GTK_THEME", "Adwaita").unset("NO_AT_BRIDGE").unset("BRODIX_REPORT");
    // In leak-checked runs the slower unwinder records fuller allocation stacks, also through
    // libraries built without frame pointers.
    if (o.env.get("LSAN_OPTIONS")) o.env.set("ASAN_OPTIONS", "fast_unwind_on_malloc=0");
    auto p = std::make_unique<Process>(args, o);
    ui_ = std::make_unique<AtspiClient>(p->pid(), bus_.env().merge(x_.env()).merge(a11y_->env()));
    return p;
  }
  std::vector<FakeCall> calls() const { return fakes_.calls("brodix-report"); }
  // Calls add up over the whole test, so n counts from its start. Tests wait here before they
  // index calls(), which is empty until the program has run the fake.
  bool called(size_t n) const {
    return wait_until([&] { return calls().size() >= n; }, 30000ms);
  }
  void shot(const std::string &name) { screenshot(x_).save_png(build_dir() + "/tests/" + name); }
  const AtspiClient &ui() const { return *ui_; }
  // The flags of the showing push buttons named name ("s": sensitive), one per button.
  std::vector<std::string> button_flags(const std::string &name) const {
    std::vector<std::string> out;
    std::istringstream in(ui().dump());
    std::string prefix = "push button|" + name + "||", line;
    while (std::getline(in, line))
      if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
    return out;
  }
  // False also when no such button is showing or when two share the name.
  bool sensitive(const std::string &name) const {
    std::vector<std::string> f = button_flags(name);
    return f.size() == 1 && f[0].find('s') != std::string::npos;
  }

  OwnRuntimeDir runtime_;
  XDisplay x_;
  SessionBus bus_;
  std::unique_ptr<AtspiBus> a11y_;
  FakeCommands fakes_;
  std::unique_ptr<AtspiClient> ui_;
};

const char review_status[] = "This is exactly what will be sent. Nothing leaves before you click Send.";

// Follows a report from form to receipt. The first and third fields go to make as arguments and
// the second as standard input; what make prints is shown, and those same bytes go to send in a
// temporary file.
TEST_F(Reporter, ReviewThenSend) {
  answer("make", "TITLE T\nthe whole report\n");
  answer("send", "REF-7\nqueued\n");
  auto p = start();
  ASSERT_TRUE(ui().shows("Report a bug"));
  ASSERT_TRUE(ui().set_text(0, "T"));
  ASSERT_TRUE(ui().set_text(1, "It breaks.\n"));
  ASSERT_TRUE(ui().set_text(2, "C"));
  // Pressing this box once leaves -t out of the first make; pressing it again after Back puts -t
  // into the third call, so the box starts ticked.
  ASSERT_TRUE(ui().press("Add technical details: drivers, kernel, X and boot errors"));
  ASSERT_TRUE(ui().press("Review the report"));
  ASSERT_TRUE(called(1)) << p->err();
  EXPECT_EQ(calls()[0].argv, (std::vector<std::string>{"brodix-report", "make", "T", "C"}));
  EXPECT_EQ(calls()[0].stdin_data, "It breaks.\n");
  ASSERT_TRUE(ui().label(review_status));
  ASSERT_TRUE(ui().shows("the whole report"));
  shot("report-review.png");
  ASSERT_TRUE(ui().press("Send"));
  ASSERT_TRUE(called(2)) << p->err();
  ASSERT_EQ(calls()[1].argv.size(), 3u);
  EXPECT_EQ(calls()[1].argv[1], "send");
  // The fake copies the file after it has recorded the call.
  ASSERT_TRUE(ui().shows("Thank you, the report was received", 30000ms));
  EXPECT_EQ(read_file(fakes_.dir() + "/sent-file").value_or(""), "TITLE T\nthe whole report\n");
  ASSERT_TRUE(ui().shows("Thank you, the report was received (REF-7). Developers review it"));
  struct stat st;
  EXPECT_NE(stat(calls()[1].argv[2].c_str(), &st), 0) << "temporary file left";
  EXPECT_FALSE(sensitive("Send")) << ui().dump();
  ASSERT_TRUE(ui().press("Back"));
  ASSERT_TRUE(ui().press("Add technical details: drivers, kernel, X and boot errors"));
  // T and C come back in the third call without being typed again, so Back keeps the form.
  ASSERT_TRUE(ui().press("Review the report"));
  ASSERT_TRUE(called(3)) << p->err();
  EXPECT_EQ(calls()[2].argv, (std::vector<std::string>{"brodix-report", "make", "-t", "T", "C"}));
}

TEST_F(Reporter, SilentFailureGetsTheFallback) {
  answer("make", "", "", 2);
  auto p = start();
  ASSERT_TRUE(ui().shows("Report a bug"));
  ASSERT_TRUE(ui().press("Review the report"));
  ASSERT_TRUE(ui().label("The report could not be made."));
  // The fake now writes an error, which takes the place of the fallback and appears without its
  // outer spaces and newline.
  answer("make", "", "  no network \n", 2);
  ASSERT_TRUE(ui().press("Review the report"));
  ASSERT_TRUE(ui().label("no network"));
}

// An answer takes two calls: reply -n gets the typed text and prints what would be sent, and reply
// -y gets that printed text. The input of the third call is therefore the reviewed text, not "Yes,
// it boots."
TEST_F(Reporter, InboxQuestionAndAnswer) {
  answer("inbox", inbox_text);
  answer("reply", "ANSWER TO 12: yes\n");
  auto p = start({"inbox"});
  ASSERT_TRUE(called(1)) << p->err();
  EXPECT_EQ(calls()[0].argv, (std::vector<std::string>{"brodix-report", "inbox"}));
  ASSERT_TRUE(ui().shows("Does it boot?"));
  ASSERT_TRUE(ui().shows("|12|"));
  shot("report-inbox.png");
  // The read-only inbox view counts first.
  ASSERT_TRUE(ui().set_text(1, "Yes, it boots."));
  ASSERT_TRUE(ui().press("Review the answer"));
  ASSERT_TRUE(called(2)) << p->err();
  EXPECT_EQ(calls()[1].argv, (std::vector<std::string>{"brodix-report", "reply", "-n", "12"}));
  EXPECT_EQ(calls()[1].stdin_data, "Yes, it boots.") << ui().dump();
  ASSERT_TRUE(ui().label(review_status));
  ASSERT_TRUE(ui().press("Send"));
  ASSERT_TRUE(called(3)) << p->err();
  EXPECT_EQ(calls()[2].argv, (std::vector<std::string>{"brodix-report", "reply", "-y", "12"}));
  EXPECT_EQ(calls()[2].stdin_data, "ANSWER TO 12: yes\n");
  ASSERT_TRUE(ui().label("Thank you, the developers have your answer."));
}

// Without an "Answer with: " line there is no id to reply to, so the button stays off.
TEST_F(Reporter, InboxWithoutQuestions) {
  answer("inbox", "Report 3\n    nothing asked\n");
  auto p = start({"inbox"});
  ASSERT_TRUE(ui().label("No question waits for an answer."));
  EXPECT_FALSE(sensitive("Review the answer")) << ui().dump();
}

}  // namespace
