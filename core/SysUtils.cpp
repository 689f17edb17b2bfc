#include "core/SysUtils.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Opens an existing regular file and takes a shared advisory hold on it. The
// open itself does not wait: a FIFO would block it until a writer came, a
// device might never answer. Anything but a regular file is refused.
int OpenShared(const MString& path, int flags) {
  const std::string name = path.Utf8();
  if (name.empty()) return -1;
  const int fd = ::open(name.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, flags & ~O_ACCMODE) != 0 ||
      ::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return found->pw_dir;
  return std::string();
}

}  // namespace

bool PathExists(const MString& path) {
  MString trimmed = path.Trim();
  // "/" alone names the root and keeps its slash.
  if (trimmed.Length() > 1 && trimmed.At(trimmed.Length() - 1) == u'/')
    trimmed = trimmed.SubStr(0, trimmed.Length() - 1).Trim();
  if (trimmed.IsEmpty()) return false;
  return Exists(trimmed.Utf8());
}

bool IsRegularFile(const MString& path) {
  const std::string name = path.Utf8();
  struct stat st;
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool CreateFolderPath(const MString& path) {
  const std::string name = path.Trim().Utf8();
  if (name.empty()) return false;
  std::string prefix;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string component = name.substr(start, end - start);
    if (start == 0 && component.empty()) {
      prefix = "/";  // absolute path
    } else if (!component.empty()) {
      if (!prefix.empty() && prefix.back() != '/') prefix += '/';
      prefix += component;
      if (!Exists(prefix) && ::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    start = end + 1;
  }
  return true;
}

int CreateFileNew(const MString& path) {
  const std::string name = path.Utf8();
  if (name.empty()) return -1;
  // No O_TRUNC: the file is emptied only once the exclusive hold is ours, so a
  // file that another program is still writing is never destroyed.
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int OpenFileRead(const MString& path) { return OpenShared(path, O_RDONLY); }

int OpenFileReadWrite(const MString& path) { return OpenShared(path, O_RDWR); }

void CloseFile(int fd) {
  if (fd >= 0) ::close(fd);
}

MString SpecialFolder(int /*folderId*/) {
  std::string folder;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is invalid and ignored.
  if (dataHome != nullptr && dataHome[0] == '/') {
    folder = dataHome;
  } else {
    const std::string home = HomeFolder();
    if (home.empty()) return MString();
    folder = home + "/.local/share";
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const MString result = MString::FromUtf8(folder);
  if (!CreateFolderPath(result)) return MString();
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return MString();
  return result;
}

double MicroClock() {
  using Micro = std::chrono::duration<double, std::micro>;
  return std::chrono::duration_cast<Micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
