// The last step of the closing sequence: ask the maker's update list whether a
// newer build exists and, when it does, offer to open its download link. Only
// after "Да" and only an http or https link reaches the desktop's URL opener;
// nothing downloaded is ever run. GUI thread only.
#pragma once

#include <functional>

#include <QString>
#include <QUrl>

#include "net/HttpUpdate.h"

class QWidget;

struct UpdatePromptHooks {
  // Shows the question; true for "Да".
  std::function<bool(const QString& caption, const QString& question)> ask;
  // Hands a web link to the desktop.
  std::function<void(const QUrl& link)> open;
};

// Asks about a newer offer and opens its link after "Да" when it is a web link.
// True when the link went to the opener.
bool OfferUpdate(const UpdateOffer& offer, const UpdatePromptHooks& hooks);

// The list the check at close asks: none when the user turned the check off
// (`userOn` false), else UpdateListAddress() (none in a build without it).
MString UpdateCheckAddress(bool userOn);

// What the About panel says of the check: the server it asks, or why none.
QString UpdateCheckDescription(bool userOn);

// The whole check at close: the list of UpdateCheckAddress, its 3 s limit with
// the event loop kept alive, then OfferUpdate with a Yes/No box owned by
// `owner` and QDesktopServices as the opener. Nothing when there is no list.
void RunUpdateCheckAtClose(QWidget* owner, bool userOn = true);
