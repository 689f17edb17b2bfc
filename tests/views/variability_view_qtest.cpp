// The variability views on simulated records: the sample kinds and their
// corrections, the charts against the analysis library's figures, a sample too
// short to analyse, background extraction (cancelled by another record),
// switching to the details and back, and the charts drawn for the report.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include "SimRecord.h"
#include "analysis/AnalysisResults.h"
#include "analysis/BeatSummary.h"
#include "analysis/VariabilityInfo.h"
#include "storage/PGFiles.h"
#include "views/ChartKit.h"
#include "views/MoreVariabilityForm.h"
#include "views/VariabilityForm.h"

namespace {

QString Q(const MString& text) { return QString(reinterpret_cast<const QChar*>(text.Text()), text.Length()); }

// Searches the whole tree below root, and a derived type also matches, so "SpectSeries" can be
// asked for as ColouredBars or as QCPBars. A miss comes back null after the warning.
template <typename T>
T* Find(QObject* root, const char* name) {
  T* child = root->findChild<T*>(QString::fromLatin1(name));
  if (child == nullptr) qWarning("no %s", name);
  return child;
}

QString LabelText(QObject* form, const char* name) { return Find<QLabel>(form, name)->text(); }

// The library's own analysis of a fragment, for comparison.
struct Reference {
  VariabilityInfo info;
  int first = 0, last = 0;
  Reference(const std::string& path, double start, double end, BeatSource source = BeatSource::Pulse,
            CorrectionMode correction = CorrectionMode::Auto) {
    PGFiles file;
    file.Open(MString::FromUtf8(path));
    info.ExtractBeats(file, source, correction);
    first = info.IndexAtTime(static_cast<float>(start));
    last = info.IndexAtTime(static_cast<float>(end));
    info.Compute(first, last);
  }
};

// Entry names and value texts of an index table.
QList<QPair<QString, QString>> Entries(const MVarArray& table) {
  QList<QPair<QString, QString>> out;
  for (int i = 0; i < table.Count(); ++i) {
    const MVarArray& e = *table.At(i);
    // An entry without a "Val" child stays in the list with an empty value, so rows keep matching
    // the table one to one.
    const int32_t v = e.IndexOf(MVariant(u"Val"));
    out.append({Q(e.Key().ToString()), v >= 0 ? Q(e.At(v)->Value().ToString()) : QString()});
  }
  return out;
}

}  // namespace

class VariabilityViewTest : public QObject {
  Q_OBJECT

 private:
  recfixture::TempDir dir_;
  std::string record10_;  // ten minutes
  std::string record40_;  // forty seconds

  // Members are built from top to bottom and destroyed in reverse, so record and results exist
  // before the forms made from them and outlive them, and the spy listens before the first
  // calculation.
  struct Rig {
    PGFiles record;
    AnalysisResults results;
    TVariabilityForm form{record, results};
    TMoreVariabilityForm details{results};
    QList<PanelForm*> shown;
    QSignalSpy calculated{&form, &TVariabilityForm::Calculated};
    explicit Rig(const std::string& path) {
      record.Open(MString::FromUtf8(path));
      form.SetDetailsForm(&details);
      form.SetShowPanel([this](PanelForm* f) { shown.append(f); });
      form.ContainerPanel()->resize(1000, 700);
    }
    // Shows the fragment and waits for the background extraction.
    bool Show(double start, double end) {
      // The count is taken first because Calculated may be sent during ShowVariability itself, as
      // it is for a record that is not open. wait() notices only signals sent after it starts, so
      // it would then run through its 20 seconds and return false.
      const int before = calculated.count();
      form.ShowVariability(start, end);
      return calculated.count() > before || calculated.wait(20000);
    }
    // 0 is the marked fragment, 1 a number of seconds, 2 a number of beats; any other value acts
    // as 2.
    void ChooseKind(int kind) { Find<QRadioButton>(&form, kind == 0 ? "FragKindRG0" : kind == 1 ? "FragKindRG1" : "FragKindRG2")->click(); }
    // The tests read labels straight after this call, so the recalculation has to be complete when
    // click() returns.
    void Apply(const QString& x) {
      Find<QLineEdit>(&form, "FragXEdit")->setText(x);
      Find<QPushButton>(&form, "CalculateButton")->click();
    }
  };

