// kavenor-cli import FILE.edf -o RECORD [--signal LABEL]: the pulse-wave signal
// of an EDF or EDF+ file as a record. A file written by our own EDF+ export
// comes back as it was stored (samples, heart rate, gain settings, pauses); any
// other goes the way of the text import: its digital range mapped onto the
// unit's range, resampled to 100 per second, cleaned by the live filter, with
// the live heart rate. The patient's name and the start time become the
// record's properties. Prints a JSON summary. Nothing is written when the file
// cannot be used.
#include "cli/ImportEdf.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "device/SampleImport.h"
#include "storage/PGFiles.h"
#include "storage/edf/EdfImport.h"

namespace kavenor::cli {

bool IsEdfImport(const Args& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!a.empty() && a[0] == '-') {
      ++i;  // every option of import takes a value
      continue;
    }
    std::string tail = a.size() >= 4 ? a.substr(a.size() - 4) : std::string();
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".edf";
  }
  return false;
}

int RunEdfImport(const Args& args) {
  CLI::App app{"The pulse wave of an EDF or EDF+ file as a record.", "kavenor-cli import"};
  std::string input, output, label;
  app.add_option("FILE", input, "the EDF or EDF+ file")->required();
  app.add_option("-o,--output", output, "the record to write (.pwv)")->required();
  app.add_option("--signal", label,
                 "label of the pulse-wave signal; by default the only one whose label or transducer says "
                 "pleth, PPG or pulse");
  try {
    std::vector<std::string> words(args.rbegin(), args.rend());
    app.parse(words);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }

  EdfPulse edf;
  Failure why;
  if (!ReadEdfPulse(MString::FromUtf8(input), label, &edf, &why)) {
    std::fprintf(stderr, "kavenor-cli import: %s: %s\n", input.c_str(), why.Text().c_str());
    return 1;
  }
  // A damaged file is imported with what it still holds; the user is told
  // what was left out.
  if (!edf.warning.empty()) std::fprintf(stderr, "kavenor-cli import: %s: %s\n", input.c_str(), edf.warning.c_str());
  const MString path = MString::FromUtf8(output);
  nlohmann::json summary = {
      {"signal", edf.header.signals[edf.signal].label},
      {"rate", edf.rate},
      {"stretches", edf.stretches.size()},
      {"start", edf.startTime},
      {"patient", edf.patientName},
  };
  if (edf.ownFile) {
    int64_t samples = 0;
    if (!WriteEdfRecord(edf, path, &samples, &why)) {
      std::fprintf(stderr, "kavenor-cli import: %s: %s\n", output.c_str(), why.Text().c_str());
      return 1;
    }
    summary["kind"] = "stored";
    summary["samples"] = samples;
  } else {
    // The stretches one after another: the cleaning path knows no gaps.
    std::vector<double> values;
    values.reserve(edf.digital.size());
    for (int16_t d : edf.digital) values.push_back(edf.Normalised(d));
    const std::vector<double> signal = ResampleTo100(values, edf.rate);
    values = std::vector<double>();
    ImportResult result;
    const bool written = WriteImportedRecord(signal, path, edf.startTime, &result, &why);
    bool named = written;
    if (named) {
      PGFiles record;
      named = record.Open(path);
      if (named) {
        record.Properties().Get(MString("PatName")) = MString::FromUtf8(edf.patientName);
        record.Close();
      }
    }
    if (!named) {
      ::unlink(output.c_str());
      std::fprintf(stderr, "kavenor-cli import: %s: %s\n", output.c_str(),
                   written ? "cannot store the patient's name" : why.Text().c_str());
      return 1;
    }
    summary["kind"] = "cleaned";
    summary["samples"] = result.samplesWritten;
    summary["status_entries"] = result.statusEntries;
    summary["heart_rate"] = result.lastHeartRate;
  }
  // A path need not be UTF-8: replace what is not rather than fail.
  std::printf("%s\n", summary.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  return 0;
}

}  // namespace kavenor::cli
