#include "app/MainForm.h"

#include <algorithm>
#include <iterator>

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AboutForm.h"
#include "app/AppForms.h"
#include "app/CommandLine.h"
#include "app/DeviceForm.h"
#include "app/HelpForm.h"
#include "app/InterfaceState.h"
#include "app/LogForm.h"
#include "views/base/GraphBox.h"
#include "core/qt/QtText.h"
#include "app/RecentList.h"
#include "app/StandardDialogs.h"
#include "app/Ribbon.h"
#include "automation/TCoRecordImpl.h"
#include "core/SysUtils.h"
#include "device/DeviceCommands.h"
#include "device/DeviceSession.h"
#include "storage/PGFiles.h"
#include "report/PrintForm.h"
#include "views/DiagMatrixForm.h"
#include "analysis/AnalysisResults.h"
#include "views/ExportForm.h"
#include "views/HeartRateForm.h"
#include "views/MoreVariabilityForm.h"
#include "views/PatientForm.h"
#include "views/PulseIndexesForm.h"
#include "views/ShowRecordForm.h"
#include "views/VariabilityForm.h"

namespace {

// SetHelpFile joins these names directly to the help folder, so the folder string must end with a
// separator.
const char kRecordHelp[] = "Record.rtf";
const char kAnalyzeHelp[] = "Analyze.rtf";
const char kDiagnoseHelp[] = "Diagnose.rtf";

// "Help/" beside the program; an installed program keeps its help with its
// other data files.
QString DefaultHelpFolder() {
  const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/Help/");
  if (QDir(beside).exists()) return beside;
  // cleanPath resolves the ".." and drops trailing slashes, so one is added back: a program in
  // /usr/bin gives /usr/share/kavenor/Help/.
  const QString shared =
      QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/kavenor/Help")) +
      QLatin1Char('/');
  if (QDir(shared).exists()) return shared;
  // With neither folder present the path beside the program is returned, so callers get a
  // non-empty folder that may not exist.
  return beside;
}

// Why a record handed over or dropped did not open.
QString NotOpenedText(const MString& path, const MString& reason) {
  return QStringLiteral("Запись %1 не открыта.\n%2").arg(ToQString(path), ToQString(reason));
}

// The first local file of a drop whose name ends in ".pwv"; empty when none.
QString DroppedRecord(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return QString();
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    if (path.endsWith(QStringLiteral(".pwv"))) return path;
  }
  return QString();
}

// Undoes the borrowing done by ShowPanel. A PanelForm takes its panel back itself; another kind of
// owner gets it as a child, placed in its layout if it has one. A null owner leaves the panel
// parentless.
void PutBack(QWidget* panel, QWidget* owner) {
  if (auto* form = qobject_cast<PanelForm*>(owner)) {
    form->TakeBack(panel);
    return;
  }
  panel->setParent(owner);
  if (owner != nullptr && owner->layout() != nullptr) owner->layout()->addWidget(panel);
}

}  // namespace

TMainForm::TMainForm(const AppOptions& options, const AppForms& forms, QWidget* parent)
    : QWidget(parent), options_(options), forms_(forms),
      clock_(options.clock != nullptr ? options.clock : &systemClock_) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Kavenor"));
  setWindowIcon(KavenorIcon());
  resize(kClientWidth, kClientHeight);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  ribbon_ = new Ribbon(this);
  ribbon_->setObjectName(QStringLiteral("MainRibbon"));
  ribbon_->SetCaption(QStringLiteral("Kavenor"));
  layout->addWidget(ribbon_);
  container_ = new QWidget(this);
  container_->setObjectName(QStringLiteral("ContainerPanel"));
  auto* host = new QVBoxLayout(container_);
  host->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(container_, 1);

  interfaceTimer_ = new QTimer(this);
  interfaceTimer_->setObjectName(QStringLiteral("InterfaceTimer"));
  interfaceTimer_->setInterval(kInterfaceMs);
  connect(interfaceTimer_, &QTimer::timeout, this, &TMainForm::InterfaceTimerTick);

  prompts_.recordPath = [this]() -> QString {
    QFileDialog* dialog = RecSaveDialog();
    if (RunFileDialog(dialog) != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return QString();
    return dialog->selectedFiles().first();
  };
  prompts_.confirm = [this](const QString& title, const QString& text) {
    return AskYesNo(this, title, text);
  };
  prompts_.inform = [this](const QString& text) { QMessageBox::information(this, QStringLiteral("Kavenor"), text); };

  // A record dragged from the file manager opens where it is dropped.
  setAcceptDrops(true);

  BuildActions();
  BuildRibbon();
  ribbon_->SetTabChanging([this](int tab) { return TabChanging(tab); });
  connect(ribbon_, &Ribbon::recentItemChosen, this, &TMainForm::RecentItemChosen);
}

TMainForm::~TMainForm() {
  // Shutdown still calls into the device form, so the forms must be alive here. ReleasePanel then
  // moves the borrowed panel out of the container; otherwise Qt would delete it with this window's
  // children although another form owns it.
  Shutdown();
  ReleasePanel();
}

void TMainForm::SetPrompts(const Prompts& prompts) {
  // Only the functions that are set replace the current ones, so a caller can override a single
  // prompt and keep the others.
  if (prompts.recordPath) prompts_.recordPath = prompts.recordPath;
  if (prompts.confirm) prompts_.confirm = prompts.confirm;
  if (prompts.inform) prompts_.inform = prompts.inform;
  if (prompts.openRecordPath) prompts_.openRecordPath = prompts.openRecordPath;
}

RecordingWorkflow& TMainForm::Recording() const { return forms_.session->Recording(); }

// The search is recursive, which is how it reaches the actions under actionManager_. An unknown
// name gives null.
QAction* TMainForm::Action(const QString& name) const { return findChild<QAction*>(name); }