 private slots:
  void initTestCase() {
    record10_ = dir_.File("ten.pwv");
    record40_ = dir_.File("forty.pwv");
    QVERIFY(simrecord::Make(record10_, 600.0));
    QVERIFY(simrecord::Make(record40_, 40.0));
  }

  void chartsShowTheLibrarysAnalysisOfTheFragment() {
    Rig rig(record10_);
    QVERIFY(rig.Show(100.0, 400.0));
    const Reference ref(record10_, 100.0, 400.0);
    QVERIFY(ref.last - ref.first > 300);

    QCOMPARE(Entries(rig.results.VariabilityTable()), Entries(ref.info.Results()));
    QCOMPARE(LabelText(&rig.form, "BegLabel"), QStringLiteral("01:40"));
    QCOMPARE(LabelText(&rig.form, "EndLabel"), QStringLiteral("06:40"));
    QCOMPARE(LabelText(&rig.form, "DurationLabel"), QStringLiteral("05:00"));
    QCOMPARE(LabelText(&rig.form, "BeatsLabel"), QString::number(ref.last - ref.first));

    // The rhythmogram has one bar fewer than the intervals analysed.
    auto* rate = Find<QCPBars>(&rig.form, "RateSeries");
    QCOMPARE(rate->data()->size(), ref.last - ref.first);
    const IntervalRecord firstBeat = ref.info.IntervalAt(ref.first);
    QCOMPARE(rate->data()->at(0)->key, static_cast<double>(firstBeat.time) - 100.0);
    QCOMPARE(rate->data()->at(0)->value, static_cast<double>(firstBeat.interval));

    auto* scatter = Find<PointCloud>(&rig.form, "ScatSeries");
    QCOMPARE(static_cast<int>(scatter->Points().size()), ref.last - ref.first);
    QCOMPARE(scatter->Points()[0].value, static_cast<double>(ref.info.IntervalAt(ref.first + 1).interval));
    QCOMPARE(scatter->Points()[0].colour.alpha(), 227);  // 11 % transparent

    auto* bars = Find<ColouredBars>(&rig.form, "SpectSeries");
    QCOMPARE(bars->data()->size(), 27);
    QCOMPARE(static_cast<int>(bars->Colours().size()), 27);
    for (auto it = bars->data()->constBegin(); it != bars->data()->constEnd(); ++it)
      QCOMPARE(it->value, static_cast<double>(ref.info.HistogramAt(static_cast<float>(it->key))));
    auto* density = Find<QCPGraph>(&rig.form, "SmoothProbabSeries");
    QCOMPARE(density->data()->size(), 434);
    QCOMPARE(density->valueAxis(), Find<QCustomPlot>(&rig.form, "SpectChart")->yAxis2);
    auto* diagonal = Find<QCPGraph>(&rig.form, "MedianSeries");
    QCOMPARE(diagonal->data()->size(), 2);

    // "Далее" fills the details and switches to them; "Назад" comes back.
    Find<QPushButton>(&rig.form, "MoreButton")->click();
    QCOMPARE(rig.shown, QList<PanelForm*>{&rig.details});
    auto* grid = Find<QTableWidget>(&rig.details, "ResSG");
    const auto entries = Entries(ref.info.Results());
    QCOMPARE(grid->rowCount(), static_cast<int>(entries.size()));
    QCOMPARE(grid->horizontalHeaderItem(0)->text(), QStringLiteral("Параметр"));
    QCOMPARE(grid->horizontalHeaderItem(1)->text(), QStringLiteral("Значение"));
    for (int row = 0; row < grid->rowCount(); ++row) {
      QCOMPARE(grid->item(row, 0)->text(), entries[row].first);
      QCOMPARE(grid->item(row, 1)->text(), entries[row].second);
    }
    // Five minutes are too short for ULF: its dash, and the reason leading the
    // row's tooltip.
    int ulfRow = -1;
    for (int row = 0; row < grid->rowCount(); ++row)
      if (grid->item(row, 0)->text() == QStringLiteral("ULF, мс^2")) ulfRow = row;
    QVERIFY(ulfRow >= 0);
    QCOMPARE(grid->item(ulfRow, 1)->text(), QStringLiteral("\u2014"));
    QVERIFY2(grid->item(ulfRow, 1)->toolTip().startsWith(QStringLiteral("Для ULF нужен фрагмент не короче 56 мин")),
             qPrintable(grid->item(ulfRow, 1)->toolTip()));
    auto* spectrum = Find<BandLine>(&rig.details, "SpectrumSeries");
    QCOMPARE(spectrum->data()->size(), 501);
    QCOMPARE(spectrum->data()->at(100)->value, ref.info.PowerAt(spectrum->data()->at(100)->key));
    QCOMPARE(spectrum->ColourAt(0.002), QColor(128, 0, 0));
    QCOMPARE(spectrum->ColourAt(0.02), QColor(0, 0, 255));
    QCOMPARE(spectrum->ColourAt(0.1), QColor(0, 128, 0));
    QCOMPARE(spectrum->ColourAt(0.3), QColor(255, 0, 0));
    Find<QPushButton>(&rig.details, "BackButton")->click();
    QCOMPARE(rig.shown.size(), 2);
    QCOMPARE(rig.shown.back(), static_cast<PanelForm*>(&rig.form));
  }

