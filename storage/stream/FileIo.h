// Writing whole buffers to a file descriptor: write(2) and pwrite(2) may take
// fewer bytes than asked or be interrupted by a signal, and every writer of the
// project must go on until all bytes are in or a real error stops it. Any
// thread; the descriptor is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes the n bytes at the file position: true when all went in, false on an
// error (errno tells which) or when the file takes no more.
bool WriteAll(int fd, const void* data, size_t n);

// Writes the n bytes at `offset` without moving the file position: the count
// written before an error stopped it (n when all went in).
int64_t WriteAllAt(int fd, const void* data, int64_t n, int64_t offset);
