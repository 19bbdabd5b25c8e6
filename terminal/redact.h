// Masking of keys, tokens and passwords in text handed to agents, and the
// check on texts proposed for a pane.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct Redacted {
  std::string text;
  int count = 0;  // replacements made
};

// The eight masking rules, each on the result of the one before.
Redacted redact_secrets(std::string_view text);

// None when the text may be sent to a pane, else the words of the refusal.
std::optional<std::string> send_text_check(std::optional<std::string_view> text);
