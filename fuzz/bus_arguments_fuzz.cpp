// A client's calls to the record object, as the bus hands over their
// arguments: names as UTF-16 units, positions as doubles, counts as 32-bit
// integers, in any order, with the program refusing opens now and then. The
// checks must refuse exactly what they say, and the object must answer every
// call without a fault, with finite numbers and bounded arrays. Only the
// target's own files reach the file system: an absolute name that passes the
// checks is replaced by one of them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "automation/CoArguments.h"
#include "automation/TCoRecordImpl.h"
#include "fuzz/FuzzSupport.h"
#include "storage/PGFiles.h"
#include "tests/support/RecordFixture.h"

namespace {

using fuzzsupport::Check;

struct Files {
  std::string record;   // 12 s: time marks at 0, 4 and 8 s
  std::string garbage;  // bytes that are no record
  std::string missing;
};

const Files& TheFiles() {
  static const Files files = [] {
    Files f;
    f.record = fuzzsupport::MakeScratchFile("bus-record");
    recfixture::RecordPlan plan;
    plan.seconds = 12.0;
    recfixture::MakeRecord(f.record, plan);
    f.garbage = fuzzsupport::MakeScratchFile("bus-garbage");
    std::vector<uint8_t> bytes(3000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + (i >> 3));
    fuzzsupport::Store(f.garbage, bytes.data(), bytes.size());
    f.missing = f.record + ".missing";
    return f;
  }();
  return files;
}

class Input {
public:
  Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool Empty() const { return p_ >= end_; }
  uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
  template <typename T>
  T Value() {
    T v{};
    const size_t n = std::min(sizeof(T), static_cast<size_t>(end_ - p_));
    std::memcpy(&v, p_, n);
    p_ += n;
    return v;
  }

private:
  const uint8_t* p_;
  const uint8_t* end_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Files& files = TheFiles();
  PGFiles record;
  TCoRecordImpl object(record);
  OpenRefusal refusal = OpenRefusal::kNone;
  object.SetOpenRefusal([&refusal] { return refusal; });
  Input in(data, size);
  for (int call = 0; call < 64 && !in.Empty(); ++call) {
    switch (in.Byte() % 7) {
      case 0: {  // OpenFile
        const size_t count = in.Byte() % 48;
        std::vector<char16_t> units(count);
        for (char16_t& u : units) u = in.Value<char16_t>();
        bool nul = false;
        for (char16_t u : units) nul = nul || u == 0;
        MString name(u"untouched");
        const bool decoded = coarguments::DecodeRecordName(units.data(), count, &name);
        Check(decoded != nul);
        if (!decoded) {
          Check(name == MString(u"untouched"));
          break;
        }
        Check(name.Length() == static_cast<int32_t>(count));
        if (name.At(0) == u'/') {
          const std::string* choice[] = {&files.record, &files.garbage, &files.missing};
          name = MString::FromUtf8(*choice[count % 3]);
        }
        const bool wasOpen = record.IsOpen();
        std::int32_t ok = -1;
        const HRESULT result = object.OpenFile(name, &ok);
        if (name.At(0) != u'/') {
          Check(result == E_INVALIDARG && ok == -1);
        } else if (refusal != OpenRefusal::kNone) {
          Check(result == KAVENOR_E_RECORDING && ok == -1 && record.IsOpen() == wasOpen);
          Check(!object.ErrorDescription().IsEmpty());
        } else {
          Check(result == S_OK);
          Check(ok == (name == MString::FromUtf8(files.record) ? 1 : 0));
          if (ok == 0) Check(record.IsOpen() == wasOpen);
        }
        break;
      }
      case 1: {  // GoToPos
        const double wanted = in.Value<double>();
        float position = -3.0f;
        if (!coarguments::DecodePosition(wanted, &position)) {
          Check(!(std::fabs(wanted) <= static_cast<double>(std::numeric_limits<float>::max())));
          Check(position == -3.0f);
          break;
        }
        Check(std::isfinite(position));
        float reached = -1.0f;
        Check(object.GoToPos(position, &reached) == S_OK);
        Check(std::isfinite(reached) && reached >= 0.0f && reached <= 12.5f);
        break;
      }
      case 2: {  // ReadSamples
        const std::int32_t count = in.Value<std::int32_t>();
        std::vector<std::int32_t> samples;
        Check(object.ReadSamples(count, &samples) == S_OK);
        Check(samples.size() <= static_cast<size_t>(count < 1 ? 1 : count > 10000 ? 10000 : count));
        for (std::int32_t s : samples) Check(s >= -1000 && s <= 1000);
        break;
      }
      case 3: {
        float length = -1.0f, position = -1.0f, rate = -1.0f;
        Check(object.GetLength(&length) == S_OK && object.GetPos(&position) == S_OK &&
              object.GetHeartRate(&rate) == S_OK);
        Check(length == 0.0f || length == 8.0f);
        Check(std::isfinite(position) && position >= 0.0f && position <= 12.5f);
        Check(std::isfinite(rate));
        break;
      }
      case 4:
        refusal = static_cast<OpenRefusal>(in.Byte() % 5);
        break;
      case 5: {  // null out pointers
        Check(object.GetPos(nullptr) == E_POINTER && object.ReadSamples(1, nullptr) == E_POINTER);
        break;
      }
      default: {
        std::int32_t ok = -1;
        Check(object.OpenFile(MString(), &ok) == E_INVALIDARG && ok == -1);
        break;
      }
    }
  }
  return 0;
}
