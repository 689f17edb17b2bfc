// MHTTP against a real HTTP server on 127.0.0.1 (tests/net/http_test_server.py).
#include "net/MHTTP.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "net/TestHttpServer.h"

namespace {

// One server process serves the whole suite, because starting Python for each test would be slow.
// The tests share only that server: each makes its own MHTTP, so no connection carries over from
// one to the next. Where the script cannot start, the tests are skipped, not failed.
class MHTTPServer : public ::testing::Test {
protected:
  static void SetUpTestSuite() { server_ = std::make_unique<nettest::TestHttpServer>(); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    if (!server_->Started()) GTEST_SKIP() << "python3 test server did not start";
  }
  static MString Url(const std::string& path) { return MString::FromUtf8(server_->Url(path)); }

  static std::unique_ptr<nettest::TestHttpServer> server_;
};

std::unique_ptr<nettest::TestHttpServer> MHTTPServer::server_;

TEST_F(MHTTPServer, ReturnsBodiesHoweverTheyAreFramed) {
  struct Case {
    const char* path;
    const char16_t* body;
  } cases[] = {
      {"/hello", u"hello"},
      {"/split", u"hello"},                  // the body arrives in two blocks
      {"/chunked", u"hello"},
      {"/chunked-split", u"hello world"},    // chunk framing split across blocks
      {"/close", u"closed body"},            // ended by the server's close
      {"/404", u"<h1>Not Found</h1>"},       // an error page is a body like any other
      {"/echo?body=%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82", u"Привет"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A fresh client for each case keeps the connection left by one kind of framing from
    // influencing the next.
    MHTTP http;
    const MString body = http.Request(Url(c.path));
    EXPECT_TRUE(body.Equals(c.body)) << body.Utf8();
  }
}

TEST_F(MHTTPServer, KeepsTheHeadAndTheTarget) {
  MHTTP http;
  EXPECT_TRUE(http.Request(Url("/404")).Equals(u"<h1>Not Found</h1>"));
  const std::vector<MString> head = http.ResponseHeaders();
  ASSERT_FALSE(head.empty());
  EXPECT_TRUE(head[0].Equals(u"HTTP/1.1 404 Not Found"));
  // "<h1>Not Found</h1>" is 4 + 9 + 5 = 18 bytes. The lower-case name also shows that the lookup
  // ignores case.
  EXPECT_TRUE(MHTTP::GetHeader(head, u"content-length").Equals(u"18"));
  EXPECT_TRUE(http.HeadersReceived());
  EXPECT_TRUE(http.BodyComplete());
  EXPECT_FALSE(http.AwaitingResponse());
  EXPECT_TRUE(http.Host().Equals(u"127.0.0.1"));
  EXPECT_EQ(http.Port().ToInt(), server_->Port());
}

TEST_F(MHTTPServer, TwoRequestsToTheSameServerShareOneConnection) {
  MHTTP http;
  const MString first = http.Request(Url("/conn"));
  const MString second = http.Request(Url("/conn"));
  // "request 1" is 9 characters long and must end the answer. What stands before it identifies the
  // connection, so the second answer must repeat that part and only count on to 2.
  ASSERT_EQ(first.Find(u"request 1"), first.Length() - 9) << first.Utf8();
  const MString connection = first.SubStr(0, first.Length() - 9);
  EXPECT_TRUE(second.Equals(connection + u"request 2")) << second.Utf8();
  EXPECT_TRUE(http.IsConnected());
}

TEST_F(MHTTPServer, AConnectionThatCannotBeTrustedIsNotReused) {
  struct Case {
    const char* path;
    const char16_t* body;
  } cases[] = {
      {"/close", u"closed body"},  // the server closes
      {"/surplus", u"hello"},      // more bytes than announced
      {"/short", u""},             // cut short
      {"/badlength", u""},         // unusable length
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    MHTTP http;
    const MString before = http.Request(Url("/conn"));
    EXPECT_TRUE(http.Request(Url(c.path)).Equals(c.body));
    const MString after = http.Request(Url("/conn"));
    // A count back at 1 means the last request went over a new connection, and the text before it
    // must differ from that of the first one.
    EXPECT_TRUE(after.Find(u"request 1") > 0) << after.Utf8();
    EXPECT_FALSE(after.Equals(before));
  }
}

TEST_F(MHTTPServer, RefusedOrUnusableTargetsAreConnectionErrors) {
  int port;
  {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port in the zeroed address is 0, so the system picks a free one, which getsockname then
    // reads back.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    close(fd);  // nothing listens there now
  }
  MHTTP http;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(http.Request(MString::FromUtf8("http://127.0.0.1:" + std::to_string(port) + "/x"))
                  .Equals(MHTTP::kConnectionError));
  // A refusal has to be reported promptly, not after some waiting limit has run out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // None of these can be requested: no address, no host, another scheme, a port above 65535, and a
  // blank in the path.
  for (const char16_t* url : {u"", u"http://", u"https://127.0.0.1/", u"http://127.0.0.1:99999/",
                              u"http://127.0.0.1/a b"}) {
    EXPECT_TRUE(http.Request(url).Equals(MHTTP::kConnectionError)) << MString(url).Utf8();
  }
  EXPECT_FALSE(http.IsConnected());
}

TEST_F(MHTTPServer, ASilentServerEndsInTheInactivityLimit) {
  MManualClock clock;
  MHTTP http(clock);
  http.timeoutSeconds = 3;
  // Each run of the idle hook moves the manual clock on by 0.1 s, so the limit of 3 s is reached
  // after about 30 runs, however fast the machine is. The bounds of 2.9 s and 4 s leave room for a
  // few steps either way.
  http.SetIdleHook([&] { clock.Advance(100000.0); });
  EXPECT_TRUE(http.Request(Url("/silent")).IsEmpty());
  EXPECT_GE(clock.Micro(), 2900000.0);
  EXPECT_LT(clock.Micro(), 4000000.0);
  EXPECT_FALSE(http.IsConnected());  // a late answer must not meet the next request
}

TEST_F(MHTTPServer, BrokenAnswersGiveAnEmptyText) {
  for (const char* path : {"/drop", "/short", "/badlength", "/bighead"}) {
    SCOPED_TRACE(path);
    MHTTP http;
    EXPECT_TRUE(http.Request(Url(path)).IsEmpty());
    // After a broken answer the place where the next one would begin is unknown, so the connection
    // must be given up.
    EXPECT_FALSE(http.IsConnected());
  }
}

TEST_F(MHTTPServer, BodiesAreBoundedInSizeAndTime) {
  {
    MHTTP http;
    http.limits.maxBodyBytes = 1024 * 1024;
    EXPECT_TRUE(http.Request(Url("/bigbody")).IsEmpty());  // announced too long
    // The same client is used again on purpose: giving up on one oversized body must not stop it
    // from making the next request.
    EXPECT_TRUE(http.Request(Url("/endless")).IsEmpty());  // grows past the limit
    EXPECT_FALSE(http.IsConnected());
  }
  {
    // One byte every 50 ms keeps the inactivity limit away for ever; the
    // request limit still ends it.
    MManualClock clock;
    MHTTP http(clock);
    http.timeoutSeconds = 10;
    // The request limit of 5 s lies below the inactivity limit of 10 s, so a clock that stops
    // between the two shows which of them ended the request.
    http.requestLimitSeconds = 5;
    http.SetIdleHook([&] { clock.Advance(100000.0); });
    EXPECT_TRUE(http.Request(Url("/trickle")).IsEmpty());
    EXPECT_GE(clock.Micro(), 5000000.0);
    EXPECT_LT(clock.Micro(), 10000000.0);
  }
}

}  // namespace
