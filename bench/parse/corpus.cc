/*
 * Loads benchmark files into memory, so that parsers can be timed without disk access. The repeat
 * count weights the byte total, and callers must apply the same count when they parse. Heap and
 * clock readings serve as before and after pairs.
 */
#include "corpus.h"

#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

std::vector<CorpusFile> corpus_load(const std::string &dir, const std::string &suffix) {
  std::vector<CorpusFile> files;
  std::error_code ec;
  // With the error code nothing is thrown here: a missing folder gives an empty list, and a failed
  // step ends the walk with the files found so far.
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string();
    if (!it->is_regular_file() || !path.ends_with(suffix)) continue;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    files.push_back({path, ss.str()});
  }
  std::sort(files.begin(), files.end(), [](const CorpusFile &a, const CorpusFile &b) { return a.path < b.path; });
  return files;
}

// 65,536 bytes still count once; 65,537 count ten times.
int corpus_repeats(const CorpusFile &file) { return file.bytes.size() > 64 * 1024 ? 10 : 1; }

size_t corpus_bytes(const std::vector<CorpusFile> &files) {
  size_t n = 0;
  for (const CorpusFile &f : files) n += f.bytes.size() * static_cast<size_t>(corpus_repeats(f));
  return n;
}

const CorpusFile &corpus_largest(const std::vector<CorpusFile> &files) {
  const CorpusFile *largest = &files.front();
  for (const CorpusFile &f : files)
    if (f.bytes.size() > largest->bytes.size()) largest = &f;
  return *largest;
}

size_t heap_in_use() { return mallinfo2().uordblks; }

double seconds_since(BenchClock::time_point start) {
  return std::chrono::duration<double>(BenchClock::now() - start).count();
}
