// Script hooks against a fake script engine registered in-process, with a
// fake host fetch table.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "velt.h"

namespace {

std::vector<std::string> log_lines;
int creates, destroys, in_run;
int32_t tick_answer = 25, event_answer;
std::function<void(Node *doc, Node *script)> on_run;
Node *engine_doc;

std::string name_of(const Node *n) {
  if (!n) return "window";
  if (velt_node_get_type(n) == VELT_DOCUMENT) return "document";
  const char *id = velt_element_get_attr(n, "id");
  return id ? id : velt_element_name(n);
}

void *fake_create(void *, Node *doc, const char *base, const ScriptHost *) {
  creates++;
  engine_doc = doc;
  log_lines.push_back(std::string("create ") + base);
  return &creates;
}
void fake_destroy(void *handle) {
  EXPECT_EQ(handle, &creates);
  EXPECT_EQ(in_run, 0) << "destroyed while its run is on the stack";
  destroys++;
  log_lines.push_back("destroy");
}
void fake_run(void *, Node *script, const char *text, size_t len, const char *url, int32_t module) {
  EXPECT_EQ(strlen(text), len);
  std::string line = "run " + name_of(script) + " " + std::to_string(module) + " " + url + " " + text;
  if (velt_script_current(engine_doc) == script) line += " (current)";
  log_lines.push_back(line);
  in_run++;
  if (on_run) on_run(engine_doc, script);
  in_run--;
}
int32_t fake_event(void *, Node *target, const ScriptEvent *ev) {
  log_lines.push_back(std::string("event ") + ev->type + " " + name_of(target));
  return event_answer;
}
int32_t fake_tick(void *) { return tick_answer; }

Ext engine_record() {
  Ext e{};
  e.abi = 1;
  e.size = 72;
  e.kind = VELT_EXT_SCRIPT;
  e.slot[0] = reinterpret_cast<VeltExtFn>(fake_create);
  e.slot[1] = reinterpret_cast<VeltExtFn>(fake_destroy);
  e.slot[2] = reinterpret_cast<VeltExtFn>(fake_run);
  e.slot[3] = reinterpret_cast<VeltExtFn>(fake_event);
  e.slot[4] = reinterpret_cast<VeltExtFn>(fake_tick);
  return e;
}

bool registered;
void register_engine() {
  static Ext rec = engine_record();
  if (!registered) {
    ASSERT_EQ(velt_ext_register(&rec), 0);
  }
  registered = true;
}

// The host's fetch: answers by URL, recording the flags it saw.
struct Answer {
  int32_t status;
  std::string headers, body;
};
std::map<std::string, Answer> answers;
std::vector<std::string> fetches;

int32_t fake_fetch(void *, const Request *req, Response *resp, uint32_t flags) {
  fetches.push_back(std::string(req->url) + " page=" + (req->page_url ? req->page_url : "-") +
                    " flags=" + std::to_string(req->flags) + "/" + std::to_string(flags));
  auto it = answers.find(req->url);
  if (it == answers.end()) return -1;
  resp->status = it->second.status;
  resp->headers = strdup(it->second.headers.c_str());
  resp->body = static_cast<char *>(malloc(it->second.body.size() + 1));
  memcpy(resp->body, it->second.body.data(), it->second.body.size());
  resp->len = it->second.body.size();
  return 0;
}

struct Page {
  Node *doc;
  explicit Page(const std::string &html) : doc(velt_html_parse(html.data(), html.size(), nullptr)) {
    register_engine();
    log_lines.clear();
    fetches.clear();
    creates = destroys = 0;
    on_run = nullptr;
  }
  ~Page() { velt_node_free(doc); }
  int start(const char *base = "http://s.test/dir/page.html") {
    ScriptHost host{};
    host.fetch = fake_fetch;
    host.flags = 0x106;
    return velt_script_start(doc, base, &host);
  }
  Node *by_id(const char *id) {
    int32_t n = 0;
    std::string sel = std::string("#") + id;
    Node **found = velt_query(doc, sel.c_str(), 1, &n);
    Node *el = n ? found[0] : nullptr;
    free(found);
    return el;
  }
};

TEST(ScriptHooks, NoEngineMeansNoInstance) {
  if (registered) GTEST_SKIP() << "an engine is already registered in this process";
  Node *doc = velt_html_parse("<p>", 3, nullptr);
  ScriptHost host{};
  EXPECT_EQ(velt_script_start(doc, nullptr, &host), -1);
  EXPECT_EQ(velt_script_tick(doc), -1);
  velt_node_free(doc);
}

TEST(ScriptHooks, ClassificationByTypeAndLanguage) {
  struct Row {
    const char *attrs;
    bool runs;
    int module;
  } rows[] = {
      {"", true, 0},
      {"type=''", true, 0},
      {"type='  TEXT/JAVASCRIPT '", true, 0},
      {"type='\ttext/ecmascript\n'", true, 0},
      {"type=application/x-javascript", true, 0},
      {"type=text/javascript1.5", true, 0},
      {"type=text/javascript1.6", false, 0},
      {"type=text/plain", false, 0},
      {"type=application/json", false, 0},
      {"type='text/javascript; charset=utf-8'", false, 0},
      {"type=MODULE", true, 1},
      {"type=module nomodule", true, 1},
      {"nomodule", false, 0},
      {"language=javascript", true, 0},
      {"language=''", true, 0},
      {"language=vbscript", false, 0},
      {"type='' language=vbscript", true, 0},
  };
  for (const Row &r : rows) {
    Page p(std::string("<script id=s ") + r.attrs + ">x</script>");
    ASSERT_EQ(p.start(), 0);
    std::string want = "run s " + std::to_string(r.module) + " http://s.test/dir/page.html x";
    bool ran = false;
    for (const std::string &l : log_lines) ran |= l.rfind(want, 0) == 0;
    EXPECT_EQ(ran, r.runs) << r.attrs;
  }
}

TEST(ScriptHooks, StartPassOrderAndLoadEvents) {
  answers["http://s.test/dir/d.js"] = {200, "content-type: text/javascript", "D"};
  Page p(
      "<script id=i1>one</script><script id=d defer src=d.js></script><script id=i2>two</script>"
      "<script id=plain type=text/plain>p</script><script id=json type=application/json>{}</script>"
      "<script id=up type='  TEXT/JAVASCRIPT '>up</script><script id=lang language=javascript>lang</script>"
      "<script id=m type=module nomodule>mod</script><script id=nm nomodule>no</script>"
      "<script id=empty></script><template><script id=t>tpl</script></template>");
  ASSERT_EQ(p.start(), 0);
  const std::vector<std::string> want = {
      "create http://s.test/dir/page.html",
      "run i1 0 http://s.test/dir/page.html one (current)",
      "run i2 0 http://s.test/dir/page.html two (current)",
      "run up 0 http://s.test/dir/page.html up (current)",
      "run lang 0 http://s.test/dir/page.html lang (current)",
      "event readystatechange document",
      "run d 0 http://s.test/dir/d.js D (current)",
      "event load d",
      "run m 1 http://s.test/dir/page.html mod",
      "event DOMContentLoaded document",
      "event load window",
  };
  EXPECT_EQ(log_lines, want);
  EXPECT_EQ(velt_script_current(p.doc), nullptr) << "outside any run";
  EXPECT_EQ(p.start(), -1) << "a second start";
  EXPECT_EQ(creates, 1);
  EXPECT_EQ(velt_script_tick(p.doc), 25);
  event_answer = 1;
  ScriptEvent ev{};
  ev.type = "click";
  EXPECT_EQ(velt_script_event(p.doc, p.by_id("i1"), &ev), 1);
  event_answer = 0;
  EXPECT_EQ(velt_script_event(p.doc, nullptr, &ev), 0);
  velt_script_stop(p.doc);
  EXPECT_EQ(destroys, 1);
  EXPECT_EQ(velt_script_tick(p.doc), -1);
  EXPECT_EQ(velt_script_event(p.doc, nullptr, &ev), 0);
}

TEST(ScriptHooks, ExternalAnswersAndTheirDecoding) {
  answers["http://s.test/dir/404.js"] = {404, "content-type: text/javascript", "bad"};
  answers["http://s.test/dir/png.js"] = {200, "content-type: image/png", "img"};
  answers["http://s.test/dir/csv.js"] = {200, "content-type: text/csv; charset=utf-8", "a,b"};
  answers["http://s.test/dir/u16.js"] = {200, "content-type: text/javascript", std::string("\xff\xfe" "a\0\xe9\0", 6)};
  answers["http://s.test/dir/l2.js"] = {200, "Content-Type: text/javascript; charset=iso-8859-2", "\xb1"};
  answers["http://s.test/base/b.js"] = {200, "", "B"};
  Page p(
      "<script id=e404 src=404.js></script><script id=png src=png.js></script>"
      "<script id=csv src=csv.js></script><script id=u16 src=u16.js></script>"
      "<script id=l2 src=l2.js></script><script id=none src=missing.js></script><script id=blank src=''></script>");
  ASSERT_EQ(p.start(), 0);
  const std::vector<std::string> want = {
      "create http://s.test/dir/page.html",
      "event error e404",
      "event error png",
      "event error csv",
      "run u16 0 http://s.test/dir/u16.js a\xc3\xa9 (current)",
      "event load u16",
      "run l2 0 http://s.test/dir/l2.js \xc4\x85 (current)",
      "event load l2",
      "event error none",
      "event error blank",
      "event readystatechange document",
      "event DOMContentLoaded document",
      "event load window",
  };
  EXPECT_EQ(log_lines, want);
  ASSERT_EQ(fetches.size(), 6u);
  for (const std::string &f : fetches)
    EXPECT_NE(f.find(" page=http://s.test/dir/page.html flags=262/262"), std::string::npos) << f;

  Page b("<base href=/base/><script src=b.js></script>");
  ASSERT_EQ(b.start(), 0);
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0].rfind("http://s.test/base/b.js ", 0), 0u) << "resolved against the document base";
}

