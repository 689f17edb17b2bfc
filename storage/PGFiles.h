// The pulse-wave record file (.pwv): a chunk sequence (MMuxer) holding time
// marks (kind 1), runs of 16-bit samples (kind 2), status entries (kind 3) and
// the record's properties (kind 4, the last one counts). PGFiles writes a record
// during acquisition and reads it for viewing, analysis and export.
//
// Ownership: the object owns its file descriptor and closes it in Close() or its
// destructor (which saves the properties like Close()). Thread rule: no lock of
// its own beyond the muxer's, so one thread at a time, and no reading while the
// record is being written. Failures are false or 0 results.
//
// Durability: while a record is written, what was written reaches the operating
// system before a second of record time goes by unwritten and is forced to the
// disk once per ten seconds, so a crash loses at most the last second of the
// recording; SaveProperties forces the properties to the disk at once. The
// first failed write, flush or sync stops all writing (WriteError, KeptTime);
// closing then cuts the file back to its last whole chunk, so what was written
// stays readable.
// Foreign files: a record opened for reading is written to only when its
// properties changed, and then only to add a property chunk after the last
// chunk of a file that plainly is a record (a complete chunk of a known kind at
// offset 0, a valid last chunk); anything else is left untouched, and the lost
// changes are reported (Close's result, the event log).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/MAssocStrings.h"
#include "core/MString.h"
#include "storage/MMuxer.h"
#include "storage/stream/MStream.h"

struct PGTimeMark {
  static constexpr int32_t kSize = 12;
  uint32_t wallTime = 0;    // seconds since 1970-01-01 UTC
  uint32_t recordTime = 0;  // milliseconds, record time of the next sample
  uint16_t period = 0;      // milliseconds between samples
  uint16_t scale = 0;       // sample units per signal unit; 0 reads as 1

  void ToBytes(uint8_t* out) const;
  static PGTimeMark FromBytes(const uint8_t* bytes);
  bool operator==(const PGTimeMark& o) const {
    return wallTime == o.wallTime && recordTime == o.recordTime && period == o.period && scale == o.scale;
  }
};

struct PGStatus {
  static constexpr int32_t kSize = 8;
  uint32_t recordTime = 0;  // milliseconds
  uint16_t heartRate = 0;   // beats per minute x 100
  uint8_t lfCode = 0;       // pulse-wave amplifier code in force
  uint8_t hfAmp = 0;        // carrier amplifier control value

  void ToBytes(uint8_t* out) const;
  static PGStatus FromBytes(const uint8_t* bytes);
  bool operator==(const PGStatus& o) const {
    return recordTime == o.recordTime && heartRate == o.heartRate && lfCode == o.lfCode && hfAmp == o.hfAmp;
  }
};

class PGFiles {
public:
  enum ChunkKind { kTimeMark = 1, kSamples = 2, kStatus = 3, kProperties = 4 };
  static constexpr uint16_t kScale = 10000;
  // A time mark is written when the wall clock has moved on by more than this.
  static constexpr int64_t kMarkSeconds = 3;
  static constexpr double kFlushSeconds = 1.0;
  static constexpr double kSyncSeconds = 10.0;

  // Seconds since 1970-01-01 UTC.
  using WallClock = std::function<int64_t()>;

  // Where reading stands; two cursors that compare equal read on identically.
  struct Cursor {
    bool valid = false;
    int64_t chunk = 0;
    int32_t sampleOffset = 0;
    double currentTime = 0;
    PGTimeMark mark;
    PGStatus status;
  };

  PGFiles();
  explicit PGFiles(WallClock wallClock);
  // Closes like Close().
  ~PGFiles();
  PGFiles(const PGFiles&) = delete;
  PGFiles& operator=(const PGFiles&) = delete;

  void SetWallClock(WallClock wallClock);

