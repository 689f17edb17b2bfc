// What the fuzz targets share: a broken property aborts (the fuzzer's crash
// report), and the readers that take a path get the input through one scratch
// file per process. Header-only; a target runs on one thread.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzzsupport {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

// A new empty file "STEM-XXXXXX" under $TMPDIR (else /tmp). Should it not be
// created, the unfilled pattern comes back and storing into it fails later.
// The scratch files of this process, removed when it ends: a replay of the
// corpus under ctest runs every target many times and must leave nothing in
// the temporary folder.
struct ScratchFiles {
  std::vector<std::string> paths;
  ~ScratchFiles() {
    for (const std::string& p : paths) ::unlink(p.c_str());
  }
};

inline ScratchFiles& Scratch() {
  static ScratchFiles files;
  return files;
}

inline std::string MakeScratchFile(const char* stem) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/" + stem + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkstemp(buffer.data());
  if (fd >= 0) {
    ::close(fd);
    Scratch().paths.emplace_back(buffer.data());
  }
  return std::string(buffer.data());
}

// The bytes as the whole of the file at `path`. False when they are not all there.
inline bool Store(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace fuzzsupport
