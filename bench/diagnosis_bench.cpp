// Merging diagnosis databases: a file of n entries (each a name, a description
// and two limits) merged into a database of n entries, half of them with the
// same identifiers, so that half the entries replace one and half are
// appended. Goal: n = 100,000 in under 1 s.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <benchmark/benchmark.h>

#include "core/MString.h"
#include "core/MVariant.h"
#include "diagnosis/DiagnoseManager.h"
#include "storage/stream/MStream.h"
#include "support/RecordFixture.h"

namespace {

recfixture::TempDir& Dir() {
  static recfixture::TempDir dir;
  return dir;
}

// A database image of n entries with the identifiers first ... first + n - 1.
std::string WriteDatabase(const std::string& name, int32_t first, int32_t n) {
  MVarArray tree;
  tree.Key().SetInt(0);
  tree.Value().SetInt(0);
  for (int32_t id = first; id < first + n; ++id) {
    auto* entry = new MVarArray();
    entry->Key().SetInt(id);
    entry->Children().Add(new MVarArray());
    entry->At(0)->Key() = MVariant(u"Name");
    entry->At(0)->Value() = MVariant(MString::FromUtf8("Диагноз " + std::to_string(id)));
    auto* des = new MVarArray();
    des->Key() = MVariant(u"Des");
    des->Value() = MVariant(u"Описание диагноза");
    entry->Children().Add(des);
    auto* lim = new MVarArray();
    lim->Key() = MVariant(u"Lim");
    MVarArray* hr = lim->Child(MVariant(u"<ЧСС(HR)>, уд/мин"));
    hr->Child(MVariant(u"Min"))->Value() = MVariant(60);
    hr->Child(MVariant(u"Max"))->Value() = MVariant(90);
    entry->Children().Add(lim);
    tree.Children().Add(entry);
  }
  MStream memory;
  tree.Write(memory);
  const std::string path = Dir().File(name);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  memory.SaveImage(fd, true);
  ::close(fd);
  return path;
}

void BM_MergeDatabases(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const std::string shared = WriteDatabase("shared" + std::to_string(n) + ".ddb", 0, n);
  const std::string user = WriteDatabase("user" + std::to_string(n) + ".ddb", n / 2, n);
  DiagnoseManager manager{MString::FromUtf8(shared), MString::FromUtf8(user)};
  for (auto _ : state) {
    manager.ReloadDatabase();
    benchmark::DoNotOptimize(manager.Diagnoses().Count());
  }
  if (manager.Diagnoses().Count() != n + n / 2) state.SkipWithError("wrong number of entries");
  state.SetComplexityN(n);
}
BENCHMARK(BM_MergeDatabases)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