  // Closes whatever is open, then creates the file anew (held exclusively) for
  // writing. False when it cannot be created; WriteError then says why.
  bool Create(const MString& path);
  // Closes whatever is open, then opens an existing file for reading (others
  // may read it too) and finds its properties, start and end time. False, and
  // closed, for a missing or locked file; true whatever the file holds.
  bool Open(const MString& path);
  // Saves the properties (see the header comment) and closes. Nothing without
  // an open file. False when changed properties could not be saved; the event
  // log then says so too.
  bool Close();
  // Close() followed by the resets of Create, without opening a file: current
  // time 0, start and end time -1, properties cleared. Close's result.
  bool CloseAndReset();
  // The last Close() had changed properties that it could not save. Cleared by
  // Create and Open.
  bool PropertiesLost() const { return propertiesLost_; }
  // Closes without writing anything more to the file.
  void CloseWithoutSaving();
  // Writes changed properties into the file now and forces them to the disk,
  // as a property chunk of their own (the last one counts): appended to a
  // record being written, or after the last chunk of a record opened for
  // reading, as Close would. True when they are on the disk (or did not
  // change); false without an open file or when the write failed (a record
  // being written then takes no more writes, as after any failed write).
  bool SaveProperties();
  // Forces what was written to the disk now. True for a record opened for
  // reading; false without an open file or when the sync failed (writing then
  // stops, as after any failed write).
  bool Sync();
  // The errno of the failed Create, or of the first failed write, flush or sync
  // of the record being written (FileErrorReason words it); 0 while none
  // failed. Cleared by Create and Open.
  int WriteError() const { return writeError_; }
  // Record time in seconds of the samples surely in the file: all of them
  // (CurrentTime) while no write failed; after a failed write, those wholly
  // written before the first byte the system did not take; after a failed
  // sync, those the last good sync forced to the disk (the rest stays in the
  // file, unconfirmed).
  double KeptTime() const;

  bool IsOpen() const { return fd_ >= 0; }
  bool IsWritable() const { return fd_ >= 0 && writable_; }
  const MString& Path() const { return path_; }

  // Appends a batch of samples (signal units; period in seconds), preceded by a
  // time mark when the wall clock moved on by more than 3 s or stepped back.
  // Values beyond the stored range saturate. False for an empty batch, a period
  // of 0 or less, no record open for writing, or a failed write.
  bool WriteSamples(const double* values, int32_t count, double period);
  // Appends a status entry at the current record time.
  bool WriteStatus(double rate, uint8_t lfCode, uint8_t hfAmp);
  // The next batch gets a time mark whatever the wall clock says, as the first
  // one after Create does: a recording that resumes after a pause must show it
  // even when the wall clock moved on by 3 s or less.
  void MarkNextBatch() { markWritten_ = false; }

  // Positions reading at record time `t` seconds, by the time marks around it.
  // With no time mark anywhere nothing moves. False only without an open file.
  bool SeekTime(double t);
  // The next samples (signal units) with their record times (seconds); the
  // number delivered. Reading resumes exactly where it stopped. A status entry
  // that disagrees with the counted time by a period or more (samples lost to
  // damage before it) sets the time, as a time mark does.
  int32_t ReadSamples(double* values, double* times, int32_t count);
  // From the current chunk on, each status entry's heart rate (beats per
  // minute) and record time (seconds); the number delivered.
  int32_t ReadHeartRates(double* rates, double* times, int32_t count);

  // Changes are saved by SaveProperties or the next Close(); cleared by the
  // next Create or Open. While PropertiesPending, the first call finishes the
  // search for them here (a walk over the whole record).
  MAssocStrings& Properties();

