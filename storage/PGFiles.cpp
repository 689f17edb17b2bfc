#include "storage/PGFiles.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

#include "core/EventLog.h"
#include "core/SysUtils.h"
#include "storage/stream/FileIo.h"
#include "storage/stream/LittleEndian.h"

namespace {

// Milliseconds of a time in seconds, truncated. Record time is a running sum of
// batch lengths, so a whole millisecond often arrives as 3999.9999999999995:
// a nanosecond of slack keeps such sums on the millisecond they stand for.
int64_t Milliseconds(double seconds) {
  const double ms = seconds * 1000.0;
  if (std::isnan(ms)) return 0;
  constexpr double kLimit = 4.0e18;
  if (ms >= kLimit) return static_cast<int64_t>(kLimit);
  if (ms <= -kLimit) return -static_cast<int64_t>(kLimit);
  return static_cast<int64_t>(ms >= 0 ? std::floor(ms + 1e-6) : std::ceil(ms - 1e-6));
}

uint32_t FieldMs(double seconds) {
  return static_cast<uint32_t>(std::clamp<int64_t>(Milliseconds(seconds), 0, UINT32_MAX));
}

uint16_t Clamp16(double value) {
  if (!(value > 0)) return 0;
  if (value >= 65535.0) return 65535;
  return static_cast<uint16_t>(value);
}

int64_t SystemWallClock() { return static_cast<int64_t>(std::time(nullptr)); }

// Gives an open descriptor to `stream`; a bad one fails, and one the stream
// refuses is closed.
bool AttachOrClose(MFileStream& stream, int fd, bool readOnly) {
  if (fd < 0) return false;
  if (stream.Attach(fd, readOnly)) return true;
  CloseFile(fd);
  return false;
}

}  // namespace

void PGTimeMark::ToBytes(uint8_t* out) const {
  PutLE32(out, wallTime);
  PutLE32(out + 4, recordTime);
  PutLE16(out + 8, period);
  PutLE16(out + 10, scale);
}

PGTimeMark PGTimeMark::FromBytes(const uint8_t* bytes) {
  PGTimeMark m;
  m.wallTime = GetLE32(bytes);
  m.recordTime = GetLE32(bytes + 4);
  m.period = GetLE16(bytes + 8);
  m.scale = GetLE16(bytes + 10);
  return m;
}

void PGStatus::ToBytes(uint8_t* out) const {
  PutLE32(out, recordTime);
  PutLE16(out + 4, heartRate);
  out[6] = lfCode;
  out[7] = hfAmp;
}

PGStatus PGStatus::FromBytes(const uint8_t* bytes) {
  PGStatus s;
  s.recordTime = GetLE32(bytes);
  s.heartRate = GetLE16(bytes + 4);
  s.lfCode = bytes[6];
  s.hfAmp = bytes[7];
  return s;
}

PGFiles::PGFiles() : wallClock_(SystemWallClock) {}

PGFiles::PGFiles(WallClock wallClock) : wallClock_(wallClock ? std::move(wallClock) : WallClock(SystemWallClock)) {}

PGFiles::~PGFiles() { Close(); }

void PGFiles::SetWallClock(WallClock wallClock) {
  wallClock_ = wallClock ? std::move(wallClock) : WallClock(SystemWallClock);
}

int16_t PGFiles::StoredSample(double value) {
  const double units = value * kScale;
  if (std::isnan(units)) return 0;
  // Saturate: a value past the range must not come back with the other sign.
  if (units >= 32767.0) return 32767;
  if (units <= -32768.0) return -32768;
  return static_cast<int16_t>(units);
}

// Where reading stands and what the first time mark told: nothing, as before
// the first open.
void PGFiles::ResetPosition() {
  sampleOffset_ = 0;
  currentTime_ = 0;
  startTime_ = -1;
  endTime_ = -1;
  firstMarkTime_ = -1;
  firstMarkPosition_ = -1;
  readableMarkPosition_ = -1;
  lastMarkPosition_ = -1;
  lastMark_ = PGTimeMark();
  firstMark_ = PGTimeMark();
}

void PGFiles::ResetState(const MString& path) {
  ResetPosition();
  propertiesLost_ = false;
  propertiesPending_ = false;
  properties_.Clear();
  savedProperties_.clear();
  path_ = path;
  markWritten_ = false;
  lastMarkWall_ = 0;
  timeMark_ = PGTimeMark();
  status_ = PGStatus();
  flushedAt_ = 0;
  syncedAt_ = 0;
  writeError_ = 0;
  keptTime_ = 0;
  goodEnd_ = 0;
  syncedEnd_ = 0;
  syncedTime_ = 0;
  pendingEnds_.clear();
  indexState_ = IndexState::kUnbuilt;
  marks_.clear();
}

bool PGFiles::Start(const MString& path, bool writable) {
  Close();
  ResetState(path);
  errno = 0;
  const int fd = writable ? CreateFileNew(path) : OpenFileRead(path);
  if (fd < 0 && writable) writeError_ = errno != 0 ? errno : EINVAL;  // only an empty name sets none
  if (!AttachOrClose(stream_, fd, !writable)) return false;
  fd_ = fd;
  writable_ = writable;
  muxer_.SetStream(&stream_);
  return true;
}

