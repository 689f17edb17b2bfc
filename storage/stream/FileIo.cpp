/*
 * Loops over write(2) and pwrite(2) until the whole buffer is in, repeating calls that a signal
 * interrupted before they transferred anything.
 */
#include "storage/stream/FileIo.h"

#include <unistd.h>

#include <cerrno>

bool WriteAll(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

int64_t WriteAllAt(int fd, const void* data, int64_t n, int64_t offset) {
  const auto* p = static_cast<const uint8_t*>(data);
  int64_t done = 0;
  while (done < n) {
    const ssize_t w = ::pwrite(fd, p + done, static_cast<size_t>(n - done), static_cast<off_t>(offset + done));
    if (w < 0 && errno == EINTR) continue;
    // A result of 0 ends the loop too, since retrying could spin forever; bytes already written
    // still count.
    if (w <= 0) break;
    done += w;
  }
  return done;
}
