#include "storage/stream/MStream.h"

MFileStream::~MFileStream() {}
bool MFileStream::Attach(int, bool) { return false; }
void MFileStream::Detach() {}
bool MFileStream::Flush() { return false; }
bool MFileStream::Sync() { return false; }
bool MFileStream::Write(const void*, uint32_t) { return false; }
int64_t MFileStream::Seek(int64_t) { return -1; }
int64_t MFileStream::Position() { return 0; }
int64_t MFileStream::Size() { return 0; }
int32_t MFileStream::Read(void*, int32_t) { return -1; }
int MFileStream::Handle() const { return fd_; }
bool MFileStream::ReadOnly() const { return readOnly_; }
bool MFileStream::WriteFailed() const { return writeFailed_; }