TEST(ScriptHooks, ScriptsInsertedAfterTheStart) {
  Page p("<body>");
  ASSERT_EQ(p.start(), 0);
  int32_t n = 0;
  Node **found = velt_query(p.doc, "body", 1, &n);
  Node *body = found[0];
  free(found);
  Node *s = velt_element_new(p.doc, VELT_NS_HTML, "script");
  velt_element_set_attr(s, "id", "late");
  velt_element_set_attr(s, "defer", "");
  velt_node_append(s, velt_text_new(p.doc, "late", 4));
  EXPECT_EQ(velt_script_element(s), 0) << "not connected";
  velt_node_append(body, s);
  log_lines.clear();
  EXPECT_EQ(velt_script_element(s), 1);
  EXPECT_EQ(velt_script_element(s), 0);
  EXPECT_EQ(log_lines, std::vector<std::string>{"run late 0 http://s.test/dir/page.html late (current)"});
  Node *skipped = velt_element_new(p.doc, VELT_NS_HTML, "script");
  velt_node_append(skipped, velt_text_new(p.doc, "skip", 4));
  velt_node_append(body, skipped);
  velt_script_skip(skipped);
  EXPECT_EQ(velt_script_element(skipped), 0);
  Node *div = velt_element_new(p.doc, VELT_NS_HTML, "div");
  velt_node_append(body, div);
  EXPECT_EQ(velt_script_element(div), 0);
}