bool PGFiles::Create(const MString& path) {
  if (!Start(path, true)) return false;
  writeState_ = muxer_.SaveState();
  // The empty properties of a new file need no chunk of their own.
  savedProperties_ = PropertyBytes();
  return true;
}

namespace {

// How much of a property chunk's payload to read: all of it, unless damage
// makes a count or a text length claim more than the payload holds. Reading
// stops at such a field as it would anyway, since what it claims is not
// there, but without first making room for it: a damaged count would add up
// to a hundred thousand empty entries (each costing time on every later save
// and compare), a damaged length a 10 MB text. Counts are clamped (each entry
// takes at least 12 bytes: its index and two empty texts); the payload ends
// just before a length that runs past it, which then fails to arrive.
size_t PlausiblePropertyBytes(std::vector<uint8_t>& bytes) {
  const size_t size = bytes.size();
  if (size < 4) return size;
  const auto room = static_cast<int32_t>((size - 4) / 12);
  if (static_cast<int32_t>(GetLE32(bytes.data())) > room) PutLE32(bytes.data(), static_cast<uint32_t>(room));
  const auto count = static_cast<int32_t>(GetLE32(bytes.data()));
  size_t at = 4;
  for (int32_t i = 0; i < count; ++i) {
    if (size - at < 4) return size;
    at += 4;  // the index
    for (int text = 0; text < 2; ++text) {
      if (size - at < 4) return size;
      const auto length = static_cast<int32_t>(GetLE32(bytes.data() + at));
      if (length < 0) return size;  // refused as it is read, without room made
      if (static_cast<size_t>(length) > size - at - 4) return at;
      at += 4 + static_cast<size_t>(length);
    }
  }
  return size;
}

// How far into a file without a readable end Open looks for the first time
// mark: well beyond a property chunk and the damage of a few chunks.
constexpr int64_t kFirstMarkReach = 16 << 20;

}  // namespace

void PGFiles::TakePropertyPayload(std::vector<uint8_t> bytes) {
  properties_.Clear();
  if (!bytes.empty()) {
    MStream memory;
    memory.Write(bytes.data(), static_cast<uint32_t>(PlausiblePropertyBytes(bytes)));
    memory.Seek(0);
    properties_.Read(memory);
  }
  propertiesPending_ = false;
  savedProperties_ = PropertyBytes();
}

bool PGFiles::FindProperties(FoundProperties* found, const std::function<bool(double)>& progress) {
  if (!IsOpen()) return false;
  if (!propertiesPending_) {
    // Already known: handed over as the file holds them.
    if (found != nullptr) {
      found->fileSize = stream_.Size();
      found->payload = savedProperties_;
    }
    return true;
  }
  const MMuxer::State saved = muxer_.SaveState();
  const int64_t size = stream_.Size();
  bool stopped = false;
  std::function<bool(int64_t)> keepGoing;
  if (progress) {
    keepGoing = [&](int64_t at) {
      const double done = size > 0 ? static_cast<double>(size - at) / static_cast<double>(size) : 1.0;
      stopped = !progress(std::clamp(done, 0.0, 1.0));
      return !stopped;
    };
  }
  std::vector<uint8_t> bytes;
  auto c = muxer_.FindLast(kProperties, keepGoing);
  if (c && muxer_.IsComplete() && c->payloadSize > 0) {
    bytes.resize(static_cast<size_t>(c->payloadSize));
    if (muxer_.ReadPayload(bytes.data(), 0, -1) != c->payloadSize) bytes.clear();
  }
  muxer_.RestoreState(saved);
  if (stopped) return false;
  if (found != nullptr) {
    found->fileSize = size;
    found->payload = bytes;
  }
  TakePropertyPayload(std::move(bytes));
  return true;
}

bool PGFiles::AdoptProperties(const FoundProperties& found) {
  if (!IsOpen() || !propertiesPending_ || found.fileSize != stream_.Size()) return false;
  TakePropertyPayload(found.payload);
  return true;
}

MAssocStrings& PGFiles::Properties() {
  if (propertiesPending_) FindProperties(nullptr);
  return properties_;
}

