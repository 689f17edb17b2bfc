#include "diagnosis/DiagnoseManager.h"

#include <unistd.h>

#include <limits>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "analysis/ContourPoints.h"
#include "analysis/IndexIds.h"
#include "core/AtomicFile.h"
#include "core/MAssocStrings.h"
#include "core/SysUtils.h"
#include "storage/stream/MStream.h"

// These texts are lookup keys as well as labels: the result tables and the stored limits are
// searched by them. A changed letter, even a Latin one for its Cyrillic twin, makes the lookup
// miss, and a limit without a measurement fails its entry.
const char16_t* const DiagnoseManager::kFeatureKeys[kFeatureCount] = {
    u"Возраст, лет",
    u"ИЖ, м/с",
    u"ИО, (B4-B5)/(B2-B1)*100%",   // Latin B
    u"ИДВ=(В3-В5)/(В2-В1)*100%",   // Cyrillic В
    u"ДПВ=В5-В1, c",               // Cyrillic В, Latin c
    u"ИВВ=(В2-В1)/(В5-В1)*100%",   // Cyrillic В
    u"<ЧСС(HR)>, уд/мин",
    u"СКО(SDNN), мс",
    u"КВ(CV), %",
    u"RMSSD, мс",
    u"PNN50, %",
    u"Amo",
    u"Mo, мс",
    u"MxDMn, мс",
    u"MxRMn",
    u"ИН(SI), о.е.",
    u"ИВВ=LF/HF",
    u"ИЦ(IC)=(VLF+LF)/HF",
    u"TP, мс^2",
    u"HF, %",
    u"LF, %",
    u"VLF, %",
    u"ULF, %",
};
// Has to stay equal to the first feature key, since limits on age are looked up under that text.
const char16_t* const DiagnoseManager::kAgeKey = u"Возраст, лет";
const char16_t* const DiagnoseManager::kNoMatchText = u"Автоматическая диагностика результатов не дала.";
const char16_t* const DiagnoseManager::kNewName = u"НОВЫЙ ДИАГНОЗ";

namespace {

// Finds an entry by its identifier as MVarArray::Child does (the first child
// whose key Equals it, appended when there is none), in logarithmic time for
// integer keys, which is what identifiers are: a merge of n entries then
// takes n log n, not n^2. A key of another kind may still equal an integer
// (the text "7" and the real 7.0 equal 7), so the children with such keys are
// kept in a list of their own and checked in order, and a key that is not an
// integer is looked up the plain way.
class EntryIndex {
 public:
  explicit EntryIndex(MVarArray& tree) : tree_(tree) {
    for (int32_t i = 0; i < tree.Count(); ++i) Note(i);
  }

  MVarArray* Child(const MVariant& key) {
    if (!IsInteger(key)) {
      const int32_t i = tree_.IndexOf(key);
      return i >= 0 ? tree_.At(i) : Append(key);
    }
    int32_t found = std::numeric_limits<int32_t>::max();
    if (const auto it = integers_.find(key.ToInt()); it != integers_.end()) found = it->second;
    for (const int32_t other : others_) {
      if (other >= found) break;
      if (tree_.At(other)->Key().Equals(key)) return tree_.At(other);
    }
    if (found != std::numeric_limits<int32_t>::max()) return tree_.At(found);
    return Append(key);
  }

 private:
  static bool IsInteger(const MVariant& key) { return key.HasPayload() && key.Type() == MVariant::kInt; }

  void Note(int32_t i) {
    const MVariant& key = tree_.At(i)->Key();
    if (IsInteger(key))
      integers_.emplace(key.ToInt(), i);  // keeps the first of equal keys
    else
      others_.push_back(i);
  }

  MVarArray* Append(const MVariant& key) {
    auto* child = new (std::nothrow) MVarArray();
    if (child == nullptr) return nullptr;
    child->Key() = key;
    const int32_t at = tree_.Children().Add(child);
    if (at < 0) return nullptr;
    Note(at);
    return tree_.At(at);
  }

