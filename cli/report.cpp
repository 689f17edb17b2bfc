// kavenor-cli report: the one-page report of a record fragment as a PNG image
// (1200 x 1700) or an A4 PDF, drawn without a window, for batch use.
//   report RECORD [--from S] [--to S] [--points "t1:a1,...,t5:a5"] [--no-diagnosis]
//          [--beats rate|pulse] [--correction none|auto] [--preset P] [--spectrum S] [--db FILE ...]
//          -o FILE.png|FILE.pdf (the standard figures of the fragment by the preset and spectrum)
// The fragment defaults to the whole record; the pulse-wave indexes need the
// points. The diagnosis databases merge as for "diagnose". The record is only
// read. Prints {"output": ..., "format": ...} as JSON on success.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "analysis/PulseIndexes.h"
#include "analysis/VariabilityInfo.h"
#include "cli/CliSupport.h"
#include "cli/Command.h"
#include "cli/CommandInputs.h"
#include "cli/StandardOutput.h"
#include "cli/IndexOutput.h"
#include "core/SysUtils.h"
#include "core/Version.h"
#include "core/qt/QtText.h"
#include "diagnosis/DiagnoseManager.h"
#include "report/FragmentGraphs.h"
#include "report/ReportPage.h"
#include "storage/PGFiles.h"