bool PGFiles::Open(const MString& path) {
  if (!Start(path, false)) return false;

  // Near the end only (see kPropertyReach); the rest of the walk is left to
  // FindProperties.
  const int64_t size = stream_.Size();
  bool beyondReach = false;
  auto c = muxer_.FindLast(kProperties, [&](int64_t at) {
    beyondReach = size - at > propertyReach_;
    return !beyondReach;
  });
  if (c && muxer_.IsComplete() && c->payloadSize > 0) {
    std::vector<uint8_t> bytes(static_cast<size_t>(c->payloadSize));
    if (muxer_.ReadPayload(bytes.data(), 0, -1) == c->payloadSize) TakePropertyPayload(std::move(bytes));
  }
  propertiesPending_ = beyondReach;

  // A file with no chunk to be found at its end is garbage or zeros, or a
  // record cut off while written; either way its first time mark, if any,
  // lies near its start. The search for it then gives up after a few
  // megabytes instead of reading a file of gigabytes on the caller's thread.
  if (!muxer_.Last()) muxer_.SetScanLimit(kFirstMarkReach);
  uint8_t mark[PGTimeMark::kSize];
  c = muxer_.SeekTo(0);
  const MMuxer::State first = muxer_.SaveState();
  // Samples met before the first mark that can be read: there when a damaged
  // first mark was passed over.
  int64_t leading = 0;
  while (c && c->kind != kTimeMark) {
    if (c->kind == kSamples) leading += c->payloadSize / 2;
    c = muxer_.Next();
  }
  if (c && c->payloadSize == PGTimeMark::kSize && muxer_.ReadPayload(mark, 0, PGTimeMark::kSize) == PGTimeMark::kSize)
    startTime_ = PGTimeMark::FromBytes(mark).recordTime / 1000.0;
  // The first mark that can be read; unless the first one is damaged, it is
  // that same mark and this costs nothing.
  while (c && !(c->kind == kTimeMark && c->payloadSize == PGTimeMark::kSize &&
                muxer_.ReadPayload(mark, 0, PGTimeMark::kSize) == PGTimeMark::kSize)) {
    if (c->kind == kSamples) leading += c->payloadSize / 2;
    c = muxer_.Next();
  }
  if (c) {
    firstMark_ = PGTimeMark::FromBytes(mark);
    firstMarkPosition_ = muxer_.Position();
    readableMarkPosition_ = firstMarkPosition_;
    const int64_t back = leading * firstMark_.period;
    if (leading > 0 && back <= firstMark_.recordTime && first.valid) {
      // The samples before it are timed back from it, at its period and
      // scale: a damaged first mark costs the mark alone, not the seconds of
      // samples up to the next one.
      firstMark_.recordTime -= static_cast<uint32_t>(back);
      firstMark_.wallTime -= std::min<uint32_t>(firstMark_.wallTime, static_cast<uint32_t>((back + 500) / 1000));
      firstMarkPosition_ = first.position;
      startTime_ = firstMark_.recordTime / 1000.0;
    }
    firstMarkTime_ = firstMark_.recordTime / 1000.0;
  }
  muxer_.SetScanLimit(-1);

  c = muxer_.FindLast(kTimeMark);
  if (c && c->payloadSize == PGTimeMark::kSize && muxer_.ReadPayload(mark, 0, PGTimeMark::kSize) == PGTimeMark::kSize) {
    lastMark_ = PGTimeMark::FromBytes(mark);
    lastMarkPosition_ = muxer_.Position();
    endTime_ = lastMark_.recordTime / 1000.0;
  }

  muxer_.RestoreState(first);
  if (firstMarkPosition_ >= 0 && firstMarkPosition_ != readableMarkPosition_) {
    timeMark_ = firstMark_;
    currentTime_ = firstMarkTime_;
  }
  savedProperties_ = PropertyBytes();
  return true;
}

namespace {

// The binary form of a store as it is written, collected in a vector that
// grows by doubling: a memory stream grows by 4 KiB steps, copying everything
// each time, which for a store of many entries costs more than the rest of
// opening a record.
class ByteSink : public MBaseStream {
 public:
  bool Write(const void* data, uint32_t length) override {
    const auto* b = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), b, b + length);
    return true;
  }
  int64_t Seek(int64_t position) override { return position == Size() ? position : -1; }
  int64_t Position() override { return Size(); }
  int64_t Size() override { return static_cast<int64_t>(bytes.size()); }
  int32_t Read(void*, int32_t length) override { return length < 0 ? -1 : 0; }
  std::vector<uint8_t> bytes;
};

}  // namespace

std::vector<uint8_t> PGFiles::PropertyBytes() const {
  ByteSink sink;
  properties_.Write(sink);
  return std::move(sink.bytes);
}

bool PGFiles::Close() { return Shut(true); }

bool PGFiles::CloseAndReset() {
  const bool saved = Close();
  ResetPosition();
  properties_.Clear();
  return saved;
}

void PGFiles::CloseWithoutSaving() { Shut(false); }

bool PGFiles::Shut(bool saveProperties) {
  if (fd_ < 0) return true;
  bool saved = true;
  // Changes that the record's own stream cannot take go in through a file of
  // their own: those of a record opened for reading, and of one whose writing
  // failed.
  bool separately = !writable_;
  if (writable_) {
    if (saveProperties && writeError_ == 0) {
      const std::vector<uint8_t> bytes = PropertyBytes();
      if (WriteChunk(kProperties, bytes.data(), static_cast<int32_t>(bytes.size())) && SyncNow())
        savedProperties_ = bytes;
    } else if (writeError_ == 0) {
      SyncNow();
    }
    if (writeError_ != 0) {
      saved = !saveProperties || PropertyBytes() == savedProperties_;
      separately = true;
      // Whatever follows the last chunk wholly in the file is torn: cut off,
      // the file ends on a whole chunk, as every reader expects.
      muxer_.SetStream(nullptr);
      stream_.Detach();
      if (::ftruncate(fd_, static_cast<off_t>(goodEnd_)) == 0) ::fsync(fd_);
    }
  }
  muxer_.SetStream(nullptr);
  stream_.Detach();
  CloseFile(fd_);
  fd_ = -1;
  if (saveProperties && separately && PropertyBytes() != savedProperties_) saved = SaveReadOnlyProperties();
  writable_ = false;
  indexState_ = IndexState::kUnbuilt;
  marks_.clear();
  // Nothing is left to search once the file is closed.
  propertiesPending_ = false;
  propertiesLost_ = saveProperties && !saved;
  if (propertiesLost_) LogAppend(MString(u"Свойства записи не сохранены: ") + path_);
  return !propertiesLost_;
}

