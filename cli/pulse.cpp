// kavenor-cli pulse [RECORD] --points "t1:a1,...,t5:a5" [--height CM] [--json]:
// the contour indexes of one pulse wave from its five points B1 ... B5 (times in
// seconds, amplitudes in signal units). The height is the record's patient
// height unless --height is given. The record is only read.
//
// kavenor-cli pulse RECORD --auto [--from S] [--to S] [--every S] [--json|--csv]:
// the points proposed on the average beat of the fragment (on its single beat
// when it holds only one), or of every window of --every seconds, with the
// contour indexes of that beat. Point times are on the record's clock: the
// average's cycle is laid on its reference beat's (analysis/AverageBeat.h).
// Amplitudes: the average above its onset line plus that beat's onset level.
// JSON has numbers only; what is missing is null with a "reason".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analysis/AverageBeat.h"
#include "analysis/ContourPoints.h"
#include "analysis/IndexIds.h"
#include "analysis/IndexTable.h"
#include "analysis/VariabilityInfo.h"

#include "analysis/PulseIndexes.h"
#include "cli/BeatOutput.h"
#include "cli/CliSupport.h"
#include "cli/Command.h"
#include "cli/CommandInputs.h"
#include "cli/IndexOutput.h"
#include "core/SysUtils.h"
#include "storage/PGFiles.h"

