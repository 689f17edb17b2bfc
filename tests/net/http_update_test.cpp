/*
 * Tests the check for a newer build, from the text of the list to the offer. FindUpdateEntry is
 * first tried on literal lists, and IsWebLink decides which links may be opened. The server tests
 * then run HttpUpdate over HTTP: it fetches updateUrl, searches the answer for its key and leaves
 * the result in Offer(). CheckForUpdateAtClose does the same with the address from
 * KAVENOR_UPDATE_URL, so the tests that change this variable have to put it back.
 */
#include "net/HttpUpdate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "net/TestHttpServer.h"

namespace {

TEST(UpdateList, FindsTheFirstEntryOfTheKeyAndComparesItsBuild) {
  struct Case {
    const char16_t* list;
    bool found;
    int version;
    const char16_t* link;
    bool newer;
  } cases[] = {
      {u"Kavenor;133;http://example.org/k.zip;", true, 133, u"http://example.org/k.zip", false},
      {u"Kavenor;134;http://example.org/k.zip;", true, 134, u"http://example.org/k.zip", true},
      {u"Other;999;http://o/;\r\nKavenor;134;http://k/;\r\n", true, 134, u"http://k/", true},
      {u"some text Kavenor;140;http://k/; more", true, 140, u"http://k/", true},
      {u"Kavenor;abc;http://k/;", true, 0, u"http://k/", false},   // no digit counts as 0
      {u"Kavenor;;http://k/;", true, 0, u"http://k/", false},
      {u"Kavenor;v2.140;http://k/;", true, 2, u"http://k/", false},  // the first number found
      {u"Kavenor;134;http://first/;Kavenor;150;http://second/;", true, 134, u"http://first/", true},
      {u"Kavenor;134;", true, 134, u"", true},
      {u"Kavenor;134", true, 134, u"", true},
      {u"kavenor;150;http://k/;", false, 0, u"", false},  // the key is case-sensitive
      {u"Kavenor 150 http://k/", false, 0, u"", false},
      {u"Kavenor;150;http://k/Error;", false, 0, u"", false},  // "Error" anywhere ends the check
      {u"Connection Error", false, 0, u"", false},
      {u"", false, 0, u"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(MString(c.list).Utf8());
    UpdateOffer offer;
    // A version no list here contains, so a failed search can be seen to leave the offer alone.
    offer.version = -7;
    ASSERT_EQ(FindUpdateEntry(c.list, u"Kavenor", 133, &offer), c.found);
    if (!c.found) {
      EXPECT_EQ(offer.version, -7);  // untouched
      continue;
    }
    EXPECT_TRUE(offer.entryFound);
    EXPECT_EQ(offer.version, c.version);
    EXPECT_TRUE(offer.link.Equals(c.link)) << offer.link.Utf8();
    EXPECT_EQ(offer.newer, c.newer);
  }
}

TEST(UpdateList, OnlyWebLinksMayBeOpened) {
  // The link comes from a downloaded text, so it must not lead to a local file, a program or a
  // script. It passes only with http or https in any case, then "//" and a host, and with no blank
  // or line break anywhere, not even in front.
  struct Case {
    const char16_t* link;
    bool web;
  } cases[] = {
      {u"http://example.org/k.zip", true},
      {u"https://example.org/k.zip", true},
      {u"HTTPS://Example.org", true},
      {u"http://example.org/%D0%9F?a=1#x", true},
      {u"file:///usr/bin/xterm", false},
      {u"C:\\Program Files\\k.exe", false},
      {u"/usr/bin/xterm", false},
      {u"javascript:alert(1)", false},
      {u"ftp://example.org/k.zip", false},
      {u"httpx://example.org", false},
      {u"http:/example.org", false},
      {u"http://", false},
      {u"http:///etc/passwd", false},
      {u"http://exa mple.org", false},
      {u"http://example.org/\nrm", false},
      {u" http://example.org", false},
      {u"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsWebLink(c.link), c.web) << MString(c.link).Utf8();
  }
}

TEST(UpdateList, AddressComesFromTheEnvironmentWhenSet) {
  const char* saved = std::getenv("KAVENOR_UPDATE_URL");
  // Copied because the text getenv returns may change with the next setenv. The pointer is still
  // used afterwards, but only to tell an unset variable from an empty one.
  const std::string keep = saved != nullptr ? saved : "";

  unsetenv("KAVENOR_UPDATE_URL");
  EXPECT_TRUE(UpdateListAddress().Equals(MString::FromUtf8(kDefaultUpdateUrl)));
  // "/appupdates.txt" is 15 characters long, so this compares just the end of the default address.
  EXPECT_EQ(std::string(kDefaultUpdateUrl).substr(std::string(kDefaultUpdateUrl).size() - 15), "/appupdates.txt");
  setenv("KAVENOR_UPDATE_URL", "http://127.0.0.1:1/appupdates.txt", 1);
  EXPECT_TRUE(UpdateListAddress().Equals(u"http://127.0.0.1:1/appupdates.txt"));
  setenv("KAVENOR_UPDATE_URL", "", 1);
  EXPECT_TRUE(UpdateListAddress().IsEmpty());
  // Off: nothing is contacted and nothing offered.
  const UpdateOffer off = CheckForUpdateAtClose();
  EXPECT_FALSE(off.entryFound);
  EXPECT_FALSE(off.newer);

  // The environment belongs to the whole process, so a leftover value would reach later tests. The
  // checks above use EXPECT, which lets a failing test still get here.
  if (saved != nullptr) {
    setenv("KAVENOR_UPDATE_URL", keep.c_str(), 1);
  } else {
    unsetenv("KAVENOR_UPDATE_URL");
  }
}

TEST(HttpUpdate, HoldsTheTextsAndLimitsOfTheCheck) {
  HttpUpdate update(kUpdateBuildNumber);
  // Has to be raised together with kUpdateBuildNumber.
  EXPECT_EQ(update.buildNumber, 133);
  EXPECT_TRUE(update.appKey.Equals(u"Kavenor"));
  EXPECT_TRUE(update.caption.Equals(u"Доступна новая версия"));
  EXPECT_TRUE(update.question.Equals(u"Вышла новая версия программы.\nХотите обновить её сейчас?"));
  EXPECT_EQ(update.timeoutSeconds, 3);
  EXPECT_TRUE(update.updateUrl.IsEmpty());
  EXPECT_FALSE(update.CheckForUpdate());  // no address: nothing to ask
}

// One server for the suite, and a skip where it cannot start.
class HttpUpdateServer : public ::testing::Test {
protected:
  static void SetUpTestSuite() { server_ = std::make_unique<nettest::TestHttpServer>(); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    if (!server_->Started()) GTEST_SKIP() << "python3 test server did not start";
  }
  // A list served with the given (percent-encoded) text.
  static MString ListUrl(const std::string& encoded) {
    return MString::FromUtf8(server_->Url("/echo?body=" + encoded));
  }

  static std::unique_ptr<nettest::TestHttpServer> server_;
};

std::unique_ptr<nettest::TestHttpServer> HttpUpdateServer::server_;

TEST_F(HttpUpdateServer, ReadsTheListAndReportsTheOffer) {
  // The first and third rows send the same list. Only the build given to the constructor differs,
  // and 134 against 134 is found but not newer.
  struct Case {
    const char* list;  // percent-encoded
    int build;
    bool found;
    bool newer;
  } cases[] = {
      {"Kavenor%3B134%3Bhttp%3A%2F%2Fexample.org%2Fk.zip%3B", 133, true, true},
      {"Kavenor%3B133%3Bhttp%3A%2F%2Fexample.org%2Fk.zip%3B", 133, true, false},
      {"Kavenor%3B134%3Bhttp%3A%2F%2Fexample.org%2Fk.zip%3B", 134, true, false},
      {"Other%3B200%3Bhttp%3A%2F%2Fo%2F%3B", 133, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    HttpUpdate update(c.build);
    update.updateUrl = ListUrl(c.list);
    EXPECT_EQ(update.CheckForUpdate(), c.found);
    EXPECT_EQ(update.Offer().entryFound, c.found);
    EXPECT_EQ(update.Offer().newer, c.newer);
    if (c.found) {
      EXPECT_TRUE(update.Offer().link.Equals(u"http://example.org/k.zip"));
    }
  }
}

TEST_F(HttpUpdateServer, FailuresEndTheCheckQuietly) {
  // The 404 page arrives as an ordinary body and fails for lack of an entry. The other answers are
  // broken and give an empty text to search.
  for (const char* path : {"/404", "/drop", "/badlength", "/bighead"}) {
    SCOPED_TRACE(path);
    HttpUpdate update(133);
    update.updateUrl = MString::FromUtf8(server_->Url(path));
    EXPECT_FALSE(update.CheckForUpdate());
    EXPECT_FALSE(update.Offer().entryFound);
  }
  // A list longer than a list can be is not read.
  HttpUpdate update(133);
  update.updateUrl = MString::FromUtf8(server_->Url("/endless"));
  EXPECT_FALSE(update.CheckForUpdate());
}

TEST_F(HttpUpdateServer, ASilentServerEndsTheCheckAfterThreeSeconds) {
  MManualClock clock;
  HttpUpdate update(133, clock);
  update.updateUrl = MString::FromUtf8(server_->Url("/silent"));
  // No limit is set here, so the 3 s are the default of HttpUpdate. They pass on the manual clock,
  // 0.1 s for each run of the hook.
  update.SetIdleHook([&] { clock.Advance(100000.0); });
  EXPECT_FALSE(update.CheckForUpdate());
  EXPECT_GE(clock.Micro(), 2900000.0);
  EXPECT_LT(clock.Micro(), 4000000.0);
}

TEST_F(HttpUpdateServer, TheCheckAtCloseUsesTheConfiguredAddress) {
  const char* saved = std::getenv("KAVENOR_UPDATE_URL");
  const std::string keep = saved != nullptr ? saved : "";
  setenv("KAVENOR_UPDATE_URL", server_->Url("/echo?body=x%20Kavenor%3B200%3Bhttps%3A%2F%2Fk%2Fd%3B").c_str(), 1);
  int idleRuns = 0;
  const UpdateOffer offer = CheckForUpdateAtClose([&] { ++idleRuns; });
  EXPECT_TRUE(offer.entryFound);
  EXPECT_EQ(offer.version, 200);
  EXPECT_TRUE(offer.newer);
  EXPECT_TRUE(offer.link.Equals(u"https://k/d"));
  EXPECT_TRUE(IsWebLink(offer.link));
  // Put back for the tests that follow, and removed again if it was not set before.
  if (saved != nullptr) {
    setenv("KAVENOR_UPDATE_URL", keep.c_str(), 1);
  } else {
    unsetenv("KAVENOR_UPDATE_URL");
  }
}

}  // namespace