namespace kavenor::cli {
namespace {

const char kUsage[] =
    "report RECORD [--from S] [--to S] [--points \"t1:a1,...,t5:a5\"] [--no-diagnosis] [--beats rate|pulse] "
    "[--correction none|auto] [--preset classic|taskforce] [--spectrum welch|lomb|ar|classic] [--db FILE ...] "
    "-o FILE.png|FILE.pdf";

bool EndsWith(const std::string& text, const std::string& tail) {
  if (text.size() < tail.size()) return false;
  std::string end = text.substr(text.size() - tail.size());
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == tail;
}

int Report(const Args& args) {
  CLI::App app("The one-page report of a record fragment as a PNG image (1200 x 1700) or an A4 PDF.",
               "kavenor-cli report");
  std::string record, output, points;
  double from = 0.0, to = 0.0;
  std::vector<std::string> databases;
  bool noDiagnosis = false;
  app.add_option("RECORD", record, "the record (.pwv)")->required();
  CLI::Option* fromOption = app.add_option("--from", from, "fragment start, seconds (default: the record's start)");
  CLI::Option* toOption = app.add_option("--to", to, "fragment end, seconds (default: the record's end)");
  app.add_option("--points", points, "the pulse wave's points B1 ... B5 as \"t1:a1,...,t5:a5\"");
  app.add_flag("--no-diagnosis", noDiagnosis, "leave the automatic diagnosis out (ruled lines only)");
  BeatChoice choice;
  AddBeatOptions(app, choice);
  StandardChoice standardChoice;
  AddStandardOptions(app, standardChoice);
  app.add_option("--db", databases, "a diagnosis database to merge; repeat for several, merged in order");
  app.add_option("-o,--output", output, "the file to write: .png or .pdf")->required();
  // Only results and warnings come out of it; taken so that a script may
  // give --quiet to every command alike.
  bool quiet = false;
  AddQuietFlag(app, quiet);
  bool pretty = false;
  AddPrettyFlag(app, pretty);

  if (const int status = ParseCommandCli11(app, args, kUsage); status >= 0) return status;
  const bool pdf = EndsWith(output, ".pdf");
  if (!pdf && !EndsWith(output, ".png")) {
    std::fprintf(stderr, "kavenor-cli report: the output must end in .png or .pdf\n");
    return 2;
  }
  double times[kPulsePointCount];
  double amplitudes[kPulsePointCount];
  if (!points.empty() && !ParsePoints(points, times, amplitudes)) {
    std::fprintf(stderr, "kavenor-cli report: --points wants five time:amplitude pairs\n");
    return 2;
  }

  DiagnoseManager manager{MString(), MString()};
  if (!noDiagnosis && !MergeDatabases(manager, databases, "report")) return 1;

  PGFiles file;
  if (!OpenRecord(file, record, "report")) return 1;
  if (fromOption->count() == 0) from = file.StartTime();
  if (toOption->count() == 0) to = file.EndTime();
  if (to < from) {
    std::fprintf(stderr, "kavenor-cli report: the fragment ends before it starts\n");
    file.CloseWithoutSaving();
    return 2;
  }

  // Drawing needs a GUI application; it never needs a display. Qt's own
  // notes (a missing runtime folder and the like) are not the user's business
  // here: only its errors reach standard error.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  });
  static int argc = 1;
  static char name[] = "kavenor-cli";
  static char* argv[] = {name, nullptr};
  QGuiApplication qapp(argc, argv);

  report::ReportInputs in;
  in.patient = report::PatientData::FromProperties(file.Properties());
  const MString age = PatientAge(file.Properties());
  VariabilityInfo hrv;
  hrv.ExtractBeats(file, choice.Source(), choice.Correction());
  // The fragment runs to the last sample read, which may lie a few seconds
  // after the record's last time mark (its end time).
  if (toOption->count() == 0) to = std::max(to, file.CurrentTime());
  const int first = hrv.IndexAtTime(static_cast<float>(from));
  const int last = hrv.IndexAtTime(static_cast<float>(to));
  hrv.Compute(first, last);
  report::FragmentGraphs graphs;
  report::AddVariability(graphs, hrv, first, last);
  MVarArray pulse;
  if (!points.empty()) {
    ComputePulseIndexes(pulse, times, amplitudes, PatientHeight(file.Properties()));
    report::AddPulseWave(graphs, file, times[0] - 0.1, times[kPulsePointCount - 1] + 0.1);
    for (int i = 0; i < kPulsePointCount; ++i) graphs.points.emplace_back(times[i], amplitudes[i]);
  } else {
    report::AddPulseWave(graphs, file, from, std::min(to, from + 3.0));
  }
  file.CloseWithoutSaving();

  in.pulseTable = &pulse;
  in.variabilityTable = &hrv.Results();
  const StandardHrvResult standard = ComputeStandardHrvBetween(hrv.Intervals(), from, to, standardChoice.Settings());
  in.standard = &standard;
  report::SetBeatSummary(in, hrv, from, to);
  // The fragment asked for is the one both analyses were made of.
  in.fragment = in.variabilityFragment = report::Span::Of(from, to);
  if (!points.empty()) in.pulseFragment = in.fragment;
  in.includeDiagnosis = !noDiagnosis;
  if (!noDiagnosis) {
    MVarArray standardTable;
    StandardTable(standard, &standardTable);
    manager.CollectMeasurements(points.empty() ? nullptr : &pulse, &hrv.Results(), age, &standardTable);
    in.diagnosisText = ToQString(manager.MatchText());
  }
  in.programTitle = QStringLiteral("Kavenor");
  in.now = QDateTime::currentDateTime();
  graphs.Install(in);

  const double dpi = 96.0;
  // The name as MString carries it, so that bytes that are not UTF-8 stay.
  const QString out = ToQString(MString::FromUtf8(output));
  bool ok;
  if (pdf) {
    ok = report::WritePdf(out, dpi, in, QStringLiteral("Kavenor - Отчет"));
  } else {
    QImage page = report::MakePageImage(dpi);
    {
      QPainter p(&page);
      report::RenderPage(p, dpi, in);
    }
    ok = report::SavePng(page, out);
  }
  if (!ok) {
    std::fprintf(stderr, "kavenor-cli report: cannot write %s\n", output.c_str());
    return 1;
  }
  const Json result = {{"output", output}, {"format", pdf ? "pdf" : "png"}};
  std::fputs((pretty ? JsonOutput(result, true) : result.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n").c_str(), stdout);
  return 0;
}

}  // namespace

KAVENOR_CLI_COMMAND("report",
                    "report RECORD [--from S] [--to S] [--points P] [--no-diagnosis] [--beats rate|pulse] "
                    "[--correction none|auto] [--preset P] [--spectrum S] [--db FILE ...] -o FILE.png|.pdf"
                    "  the one-page report as an image or a PDF",
                    Report);

}  // namespace kavenor::cli