  void theIntervalsComeFromThePulseWaveCorrectedUnlessTheStoredRateIsChosen() {
    Rig rig(record10_);
    auto* source = Find<QComboBox>(&rig.form, "BeatSourceCB");
    auto* correction = Find<QComboBox>(&rig.form, "CorrectionCB");
    QCOMPARE(source->currentIndex(), 1);
    QCOMPARE(source->currentText(), QStringLiteral("по пульсовой волне"));
    QCOMPARE(source->itemText(0), QStringLiteral("из записанной ЧСС"));
    QCOMPARE(correction->currentIndex(), 1);
    QCOMPARE(correction->currentText(), QStringLiteral("автоматическая"));
    QCOMPARE(correction->itemText(0), QStringLiteral("нет"));
    QVERIFY(correction->isEnabled());
    QVERIFY(rig.Show(100.0, 400.0));
    {
      const Reference ref(record10_, 100.0, 400.0);
      const VariabilityInfo& shown = rig.results.variability;
      QCOMPARE(shown.Source(), BeatSource::Pulse);
      QCOMPARE(shown.Correction(), CorrectionMode::Auto);
      QCOMPARE(shown.BeatsFound(), ref.info.BeatsFound());
      QCOMPARE(shown.Count(), ref.info.Count());
      for (int i = 0; i < shown.Count(); ++i) QCOMPARE(shown.IntervalAt(i).interval, ref.info.IntervalAt(i).interval);
      QCOMPARE(Entries(rig.results.VariabilityTable()), Entries(ref.info.Results()));
      QVERIFY(!Find<QLabel>(&rig.form, "RejectedLabel")->isHidden());
      QCOMPARE(LabelText(&rig.form, "RejectedLabel"), QString::number(ref.info.IntervalsRejected()));
      // The beats of the sample and how many the correction changed.
      const BeatCounts counts = ref.info.CountBeats(100.0, rig.form.SampleEnd());
      QCOMPARE(rig.form.SampleStart(), 100.0);
      QVERIFY(counts.total > 300);
      QCOMPARE(rig.form.SampleCounts().total, counts.total);
      QCOMPARE(LabelText(&rig.form, "CorrectedLabel"), QString::fromStdString(beatsummary::CorrectedText(counts)));
      QVERIFY(Find<QLabel>(&rig.form, "CorrectedLabel")->toolTip().contains(QStringLiteral("нормальные")));
      QVERIFY(Find<QLabel>(&rig.form, "CorrectionWarning")->isHidden());
    }

    // The stored rate, by the choice alone: the shown fragment's beats are
    // extracted again; the rate is never corrected.
    int before = rig.calculated.count();
    source->setCurrentIndex(0);
    QVERIFY(rig.calculated.count() > before || rig.calculated.wait(20000));
    QVERIFY(!correction->isEnabled());
    {
      const Reference ref(record10_, 100.0, 400.0, BeatSource::Rate, CorrectionMode::None);
      const VariabilityInfo& shown = rig.results.variability;
      QCOMPARE(shown.Source(), BeatSource::Rate);
      QCOMPARE(shown.Correction(), CorrectionMode::None);
      QCOMPARE(shown.Count(), ref.info.Count());
      QCOMPARE(Entries(rig.results.VariabilityTable()), Entries(ref.info.Results()));
      QCOMPARE(LabelText(&rig.form, "BeatsLabel"), QString::number(ref.last - ref.first));
      QVERIFY(Find<QLabel>(&rig.form, "RejectedLabel")->isHidden());
    }
    // Choosing no correction while the rate is shown extracts nothing.
    correction->setCurrentIndex(0);
    QCoreApplication::processEvents();
    QVERIFY(!rig.form.Extracting());
    before = rig.calculated.count();
    source->setCurrentIndex(1);
    QVERIFY(rig.calculated.count() > before || rig.calculated.wait(20000));
    QCOMPARE(rig.results.variability.Source(), BeatSource::Pulse);
    QCOMPARE(rig.results.variability.Correction(), CorrectionMode::None);

    // Another record keeps the choice; nothing is extracted until a fragment is shown.
    rig.form.ClearResults();
    QVERIFY(LabelText(&rig.form, "CorrectedLabel").isEmpty());
    source->setCurrentIndex(0);
    QCoreApplication::processEvents();
    QVERIFY(!rig.form.Extracting());
    QCOMPARE(rig.results.variability.Count(), 0);
  }

