// The one-page report: patient data, the pulse-wave graph with its indexes, the
// variability graphs and indexes, and optionally the automatic diagnosis, laid
// out on whatever the painter draws into (the page image, a printer page, a PDF
// page). Nothing here is owned: the tables and the drawers must outlive the
// call. GUI thread only (fonts). A page smaller than 100 pixels gets nothing.
#pragma once

#include <QDateTime>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class MAssocStrings;
class MVarArray;
struct StandardHrvResult;
class VariabilityInfo;
class QImage;
class QPainter;

namespace report {

// Draws one graph into a rectangle of the painter at a resolution (dots per
// inch). An empty drawer leaves its section blank inside its frame.
using SectionDrawer = std::function<void(QPainter&, const QRect&, double dpi)>;

// The patient-card fields the report shows, as stored in the record.
struct PatientData {
  QString name, age, height, weight, pressure;
  int64_t recordStart = 0;  // "RecordStartT": seconds since 1970 UTC

  // Reads the keys without adding missing ones.
  static PatientData FromProperties(const MAssocStrings& properties);
};

// A stretch of the record clock, seconds: a fragment, or the part of one that
// an analysis took. Unset when there is none.
struct Span {
  bool set = false;
  double start = 0.0, end = 0.0;

  static Span Of(double start, double end) { return Span{true, start, end}; }
  // Both set and the same to the millisecond (the markers' own resolution).
  bool Same(const Span& other) const;
};
// "начало 01:02:05, конец 01:04:14, длительность 129,0 с".
QString SpanText(const Span& span);

struct ReportInputs {
  PatientData patient;
  const MVarArray* pulseTable = nullptr;        // null counts as empty
  // The contour of the average beat from the automatic placement
  // (views/PulseIndexesForm.h ContourTable): how the points were placed, the
  // beats averaged and the indexes of the average beat. When it has entries
  // it is drawn as a table of its own above the diagnosis, which moves down.
  const MVarArray* contourTable = nullptr;
  const MVarArray* variabilityTable = nullptr;  // null counts as empty
  bool includeDiagnosis = true;
  QString diagnosisText;  // lines separated by CR LF
  QString programTitle;   // the main window's title
  QDateTime now;          // local time of the report; invalid means the clock's
  SectionDrawer pulseWave, rhythmogram, histogram, spectrum, scatter;
  // Where the variability figures came from (the source of the intervals,
  // their correction, the fiducial point and the beats corrected), one line
  // under the time line; none when empty. With tooManyCorrected the warning
  // follows it in bold.
  QString beatSummary;
  bool tooManyCorrected = false;
  // The standard figures of the same sample (analysis/StandardHrv.h): when
  // given with figures, a section kStandardTitle with the method and every
  // figure in three columns goes between the variability row and the
  // diagnosis, which then starts below it.
  const StandardHrvResult* standard = nullptr;

  // What the report is of: the record viewer's fragment as it stands, and the
  // fragments the two analyses were made for (with the sample the
  // variability took from its fragment). A section whose results belong to
  // another fragment than the viewer's says so above its content.
  Span fragment;
  Span pulseFragment;
  Span variabilityFragment;
  Span variabilitySample;

  // Nothing analysed: no table and no analysis of any fragment.
  bool NothingAnalysed() const;
  // The sections of the analysis were made for a fragment other than the
  // viewer's current one.
  bool PulseStale() const { return pulseFragment.set && fragment.set && !pulseFragment.Same(fragment); }
  bool VariabilityStale() const {
    return variabilityFragment.set && fragment.set && !variabilityFragment.Same(fragment);
  }
};

// The heading's line on what was analysed: the fragment, or that nothing was.
QString FragmentLine(const ReportInputs& inputs);
// The note over a section whose results belong to another fragment.
QString StaleNote(const Span& analysed);

extern const char16_t* const kStandardTitle;

// The beat summary of the fragment from ... to (seconds on the record clock)
// of an analysis; nothing when it holds no beats.
void SetBeatSummary(ReportInputs& inputs, const VariabilityInfo& info, double from, double to);

// Every text handed to the painter, for checking the layout.
struct DrawnText {
  QString text;
  QPoint topLeft;
  int pixelSize = 0;
  bool bold = false;
};

enum Section { kPulseWave, kPulseIndexes, kRhythmogram, kHistogram, kSpectrum, kScatter, kVariabilityIndexes,
               kDiagnosis, kSectionCount };

// Where things went; section rectangles are [left, right) x [top, bottom).
struct PageLog {
  QRect sections[kSectionCount];
  QRect content[kSectionCount];  // below the title
  int diagnosisEnd = 0;          // where the ruled lines start counting from
  QRect contour;                 // the contour table's section; empty without one
  QRect standardSection;         // empty without standard figures
  std::vector<DrawnText> texts;
};

extern const char16_t* const kSectionTitles[kSectionCount];
extern const char16_t* const kContourTitle;

// The page size of the report image and the notice after the program's name.
constexpr int kPageWidth = 1200;
constexpr int kPageHeight = 1700;
QString MakersNotice();
// The data line: "Возраст: ...; Рост: ... см; ..." without the final "; ".
QString PatientLine(const PatientData& patient);

// Draws the page into the painter's window rectangle (the whole device unless
// the caller set a window). `log`, when given, receives what was drawn.
void RenderPage(QPainter& painter, double dpi, const ReportInputs& inputs, PageLog* log = nullptr);

// A white 1200 x 1700 RGB image carrying `dpi` as its resolution.
QImage MakePageImage(double dpi);

// Saves the page image as PNG. Both savers replace the file as a whole
// (ReplaceFile): false, and an older file as it was, when it cannot be written.
bool SavePng(const QImage& page, const QString& path);

// Writes the page to a PDF file: A4 portrait, the page layout scaled to fit
// with vector text (fonts embedded) and lines.
bool WritePdf(const QString& path, double dpi, const ReportInputs& inputs, const QString& title);

}  // namespace report