QAction* TMainForm::MakeAction(const char* name, const QString& caption, RibbonGlyph glyph,
                               void (TMainForm::*handler)()) {
  auto* action = new QAction(RibbonIcon(glyph), caption, actionManager_);
  action->setObjectName(QString::fromLatin1(name));
  connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
  return action;
}

void TMainForm::BuildActions() {
  actionManager_ = new QObject(this);
  actionManager_->setObjectName(QStringLiteral("MainActionManager"));
  using G = RibbonGlyph;
  // Device tab and menu.
  QAction* enumAction = MakeAction("UsbEnumAction", QStringLiteral("Подключить"), G::kConnect, &TMainForm::UsbEnum);
  enumAction->setToolTip(QStringLiteral("Подключить"));
  MakeAction("UsbDisconnectAction", QStringLiteral("Отключить"), G::kDisconnect, &TMainForm::UsbDisconnect);
  MakeAction("RecNewFileAction", QStringLiteral("Новая"), G::kNewRecord, &TMainForm::RecNewFile);
  MakeAction("RecStartAction", QStringLiteral("Начать"), G::kStart, &TMainForm::RecStart);
  MakeAction("RecStopAction", QStringLiteral("Стоп"), G::kStop, &TMainForm::RecStop);
  MakeAction("RecPauseAction", QStringLiteral("Пауза"), G::kPause, &TMainForm::RecPause);
  MakeAction("LogShowAction", QStringLiteral("Показать"), G::kLogShow, &TMainForm::LogShow);
  MakeAction("LogClearAction", QStringLiteral("Очистить"), G::kLogClear, &TMainForm::LogClear);
  MakeAction("LogSaveAction", QStringLiteral("Сохранить"), G::kLogSave, &TMainForm::LogSave);
  QAction* help = MakeAction("ShowHelpAction", QStringLiteral("Справка (F1)"), G::kHelp, &TMainForm::ShowHelp);
  help->setShortcut(QKeySequence(Qt::Key_F1));  // F1 anywhere in the main window
  MakeAction("ShowAboutAction", QStringLiteral("О программе"), G::kAbout, &TMainForm::ShowAbout);
  MakeAction("ExitAction", QStringLiteral("Выход"), G::kExit, &TMainForm::Exit);

  // Record and analysis commands.
  MakeAction("ExportRecToTextAction", QStringLiteral("Экспорт в текст"), G::kExportText, &TMainForm::ExportRecToText);
  MakeAction("OpenRecordAction", QStringLiteral("Открыть"), G::kOpen, &TMainForm::OpenRecord);
  MakeAction("ShowOpenedRecordAction", QStringLiteral("Смотреть"), G::kView, &TMainForm::ShowOpenedRecord);
  MakeAction("ShowHeartRateAction", QStringLiteral("ЧСС фрагмента"), G::kHeartRate, &TMainForm::ShowHeartRate);
  MakeAction("ShowRateVariabilityAction", QStringLiteral("ВСР фрагмента"), G::kVariability,
             &TMainForm::ShowRateVariability);
  MakeAction("ShowIndexesAction", QStringLiteral("Индексы ПВ"), G::kIndexes, &TMainForm::ShowIndexes);
  MakeAction("PatientInfoAction", QStringLiteral("Сведения"), G::kPatient, &TMainForm::PatientInfo);
  MakeAction("PrintAction", QStringLiteral("Напечатать"), G::kPrint, &TMainForm::Print);
  MakeAction("ExportDiagDBAction", QStringLiteral("Экспортировать"), G::kExportDb, &TMainForm::ExportDiagDB);
  MakeAction("ImportDiagDBAction", QStringLiteral("Импортировать"), G::kImportDb, &TMainForm::ImportDiagDB);
  MakeAction("DiagAddAction", QStringLiteral("Новый"), G::kDiagAdd, &TMainForm::DiagAdd);
  MakeAction("DiagUpdateAction", QStringLiteral("Сохранить"), G::kDiagSave, &TMainForm::DiagUpdate);
  MakeAction("DiagDeleteAction", QStringLiteral("Удалить"), G::kDiagDelete, &TMainForm::DiagDelete);

  // F5 starts a recording, or stops the one under way: one key for the two
  // buttons, following whichever of them the interface state enables.
  QAction* startStop = MakeAction("RecStartStopAction", QStringLiteral("Начать или остановить запись"), G::kStart,
                                  &TMainForm::RecStartStop);
  startStop->setShortcut(QKeySequence(Qt::Key_F5));

  // The ribbon buttons' mnemonics (Alt and the underlined letter, distinct
  // among the tab buttons and the commands of each tab); the captions of the
  // actions, which the menu shows, stay as they are.
  static const struct {
    const char* name;
    const char16_t* mnemonic;
  } kMnemonics[] = {
      {"UsbDisconnectAction", u"&Отключить"},    {"UsbEnumAction", u"&Подключить"},
      {"RecNewFileAction", u"&Новая"},           {"RecStartAction", u"На&чать"},
      {"RecStopAction", u"&Стоп"},               {"RecPauseAction", u"П&ауза"},
      {"LogShowAction", u"По&казать"},           {"LogClearAction", u"Оч&истить"},
      {"LogSaveAction", u"Со&хранить"},          {"OpenRecordAction", u"&Открыть"},
      {"ShowOpenedRecordAction", u"&Смотреть"},  {"ShowHeartRateAction", u"&ЧСС фрагмента"},
      {"ShowRateVariabilityAction", u"&ВСР фрагмента"}, {"ShowIndexesAction", u"&Индексы ПВ"},
      {"PatientInfoAction", u"Св&едения"},       {"PrintAction", u"&Напечатать"},
      {"ExportDiagDBAction", u"&Экспортировать"}, {"ImportDiagDBAction", u"&Импортировать"},
      {"DiagAddAction", u"&Новый"},              {"DiagUpdateAction", u"&Сохранить"},
      {"DiagDeleteAction", u"Уда&лить"},
  };
  for (const auto& m : kMnemonics) Action(QString::fromLatin1(m.name))->setIconText(QString::fromUtf16(m.mnemonic));

  // The desktop's usual keys, anywhere in the main window.
  static const struct {
    const char* name;
    QKeySequence key;
  } kKeys[] = {
      {"OpenRecordAction", QKeySequence(Qt::CTRL | Qt::Key_O)},
      {"PrintAction", QKeySequence(Qt::CTRL | Qt::Key_P)},
      {"ExportRecToTextAction", QKeySequence(Qt::CTRL | Qt::Key_E)},
      {"ExitAction", QKeySequence(Qt::CTRL | Qt::Key_Q)},
  };
  for (const auto& k : kKeys) Action(QString::fromLatin1(k.name))->setShortcut(k.key);
  // Space pauses and resumes while the pause button is enabled (a recording
  // under way); a text field still gets its blank, as it claims the key first.
  Action(QStringLiteral("RecPauseAction"))->setShortcut(QKeySequence(Qt::Key_Space));
  Action(QStringLiteral("RecPauseAction"))->setCheckable(true);
  for (QAction* keyed : actionManager_->findChildren<QAction*>()) {
    if (keyed->shortcut().isEmpty()) continue;
    keyed->setShortcutContext(Qt::WindowShortcut);
    addAction(keyed);  // a shortcut works only through a widget of the window
  }
}