  // Open looks for the last property chunk only near the end of the file,
  // where a record closed as it should keeps it: that takes a few
  // milliseconds whatever the size. A record cut off by a crash keeps its
  // properties near its start (and wherever they were saved while it was
  // written), which only a walk back over every chunk finds: about half a
  // second per gigabyte. Open leaves that walk undone and says so here; the
  // caller finishes it on a thread of its own (FindProperties on a second
  // object over the same file, then AdoptProperties) or lets Properties()
  // finish it. Nothing is written to the file meanwhile.
  static constexpr int64_t kPropertyReach = 4 << 20;
  bool PropertiesPending() const { return propertiesPending_; }
  // How far from the end Open looks for the properties (kPropertyReach); for
  // tests, which need small files that go beyond it.
  void SetPropertyReach(int64_t bytes) { propertyReach_ = bytes; }
  // What a walk over the whole file found: the last property chunk's payload
  // (none found: empty) in a file of `fileSize` bytes.
  struct FoundProperties {
    int64_t fileSize = -1;
    std::vector<uint8_t> payload;
  };
  // Finishes the search for the properties of the open record and takes them,
  // asking `progress` (part of the file walked, 0 ... 1) every few milliseconds
  // whether to go on. False without an open file or when `progress` said no
  // (the search stays pending); `found` (may be null) then stays untouched.
  bool FindProperties(FoundProperties* found, const std::function<bool(double)>& progress = nullptr);
  // Takes what FindProperties found on another object over the same file.
  // False, with nothing taken, when no search is pending or the file's size
  // is not the one searched (it changed meanwhile).
  bool AdoptProperties(const FoundProperties& found);
  // Bytes of the open file as written so far (buffered ones included); 0
  // without one.
  int64_t FileSize() { return fd_ >= 0 ? stream_.Size() : 0; }
  double StartTime() const { return startTime_; }
  // Record time of the first time mark that can be read (a whole 12-byte
  // payload), in seconds; -1 without one. It is the start time unless the first
  // mark is damaged: a record with a readable mark anywhere still analyses and
  // exports everything from that mark on. When samples come before it (the
  // first mark was lost to damage), they are timed back from it at its period
  // and scale, and this is the time of the first of them; StartTime() too
  // when no first mark was found at all.
  double FirstMarkTime() const { return firstMarkTime_; }
  // Positions reading at that mark. False without an open file or such a mark.
  bool SeekFirstMark();
  double EndTime() const { return endTime_; }
  // Record time just after the last sample (its time plus its period), found
  // by reading on from the last time mark: up to a few seconds of samples
  // follow that mark, which EndTime leaves out. EndTime when no sample follows
  // the mark; -1 without an open file or a time mark. Reading is left at the
  // end of the record.
  double SamplesEndTime();
  // Record time of the next sample to read or write, in seconds.
  double CurrentTime() const { return currentTime_; }
  const PGStatus& LastStatus() const { return status_; }
  // Every time mark and status entry of the record in file order, by a walk
  // over the chunks from the start; reading's position is kept.
  void ReadTimeline(std::vector<PGTimeMark>* marks, std::vector<PGStatus>* statuses);
  const PGTimeMark& LastTimeMark() const { return timeMark_; }

  Cursor GetCursor();
  // SeekTime normally walks an index of the time marks of a record opened for
  // reading (built on the first seek or adopted, used where it is usable, see
  // MarkIndex); disabled, it walks the chunks themselves. Both give the same
  // result.
  void SetMarkIndex(bool enabled) { indexEnabled_ = enabled; }
  // The index of time marks of a file of `fileSize` bytes, in the order a
  // walk from the first chunk meets them: usable for a record whose chunks
  // form an unbroken chain (the last one may be cut off), or whose marks'
  // times rise all the way where damage breaks the chain.
  struct MarkEntry {
    int64_t position;
    PGTimeMark mark;
  };
  struct MarkIndex {
    int64_t fileSize = -1;
    bool usable = false;
    std::vector<MarkEntry> marks;
  };
  // Builds the index now (a walk over the whole record: about 0.7 s per
  // gigabyte), asking `progress` (part walked, 0 ... 1) now and then whether
  // to go on, and hands a copy to `index` (may be null). False without a
  // record opened for reading, or when `progress` said no (nothing built).
  bool BuildMarkIndex(MarkIndex* index, const std::function<bool(double)>& progress = nullptr);
  // Takes an index that another object built over the same file, so that this
  // one need not walk it. False, with nothing taken, when this one has an
  // index already, is not reading, or the file's size is not the one indexed.
  bool AdoptMarkIndex(const MarkIndex& index);

