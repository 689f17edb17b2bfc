#include "storage/stream/MStream.h"

MStream::~MStream() {}
bool MStream::Write(const void*, uint32_t) { return false; }
int64_t MStream::Seek(int64_t) { return -1; }
int64_t MStream::Position() { return 0; }
int64_t MStream::Size() { return 0; }
int32_t MStream::Read(void*, int32_t) { return -1; }
const uint8_t* MStream::Data() const { return data_; }
int32_t MStream::Mark() const { return mark_; }
void MStream::Clear() {}
bool MStream::SaveImage(int, bool) { return false; }
bool MStream::LoadImage(int, bool) { return false; }