void TMainForm::BuildRibbon() {
  Ribbon& r = *ribbon_;
  auto action = [this](const char* name) { return Action(QString::fromLatin1(name)); };

  // Application menu.
  r.AddMenuAction(action("OpenRecordAction"));
  r.AddMenuAction(action("RecNewFileAction"));
  r.AddMenuAction(action("UsbEnumAction"));
  r.AddMenuAction(action("UsbDisconnectAction"));
  r.AddMenuAction(action("ExportRecToTextAction"));
  r.AddMenuSeparator();
  // The menu shows the help command with its own mnemonic.
  auto* helpItem = new QAction(action("ShowHelpAction")->icon(), QStringLiteral("Справка (&F1)"), r.ApplicationMenu());
  helpItem->setObjectName(QStringLiteral("ShowHelpMenuItem"));
  connect(helpItem, &QAction::triggered, action("ShowHelpAction"), &QAction::trigger);
  r.AddMenuAction(helpItem);
  r.AddMenuAction(action("ShowAboutAction"));
  r.AddMenuAction(action("ExitAction"));

  // The tabs, their groups and controls, in order.
  static const RibbonItem kItems[] = {
      {"&Устройство", "DeviceRP", "Подключение", "UsbDisconnectAction", RibbonItem::kLarge},
      {"&Устройство", "DeviceRP", "Подключение", "UsbEnumAction", RibbonItem::kLarge},
      {"&Устройство", "DeviceRP", "Запись", "RecNewFileAction", RibbonItem::kLarge},
      {"&Устройство", "DeviceRP", "Запись", "RecStartAction", RibbonItem::kSmall},
      {"&Устройство", "DeviceRP", "Запись", "RecStopAction", RibbonItem::kSmall},
      {"&Устройство", "DeviceRP", "Запись", "RecPauseAction", RibbonItem::kSmall},
      {"&Устройство", "DeviceRP", "Контроль", "DevPreviewPaintBox", RibbonItem::kWidget},
      {"&Устройство", "DeviceRP", "Журнал", "LogShowAction", RibbonItem::kSmall},
      {"&Устройство", "DeviceRP", "Журнал", "LogClearAction", RibbonItem::kSmall},
      {"&Устройство", "DeviceRP", "Журнал", "LogSaveAction", RibbonItem::kSmall},
      {"И&змерения", "InstrumentsRP", "Просмотр", "OpenRecordAction", RibbonItem::kLarge},
      {"И&змерения", "InstrumentsRP", "Просмотр", "ShowOpenedRecordAction", RibbonItem::kLarge},
      {"И&змерения", "InstrumentsRP", "Выбор фрагмента", "FragmentButtons", RibbonItem::kWidget},
      {"И&змерения", "InstrumentsRP", "Анализ", "ShowHeartRateAction", RibbonItem::kLarge},
      {"И&змерения", "InstrumentsRP", "Анализ", "ShowRateVariabilityAction", RibbonItem::kLarge},
      {"И&змерения", "InstrumentsRP", "Анализ", "ShowIndexesAction", RibbonItem::kLarge},
      {"И&змерения", "InstrumentsRP", "Пациент", "PatientInfoAction", RibbonItem::kLarge},
      {"И&змерения", "InstrumentsRP", "Отчет", "PrintAction", RibbonItem::kLarge},
      {"&Диагностика", "AutoDiagRP", "База данных", "ExportDiagDBAction", RibbonItem::kLarge},
      {"&Диагностика", "AutoDiagRP", "База данных", "ImportDiagDBAction", RibbonItem::kLarge},
      {"&Диагностика", "AutoDiagRP", "Диагноз", "DiagAddAction", RibbonItem::kLarge},
      {"&Диагностика", "AutoDiagRP", "Диагноз", "DiagUpdateAction", RibbonItem::kLarge},
      {"&Диагностика", "AutoDiagRP", "Диагноз", "DiagDeleteAction", RibbonItem::kLarge},
  };
  r.AddItems(kItems, static_cast<int>(sizeof kItems / sizeof kItems[0]), action, [this](const char* name) -> QWidget* {
    const QLatin1String which(name);
    if (which == QLatin1String("DevPreviewPaintBox")) return MakePreview();
    if (which == QLatin1String("FragmentButtons")) return MakeFragmentButtons();
    return nullptr;
  });

  // What a screen reader says of each command: its caption, and its key.
  for (int tab = 0; tab < r.TabCount(); ++tab) {
    for (QToolButton* button : r.TabPage(tab)->findChildren<QToolButton*>()) {
      QAction* command = button->defaultAction();
      if (command == nullptr) continue;
      button->setAccessibleName(command->text());
      QString description = command->toolTip();
      if (!command->shortcut().isEmpty()) {
        description += QStringLiteral(" (") + command->shortcut().toString(QKeySequence::NativeText) +
                       QLatin1Char(')');
      }
      button->setAccessibleDescription(description);
    }
  }
}

