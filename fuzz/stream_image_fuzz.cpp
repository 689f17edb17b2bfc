// Loads arbitrary bytes as a stored memory-stream image, with unpacking. An image
// that loads must survive being stored again (packed when that pays) and reloaded.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "storage/stream/MStream.h"

// A declared size must never become a huge allocation.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=256"; }

namespace {

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t w = write(fd, data, size);
    if (w <= 0) return false;
    data += w;
    size -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

namespace {

void LoadAndRoundTrip(const uint8_t* data, size_t size) {
  const int fd = memfd_create("image", 0);
  if (fd < 0) return;
  if ((size == 0 || WriteAll(fd, data, size)) && lseek(fd, 0, SEEK_SET) == 0) {
    MStream loaded;
    if (loaded.LoadImage(fd, true)) {
      if (loaded.Position() != 0 || loaded.Mark() != MStream::kImagePlain) std::abort();
      const int64_t n = loaded.Size();
      std::vector<uint8_t> copy(loaded.Data(), loaded.Data() + n);
      const int again = memfd_create("again", 0);
      if (again >= 0) {
        if (!loaded.SaveImage(again, true)) std::abort();
        MStream reloaded;
        if (lseek(again, 0, SEEK_SET) != 0 || !reloaded.LoadImage(again, true)) std::abort();
        if (reloaded.Size() != n || (n > 0 && std::memcmp(reloaded.Data(), copy.data(), copy.size()) != 0))
          std::abort();
        close(again);
      }
    }
  }
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LoadAndRoundTrip(data, size);
  // Most mutations of a packed image only break its checksum; mend it so the
  // decompressor sees them too.
  if (size >= 16 && data[0] == 0xD2 && data[1] == 0x04 && data[2] == 0 && data[3] == 0) {
    std::vector<uint8_t> mended(data, data + size);
    uint32_t sum = 0;
    for (size_t i = 16; i < size; ++i) sum += mended[i];
    for (int i = 0; i < 4; ++i) mended[12 + i] = static_cast<uint8_t>(sum >> (8 * i));
    LoadAndRoundTrip(mended.data(), mended.size());
  }
  return 0;
}