bool PGFiles::Sync() {
  if (fd_ < 0) return false;
  return !writable_ || SyncNow();
}

bool PGFiles::SaveProperties() {
  if (fd_ < 0) return false;
  const std::vector<uint8_t> bytes = PropertyBytes();
  if (bytes == savedProperties_) return true;
  if (writable_) {
    if (!WriteChunk(kProperties, bytes.data(), static_cast<int32_t>(bytes.size())) || !SyncNow()) return false;
    savedProperties_ = bytes;
    return true;
  }
  if (!SaveReadOnlyProperties()) {
    LogAppend(MString(u"Свойства записи не сохранены: ") + path_);
    return false;
  }
  // The file changed under the reading stream: it is taken afresh, and
  // reading goes on where it stood.
  const MMuxer::State reading = muxer_.SaveState();
  stream_.Attach(fd_, true);
  muxer_.SetStream(&stream_);
  muxer_.RestoreState(reading);
  indexState_ = IndexState::kUnbuilt;
  marks_.clear();
  return true;
}

namespace {

// Whether the bytes from `from` to the end are no more than one chunk cut off
// by the end of the file (a header that claims more than is left, or a header
// itself cut off): what a recording that ended in a crash leaves. Anything
// else beyond the last whole chunk is damage that a reader may still make
// something of, and is not written over.
bool OnlyACutOffChunk(MBaseStream& file, int64_t from, int64_t size) {
  if (from >= size) return true;
  uint8_t bytes[ChunkHeader::kMaxLength];
  const auto want = static_cast<int32_t>(std::min<int64_t>(ChunkHeader::kMaxLength, size - from));
  if (file.ReadAt(from, bytes, want) != want) return false;
  if (bytes[0] != ChunkHeader::kMarker || (want > 1 && bytes[1] > ChunkHeader::kMaxKind)) return false;
  ChunkHeader h;
  const int length = ChunkHeader::Parse(bytes, want, &h);
  if (length == 0) return want < ChunkHeader::kMaxLength;
  return from + length + h.payloadSize > size;
}

}  // namespace

// The properties changed in a record that is not being written. They go in as
// a new property chunk after the last chunk of a record (a file starting with
// a complete chunk of a known kind at offset 0); the earlier property chunk
// stays until the new one is on the disk, and a failed write is cut off again.
// A cut-off last chunk (a recording that ended in a crash) is written over: its
// payload is unreadable anyway, and appending after it would leave a gap in the
// chain; other bytes after the last chunk keep the file untouched. A file that
// is not plainly a record is never touched. True when the properties reached
// the disk.
bool PGFiles::SaveReadOnlyProperties() {
  const int fd = OpenFileReadWrite(path_);
  MFileStream file;
  if (!AttachOrClose(file, fd, false)) return false;
  MMuxer mux;
  mux.SetStream(&file);
  const int64_t size = file.Size();

  const auto first = mux.SeekTo(0);
  const bool record = first && mux.Position() == 0 && first->backDistance == 0 && first->kind >= kTimeMark &&
                      first->kind <= kProperties && mux.IsComplete();
  bool place = false;
  if (record) {
    if (mux.End() == size) {
      place = true;  // the record's only chunk
    } else if (mux.Last()) {
      place = mux.End() <= size || mux.Prev().has_value();
    }
    place = place && OnlyACutOffChunk(file, mux.End(), size);
  }

  bool saved = false;
  if (place) {
    const int64_t from = mux.End();
    const std::vector<uint8_t> bytes = PropertyBytes();
    saved = mux.WriteChunk(kProperties, bytes.data(), static_cast<int32_t>(bytes.size()), true) && file.Sync() &&
            !file.WriteFailed();
    const int64_t end = saved ? mux.End() : from;
    file.Detach();
    // Beyond the new chunk lay only a torn chunk; a failed write leaves a torn
    // one of its own. Either, left there, would read as damage.
    if (end < size || !saved) {
      if (::ftruncate(fd, static_cast<off_t>(end)) == 0) ::fsync(fd);
    }
  }
  mux.SetStream(nullptr);
  file.Detach();
  CloseFile(fd);
  if (saved) savedProperties_ = PropertyBytes();
  return saved;
}

bool PGFiles::WriteChunk(int kind, const void* data, int32_t size) {
  // After a failed write nothing more goes in: it would land beyond the bytes
  // that were lost.
  if (writeError_ != 0) return false;
  // Reading may have moved the muxer; writing always appends.
  muxer_.RestoreState(writeState_);
  const bool ok = muxer_.WriteChunk(kind, data, size, true);
  writeState_ = muxer_.SaveState();
  if (!ok || stream_.WriteFailed()) {
    NoteFailure();
    return false;
  }
  pendingEnds_.push_back({muxer_.End(), currentTime_});
  return true;
}

