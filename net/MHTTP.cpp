#include "net/MHTTP.h"

#include <chrono>
#include <thread>

const char16_t MHTTP::kConnectionError[] = u"Connection Error";

namespace {

bool HoldsLineBreak(const MString& s) {
  for (int32_t i = 0; i < s.Length(); ++i) {
    const char16_t c = s.At(i);
    if (c == u'\r' || c == u'\n' || c == 0) return true;
  }
  return false;
}

bool StartsWithName(const MString& line, const MString& lowName) {
  return line.Lowered().Find(lowName + u":") == 0;
}

}  // namespace

MHTTP::MHTTP(MClock& clock) : TCPWinSock(clock) {
  connectTimeoutMs = 15000;
  onDisconnected = &MHTTP::ConnectionEnded;
  onDisconnectedUser = this;
}

MHTTP::~MHTTP() {
  BeginDestroy();
  Disconnect();
}

void MHTTP::SetHeader(const MString& name, const MString& value) {
  if (name.IsEmpty() || value.IsEmpty()) return;
  if (HoldsLineBreak(name) || HoldsLineBreak(value) || name.Find(u":") >= 0) return;
  const MString line = name + u": " + value;
  const MString lowName = name.Lowered();
  for (MString& existing : requestHeaders) {
    if (StartsWithName(existing, lowName)) {
      existing = line;
      return;
    }
  }
  requestHeaders.push_back(line);
}

MString MHTTP::GetHeader(const std::vector<MString>& headers, const MString& name) {
  const MString lowName = name.Lowered();
  for (const MString& line : headers) {
    if (!StartsWithName(line, lowName)) continue;
    const int32_t colon = line.Find(u": ", 1);
    if (colon < 0) return MString();
    return line.SubStr(colon + 2, line.Length());
  }
  return MString();
}

bool MHTTP::SplitUrl(const MString& url, MString* hostOut, MString* portOut, MString* pathOut) {
  for (int32_t i = 0; i < url.Length(); ++i) {
    const char16_t c = url.At(i);
    if (c <= u' ' || c == 0x7F) return false;
  }
  MString rest = url;
  if (rest.Lowered().Find(u"http://") == 0) rest = rest.SubStr(7, rest.Length());
  const int32_t slash = rest.Find(u"/");
  const int32_t scheme = rest.Find(u"://");
  if (scheme >= 0 && (slash < 0 || scheme < slash)) return false;
  const MString hostPort = slash < 0 ? rest : rest.SubStr(0, slash);
  const MString path = slash < 0 ? MString(u"/") : rest.SubStr(slash, rest.Length());
  const int32_t colon = hostPort.Find(u":");
  const MString h = colon < 0 ? hostPort : hostPort.SubStr(0, colon);
  const MString p = colon < 0 ? MString(u"80") : hostPort.SubStr(colon + 1, hostPort.Length());
  if (h.IsEmpty() || p.IsEmpty() || p.Length() > 5) return false;
  for (int32_t i = 0; i < p.Length(); ++i) {
    if (p.At(i) < u'0' || p.At(i) > u'9') return false;
  }
  const int32_t number = p.ToInt();
  if (number < 1 || number > 65535) return false;
  *hostOut = h;
  *portOut = p;
  *pathOut = path;
  return true;
}

std::string MHTTP::BuildRequest(const MString& path, const MString& hostName) {
  SetHeader(u"Accept", u"*/*");
  SetHeader(u"Accept-Language", u"ru-RU");
  SetHeader(u"Accept-Encoding", u"identity, chunked");
  SetHeader(u"User-Agent", u"MHTTP as client by Stelvik");
  SetHeader(u"Connection", u"Keep-Alive");
  SetHeader(u"Host", hostName);
  if (GetHeader(requestHeaders, u"Content-Length").IsEmpty()) SetHeader(u"Content-Length", u"0");
  MString text = MString(u"GET ") + path + u" HTTP/1.1\r\n";
  for (const MString& line : requestHeaders) text += line + u"\r\n";
  text += u"\r\n";
  requestHeaders.clear();
  return text.Utf8();
}

std::vector<MString> MHTTP::ResponseHeaders() const {
  std::lock_guard<std::mutex> guard(guard_);
  return responseHeaders;
}

