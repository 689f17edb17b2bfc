// MHTTP: a small HTTP/1.1 client over TCPWinSock. One GET at a time; the
// connection is kept for the next request to the same host and port when the
// server allows it and the last exchange ended cleanly. Bodies framed by
// Content-Length, chunked coding or the server's close (MHttpResponseReader).
//
// Request runs on the owner's thread and waits there in 10 ms steps, running
// the idle hook (the caller's event loop) each step. It ends after
// timeoutSeconds without any byte moving, or after requestLimitSeconds in all,
// whichever comes first. The idle hook must not start another Request on the
// same object (requestLock is not re-entrant). The status line is not judged: an error page's body
// is returned like any other. Results, never exceptions: the body, an empty
// text when no complete answer came, or kConnectionError.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "device/threads/MQueue.h"
#include "net/HttpResponse.h"
#include "net/TCPWinSock.h"

class MHTTP : public TCPWinSock {
public:
  static const char16_t kConnectionError[];  // "Connection Error"

  explicit MHTTP(MClock& clock = SystemClock());
  ~MHTTP() override;

  // One GET of `url` ("http://host[:port]/path", the scheme optional). The body
  // decoded from UTF-8; empty when no complete answer arrived in time (or the
  // answer could not be framed, or exceeded `limits`); kConnectionError when
  // the URL is unusable or the connection failed.
  MString Request(const MString& url);

  // Replaces the first request header line of that name (ASCII
  // case-insensitive) or appends one. Nothing happens when either is empty or
  // holds a CR, LF or NUL (or the name a ':'), so no caller can split the head.
  void SetHeader(const MString& name, const MString& value);
  // The text after the first ": " of the first line named `name`; empty when
  // none matches or that line has no ": " after its first character.
  static MString GetHeader(const std::vector<MString>& headers, const MString& name);

  // "http://" (any case) is dropped; another scheme fails. Host and port end at
  // the first "/", which starts the path ("/" when absent); the port follows the
  // first ":" ("80" when absent) and must be 1..65535. False for an empty host
  // or a URL with blanks or control characters.
  static bool SplitUrl(const MString& url, MString* host, MString* port, MString* path);
  // Sets the standard headers in requestHeaders and returns the request head as
  // UTF-8; requestHeaders is emptied.
  std::string BuildRequest(const MString& path, const MString& host);

  std::vector<MString> ResponseHeaders() const;
  const std::vector<MString>& RequestHeaders() const { return requestHeaders; }
  bool HeadersReceived() const;
  bool BodyComplete() const;
  bool AwaitingResponse() const;
  const MString& Host() const { return host; }
  const MString& Port() const { return port; }

  int timeoutSeconds = 10;
  int requestLimitSeconds = 60;
  HttpLimits limits;

protected:
  void OnReset() override;
  int FetchOutgoing(int maxBytes, unsigned char* buffer) override;
  void OnIncoming(int length, const unsigned char* buffer) override;

private:
  bool SendRequest(const MString& url);
  bool ExchangeFinished() const;
  static void ConnectionEnded(void* self);

  std::mutex requestLock;        // one request at a time
  mutable std::mutex guard_;     // reader_, responseHeaders and the flags below
  MQueue sendQueue;
  MHttpResponseReader reader_;
  std::vector<MString> responseHeaders;
  std::vector<MString> requestHeaders;
  MString host;
  MString port;
  bool awaitingResponse = false;
  bool ended_ = false;           // the connection of this exchange has ended
  bool reusable_ = false;        // owner's thread only
  std::atomic<double> lastActivity{0.0};  // microseconds of Clock()
};
