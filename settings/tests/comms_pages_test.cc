// The Bluetooth and printer pages of dorsa-gui against the recording fake
// back end, a recording su, zem-gui and file manager.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "gui_driver.h"
#include "harness.h"

using namespace harness;
using namespace dorsa_test;

namespace {

using CommsPages = PageTest;

// Adapter on, with neither "visible" nor "receiving" in the answer, so the tests that use it begin
// with a page at rest.
const char bt_on[] = R"j({"stack":true,"hardware":true,"adapter":"hci0","powered":true,"address":"00:11"})j";
// The first four entries cover each pairing of paired and connected: AA:01 both, AA:02 paired
// only, AA:03 connected only, AA:04 neither. AA:04 has an empty name, so its row must be titled by
// its mac. The last entry has a name but no mac and must give no row, since the device commands
// name a device by its mac.
const char bt_devices[] =
    R"j([{"mac":"AA:01","name":"Headset","paired":true,"connected":true},)j"
    R"j({"mac":"AA:02","name":"Mouse","paired":true,"connected":false},)j"
    R"j({"mac":"AA:03","name":"Phone","paired":false,"connected":true},)j"
    R"j({"mac":"AA:04","name":"","paired":false,"connected":false},{"name":"Ghost"}])j";

// The hint carries a sentence and, in parentheses, a command. The page has to part them: the
// sentence is shown, and the package, here bluez, becomes the only argument of zem-gui.
TEST_F(CommsPages, BluetoothUnavailableOffersTheTools) {
  fakes_.add("zem-gui");
  dorsa_.answer("bluetooth status",
                R"j({"stack":false,"hardware":true,"hint":"Install the Bluetooth tools (zem-add bluez)"})j");
  Gui gui(x_, env(), {"bluetooth"});
  ASSERT_TRUE(gui.dump_has("\"Bluetooth is not available\"")) << gui.dump();
  std::string d = gui.dump();
  // The closing quote and the newline right after "tools" are what prove that "(zem-add bluez)"
  // was cut off the text.
  EXPECT_TRUE(contains(d, "\"Install the Bluetooth tools\"\n")) << d;
  EXPECT_TRUE(contains(d, "icon: ombel-bluetooth-off")) << d;
  EXPECT_TRUE(contains(d, "GtkSwitch [off]")) << d;
  ASSERT_TRUE(gui.click("Install"));
  // The click returns before the started program has been recorded, so the wait has to come before
  // the index 0 below.
  ASSERT_TRUE(wait_until([&] { return fakes_.calls("zem-gui").size() == 1; }));
  EXPECT_EQ(fakes_.calls("zem-gui")[0].argv, (std::vector<std::string>{"zem-gui", "bluez"}));
}

TEST_F(CommsPages, BluetoothDevicesAndTheirActions) {
  dorsa_.answer("bluetooth status", bt_on);
  dorsa_.answer("bluetooth devices", bt_devices);
  Gui gui(x_, env(), {"bluetooth"});
  // AA:04 is the last row expected, and its title is there only once the devices answer is in. The
  // dump that the loop reads is taken after that.
  ASSERT_TRUE(gui.dump_has("\"AA:04\"")) << gui.dump();
  std::string d = gui.dump();
  const struct {
    const char *title;
    std::vector<std::string> texts;
  } rows[] = {{"Headset", {"Connected", "Disconnect", "Send a file...", "Forget"}},
              {"Mouse", {"Paired", "Connect", "Send a file...", "Forget"}},
              {"Phone", {"Connected", "Pair"}},
              {"AA:04", {"Not paired yet", "Pair"}}};
  size_t at = 0;
  for (const auto &r : rows) {
    // The search starts from the previous title, so the rows must also come in the order of the
    // answer.
    at = d.find("\"" + std::string(r.title) + "\"", at);
    ASSERT_NE(at, std::string::npos) << r.title << "\n" << d;
    // The row is cut at the next GtkListBoxRow, or at the end of the dump for the last one.
    // Without the cut, the "Pair" of AA:04 could stand in for a missing one in the Phone row.
    size_t end = d.find("GtkListBoxRow\n", at);
    std::string row = d.substr(at, end == std::string::npos ? std::string::npos : end - at);
    size_t pos = 0;
    for (const std::string &text : r.texts) {
      // Each search starts where the last text was found, so the order of the texts counts too.
      // The quotes are part of the match: "Pair" does not match "Paired", nor "Connect"
      // "Connected". After a miss pos is npos, and the remaining texts of that row fail as well.
      pos = row.find("\"" + text + "\"", pos);
      EXPECT_NE(pos, std::string::npos) << r.title << ": " << text << "\n" << row;
    }
  }
  EXPECT_FALSE(contains(d, "Ghost"));
  EXPECT_TRUE(contains(d, "\"Bluetooth is on\"") && contains(d, "\"Visible to devices you pair.\"")) << d;
  settled_screenshot(x_).save_png(build_dir() + "/tests/dorsa-gui-bluetooth.png");

  // Two rows have a Forget button, so the click is tied to "Headset". It opens a question, and the
  // remove command is expected once the dialog's own Forget is clicked.
  ASSERT_TRUE(gui.click_until("Forget", "\"Headset\"", [&] { return contains(gui.dump(), "Forget this device?"); }));
  ASSERT_TRUE(gui.click_in_dialog("", "Forget"));
  ASSERT_TRUE(called("bluetooth remove AA:01 --json --yes"));
  // Pair asks no question, so the retry ends on the recorded command itself and not on a dialog.
  ASSERT_TRUE(gui.click_until("Pair", "\"Phone\"", [&] { return dorsa_.call("bluetooth pair AA:03 --json --yes").has_value(); }));
  EXPECT_TRUE(gui.dump_has("Accept the pairing request on your device."));

  // Visibility; the status after it brings a passkey, which the hint shows first.
  dorsa_.answer("bluetooth visible on", R"j({"visible":true,"name":"norvane-pc"})j");
  // This answer has to be in place before the click, because the status read that follows the
  // action is the one that must bring the name, the passkey and the new label of the button.
  dorsa_.answer("bluetooth status", R"j({"stack":true,"hardware":true,"adapter":"hci0","powered":true,)j"
                                    R"j("visible":true,"name":"norvane-pc","passkey":"123456","hint":"x (y)"})j");
  ASSERT_TRUE(gui.click("Make this computer visible"));
  ASSERT_TRUE(called("bluetooth visible on --json --yes"));
  ASSERT_TRUE(gui.dump_has("Visible as norvane-pc for 3 minutes: pair it from your phone or headset now."));
  ASSERT_TRUE(gui.dump_has("\"Pairing: check that your device shows 123456, then accept on it.\""));
  EXPECT_TRUE(contains(gui.dump(), "\"Hide this computer\""));
}

// For a desktop user the actions go through su. Each one is checked twice: as the plain line that
// reached the back end, and as the quoted command that su was given.
TEST_F(CommsPages, BluetoothReceivesAndSendsAsTheDesktopUser) {
  dorsa_.answer("bluetooth status", bt_on);
  dorsa_.answer("bluetooth devices", bt_devices);
  // The chooser needs a file that exists, but its content plays no part.
  std::string file = cookie_dir_.write("song.ogg", "not really a song");
  Gui gui(x_, desktop_user_env(), {"bluetooth"});
  ASSERT_TRUE(gui.dump_has("\"Receive files\"")) << gui.dump();
  // A status poll may rebuild the list under the click here too.
  ASSERT_TRUE(gui.click_type_until("GtkSwitch", "\"Receive files\"", [&] {
    return dorsa_.call("bluetooth receive on --json --yes").has_value();
  })) << testing::PrintToString(dorsa_.lines());
  // su gets the whole command as one argument, the fourth, with each word in its own quotes.
  // Taking the first su call also shows that the status and device reads made before the click did
  // not go through su.
  EXPECT_EQ(fakes_.calls("su").at(0).argv[3], "'dorsa' 'bluetooth' 'receive' 'on' '--json' '--yes'");

  // A status poll may rebuild the list between the press and the release.
  ASSERT_TRUE(gui.click_until("Send a file...", "\"Mouse\"", [&] { return contains(gui.dump(), "dialog: Send a file"); }));
  // In a GTK file chooser ctrl+l opens the location entry, where the path is then typed.
  gui.keys_in_dialog("Send a file", {"ctrl+l"});
  ASSERT_TRUE(gui.type_path_in_chooser("Send a file", file)) << gui.dump();
  gui.keys_in_dialog("Send a file", {"Return"});
  ASSERT_TRUE(called("bluetooth send AA:02 " + file + " --json --yes")) << testing::PrintToString(dorsa_.lines());
  // The last su call is the send, since the receive command went through su before it. The path
  // has to stay one quoted word.
  EXPECT_EQ(fakes_.calls("su").back().argv[3],
            "'dorsa' 'bluetooth' 'send' 'AA:02' '" + file + "' '--json' '--yes'");
  EXPECT_TRUE(gui.dump_has("File sent."));
}

// The page runs as nobody and may read the status but not change it. A click on the switch must
// give the message, leave the switch off and send no power command.
TEST_F(CommsPages, BluetoothPowerSwitchWhileLocked) {
  dorsa_.answer("bluetooth status", R"j({"stack":true,"hardware":true,"adapter":"hci0","powered":false})j");
  NobodySession nobody(x_, home_);
  ASSERT_TRUE(nobody.ready());
  Gui gui(x_, nobody.env(env()), {"bluetooth"}, as_nobody);
  ASSERT_TRUE(gui.dump_has("\"Bluetooth is off\"")) << gui.proc().err();
  ASSERT_TRUE(gui.click_type("GtkSwitch"));
  ASSERT_TRUE(gui.dump_has("Click \"Unlock\" at the top first"));
  EXPECT_FALSE(contains(gui.dump(), "GtkSwitch [on]"));
  // The status command has no "power" in its own words, so a match here could only come from an
  // attempt to switch the adapter.
  for (const std::string &line : dorsa_.lines()) EXPECT_FALSE(contains(line, "power")) << line;
}

// The status is read every 12 s at rest, every 3 s while receiving, never while off.
TEST_F(CommsPages, BluetoothPollCadence) {
  dorsa_.answer("bluetooth status", bt_on);
  Gui gui(x_, env(), {"bluetooth"});
  ASSERT_TRUE(called("bluetooth status --json"));
  // Counts only the reads added within the span, so those made by opening the page or by earlier
  // steps do not matter.
  auto reads_during = [&](Millis span) {
    size_t before = dorsa_.count("bluetooth status --json");
    std::this_thread::sleep_for(span);  // a measured span, not a wait for an event: not scaled
    return dorsa_.count("bluetooth status --json") - before;
  };
  // At one read every 12 s, 25 s hold two reads, or three when the first falls right at the start.
  // The lower bound of one leaves room for a late timer, while a 3 s pace would give about eight
  // and fail.
  size_t at_rest = reads_during(25000ms);
  EXPECT_GE(at_rest, 1u);
  EXPECT_LE(at_rest, 3u);
  dorsa_.answer("bluetooth status", R"j({"stack":true,"hardware":true,"adapter":"hci0","powered":true,"receiving":true})j");
  // The page learns that it is receiving from its next read at rest, which can be 12 s away, hence
  // a limit of 15 s.
  ASSERT_TRUE(gui.dump_has("\"Open the folder\"", 15000ms));
  // At 3 s about three reads fit in 9.5 s. At 12 s no more than one would, so two are enough to
  // prove the faster pace.
  EXPECT_GE(reads_during(9500ms), 2u);
  dorsa_.answer("bluetooth status", R"j({"stack":true,"hardware":true,"adapter":"hci0","powered":false})j");
  // The 3 s pace is still in force here, so the change to off must show well within 6 s.
  ASSERT_TRUE(gui.dump_has("\"Bluetooth is off\"", 6000ms));
  // A timer still running at 3 s would add at least two reads in 7 s.
  EXPECT_EQ(reads_during(7000ms), 0u);
}

// Office is idle and the default, Lab is paused and not the default, so the two rows differ in
// both their state text and their buttons.
const char printer_list[] = R"j([{"name":"Office","state":"idle","default":true},)j"
                            R"j({"name":"Lab","state":"paused","default":false}])j";

TEST_F(CommsPages, PrintersWithoutCupsOfferIt) {
  fakes_.add("zem-gui");
  dorsa_.answer("printer status",
                R"j({"cups":false,"running":true,"printers":0,"hint":"Printing needs CUPS (zem-add cups)"})j");
  Gui gui(x_, env(), {"printer"});
  ASSERT_TRUE(gui.dump_has("\"No printer yet\"")) << gui.dump();
  std::string d = gui.dump();
  // As on the Bluetooth page, the text must end before the parenthesis. Here the command also
  // shows, in a sentence of its own, and its package is what Install hands to zem-gui.
  EXPECT_TRUE(contains(d, "\"Printing needs CUPS\"\n")) << d;
  EXPECT_TRUE(contains(d, "\"To install CUPS, run: zem-add cups\"")) << d;
  ASSERT_TRUE(gui.click("Install"));
  ASSERT_TRUE(wait_until([&] { return fakes_.calls("zem-gui").size() == 1; }));
  EXPECT_EQ(fakes_.calls("zem-gui")[0].argv, (std::vector<std::string>{"zem-gui", "cups"}));
}

// Start printing sends two commands, start and then enable, and reads the status again. The second
// part makes the start fail, which must stop the enable but not the new read.
TEST_F(CommsPages, PrintersStartPrintingInTwoSteps) {
  dorsa_.answer("printer status", R"j({"cups":true,"running":false,"printers":0})j");
  Gui gui(x_, env(), {"printer"});
  ASSERT_TRUE(gui.dump_has("\"Start printing\""));
  ASSERT_TRUE(gui.click("Start printing"));
  // The first status read comes from opening the page and the second closes the action. Once it is
  // recorded, both service commands are in the log as well.
  ASSERT_TRUE(wait_until([&] { return dorsa_.count("printer status --json") >= 2; }));
  std::vector<std::string> lines = dorsa_.lines();
  // Leaves out the read made on opening. The rest must match exactly, so it also proves that no
  // printer list or jobs are asked for while the service is not running.
  std::vector<std::string> after(lines.begin() + 1, lines.end());
  EXPECT_EQ(after, (std::vector<std::string>{"service start cupsd --json --yes", "service enable cupsd --json --yes",
                                             "printer status --json"}));
  dorsa_.fail("service start cupsd", "cupsd will not start");
  ASSERT_TRUE(gui.click("Start printing"));
  ASSERT_TRUE(gui.dump_has("cupsd will not start"));
  ASSERT_TRUE(wait_until([&] { return dorsa_.count("printer status --json") >= 3; }));
  // The one enable left is from the first click: a failed start must not add a second.
  EXPECT_EQ(dorsa_.count("service enable cupsd --json --yes"), 1u);
}

TEST_F(CommsPages, PrintersListJobsAndTheirActions) {
  dorsa_.answer("printer status", R"j({"cups":true,"running":true,"printers":2,"default":"Office"})j");
  dorsa_.answer("printer list", printer_list);
  dorsa_.answer("printer jobs", R"j([{"id":"Office-12","user":"marie","printer":"Office"}])j");
  std::string pdf = cookie_dir_.write("letter.pdf", "%PDF-1.4\n");
  Gui gui(x_, env(), {"printer"});
  // The jobs and the printers come from separate commands, so one text of each is awaited before
  // the dump is cut up.
  ASSERT_TRUE(gui.dump_has("\"Office-12\"")) << gui.dump();
  ASSERT_TRUE(gui.dump_has("\"Paused\"")) << gui.dump();
  std::string d = gui.dump();
  // The Office part ends where Lab begins. Without that cut, the "Use by default" of Lab would
  // make the check for its absence in Office fail.
  std::string office = d.substr(d.find("\"Office\"\n"), d.find("\"Lab\"\n") - d.find("\"Office\"\n"));
  EXPECT_TRUE(contains(office, "\"Ready, used by default\"") && !contains(office, "Use by default")) << office;
  std::string lab = d.substr(d.find("\"Lab\"\n"), d.find("Waiting to print") - d.find("\"Lab\"\n"));
  EXPECT_TRUE(contains(lab, "\"Paused\"") && contains(lab, "\"Use by default\"")) << lab;
  EXPECT_TRUE(contains(d, "\"On Office, sent by marie\"")) << d;
  EXPECT_TRUE(contains(d, "\"Printing on Office\""));
  settled_screenshot(x_).save_png(build_dir() + "/tests/dorsa-gui-printers.png");

  // No row is named for this click, and the command must carry Office, the first printer of the
  // list.
  ASSERT_TRUE(gui.click_until("Test page", "", [&] { return dorsa_.call("printer test Office --json --yes").has_value(); }));
  EXPECT_TRUE(gui.dump_has("Sent to the printer."));
  ASSERT_TRUE(gui.click_until("Remove", "\"Lab\"", [&] { return contains(gui.dump(), "Remove this printer?"); }));
  ASSERT_TRUE(gui.click_in_dialog("", "Remove"));
  ASSERT_TRUE(called("printer remove Lab --json --yes"));
  // The command takes the job's id, Office-12, and not the printer's name.
  ASSERT_TRUE(gui.click_until("Cancel", "\"On Office, sent by marie\"",
                              [&] { return dorsa_.call("printer cancel Office-12 --json --yes").has_value(); }));

  // The click and the wait for the dialog are retried together, each try giving the dialog 2 s to
  // show.
  ASSERT_TRUE(wait_until([&] { return gui.click("Print a file...") && gui.dump_has("dialog: Print a file", 2000ms); }));
  // The chooser opens on recent files: a typed "/" opens the location entry.
  gui.type_in_dialog("Print a file", "/");
  // The path is typed only after the entry is seen to hold the "/".
  ASSERT_TRUE(gui.dump_has("\"/\"\n")) << gui.dump();
  ASSERT_TRUE(gui.type_path_in_chooser("Print a file", pdf)) << gui.dump();
  gui.keys_in_dialog("Print a file", {"Return"});
  ASSERT_TRUE(called("printer print " + pdf + " --json --yes")) << testing::PrintToString(dorsa_.lines());
}

// The name given to the back end is made from the label. Runs of other characters become one dash
// and none is left at the end: in "Office jet 4/5 (USB)" the space and the parenthesis after 5
// give a single dash, and the last parenthesis gives nothing, which makes Office-jet-4-5-USB. A
// label with nothing usable, "!!!", becomes Printer.
TEST_F(CommsPages, PrintersAddedUnderSafeNames) {
  dorsa_.answer("printer status", R"j({"cups":true,"running":true,"printers":0})j");
  dorsa_.answer("printer list", "[]");
  // 58 characters, over the 40 that a name may keep. It is sent as make_model beside an empty
  // info, so it also tests which text the row falls back to.
  const std::string long_label(58, 'x');
  dorsa_.answer("printer discover", R"j([{"uri":"usb://HP/4","info":"Office jet 4/5 (USB)","class":"direct"},)j"
                                    R"j({"uri":"ipp://a","info":"!!!","class":"network"},)j"
                                    R"j({"uri":"ipp://b","info":"","make_model":")j" + long_label + R"j("}])j");
  Gui gui(x_, env(), {"printer"});
  ASSERT_TRUE(gui.dump_has("\"Search for printers\""));
  ASSERT_TRUE(gui.click_until("Search for printers", "", [&] { return dorsa_.call("printer discover --json").has_value(); }));
  ASSERT_TRUE(gui.dump_has("\"Plugged into this computer\"")) << gui.dump();
  EXPECT_TRUE(contains(gui.dump(), "\"On the network\""));
  ASSERT_TRUE(gui.click_until("Add", "\"Office jet 4/5 (USB)\"",
                              [&] { return dorsa_.call("printer add Office-jet-4-5-USB usb://HP/4 --json --yes").has_value(); }));
  ASSERT_TRUE(called("printer add Office-jet-4-5-USB usb://HP/4 --json --yes"));
  // Each add reloads the page: clicks retry while a reply rebuilds the rows.
  ASSERT_TRUE(gui.click_until("Add", "\"!!!\"",
                              [&] { return dorsa_.call("printer add Printer ipp://a --json --yes").has_value(); }));
  // The row shows all 58 characters, while the name in the command is cut to the first 40.
  const std::string long_add = "printer add " + std::string(40, 'x') + " ipp://b --json --yes";
  ASSERT_TRUE(gui.click_until("Add", "\"" + long_label + "\"", [&] { return dorsa_.call(long_add).has_value(); }));

  ASSERT_TRUE(gui.click_until("By its address...", "", [&] { return contains(gui.dump(), "dialog: Add a network printer"); }));
  // The spaces around the address must be gone from both words of the command. Its dots stay in
  // the name, after "Printer-".
  gui.type_in_dialog("Add a network printer", "  192.168.1.20 ");
  gui.keys_in_dialog("Add a network printer", {"Return"});
  ASSERT_TRUE(called("printer add Printer-192.168.1.20 192.168.1.20 --json --yes"))
      << testing::PrintToString(dorsa_.lines());
}

}  // namespace
