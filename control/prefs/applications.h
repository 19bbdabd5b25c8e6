// applications.conf: the default browser, terminal and editor as shell
// assignments KEY="VALUE", one a line.
#pragma once

#include <string>

// The user's file, else /etc/skel's, else /etc/norvane's; "" when none.
std::string applications_conf_text();
// KEY's value in text (quotes stripped), "" when no line assigns it.
std::string applications_conf_value(const std::string &text, const std::string &key);
// The text with KEY's first line replaced by the assignment, or it appended.
std::string applications_conf_edit(const std::string &text, const std::string &key, const std::string &value);
// Values safe in a shell assignment: ASCII letters, digits, . _ + -.
bool applications_value_ok(const std::string &value);

std::string applications_conf_read(const std::string &key);
// Refuses an unsafe value with a message, else writes the user's file.
bool applications_conf_write(const std::string &key, const std::string &value);