QWidget* TMainForm::MakePreview() {
  preview_ = new GraphBox();
  preview_->setObjectName(QStringLiteral("DevPreviewPaintBox"));
  preview_->setFixedSize(kPreviewWidth, kPreviewHeight);
  preview_->setCursor(Qt::PointingHandCursor);
  preview_->setAccessibleName(QStringLiteral("Сигнал датчика"));
  preview_->setAccessibleDescription(QStringLiteral("Щелчок показывает панель устройства"));
  preview_->SetPainter([this](QPainter& painter) {
    if (forms_.device != nullptr) forms_.device->Monitor().PaintPreview(painter);
  });
  connect(preview_, &GraphBox::leftPressed, this, [this] {
    if (forms_.device != nullptr) ShowPanel(forms_.device->ContainerPanel());
  });
  return preview_;
}

QWidget* TMainForm::MakeFragmentButtons() {
  auto* fragments = new QWidget();
  auto* grid = new QGridLayout(fragments);
  grid->setContentsMargins(2, 2, 2, 2);
  grid->setVerticalSpacing(4);
  // A fragment's times are written as durations: the widest is kept room for
  // at once, so that the group does not grow when the first one is set.
  const MString widest = MString::FormatSeconds(99 * 3600 + 59 * 60 + 59.999);
  const QStringList captions = {QStringLiteral("00:00:00"), ToQString(widest)};
  auto makeFragmentButton = [fragments, captions](const char* name) {
    auto* button = new RibbonCaptionButton(captions, fragments);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(QStringLiteral("00:00:00"));
    button->setCheckable(true);
    button->setMinimumWidth(70);
    return button;
  };
  fragStart_ = makeFragmentButton("SelFragStartButton");
  fragEnd_ = makeFragmentButton("SelFragEndButton");
  // One group in which at most one is down and both may be up.
  connect(fragStart_, &QToolButton::toggled, this, [this](bool down) {
    if (down) fragEnd_->setChecked(false);
  });
  connect(fragEnd_, &QToolButton::toggled, this, [this](bool down) {
    if (down) fragStart_->setChecked(false);
  });
  connect(fragStart_, &QToolButton::clicked, this, [this] { FragmentButtonClicked(true); });
  connect(fragEnd_, &QToolButton::clicked, this, [this] { FragmentButtonClicked(false); });
  // The labels' mnemonics press their buttons.
  auto* startLabel = new QLabel(QStringLiteral("Нача&ло"), fragments);
  startLabel->setBuddy(fragStart_);
  auto* endLabel = new QLabel(QStringLiteral("&Конец"), fragments);
  endLabel->setBuddy(fragEnd_);
  fragStart_->setAccessibleName(QStringLiteral("Начало фрагмента"));
  fragEnd_->setAccessibleName(QStringLiteral("Конец фрагмента"));
  grid->addWidget(startLabel, 0, 0);
  grid->addWidget(fragStart_, 0, 1);
  grid->addWidget(endLabel, 1, 0);
  grid->addWidget(fragEnd_, 1, 1);
  return fragments;
}

QFileDialog* TMainForm::RecSaveDialog() {
  // Created on first use and then kept, so later calls return the same dialog with its state.
  if (recSaveDialog_ == nullptr) {
    recSaveDialog_ = new QFileDialog(this, QStringLiteral("Save Record"));
    recSaveDialog_->setObjectName(QStringLiteral("RecSaveDialog"));
    recSaveDialog_->setAcceptMode(QFileDialog::AcceptSave);
    recSaveDialog_->setFileMode(QFileDialog::AnyFile);
    // A name typed without an extension gets this one: "rec1" becomes "rec1.pwv".
    recSaveDialog_->setDefaultSuffix(QStringLiteral("pwv"));
    recSaveDialog_->setNameFilters({QStringLiteral("Фотоплетизмограмма (*.pwv)"), QStringLiteral("*.* (*)")});
    recSaveDialog_->setSizeGripEnabled(true);
  }
  return recSaveDialog_;
}

// --- Panels ---

void TMainForm::ShowPanel(QWidget* panel) {
  // Only the shown panel has container_ as its parent, so the second test means "already shown".
  // In that case the leave step does not run, and callers can ask for the current panel without
  // side effects.
  if (panel == nullptr || panel->parentWidget() == container_) return;
  if (shown_ != nullptr) {
    // The leave step runs while the old panel is still in the container and shown_ still points to
    // it, before it goes back to its owner.
    const auto leave = leaveSteps_.find(shown_);
    if (leave != leaveSteps_.end() && leave->second) leave->second();
    container_->layout()->removeWidget(shown_);
    PutBack(shown_, shownParent_);
  }
  // The owner must be read before setParent overwrites it; PutBack needs it when this panel is
  // replaced.
  shownParent_ = panel->parentWidget();
  panel->setParent(container_);
  container_->layout()->addWidget(panel);
  // setParent hides a widget, so the panel has to be shown again explicitly.
  panel->show();
  shown_ = panel;
}

// One step is kept per panel: a second call for the same panel replaces the first, and an empty
// function turns it off. Steps run from ShowPanel, not from ReleasePanel.
void TMainForm::SetLeaveStep(QWidget* panel, std::function<void()> step) { leaveSteps_[panel] = std::move(step); }