bool MHTTP::HeadersReceived() const {
  std::lock_guard<std::mutex> guard(guard_);
  return reader_.HeadersReceived();
}

bool MHTTP::BodyComplete() const {
  std::lock_guard<std::mutex> guard(guard_);
  return reader_.GetState() == MHttpResponseReader::State::kComplete;
}

bool MHTTP::AwaitingResponse() const {
  std::lock_guard<std::mutex> guard(guard_);
  return awaitingResponse;
}

void MHTTP::OnReset() {
  sendQueue.Clear();
  std::lock_guard<std::mutex> guard(guard_);
  reader_.Reset();
}

int MHTTP::FetchOutgoing(int maxBytes, unsigned char* buffer) {
  const int n = sendQueue.Pop(buffer, maxBytes);
  if (n > 0) lastActivity = Clock().Micro();
  return n;
}

void MHTTP::OnIncoming(int length, const unsigned char* buffer) {
  if (length <= 0) return;
  bool failed;
  {
    std::lock_guard<std::mutex> guard(guard_);
    const bool hadHead = reader_.HeadersReceived();
    reader_.Feed(buffer, static_cast<std::size_t>(length));
    if (!hadHead && reader_.HeadersReceived()) {
      responseHeaders = reader_.Headers();
      awaitingResponse = false;
    }
    failed = reader_.GetState() == MHttpResponseReader::State::kFailed;
  }
  lastActivity = Clock().Micro();
  // An answer that cannot be framed or outgrows the limits: stop reading it.
  if (failed) RequestStop();
}

void MHTTP::ConnectionEnded(void* self) {
  auto* http = static_cast<MHTTP*>(self);
  std::lock_guard<std::mutex> guard(http->guard_);
  http->reader_.Close(http->EndedByPeer());
  http->ended_ = true;
}

bool MHTTP::ExchangeFinished() const {
  std::lock_guard<std::mutex> guard(guard_);
  return reader_.Done() || ended_;
}

bool MHTTP::SendRequest(const MString& url) {
  MString h, p, path;
  if (!SplitUrl(url, &h, &p, &path)) return false;
  bool clean;
  {
    std::lock_guard<std::mutex> guard(guard_);
    clean = !reader_.Surplus();
  }
  const bool reuse = reusable_ && clean && IsConnected() && h == host && p == port;
  reusable_ = false;
  if (!reuse) {
    connectTimeoutMs = timeoutSeconds * 1000;
    const bool connected = Connect(h, p.ToInt()) == 0;
    host = h;
    port = p;
    if (!connected) {
      OnReset();
      return false;
    }
  }
  OnReset();
  const std::string text = BuildRequest(path, h);
  {
    std::lock_guard<std::mutex> guard(guard_);
    responseHeaders.clear();
    reader_.Reset();
    reader_.SetLimits(limits);
    ended_ = false;
    awaitingResponse = true;
  }
  if (sendQueue.Push(text.data(), static_cast<int>(text.size())) < 0) return false;
  lastActivity = Clock().Micro();
  return true;
}

MString MHTTP::Request(const MString& url) {
  std::lock_guard<std::mutex> one(requestLock);
  {
    std::lock_guard<std::mutex> guard(guard_);
    awaitingResponse = false;
  }
  if (!SendRequest(url)) return MString(kConnectionError);

  const double start = Clock().Micro();
  for (;;) {
    if (ExchangeFinished()) break;
    // The reader has gone without reporting an end (it ends only through
    // ConnectionEnded while a socket is open, so this is the connection that
    // closed before the exchange began).
    if (!IsConnected() && !ReaderRunning()) break;
    const double now = Clock().Micro();
    if (now >= lastActivity.load() + timeoutSeconds * 1e6) break;
    if (now >= start + requestLimitSeconds * 1e6) break;
    RunIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  MString result;
  bool complete = false;
  bool keep = false;
  {
    std::lock_guard<std::mutex> guard(guard_);
    if (reader_.GetState() == MHttpResponseReader::State::kComplete) {
      complete = true;
      result = MString::FromUtf8(reader_.Body());
      keep = reader_.KeepAlive() && !reader_.Surplus();
    }
  }
  // Late bytes of an unfinished or overlong answer must never be read as the
  // next one, so such a connection is not kept.
  if (!complete || !keep) Disconnect();
  reusable_ = complete && keep;
  return result;
}
