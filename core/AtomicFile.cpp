#include "core/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "storage/stream/FileIo.h"

namespace {

const char kMarker[] = ".kavenor-tmp-";
// Room for the marker, the pid and the random part within a name's 255 bytes.
constexpr size_t kMaxNameBytes = 200;

const MAtomicFileCalls kSystemCalls = {::fsync, ::rename};
const MAtomicFileCalls* calls = &kSystemCalls;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RandomHex() {
  static thread_local std::mt19937_64 engine{std::random_device{}() ^ static_cast<uint64_t>(::getpid())};
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(engine()));
  return text;
}

// Whoever writes a file holds it exclusively (CreateFileNew), whoever reads it
// shared (OpenFileRead): true while anyone does, this process included, so
// that an export never replaces the record it is read from. Opening does not
// wait for a FIFO's writer.
bool Held(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return busy;
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool IsProcessAlive(long pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// "Ini.bin.XXXXXX" or "User.ddb.XXXXXX": the name mkstemp gave the settings
// and the database before the temporaries had a name of their own.
bool IsEarlierTemporaryName(const std::string& name) {
  for (const char* base : {"Ini.bin.", "User.ddb."}) {
    const size_t n = std::strlen(base);
    if (name.size() != n + 6 || name.compare(0, n, base) != 0) continue;
    bool random = true;
    for (size_t i = n; i < name.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(name[i]);
      random = random && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    }
    if (random) return true;
  }
  return false;
}

// Removes the file when nobody holds it: a writer keeps its temporary locked
// from creation to rename, so a held one is still being written, whatever its
// name says about the process.
bool RemoveUnheld(int folderFd, const char* name) {
  const int fd = ::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st;
  bool removable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (removable) removable = ::unlinkat(folderFd, name, 0) == 0;
  ::close(fd);
  return removable;
}

}  // namespace

void SetAtomicFileCalls(const MAtomicFileCalls* replacement) {
  calls = replacement != nullptr ? replacement : &kSystemCalls;
}

bool MAtomicFile::Open(const MString& target, Failure* why) {
  Discard();
  step_ = Step::kNone;
  error_ = 0;
  target_ = target.Utf8();
  if (target_.empty() || target_.back() == '/') {
    Fail(Step::kCreate, EINVAL);
    return Explain(why);
  }
  if (Held(target_)) {
    Fail(Step::kCreate, EBUSY);
    return Explain(why);
  }
  const std::string folder = FolderOf(target_);
  RemoveStaleTemporaries(MString::FromUtf8(folder));
  std::string name = NameOf(target_);
  if (name.size() > kMaxNameBytes) name.resize(kMaxNameBytes);
  const std::string prefix =
      (target_.find('/') == std::string::npos ? std::string() : folder + "/") + "." + name + kMarker +
      std::to_string(static_cast<long>(::getpid())) + "-";
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    const std::string candidate = prefix + RandomHex();
    const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      Fail(Step::kCreate, errno);
      return Explain(why);
    }
    fd_ = fd;
    temporary_ = candidate;
  }
  if (fd_ < 0) {
    Fail(Step::kCreate, EEXIST);
    return Explain(why);
  }
  struct stat st;
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 ||
      (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(fd_, st.st_mode & 0777) != 0)) {
    Fail(Step::kCreate, errno);
    Discard();
    return Explain(why);
  }
  return true;
}

bool MAtomicFile::Write(const void* data, size_t n) {
  if (fd_ < 0 || step_ != Step::kNone) return false;
  if (WriteAll(fd_, data, n)) return true;
  Fail(Step::kWrite, errno != 0 ? errno : EIO);
  return false;
}

void MAtomicFile::MarkFailed(int error) { Fail(Step::kWrite, error != 0 ? error : EIO); }

void MAtomicFile::Fail(Step step, int error) {
  if (step_ != Step::kNone) return;  // the first failure is the one that counts
  step_ = step;
  error_ = error;
}

bool MAtomicFile::Commit(Failure* why) {
  if (fd_ < 0) {
    if (step_ == Step::kNone) Fail(Step::kCreate, EBADF);
    return Explain(why);
  }
  if (step_ == Step::kNone && calls->fsync(fd_) != 0) Fail(Step::kSync, errno);
  // Closing reports the errors of delayed writes on some file systems.
  if (::close(fd_) != 0) Fail(Step::kWrite, errno);
  fd_ = -1;
  if (step_ == Step::kNone && calls->rename(temporary_.c_str(), target_.c_str()) != 0) Fail(Step::kRename, errno);
  if (step_ != Step::kNone) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
    return Explain(why);
  }
  temporary_.clear();
  // The rename itself must reach the disk too.
  SyncFolder(FolderOf(target_));
  return true;
}

void MAtomicFile::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

bool MAtomicFile::Explain(Failure* why) const {
  return ::Fail(why, std::string(std::strerror(error_ != 0 ? error_ : EIO)), error_);
}

bool ReplaceFile(const MString& path, const std::function<bool(int fd)>& write, Failure* why) {
  MAtomicFile file;
  if (!file.Open(path, why)) return false;
  if (!write(file.Descriptor())) file.MarkFailed(errno);
  return file.Commit(why);
}

bool IsAtomicTemporaryName(const std::string& name, long* pid) {
  // "." name ".kavenor-tmp-" pid "-" 16 hex digits
  const size_t marker = name.rfind(kMarker);
  if (name.size() < 2 || name[0] != '.' || marker == std::string::npos || marker < 2) return false;
  size_t i = marker + std::strlen(kMarker);
  long value = 0;
  const size_t digits = i;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9' && i - digits < 10) value = value * 10 + (name[i++] - '0');
  if (i == digits || i >= name.size() || name[i] != '-') return false;
  ++i;
  if (name.size() - i != 16) return false;
  for (; i < name.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  if (pid != nullptr) *pid = value;
  return true;
}

int RemoveStaleTemporaries(const MString& folder) {
  std::string name = folder.Utf8();
  if (name.empty()) name = ".";
  DIR* dir = ::opendir(name.c_str());
  if (dir == nullptr) return 0;
  int removed = 0;
  const int folderFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    long pid = 0;
    const std::string file = entry->d_name;
    const bool stale = IsAtomicTemporaryName(file, &pid) ? !IsProcessAlive(pid) : IsEarlierTemporaryName(file);
    if (stale && RemoveUnheld(folderFd, entry->d_name)) ++removed;
  }
  ::closedir(dir);
  return removed;
}
