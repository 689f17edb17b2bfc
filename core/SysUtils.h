// System utilities: paths, files and the microsecond clock.
// Paths are "/"-separated bytes on disk, UTF-8 as a rule; MString carries a
// name that is not UTF-8 unchanged (MString::FromUtf8). File functions return POSIX descriptors,
// -1 on failure; the caller closes them with CloseFile. Sharing between programs
// is advisory (flock): a file made by CreateFileNew is held exclusively, the
// Open functions hold it shared, and each fails instead of intruding on the other.
#pragma once

#include "core/MString.h"

// The per-user application-data folder.
constexpr int kFolderAppData = 26;

// False for an empty path. Trims blanks, tabs, CR, LF and NUL and one trailing
// "/", then asks the file system whether the file or folder exists.
bool PathExists(const MString& path);

// The path names a regular file (symbolic links followed): not a folder, FIFO,
// socket or device. Asks without opening, so it never blocks.
bool IsRegularFile(const MString& path);

// Creates every missing folder of the trimmed path, left to right, stopping at
// the first failure. True when every needed creation succeeded; false for an
// empty path.
bool CreateFolderPath(const MString& path);

// Creates the file or empties an existing one, for reading and writing, held
// exclusively. -1 (and the file untouched) when another holder has it open.
int CreateFileNew(const MString& path);
// Opens an existing regular file for reading, shared with other readers; -1 at
// once for a folder, FIFO, socket or device.
int OpenFileRead(const MString& path);
// Opens an existing regular file for reading and writing, shared.
int OpenFileReadWrite(const MString& path);
// Closes a descriptor from the functions above; -1 is ignored.
void CloseFile(int fd);

// The path of a special folder without a trailing "/", created if needed. Every
// id, known or not, yields the application-data folder: $XDG_DATA_HOME, or
// $HOME/.local/share. Empty when neither can be found or made.
MString SpecialFolder(int folderId);

// Microseconds of the monotonic system clock.
double MicroClock();
