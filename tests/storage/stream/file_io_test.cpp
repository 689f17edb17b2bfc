// The shared little-endian fields and whole-buffer writes.
#include "storage/stream/FileIo.h"
#include "storage/stream/LittleEndian.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Checks both directions, value to bytes and back. The 16-bit functions use the low half of the
// same value, which in this byte order is the first two bytes.
TEST(LittleEndian, FieldsWhateverTheTopBits) {
  const struct {
    uint32_t value;
    uint8_t bytes[4];
  } cases[] = {
      {0x00000000u, {0x00, 0x00, 0x00, 0x00}},
      {0x04030201u, {0x01, 0x02, 0x03, 0x04}},
      {0x80FF7F01u, {0x01, 0x7F, 0xFF, 0x80}},  // high bits must not sign-extend
      {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    uint8_t out[4] = {};
    PutLE32(out, c.value);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(c.bytes, c.bytes + 4)) << c.value;
    EXPECT_EQ(GetLE32(c.bytes), c.value);
    const uint16_t low = static_cast<uint16_t>(c.value);
    PutLE16(out, low);
    EXPECT_EQ(out[0], c.bytes[0]);
    EXPECT_EQ(out[1], c.bytes[1]);
    EXPECT_EQ(GetLE16(c.bytes), low);
  }
}

TEST(FileIo, WholeBuffersGoInOrTheFailureIsReported) {
  char name[] = "/tmp/kavenor-fileio-XXXXXX";
  // mkstemp writes the final name into the array, so it cannot be a string literal.
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  // Larger than a pipe or a single write may take at once.
  std::string text(3 << 20, 'x');
  // Letters scattered through the x's make a lost, repeated or shifted piece visible in the
  // comparison.
  for (size_t i = 0; i < text.size(); i += 4099) text[i] = static_cast<char>('a' + i % 26);
  ASSERT_TRUE(WriteAll(fd, text.data(), text.size()));
  // Writes at a given offset and returns the number of bytes written; the position after the big
  // write must stay at the end, which lseek checks below.
  ASSERT_EQ(WriteAllAt(fd, "HEAD", 4, 0), 4);
  text.replace(0, 4, "HEAD");
  std::string back(text.size(), '\0');
  ASSERT_EQ(pread(fd, back.data(), back.size(), 0), static_cast<ssize_t>(back.size()));
  EXPECT_TRUE(back == text);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(text.size())) << "WriteAllAt keeps the position";
  close(fd);
  unlink(name);

  EXPECT_TRUE(WriteAll(-1, "", 0));  // nothing to write is no failure
  EXPECT_FALSE(WriteAll(-1, "x", 1));
  // A failure shows as a count of 0, not as a negative number.
  EXPECT_EQ(WriteAllAt(-1, "x", 1, 0), 0);
  const int full = open("/dev/full", O_WRONLY);
  // The device is not present on all systems; without it this check is skipped.
  if (full >= 0) {
    EXPECT_FALSE(WriteAll(full, text.data(), 100));  // no space left
    close(full);
  }
}

}  // namespace
