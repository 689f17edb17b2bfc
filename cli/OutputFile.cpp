#include "cli/OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace kavenor::cli {

OutputFile::~OutputFile() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool OutputFile::Resolve(const std::string& file, const char* command) {
  if (file != "-") {
    path_ = shown_ = file;
    return true;
  }
  shown_ = "standard output";
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/kavenor-stdout-XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    std::fprintf(stderr, "kavenor-cli %s: cannot make a temporary file for standard output\n", command);
    return false;
  }
  ::close(fd);
  path_ = temporary_ = name;
  return true;
}

bool OutputFile::Deliver(const char* command) {
  if (temporary_.empty()) return true;
  // Anything the C library holds for standard output goes first.
  std::fflush(stdout);
  // A reader that stops early (head, a closed pipe) is told as a failed write
  // rather than killing the command before the temporary file is removed.
  std::signal(SIGPIPE, SIG_IGN);
  const int fd = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = fd >= 0;
  char buffer[1 << 16];
  while (ok) {
    const ssize_t got = ::read(fd, buffer, sizeof(buffer));
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    for (ssize_t done = 0; ok && done < got;) {
      const ssize_t put = ::write(STDOUT_FILENO, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) ok = false;
      else done += put;
    }
  }
  if (fd >= 0) ::close(fd);
  if (!ok) std::fprintf(stderr, "kavenor-cli %s: writing standard output failed\n", command);
  return ok;
}

}  // namespace kavenor::cli
