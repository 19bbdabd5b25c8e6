// The operations the package tools recorded, read from "zem activity" or
// "zem history NAME" in a worker thread.
#pragma once

#include <glib.h>

#include <cstdint>
#include <string>

struct HistoryEntry {
  char *day;     // first field
  char *time;    // second field
  char *action;  // "Installed", "Upgraded"... or the tool's own word
  char *package;
};

// The table's label (the action itself when unknown, "" for none) and icon
// (null when unknown).
const char *history_action_label(const char *action);
const char *history_action_icon(const char *action);
// "%s  %s" of the first two fields.
std::string history_date_text(const HistoryEntry *entry);

// The entries of the tool's output, newest (last line) first; a GPtrArray of
// HistoryEntry that frees them.
GPtrArray *history_parse(const char *output, gsize length);
// Runs the tool and parses its answer; null when it cannot run or fails.
GPtrArray *history_thread(const char *name, int32_t lines);

// The list (or null) is freed after the callback returns.
using HistoryDoneFunc = void (*)(GPtrArray *entries, gpointer user_data);
// name null: every package. An invalid name answers at once with no list.
void history_load_async(const char *name, int32_t lines, HistoryDoneFunc done, gpointer user_data);