bool PGFiles::SyncNow() {
  if (writeError_ != 0) return false;
  if (!stream_.Flush() || stream_.WriteFailed()) {
    NoteFailure();
    return false;
  }
  if (!stream_.Sync()) {
    NoteFailure(true);
    return false;
  }
  pendingEnds_.clear();
  syncedEnd_ = stream_.Size();
  syncedTime_ = currentTime_;
  syncedAt_ = currentTime_;
  flushedAt_ = currentTime_;
  return true;
}

void PGFiles::NoteFailure(bool syncFailed) {
  if (writeError_ != 0) return;
  writeError_ = stream_.WriteError() != 0 ? stream_.WriteError() : EIO;
  const int64_t lost = stream_.LostFrom() >= 0 ? stream_.LostFrom() : syncedEnd_;
  goodEnd_ = syncedEnd_;
  keptTime_ = syncedTime_;
  for (const ChunkEnd& e : pendingEnds_) {
    if (e.end > lost) break;
    goodEnd_ = e.end;
    keptTime_ = e.time;
  }
  // A failed sync: every chunk went to the system and stays in the file, but
  // only what the last good sync forced out is sure to be on the disk.
  if (syncFailed) keptTime_ = syncedTime_;
  pendingEnds_.clear();
}

double PGFiles::KeptTime() const { return writeError_ != 0 ? keptTime_ : currentTime_; }

// Samples reach the operating system before a second of record time has
// gone by unwritten, and the disk every ten seconds: a crash loses at most the
// second before it, a power cut the last ten.
bool PGFiles::KeepDurable() {
  // A nanosecond of slack: a second of 0.01 s periods often sums to 0.99999...
  constexpr double kSlack = 1e-9;
  if (currentTime_ - syncedAt_ >= kSyncSeconds - kSlack) return SyncNow();
  if (currentTime_ - flushedAt_ >= kFlushSeconds - kSlack) {
    flushedAt_ = currentTime_;
    if (!stream_.Flush() || stream_.WriteFailed()) {
      NoteFailure();
      return false;
    }
  }
  return writeError_ == 0;
}

bool PGFiles::WriteSamples(const double* values, int32_t count, double period) {
  if (count <= 0 || !(period > 0) || values == nullptr || !IsWritable()) return false;
  bool ok = true;
  const int64_t now = wallClock_();
  if (!markWritten_ || now - lastMarkWall_ > kMarkSeconds || now < lastMarkWall_) {
    PGTimeMark mark;
    mark.wallTime = static_cast<uint32_t>(now);
    mark.recordTime = FieldMs(currentTime_);
    mark.period = Clamp16(std::trunc(period * 1000.0));
    mark.scale = kScale;
    uint8_t bytes[PGTimeMark::kSize];
    mark.ToBytes(bytes);
    if (WriteChunk(kTimeMark, bytes, PGTimeMark::kSize)) {
      timeMark_ = mark;
      lastMarkWall_ = now;
      markWritten_ = true;
    } else {
      ok = false;
    }
  }
  outSamples_.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t s = static_cast<uint16_t>(StoredSample(values[i]));
    // Little-endian on the disk whatever the host.
    uint8_t* b = reinterpret_cast<uint8_t*>(&outSamples_[static_cast<size_t>(i)]);
    b[0] = static_cast<uint8_t>(s);
    b[1] = static_cast<uint8_t>(s >> 8);
  }
  currentTime_ += period * count;
  if (!WriteChunk(kSamples, outSamples_.data(), count * 2)) ok = false;
  if (!KeepDurable()) ok = false;
  return ok;
}

bool PGFiles::WriteStatus(double rate, uint8_t lfCode, uint8_t hfAmp) {
  if (!IsWritable()) return false;
  PGStatus s;
  s.recordTime = FieldMs(currentTime_);
  s.heartRate = Clamp16(std::trunc(rate * 100.0));
  s.lfCode = lfCode;
  s.hfAmp = hfAmp;
  uint8_t bytes[PGStatus::kSize];
  s.ToBytes(bytes);
  status_ = s;
  bool ok = WriteChunk(kStatus, bytes, PGStatus::kSize);
  if (!KeepDurable()) ok = false;
  return ok;
}

namespace {

// The first `want` bytes of a payload of `size` into `out`, zero-filled beyond
// it, as ReadPayload gives them: from the walk's view when there is one.
bool PayloadHead(MMuxer& muxer, const uint8_t* payload, int32_t size, uint8_t* out, int32_t want) {
  if (payload == nullptr) return muxer.ReadPayload(out, 0, want) >= 0;
  std::memcpy(out, payload, static_cast<size_t>(std::min(size, want)));
  return true;
}

}  // namespace

// Only the first 12 bytes count, whatever the payload size. False for a
// shorter payload, which is a damaged mark (taken, its zeros would time and
// scale every sample up to the next mark), and for a payload cut off by the
// end of the file.
bool PGFiles::ReadTimeMark(PGTimeMark* mark, const uint8_t* payload, int32_t size) {
  if (!muxer_.Valid()) return false;
  if (payload != nullptr ? size < PGTimeMark::kSize : muxer_.Current()->payloadSize < PGTimeMark::kSize) return false;
  uint8_t bytes[PGTimeMark::kSize] = {};
  if (!PayloadHead(muxer_, payload, size, bytes, PGTimeMark::kSize)) return false;
  *mark = PGTimeMark::FromBytes(bytes);
  return true;
}

