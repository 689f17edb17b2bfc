/*
 * Exercises the parsing side of the HTTP client without a network. The first tests feed raw bytes
 * to MHttpResponseReader and look at the state it ends in: kBody while more is needed, kComplete
 * with the body, or kFailed, which lasts until Reset(). They cover framing by length, by chunks
 * and by close, reuse of the connection, and the limits on what is held. The later tests call
 * MHTTP itself for header lookup, the request head and the splitting of addresses.
 */
#include "net/HttpResponse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/MHTTP.h"

namespace {

using State = MHttpResponseReader::State;

// Hands over the text with its explicit size and returns the state the reader is in after these
// bytes.
State FeedText(MHttpResponseReader& r, const std::string& text) {
  return r.Feed(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// Feeds the response once whole, once byte by byte, and once split at every
// third byte: the reader must end the same way however the bytes arrive.
struct ByteCase {
  const char* name;
  std::string bytes;
  bool closeAfter;  // the peer closes (orderly) after the bytes
  State expected;
  // Compared only for cases that end in kComplete. A failed case must give an empty body, and for
  // one still in kBody nothing is checked beyond the state.
  std::string body;
};

// "hello" comes back as {"hello"}, {"h", "e", "l", "l", "o"} and {"hel", "lo"}. The small pieces
// put a boundary inside line ends, chunk sizes and header names, where a parser that expects whole
// lines would go wrong.
std::vector<std::vector<std::string>> Splits(const std::string& s) {
  std::vector<std::vector<std::string>> out{{s}};
  std::vector<std::string> single;
  for (char c : s) single.emplace_back(1, c);
  out.push_back(single);
  std::vector<std::string> thirds;
  for (size_t i = 0; i < s.size(); i += 3) thirds.push_back(s.substr(i, 3));
  out.push_back(thirds);
  return out;
}

TEST(HttpResponseReader, FramesBodiesHoweverTheBytesArrive) {
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  // Some rows depend on exact counts. The size "0A" is hexadecimal for 10 and its extension is
  // ignored. The chunk of 7 holds "a\r\n0\r\nb", so the end mark inside it is data. "0\r\n" alone
  // does not finish a chunked body, because the blank line after the trailers is still due. The
  // overflowing size has more than the 16 hex digits that fill 64 bits, and must fail instead of
  // wrapping round to a small number.
  const std::vector<ByteCase> cases = {
      {"length", ok + "Content-Length: 5\r\n\r\nhello", false, State::kComplete, "hello"},
      {"length without blank", ok + "Content-Length:5\r\n\r\nhello", false, State::kComplete, "hello"},
      {"length zero", ok + "Content-Length: 0\r\n\r\n", false, State::kComplete, ""},
      {"length waits", ok + "Content-Length: 6\r\n\r\nhello", false, State::kBody, ""},
      {"length cut by close", ok + "Content-Length: 6\r\n\r\nhello", true, State::kFailed, ""},
      {"404 is a body like any other", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", false,
       State::kComplete, "gone"},
      {"chunked", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", false, State::kComplete, "hello"},
      {"chunked case and blanks", ok + "transfer-encoding:  Chunked \r\n\r\n5\r\nhello\r\n0\r\n\r\n", false,
       State::kComplete, "hello"},
      {"chunked several", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", false,
       State::kComplete, "hello world"},
      {"chunked hex and extension", ok + "Transfer-Encoding: chunked\r\n\r\n0A;name=v\r\n0123456789\r\n0\r\n\r\n",
       false, State::kComplete, "0123456789"},
      {"chunked data holding the end mark", ok + "Transfer-Encoding: chunked\r\n\r\n7\r\na\r\n0\r\nb\r\n0\r\n\r\n",
       false, State::kComplete, "a\r\n0\r\nb"},
      {"chunked empty", ok + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", false, State::kComplete, ""},
      {"chunked trailers", ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\nX-Sum: 1\r\n\r\n", false,
       State::kComplete, "hi"},
      {"chunked needs its last line", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n", false,
       State::kBody, ""},
      {"chunked cut by close", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel", true, State::kFailed, ""},
      {"chunked wins over length", ok + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       false, State::kComplete, "abc"},
      {"close delimited", ok + "Connection: close\r\n\r\nuntil the end", true, State::kComplete, "until the end"},
      {"close delimited open", ok + "\r\nstill coming", false, State::kBody, ""},
      {"blank lines before the status", "\r\n\r\n" + ok + "Content-Length: 2\r\n\r\nok", false, State::kComplete,
       "ok"},
      {"closed before the head", "HTTP/1.1 200 OK\r\nContent-", true, State::kFailed, ""},
      {"not HTTP", "SSH-2.0-server\r\n\r\nhello", false, State::kFailed, ""},
      {"not HTTP, no head end", "SSH-2.0-server", false, State::kFailed, ""},
      {"length not a number", ok + "Content-Length: abc\r\n\r\nhello", false, State::kFailed, ""},
      {"length signed", ok + "Content-Length: -1\r\n\r\nhello", false, State::kFailed, ""},
      {"length with junk", ok + "Content-Length: 5x\r\n\r\nhello", false, State::kFailed, ""},
      {"lengths disagree", ok + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello", false, State::kFailed, ""},
      {"lengths agree", ok + "Content-Length: 5\r\ncontent-length: 5\r\n\r\nhello", false, State::kComplete,
       "hello"},
      {"chunk size not hex", ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n", false,
       State::kFailed, ""},
      {"chunk size with junk", ok + "Transfer-Encoding: chunked\r\n\r\n5 x\r\nhello\r\n0\r\n\r\n", false,
       State::kFailed, ""},
      {"chunk data overruns", ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nhello\r\n0\r\n\r\n", false,
       State::kFailed, ""},
      {"chunk size overflows", ok + "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFF1\r\n", false,
       State::kFailed, ""},
      {"chunk line with bare LF", ok + "Transfer-Encoding: chunked\r\n\r\n5\nhello\r\n0\r\n\r\n", false,
       State::kFailed, ""},
  };
  for (const ByteCase& c : cases) {
    for (const std::vector<std::string>& parts : Splits(c.bytes)) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(parts.size()) + " parts");
      MHttpResponseReader r;
      // The parts go in to the end even once the reader has failed, so the later bytes of a bad
      // response must not bring it back.
      for (const std::string& part : parts) FeedText(r, part);
      // An orderly close completes a body that has neither a length nor chunks. For the other
      // framings it comes too early and means failure.
      if (c.closeAfter) r.Close(true);
      EXPECT_EQ(r.GetState(), c.expected);
      if (c.expected == State::kComplete) {
        EXPECT_EQ(r.Body(), c.body);
      }
      if (c.expected == State::kFailed) {
        // Nothing partial may be handed out: with 5 of 6 announced bytes received and then a
        // close, the 5 bytes are gone as well.
        EXPECT_TRUE(r.Body().empty());
      }
    }
  }
}

TEST(HttpResponseReader, KeepsTheHeadLinesAndNotesWhatFollows) {
  MHttpResponseReader r;
  FeedText(r, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nServer: test\r\n\r\nhello");
  ASSERT_EQ(r.GetState(), State::kComplete);
  // The status line counts as the first head line, so two headers make three entries.
  ASSERT_EQ(r.Headers().size(), 3u);
  EXPECT_TRUE(r.Headers()[0].Equals(u"HTTP/1.1 200 OK"));
  EXPECT_TRUE(r.Headers()[2].Equals(u"Server: test"));
  EXPECT_TRUE(r.KeepAlive());
  EXPECT_FALSE(r.Surplus());
  // Bytes that come after a complete response are noted as surplus and leave the finished body
  // alone. A client needs to know this, since they would otherwise be read as the start of its
  // next answer.
  FeedText(r, "HTTP/1.1 200 OK\r\n");
  EXPECT_TRUE(r.Surplus());
  EXPECT_EQ(r.Body(), "hello");

  MHttpResponseReader same;
  // The same holds when the extra bytes arrive in one piece with the response: the length of 2
  // cuts the body after "ok".
  FeedText(same, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokEXTRA");
  EXPECT_EQ(same.Body(), "ok");
  EXPECT_TRUE(same.Surplus());
}

TEST(HttpResponseReader, KeepAliveFollowsVersionAndConnectionHeader) {
  // HTTP/1.1 keeps the connection unless told to close, HTTP/1.0 only when told to keep it. In a
  // list such as "Keep-Alive, Close" the close wins, whatever its case. A body without length or
  // chunks rules out reuse in any version, because only the close marks its end.
  struct Case {
    std::string head;
    bool keep;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true},
      {"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n", false},
      {"HTTP/1.1 200 OK\r\nConnection: Keep-Alive, Close\r\nContent-Length: 0\r\n\r\n", false},
      {"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", false},
      {"HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 0\r\n\r\n", true},
      {"HTTP/1.1 200 OK\r\n\r\n", false},  // close-delimited
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    MHttpResponseReader r;
    FeedText(r, c.head);
    EXPECT_EQ(r.KeepAlive(), c.keep);
  }
}

TEST(HttpResponseReader, BoundsWhatAPeerCanMakeItHold) {
  HttpLimits limits;
  // The limits are this small so that each row can sit right at one of them or just past it.
  limits.maxHeadBytes = 100;
  limits.maxBodyBytes = 10;
  limits.maxChunkLineBytes = 8;
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  // The head limit counts everything up to and including the blank line: 17 bytes of status line,
  // 3 of "X: ", 76 letters and 4 of line ends make exactly 100, and one more letter fails. Body
  // limits act on the announced size, before the data comes: a length of 11 or a chunk of B (11)
  // fails at once, and so does a chunk of 5 after one of 6. Lines that never end must fail too, or
  // a peer could make the reader store them without bound.
  struct Case {
    const char* name;
    std::string bytes;
    State expected;
  } cases[] = {
      {"endless head", ok + "X: " + std::string(200, 'a'), State::kFailed},
      {"head just inside", ok + "X: " + std::string(100 - 4 - 3 - ok.size(), 'a') + "\r\n\r\n", State::kBody},
      {"head one over", ok + "X: " + std::string(101 - 4 - 3 - ok.size(), 'a') + "\r\n\r\n", State::kFailed},
      {"announced length over", ok + "Content-Length: 11\r\n\r\n", State::kFailed},
      {"announced length at", ok + "Content-Length: 10\r\n\r\n0123456789", State::kComplete},
      {"huge length", ok + "Content-Length: 999999999999999999\r\n\r\n", State::kFailed},
      {"close body over", ok + "\r\n" + std::string(11, 'b'), State::kFailed},
      {"chunk over", ok + "Transfer-Encoding: chunked\r\n\r\nB\r\n", State::kFailed},
      {"chunks add up over", ok + "Transfer-Encoding: chunked\r\n\r\n6\r\nabcdef\r\n5\r\n", State::kFailed},
      {"chunk line too long", ok + "Transfer-Encoding: chunked\r\n\r\n1;aaaaaaaaaaaa", State::kFailed},
      {"endless trailer", ok + "Transfer-Encoding: chunked\r\n\r\n0\r\nX: " + std::string(200, 't'),
       State::kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MHttpResponseReader r(limits);
    FeedText(r, c.bytes);
    EXPECT_EQ(r.GetState(), c.expected);
  }
}

TEST(HttpResponseReader, ResetStartsAFreshResponse) {
  MHttpResponseReader r;
  FeedText(r, "garbage\r\n\r\n");
  ASSERT_EQ(r.GetState(), State::kFailed);
  // A valid response does not revive a failed reader. Only Reset() does, so it has to come before
  // the next response.
  FeedText(r, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  EXPECT_EQ(r.GetState(), State::kFailed);
  r.Reset();
  FeedText(r, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  EXPECT_EQ(r.GetState(), State::kComplete);
  EXPECT_EQ(r.Body(), "ok");
}

TEST(MHTTPHeaders, GetHeaderMatchesNameAndTakesTextAfterColonBlank) {
  // The first match wins, so the later "content-type" is not seen. The value starts after a colon
  // and a blank, which is why "X-Tight:value" yields nothing, although the response reader accepts
  // "Content-Length:5". A name must match as a whole: "Content" finds no line.
  const std::vector<MString> lines = {u"HTTP/1.1 200 OK", u"Content-Type: text/plain", u"X-Empty:",
                                      u"X-Tight:value", u"X-Two: a: b", u"content-type: second"};
  struct Case {
    const char16_t* name;
    const char16_t* value;
  } cases[] = {
      {u"Content-Type", u"text/plain"}, {u"content-TYPE", u"text/plain"}, {u"X-Empty", u""},
      {u"X-Tight", u""},                 {u"X-Two", u"a: b"},             {u"Missing", u""},
      {u"Content", u""},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(MHTTP::GetHeader(lines, c.name).Equals(c.value)) << MString(c.name).Utf8();
  }
}

TEST(MHTTPHeaders, RequestHeadIsTheStandardOneAndSetHeaderReplacesByName) {
  MHTTP http;
  EXPECT_EQ(http.BuildRequest(u"/a/b.txt", u"example.org"),
            "GET /a/b.txt HTTP/1.1\r\n"
            "Accept: */*\r\n"
            "Accept-Language: ru-RU\r\n"
            "Accept-Encoding: identity, chunked\r\n"
            "User-Agent: MHTTP as client by Stelvik\r\n"
            "Connection: Keep-Alive\r\n"
            "Host: example.org\r\n"
            "Content-Length: 0\r\n"
            "\r\n");
  // BuildRequest adds the standard lines to its result only and leaves the stored headers as they
  // were.
  EXPECT_TRUE(http.RequestHeaders().empty());

  http.SetHeader(u"X-Trace", u"1");
  http.SetHeader(u"accept", u"text/plain");  // replaced by the standard value, kept in place
  http.SetHeader(u"Content-Length", u"0");
  // Takes the place of the earlier X-Trace line, since names are compared without regard to case,
  // and brings its own spelling along.
  http.SetHeader(u"x-trace", u"2");
  http.SetHeader(u"", u"v");
  http.SetHeader(u"X-None", u"");
  // A line break in a value or name would put a line of its own into the request head, so such a
  // header is not stored. A colon in a name would shift where the value begins.
  http.SetHeader(u"X-Bad", u"a\r\nInjected: yes");
  http.SetHeader(u"X\nBad", u"a");
  http.SetHeader(u"X:Bad", u"a");
  // What remains is x-trace, accept and Content-Length, in the order in which each name was first
  // set.
  ASSERT_EQ(http.RequestHeaders().size(), 3u);
  EXPECT_TRUE(http.RequestHeaders()[0].Equals(u"x-trace: 2"));
  EXPECT_TRUE(http.RequestHeaders()[1].Equals(u"accept: text/plain"));
  // The stored lines come first. Accept keeps its second place but gets the standard spelling and
  // value, Content-Length is not sent twice, and the missing standard lines follow in their usual
  // order.
  EXPECT_EQ(http.BuildRequest(u"/", u"h"),
            "GET / HTTP/1.1\r\n"
            "x-trace: 2\r\n"
            "Accept: */*\r\n"
            "Content-Length: 0\r\n"
            "Accept-Language: ru-RU\r\n"
            "Accept-Encoding: identity, chunked\r\n"
            "User-Agent: MHTTP as client by Stelvik\r\n"
            "Connection: Keep-Alive\r\n"
            "Host: h\r\n"
            "\r\n");
}

TEST(MHTTPUrl, SplitsHostPortAndPath) {
  struct Case {
    const char16_t* url;
    bool ok;
    const char16_t* host;
    const char16_t* port;
    const char16_t* path;
  } cases[] = {
      {u"http://example.org:8080/a/b.txt", true, u"example.org", u"8080", u"/a/b.txt"},
      {u"example.org", true, u"example.org", u"80", u"/"},
      {u"HTTP://Example.org/x?y=1", true, u"Example.org", u"80", u"/x?y=1"},
      {u"127.0.0.1:1/", true, u"127.0.0.1", u"1", u"/"},
      {u"host/path/with://inside", true, u"host", u"80", u"/path/with://inside"},
      {u"http://", false, u"", u"", u""},
      {u"http://:80/x", false, u"", u"", u""},
      {u"", false, u"", u"", u""},
      {u"https://example.org/", false, u"", u"", u""},
      {u"ftp://example.org/", false, u"", u"", u""},
      {u"host:0/", false, u"", u"", u""},
      {u"host:65536/", false, u"", u"", u""},
      {u"host:80a/", false, u"", u"", u""},
      {u"host:/", false, u"", u"", u""},
      {u"host/a b", false, u"", u"", u""},
      {u"host/a\r\nX: y", false, u"", u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(MString(c.url).Utf8());
    // The outputs start with marker texts, so the failing cases can show that SplitUrl writes to
    // none of them unless it succeeds.
    MString host(u"h0"), port(u"p0"), path(u"x0");
    ASSERT_EQ(MHTTP::SplitUrl(c.url, &host, &port, &path), c.ok);
    if (c.ok) {
      EXPECT_TRUE(host.Equals(c.host));
      EXPECT_TRUE(port.Equals(c.port));
      EXPECT_TRUE(path.Equals(c.path));
    } else {
      EXPECT_TRUE(host.Equals(u"h0") && port.Equals(u"p0") && path.Equals(u"x0"));
    }
  }
}

}  // namespace