  MVarArray& tree_;
  std::map<int32_t, int32_t> integers_;
  std::vector<int32_t> others_;
};

// Each key variant is built on first use and then shared, which avoids depending on the
// initialisation order of statics in other files.
const MVariant& KeyName() {
  static const MVariant key(u"Name");
  return key;
}
const MVariant& KeyDes() {
  static const MVariant key(u"Des");
  return key;
}
const MVariant& KeyLim() {
  static const MVariant key(u"Lim");
  return key;
}
const MVariant& KeyMin() {
  static const MVariant key(u"Min");
  return key;
}
const MVariant& KeyMax() {
  static const MVariant key(u"Max");
  return key;
}
const MVariant& KeyVal() {
  static const MVariant key(u"Val");
  return key;
}

// Looks up through IndexOf, so a missing key gives null and the tree stays as it was, whereas
// Child adds the missing node.
const MVarArray* FindChild(const MVarArray& node, const MVariant& key) {
  const int32_t i = node.IndexOf(key);
  return i < 0 ? nullptr : node.At(i);
}

// The value of a child, or an empty variant when there is none.
MVariant ChildValue(const MVarArray& node, const MVariant& key) {
  const MVarArray* child = FindChild(node, key);
  return child == nullptr ? MVariant() : child->Value();
}

bool IsNumeric(const MVariant& v) {
  const int32_t type = v.EffectiveType();
  return type == MVariant::kInt || type == MVariant::kReal || type == MVariant::kCompact;
}

// One limit of a feature: absent (empty text form) passes; otherwise both sides
// must be numbers. Texts would compare letter by letter, so a missing height
// ("Рост пациента?") or an age typed with words would pass a lower limit.
bool LimitHolds(const MVariant& value, const MVariant& limit, bool lower) {
  if (limit.ToString().IsEmpty()) return true;
  if (!IsNumeric(limit)) return false;
  // Both bounds are inclusive: with Min 60 and Max 80, the values 60 and 80 pass and 81 fails.
  return lower ? value.GreaterOrEqual(limit) : value.LessOrEqual(limit);
}

}  // namespace

// All limits must hold, and the first failure ends the check. An empty list counts as no match,
// otherwise an entry without limits would fit every patient. A feature listed with neither Min nor
// Max still demands a numeric measurement.
bool LimitsSatisfied(const MVarArray& limits, const MVarArray& measurements) {
  if (limits.Count() == 0) return false;
  for (int32_t i = 0; i < limits.Count(); ++i) {
    const MVarArray& limit = *limits.At(i);
    const MVarArray* measured = FindChild(measurements, limit.Key());
    if (measured == nullptr) return false;
    const MVariant& value = measured->Value();
    if (value.ToString().IsEmpty() || !IsNumeric(value)) return false;
    if (!LimitHolds(value, ChildValue(limit, KeyMin()), true)) return false;
    if (!LimitHolds(value, ChildValue(limit, KeyMax()), false)) return false;
  }
  return true;
}

DiagnoseManager::DiagnoseManager(const MString& sharedPath, const MString& userPath)
    : sharedPath_(sharedPath), userPath_(userPath) {
  ResetRoot(features_);
  ResetRoot(diagnoses_);
  ResetRoot(measurements_);
  for (const char16_t* key : kFeatureKeys) {
    if (MVarArray* feature = features_.Child(MVariant(key))) feature->Value() = MVariant(u"");
  }
}

void DiagnoseManager::AddFeatureKeys(const std::vector<MString>& keys) {
  for (const MString& key : keys) {
    if (features_.HasChild(MVariant(key))) continue;
    if (MVarArray* feature = features_.Child(MVariant(key))) feature->Value() = MVariant(u"");
  }
}

void DiagnoseManager::ResetRoot(MVarArray& tree) {
  tree.Clear();
  tree.Key().SetInt(0);
  tree.Value().SetInt(0);
}

// The order sets the precedence: where both files hold the same entry key, the user's entry is
// copied over the shared one. A file that is missing or unreadable adds nothing, and the other
// still counts.
void DiagnoseManager::ReloadDatabase() {
  ResetRoot(diagnoses_);
  MergeFile(sharedPath_);
  MergeFile(userPath_);
}

bool DiagnoseManager::MergeFile(const MString& path) {
  if (!PathExists(path)) return false;
  const int fd = OpenFileRead(path);
  if (fd < 0) return false;
  const bool ok = MergeImage(fd);
  CloseFile(fd);
  return ok;
}