void TMainForm::ReleasePanel() {
  // A second call does nothing, because both pointers are cleared below.
  if (shown_ == nullptr) return;
  container_->layout()->removeWidget(shown_);
  PutBack(shown_, shownParent_);
  shown_ = nullptr;
  shownParent_ = nullptr;
}

// --- Settings ---

void TMainForm::UpdateRecentList(const MString& path) {
  RecentList list(settings_.Store());
  const std::vector<MString> items = list.Update(path);
  // The menu is rebuilt from the whole list, so it must be emptied first or the entries would
  // repeat. With items A, B, C the loop adds C, B, A and A ends up on top.
  ribbon_->ClearRecentItems();
  // The ribbon puts every item on top: the newest goes last.
  for (auto it = items.rbegin(); it != items.rend(); ++it) ribbon_->AddRecentItem(ToQString(*it));
  // Saved at once, so the list does not depend on an orderly close.
  SaveSettings();
}

void TMainForm::SaveSettings() { settings_.Save(); }

// --- Start and close ---

void TMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Qt sends a show event each time the window reappears, while the device link must be created
  // once. The flag is set before the call so that a show event arriving during FirstShow does not
  // start it again.
  if (!shownOnce_) {
    shownOnce_ = true;
    FirstShow();
  }
}

void TMainForm::FirstShow() {
  baseCaption_ = windowTitle();

  // The device link: from now on a connected unit gets its start command and
  // the preview box shows the live signal.
  std::shared_ptr<HidBackend> backend = options_.backend;
  if (!backend) {
    backend = CreateHidBackend(options_.simulatedSensor ? HidBackendKind::Simulated : HidBackendKind::Hidapi, *clock_);
  }
  UsbTransportOptions transportOptions = options_.transport;
  if (transportOptions.clock == nullptr) transportOptions.clock = clock_;
  forms_.device->SetPreviewBox(preview_);
  forms_.session->OpenLink(backend, transportOptions, &forms_.device->Monitor());
  interfaceTimer_->start();
  ShowPanel(forms_.device->ContainerPanel());

  if (settings_.Open()) UpdateRecentList(MString());

  helpFolder_ = options_.helpFolder.IsEmpty() ? DefaultHelpFolder() : ToQString(options_.helpFolder);
  SetHelpFile(QString::fromLatin1(kRecordHelp));

  commandLinePath_ = options_.commandLinePath;
  if (IsRecordCommandLine(commandLinePath_) && PathExists(commandLinePath_)) {
    Recording().SetCurrentPath(commandLinePath_);
    UpdateRecentList(commandLinePath_);
    ribbon_->SetActiveTab(kInstrumentsTab);
    ViewCurrentRecord();
  } else {
    commandLinePath_ = MString();
  }
}

void TMainForm::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  if (forms_.session != nullptr) forms_.session->CloseLink(options_.disconnectWait);
  if (forms_.device != nullptr) forms_.device->SetPreviewBox(nullptr);
  interfaceTimer_->stop();
  if (isVisible()) {
    // The place to open at next time: the normal one of a maximised window.
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    settings_.SetMainWindowPlace({normal.x(), normal.y(), normal.width(), normal.height(), isMaximized()});
  }
  SaveSettings();
}

QRect TMainForm::OpeningGeometry(const WindowPlace* saved, const QRect& primary, const QList<QRect>& screens) {
  if (saved != nullptr) {
    const QRect place(saved->x, saved->y, saved->width, saved->height);
    const QRect strip(place.topLeft(), QSize(std::min(place.width(), 120), 40));
    for (const QRect& screen : screens) {
      if (!screen.contains(strip)) continue;
      QRect fitted = place;
      fitted.setSize(place.size().boundedTo(screen.size()));
      // Sized down, it is moved onto the screen whole.
      fitted.moveRight(std::min(fitted.right(), screen.right()));
      fitted.moveBottom(std::min(fitted.bottom(), screen.bottom()));
      return fitted;
    }
  }
  const QSize least = QSize(kClientWidth, kClientHeight).boundedTo(primary.size());
  QRect opening(QPoint(0, 0), (primary.size() * 0.8).expandedTo(least));
  opening.moveCenter(primary.center());
  return opening;
}

void TMainForm::PlaceOnScreen() {
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (primary == nullptr) return;
  QList<QRect> screens;
  for (const QScreen* screen : QGuiApplication::screens()) screens.append(screen->availableGeometry());
  WindowPlace saved;
  const bool known = settings_.MainWindowPlace(&saved);
  // The frame (title bar, borders) lies outside the client area: the
  // default leaves room for it inside 80 % of the screen anyway.
  setGeometry(OpeningGeometry(known ? &saved : nullptr, primary->availableGeometry(), screens));
  if (known && saved.maximized) setWindowState(windowState() | Qt::WindowMaximized);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // Diagnosis edits not saved yet are offered for saving; when they cannot be
  // saved as they stand the window stays open with them.
  if (forms_.diagMatrix != nullptr && !forms_.diagMatrix->AskSave()) {
    event->ignore();
    return;
  }
  Shutdown();
  hide();
  QCoreApplication::processEvents();
  if (updateCheck_) updateCheck_();
  event->accept();
  emit closed();
}

// --- Interface state ---