bool PGFiles::ReadStatusChunk(const uint8_t* payload, int32_t size) {
  uint8_t bytes[PGStatus::kSize] = {};
  if (!PayloadHead(muxer_, payload, size, bytes, PGStatus::kSize)) return false;
  status_ = PGStatus::FromBytes(bytes);
  return true;
}

bool PGFiles::SeekFirstMark() {
  if (!IsOpen() || firstMarkPosition_ < 0) return false;
  if (!muxer_.SeekTo(firstMarkPosition_) || muxer_.Position() != firstMarkPosition_) return false;
  timeMark_ = firstMark_;
  currentTime_ = firstMark_.recordTime / 1000.0;
  sampleOffset_ = 0;
  return true;
}

PGFiles::Cursor PGFiles::GetCursor() {
  Cursor c;
  const MMuxer::State s = muxer_.SaveState();
  c.valid = s.valid;
  c.chunk = s.position;
  c.sampleOffset = sampleOffset_;
  c.currentTime = currentTime_;
  c.mark = timeMark_;
  c.status = status_;
  return c;
}

// The walk among time marks, chunk by chunk: a mark before the target sends it
// forwards, a mark at or after it backwards, until it holds one of each or runs
// out of chunks. A walk that runs out before meeting any mark turns round once
// and goes the other way from where it started: right after Open the current
// chunk is the first one, usually a status, and a walk that only looked
// backwards from there would never move.
PGFiles::MarkWalk PGFiles::WalkChunks(int64_t target, bool forward) {
  MarkWalk walk;
  bool any = false;
  bool turned = false;
  bool fromStart = false;
  const MMuxer::State origin = muxer_.SaveState();
  auto step = [&] { return forward ? muxer_.Next() : muxer_.Prev(); };
  std::optional<ChunkHeader> c = muxer_.Current();
  PGTimeMark mark;
  for (;;) {
    while (c && !(c->kind == kTimeMark && ReadTimeMark(&mark))) c = step();
    if (!c && !forward && walk.after && !walk.before && !fromStart) {
      // Walking back stops at damage, which only a forward walk crosses: look
      // again from the first chunk, so that the record before the damage
      // stays reachable.
      fromStart = true;
      forward = true;
      muxer_.Reset();
      c = muxer_.Next();
      continue;
    }
    if (!c) {
      if (any || turned) break;
      turned = true;
      forward = !forward;
      muxer_.RestoreState(origin);
      c = step();
      continue;
    }
    any = true;
    walk.last = mark;
    if (static_cast<int64_t>(mark.recordTime) < target) {
      walk.before = true;
      walk.beforePosition = muxer_.Position();
      walk.beforeTime = mark.recordTime;
      forward = true;
    } else {
      walk.after = true;
      walk.afterPosition = muxer_.Position();
      walk.afterTime = mark.recordTime;
      forward = false;
    }
    if (walk.before && walk.after) break;
    c = step();
  }
  return walk;
}

// The same walk over the index of marks. It is used only where it finds what
// the walk among chunks finds: records whose chunks form one unbroken chain,
// where stepping chunk by chunk in either direction meets exactly the marks of
// the index in order, and broken ones whose marks' times rise, where a walk
// that stops at the damage looks again from the first chunk (BuildMarkIndex).
PGFiles::MarkWalk PGFiles::WalkIndex(int64_t target, int64_t start, bool forward) {
  MarkWalk walk;
  const auto n = static_cast<int64_t>(marks_.size());
  auto firstFrom = [&](int64_t position) {  // first mark at or after
    return static_cast<int64_t>(std::lower_bound(marks_.begin(), marks_.end(), position,
                                                 [](const MarkEntry& e, int64_t p) { return e.position < p; }) -
                                marks_.begin());
  };
  auto lastUpTo = [&](int64_t position) {  // last mark at or before
    return static_cast<int64_t>(std::upper_bound(marks_.begin(), marks_.end(), position,
                                                 [](int64_t p, const MarkEntry& e) { return p < e.position; }) -
                                marks_.begin()) -
           1;
  };
  int64_t i = forward ? firstFrom(start) : lastUpTo(start);
  bool any = false;
  bool turned = false;
  for (;;) {
    if (i < 0 || i >= n) {
      if (any || turned) break;
      turned = true;
      forward = !forward;
      i = forward ? firstFrom(start) : lastUpTo(start);
      continue;
    }
    const MarkEntry& e = marks_[static_cast<size_t>(i)];
    any = true;
    walk.last = e.mark;
    if (static_cast<int64_t>(e.mark.recordTime) < target) {
      walk.before = true;
      walk.beforePosition = e.position;
      walk.beforeTime = e.mark.recordTime;
      forward = true;
    } else {
      walk.after = true;
      walk.afterPosition = e.position;
      walk.afterTime = e.mark.recordTime;
      forward = false;
    }
    if (walk.before && walk.after) break;
    i += forward ? 1 : -1;
  }
  return walk;
}

