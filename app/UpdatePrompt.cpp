#include "app/UpdatePrompt.h"

#include <QCoreApplication>
#include <QDesktopServices>

#include "app/StandardDialogs.h"
#include "core/qt/QtText.h"

bool OfferUpdate(const UpdateOffer& offer, const UpdatePromptHooks& hooks) {
  if (!offer.entryFound || !offer.newer || !hooks.ask) return false;
  if (!hooks.ask(ToQString(MString(kUpdateCaption)), ToQString(MString(kUpdateQuestion)))) return false;
  // Whatever the list says, only a web address may go to the opener: a local
  // path or another scheme would make the desktop run or open something else.
  if (!IsWebLink(offer.link) || !hooks.open) return false;
  const QUrl url(ToQString(offer.link), QUrl::StrictMode);
  if (!url.isValid()) return false;
  hooks.open(url);
  return true;
}

MString UpdateCheckAddress(bool userOn) { return userOn ? UpdateListAddress() : MString(); }

QString UpdateCheckDescription(bool userOn) {
  if (!kUpdateCheckBuiltIn) return QStringLiteral("Проверка обновлений отключена в этой сборке программы.");
  if (!userOn) return QStringLiteral("Проверка обновлений при выходе выключена.");
  const MString address = UpdateListAddress();
  if (address.IsEmpty()) return QStringLiteral("Проверка обновлений выключена (KAVENOR_UPDATE_URL пуст).");
  return QStringLiteral("При выходе программа спрашивает о новой версии:\n") + ToQString(address);
}

void RunUpdateCheckAtClose(QWidget* owner, bool userOn) {
  const MString address = UpdateCheckAddress(userOn);
  if (address.IsEmpty()) return;
  const UpdateOffer offer = CheckForUpdateAtClose(address, [] { QCoreApplication::processEvents(); });
  UpdatePromptHooks hooks;
  hooks.ask = [owner](const QString& caption, const QString& question) {
    return AskYesNo(owner, caption, question);
  };
  hooks.open = [](const QUrl& link) { QDesktopServices::openUrl(link); };
  OfferUpdate(offer, hooks);
}
