// Merges arbitrary bytes as a diagnosis database file, then uses what came in
// the way the editor and the matcher do. Nothing may fault, and a database that
// merged must survive being saved and merged again with the same entries.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "analysis/IndexTable.h"
#include "diagnosis/DiagnoseManager.h"
#include "diagnosis/DiagnosisEditing.h"
#include "storage/stream/MStream.h"

extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=256"; }

namespace {

int MemoryFile(const uint8_t* data, size_t size) {
  const int fd = memfd_create("ddb", 0);
  if (fd < 0) return -1;
  while (size > 0) {
    const ssize_t w = write(fd, data, size);
    if (w <= 0) {
      close(fd);
      return -1;
    }
    data += w;
    size -= static_cast<size_t>(w);
  }
  if (lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void MergeAndUse(const uint8_t* data, size_t size) {
  const int fd = MemoryFile(data, size);
  if (fd < 0) return;
  DiagnoseManager manager{MString(), MString()};
  const bool merged = manager.MergeImage(fd);
  close(fd);
  if (!merged) {
    if (manager.Diagnoses().Count() != 0) std::abort();  // a bad image adds nothing
    return;
  }

  MVarArray hrv;
  indextable::Reset(hrv);
  indextable::Add(hrv, MString(u"<ЧСС(HR)>, уд/мин"), MVariant(70), MString(u"-"), MString());
  manager.CollectMeasurements(nullptr, &hrv, MString(u"45"));
  manager.MatchText();
  for (const DiagnosisListItem& item : DiagnosisList(manager)) {
    DiagnosisView view = ViewOfEntry(manager, item.id);
    MVarArray limits;
    LimitsFromCells(view.rows, limits);
    if (view.exists && !manager.UpdateEntry(item.id, view.name, view.description, limits)) std::abort();
  }

  MStream tree;
  if (!manager.Diagnoses().Write(tree)) std::abort();
  const int out = memfd_create("saved", 0);
  if (out < 0) return;
  if (!tree.SaveImage(out, true) || lseek(out, 0, SEEK_SET) != 0) std::abort();
  DiagnoseManager again{MString(), MString()};
  if (!again.MergeImage(out)) std::abort();
  close(out);
  // Entries whose keys repeat collapse into one on the first merge already.
  if (again.Diagnoses().Count() != manager.Diagnoses().Count()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MergeAndUse(data, size);
  // Most mutations of a packed image only break its checksum; mend it so the
  // tree decoder sees them too.
  if (size >= 16 && data[0] == 0xD2 && data[1] == 0x04 && data[2] == 0 && data[3] == 0) {
    std::vector<uint8_t> mended(data, data + size);
    uint32_t sum = 0;
    for (size_t i = 16; i < size; ++i) sum += mended[i];
    for (int i = 0; i < 4; ++i) mended[12 + i] = static_cast<uint8_t>(sum >> (8 * i));
    MergeAndUse(mended.data(), mended.size());
  }
  return 0;
}
