// Incremental reader of one HTTP/1.1 response: bytes in as they arrive, status
// line, header lines and body out. Pure (no sockets, no clock, no threads), so
// it is tested and fuzzed on bytes alone. Not thread-safe: the owner serialises.
//
// Framing: a chunked Transfer-Encoding wins over Content-Length; otherwise the
// body is Content-Length bytes; otherwise it ends when the peer closes. Every
// size the peer announces or sends is bounded by HttpLimits, and anything it
// cannot frame (no "HTTP/" status line, bad or conflicting lengths, bad chunk
// framing, a connection lost mid-body) ends in kFailed, never in a truncated
// body that looks complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/MString.h"

struct HttpLimits {
  // Status line and header lines with their CR LFs; chunk trailers count too.
  int maxHeadBytes = 64 * 1024;
  int maxBodyBytes = 16 * 1024 * 1024;
  // A chunk-size line with its extensions.
  int maxChunkLineBytes = 1024;
};

enum class HttpFraming { kUnknown, kLength, kChunked, kClose };

class MHttpResponseReader {
public:
  enum class State { kHead, kBody, kComplete, kFailed };

  explicit MHttpResponseReader(const HttpLimits& limits = HttpLimits());

  // Forgets everything and waits for a new response head.
  void Reset();
  void SetLimits(const HttpLimits& limits) { limits_ = limits; }

  // Takes received bytes. Bytes arriving after the response is complete are
  // dropped and noted (Surplus); in kFailed everything is dropped.
  State Feed(const unsigned char* data, std::size_t size);
  // The connection ended; `orderly` when the peer closed it (not an error or a
  // reset). Completes a close-delimited body, fails an unfinished one.
  State Close(bool orderly);

  State GetState() const { return state_; }
  bool HeadersReceived() const { return headersReceived_; }
  bool Done() const { return state_ == State::kComplete || state_ == State::kFailed; }
  // The status line first, then the non-empty header lines, as received.
  const std::vector<MString>& Headers() const { return headers_; }
  // The body bytes (chunk framing removed); whole only in kComplete.
  const std::string& Body() const { return body_; }
  HttpFraming Framing() const { return framing_; }
  // More bytes came after the complete response.
  bool Surplus() const { return surplus_; }
  // The server lets the connection be used for another request: HTTP/1.1
  // without "Connection: close", or HTTP/1.0 with "Connection: keep-alive";
  // a close-delimited body never does.
  bool KeepAlive() const;

  // The value of the first header line named `name` (ASCII case-insensitive),
  // without surrounding blanks; false when there is none.
  static bool FindHeader(const std::vector<MString>& lines, const char* name, std::string* value);

private:
  enum class ChunkStep { kSizeLine, kData, kDataEnd, kTrailer };

  State Fail();
  void ParseHead();
  bool DecideFraming();
  void FeedBody(const unsigned char* data, std::size_t size);
  void FeedChunked(const unsigned char* data, std::size_t size);
  bool ChunkSizeLine(const std::string& line);

  HttpLimits limits_;
  State state_ = State::kHead;
  bool headersReceived_ = false;
  bool surplus_ = false;
  HttpFraming framing_ = HttpFraming::kUnknown;
  std::vector<MString> headers_;
  std::string pending_;          // head bytes, or the current chunk line
  std::size_t headScanFrom_ = 0;  // where the search for the head's end resumes
  std::string body_;
  std::uint64_t contentLength_ = 0;
  ChunkStep chunkStep_ = ChunkStep::kSizeLine;
  std::uint64_t chunkLeft_ = 0;
  std::size_t trailerBytes_ = 0;
};
