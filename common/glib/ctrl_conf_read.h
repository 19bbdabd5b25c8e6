// Where ctrl.conf lives and the one key that other programs read from it.
#pragma once

#include <string>

// <home>/<rel>, the home from $HOME (else the password database).
std::string home_path(const std::string &rel);
// The fixed ~/.config/ombel/ctrl.conf.
std::string ctrl_conf_path();
// [sound] control of the file, trimmed, at most 63 characters; "" when none.
std::string ctrl_conf_control(const std::string &path);
