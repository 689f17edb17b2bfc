// The text form of the beat edits over arbitrary bytes: a text is taken whole
// or not at all (the output untouched), a taken one writes back as text that
// parses to the same edits, and laying the edits over a small beat list
// keeps the list in time order with every beat it had or gained.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/BeatEdits.h"
#include "fuzz/FuzzSupport.h"

using fuzzsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<BeatEdit> edits{{BeatEdit::Kind::Add, 42.0, 0.0}};
  if (!BeatEdits::Parse(text, &edits)) {
    Check(edits.size() == 1 && edits[0].time == 42.0);  // a refused text left the output untouched
    return 0;
  }
  Check(edits.size() <= BeatEdits::kMaxEdits);  // no more edits than allowed
  BeatEdits history;
  history.Reset(edits);
  std::vector<BeatEdit> again;
  // The written text reads back.
  Check(BeatEdits::Parse(history.ToText(), &again) && again.size() == edits.size());
  for (size_t i = 0; i < edits.size(); ++i)
    Check(again[i].kind == edits[i].kind && std::fabs(again[i].time - edits[i].time) <= 1e-6 &&
              std::fabs(again[i].to - edits[i].to) <= 1e-6);  // the same edits, to the microsecond
  BeatList list;
  for (int i = 0; i < 20; ++i) {
    Beat b;
    b.time = b.fiducialTime = 0.8 * i;
    list.beats.push_back(b);
  }
  list.spans.push_back({5.0, 6.0, SpanReason::Flat});
  const BeatList out = history.Apply(list);
  // Beats are only added, moved or marked.
  Check(out.beats.size() >= list.beats.size() && out.beats.size() <= list.beats.size() + edits.size());
  for (size_t i = 1; i < out.beats.size(); ++i)
    Check(out.beats[i - 1].fiducialTime <= out.beats[i].fiducialTime);  // in time order
  for (const Beat& b : out.beats)
    Check(!std::isfinite(b.interval) || b.interval >= 0);  // no negative interval
  return 0;
}
