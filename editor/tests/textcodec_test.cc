// Bytes to text: the text test, ISO-8859-1 fallback and CRLF detection.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "files.h"
#include "harness.h"
#include "textcodec.h"

namespace {

// Checks the text decoder on byte strings held in a table, then sends whole files through decode,
// encode and save. The decode rows compare the text and the flags that text_decode puts in a
// TextFormat. In the round trips that same TextFormat carries the file's line ends, encoding and
// byte-order mark on to text_encode, and shell tools write both the input and the file that the
// result must equal.
struct DecodeCase {
  const char *name;
  std::string bytes;
  std::string text;
  bool crlf, latin1;
};

TEST(TextDecode, LineEndsAndEncodings) {
  const DecodeCase cases[] = {
      {"crlf first", "a\r\nb\nc\r\n", "a\nb\nc\n", true, false},
      {"lf first then crlf", "a\nb\r\nc", "a\nb\r\nc", false, false},
      {"no lf", "a\rb", "a\rb", false, false},
      {"lf first byte", "\nb\r\n", "\nb\r\n", false, false},
      {"lone cr kept", "a\r\nb\rc\r\n", "a\nb\rc\n", true, false},
      {"empty", "", "", false, false},
      {"utf-8", "caf\xc3\xa9\n", "caf\xc3\xa9\n", false, false},
      {"latin-1", "caf\xe9\r\n", "caf\xc3\xa9\n", true, true},
      {"byte-order mark not in the text",
       "\xef\xbb\xbf"
       "a\r\nb",
       "a\nb", true, false},
      {"only a byte-order mark", "\xef\xbb\xbf", "", false, false},
  };
  for (const DecodeCase &c : cases) {
    // The first two members start as true, so a value that text_decode left unset would show in
    // the rows that expect false.
    TextFormat f{true, true};
    std::string text;
    GError *error = nullptr;
    ASSERT_TRUE(text_decode(c.bytes.data(), c.bytes.size(), f, text, &error)) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(f.crlf, c.crlf) << c.name;
    EXPECT_EQ(f.latin1, c.latin1) << c.name;
    // The expected flag comes from the input bytes, so a row needs no column for it. It is true
    // even where the mark is the whole input and the text is empty.
    EXPECT_EQ(f.bom, c.bytes.starts_with("\xef\xbb\xbf")) << c.name;
  }
}

TEST(TextDecode, ZeroByteIsNotText) {
  // The length 5 keeps the zero byte and "cd". Built from the literal alone, the string would end
  // at "ab", which is plain text.
  std::string bytes("ab\0cd", 5);
  TextFormat f;
  std::string text;
  GError *error = nullptr;
  EXPECT_FALSE(text_decode(bytes.data(), bytes.size(), f, text, &error));
  // An assertion, since the message is read through this pointer below.
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA));
  EXPECT_STREQ(error->message, "This is not a text file.");
  g_error_free(error);
}

// Files made by outside tools are decoded, encoded again and compared
// with cmp against what those tools say the file must hold.
struct RoundTrip {
  const char *name;
  const char *make;      // shell: writes in
  const char *expected;  // shell: writes want from in
  // Rows with "" test the plain round trip. The euro sign has no ISO-8859-1 form, so it forces the
  // change to UTF-8.
  const char *typed;     // UTF-8 put before the text after decoding
  bool fell_back;
};

TEST(TextEncode, RoundTripsKeepTheFilesOwnBytes) {
  const RoundTrip cases[] = {
      {"crlf first: every line gets CR LF", "printf 'a\\r\\nb\\nc\\r\\n' > in", "unix2dos -q -n in want", "",
       false},
      {"lf first: later CR LF kept", "printf 'a\\nb\\r\\nc\\n' > in", "cp in want", "", false},
      {"lone CR kept", "printf 'a\\r\\nb\\rc\\r\\n' > in", "cp in want", "", false},
      {"no final newline", "printf 'one\\r\\ntwo' > in", "cp in want", "", false},
      {"latin-1", "printf 'caf\\303\\251 na\\303\\257ve\\n' | iconv -f UTF-8 -t ISO-8859-1 > in",
       "cp in want", "", false},
      {"latin-1 crlf", "printf 'caf\\303\\251\\nx\\n' | unix2dos | iconv -f UTF-8 -t ISO-8859-1 > in",
       "cp in want", "", false},
      {"latin-1 plus a euro sign", "printf 'caf\\303\\251\\n' | iconv -f UTF-8 -t ISO-8859-1 > in",
       "{ printf '\\342\\202\\254'; iconv -f ISO-8859-1 -t UTF-8 in; } > want", "\u20ac", true},
      {"utf-8 stays utf-8", "printf '\\342\\202\\254 caf\\303\\251\\n' > in", "cp in want", "", false},
      {"byte-order mark stays first before typed text", "printf '\\357\\273\\277abc\\r\\n' > in",
       "printf '\\357\\273\\277Xabc\\r\\n' > want", "X", false},
      {"no byte-order mark is added", "printf 'abc\\n' > in", "printf '\\303\\251abc\\n' > want", "\u00e9",
       false},
  };
  for (const RoundTrip &c : cases) {
    SCOPED_TRACE(c.name);
    harness::TempDir dir;
    harness::RunOptions o;
    o.cwd = dir.path();
    ASSERT_TRUE(harness::run_program({"sh", "-c", c.make}, o).exited(0));
    // Runs after the make command, because most of these commands read the file in.
    ASSERT_TRUE(harness::run_program({"sh", "-c", c.expected}, o).exited(0));
    auto in = read_file(dir.path() + "/in");
    ASSERT_TRUE(in);
    TextFormat f;
    std::string text;
    ASSERT_TRUE(text_decode(in->data(), in->size(), f, text, nullptr));
    // Copied first, since text_encode may change the format it is given.
    bool was_latin1 = f.latin1;
    // Starts as true, so text_encode must write false itself for the rows without a fallback.
    bool fell_back = true;
    std::string bytes = text_encode(c.typed + text, f, &fell_back);
    EXPECT_EQ(fell_back, c.fell_back);
    // After a fallback the format must say UTF-8, or the next save would try ISO-8859-1 again.
    EXPECT_EQ(f.latin1, was_latin1 && !c.fell_back);
    ASSERT_TRUE(save_file_atomic(dir.path() + "/out", bytes));
    harness::RunResult cmp = harness::run_program({"cmp", "out", "want"}, o);
    EXPECT_TRUE(cmp.exited(0)) << cmp.out;
  }
}

}  // namespace
