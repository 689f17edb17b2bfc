// kavenor-cli diagnose: the automatic diagnosis of a record fragment, or the
// entries of the diagnosis database, so that a rule set can be checked in batch.
//   diagnose RECORD [--from S] [--to S] [--points "t1:a1,...,t5:a5" [--height CM]]
//            [--beats rate|pulse] [--correction none|auto] [--preset P] [--spectrum S]
//            [--auto] [--db FILE ...] [--json [--pretty]]
//   diagnose --list [--db FILE ...] [--pretty]
// The measurement is the variability of the fragment, the pulse-wave indexes
// when points are given, the age on the record's patient card, and the standard
// figures of the fragment under their ids (analysis/StandardHrv.h); the
// tables' numbers appear under their names and again under their ids
// (analysis/IndexIds.h). With --auto the contour indexes of the fragment's
// average beat (its single beat when it holds one) join under their ids
// ("sdppg_b_a", "stiffness_si"), proposed as `pulse --auto` proposes them.
// With --json a value that is not a number is null,
// and "reasons" says why. JSON is one line unless --pretty. Without
// --db the shared database and then the user's are merged, as the program
// does; each --db is merged in the order given and must be readable. The
// record is only read.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "analysis/AverageBeat.h"
#include "analysis/ContourPoints.h"
#include "analysis/PulseIndexes.h"
#include "analysis/VariabilityInfo.h"
#include "cli/CliSupport.h"
#include "cli/Command.h"
#include "cli/CommandInputs.h"
#include "cli/StandardOutput.h"
#include "cli/IndexOutput.h"
#include "core/SysUtils.h"
#include "diagnosis/DiagnoseManager.h"
#include "storage/PGFiles.h"

