// The HTTP response reader over arbitrary bytes: it must end the same way
// whether the bytes arrive at once or in pieces, never hold more than its
// limits, and never show a body it did not complete.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/HttpResponse.h"

namespace {

void Check(const MHttpResponseReader& r, const HttpLimits& limits) {
  if (r.Body().size() > static_cast<size_t>(limits.maxBodyBytes)) std::abort();
  if (r.GetState() == MHttpResponseReader::State::kFailed && !r.Body().empty()) std::abort();
  if (r.HeadersReceived() && r.Headers().empty()) std::abort();
  if (r.GetState() != MHttpResponseReader::State::kHead && !r.HeadersReceived() &&
      r.GetState() != MHttpResponseReader::State::kFailed)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  HttpLimits limits;
  limits.maxHeadBytes = 512;
  limits.maxBodyBytes = 4096;
  limits.maxChunkLineBytes = 32;
  // The first byte sets the piece size, the second whether the peer closes
  // in an orderly way at the end.
  const size_t piece = 1 + data[0] % 17;
  const bool orderly = (data[1] & 1) != 0;
  data += 2;
  size -= 2;

  MHttpResponseReader whole(limits);
  whole.Feed(data, size);
  Check(whole, limits);
  MHttpResponseReader pieces(limits);
  for (size_t at = 0; at < size; at += piece) {
    pieces.Feed(data + at, size - at < piece ? size - at : piece);
    Check(pieces, limits);
  }
  if (whole.GetState() != pieces.GetState() || whole.Body() != pieces.Body() ||
      whole.Surplus() != pieces.Surplus() || whole.Headers().size() != pieces.Headers().size())
    std::abort();
  (void)whole.KeepAlive();
  whole.Close(orderly);
  pieces.Close(orderly);
  Check(whole, limits);
  if (whole.GetState() != pieces.GetState() || whole.Body() != pieces.Body()) std::abort();
  if (whole.GetState() == MHttpResponseReader::State::kBody ||
      whole.GetState() == MHttpResponseReader::State::kHead)
    std::abort();  // a closed connection always settles the exchange
  return 0;
}
