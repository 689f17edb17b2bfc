#include "net/HttpResponse.h"

#include <algorithm>
#include <cstring>

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerText(std::string s) {
  for (char& c : s) c = LowerAscii(c);
  return s;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string TrimBlanks(const std::string& s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True when the comma-separated list holds `token` (lower case).
bool HasToken(const std::string& list, const char* token) {
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    if (LowerText(TrimBlanks(list.substr(start, comma - start))) == token) return true;
    start = comma + 1;
  }
  return false;
}

}  // namespace

MHttpResponseReader::MHttpResponseReader(const HttpLimits& limits) : limits_(limits) {}

void MHttpResponseReader::Reset() {
  state_ = State::kHead;
  headersReceived_ = false;
  surplus_ = false;
  framing_ = HttpFraming::kUnknown;
  headers_.clear();
  std::string().swap(pending_);
  headScanFrom_ = 0;
  std::string().swap(body_);
  contentLength_ = 0;
  chunkStep_ = ChunkStep::kSizeLine;
  chunkLeft_ = 0;
  trailerBytes_ = 0;
}

MHttpResponseReader::State MHttpResponseReader::Fail() {
  state_ = State::kFailed;
  std::string().swap(pending_);
  std::string().swap(body_);
  return state_;
}

bool MHttpResponseReader::FindHeader(const std::vector<MString>& lines, const char* name, std::string* value) {
  const std::string wanted = LowerText(name);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string line = lines[i].Utf8();
    if (line.size() <= wanted.size() || line[wanted.size()] != ':') continue;
    if (LowerText(line.substr(0, wanted.size())) != wanted) continue;
    if (value != nullptr) *value = TrimBlanks(line.substr(wanted.size() + 1));
    return true;
  }
  return false;
}

bool MHttpResponseReader::KeepAlive() const {
  if (!headersReceived_ || framing_ == HttpFraming::kClose || framing_ == HttpFraming::kUnknown) return false;
  std::string connection;
  const bool hasConnection = FindHeader(headers_, "Connection", &connection);
  const std::string status = headers_.empty() ? std::string() : headers_[0].Utf8();
  if (status.compare(0, 8, "HTTP/1.0") == 0) return hasConnection && HasToken(connection, "keep-alive");
  return !(hasConnection && HasToken(connection, "close"));
}

MHttpResponseReader::State MHttpResponseReader::Feed(const unsigned char* data, std::size_t size) {
  if (data == nullptr || size == 0) return state_;
  switch (state_) {
    case State::kFailed:
      return state_;
    case State::kComplete:
      surplus_ = true;
      return state_;
    case State::kHead:
      pending_.append(reinterpret_cast<const char*>(data), size);
      ParseHead();
      return state_;
    case State::kBody:
      FeedBody(data, size);
      return state_;
  }
  return state_;
}

MHttpResponseReader::State MHttpResponseReader::Close(bool orderly) {
  if (state_ == State::kHead) return Fail();
  if (state_ == State::kBody) {
    if (framing_ == HttpFraming::kClose && orderly) {
      state_ = State::kComplete;
      return state_;
    }
    return Fail();
  }
  return state_;
}

void MHttpResponseReader::ParseHead() {
  // Blank lines before the status line are tolerated (and ignored).
  std::size_t lead = 0;
  while (lead + 1 < pending_.size() && pending_[lead] == '\r' && pending_[lead + 1] == '\n') lead += 2;
  if (lead > 0) {
    pending_.erase(0, lead);
    headScanFrom_ = 0;
  }
  if (pending_.size() == 1 && pending_[0] == '\r') return;  // maybe one more blank line
  // Whatever does not begin like a status line is no HTTP answer; say so at once.
  if (pending_.compare(0, std::min<std::size_t>(5, pending_.size()), "HTTP/", 0,
                       std::min<std::size_t>(5, pending_.size())) != 0) {
    Fail();
    return;
  }
  const std::size_t end = pending_.find("\r\n\r\n", headScanFrom_);
  if (end == std::string::npos) {
    if (pending_.size() > static_cast<std::size_t>(limits_.maxHeadBytes)) {
      Fail();
      return;
    }
    headScanFrom_ = pending_.size() >= 3 ? pending_.size() - 3 : 0;
    return;
  }
  if (end + 4 > static_cast<std::size_t>(limits_.maxHeadBytes) || pending_.size() < 5) {
    Fail();
    return;
  }

  headers_.clear();
  std::size_t start = 0;
  while (start < end) {
    std::size_t stop = pending_.find("\r\n", start);
    if (stop == std::string::npos || stop > end) stop = end;
    if (stop > start) headers_.push_back(MString::FromUtf8(pending_.substr(start, stop - start)));
    start = stop + 2;
  }
  std::string rest = pending_.substr(end + 4);
  std::string().swap(pending_);
  headersReceived_ = true;
  state_ = State::kBody;
  if (!DecideFraming()) {
    Fail();
    return;
  }
  if (framing_ == HttpFraming::kLength && contentLength_ == 0) state_ = State::kComplete;
  if (!rest.empty()) Feed(reinterpret_cast<const unsigned char*>(rest.data()), rest.size());
}

