// The update notifier: fetches the maker's update list, finds this program's
// entry ("Kavenor;<build>;<link>;") and says whether its build is newer. It
// asks nothing and opens nothing: the GUI shows `question` under `caption` when
// the offer is newer and, after "Да", hands the link to the desktop's URL
// opener only when IsWebLink accepts it. Nothing downloaded is ever run.
#pragma once

#include "core/MString.h"
#include "core/Version.h"
#include "net/MHTTP.h"

// The build of this program, compared with the list's build numbers.
constexpr int kUpdateBuildNumber = kKavenorBuildNumber;
// The list address used when KAVENOR_UPDATE_URL is not set (the build's
// KAVENOR_UPDATE_URL option).
extern const char kDefaultUpdateUrl[];
// False in a build made with -DKAVENOR_UPDATE_CHECK=OFF: such a program never
// asks any server, whatever its environment says.
extern const bool kUpdateCheckBuiltIn;
// Time limits of the check at close: connection, and silence while waiting.
constexpr int kUpdateTimeoutSeconds = 3;
// The whole request may not take longer than this, however slowly bytes trickle.
constexpr int kUpdateRequestLimitSeconds = 10;
// The question asked when the list offers a newer build, and its caption.
extern const char16_t kUpdateCaption[];
extern const char16_t kUpdateQuestion[];
// The list is a short text; anything longer is not a list.
constexpr int kUpdateListMaxBytes = 1024 * 1024;

// What a check found.
struct UpdateOffer {
  bool entryFound = false;  // the list was read and held an entry for the key
  int version = 0;          // the entry's build (ToInt of its build field)
  MString versionText;      // the build field as written
  MString link;             // the download link as written (check IsWebLink)
  bool newer = false;       // version > the running build
};

// Pure: the entry of `key` in the update list `list` for a program at `build`.
// False (offer left as it was) when the list contains "Error" anywhere or no
// "key;"; the first occurrence decides.
bool FindUpdateEntry(const MString& list, const MString& key, int build, UpdateOffer* offer);

// Only "http://" or "https://" (any case) followed by a host, with no blanks or
// control characters: the only links that may go to the URL opener.
bool IsWebLink(const MString& link);

// The update list address: empty in a build without the check; else
// KAVENOR_UPDATE_URL when it is set (an empty value turns the check off),
// kDefaultUpdateUrl otherwise.
MString UpdateListAddress();

// Why a check found no entry.
enum class UpdateFailure {
  kNone,         // the entry was found
  kOff,          // no address: the check is off
  kUnreachable,  // the address is unusable or the connection failed
  kNoAnswer,     // no complete answer in time (silence, a cut or overlong answer)
  kNoEntry,      // the list came but holds no entry for the key (or says "Error")
};

class HttpUpdate : public MHTTP {
public:
  explicit HttpUpdate(int build, MClock& clock = SystemClock());
  // Stops the connection's threads while this object is still whole: they
  // call its virtual functions until they end.
  ~HttpUpdate() override;

  // True when the list was read and held an entry for appKey (whether or not it
  // is newer); the entry is then in Offer(). False for an empty updateUrl, a
  // failed or timed-out request, or a list without the entry.
  bool CheckForUpdate();
  const UpdateOffer& Offer() const { return offer_; }
  // Why the last check returned false.
  UpdateFailure Failure() const { return failure_; }

  MString updateUrl;
  MString appKey;
  int buildNumber;
  MString caption;
  MString question;

private:
  UpdateOffer offer_;
  UpdateFailure failure_ = UpdateFailure::kNone;
};

// The check that ends the closing sequence: the configured address, this
// build, key "Kavenor", the 3 s limits. `idle` runs the GUI's event loop while
// waiting. An empty address (check off) yields an offer with entryFound false.
// `address` replaces UpdateListAddress() (the user's setting may have emptied it).
UpdateOffer CheckForUpdateAtClose(const TCPWinSock::IdleHook& idle = nullptr);
UpdateOffer CheckForUpdateAtClose(const MString& address, const TCPWinSock::IdleHook& idle);
