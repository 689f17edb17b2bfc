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
// written before an error stopped it (n when all went in). When it stops
// short, errno tells why (EIO when the system gave no reason).
int64_t WriteAllAt(int fd, const void* data, int64_t n, int64_t offset);

// Why a file could not be made, written or forced to the disk, in the words
// the user reads (Russian, UTF-8, lower case, no full stop): "нет места на
// диске" for ENOSPC, "ошибка ввода-вывода" for EIO, and so on. The one table of
// these texts; an errno it does not know gets "ошибка записи (код N)".
const char* FileErrorReason(int errnoValue);