void TMainForm::InterfaceTimerTick() {
  // The tick lets pending events run at its end, which may bring the next one.
  if (interfaceBusy_) return;
  interfaceBusy_ = true;
  RecordingWorkflow& recording = Recording();
  InterfaceInputs in;
  const MJvUSB* transport = forms_.session->Transport();
  in.connected = transport != nullptr && transport->IsConnected();
  in.recordOpen = recording.Record().IsOpen();
  in.currentPath = recording.CurrentPath();
  in.recordingState = recording.State();
  const InterfaceEnables e = InterfaceEnablesFor(in);
  auto enable = [this](const char* name, bool on) {
    QAction* action = Action(QString::fromLatin1(name));
    if (action != nullptr) action->setEnabled(on);
  };
  enable("UsbDisconnectAction", e.disconnect);
  enable("UsbEnumAction", e.connect);
  enable("RecNewFileAction", e.newFile);
  enable("ExportRecToTextAction", e.exportText);
  enable("RecStartAction", e.start);
  enable("RecStopAction", e.stop);
  enable("RecPauseAction", e.pause);
  if (QAction* pause = Action(QStringLiteral("RecPauseAction"))) pause->setChecked(e.pauseDown);

  const QString title = ToQString(TitleFor(ToMString(baseCaption_), recording.CurrentPath()));
  if (!title.isEmpty() && title != windowTitle()) {
    // On this desktop the window title is also what the task bar shows.
    setWindowTitle(title);
    ribbon_->SetCaption(title);
  }
  QCoreApplication::processEvents();
  interfaceBusy_ = false;
}

// --- Tabs and help ---

void TMainForm::SetHelpFile(const QString& name) {
  // Only the path is passed on here; a help window that is already open is reloaded by
  // TabChanging.
  helpFile_ = helpFolder_ + name;
  if (forms_.help != nullptr) forms_.help->SetHelpFile(helpFile_);
}

bool TMainForm::TabChanging(int newTab) {
  const QString before = helpFile_;
  TDeviceForm* device = forms_.device;
  if (newTab == kDeviceTab) {
    preview_->show();
    ShowPanel(device->ContainerPanel());
    forms_.renderTimer->start();
    SetHelpFile(QString::fromLatin1(kRecordHelp));
  } else {
    if (Recording().State() != kRecordingIdle) return false;
    preview_->hide();
    forms_.renderTimer->stop();
    if (newTab == kInstrumentsTab) {
      ShowPanel(forms_.showRecord->ContainerPanel());
      SetHelpFile(QString::fromLatin1(kAnalyzeHelp));
    } else {
      ShowPanel(forms_.diagMatrix->ContainerPanel());
      forms_.diagMatrix->PageShown();
      SetHelpFile(QString::fromLatin1(kDiagnoseHelp));
    }
  }
  if (helpFile_ != before && forms_.help != nullptr && forms_.help->isVisible()) forms_.help->LoadHelp();
  return true;
}

void TMainForm::ShowHelp() {
  // Passed again because SetHelpFile skips the help form when it is not yet available.
  forms_.help->SetHelpFile(helpFile_);
  forms_.help->ShowHelp();
}

// Goes through closeEvent, so the menu command and the window's close button share one closing
// sequence.
void TMainForm::Exit() { close(); }

void TMainForm::ShowAbout() {
  forms_.about->ShowUpdateCheck(settings_.UpdateCheckOn(), [this](bool on) {
    settings_.SetUpdateCheckOn(on);
    SaveSettings();
  });
  ShowPanel(forms_.about->ContainerPanel());
}

void TMainForm::Print() {
  ShowPanel(forms_.print->ContainerPanel());
  forms_.print->ShowReport();
  // The page says so too; the message keeps an empty report from being
  // taken for a finished one.
  if (forms_.print->NothingAnalysed()) Inform(QString::fromUtf16(TPrintForm::kNothingAnalysedText));
}

// --- Device and recording commands ---

void TMainForm::UsbEnum() {
  MJvUSB* transport = forms_.session->Transport();
  if (transport != nullptr && !ConnectDevice(*transport)) LogShow();
  ribbon_->SetActiveTab(kDeviceTab);
}

void TMainForm::UsbDisconnect() {
  if (MJvUSB* transport = forms_.session->Transport()) DisconnectDevice(*transport, options_.disconnectWait);
}

void TMainForm::RecNewFile() {
  const QString path = prompts_.recordPath();
  // An empty path means the dialog was cancelled, and the current record stays as it is.
  if (path.isEmpty()) return;
  const MString recordPath = ToMString(path);
  // The path enters the recent list only if the workflow accepted the new file.
  if (Recording().NewFile(recordPath)) UpdateRecentList(recordPath);
}

void TMainForm::RecStart() {
  ShowPanel(forms_.device->ContainerPanel());
  RecordingWorkflow& recording = Recording();
  if (recording.StartNeedsConfirmation() &&
      !prompts_.confirm(QStringLiteral("Подтвердите действие"),
                        QStringLiteral("Ранее сделанная запись будет удалена. Продолжить?"))) {
    return;
  }
  recording.Start();
  forms_.device->UpdateRecordingStatus();
}

void TMainForm::RecPause() {
  ShowPanel(forms_.device->ContainerPanel());
  Recording().Pause();
  // Pressed while paused, whatever the click did to the button.
  Action(QStringLiteral("RecPauseAction"))->setChecked(Recording().State() == kRecordingPaused);
  forms_.device->UpdateRecordingStatus();
}

void TMainForm::RecStop() {
  Recording().Stop();
  Action(QStringLiteral("RecPauseAction"))->setChecked(false);
  forms_.device->UpdateRecordingStatus();
}

void TMainForm::RecStartStop() {
  // Whichever the interface state enables now; neither: nothing to do.
  QAction* start = Action(QStringLiteral("RecStartAction"));
  QAction* stop = Action(QStringLiteral("RecStopAction"));
  if (stop != nullptr && stop->isEnabled()) {
    stop->trigger();
  } else if (start != nullptr && start->isEnabled()) {
    start->trigger();
  }
}

// --- Event log ---

void TMainForm::LogShow() {
  ShowPanel(forms_.log->ContainerPanel());
  // Runs even if the log was already showing, when ShowPanel returns early. LogClear and LogSave
  // rely on this method to bring the log up first.
  forms_.log->StartRefresh();
}

void TMainForm::LogClear() {
  LogShow();
  forms_.log->ClearLog();
}