namespace kavenor::cli {
namespace {

const char kUsage[] =
    "pulse [RECORD] --points \"t1:a1,t2:a2,t3:a3,t4:a4,t5:a5\" [--height CM] [--json]\n"
    "       kavenor-cli pulse RECORD --auto [--from S] [--to S] [--every S] [--height CM] [--json|--csv]";

int Usage(const std::string& problem) { return BadUsage("pulse", problem, kUsage); }

// The result of one window.
struct Window {
  double from = 0.0, to = 0.0;
  FragmentContour contour;
  std::shared_ptr<MVarArray> table = std::make_shared<MVarArray>();
  ContourIndexes extra;
};

Window Analyse(const std::vector<double>& times, const std::vector<double>& values, const BeatList& beats,
               double from, double to, int heightCm, bool singleAllowed) {
  Window w;
  w.from = from;
  w.to = to;
  const size_t first = static_cast<size_t>(std::lower_bound(times.begin(), times.end(), from) - times.begin());
  const size_t end = static_cast<size_t>(std::upper_bound(times.begin(), times.end(), to) - times.begin());
  const size_t n = end > first ? end - first : 0;
  w.contour = ProposeOnFragment(n ? times.data() + first : nullptr, n ? values.data() + first : nullptr, n, beats,
                                from, to, singleAllowed);
  // The indexes of the average beat itself (of the single beat, when that
  // is what was proposed on).
  if (w.contour.proposal.ok) {
    double t[kPulsePointCount], a[kPulsePointCount];
    for (int i = 0; i < kPulsePointCount; ++i) {
      t[i] = w.contour.proposal.points[i].time;
      a[i] = w.contour.proposal.points[i].value;
    }
    ComputePulseIndexes(*w.table, t, a, heightCm, u'.');
  }
  w.extra = ComputeContourIndexes(w.contour.proposal, heightCm);
  return w;
}

Json Number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

// The point table's numeric entries (the point coordinates come as points),
// each with its id and unit; a value the table could not give as a number (the
// stiffness index without a height) is null with its reason.
Json IndexesOf(const Window& w) {
  Json out = Json::array();
  for (int32_t i = 0; i < w.table->Count(); ++i) {
    const MVarArray& entry = *w.table->At(i);
    const IndexId* id = FindIndexIdByName(entry.Key().ToString());
    if (id != nullptr && id->kind == IndexValueKind::Point) continue;
    const Json full = IndexJson(entry);
    Json item = Json::object();
    for (const char* key : {"id", "name", "unit", "value", "reason"}) {
      if (full.contains(key)) item[key] = full[key];
    }
    out.push_back(item);
  }
  for (int i = 0; i < kContourIndexCount; ++i) {
    const ContourValue& v = ContourIndexAt(w.extra, i);
    Json item = {{"id", kContourIndexTexts[i].id},
                 {"name", MString(kContourIndexTexts[i].name).Utf8()},
                 {"unit", kContourIndexTexts[i].unit}};
    item["value"] = v.known ? Number(v.value) : Json(nullptr);
    if (!v.known) item["reason"] = v.reason;
    out.push_back(item);
  }
  return out;
}

Json WindowJson(const Window& w) {
  Json out = {{"from", w.from}, {"to", w.to}};
  const FragmentContour& c = w.contour;
  out["source"] = c.single ? "single" : "average";
  out["beats_used"] = c.single ? (c.proposal.points[1].found ? 1 : 0) : c.average.used;
  out["beats_left_out"] = {{"quality", c.average.lowQuality}, {"correlation", c.average.unlike}};
  Json points = Json::array();
  for (int i = 0; i < kPulsePointCount; ++i) {
    Json p = {{"name", "B" + std::to_string(i + 1)}};
    if (c.proposal.points[i].found) {
      p["time"] = Number(c.times[i]);
      p["amplitude"] = Number(c.amplitudes[i]);
      p["found_by"] = ContourFoundBy(c.proposal, i);
    } else {
      p["time"] = nullptr;
      p["amplitude"] = nullptr;
      p["reason"] = c.proposal.reason;
    }
    p["auto"] = true;
    points.push_back(p);
  }
  out["points"] = points;
  out["indexes"] = IndexesOf(w);
  return out;
}

// A point read off an inflection rather than an extremum of the wave.
std::string Caution(const ContourProposal& p, int i) {
  const bool inflection = (i == 2 && p.notchFromSecondDerivative) || (i == 3 && p.diastolicShoulder);
  return inflection ? std::string(" (") + ContourFoundBy(p, i) + ", less certain)" : std::string();
}

std::string Cell(const Json& v) {
  if (v.is_null()) return "";
  if (v.is_number_float()) return FixedText(v.get<double>(), 6);
  return v.dump();
}

int PulseAuto(const std::string& file, double from, double to, bool hasFrom, bool hasTo, double every,
              bool hasHeight, int heightCm, bool json, bool csv, bool pretty) {
  PGFiles record;
  if (!OpenRecord(record, file, "pulse")) return 1;
  if (!hasHeight) heightCm = PatientHeight(record.Properties());
  if (!hasFrom) from = record.StartTime();
  if (!hasTo) to = record.EndTime();
  VariabilityInfo info;
  info.ExtractBeats(record, BeatSource::Pulse, CorrectionMode::Auto);
  std::vector<double> times, values;
  if (record.SeekTime(from)) {
    std::vector<double> t(4096), v(4096);
    for (;;) {
      const int32_t got = record.ReadSamples(v.data(), t.data(), 4096);
      if (got <= 0) break;
      for (int32_t i = 0; i < got; ++i) {
        if (t[i] < from || t[i] > to) continue;
        if (!times.empty() && !(t[i] > times.back())) continue;
        times.push_back(t[i]);
        values.push_back(v[i]);
      }
      if (t[got - 1] > to) break;
    }
  }
  record.CloseWithoutSaving();
  std::vector<Window> windows;
  if (every > 0.0) {
    const double count = std::ceil((to - from) / every);
    for (double k = 0; k < count && k < 1e6; ++k) {
      const double a = from + k * every;
      windows.push_back(Analyse(times, values, info.Beats(), a, std::min(to, a + every), heightCm, false));
    }
  } else {
    windows.push_back(Analyse(times, values, info.Beats(), from, to, heightCm, true));
  }

  std::string out;
  if (json) {
    if (every > 0.0) {
      Json all = Json::array();
      for (const Window& w : windows) all.push_back(WindowJson(w));
      out = JsonOutput(Json{{"windows", all}}, pretty);
    } else {
      out = JsonOutput(WindowJson(windows.front()), pretty);
    }
  } else if (csv) {
    for (size_t k = 0; k < windows.size(); ++k) {
      const Json w = WindowJson(windows[k]);
      if (k == 0) {
        out += "from,to,beats_used";
        for (int i = 1; i <= kPulsePointCount; ++i)
          out += ",B" + std::to_string(i) + "_time,B" + std::to_string(i) + "_amplitude";
        for (const Json& ix : w["indexes"]) out += ",\"" + ix["name"].get<std::string>() + "\"";
        out += "\n";
      }
      out += Cell(w["from"]) + "," + Cell(w["to"]) + "," + Cell(w["beats_used"]);
      for (const Json& p : w["points"]) out += "," + Cell(p["time"]) + "," + Cell(p["amplitude"]);
      for (const Json& ix : w["indexes"]) out += "," + Cell(ix["value"]);
      out += "\n";
    }
  } else {
    for (const Window& w : windows) {
      out += "fragment " + FixedText(w.from, 2) + " ... " + FixedText(w.to, 2) + " s: ";
      const FragmentContour& c = w.contour;
      if (!c.proposal.ok && !c.proposal.points[1].found) {
        out += "no contour points (" + c.proposal.reason + ")\n";
        continue;
      }
      out += c.single ? "single beat\n"
                      : "average of " + std::to_string(c.average.used) + (c.average.used == 1 ? " beat\n" : " beats\n");
      for (int i = 0; i < kPulsePointCount; ++i) {
        const std::string name = "B" + std::to_string(i + 1);
        if (!c.proposal.points[i].found)
          out += name + ": not found (" + c.proposal.reason + ")\n";
        else
          out += name + " = " + FixedText(c.times[i], 3) + " s; " + FixedText(c.amplitudes[i], 4) +
                 Caution(c.proposal, i) + "\n";
      }
      out += IndexesPlain(*w.table);
    }
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}

int Pulse(const Args& args) {
  std::string file;
  std::string points;
  std::string heightText;
  bool json = false, csv = false, automatic = false, pretty = false;
  double from = 0.0, to = 0.0, every = 0.0;
  CLI::App app = CommandApp("pulse", "The contour indexes of one pulse wave from its five points B1 ... B5.");
  app.add_option("RECORD", file, "a record whose patient height is used (only read)");
  app.add_option("--points", points, "five time:amplitude pairs, times in seconds, separated by commas");
  app.add_flag("--auto", automatic, "propose the points on the fragment's average beat");
  CLI::Option* fromOption = app.add_option("--from", from, "fragment start, seconds (with --auto)");
  CLI::Option* toOption = app.add_option("--to", to, "fragment end, seconds (with --auto)");
  app.add_option("--every", every, "one result per window of this many seconds (with --auto)");
  app.add_flag("--csv", csv, "one CSV row per window (with --auto)");
  app.add_option("--height", heightText, "the patient's height in centimetres (instead of the record's)");
  app.add_flag("--json", json, "print one JSON object");
  AddPrettyFlag(app, pretty);
  // Only results and warnings come out of it; taken so that a script may
  // give --quiet to every command alike.
  bool quiet = false;
  AddQuietFlag(app, quiet);
  if (const int status = ParseCommand(app, args, kUsage); status >= 0) return status;
  const bool hasHeight = app.count("--height") > 0;
  double height = 0.0;
  if (hasHeight && (!ParseReal(heightText, &height) || height < -1e6 || height > 1e6)) {
    return Usage("--height wants centimetres");
  }
  if (automatic) {
    if (file.empty()) return Usage("--auto needs a record");
    if (!points.empty()) return Usage("--auto and --points exclude each other");
    if (json && csv) return Usage("--json and --csv exclude each other");
    if (!std::isfinite(from) || !std::isfinite(to) || !std::isfinite(every) || every < 0.0 ||
        (every > 0.0 && every < 5.0))
      return Usage("--every wants 5 seconds or more");
    return PulseAuto(file, from, to, fromOption->count() > 0, toOption->count() > 0, every, hasHeight,
                     static_cast<int>(height), json, csv, pretty);
  }
  if (fromOption->count() || toOption->count() || every > 0.0 || csv)
    return Usage("--from, --to, --every and --csv go with --auto");
  double times[kPulsePointCount];
  double amplitudes[kPulsePointCount];
  if (points.empty()) return Usage("--points is required");
  if (!ParsePoints(points, times, amplitudes)) return Usage("--points wants five time:amplitude pairs");

  int heightCm = static_cast<int>(height);
  if (!file.empty()) {
    PGFiles record;
    if (!OpenRecord(record, file, "pulse")) return 1;
    if (!hasHeight) heightCm = PatientHeight(record.Properties());
    record.CloseWithoutSaving();
  }

  MVarArray table;
  ComputePulseIndexes(table, times, amplitudes, heightCm);
  if (json) {
    std::fputs(JsonOutput(Json{{"indexes", IndexesJsonValue(table)}}, pretty).c_str(), stdout);
  } else {
    if (table.Count() == 0) std::fputs("the points must follow one another in time\n", stdout);
    std::fputs(IndexesPlain(table).c_str(), stdout);
  }
  return 0;
}

}  // namespace

KAVENOR_CLI_COMMAND("pulse",
                    "pulse [RECORD] --points \"t1:a1,...,t5:a5\" | --auto [--from S] [--to S] [--every S] "
                    "[--height CM] [--json|--csv]  pulse-wave contour indexes",
                    Pulse);

}  // namespace kavenor::cli