TEST(ScriptHooks, StopFromInsideARun) {
  Page p("<script id=a>a</script><script id=b>b</script><script id=d defer src=d.js></script>");
  on_run = [](Node *doc, Node *) { velt_script_stop(doc); };
  ASSERT_EQ(p.start(), 0);
  const std::vector<std::string> want = {"create http://s.test/dir/page.html",
                                         "run a 0 http://s.test/dir/page.html a (current)", "destroy"};
  EXPECT_EQ(log_lines, want);
  EXPECT_EQ(destroys, 1);
  EXPECT_EQ(velt_script_tick(p.doc), -1);
  on_run = nullptr;
}

TEST(ScriptHooks, RunFreesALaterScript) {
  Page p("<script id=a>a</script><script id=b>b</script><script id=c>c</script>");
  on_run = [](Node *doc, Node *script) {
    if (strcmp(velt_element_get_attr(script, "id"), "a") != 0) return;
    int32_t n = 0;
    Node **found = velt_query(doc, "#b", 1, &n);
    velt_node_free(found[0]);
    free(found);
  };
  ASSERT_EQ(p.start(), 0);
  on_run = nullptr;
  const std::vector<std::string> want = {
      "create http://s.test/dir/page.html",
      "run a 0 http://s.test/dir/page.html a (current)",
      "run c 0 http://s.test/dir/page.html c (current)",
      "event readystatechange document",
      "event DOMContentLoaded document",
      "event load window",
  };
  EXPECT_EQ(log_lines, want);
}

TEST(ScriptHooks, ReleasingTheDocumentStopsTheInstance) {
  {
    Page p("<script>a</script>");
    ASSERT_EQ(p.start(), 0);
  }
  EXPECT_EQ(destroys, 1);
}

}  // namespace
