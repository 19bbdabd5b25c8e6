// Form data sets and their submission to a loopback server.
#include "script_helpers.h"

namespace shell_test {
namespace {

Node *by_id(Node *doc, const char *id) {
  return find_anchor(doc, id);
}

std::string collected(Node *form, Node *submitter) {
  char *data = nullptr;
  size_t len = 0;
  form_collect(form, submitter, &data, &len);
  std::string out(data, len);
  free(data);
  return out;
}

TEST(FormCollect, ControlsByKind) {
  struct Case {
    const char *html, *submitter, *want;
  } cases[] = {
      {"<input name=a value=1><input name=b><input name=c type=TEXT value='x y'>", nullptr, "a=1&b=&c=x+y"},
      {"<input type=checkbox name=c checked><input type=checkbox name=u value=no checked=''>"
       "<input type=Radio name=r value=2><input type=radio name=r value=3 checked>",
       nullptr, "c=on&u=no&r=3"},
      {"<input type=checkbox name=off value=1>", nullptr, ""},
      {"<input type=submit name=s value=go><input type=image id=i name=img value=iv>"
       "<input type=reset name=r><input type=button name=b>",
       "i", "img=iv"},
      {"<button name=b1 value=one>1</button><button id=b name=b2>2</button>", "b", "b2="},
      {"<input type=file name=f value=x><input type=date name=d value=2026-01-02><input value=nameless>", nullptr,
       "d=2026-01-02"},
      {"<input name=off disabled value=1><fieldset disabled><input name=in value=2></fieldset>", nullptr, "in=2"},
      {"<textarea name=t>a&amp;b\nc</textarea><textarea name=v value='given'>ignored</textarea>", nullptr,
       "t=a%26b%0Ac&v=given"},
      {"<select name=s><option>first<option selected value=B>second<option selected>third</select>", nullptr,
       "s=B"},
      {"<select name=s><optgroup label=g><option> in group </optgroup></select><select name=e></select>", nullptr,
       "s=+in+group+"},
      {"<select name=s><option value=1>a<select name=inner><option value=2></select></select>", nullptr, "s=1"},
      {"<div><p><input name=deep value='&\xc3\xa9'></p></div>", nullptr, "deep=%26%C3%A9"},
  };
  for (const Case &c : cases) {
    std::string html = std::string("<form id=f>") + c.html + "</form>";
    Node *doc = velt_html_parse(html.data(), html.size(), nullptr);
    Node *sub = c.submitter ? by_id(doc, c.submitter) : nullptr;
    EXPECT_EQ(collected(by_id(doc, "f"), sub), c.want) << c.html;
    velt_node_free(doc);
  }
}

// A page served from the loopback server; its forms submit there.
struct SubmitTest : ScriptShellTest {
  RawServer raw;
  size_t seen = 0;
  bool page(const std::string &html) {
    shell_load_html(shell, html.c_str(), raw.url("/page?x#y").c_str());
    if (!loaded(shell)) return false;
    shell->addr_class = NET_THIS_MACHINE;  // as if the server had sent it
    return true;
  }
  // The next request the server saw: its request line, content type and body.
  struct Seen {
    std::string line, type, body;
  };
  Seen next() {
    Seen out;
    EXPECT_TRUE(pump(shell, [&] { return raw.requests().size() > seen; }));
    auto all = raw.requests();
    if (all.size() <= seen) return out;
    std::string r = all[seen++].raw;
    out.line = r.substr(0, r.find(" HTTP/"));
    size_t head_end = r.find("\r\n\r\n");
    out.body = head_end == std::string::npos ? "" : r.substr(head_end + 4);
    size_t t = r.find("\r\nContent-Type: ");
    if (t != std::string::npos && t < head_end) out.type = r.substr(t + 16, r.find("\r\n", t + 2) - t - 16);
    return out;
  }
  void submit(const char *form, const char *submitter = nullptr) {
    shell_form_submit(shell, first(shell, form), submitter ? first(shell, submitter) : nullptr);
  }
};

TEST_F(SubmitTest, GetAndPostReachTheServer) {
  const std::string html =
      "<form id=g action='/s?q#f'><input name=n value=v></form>"
                   "<form id=e action=/e></form>"
                   "<form id=p method=POST action=/post><input type=checkbox name=c checked>"
                   "<input type=checkbox name=u><select name=sel><option selected>A<option selected>B</select></form>"
                   "<form id=i action=/i><input name=t value='a b&c'><input type=submit name=go value=1>"
                   "<input type=image id=img name=img value=iv></form>"
                   "<form id=self><input name=k value=1></form>";
  ASSERT_TRUE(page(html));
  submit("#g");
  EXPECT_EQ(next().line, "GET /s?n=v");
  ASSERT_TRUE(page(html));
  submit("#e");
  EXPECT_EQ(next().line, "GET /e?");
  ASSERT_TRUE(page(html));
  submit("#p");
  Seen post = next();
  EXPECT_EQ(post.line, "POST /post");
  EXPECT_EQ(post.type, "application/x-www-form-urlencoded");
  EXPECT_EQ(post.body, "c=on&sel=A");
  ASSERT_TRUE(page(html));
  submit("#i", "#img");
  EXPECT_EQ(next().line, "GET /i?t=a+b%26c&img=iv");
  ASSERT_TRUE(page(html));
  submit("#self");
  EXPECT_EQ(next().line, "GET /page?k=1");
}

// The centre of the element's box in view px.
void centre(Shell *s, Node *n, int *x, int *y) {
  float r[4] = {};
  velt_element_rect(n, &r[0], &r[1], &r[2], &r[3]);
  *x = static_cast<int>(r[0] + r[2] / 2);
  *y = static_cast<int>(r[1] + r[3] / 2) - s->scroll_y;
}

TEST_F(SubmitTest, ClicksAndEnterSubmit) {
  const std::string html =
      "<form action=/i><input name=t value='a b&c'><input type=submit name=go value=1>"
      "<input type=image id=img name=img value=iv style='display:inline-block;width:40px;height:20px'></form>"
      "<form action=/k><input id=q name=q></form>";
  ASSERT_TRUE(page(html));
  int x = 0, y = 0;
  centre(shell, first(shell, "#img"), &x, &y);
  shell_click(shell, x, y, 0);
  shell_release(shell, x, y, 0);
  EXPECT_EQ(next().line, "GET /i?t=a+b%26c&img=iv");
  ASSERT_TRUE(page(html));
  centre(shell, first(shell, "#q"), &x, &y);
  shell_click(shell, x, y, 0);
  shell_release(shell, x, y, 0);
  for (const char *k : {"t", "y", "p", "e", "d"}) shell_key(shell, k, k, 0);
  shell_key(shell, "Enter", "\r", 0);
  EXPECT_EQ(next().line, "GET /k?q=typed");
}

TEST_F(SubmitTest, CancelledSubmitSendsNothing) {
  ASSERT_TRUE(page("<form id=c data-cancel=submit action=/no><input name=a value=1></form>"
                   "<form id=ok action=/yes></form><script>console 1 ready</script>"));
  ASSERT_TRUE(has(engine_text(), "create "));
  submit("#c");
  EXPECT_TRUE(has(engine_text(), "event submit c"));
  submit("#ok");
  EXPECT_EQ(next().line, "GET /yes?");
  EXPECT_EQ(raw.requests().size(), 1u);
}

TEST_F(SubmitTest, ScriptAskedSubmissionFiresNoSecondSubmit) {
  ASSERT_TRUE(page("<form id=f data-velt-submit action=/js><input name=a value=1>"
                   "<button id=b data-velt-submitter name=b value=2></button></form><script>submit</script>"));
  EXPECT_EQ(next().line, "GET /js?a=1&b=2");
  EXPECT_FALSE(has(engine_text(), "event submit"));
}

TEST_F(SubmitTest, ActionsFromOtherSchemesAreRefused) {
  ASSERT_TRUE(page("<form id=f action='file:///etc/passwd'></form><form id=ok action=/fine></form>"));
  submit("#f");
  EXPECT_TRUE(has(trail(), "not from this page: file:///etc/passwd"));
  submit("#ok");
  EXPECT_EQ(next().line, "GET /fine?");
  EXPECT_EQ(raw.requests().size(), 1u);
}

TEST_F(SubmitTest, SandboxedFrameKeepsItsForm) {
  shell_resize(shell, 400, 300);
  ASSERT_TRUE(page("<iframe sandbox srcdoc=\"<form id=f action='/x'><input name=a></form>\"></iframe>"));
  ASSERT_TRUE(pump(shell, [&] {
    int32_t changed = 0;
    shell_tick(shell, &changed);
    std::vector<uint8_t> px(400 * 300 * 4);
    shell_paint(shell, px.data(), 400 * 4);
    return shell->frame_count == 1 && shell->frames[0].shell && shell->frames[0].shell->doc &&
           !shell_frames_loading(shell);
  }));
  Shell *child = shell->frames[0].shell;
  shell_form_submit(child, find_anchor(child->doc, "f"), nullptr);
  EXPECT_TRUE(has(trail(), "form not sent from a sandboxed frame"));
  EXPECT_EQ(child->load_state, 0);
}

}  // namespace
}  // namespace shell_test