void PGFiles::ReadTimeline(std::vector<PGTimeMark>* marks, std::vector<PGStatus>* statuses) {
  if (marks != nullptr) marks->clear();
  if (statuses != nullptr) statuses->clear();
  if (!IsOpen()) return;
  const MMuxer::State saved = muxer_.SaveState();
  const PGStatus status = status_;
  for (auto c = muxer_.SeekTo(0); c; c = muxer_.Next()) {
    if (c->kind == kTimeMark && marks != nullptr && c->payloadSize >= PGTimeMark::kSize) {
      PGTimeMark mark;
      if (ReadTimeMark(&mark)) marks->push_back(mark);
    } else if (c->kind == kStatus && statuses != nullptr && c->payloadSize >= PGStatus::kSize) {
      if (ReadStatusChunk()) statuses->push_back(status_);
    }
  }
  status_ = status;
  muxer_.RestoreState(saved);
}

void PGFiles::BuildMarkIndex() { BuildMarkIndex(nullptr); }

bool PGFiles::BuildMarkIndex(MarkIndex* index, const std::function<bool(double)>& progress) {
  if (!IsOpen() || writable_) return false;
  // Chunks walked between two questions to progress: a few hundred microseconds.
  constexpr int64_t kAskEvery = 1 << 16;
  int64_t steps = 0;
  const MMuxer::State saved = muxer_.SaveState();
  const int64_t size = stream_.Size();
  // The chain is broken by damage somewhere; the walk goes on over it.
  bool broken = false;
  bool rising = true;
  int64_t previous = -1;
  int64_t end = 0;
  std::vector<MarkEntry> marks;
  for (auto c = muxer_.SeekTo(0); c; c = muxer_.Next()) {
    const int64_t position = muxer_.Position();
    const int64_t back = previous < 0 ? 0 : position - previous;
    if (position != end || c->backDistance != back) broken = true;
    if (!muxer_.IsComplete()) {
      // The last chunk cut off by the end of the file, as a crash leaves a
      // record: the chain before it is whole, and a walk meets it last either
      // way (a mark cut off is read by neither).
      end = size;
      break;
    }
    if (progress && (++steps % kAskEvery) == 0 &&
        !progress(static_cast<double>(position) / static_cast<double>(size))) {
      muxer_.RestoreState(saved);
      return false;
    }
    if (c->kind == kTimeMark) {
      MarkEntry e{position, PGTimeMark()};
      if (ReadTimeMark(&e.mark)) {
        if (!marks.empty() && e.mark.recordTime <= marks.back().mark.recordTime) rising = false;
        marks.push_back(e);
      } else {
        broken = true;
      }
    }
    previous = position;
    end = muxer_.End();
  }
  muxer_.RestoreState(saved);
  MarkIndex built;
  built.fileSize = size;
  // Over a broken chain a walk backwards stops at the damage and looks again
  // from the first chunk forwards, meeting the marks in the order the walk
  // here met them: while their times rise, the index finds the marks that
  // walk finds.
  built.usable = end == size && (!broken || rising);
  if (built.usable) built.marks = std::move(marks);
  if (index != nullptr) *index = built;
  TakeMarkIndex(std::move(built));
  return true;
}

void PGFiles::TakeMarkIndex(MarkIndex index) {
  marks_ = std::move(index.marks);
  indexState_ = index.usable ? IndexState::kBuilt : IndexState::kUnusable;
}

bool PGFiles::AdoptMarkIndex(const MarkIndex& index) {
  if (!IsOpen() || writable_ || indexState_ != IndexState::kUnbuilt || index.fileSize != stream_.Size()) return false;
  TakeMarkIndex(index);
  return true;
}

bool PGFiles::SeekTime(double t) {
  if (!IsOpen()) return false;
  const int64_t target = Milliseconds(t);
  const MMuxer::State before = muxer_.SaveState();
  bool forward = false;
  std::optional<ChunkHeader> start = muxer_.Current();
  if (!start) {
    muxer_.Reset();
    start = muxer_.Next();
    forward = true;
  }
  MarkWalk walk;
  if (start) {
    if (indexEnabled_ && !writable_ && indexState_ == IndexState::kUnbuilt) BuildMarkIndex();
    if (indexEnabled_ && !writable_ && indexState_ == IndexState::kBuilt) {
      walk = WalkIndex(target, muxer_.Position(), forward);
    } else {
      walk = WalkChunks(target, forward);
    }
  }
  if (!walk.before && !walk.after) {
    muxer_.RestoreState(before);
    return true;
  }

  if (!walk.before && walk.after && walk.afterPosition == readableMarkPosition_ &&
      firstMarkPosition_ != readableMarkPosition_) {
    // Before the first mark that can be read lie samples timed back from it.
    walk.before = true;
    walk.beforePosition = firstMarkPosition_;
    walk.beforeTime = firstMark_.recordTime;
    walk.last = firstMark_;
    if (target <= static_cast<int64_t>(walk.beforeTime)) walk.after = false;
  }
  timeMark_ = walk.last;
  const int64_t period = walk.last.period;
  int64_t skip = 0;
  if (walk.before) {
    muxer_.SeekTo(walk.beforePosition);
    currentTime_ = walk.beforeTime / 1000.0;
    // A damaged mark may carry period 0; it then skips nothing.
    if (walk.after && period > 0) skip = (target - walk.beforeTime) / period;
  } else {
    muxer_.SeekTo(walk.afterPosition);
    currentTime_ = walk.afterTime / 1000.0;
  }
  currentTime_ += static_cast<double>(skip * period) / 1000.0;
  sampleOffset_ = 0;

  int64_t remaining = 2 * skip;
  for (auto c = muxer_.Current(); c; c = muxer_.Next()) {
    if (c->kind == kStatus) {
      ReadStatusChunk();
    } else if (c->kind == kSamples) {
      if (remaining < c->payloadSize) {
        sampleOffset_ = static_cast<int32_t>(remaining);
        break;
      }
      remaining -= c->payloadSize;
    }
  }
  return true;
}