  // More than 5 % of the sample's beats corrected: the view warns.
  void tooManyCorrectedBeatsAreWarnedOf() {
    Rig rig(record40_);
    QVERIFY(rig.Show(0.0, 40.0));
    BeatList list;
    list.fiducial = "test point";
    for (int i = 0; i < 40; ++i) {
      Beat b;
      b.time = b.fiducialTime = 0.5 + i * 0.8;
      b.interval = i > 0 ? 0.8 : std::nan("");
      b.status = i == 10 || i == 20 || i == 30 ? BeatStatus::Ectopic : BeatStatus::Normal;
      list.beats.push_back(b);
    }
    rig.results.variability.UseBeats(list, BeatSource::Pulse, CorrectionMode::Auto);
    rig.form.Calculate();
    QCOMPARE(LabelText(&rig.form, "CorrectedLabel"), QStringLiteral("Исправлено 3 из 40 ударов (7,5 %)"));
    auto* warning = Find<QLabel>(&rig.form, "CorrectionWarning");
    QVERIFY(!warning->isHidden());
    QCOMPARE(warning->text(), QStringLiteral("Исправлено более 5 % ударов: проверьте запись"));
    QVERIFY(Find<QLabel>(&rig.form, "CorrectedLabel")->toolTip().contains(QStringLiteral("test point")));
    if (!qEnvironmentVariableIsEmpty("KAVENOR_SCREENSHOT"))
      QVERIFY(rig.form.ContainerPanel()->grab().save(qEnvironmentVariable("KAVENOR_SCREENSHOT")));

    list.beats[20].status = BeatStatus::Normal;
    list.beats[30].status = BeatStatus::Normal;
    rig.results.variability.UseBeats(list, BeatSource::Pulse, CorrectionMode::Auto);
    rig.form.Calculate();
    QVERIFY(warning->isHidden());
  }