bool MHttpResponseReader::DecideFraming() {
  std::string value;
  if (FindHeader(headers_, "Transfer-Encoding", &value) && LowerText(value) == "chunked") {
    framing_ = HttpFraming::kChunked;
    return true;
  }
  // Every Content-Length line must carry the same plain decimal number: a
  // signed, empty, non-numeric or disagreeing length cannot frame a body.
  bool found = false;
  std::uint64_t length = 0;
  for (std::size_t i = 1; i < headers_.size(); ++i) {
    std::vector<MString> one{MString(), headers_[i]};
    if (!FindHeader(one, "Content-Length", &value)) continue;
    if (value.empty() || value.size() > 18) return false;
    std::uint64_t n = 0;
    for (char c : value) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (found && n != length) return false;
    found = true;
    length = n;
  }
  if (found) {
    if (length > static_cast<std::uint64_t>(limits_.maxBodyBytes)) return false;
    framing_ = HttpFraming::kLength;
    contentLength_ = length;
    return true;
  }
  framing_ = HttpFraming::kClose;
  return true;
}

void MHttpResponseReader::FeedBody(const unsigned char* data, std::size_t size) {
  switch (framing_) {
    case HttpFraming::kLength: {
      const std::size_t need = static_cast<std::size_t>(contentLength_ - body_.size());
      const std::size_t take = std::min(need, size);
      body_.append(reinterpret_cast<const char*>(data), take);
      if (body_.size() == contentLength_) {
        state_ = State::kComplete;
        if (size > take) surplus_ = true;
      }
      return;
    }
    case HttpFraming::kClose:
      if (body_.size() + size > static_cast<std::size_t>(limits_.maxBodyBytes)) {
        Fail();
        return;
      }
      body_.append(reinterpret_cast<const char*>(data), size);
      return;
    case HttpFraming::kChunked:
      FeedChunked(data, size);
      return;
    case HttpFraming::kUnknown:
      Fail();
      return;
  }
}

bool MHttpResponseReader::ChunkSizeLine(const std::string& line) {
  std::size_t i = 0;
  std::uint64_t size = 0;
  while (i < line.size() && HexDigit(line[i]) >= 0) {
    size = size * 16 + static_cast<std::uint64_t>(HexDigit(line[i]));
    if (size > static_cast<std::uint64_t>(limits_.maxBodyBytes)) return false;
    ++i;
  }
  if (i == 0) return false;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i < line.size() && line[i] != ';') return false;  // only extensions may follow
  if (size == 0) {
    chunkStep_ = ChunkStep::kTrailer;
    trailerBytes_ = 0;
    return true;
  }
  if (body_.size() + size > static_cast<std::uint64_t>(limits_.maxBodyBytes)) return false;
  chunkLeft_ = size;
  chunkStep_ = ChunkStep::kData;
  return true;
}

void MHttpResponseReader::FeedChunked(const unsigned char* data, std::size_t size) {
  const char* p = reinterpret_cast<const char*>(data);
  std::size_t i = 0;
  while (i < size) {
    if (state_ == State::kComplete) {
      surplus_ = true;
      return;
    }
    switch (chunkStep_) {
      case ChunkStep::kData: {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(chunkLeft_, size - i));
        body_.append(p + i, take);
        chunkLeft_ -= take;
        i += take;
        if (chunkLeft_ == 0) chunkStep_ = ChunkStep::kDataEnd;
        break;
      }
      case ChunkStep::kDataEnd: {
        pending_.push_back(p[i++]);
        if (pending_.size() == 1 && pending_[0] != '\r') {
          Fail();
          return;
        }
        if (pending_.size() == 2) {
          if (pending_[1] != '\n') {
            Fail();
            return;
          }
          pending_.clear();
          chunkStep_ = ChunkStep::kSizeLine;
        }
        break;
      }
      case ChunkStep::kSizeLine:
      case ChunkStep::kTrailer: {
        const char* nl = static_cast<const char*>(std::memchr(p + i, '\n', size - i));
        const std::size_t stop = nl != nullptr ? static_cast<std::size_t>(nl - p) : size;
        const std::size_t cap = chunkStep_ == ChunkStep::kSizeLine
                                    ? static_cast<std::size_t>(limits_.maxChunkLineBytes)
                                    : static_cast<std::size_t>(limits_.maxHeadBytes) - std::min<std::size_t>(trailerBytes_, limits_.maxHeadBytes);
        if (pending_.size() + (stop - i) > cap + 1) {  // +1 for the CR
          Fail();
          return;
        }
        pending_.append(p + i, stop - i);
        i = stop;
        if (nl == nullptr) break;
        ++i;  // the LF
        if (pending_.empty() || pending_.back() != '\r') {
          Fail();
          return;
        }
        pending_.pop_back();
        std::string line;
        line.swap(pending_);
        if (chunkStep_ == ChunkStep::kSizeLine) {
          if (!ChunkSizeLine(line)) {
            Fail();
            return;
          }
        } else {
          trailerBytes_ += line.size() + 2;
          if (line.empty()) state_ = State::kComplete;
        }
        break;
      }
    }
  }
}
