// HTML input: encoding detection and decoding to UTF-8, the tokenizer and
// the parser record it shares with the tree builder.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "document/buf.h"
#include "document/tags.h"
#include "velt.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Encodings -------------------------------------------------------------

// windows-1252 bytes 0x80-0x9F (the WHATWG index; unassigned bytes map to
// themselves).
VELT_EXPORT extern const uint16_t cp1252_c1[32];
// ISO-8859-2 bytes 0xA0-0xFF.
extern const uint16_t iso8859_2_high[96];

// Canonical name (constant) of a label, null when unknown: ASCII white space
// trimmed, 1 to 31 bytes left, compared ASCII case-insensitively.
const char *charset_lookup(const char *label, size_t len);
// The encoding of a page (constant, never null): BOM, transport label (may be
// null), prescan of the first 1024 bytes, UTF-8 check of the first 64 KiB.
// *bom_len gets 0, 2 or 3.
const char *charset_sniff(const char *bytes, size_t n, const char *label, int *bom_len);
// Empties out, then fills it with the bytes decoded to UTF-8 in the named
// encoding, CR LF and CR turned into LF. Pass the bytes behind the BOM.
void charset_decode(const char *name, const char *bytes, size_t n, Buf *out);
// 1 when the bytes are valid UTF-8 without a CR, which charset_decode gives
// back unchanged; else 0.
int charset_utf8_as_is(const char *bytes, size_t n);

// ---- Tokenizer ---------------------------------------------------------------

// Tokenizer states, in the order of the HTML standard's list.
// clang-format off
enum {
  TS_DATA, TS_RCDATA, TS_RAWTEXT, TS_SCRIPT_DATA, TS_PLAINTEXT,
  TS_TAG_OPEN, TS_END_TAG_OPEN, TS_TAG_NAME,
  TS_RCDATA_LT, TS_RCDATA_END_TAG_OPEN, TS_RCDATA_END_TAG_NAME,
  TS_RAWTEXT_LT, TS_RAWTEXT_END_TAG_OPEN, TS_RAWTEXT_END_TAG_NAME,
  TS_SCRIPT_LT, TS_SCRIPT_END_TAG_OPEN, TS_SCRIPT_END_TAG_NAME,
  TS_SCRIPT_ESCAPE_START, TS_SCRIPT_ESCAPE_START_DASH,
  TS_SCRIPT_ESCAPED, TS_SCRIPT_ESCAPED_DASH, TS_SCRIPT_ESCAPED_DASH_DASH,
  TS_SCRIPT_ESCAPED_LT, TS_SCRIPT_ESCAPED_END_TAG_OPEN, TS_SCRIPT_ESCAPED_END_TAG_NAME,
  TS_SCRIPT_DOUBLE_ESCAPE_START, TS_SCRIPT_DOUBLE_ESCAPED, TS_SCRIPT_DOUBLE_ESCAPED_DASH,
  TS_SCRIPT_DOUBLE_ESCAPED_DASH_DASH, TS_SCRIPT_DOUBLE_ESCAPED_LT, TS_SCRIPT_DOUBLE_ESCAPE_END,
  TS_BEFORE_ATTR_NAME, TS_ATTR_NAME, TS_AFTER_ATTR_NAME, TS_BEFORE_ATTR_VALUE,
  TS_ATTR_VALUE_DQ, TS_ATTR_VALUE_SQ, TS_ATTR_VALUE_UNQUOTED, TS_AFTER_ATTR_VALUE_QUOTED,
  TS_SELF_CLOSING_START_TAG, TS_BOGUS_COMMENT, TS_MARKUP_DECLARATION_OPEN,
  TS_COMMENT_START, TS_COMMENT_START_DASH, TS_COMMENT, TS_COMMENT_LT, TS_COMMENT_LT_BANG,
  TS_COMMENT_LT_BANG_DASH, TS_COMMENT_LT_BANG_DASH_DASH, TS_COMMENT_END_DASH, TS_COMMENT_END,
  TS_COMMENT_END_BANG,
  TS_DOCTYPE, TS_BEFORE_DOCTYPE_NAME, TS_DOCTYPE_NAME, TS_AFTER_DOCTYPE_NAME,
  TS_AFTER_DOCTYPE_PUBLIC_KEYWORD, TS_BEFORE_DOCTYPE_PUBLIC_ID, TS_DOCTYPE_PUBLIC_ID_DQ,
  TS_DOCTYPE_PUBLIC_ID_SQ, TS_AFTER_DOCTYPE_PUBLIC_ID, TS_BETWEEN_DOCTYPE_PUBLIC_AND_SYSTEM,
  TS_AFTER_DOCTYPE_SYSTEM_KEYWORD, TS_BEFORE_DOCTYPE_SYSTEM_ID, TS_DOCTYPE_SYSTEM_ID_DQ,
  TS_DOCTYPE_SYSTEM_ID_SQ, TS_AFTER_DOCTYPE_SYSTEM_ID, TS_BOGUS_DOCTYPE,
  TS_CDATA_SECTION, TS_CDATA_SECTION_BRACKET, TS_CDATA_SECTION_END,
  TS_COUNT
};
// clang-format on

