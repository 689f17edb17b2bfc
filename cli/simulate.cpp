// kavenor-cli simulate: records from a simulated sensor unit through the same
// transport, acquisition and recording workflow the application runs. A failed
// write stops it with the workflow's message and status 1; SIGTERM, SIGINT and
// SIGHUP close the record as "Стоп" does and end it with 128 + the signal.
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/CliSupport.h"
#include "device/DeviceSimulation.h"

namespace kavenor::cli {
namespace {

volatile std::sig_atomic_t g_stopSignal = 0;

extern "C" void OnStopSignal(int signal) { g_stopSignal = signal; }

// The handlers stay for the rest of the run: the command is the process's
// last work.
void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool ParseNumber(const std::string& text, double low, double high, double* out) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end == nullptr || *end != '\0' || !(v >= low && v <= high)) return false;
  *out = v;
  return true;
}

bool ParseSeed(const std::string& text, std::uint64_t* out) {
  if (text.empty() || text[0] == '-') return false;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (end == nullptr || *end != '\0') return false;
  *out = v;
  return true;
}

const char kUsage[] = "simulate -o RECORD [--seconds N] [--hr BPM] [--seed N] [--realtime] [--quiet]";

int Usage(const char* problem) { return BadUsage("simulate", problem, kUsage); }

int Simulate(const Args& args) {
  std::string output;
  std::string secondsText;
  std::string rateText;
  std::string seedText;
  bool realtime = false, quiet = false;
  CLI::App app = CommandApp("simulate", "Records from a simulated sensor unit, on simulated time unless --realtime.");
  app.add_option("-o", output, "the record to write")->required();
  app.add_option("--seconds", secondsText, "record time in seconds, 0.01 ... 86400 (60)");
  app.add_option("--hr", rateText, "the simulated heart rate, 20 ... 250 per minute (70)");
  app.add_option("--seed", seedText, "the simulation's random seed, a whole number (1)");
  app.add_flag("--realtime", realtime, "run on the real clock");
  AddQuietFlag(app, quiet);
  if (const int status = ParseCommand(app, args, kUsage); status >= 0) return status;
  double seconds = 60.0;
  double rate = 70.0;
  std::uint64_t seed = 1;
  if (app.count("--seconds") && !ParseNumber(secondsText, 0.01, 86400.0, &seconds)) {
    return Usage("--seconds wants 0.01 ... 86400");
  }
  if (app.count("--hr") && !ParseNumber(rateText, 20.0, 250.0, &rate)) {
    return Usage("--hr wants 20 ... 250 beats per minute");
  }
  if (app.count("--seed") && !ParseSeed(seedText, &seed)) return Usage("--seed wants a whole number");
  if (output.empty()) return Usage("-o RECORD is required");

  SimulationSettings settings;
  settings.sensor.heartRate = rate;
  settings.sensor.seed = seed;
  settings.realtime = realtime;
  DeviceSimulation sim(settings);
  MJvUSB& usb = sim.Transport();
  // The unit is plugged in from the start; the system timer's device watch
  // connects it as it would in the application.
  if (!sim.RunUntil([&] { return usb.IsConnected(); }, 5.0)) {
    std::fprintf(stderr, "kavenor-cli simulate: the simulated unit did not connect\n");
    return 1;
  }
  RecordingWorkflow& recording = sim.Recording();
  recording.SetNotify([quiet, &recording](const MString& text) {
    // A failure is told even then: it says what stopped and what is kept.
    if (quiet && recording.Failure().IsEmpty()) return;
    std::fprintf(stderr, "kavenor-cli simulate: %s\n", text.Utf8().c_str());
  });
  if (!recording.NewFile(MString::FromUtf8(output))) {
    std::fprintf(stderr, "kavenor-cli simulate: cannot create %s\n", output.c_str());
    return 1;
  }
  CatchStopSignals();
  if (!recording.Start()) return 1;
  if (!quiet) std::printf("recording %s\n", output.c_str());
  std::fflush(stdout);
  const bool done = sim.RunUntil(
      [&] { return recording.RecordTime() >= seconds || !recording.IsRecording() || g_stopSignal != 0; },
      seconds + 60.0);
  if (!recording.Failure().IsEmpty()) {
    sim.Disconnect();
    return 1;  // the workflow has said what stopped it and what is kept
  }
  const double recorded = recording.RecordTime();
  recording.Stop();
  sim.Disconnect();
  if (!recording.Failure().IsEmpty()) return 1;
  if (g_stopSignal != 0) {
    std::fprintf(stderr, "kavenor-cli simulate: stopped by signal %d; %s closed after %.2f s\n",
                 static_cast<int>(g_stopSignal), output.c_str(), recorded);
    return 128 + g_stopSignal;
  }
  if (!done) {
    std::fprintf(stderr, "kavenor-cli simulate: samples stopped after %.2f s of record time\n", recorded);
    return 1;
  }
  if (quiet) return 0;
  DeviceAcquisition& acquisition = sim.Acquisition();
  std::printf("recorded %.2f s (%lld samples) in %.2f s of device time\n", recorded,
              acquisition.SamplesRecorded(), sim.Elapsed());
  std::printf("heart rate %.1f per minute (generated %.1f), LF code %d, carrier level %d\n",
              acquisition.HeartRate(), sim.Sensor().GeneratedRate(), acquisition.LfCode(),
              acquisition.CarrierLevel());
  return 0;
}

}  // namespace

KAVENOR_CLI_COMMAND("simulate",
                    "simulate -o RECORD [--seconds N] [--hr BPM] [--seed N] [--realtime]  record from a simulated unit",
                    Simulate);

}  // namespace kavenor::cli
