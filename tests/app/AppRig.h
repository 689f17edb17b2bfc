// The whole program on a simulated sensor unit and a manual clock: the test
// steps the transport's exchange and calls the timers' handlers in time
// order, so a recording of several seconds runs in a moment and the same way
// every time. The program's own timers are stopped (the interface timer runs
// only where a test starts it).
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>

#include "app/AppForms.h"
#include "app/DeviceForm.h"
#include "app/KavenorApp.h"
#include "app/MainForm.h"
#include "core/qt/QtText.h"
#include "core/Clock.h"
#include "core/EventLog.h"
#include "device/DeviceSession.h"
#include "device/SimulatedSensor.h"
#include "views/ExportForm.h"
#include "views/HeartRateForm.h"
#include "views/MoreVariabilityForm.h"
#include "views/PatientForm.h"
#include "views/PulseIndexesForm.h"
#include "views/ShowRecordForm.h"
#include "views/VariabilityForm.h"

// Fontconfig keeps its caches until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// Wall-clock seconds of the manual clock's start.
constexpr std::int64_t kRigWallStart = 1700000000;

struct RigSetup {
  bool sensor = true;           // a simulated unit is plugged in
  MString commandLine;          // the command line given to the program
  QString helpFolder;           // "" : the rig's own (empty) help folder
  // Runs before the program starts, with XDG_DATA_HOME already set (earlier settings).
  std::function<void()> prepare;
};

class AppRig {
public:
  explicit AppRig(const RigSetup& setup = RigSetup()) : clock_(1000.0 * 1e6), startMicro_(clock_.Micro()) {
    qputenv("XDG_DATA_HOME", data_.path().toUtf8());
    if (setup.prepare) setup.prepare();
    backend_ = std::make_shared<SimulatedHidBackend>(clock_);
    if (setup.sensor) backend_->AddSensor(SimulatedSensorSettings());
    AppOptions options;
    options.backend = backend_;
    options.clock = &clock_;
    options.transport.clock = &clock_;
    options.transport.startWorker = false;
    options.transport.pause = [this](int ms) { clock_.Advance(ms * 1000.0); };
    options.transport.sleep = [this](int ms) { clock_.Advance(ms * 1000.0); };
    options.disconnectWait = [this](int ms) { StepTransport(ms); };
    options.wallClock = [this] { return WallTime(); };
    options.helpFolder = ToMString(setup.helpFolder.isEmpty() ? help_.path() + "/" : setup.helpFolder);
    options.commandLinePath = setup.commandLine;
    app_ = new KavenorApp(options);
    TMainForm::Prompts prompts;
    prompts.recordPath = [this] { return nextRecordPath; };
    prompts.confirm = [this](const QString& title, const QString& text) {
      ++questions;
      lastQuestion = title + QStringLiteral("|") + text;
      return answer;
    };
    Main().SetPrompts(prompts);
    Forms().renderTimer->stop();
    Forms().systemTimer->stop();
    app_->Show();
    Main().InterfaceTimer()->stop();
    Forms().renderTimer->stop();
    nextRender_ = clock_.Micro() + DeviceSession::kRenderMs * 1000.0;
    nextSystem_ = clock_.Micro() + DeviceSession::kSystemMs * 1000.0;
    nextInterface_ = clock_.Micro() + TMainForm::kInterfaceMs * 1000.0;
  }

  ~AppRig() { Destroy(); }

  KavenorApp& App() const { return *app_; }
  TMainForm& Main() const { return app_->MainForm(); }
  const AppForms& Forms() const { return app_->Forms(); }
  TDeviceForm& Device() const { return *app_->Forms().device; }
  DeviceSession& Session() const { return *app_->Forms().session; }
  SimulatedHidBackend& Backend() { return *backend_; }
  MManualClock& Clock() { return clock_; }
  QString DataFolder() const { return data_.path(); }
  QString HelpFolder() const { return help_.path(); }
  QString RecordPath(const QString& name) const { return records_.filePath(name); }
  std::int64_t WallTime() const {
    return kRigWallStart + static_cast<std::int64_t>((clock_.Micro() - startMicro_) / 1e6);
  }
  // The closing steps of the program still reach the transport through the
  // rig while it is being destroyed, so the pointer stays until the end.
  void Destroy() {
    delete app_;
    app_ = nullptr;
  }

  // Runs until `done` holds or `limit` seconds of device time have passed.
  bool RunUntil(const std::function<bool()>& done, double limit) {
    const double end = clock_.Micro() + limit * 1e6;
    for (;;) {
      if (done && done()) return true;
      if (clock_.Micro() >= end) return false;
      clock_.Advance(5000.0);
      if (MJvUSB* usb = Session().Transport()) usb->Step();
      const double now = clock_.Micro();
      if (now >= nextRender_) {
        Session().RenderTick();
        nextRender_ += DeviceSession::kRenderMs * 1000.0;
      }
      if (now >= nextSystem_) {
        Session().SystemTick();
        nextSystem_ += DeviceSession::kSystemMs * 1000.0;
      }
      if (now >= nextInterface_) {
        Main().InterfaceTimerTick();
        nextInterface_ += TMainForm::kInterfaceMs * 1000.0;
      }
    }
  }
  void Run(double seconds) { RunUntil(nullptr, seconds); }
  bool Connect() {
    return RunUntil([this] { return Session().Transport() != nullptr && Session().Transport()->IsConnected(); }, 3.0);
  }

  // What the dialogs answer.
  QString nextRecordPath;
  bool answer = true;
  int questions = 0;
  QString lastQuestion;

private:
  void StepTransport(int milliseconds) {
    for (int waited = 0; waited < milliseconds; waited += 5) {
      clock_.Advance(5000.0);
      if (MJvUSB* usb = Session().Transport()) usb->Step();
    }
  }

  QTemporaryDir data_;
  QTemporaryDir help_;
  QTemporaryDir recordsDir_;
  QDir records_{recordsDir_.path()};
  MManualClock clock_;
  double startMicro_;
  std::shared_ptr<SimulatedHidBackend> backend_;
  KavenorApp* app_ = nullptr;
  double nextRender_ = 0;
  double nextSystem_ = 0;
  double nextInterface_ = 0;
};
