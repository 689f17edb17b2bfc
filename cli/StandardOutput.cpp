#include "cli/StandardOutput.h"

#include <charconv>

#include "analysis/IndexIds.h"
#include "analysis/IndexTable.h"

namespace kavenor::cli {
namespace {

// Shortest text that reads back as the same double, never locale-dependent.
std::string Number(double value) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

Json Band(const HrvBand& band) { return Json::array({band.lo, band.hi}); }

}  // namespace

const char kStandardOptionsUsage[] = "[--preset classic|taskforce] [--spectrum welch|lomb|ar|classic]";

StandardHrvSettings StandardChoice::Settings() const {
  HrvPreset p = HrvPreset::TaskForce;
  ParsePreset(preset, &p);
  HrvSpectrum s;
  if (!spectrum.empty() && ParseSpectrum(spectrum, &s)) return StandardHrvSettings::For(p, s);
  return StandardHrvSettings::For(p);
}

void AddStandardOptions(CLI::App& app, StandardChoice& choice) {
  CLI::Option* preset =
      app.add_option("--preset", choice.preset,
                     "analysis preset of the standard figures: taskforce (smoothness-priors detrending, lambda 500, "
                     "bands 0.0033-0.04-0.15-0.4 Hz; the default) or classic (mean removed, the program's bands)")
          ->check(CLI::IsMember({"classic", "taskforce"}));
  CLI::Option* spectrum =
      app.add_option("--spectrum", choice.spectrum,
                     "spectrum of the standard figures: welch (Hann 256 s, 50 %), lomb (Lomb-Scargle), ar (Burg, "
                     "order 16) or classic (the whole fragment as one periodogram); default: the preset's")
          ->check(CLI::IsMember({"welch", "lomb", "ar", "classic"}));
  preset->each([&choice](const std::string&) { choice.given = true; });
  spectrum->each([&choice](const std::string&) { choice.given = true; });
}

Json StandardJson(const StandardHrvResult& result) {
  const StandardHrvSettings& s = result.settings;
  Json settings = {
      {"detrend", s.detrend ? "smoothness priors" : "mean"},
      {"resample_hz", s.resampleRate},
      {"bands", {{"vlf", Band(s.vlf)}, {"lf", Band(s.lf)}, {"hf", Band(s.hf)}}},
      {"entropy", {{"m", s.entropyM}, {"r_sdnn", s.entropyR}}},
      {"segment_s", s.segment},
  };
  if (s.detrend) settings["lambda"] = s.lambda;
  if (s.spectrum == HrvSpectrum::Welch) {
    settings["welch_window_s"] = s.welchWindow;
    settings["welch_overlap"] = s.welchOverlap;
  }
  if (s.spectrum == HrvSpectrum::Ar) settings["ar_order"] = s.arOrder;
  Json indexes = Json::array();
  for (const StandardIndex& index : result.indexes) {
    Json entry = {{"id", index.id}, {"name", index.name}, {"unit", index.unit}};
    entry["value"] = index.Present() ? Json(index.value) : Json(nullptr);
    entry["reason"] = index.Present() ? Json(nullptr) : Json(index.reason);
    if (!index.note.empty()) entry["note"] = index.note;
    indexes.push_back(entry);
  }
  return {{"preset", PresetName(s.preset)},
          {"spectrum", SpectrumName(s.spectrum)},
          {"settings", settings},
          {"intervals", result.intervals},
          {"duration", result.duration},
          {"indexes", indexes}};
}

std::string StandardPlain(const StandardHrvResult& result) {
  std::string out = std::string("standard figures: preset ") + PresetName(result.settings.preset) + ", spectrum " +
                    SpectrumName(result.settings.spectrum) + ", " + std::to_string(result.intervals) +
                    " intervals\n";
  for (const StandardIndex& index : result.indexes) {
    out += std::string(index.id) + " = ";
    if (index.Present()) {
      out += Number(index.value);
      if (index.unit[0] != 0) out += std::string(" ") + index.unit;
      out += std::string(" (") + index.name + ")";
      if (!index.note.empty()) out += ", " + index.note;
    } else {
      out += "— (" + index.reason + ")";
    }
    out += "\n";
  }
  return out;
}

std::string StandardCsvHeader() {
  std::string out = "record,preset,spectrum,intervals,duration_s";
  for (const std::string& id : StandardIndexIds()) out += "," + id;
  for (const IndexId& id : VariabilityIndexIds()) out += std::string(",") + id.id;
  return out + "\n";
}

std::string StandardCsvRow(const std::string& record, const StandardHrvResult& result, const MVarArray& own) {
  std::string out = CsvField(record) + "," + PresetName(result.settings.preset) + "," +
                    SpectrumName(result.settings.spectrum) + "," + std::to_string(result.intervals) + "," +
                    Number(result.duration);
  for (const std::string& id : StandardIndexIds()) {
    const double v = result.Value(id);
    out += ",";
    if (std::isfinite(v)) out += Number(v);
  }
  for (const IndexId& id : VariabilityIndexIds()) {
    out += ",";
    const MVariant v = indextable::Value(own, MString(id.name));
    const int32_t kind = v.EffectiveType();
    if (kind != MVariant::kInt && kind != MVariant::kReal) continue;
    const double d = v.ToDouble();
    if (std::isfinite(d)) out += Number(d);
  }
  return out + "\n";
}

}  // namespace kavenor::cli
