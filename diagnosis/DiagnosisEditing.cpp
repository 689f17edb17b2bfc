#include "diagnosis/DiagnosisEditing.h"

#include <limits>

#include "diagnosis/DiagnoseManager.h"

namespace {

MString TextOf(const MVarArray& node, const char16_t* key) {
  const int32_t i = node.IndexOf(MVariant(key));
  return i < 0 ? MString() : node.At(i)->Value().ToString();
}

}  // namespace

std::vector<DiagnosisListItem> DiagnosisList(const DiagnoseManager& manager) {
  std::vector<DiagnosisListItem> items;
  const MVarArray& entries = manager.Diagnoses();
  items.reserve(static_cast<size_t>(entries.Count()));
  for (int32_t i = 0; i < entries.Count(); ++i) {
    const MVarArray& entry = *entries.At(i);
    items.push_back({TextOf(entry, u"Name"), entry.Key().ToInt()});
  }
  return items;
}

DiagnosisView ViewOfEntry(const DiagnoseManager& manager, int32_t id) {
  DiagnosisView view;
  const MVarArray* entry = manager.FindEntry(id);
  const MVarArray* limits = nullptr;
  if (entry != nullptr) {
    view.exists = true;
    view.name = TextOf(*entry, u"Name");
    view.description = TextOf(*entry, u"Des");
    const int32_t lim = entry->IndexOf(MVariant(u"Lim"));
    if (lim >= 0) limits = entry->At(lim);
  }
  const MVarArray& features = manager.Features();
  for (int32_t f = 0; f < features.Count(); ++f) {
    LimitCells row;
    row.key = features.At(f)->Key().ToString();
    if (limits != nullptr) {
      const int32_t i = limits->IndexOf(features.At(f)->Key());
      if (i >= 0) {
        row.lower = TextOf(*limits->At(i), u"Min");
        row.upper = TextOf(*limits->At(i), u"Max");
      }
    }
    view.rows.push_back(row);
  }
  return view;
}

void LimitsFromCells(const std::vector<LimitCells>& rows, MVarArray& limits) {
  limits.Clear();
  for (const LimitCells& row : rows) {
    const bool lower = row.lower.IsNumber();
    const bool upper = row.upper.IsNumber();
    if (!lower && !upper) continue;
    MVarArray* feature = limits.Child(MVariant(row.key));
    if (feature == nullptr) continue;
    // Assigned from a real: a whole value becomes an integer, so 2.0 reads back as 2.
    if (lower) {
      if (MVarArray* min = feature->Child(MVariant(u"Min"))) min->Value() = MVariant(row.lower.ToDouble());
    }
    if (upper) {
      if (MVarArray* max = feature->Child(MVariant(u"Max"))) max->Value() = MVariant(row.upper.ToDouble());
    }
  }
}

namespace {

bool Blank(const MString& text) {
  for (int32_t i = 0; i < text.Length(); ++i)
    if (text.At(i) != u' ' && text.At(i) != u'\t') return false;
  return true;
}

}  // namespace

LimitCellRef FirstBadLimit(const std::vector<LimitCells>& rows) {
  for (size_t r = 0; r < rows.size(); ++r) {
    const MString* cells[2] = {&rows[r].lower, &rows[r].upper};
    for (int c = 0; c < 2; ++c)
      if (!Blank(*cells[c]) && !cells[c]->IsNumber()) return LimitCellRef{static_cast<int>(r), c + 1};
  }
  return LimitCellRef{};
}

bool InSharedDatabase(const DiagnoseManager& manager, int32_t id) {
  if (manager.SharedPath().IsEmpty()) return false;
  DiagnoseManager shared(manager.SharedPath(), MString());
  if (!shared.MergeFile(manager.SharedPath())) return false;
  return shared.FindEntry(id) != nullptr;
}

int32_t IdentifierFromTime(int64_t secondsSince1970) {
  if (secondsSince1970 > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (secondsSince1970 < 0) return 0;
  return static_cast<int32_t>(secondsSince1970);
}

int32_t FreeIdentifier(const DiagnoseManager& manager, int64_t secondsSince1970) {
  const int32_t start = IdentifierFromTime(secondsSince1970);
  for (int32_t id = start; id < std::numeric_limits<int32_t>::max(); ++id)
    if (manager.FindEntry(id) == nullptr) return id;
  for (int32_t id = start; id > 0; --id)
    if (manager.FindEntry(id) == nullptr) return id;
  return start;
}