namespace kavenor::cli {
namespace {

const char kUsage[] =
    "diagnose RECORD [--from S] [--to S] [--points \"t1:a1,...,t5:a5\" [--height CM]] [--beats rate|pulse] "
    "[--correction none|auto] [--preset classic|taskforce] [--spectrum welch|lomb|ar|classic] [--auto] "
    "[--db FILE ...] [--json [--pretty]]\n"
    "       diagnose --list [--db FILE ...] [--pretty]";

// Values as the diagnosis compares them: a text that holds a number is that number.
Json JsonOf(const MVariant& v) { return VariantJson(v, NumericText::kAsNumber); }

Json EntryList(const DiagnoseManager& manager) {
  Json list = Json::array();
  const MVarArray& db = manager.Diagnoses();
  for (int32_t i = 0; i < db.Count(); ++i) {
    const MVarArray& entry = *db.At(i);
    auto text = [&entry](const char16_t* key) {
      const int32_t k = entry.IndexOf(MVariant(key));
      return k < 0 ? std::string() : entry.At(k)->Value().ToString().Utf8();
    };
    Json limits = Json::array();
    const int32_t lim = entry.IndexOf(MVariant(u"Lim"));
    if (lim >= 0) {
      const MVarArray& node = *entry.At(lim);
      for (int32_t f = 0; f < node.Count(); ++f) {
        const MVarArray& feature = *node.At(f);
        const int32_t min = feature.IndexOf(MVariant(u"Min"));
        const int32_t max = feature.IndexOf(MVariant(u"Max"));
        limits.push_back({{"feature", feature.Key().ToString().Utf8()},
                          {"min", min < 0 ? Json(nullptr) : JsonOf(feature.At(min)->Value())},
                          {"max", max < 0 ? Json(nullptr) : JsonOf(feature.At(max)->Value())}});
      }
    }
    list.push_back({{"id", JsonOf(entry.Key())},
                    {"name", text(u"Name")},
                    {"description", text(u"Des")},
                    {"limits", limits}});
  }
  return list;
}

int Diagnose(const Args& args) {
  CLI::App app("The automatic diagnosis of a record fragment, or the entries of the diagnosis database.\n"
               "The diagnosis text is printed as the program shows it: UTF-8, lines separated and ended by CR LF.",
               "kavenor-cli diagnose");
  std::string record;
  double from = 0.0, to = 0.0, height = 0.0;
  std::string points;
  std::vector<std::string> databases;
  bool list = false, json = false, automatic = false, pretty = false;
  app.add_option("RECORD", record, "the record (.pwv) to analyse");
  CLI::Option* fromOption = app.add_option("--from", from, "fragment start, seconds (default: the record's start)");
  CLI::Option* toOption = app.add_option("--to", to, "fragment end, seconds (default: the record's end)");
  CLI::Option* pointsOption =
      app.add_option("--points", points, "the pulse wave's points B1 ... B5 as \"t1:a1,...,t5:a5\"");
  CLI::Option* heightOption =
      app.add_option("--height", height, "the patient's height in cm (default: the record's)")->needs(pointsOption);
  heightOption->check(CLI::Range(-1e6, 1e6));
  BeatChoice choice;
  AddBeatOptions(app, choice);
  StandardChoice standardChoice;
  AddStandardOptions(app, standardChoice);
  CLI::Option* autoOption = app.add_flag(
      "--auto", automatic, "add the contour indexes of the fragment's average beat, its points proposed");
  app.add_option("--db", databases, "a database file to merge; repeat for several, merged in order");
  CLI::Option* listOption = app.add_flag("--list", list, "print the database's entries with their limits as JSON");
  app.add_flag("--json", json, "print the text with the measurement it came from as JSON");
  AddPrettyFlag(app, pretty);
  // Only results and warnings come out of it; taken so that a script may
  // give --quiet to every command alike.
  bool quiet = false;
  AddQuietFlag(app, quiet);
  listOption->excludes(fromOption)->excludes(toOption)->excludes(pointsOption)->excludes(autoOption);

  if (const int status = ParseCommandCli11(app, args, kUsage); status >= 0) return status;
  if (list == !record.empty()) {
    std::fprintf(stderr, "kavenor-cli diagnose: give a RECORD or --list\nusage: kavenor-cli %s\n", kUsage);
    return 2;
  }
  double times[kPulsePointCount];
  double amplitudes[kPulsePointCount];
  if (!points.empty() && !ParsePoints(points, times, amplitudes)) {
    std::fprintf(stderr, "kavenor-cli diagnose: --points wants five time:amplitude pairs\n");
    return 2;
  }

  DiagnoseManager manager{MString(), MString()};
  if (!MergeDatabases(manager, databases, "diagnose")) return 1;
  if (list) {
    std::fputs(JsonOutput(EntryList(manager), pretty).c_str(), stdout);
    return 0;
  }

  PGFiles file;
  if (!OpenRecord(file, record, "diagnose")) return 1;
  if (fromOption->count() == 0) from = file.StartTime();
  const MString age = PatientAge(file.Properties());
  const int heightCm = heightOption->count() > 0 ? static_cast<int>(height) : PatientHeight(file.Properties());
  VariabilityInfo hrv;
  hrv.ExtractBeats(file, choice.Source(), choice.Correction());
  // The fragment runs to the last sample read, which may lie a few seconds
  // after the record's last time mark (its end time).
  if (toOption->count() == 0) to = std::max(file.EndTime(), file.CurrentTime());
  MVarArray contour;
  ContourIndexes contourIndexes;
  if (automatic) {
    // The beats and samples `pulse --auto` proposes on, whatever --beats says.
    VariabilityInfo pulseBeats;
    pulseBeats.ExtractBeats(file, BeatSource::Pulse, CorrectionMode::Auto);
    std::vector<double> t, v;
    if (file.SeekTime(from)) {
      std::vector<double> bt(4096), bv(4096);
      for (;;) {
        const int32_t got = file.ReadSamples(bv.data(), bt.data(), 4096);
        if (got <= 0) break;
        for (int32_t i = 0; i < got; ++i) {
          if (bt[i] < from || bt[i] > to || (!t.empty() && !(bt[i] > t.back()))) continue;
          t.push_back(bt[i]);
          v.push_back(bv[i]);
        }
        if (bt[got - 1] > to) break;
      }
    }
    const FragmentContour fragment =
        ProposeOnFragment(t.empty() ? nullptr : t.data(), t.empty() ? nullptr : v.data(), t.size(),
                          pulseBeats.Beats(), from, to, true);
    contourIndexes = ComputeContourIndexes(fragment.proposal, heightCm);
    if (!fragment.proposal.ok) {
      // Every index is missing for the one reason that no point was proposed.
      const ContourValue none{0.0, false, fragment.proposal.reason};
      ContourIndexes& c = contourIndexes;
      c.ba = c.ca = c.da = c.ea = c.ageing = c.stiffness = c.reflection = none;
    }
    PublishContourIndexes(contour, contourIndexes);
  }
  file.CloseWithoutSaving();
  hrv.Compute(hrv.IndexAtTime(static_cast<float>(from)), hrv.IndexAtTime(static_cast<float>(to)));
  MVarArray standard;
  StandardTable(ComputeStandardHrvBetween(hrv.Intervals(), from, to, standardChoice.Settings()), &standard);
  MVarArray pulse;
  if (!points.empty()) ComputePulseIndexes(pulse, times, amplitudes, heightCm);

  manager.CollectMeasurements(points.empty() ? nullptr : &pulse, &hrv.Results(), age, &standard,
                              automatic ? &contour : nullptr);
  const std::string text = manager.MatchText().Utf8();
  if (json) {
    // Why a table could not give a number, under its name and its id.
    Json why = Json::object();
    for (const MVarArray* table : {&pulse, &hrv.Results()}) {
      for (const Json& index : IndexesJsonValue(*table)) {
        if (!index.contains("reason")) continue;
        why[index["name"].get<std::string>()] = index["reason"];
        if (index.contains("id")) why[index["id"].get<std::string>()] = index["reason"];
      }
    }
    if (automatic) {
      for (int i = 0; i < kContourIndexCount; ++i) {
        const ContourValue& v = ContourIndexAt(contourIndexes, i);
        if (!v.known) why[kContourIndexTexts[i].id] = v.reason;
      }
    }
    Json measurements = Json::object();
    Json reasons = Json::object();
    const MVarArray& m = manager.Measurements();
    for (int32_t i = 0; i < m.Count(); ++i) {
      const std::string key = m.At(i)->Key().ToString().Utf8();
      Json value = JsonOf(m.At(i)->Value());
      if (!value.is_number()) {
        // Never a text where a number belongs: the missing one is null.
        value = nullptr;
        const std::string shown = m.At(i)->Value().ToString().Utf8();
        if (why.contains(key))
          reasons[key] = why[key];
        else if (key == MString(DiagnoseManager::kAgeKey).Utf8() && shown.empty())
          reasons[key] = "нет возраста на карточке пациента";
        else
          reasons[key] = shown.empty() ? "нет значения" : "не число: " + shown;
      }
      measurements[key] = std::move(value);
    }
    Json out = {{"text", text}, {"measurements", measurements}};
    if (!reasons.empty()) out["reasons"] = reasons;
    std::fputs(JsonOutput(out, pretty).c_str(), stdout);
  } else {
    std::fputs((text + "\r\n").c_str(), stdout);
  }
  return 0;
}

}  // namespace

KAVENOR_CLI_COMMAND("diagnose",
                    "diagnose RECORD [--from S] [--to S] [--points P [--height CM]] [--beats rate|pulse] "
                    "[--correction none|auto] [--preset P] [--spectrum S] [--auto] [--db FILE ...] [--json]"
                    " | diagnose --list [--db FILE ...]  automatic diagnosis of a fragment, or the database",
                    Diagnose);

}  // namespace kavenor::cli