void TMainForm::LogSave() {
  LogShow();
  forms_.log->SaveLog();
}

// --- Records ---

// Viewing the current record leaves the recording side: idle, the record
// closed with its properties, the unit disconnected; the record viewer shows it.
void TMainForm::LeaveRecording() {
  // The patient card's edits reach the file when the record closes here.
  const bool saved = Recording().CloseRecord();
  Recording().Leave();
  // The result is kept and reported only after Leave, so the message box, which runs its own event
  // loop, does not open with the workflow half finished.
  if (!saved) Inform(QStringLiteral("Не удалось сохранить сведения о пациенте в файле записи!"));
}

void TMainForm::ViewCurrentRecord() {
  // The recording side must close the record, writing the patient card's edits, before the viewer
  // opens it below.
  LeaveRecording();
  UsbDisconnect();
  ShowPanel(forms_.showRecord->ContainerPanel());
  forms_.showRecord->ShowOpenedRecord();
}

void TMainForm::ForgetAnalysis() {
  if (forms_.analysis != nullptr) forms_.analysis->Clear();
  ClearAnalysisViews();
}

void TMainForm::ClearAnalysisViews() {
  analysed_ = AnalysedFragments();
  forms_.variability->ClearResults();
  forms_.moreVariability->ClearResults();
  forms_.pulseIndexes->ClearResults();
  emit analysisCleared();
}

void TMainForm::RecentItemChosen(const QString& path) {
  const MString name = ToMString(path);
  // A listed file may have been moved or deleted since; such an entry is ignored and the current
  // record stays.
  if (name.IsEmpty() || !PathExists(name)) return;
  Recording().SetCurrentPath(name);
  // The viewer's old record, the fragment buttons and the analysis results belong to the previous
  // file, so they are dropped before the new one is shown.
  forms_.showRecord->ForgetRecord();
  fragStart_->setChecked(false);
  fragEnd_->setChecked(false);
  ForgetAnalysis();
  ViewCurrentRecord();
  // Comes after ViewCurrentRecord has left recording, because TabChanging refuses to leave the
  // device tab unless the workflow is idle. The viewer's panel is already up by then, so ShowPanel
  // returns at once.
  ribbon_->SetActiveTab(kInstrumentsTab);
}

// --- Diagnosis ---

void TMainForm::ExportDiagDB() { forms_.diagMatrix->ExportDatabase(); }

void TMainForm::ImportDiagDB() { forms_.diagMatrix->ImportDatabase(); }

void TMainForm::DiagAdd() { forms_.diagMatrix->NewDiagnosis(); }

void TMainForm::DiagUpdate() { forms_.diagMatrix->SaveDiagnosis(); }