  void sampleKindsAndTheirCorrections() {
    Rig rig(record40_);
    QVERIFY(rig.Show(5.0, 30.0));
    // A reference, so it follows every new extraction; lastTime and start are copied out before
    // the beats they came from are replaced.
    VariabilityInfo& info = rig.results.variability;
    const double lastTime = info.IntervalAt(info.Count() - 1).time;
    auto* edit = Find<QLineEdit>(&rig.form, "FragXEdit");
    auto* label = Find<QLabel>(&rig.form, "FragXLabel");
    QVERIFY(edit->isHidden());

    // Seconds: the fragment's whole seconds are offered; too many are cut back
    // to the whole seconds up to the last beat.
    rig.ChooseKind(1);
    QVERIFY(!edit->isHidden());
    // The fragment runs from 5 to 30 s, hence 25. The limit in the label counts to the last beat
    // instead and drops the fraction: with a last beat at 39.4 s it would be 34.
    QCOMPARE(edit->text(), QStringLiteral("25"));
    QCOMPARE(label->text(), QStringLiteral("X (max %1 сек.)").arg(static_cast<int>(lastTime - 5.0)));
    rig.Apply(QStringLiteral("10"));
    QCOMPARE(LabelText(&rig.form, "EndLabel"), QStringLiteral("15s"));
    QCOMPARE(rig.form.SampleX(), 10);
    rig.Apply(QStringLiteral("500"));
    QCOMPARE(edit->text(), QString::number(static_cast<int>(lastTime - 5.0)));
    QCOMPARE(LabelText(&rig.form, "EndLabel"), Q(MString::FormatSeconds(lastTime)));
    QCOMPARE(rig.form.SampleX(), 500);  // the number entered is kept

    // Beats: X = 50 where only the last 30 intervals follow the start is cut
    // back to 29, and the sample ends at the last interval.
    const double start = info.IntervalAt(info.Count() - 30).time - 0.001;
    rig.form.ShowVariability(start, start + 5.0);
    // wait() alone is enough only if the signal comes after ShowVariability has returned, so this
    // step also requires the extraction to run in the background.
    QVERIFY(rig.calculated.wait(20000));
    rig.ChooseKind(2);
    QCOMPARE(label->text(), QStringLiteral("X (max 29 сокр.)"));
    rig.Apply(QStringLiteral("50"));
    QCOMPARE(edit->text(), QStringLiteral("29"));
    QCOMPARE(LabelText(&rig.form, "EndLabel"), Q(MString::FormatSeconds(info.IntervalAt(info.Count() - 1).time)));
    QCOMPARE(LabelText(&rig.form, "BeatsLabel"), QStringLiteral("29"));

    // Showing again keeps the kind and puts the number entered back.
    QVERIFY(rig.Show(5.0, 30.0));
    QCOMPARE(rig.form.SampleX(), 50);
    QCOMPARE(LabelText(&rig.form, "BegLabel"), QStringLiteral("05s"));

    // The marked fragment again.
    rig.ChooseKind(0);
    QVERIFY(edit->isHidden());
    Find<QPushButton>(&rig.form, "CalculateButton")->click();
    QCOMPARE(LabelText(&rig.form, "EndLabel"), QStringLiteral("30s"));
  }

