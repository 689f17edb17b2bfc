// kavenor-showcase: runs the program with the simulated sensor unit, records
// for a while, and reports the processor time the program used while showing
// the live preview and while recording; optionally saves a picture of the
// main window during the recording.
//
//   kavenor-showcase [--seconds N] [--size WxH] [--screenshot FILE.png] [--record FILE.pwv]
// --size gives the main window's size (the window's own size by default).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPixmap>
#include <QSize>
#include <QTimer>

#include "app/KavenorApp.h"
#include "app/MainForm.h"
#include "device/DeviceSession.h"

namespace {

double ProcessSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

// Runs the event loop for `seconds` and yields the processor use over that
// time as a percentage of one core.
double RunMeasured(double seconds) {
  const double cpu0 = ProcessSeconds();
  QElapsedTimer wall;
  wall.start();
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
  const double cpu = ProcessSeconds() - cpu0;
  return 100.0 * cpu / (wall.nsecsElapsed() / 1e9);
}

bool WaitFor(const std::function<bool()>& done, int milliseconds) {
  QElapsedTimer wall;
  wall.start();
  while (!done()) {
    if (wall.elapsed() > milliseconds) return false;
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: kavenor-showcase [--seconds N] [--size WxH] [--screenshot FILE.png] [--record FILE.pwv]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kavenor"));
  double seconds = 10.0;
  QString screenshot;
  QSize size;
  QString record = QDir::temp().filePath(QStringLiteral("kavenor-showcase.pwv"));
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--seconds") == 0 && hasValue) {
      seconds = std::atof(argv[++i]);
      if (!(seconds >= 1.0 && seconds <= 3600.0)) return Usage();
    } else if (std::strcmp(argv[i], "--size") == 0 && hasValue) {
      int w = 0;
      int h = 0;
      char end = 0;
      if (std::sscanf(argv[++i], "%dx%d%c", &w, &h, &end) != 2 || w < 200 || h < 200 || w > 8000 || h > 8000)
        return Usage();
      size = QSize(w, h);
    } else if (std::strcmp(argv[i], "--screenshot") == 0 && hasValue) {
      screenshot = QString::fromLocal8Bit(argv[++i]);
    } else if (std::strcmp(argv[i], "--record") == 0 && hasValue) {
      record = QString::fromLocal8Bit(argv[++i]);
    } else {
      return Usage();
    }
  }

  AppOptions options;
  options.simulatedSensor = true;
  KavenorApp app(options);
  TMainForm& main = app.MainForm();
  TMainForm::Prompts prompts;
  prompts.recordPath = [record] { return record; };
  prompts.confirm = [](const QString&, const QString&) { return true; };
  main.SetPrompts(prompts);
  if (size.isValid()) main.resize(size);
  app.Show();

  const DeviceSession& session = *app.Forms().session;
  if (!WaitFor([&] { return session.Transport() != nullptr && session.Transport()->IsConnected(); }, 5000)) {
    std::fprintf(stderr, "kavenor-showcase: the simulated unit did not connect\n");
    return 1;
  }
  // Let the filter and the gain control settle before measuring.
  RunMeasured(3.0);
  const double previewCpu = RunMeasured(seconds / 2);

  main.RecNewFile();
  main.RecStart();
  RecordingWorkflow& recording = main.Recording();
  if (!recording.IsRecording()) {
    std::fprintf(stderr, "kavenor-showcase: the recording did not start\n");
    return 1;
  }
  const double recordingCpu = RunMeasured(seconds);
  if (!screenshot.isEmpty()) {
    if (!main.grab().save(screenshot, "PNG")) {
      std::fprintf(stderr, "kavenor-showcase: cannot write %s\n", screenshot.toLocal8Bit().constData());
      return 1;
    }
  }
  const double recorded = recording.RecordTime();
  main.RecStop();
  std::printf("processor use, preview only: %.1f %% of one core\n", previewCpu);
  std::printf("processor use, recording:    %.1f %% of one core\n", recordingCpu);
  std::printf("window %d x %d\n", main.width(), main.height());
  std::printf("recorded %.2f s into %s\n", recorded, record.toLocal8Bit().constData());
  main.close();
  return 0;
}
