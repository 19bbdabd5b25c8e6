// Benchmark corpora: every file with a suffix below a folder, read once.
#pragma once

#include <chrono>
#include <string>
#include <vector>

struct CorpusFile {
  std::string path;
  std::string bytes;
};

// Files below dir (recursively) whose names end with suffix, sorted by path.
std::vector<CorpusFile> corpus_load(const std::string &dir, const std::string &suffix);
// How many times a file is parsed per round: large files ten times over.
int corpus_repeats(const CorpusFile &file);
size_t corpus_bytes(const std::vector<CorpusFile> &files);
// The largest file (files must not be empty).
const CorpusFile &corpus_largest(const std::vector<CorpusFile> &files);

// Heap in use now (mallinfo2), for growth across one parse.
size_t heap_in_use();

using BenchClock = std::chrono::steady_clock;
double seconds_since(BenchClock::time_point start);
