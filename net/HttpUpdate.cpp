#include "net/HttpUpdate.h"

#include <cstdlib>

// The maker's update server, from the build (-DKAVENOR_UPDATE_URL=...). The
// ".example" name of the default is reserved and never resolves, so a build
// that has not been given its real server (at build time, or through the
// environment's KAVENOR_UPDATE_URL) contacts nobody.
#ifndef KAVENOR_DEFAULT_UPDATE_URL
#define KAVENOR_DEFAULT_UPDATE_URL "http://updates.quorin.example/appupdates.txt"
#endif
#ifndef KAVENOR_UPDATE_CHECK
#define KAVENOR_UPDATE_CHECK 1
#endif
const char kDefaultUpdateUrl[] = KAVENOR_DEFAULT_UPDATE_URL;
const bool kUpdateCheckBuiltIn = KAVENOR_UPDATE_CHECK != 0;

bool FindUpdateEntry(const MString& list, const MString& key, int build, UpdateOffer* offer) {
  if (key.IsEmpty() || list.Find(u"Error") >= 0) return false;
  const MString begin = key + u";";
  const int32_t at = list.Find(begin);
  if (at < 0) return false;
  UpdateOffer found;
  found.entryFound = true;
  found.versionText = list.Between(at, true, begin, u";");
  found.link = list.Between(at, true, begin + found.versionText + u";", u";");
  found.version = found.versionText.ToInt();
  found.newer = build < found.version;
  *offer = found;
  return true;
}

bool IsWebLink(const MString& link) {
  for (int32_t i = 0; i < link.Length(); ++i) {
    const char16_t c = link.At(i);
    if (c <= u' ' || c == 0x7F) return false;
  }
  const MString low = link.Lowered();
  int32_t hostStart;
  if (low.Find(u"http://") == 0) {
    hostStart = 7;
  } else if (low.Find(u"https://") == 0) {
    hostStart = 8;
  } else {
    return false;
  }
  const char16_t first = link.At(hostStart);
  return first != 0 && first != u'/' && first != u'?' && first != u'#';
}

MString UpdateListAddress() {
  if (!kUpdateCheckBuiltIn) return MString();
  const char* configured = std::getenv("KAVENOR_UPDATE_URL");
  if (configured != nullptr) return MString::FromUtf8(configured);
  return MString::FromUtf8(kDefaultUpdateUrl);
}

const char16_t kUpdateCaption[] = u"Доступна новая версия";
const char16_t kUpdateQuestion[] = u"Вышла новая версия программы.\nХотите обновить её сейчас?";

HttpUpdate::HttpUpdate(int build, MClock& clock)
    : MHTTP(clock),
      appKey(u"Kavenor"),
      buildNumber(build),
      caption(kUpdateCaption),
      question(kUpdateQuestion) {
  timeoutSeconds = kUpdateTimeoutSeconds;
  requestLimitSeconds = kUpdateRequestLimitSeconds;
  limits.maxBodyBytes = kUpdateListMaxBytes;
}

HttpUpdate::~HttpUpdate() {
  BeginDestroy();
  Disconnect();
}

bool HttpUpdate::CheckForUpdate() {
  offer_ = UpdateOffer();
  failure_ = UpdateFailure::kOff;
  if (updateUrl.IsEmpty()) return false;
  try {
    const MString response = Request(updateUrl);
    if (response == MString(kConnectionError)) {
      failure_ = UpdateFailure::kUnreachable;
      return false;
    }
    // An empty text is a list only when its answer came whole.
    if (response.IsEmpty() && !BodyComplete()) {
      failure_ = UpdateFailure::kNoAnswer;
      return false;
    }
    const bool found = FindUpdateEntry(response, appKey, buildNumber, &offer_);
    failure_ = found ? UpdateFailure::kNone : UpdateFailure::kNoEntry;
    return found;
  } catch (...) {
    offer_ = UpdateOffer();
    failure_ = UpdateFailure::kNoAnswer;
    return false;
  }
}

UpdateOffer CheckForUpdateAtClose(const TCPWinSock::IdleHook& idle) {
  return CheckForUpdateAtClose(UpdateListAddress(), idle);
}

UpdateOffer CheckForUpdateAtClose(const MString& address, const TCPWinSock::IdleHook& idle) {
  if (address.IsEmpty() || !kUpdateCheckBuiltIn) return UpdateOffer();
  HttpUpdate update(kUpdateBuildNumber);
  update.updateUrl = address;
  update.SetIdleHook(idle);
  update.CheckForUpdate();
  return update.Offer();
}
