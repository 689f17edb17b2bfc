#include "automation/TCoRecordImpl.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/EventLog.h"
#include "storage/PGFiles.h"

namespace {

// A relative name would be taken from this program's working folder, not the
// caller's. (The text type holds no NUL, so a name cut short at one cannot
// arrive here; the bus side refuses such names.)
bool IsAbsolute(const MString& name) { return name.Length() > 0 && name.At(0) == u'/'; }

// Opening a FIFO or a device for reading may block or have effects; only
// regular files (through symbolic links too) are records.
bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

TCoRecordImpl::TCoRecordImpl(PGFiles& record) : record_(record) {}

std::int32_t TCoRecordImpl::ClientSample(double value) {
  const double scaled = value * 1000.0;
  if (!std::isfinite(scaled)) return 0;
  // Stored samples are integers over a scale of at most 65,535, so a true
  // value is a whole number or at least 1.5e-5 away from one; the product's
  // rounding error is below 1e-8 in the stored range.
  const double whole = std::nearbyint(scaled);
  const double exact = std::fabs(scaled - whole) < 1e-6 ? whole : std::trunc(scaled);
  return static_cast<std::int32_t>(std::clamp(exact, -2147483648.0, 2147483647.0));
}

MString TCoRecordImpl::RefusalText(OpenRefusal refusal) {
  switch (refusal) {
    case OpenRefusal::kNone: break;
    case OpenRefusal::kRecording:
      return MString(u"Идёт запись: открыть другую запись нельзя. "
                     u"A recording is in progress: another record cannot be opened.");
    case OpenRefusal::kPaused:
      return MString(u"Запись приостановлена: открыть другую запись нельзя. "
                     u"A recording is paused: another record cannot be opened.");
    case OpenRefusal::kNewRecord:
      return MString(u"Подготовлена новая запись: открыть другую запись нельзя. "
                     u"A new record is ready for recording: another record cannot be opened.");
    case OpenRefusal::kBusy:
      return MString(u"Программа ждёт ответа пользователя: открыть другую запись нельзя. "
                     u"The program waits for the user's answer: another record cannot be opened.");
  }
  return MString();
}

HRESULT TCoRecordImpl::OpenFile(const MString& InFileName, std::int32_t* RetIsOk) {
  if (RetIsOk == nullptr) return E_POINTER;
  if (!IsAbsolute(InFileName)) return E_INVALIDARG;
  const OpenRefusal refusal = refusal_ ? refusal_() : OpenRefusal::kNone;
  if (refusal != OpenRefusal::kNone) {
    errorDescription_ = RefusalText(refusal);
    LogAppend(MString(u"Автоматизация: запись ") + InFileName + MString(u" не открыта. ") + errorDescription_);
    return KAVENOR_E_RECORDING;
  }
  *RetIsOk = 0;
  if (!IsRegularFile(InFileName.Utf8())) return S_OK;
  {
    // Looked at on its own first: a file that is no record must not cost the
    // user the record the program has open.
    PGFiles probe;
    const bool record = probe.Open(InFileName) && probe.EndTime() > probe.StartTime();
    probe.CloseWithoutSaving();
    if (!record) return S_OK;
  }
  const bool opened = open_ ? open_(InFileName) : record_.Open(InFileName);
  if (!opened || !record_.IsOpen() || record_.EndTime() <= record_.StartTime()) return S_OK;
  // The viewer that showed it has read from somewhere in it.
  record_.SeekTime(record_.StartTime());
  *RetIsOk = 1;
  return S_OK;
}

HRESULT TCoRecordImpl::GetLength(float* RetLength) {
  if (RetLength == nullptr) return E_POINTER;
  // A record closed under the object (its file changed between looking and
  // opening) still holds the old times.
  *RetLength = record_.IsOpen() ? static_cast<float>(record_.EndTime() - record_.StartTime()) : 0.0f;
  return S_OK;
}

float TCoRecordImpl::Position() const {
  if (!record_.IsOpen()) return 0.0f;
  return static_cast<float>(record_.CurrentTime() - record_.StartTime());
}

HRESULT TCoRecordImpl::GoToPos(float InPos, float* RetPos) {
  if (RetPos == nullptr) return E_POINTER;
  if (!std::isfinite(InPos)) return E_INVALIDARG;
  if (record_.IsWritable()) return E_FAIL;
  record_.SeekTime(static_cast<double>(InPos) + record_.StartTime());
  *RetPos = Position();
  return S_OK;
}

HRESULT TCoRecordImpl::GetPos(float* RetPos) {
  if (RetPos == nullptr) return E_POINTER;
  *RetPos = Position();
  return S_OK;
}

HRESULT TCoRecordImpl::ReadSamples(std::int32_t InCount, std::vector<std::int32_t>* RetData) {
  if (RetData == nullptr) return E_POINTER;
  RetData->clear();
  if (record_.IsWritable()) return E_FAIL;
  const std::int32_t n = std::clamp(InCount, std::int32_t{1}, kMaxSamples);
  if (!record_.IsOpen()) return S_OK;
  values_.resize(static_cast<size_t>(n));
  times_.resize(static_cast<size_t>(n));
  const std::int32_t read = record_.ReadSamples(values_.data(), times_.data(), n);
  RetData->reserve(static_cast<size_t>(std::max(read, 0)));
  for (std::int32_t i = 0; i < read; ++i) RetData->push_back(ClientSample(values_[static_cast<size_t>(i)]));
  return S_OK;
}

HRESULT TCoRecordImpl::GetHeartRate(float* RetHR) {
  if (RetHR == nullptr) return E_POINTER;
  *RetHR = static_cast<float>(record_.LastStatus().heartRate / 100.0);
  return S_OK;
}
