#include "app/UpdatePrompt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

UpdateOffer Offer(bool found, int version, const char* link) {
  UpdateOffer offer;
  offer.entryFound = found;
  offer.version = version;
  offer.newer = found && version > kUpdateBuildNumber;
  offer.link = MString(link);
  return offer;
}

struct Case {
  const char* name;
  UpdateOffer offer;
  bool answerYes;
  bool asked;
  const char* opened;  // nullptr: nothing opened
};

TEST(UpdatePrompt, AsksOnlyForNewerBuildsAndOpensOnlyWebLinksAfterYes) {
  const std::vector<Case> cases = {
      {"same build", Offer(true, 133, "http://example.org/k.zip"), true, false, nullptr},
      {"no entry", Offer(false, 0, ""), true, false, nullptr},
      {"newer, no", Offer(true, 134, "http://example.org/k.zip"), false, true, nullptr},
      {"newer, yes", Offer(true, 134, "http://example.org/k.zip"), true, true, "http://example.org/k.zip"},
      {"https", Offer(true, 200, "https://example.org/get?v=200"), true, true, "https://example.org/get?v=200"},
      {"local file", Offer(true, 134, "/usr/bin/xterm"), true, true, nullptr},
      {"file scheme", Offer(true, 134, "file:///etc/passwd"), true, true, nullptr},
      {"windows path", Offer(true, 134, "C:\\setup.exe"), true, true, nullptr},
      {"other scheme", Offer(true, 134, "javascript:alert(1)"), true, true, nullptr},
  };
  for (const Case& c : cases) {
    bool asked = false;
    std::string opened;
    QString caption, question;
    UpdatePromptHooks hooks;
    hooks.ask = [&](const QString& cap, const QString& q) {
      asked = true;
      caption = cap;
      question = q;
      return c.answerYes;
    };
    hooks.open = [&](const QUrl& url) { opened = url.toString().toStdString(); };
    const bool result = OfferUpdate(c.offer, hooks);
    EXPECT_EQ(asked, c.asked) << c.name;
    EXPECT_EQ(opened, c.opened ? c.opened : "") << c.name;
    EXPECT_EQ(result, c.opened != nullptr) << c.name;
    if (asked) {
      EXPECT_EQ(caption, QString::fromUtf8("Доступна новая версия")) << c.name;
      EXPECT_EQ(question, QString::fromUtf8("Вышла новая версия программы.\nХотите обновить её сейчас?")) << c.name;
    }
  }
}

// The user's switch and the environment decide which server the close asks,
// and the About panel says the same.
TEST(UpdatePrompt, AddressFollowsTheUserSwitchAndTheEnvironment) {
  struct Case {
    const char* env;  // nullptr: unset
    bool userOn;
    std::string address;
    const char* said;
  } cases[] = {
      {nullptr, true, kDefaultUpdateUrl, kDefaultUpdateUrl},
      {nullptr, false, "", "выключена"},
      {"http://127.0.0.1:9/appupdates.txt", true, "http://127.0.0.1:9/appupdates.txt", "http://127.0.0.1:9/appupdates.txt"},
      {"http://127.0.0.1:9/appupdates.txt", false, "", "выключена"},
      {"", true, "", "KAVENOR_UPDATE_URL"},
  };
  const char* saved = std::getenv("KAVENOR_UPDATE_URL");
  const std::string keep = saved != nullptr ? saved : "";
  ASSERT_TRUE(kUpdateCheckBuiltIn);
  for (const Case& c : cases) {
    if (c.env != nullptr) {
      setenv("KAVENOR_UPDATE_URL", c.env, 1);
    } else {
      unsetenv("KAVENOR_UPDATE_URL");
    }
    EXPECT_EQ(UpdateCheckAddress(c.userOn).Utf8(), c.address) << (c.env ? c.env : "unset") << c.userOn;
    EXPECT_TRUE(UpdateCheckDescription(c.userOn).contains(QString::fromUtf8(c.said)))
        << UpdateCheckDescription(c.userOn).toStdString();
  }
  if (saved != nullptr) {
    setenv("KAVENOR_UPDATE_URL", keep.c_str(), 1);
  } else {
    unsetenv("KAVENOR_UPDATE_URL");
  }
}

}  // namespace
