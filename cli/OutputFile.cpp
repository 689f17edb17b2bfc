#include "cli/OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "cli/CliSupport.h"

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
  const std::string name = MakePrivateTemporary("stdout");
  if (name.empty()) {
    std::fprintf(stderr, "kavenor-cli %s: cannot make a temporary file for standard output\n", command);
    return false;
  }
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
  const bool ok = fd >= 0 && CopyDescriptor(fd, STDOUT_FILENO);
  if (fd >= 0) ::close(fd);
  if (!ok) std::fprintf(stderr, "kavenor-cli %s: writing standard output failed\n", command);
  return ok;
}

}  // namespace kavenor::cli
