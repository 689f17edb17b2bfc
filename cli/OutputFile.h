// A file a command writes, named on the command line, "-" meaning standard
// output. The writers of the text and EDF+ exports put a finished file in
// place of a path (EDFlib writes only to a named file), so for "-" they write
// a private temporary file in $TMPDIR, which Deliver copies to standard output
// and this object removes when it goes. Not copyable.
#pragma once

#include <string>

namespace kavenor::cli {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();
  // The path to write for `file`; for "-", a new temporary file. False, told
  // as "kavenor-cli COMMAND: cannot make a temporary file for standard output",
  // when it cannot be made.
  bool Resolve(const std::string& file, const char* command);
  // For "-", copies what was written to standard output; false, told as
  // "kavenor-cli COMMAND: writing standard output failed", when the copy fails
  // (a closed pipe, a full disk). Nothing to do for a named file.
  bool Deliver(const char* command);
  const std::string& Path() const { return path_; }
  // How messages name it: the name given, or "standard output".
  const std::string& Shown() const { return shown_; }
  bool IsStdout() const { return !temporary_.empty(); }

 private:
  std::string path_, shown_, temporary_;
};

}  // namespace kavenor::cli