bool DiagnoseManager::MergeImage(int fd) {
  MStream memory;
  if (!memory.LoadImage(fd, true)) return false;
  memory.Seek(0);
  MVarArray read;
  // A tree that breaks off part-way still gives the entries before the break.
  read.Read(memory);
  EntryIndex index(diagnoses_);
  for (int32_t i = 0; i < read.Count(); ++i) {
    const MVarArray& entry = *read.At(i);
    if (MVarArray* target = index.Child(entry.Key())) target->CopyFrom(entry);
  }
  return true;
}

bool DiagnoseManager::SaveFile(const MString& path) const {
  if (path.IsEmpty()) return false;
  MStream memory;
  // The tree is serialised in memory first, so a failure here returns before the target file is
  // touched. SaveImage gets the same flag as LoadImage in MergeImage; keep the two in step.
  if (!diagnoses_.Write(memory)) return false;
  return ReplaceFile(path, [&memory](int fd) { return memory.SaveImage(fd, true); });
}

// Writes the whole merged tree, entries from the shared file included. The folder is the part
// before the last slash: "/a/b/User.ddb" gives "/a/b", while a bare name or a file directly under
// the root needs no folder.
bool DiagnoseManager::SaveUserDatabase() const {
  int32_t slash = -1;
  for (int32_t i = 0; i < userPath_.Length(); ++i)
    if (userPath_.At(i) == u'/') slash = i;
  if (slash > 0) CreateFolderPath(userPath_.SubStr(0, slash));
  return SaveFile(userPath_);
}

void DiagnoseManager::CollectMeasurements() {
  CollectMeasurements(sources_.pulseTable, sources_.variabilityTable,
                      sources_.patientAge ? sources_.patientAge() : MString(), sources_.standardTable,
                      sources_.contourTable);
}

void DiagnoseManager::CollectMeasurements(const MVarArray* pulseTable, const MVarArray* variabilityTable,
                                          const MString& patientAge, const MVarArray* standardTable,
                                          const MVarArray* contourTable) {
  ResetRoot(measurements_);
  if (MVarArray* age = measurements_.Child(MVariant(kAgeKey))) age->Value() = MVariant(patientAge);
  for (const MVarArray* table : {pulseTable, variabilityTable}) {
    if (table == nullptr) continue;
    for (int32_t f = 0; f < features_.Count(); ++f) {
      const MVariant& key = features_.At(f)->Key();
      const MVarArray* entry = FindChild(*table, key);
      if (entry == nullptr) continue;
      const MVarArray* value = FindChild(*entry, KeyVal());
      MVarArray* target = measurements_.Child(key);
      if (target == nullptr) continue;
      if (value != nullptr) {
        target->CopyFrom(*value);
      } else {
        target->Value() = MVariant();
        target->Clear();
      }
    }
  }
  // The same values again under their ids, so that a limit may name them
  // either way.
  for (const MVarArray* table : {pulseTable, variabilityTable}) {
    if (table == nullptr) continue;
    for (int32_t i = 0; i < table->Count(); ++i) {
      const MVarArray& entry = *table->At(i);
      const IndexId* id = FindIndexIdByName(entry.Key().ToString());
      const MVarArray* value = FindChild(entry, KeyVal());
      if (id == nullptr || id->kind != IndexValueKind::Number || value == nullptr) continue;
      if (MVarArray* target = measurements_.Child(MVariant(MString::FromUtf8(id->id)))) target->CopyFrom(*value);
    }
  }
  if (standardTable != nullptr) {
    for (int32_t i = 0; i < standardTable->Count(); ++i) {
      const MVarArray& entry = *standardTable->At(i);
      const MVarArray* value = FindChild(entry, KeyVal());
      if (value == nullptr) continue;
      if (MVarArray* target = measurements_.Child(entry.Key())) target->CopyFrom(*value);
    }
  }
  if (contourTable == nullptr) return;
  // The table's other rows (how the points were placed, how many beats) are
  // no indexes and have no id. A dash is copied as it is: the measurement
  // then shows the index as missing, and LimitsSatisfied takes no text.
  for (const ContourIndexText& text : kContourIndexTexts) {
    const MVarArray* entry = FindChild(*contourTable, MVariant(text.name));
    const MVarArray* value = entry == nullptr ? nullptr : FindChild(*entry, KeyVal());
    if (value == nullptr) continue;
    if (MVarArray* target = measurements_.Child(MVariant(MString::FromUtf8(text.id)))) target->CopyFrom(*value);
  }
}

