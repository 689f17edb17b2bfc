#include "storage/stream/FileIo.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

bool WriteAll(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w == 0) errno = EIO;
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
    if (w == 0) errno = EIO;
    if (w <= 0) break;
    done += w;
  }
  return done;
}

const char* FileErrorReason(int errnoValue) {
  struct Reason {
    int errnoValue;
    const char* text;
  };
  static const Reason kReasons[] = {
      {ENOSPC, "нет места на диске"},
      {EDQUOT, "исчерпана дисковая квота"},
      {EFBIG, "превышен допустимый размер файла"},
      {EIO, "ошибка ввода-вывода"},
      {EACCES, "нет доступа к файлу"},
      {EPERM, "нет доступа к файлу"},
      {EROFS, "диск защищён от записи"},
      {ENOENT, "папка не найдена"},
      {ENOTDIR, "папка не найдена"},
      {EISDIR, "это папка, а не файл"},
      {ENAMETOOLONG, "слишком длинное имя файла"},
      {EINVAL, "недопустимое имя файла"},
      {EWOULDBLOCK, "файл занят другой программой"},
      {ENODEV, "диск недоступен"},
      {ENXIO, "диск недоступен"},
      {ESTALE, "диск недоступен"},
      {ENOTCONN, "диск недоступен"},
      {EMFILE, "открыто слишком много файлов"},
      {ENFILE, "открыто слишком много файлов"},
      {ENOMEM, "не хватает памяти"},
  };
  for (const Reason& r : kReasons) {
    if (r.errnoValue == errnoValue) return r.text;
  }
  // Each thread has its own copy: the text stays valid until that thread's
  // next unknown code.
  static thread_local char unknown[64];
  std::snprintf(unknown, sizeof unknown, "ошибка записи (код %d)", errnoValue);
  return unknown;
}