double PGFiles::SamplesEndTime() {
  if (!IsOpen() || endTime_ < 0) return -1;
  if (!writable_ && lastMarkPosition_ >= 0) {
    // Straight to the last mark: a seek by time would walk there over the
    // whole record, or build the index of marks, on the caller's thread.
    if (!muxer_.SeekTo(lastMarkPosition_) || muxer_.Position() != lastMarkPosition_) return -1;
    timeMark_ = lastMark_;
    currentTime_ = endTime_;
    sampleOffset_ = 0;
  } else if (!SeekTime(endTime_)) {
    return -1;
  }
  constexpr int32_t kBatch = 1024;
  double values[kBatch];
  double times[kBatch];
  double end = endTime_;
  // Each sample's own period: a status that retimes the samples after damage
  // moves the end with them.
  for (int32_t n; (n = ReadSamples(values, times, kBatch)) > 0;)
    end = std::max(end, times[n - 1] + timeMark_.period / 1000.0);
  // To the millisecond, as the file keeps times: the sum of many periods must
  // not fall a hair short of a whole second.
  return std::round(end * 1000.0) / 1000.0;
}

int32_t PGFiles::ReadSamples(double* values, double* times, int32_t count) {
  if (values == nullptr || times == nullptr || count <= 0 || !IsOpen()) return 0;
  int32_t n = 0;
  // Returns whether to go on to the next chunk; false leaves the walk on a
  // sample chunk that still holds samples for the next call.
  muxer_.Walk([&](const ChunkHeader& c, const uint8_t* payload) {
    if (c.kind == kTimeMark) {
      PGTimeMark mark;
      // A mark too short to hold its fields is a damaged one: taking it would
      // time and scale every sample up to the next mark by zeros.
      if (ReadTimeMark(&mark, payload, c.payloadSize)) {
        timeMark_ = mark;
        currentTime_ = mark.recordTime / 1000.0;
      }
      return true;
    }
    if (c.kind == kStatus) {
      // A status tells the record time of the sample after it. When counting
      // samples says otherwise by a period or more, a chunk of samples was
      // lost to damage (or a damaged chunk read as samples): the time follows
      // the status, so that such damage shifts at most the 200 ms up to it
      // instead of the seconds up to the next mark.
      if (ReadStatusChunk(payload, c.payloadSize) && c.payloadSize >= PGStatus::kSize && timeMark_.period > 0) {
        const double stated = status_.recordTime / 1000.0;
        if (std::fabs(stated - currentTime_) >= timeMark_.period / 1000.0 - 1e-9) currentTime_ = stated;
      }
      return true;
    }
    if (c.kind != kSamples) return true;
    const int32_t size = c.payloadSize;
    if (sampleOffset_ >= size) {
      sampleOffset_ = 0;
      return true;
    }
    if (payload == nullptr) {
      // A chunk cut off by the end of the file is checked before its buffer
      // is grown: a damaged size field must not make us allocate gigabytes.
      const size_t room = (static_cast<size_t>(size) + 10) / 2 * 2;
      if (inPayload_.size() < room && muxer_.IsComplete()) inPayload_.resize(room);
      if (inPayload_.size() < room || muxer_.ReadPayload(inPayload_.data(), 0, -1) != size) {
        // Cut off by the end of the file: nothing in it can be delivered.
        sampleOffset_ = 0;
        return true;
      }
      payload = inPayload_.data();
    }
    const double scale = timeMark_.scale == 0 ? 1.0 : timeMark_.scale;
    const double step = timeMark_.period / 1000.0;
    int32_t offset = sampleOffset_;
    double now = currentTime_;
    // Samples are whole pairs of bytes; an odd last byte is never one.
    while (n < count && offset + 2 <= size) {
      const auto s = static_cast<int16_t>(GetLE16(payload + offset));
      values[n] = s / scale;
      times[n] = now;
      now += step;
      offset += 2;
      ++n;
    }
    currentTime_ = now;
    sampleOffset_ = offset + 2 <= size ? offset : size;
    if (n < count) {
      sampleOffset_ = 0;
      return true;
    }
    return false;
  });
  return n;
}

int32_t PGFiles::ReadHeartRates(double* rates, double* times, int32_t count) {
  if (rates == nullptr || times == nullptr || count <= 0 || !IsOpen()) return 0;
  int32_t n = 0;
  muxer_.Walk([&](const ChunkHeader& c, const uint8_t* payload) {
    if (n >= count) return false;
    if (c.kind == kStatus && ReadStatusChunk(payload, c.payloadSize)) {
      rates[n] = status_.heartRate / 100.0;
      times[n] = status_.recordTime / 1000.0;
      ++n;
    }
    // Moving on leaves any sample chunk behind, so reading samples later
    // starts at the beginning of whichever chunk is then current.
    sampleOffset_ = 0;
    return true;
  });
  return n;
}