  void aSampleTooShortLeavesTheTableAndTheDistributionEmpty() {
    Rig rig(record40_);
    // About eight beats: shown in the rhythmogram, too few to analyse.
    QVERIFY(rig.Show(10.0, 17.0));
    QCOMPARE(rig.results.VariabilityTable().Count(), 0);
    const int beats = LabelText(&rig.form, "BeatsLabel").toInt();
    QVERIFY(beats > 3 && beats < 10);
    QCOMPARE(Find<QCPBars>(&rig.form, "RateSeries")->data()->size(), beats);
    QCOMPARE(static_cast<int>(Find<PointCloud>(&rig.form, "ScatSeries")->Points().size()), beats);
    QCOMPARE(Find<QCPBars>(&rig.form, "SpectSeries")->data()->size(), 0);
    QCOMPARE(Find<QCPGraph>(&rig.form, "SmoothProbabSeries")->data()->size(), 0);

    Find<QPushButton>(&rig.form, "MoreButton")->click();
    auto* grid = Find<QTableWidget>(&rig.details, "ResSG");
    QCOMPARE(grid->rowCount(), 1);
    // A null item means that the cell was not filled: the table keeps a single blank row when it
    // has nothing to list.
    QCOMPARE(grid->item(0, 0), nullptr);
    QCOMPARE(Find<QCPGraph>(&rig.details, "SpectrumSeries")->data()->size(), 0);
  }

  void anotherRecordCancelsTheExtractionAndClearsEverything() {
    Rig rig(record10_);
    rig.form.ShowVariability(0.0, 600.0);
    QVERIFY(rig.form.Extracting());
    QVERIFY(!Find<QWidget>(&rig.form, "ControlsPanel")->isEnabled());
    rig.form.ClearResults();
    QVERIFY(!rig.form.Extracting());
    QVERIFY(Find<QWidget>(&rig.form, "ControlsPanel")->isEnabled());
    // Lets anything the cancelled extraction had queued arrive; it must neither send Calculated
    // nor bring beats back.
    QCoreApplication::processEvents();
    QCOMPARE(rig.calculated.count(), 0);
    QCOMPARE(rig.results.variability.Count(), 0);

    QVERIFY(rig.Show(0.0, 600.0));
    QVERIFY(rig.results.VariabilityTable().Count() > 20);
    rig.form.ClearResults();
    QCOMPARE(rig.results.VariabilityTable().Count(), 0);
    QCOMPARE(rig.results.variability.Count(), 0);
    QCOMPARE(Find<QCPBars>(&rig.form, "RateSeries")->data()->size(), 0);
    QCOMPARE(static_cast<int>(Find<PointCloud>(&rig.form, "ScatSeries")->Points().size()), 0);
    // Cleared means no text at all, while a calculation that found no beats shows "0".
    QCOMPARE(LabelText(&rig.form, "BeatsLabel"), QString());
    QCOMPARE(Find<QTableWidget>(&rig.details, "ResSG")->rowCount(), 1);
  }

  void aRecordThatIsNotOpenGivesEmptyCharts() {
    PGFiles record;
    AnalysisResults results;
    TVariabilityForm form(record, results);
    QSignalSpy calculated(&form, &TVariabilityForm::Calculated);
    form.ShowVariability(0.0, 10.0);
    // Nothing waits here, so the signal has to have come by the time ShowVariability returns;
    // Rig::Show allows for this case.
    QCOMPARE(calculated.count(), 1);  // nothing to extract in the background
    QCOMPARE(results.variability.Count(), 0);
    QCOMPARE(results.VariabilityTable().Count(), 0);
    QCOMPARE(Find<QLabel>(&form, "BeatsLabel")->text(), QStringLiteral("0"));
  }