void TMainForm::DiagDelete() { forms_.diagMatrix->DeleteDiagnosis(); }
void TMainForm::ConnectRecordViews() {
  TShowRecordForm* viewer = forms_.showRecord;
  RecordingWorkflow& recording = Recording();
  TShowRecordForm::Hooks hooks;
  hooks.currentPath = [&recording] { return recording.CurrentPath(); };
  hooks.setCurrentPath = [&recording](const MString& path) { recording.SetCurrentPath(path); };
  hooks.recordOpened = [this](const MString& path) { UpdateRecentList(path); };
  hooks.resultsCleared = [this] { ClearAnalysisViews(); };
  hooks.askRecordPath = [this, viewer]() -> QString {
    if (prompts_.openRecordPath) return prompts_.openRecordPath();
    QFileDialog* dialog = viewer->RecOD();
    FitFileColumns(dialog);
    if (RunFileDialog(dialog) != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return QString();
    return dialog->selectedFiles().first();
  };
  viewer->SetHooks(hooks);
  viewer->SetFragmentButtons(fragStart_, fragEnd_);
  SetLeaveStep(viewer->ContainerPanel(), [viewer] { viewer->FixMarkers(); });
  forms_.heartRate->SetInform([this](const QString& text) { Inform(text); });
  // A refused start, a recording stopped by a failed write, a card not saved.
  forms_.device->SetInform([this](const QString& text) { Inform(text); });
  if (forms_.patient != nullptr) forms_.patient->SetInform([this](const QString& text) { Inform(text); });
  TExportForm::Hooks exportHooks;
  exportHooks.inform = [this](const QString& text) { Inform(text); };
  forms_.exportText->SetHooks(exportHooks);
}

void TMainForm::Inform(const QString& text) {
  if (prompts_.inform) prompts_.inform(text);
}

void TMainForm::OpenRecord() {
  LeaveRecording();
  ShowPanel(forms_.showRecord->ContainerPanel());
  forms_.showRecord->OpenRecordWithDialog();
  // The tab is selected even if the dialog was cancelled, as the viewer's panel is already
  // showing.
  ribbon_->SetActiveTab(kInstrumentsTab);
}

void TMainForm::ShowOpenedRecord() { ViewCurrentRecord(); }

bool TMainForm::OpenClientRecord(const MString& path) {
  PGFiles& record = Recording().Record();
  const auto isOpen = [&record, &path] { return record.IsOpen() && !record.IsWritable() && record.Path() == path; };
  if (isOpen() && Recording().CurrentPath() == path) return true;
  LeaveRecording();
  Recording().SetCurrentPath(path);
  forms_.showRecord->ForgetRecord();
  ForgetAnalysis();
  const PanelForm* previousRecordForms[] = {forms_.heartRate, forms_.variability, forms_.moreVariability,
                                           forms_.pulseIndexes,  forms_.patient,     forms_.print,
                                           forms_.exportText};
  const bool replace =
      std::any_of(std::begin(previousRecordForms), std::end(previousRecordForms),
                  [this](const PanelForm* form) { return form != nullptr && form->ContainerPanel() == shown_; });
  if (replace) {
    ShowPanel(forms_.showRecord->ContainerPanel());
    ribbon_->SetActiveTab(kInstrumentsTab);
  }
  // Drawn whether shown or not: the viewer never keeps the previous record's window.
  forms_.showRecord->ShowOpenedRecord();
  return isOpen();
}

void TMainForm::ShowHandedRecord(const MString& path) {
  UpdateRecentList(path);
  if (!ribbon_->SetActiveTab(kInstrumentsTab)) return;
  ShowPanel(forms_.showRecord->ContainerPanel());
  forms_.showRecord->ShowOpenedRecord();
  BringToFront();
}

void TMainForm::TellHandOverRefused(const MString& path, const MString& reason) {
  BringToFront();
  const QString text = NotOpenedText(path, reason);
  // The box waits for the user; the second start has had its answer by then.
  QTimer::singleShot(0, this, [this, text] { Inform(text); });
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedRecord(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
  const QString path = DroppedRecord(event->mimeData());
  if (path.isEmpty()) return;
  event->acceptProposedAction();
  // The file manager waits until the drop is over: open after it.
  const MString record = ToMString(path);
  QTimer::singleShot(0, this, [this, record] { OpenDroppedRecord(record); });
}

bool TMainForm::OpenDroppedRecord(const MString& path) {
  // As for an automation client: the record being made is never given up.
  OpenRefusal refusal = OpenRefusal::kNone;
  if (Recording().State() == kRecordingActive) {
    refusal = OpenRefusal::kRecording;
  } else if (Recording().State() == kRecordingPaused) {
    refusal = OpenRefusal::kPaused;
  } else if (Recording().Record().IsWritable()) {
    refusal = OpenRefusal::kNewRecord;
  }
  if (refusal != OpenRefusal::kNone) {
    Inform(NotOpenedText(path, TCoRecordImpl::RefusalText(refusal)));
    return false;
  }
  if (!PathExists(path)) return false;
  UpdateRecentList(path);
  RecentItemChosen(ToQString(path));
  return Recording().CurrentPath() == path;
}

void TMainForm::BringToFront() {
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
}

void TMainForm::FragmentButtonClicked(bool start) {
  TShowRecordForm* viewer = forms_.showRecord;
  if (shown_ != viewer->ContainerPanel()) {
    // Leaving another panel must not take the button's new state back.
    const bool startDown = fragStart_->isChecked();
    const bool endDown = fragEnd_->isChecked();
    ShowPanel(viewer->ContainerPanel());
    viewer->ShowOpenedRecord();
    fragStart_->setChecked(startDown);
    fragEnd_->setChecked(endDown);
  }
  if (start) {
    viewer->StartButtonToggled();
  } else {
    viewer->EndButtonToggled();
  }
}

bool TMainForm::FragmentChecked() {
  // The path is tested first, so with no record the user is told to open one rather than to select
  // a fragment.
  if (Recording().CurrentPath().IsEmpty()) {
    Inform(QStringLiteral("Пожалуйста, откройте запись для анализа!"));
    return false;
  }
  if (!forms_.showRecord->StartMarkerVisible() || !forms_.showRecord->EndMarkerVisible()) {
    Inform(QStringLiteral("Пожалуйста, укажите фрагмент записи для анализа!"));
    return false;
  }
  return true;
}

void TMainForm::ShowHeartRate() {
  if (!FragmentChecked()) return;
  // The panel changes before the ends are read: if the viewer was showing, its leave step calls
  // FixMarkers first. The other two analysis commands keep the same order.
  ShowPanel(forms_.heartRate->ContainerPanel());
  forms_.heartRate->ShowFragment(forms_.showRecord->FragmentStart(), forms_.showRecord->FragmentEnd());
}

void TMainForm::ShowRateVariability() {
  if (!FragmentChecked()) return;
  ShowPanel(forms_.variability->ContainerPanel());
  const double start = forms_.showRecord->FragmentStart();
  const double end = forms_.showRecord->FragmentEnd();
  analysed_.variability = report::Span::Of(start, end);
  forms_.variability->ShowVariability(start, end);
}

void TMainForm::ShowIndexes() {
  if (!FragmentChecked()) return;
  ShowPanel(forms_.pulseIndexes->ContainerPanel());
  const double start = forms_.showRecord->FragmentStart();
  const double end = forms_.showRecord->FragmentEnd();
  analysed_.pulse = report::Span::Of(start, end);
  forms_.pulseIndexes->ShowPulseIndexes(start, end);
}

void TMainForm::PatientInfo() {
  // The patient card needs a current record but no selected fragment, so FragmentChecked is not
  // used here.
  if (Recording().CurrentPath().IsEmpty()) {
    Inform(QStringLiteral("Пожалуйста, откройте запись для анализа!"));
    return;
  }
  ShowPanel(forms_.patient->ContainerPanel());
  forms_.patient->Load();
}

void TMainForm::ExportRecToText() {
  if (!Recording().Record().IsOpen()) return;
  ShowPanel(forms_.exportText->ContainerPanel());
  // The fragment marked in the viewer, else the whole record to its last
  // sample (which the viewer learns from its overview's reading).
  TShowRecordForm* viewer = forms_.showRecord;
  viewer->WaitForOverview();
  const double first = viewer->FirstSampleTime();
  const double last = viewer->LastSampleTime();
  const bool marked = viewer->StartMarkerVisible() && viewer->EndMarkerVisible() &&
                      viewer->FragmentEnd() > viewer->FragmentStart();
  // A record being made grows past what the viewer knows.
  const PGFiles& record = Recording().Record();
  if (record.IsWritable() || !(last > first) || last < record.EndTime()) {
    forms_.exportText->Prepare();
  } else if (marked) {
    forms_.exportText->Prepare(first, last, viewer->FragmentStart(), viewer->FragmentEnd());
  } else {
    forms_.exportText->Prepare(first, last, first, last);
  }
}