std::vector<MString> ContourIndexIdKeys() {
  std::vector<MString> keys;
  for (const ContourIndexText& text : kContourIndexTexts) keys.push_back(MString::FromUtf8(text.id));
  return keys;
}

// Matches follow tree order, one per line: two of them give "{A} x", a CR LF pair, then "{B} y".
MString DiagnoseManager::MatchText() const {
  MString result;
  for (int32_t i = 0; i < diagnoses_.Count(); ++i) {
    const MVarArray& entry = *diagnoses_.At(i);
    const MVarArray* limits = FindChild(entry, KeyLim());
    if (limits == nullptr || !LimitsSatisfied(*limits, measurements_)) continue;
    if (!result.IsEmpty()) result += u"\r\n";
    result += u"{";
    result += ChildValue(entry, KeyName()).ToString();
    result += u"} ";
    result += ChildValue(entry, KeyDes()).ToString();
  }
  if (result.IsEmpty()) result = kNoMatchText;
  return result;
}

MString DiagnoseManager::AutoDiagnosisText() {
  ReloadDatabase();
  CollectMeasurements();
  return MatchText();
}

MVarArray* DiagnoseManager::FindEntry(int32_t id) {
  const int32_t i = diagnoses_.IndexOf(MVariant(id));
  return i < 0 ? nullptr : diagnoses_.At(i);
}

const MVarArray* DiagnoseManager::FindEntry(int32_t id) const {
  const int32_t i = diagnoses_.IndexOf(MVariant(id));
  return i < 0 ? nullptr : diagnoses_.At(i);
}

// The new entry has no limits yet, so MatchText passes over it until UpdateEntry supplies them.
void DiagnoseManager::CreateEntry(int32_t id) {
  MVarArray* entry = diagnoses_.Child(MVariant(id));
  if (entry == nullptr) return;
  if (MVarArray* name = entry->Child(KeyName())) name->Value() = MVariant(kNewName);
}

bool DiagnoseManager::UpdateEntry(int32_t id, const MString& name, const MString& description,
                                  const MVarArray& limits) {
  // FindEntry rather than Child, so that an unknown id is reported and not created.
  MVarArray* entry = FindEntry(id);
  if (entry == nullptr) return false;
  if (MVarArray* node = entry->Child(KeyName())) node->Value() = MVariant(name);
  if (MVarArray* node = entry->Child(KeyDes())) node->Value() = MVariant(description);
  if (MVarArray* node = entry->Child(KeyLim())) node->CopyFrom(limits);
  return true;
}

bool DiagnoseManager::DeleteEntry(int32_t id) { return diagnoses_.RemoveChild(MVariant(id)); }

MString ExecutableFolder() {
  std::string buffer(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return MString();
  // readlink adds no terminator; its count alone marks the end of the path.
  buffer.resize(static_cast<size_t>(n));
  const size_t slash = buffer.rfind('/');
  if (slash == std::string::npos) return MString();
  return MString::FromUtf8(buffer.substr(0, slash));
}

// Prefers a file beside the program, then the installed one. With neither present it still returns
// the path beside the program, which MergeFile then skips as missing.
MString DefaultSharedDatabasePath() {
  const MString folder = ExecutableFolder();
  if (folder.IsEmpty()) return MString(u"Diagnose.ddb");
  const MString beside = folder + MString(u"/Diagnose.ddb");
  if (PathExists(beside)) return beside;
  const MString installed = folder + MString(u"/../share/kavenor/Diagnose.ddb");
  if (PathExists(installed)) return installed;
  return beside;
}

MString DefaultUserDatabasePath() {
  const MString appData = SpecialFolder(kFolderAppData);
  const MString folder = appData + MString(u"/Quorin.Kavenor/");
  // The empty check comes first, so no folder is created under the file system root when the
  // application data folder is unknown.
  if (appData.IsEmpty() || !CreateFolderPath(folder)) return MString(u"User.ddb");
  return folder + MString(u"User.ddb");
}

// The first entry with this key wins; without one the age is empty, and diagnoses with an age
// limit do not match.
MString PatientAge(const MAssocStrings& properties) {
  const MString key(u"PatAge");
  for (int32_t i = 0; i < properties.Count(); ++i) {
    const MAssocStrings::StrStr* entry = properties.Entry(i);
    if (entry != nullptr && entry->key.Equals(key)) return entry->value;
  }
  return MString();
}