  // A signal value as stored: value x 10,000 truncated toward zero, saturated
  // to the 16-bit range (NaN stores 0).
  static int16_t StoredSample(double value);

private:
  struct MarkWalk {
    bool before = false;
    bool after = false;
    int64_t beforePosition = 0;
    int64_t afterPosition = 0;
    uint32_t beforeTime = 0;
    uint32_t afterTime = 0;
    PGTimeMark last;  // the mark read last
  };
  enum class IndexState { kUnbuilt, kBuilt, kUnusable };

  void ResetPosition();
  void ResetState(const MString& path);
  // Closes what is open and takes `path` as the record: a new file to write or
  // an existing one to read. False when it cannot be created or opened.
  bool Start(const MString& path, bool writable);
  bool Shut(bool saveProperties);
  bool SaveReadOnlyProperties();
  bool WriteChunk(int kind, const void* data, int32_t size);
  bool KeepDurable();
  bool SyncNow();
  // The first failed write (or sync): records why and how much of the record
  // is sure to be kept.
  void NoteFailure(bool syncFailed = false);
  // The current chunk's payload as a mark or a status; `payload` is the one
  // MMuxer::Walk hands over, or null to fetch it.
  bool ReadTimeMark(PGTimeMark* mark, const uint8_t* payload = nullptr, int32_t size = 0);
  bool ReadStatusChunk(const uint8_t* payload = nullptr, int32_t size = 0);
  std::vector<uint8_t> PropertyBytes() const;
  // Reads the properties from a property chunk's payload.
  void TakePropertyPayload(std::vector<uint8_t> bytes);

  MarkWalk WalkChunks(int64_t target, bool forward);
  MarkWalk WalkIndex(int64_t target, int64_t start, bool forward);
  void BuildMarkIndex();
  void TakeMarkIndex(MarkIndex index);

  MMuxer muxer_;
  MFileStream stream_;
  int fd_ = -1;
  bool writable_ = false;
  MString path_;
  WallClock wallClock_;

  bool markWritten_ = false;
  int64_t lastMarkWall_ = 0;
  PGTimeMark timeMark_;
  PGStatus status_;
  std::vector<int16_t> outSamples_;
  std::vector<uint8_t> inPayload_;
  int32_t sampleOffset_ = 0;
  MAssocStrings properties_;
  std::vector<uint8_t> savedProperties_;
  double startTime_ = -1;
  double endTime_ = -1;
  double firstMarkTime_ = -1;
  // Where reading from the first mark starts, and that mark: the first that
  // can be read, or, when samples precede it (a damaged first mark), a mark
  // at the first chunk timed back from it by those samples.
  int64_t firstMarkPosition_ = -1;
  PGTimeMark firstMark_;
  // The first mark that can be read.
  int64_t readableMarkPosition_ = -1;
  // The last mark, where EndTime comes from: reading on from it finds the end
  // of the samples without a walk from wherever reading stands.
  int64_t lastMarkPosition_ = -1;
  PGTimeMark lastMark_;
  bool propertiesLost_ = false;
  bool propertiesPending_ = false;
  int64_t propertyReach_ = kPropertyReach;
  double currentTime_ = 0;

  // Where the next chunk is appended, kept apart from reading's position.
  MMuxer::State writeState_;
  double flushedAt_ = 0;
  double syncedAt_ = 0;
  // What the last good sync left, the chunks written since (their ends and the
  // record time after each), and after a failure what is sure to be there.
  struct ChunkEnd {
    int64_t end;
    double time;
  };
  int64_t syncedEnd_ = 0;
  double syncedTime_ = 0;
  std::vector<ChunkEnd> pendingEnds_;
  int writeError_ = 0;
  int64_t goodEnd_ = 0;
  double keptTime_ = 0;

  bool indexEnabled_ = true;
  IndexState indexState_ = IndexState::kUnbuilt;
  std::vector<MarkEntry> marks_;
};