  void damagedRecordsAreAnalysedAsFarAsTheyGoAndLeftUntouched() {
    QFile original(QString::fromStdString(record40_));
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    struct Case {
      const char* name;
      QByteArray bytes;
      bool beats;  // beats are found in what is left
    };
    QByteArray garbled = bytes;
    // Overwrites 4,000 bytes from the middle on with the low byte of i * 37 (1,000 would give
    // 37,000 and so 136). The pattern is fixed, so each run does the same damage. The file has to
    // reach at least 4,000 bytes past its middle.
    for (int i = garbled.size() / 2; i < garbled.size() / 2 + 4000; ++i) garbled[i] = static_cast<char>(i * 37);
    const Case cases[] = {
        {"torn end", bytes.left(bytes.size() * 6 / 10), true},
        {"garbage in the middle", garbled, true},
        {"foreign file", QByteArray(50000, 'x'), false},
        {"empty file", QByteArray(), false},
    };
    for (const Case& c : cases) {
      const std::string path = dir_.File(std::string("damaged-") + c.name + ".pwv");
      QFile file(QString::fromStdString(path));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(c.bytes);
      file.close();
      {
        Rig rig(path);
        QVERIFY2(rig.Show(0.0, 40.0), c.name);
        QCOMPARE(rig.results.variability.Count() > 10, c.beats);
        rig.ChooseKind(2);
        // 1,000 beats are far more than 40 seconds hold, so the cut-back is exercised, also where
        // there are no beats to cut back to; the calls only have to return.
        rig.Apply(QStringLiteral("1000"));
        // The record is closed and the rig destroyed before the file is read back, so a write made
        // on closing would show up in the comparison.
        rig.record.CloseWithoutSaving();
      }
      QVERIFY(file.open(QIODevice::ReadOnly));
      QVERIFY2(file.readAll() == c.bytes, c.name);
    }
  }

  void chartsDrawIntoARectangleAtAnyResolution() {
    Rig rig(record10_);
    QVERIFY(rig.Show(100.0, 400.0));
    for (int dpi : {96, 300}) {
      QImage page(1200, 900, QImage::Format_RGB32);
      page.fill(QColor(1, 2, 3));
      const QRect rect(100, 50, 900, 600);
      {
        QPainter painter(&page);
        rig.form.DrawRateChart(painter, rect, dpi);
      }
      // Nothing outside the rectangle; white chart paper and blue bars inside.
      QCOMPARE(page.pixelColor(99, 300), QColor(1, 2, 3));
      // QRect(100, 50, 900, 600) covers x from 100 to 999 and y from 50 to 649, so 99, 1000 and 49
      // are the nearest positions outside. The page's odd fill colour shows whether they were
      // painted.
      QCOMPARE(page.pixelColor(1000, 300), QColor(1, 2, 3));
      QCOMPARE(page.pixelColor(500, 49), QColor(1, 2, 3));
      QCOMPARE(page.pixelColor(rect.right(), rect.bottom()), QColor(Qt::white));
      int blue = 0;
      // Every third pixel each way gives 300 x 200 = 60,000 samples. Only exact blue counts, so
      // edges blended with the background are left out.
      for (int x = rect.left(); x <= rect.right(); x += 3)
        for (int y = rect.top(); y <= rect.bottom(); y += 3)
          if (page.pixelColor(x, y) == QColor(0, 0, 255)) ++blue;
      QVERIFY2(blue > 1000, qPrintable(QString::number(blue)));
    }
    // The other charts draw as well.
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    rig.form.DrawScatChart(painter, QRect(0, 0, 200, 150), 96);
    rig.form.DrawSpectChart(painter, QRect(200, 0, 200, 150), 96);
    rig.details.ShowDetails();
    rig.details.DrawFFTChart(painter, QRect(0, 150, 400, 150), 96);
    painter.end();
    // Each point lies near the lower right corner of one of the three rectangles. The image began
    // black, so white there means that the chart's paper reached that far.
    for (QPoint p : {QPoint(195, 145), QPoint(395, 145), QPoint(395, 295)}) QCOMPARE(image.pixelColor(p), QColor(Qt::white));
  }
};

QTEST_MAIN(VariabilityViewTest)
#include "variability_view_qtest.moc"
