// kavenor-viewshots: pictures of the analysis views on a simulated ten-minute
// record, as the README shows them: the variability view, its details and the
// pulse-indexes view with its five markers placed on one pulse wave. Run under
// Xvfb:
//
//   xvfb-run -a build/release/views/kavenor-viewshots docs [PAGE.png]
//
// With PAGE.png it also draws every chart and the pulse wave onto a report-
// sized page (1200 x 1700) the way the report places them, at 96 dpi and, on
// the right half, at 192 dpi scaled down: both must look alike.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include "analysis/AnalysisResults.h"
#include "storage/PGFiles.h"
#include "views/MoreVariabilityForm.h"
#include "views/PulseIndexesForm.h"
#include "views/SimRecord.h"
#include "views/VariabilityForm.h"

namespace {

constexpr int kWidth = 1100;
constexpr int kHeight = 720;

void Settle(int milliseconds = 150) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

bool Save(PanelForm& form, const QString& path) {
  form.resize(kWidth, kHeight);
  form.show();
  Settle();
  const bool ok = form.grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
  return ok;
}

// Index of the extreme sample of values[from ... to) (largest when `highest`).
int Extreme(const std::vector<double>& values, int from, int to, bool highest) {
  from = std::clamp(from, 0, static_cast<int>(values.size()) - 1);
  to = std::clamp(to, from + 1, static_cast<int>(values.size()));
  int best = from;
  for (int i = from; i < to; ++i)
    if (highest ? values[static_cast<size_t>(i)] > values[static_cast<size_t>(best)]
                : values[static_cast<size_t>(i)] < values[static_cast<size_t>(best)])
      best = i;
  return best;
}

// Times of the five characteristic points of the pulse wave that starts
// near `onset`: foot, systolic peak, dicrotic notch, dicrotic wave, next foot.
std::vector<double> PulsePoints(PGFiles& record, double onset, double interval) {
  const double from = onset - 0.1;
  record.SeekTime(from);
  std::vector<double> values, times;
  double v[100], t[100];
  while (times.empty() || times.back() < onset + interval + 0.1) {
    const int n = record.ReadSamples(v, t, 100);
    if (n <= 0) break;
    values.insert(values.end(), v, v + n);
    times.insert(times.end(), t, t + n);
  }
  // Smoothed over five samples, so that quantisation steps make no extremes.
  std::vector<double> smooth(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    double sum = 0;
    int count = 0;
    for (size_t j = i >= 2 ? i - 2 : 0; j <= i + 2 && j < values.size(); ++j, ++count) sum += values[j];
    smooth[i] = sum / count;
  }
  const auto at = [&](double time) { return static_cast<int>((time - from) * 100.0); };
  const int b1 = Extreme(smooth, at(onset - 0.08), at(onset + 0.08), false);
  const int b2 = Extreme(smooth, b1 + 1, b1 + at(from + 0.4 * interval), true);
  int b3 = b2 + 1;
  while (b3 + 1 < static_cast<int>(smooth.size()) && smooth[static_cast<size_t>(b3 + 1)] < smooth[static_cast<size_t>(b3)]) ++b3;
  const int b4 = Extreme(smooth, b3 + 1, b3 + 25, true);
  const int b5 = Extreme(smooth, at(onset + interval - 0.08), at(onset + interval + 0.08), false);
  std::vector<double> points;
  for (int i : {b1, b2, b3, b4, b5}) points.push_back(times[static_cast<size_t>(i)]);
  return points;
}

void ClickAt(QWidget* box, int x) {
  const QPointF p(x, box->height() / 2);
  QMouseEvent press(QEvent::MouseButtonPress, p, box->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, p, box->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(box, &release);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  recfixture::TempDir dir;
  const std::string path = dir.File("ten-minutes.pwv");
  // KAVENOR_SHOTS_SECONDS makes the record longer, to look at a day's beats.
  const char* seconds = std::getenv("KAVENOR_SHOTS_SECONDS");
  const double length = seconds != nullptr ? std::max(600.0, std::atof(seconds)) : 600.0;
  if (!simrecord::Make(path, length, {{"PatHeight", "172"}})) {
    std::fprintf(stderr, "could not write the record\n");
    return 1;
  }
  PGFiles record;
  record.Open(MString::FromUtf8(path));
  AnalysisResults results;
  bool ok = true;

  TVariabilityForm variability(record, results);
  TMoreVariabilityForm details(results);
  variability.SetDetailsForm(&details);
  QEventLoop wait;
  QObject::connect(&variability, &TVariabilityForm::Calculated, &wait, &QEventLoop::quit);
  variability.ShowVariability(60.0, length > 600.0 ? length : 360.0);
  if (variability.Extracting()) wait.exec();
  ok = Save(variability, out + QStringLiteral("/variability.png")) && ok;
  variability.hide();
  details.ShowDetails();
  ok = Save(details, out + QStringLiteral("/variability-details.png")) && ok;
  // The standard figures by Lomb-Scargle: five minutes are too short for two
  // Welch windows.
  details.findChild<QComboBox*>(QStringLiteral("MethodCB"))->setCurrentIndex(1);
  ok = Save(details, out + QStringLiteral("/variability-standard.png")) && ok;
  details.findChild<QComboBox*>(QStringLiteral("MethodCB"))->setCurrentIndex(0);
  details.hide();
  // The same fragment from the stored rate, as records were analysed before;
  // the pulse wave's points below are placed from its beats.
  variability.SetSource(BeatSource::Rate);
  if (variability.Extracting()) wait.exec();
  ok = Save(variability, out + QStringLiteral("/variability-rate.png")) && ok;
  variability.hide();

  // One pulse wave from about the middle of the record.
  const VariabilityInfo& info = results.variability;
  const int beat = info.IndexAtTime(300.0f);
  const IntervalRecord r = info.IntervalAt(beat);
  // Beats are marked on the upstroke; its foot lies a little before.
  const std::vector<double> points = PulsePoints(record, r.time - 0.1, r.interval);
  const double start = points.front() - 0.12;
  const double end = points.back() + 0.12;
  TPulseIndexesForm pulse(record, results);
  pulse.resize(kWidth, kHeight);
  pulse.show();
  Settle();
  pulse.ShowPulseIndexes(start, end);
  QWidget* box = pulse.findChild<QWidget*>(QStringLiteral("MainPB"));
  for (int i = 0; i < TPulseIndexesForm::kMarkers; ++i) {
    pulse.findChild<QPushButton*>(QStringLiteral("B%1Button").arg(i + 1))->click();
    const QRect& trace = pulse.TraceArea();
    ClickAt(box, trace.left() + static_cast<int>((points[static_cast<size_t>(i)] - start) / (end - start) * trace.width()));
  }
  pulse.findChild<QPushButton*>(QStringLiteral("B5Button"))->click();
  ok = Save(pulse, out + QStringLiteral("/pulse-indexes.png")) && ok;

  if (argc > 2) {
    QImage page(1200, 1700, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    pulse.DrawInto(painter, QRect(1, 10, 478, 340), 96);
    variability.DrawRateChart(painter, QRect(1, 360, 1198, 255), 96);
    variability.DrawSpectChart(painter, QRect(1, 625, 599, 340), 96);
    details.DrawFFTChart(painter, QRect(600, 625, 599, 340), 96);
    variability.DrawScatChart(painter, QRect(1, 975, 396, 374), 96);
    // The same scatterogram at twice the resolution, then halved: it must match.
    QImage fine(792, 748, QImage::Format_RGB32);
    fine.fill(Qt::white);
    {
      QPainter p(&fine);
      variability.DrawScatChart(p, fine.rect(), 192);
    }
    painter.drawImage(QRect(420, 975, 396, 374), fine);
    painter.end();
    const bool saved = page.save(QString::fromLocal8Bit(argv[2]));
    std::printf("%s %s\n", saved ? "wrote" : "could not write", argv[2]);
    ok = saved && ok;
  }
  return ok ? 0 : 1;
}