enum { TOKEN_DOCTYPE, TOKEN_START_TAG, TOKEN_END_TAG, TOKEN_COMMENT, TOKEN_CHARACTERS, TOKEN_EOF };

typedef struct HtmlAttr {
  Buf name;
  Buf value;
} HtmlAttr;

// The token being built; its buffers are reset, not freed, between tokens.
typedef struct HtmlToken {
  int32_t type;  // TOKEN_*
  int32_t tag;   // tag table index of a tag's name, 0 when unknown
  Buf name;      // tag or DOCTYPE name
  Buf data;      // comment text
  Buf public_id;
  Buf system_id;
  uint8_t has_name;
  uint8_t has_public;
  uint8_t has_system;
  uint8_t force_quirks;
  uint8_t self_closing;
  HtmlAttr *attrs;  // owned; entries past count keep their storage for reuse
  int32_t attr_count;
  int32_t attr_cap;  // 8 at first, doubling
  const char *text;  // characters: borrowed, valid until the next token
  uint64_t text_len;
} HtmlToken;

typedef struct HtmlParser HtmlParser;
typedef struct AttrIndex AttrIndex;

// Takes the tokens in place of the tree builder (tests, velt-dump).
typedef struct HtmlTokenSink {
  void (*token)(void *user, HtmlParser *parser, HtmlToken *token);
  int (*cdata_allowed)(void *user, HtmlParser *parser);  // null: never
  void *user;
} HtmlTokenSink;

// Zero-filled by its creator, then given input and state.
struct HtmlParser {
  const char *input;  // decoded UTF-8, borrowed
  uint64_t input_len;
  uint64_t pos;  // may stand one past the end after reading the end of file
  int32_t state;
  HtmlToken token;
  HtmlAttr *attr;  // attribute being written: a token entry or &scratch
  HtmlAttr scratch;
  Buf pending;     // characters not yet handed over
  Buf temp;        // the standard's temporary buffer
  Buf last_start;  // name of the last start tag emitted
  int32_t done;
  const HtmlTokenSink *sink;  // null: tokens go to tree_token
  AttrIndex *attr_index;      // owned; names of a tag with many attributes
  // Pending characters that are still a slice of the input, not yet copied
  // into pending (which stays empty while there is one).
  uint64_t slice_from, slice_len;
  // Tree builder.
  Node *document;  // the document being built, owner of every new node
  Node *context;   // the fragment case's context element, else null
  int32_t mode, original_mode;
  Node **open;  // stack of open elements: 32 at first, doubling
  int32_t open_count, open_cap;
  int32_t open_counts[TAG_COUNT];  // HTML elements of each tag on the stack
  Node **formatting;  // active formatting elements, null = marker: 16, doubling
  int32_t formatting_count, formatting_cap;
  int32_t *template_modes;  // 8 at first, doubling
  int32_t template_count, template_cap;
  Node *head, *form;
  int32_t scripting;
  int32_t frameset_ok;  // 1 = ok
  int32_t foster_parenting;
  int32_t ignore_lf;
  Node **orphans;  // each listed once: 8 at first, doubling
  int32_t orphan_count, orphan_cap;
  Node **shadow_pairs;  // {template, shadow root} pairs
  int32_t shadow_count, shadow_cap;  // in pointers
  Buf table_text;  // pending table characters
  int32_t table_text_dirty;  // they hold non-whitespace
};

// Runs the state machine from pos and state to the end-of-file token.
void tokenize(HtmlParser *parser);
// Frees every tokenizer buffer.
void tokenizer_free(HtmlParser *parser);

// The named character reference table, sorted by the bytes of the name.
typedef struct NamedRef {
  const char *name;  // with or without the final ";"
  const char *text;  // expansion in UTF-8
} NamedRef;
extern const NamedRef named_refs[];
extern const size_t named_ref_count;
// Expansion of the name of len bytes, null when it is not in the table.
const char *named_ref_lookup(const char *name, size_t len);

// Tree builder entries.
void tree_token(HtmlParser *parser, HtmlToken *token);
int tree_cdata_allowed(HtmlParser *parser);
// Frees the parentless orphans and every tree-builder buffer.
void tree_free(HtmlParser *parser);

// The parse driver over a parser with document, mode and state set: decodes
// the bytes (setting the document's charset unless fragment), tokenizes to
// the end and frees everything but the tree.
void html_drive(HtmlParser *parser, const char *bytes, size_t n, const ParseOptions *options,
                int fragment);

#ifdef __cplusplus
}
#endif
