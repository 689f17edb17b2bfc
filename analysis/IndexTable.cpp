#include "analysis/IndexTable.h"

#include <cmath>
#include <new>

namespace indextable {

namespace {

const MVariant& KeyVal() {
  static const MVariant key(u"Val");
  return key;
}

}  // namespace

void Reset(MVarArray& table) {
  table.Clear();
  table.Value() = MVariant(0);
  table.Key() = MVariant(0);
}

bool Add(MVarArray& table, const MString& name, const MVariant& value, const MString& norm,
         const MString& description) {
  // Appended directly rather than through Child(), which would return an
  // existing entry of an equal name instead of adding one in its place.
  auto* entry = new (std::nothrow) MVarArray();
  if (entry == nullptr) return false;
  entry->Key() = MVariant(name);
  MVarArray* val = entry->Child(KeyVal());
  MVarArray* lim = entry->Child(MVariant(u"Lim"));
  MVarArray* des = entry->Child(MVariant(u"Des"));
  if (val == nullptr || lim == nullptr || des == nullptr) {
    delete entry;
    return false;
  }
  val->Value() = value;
  lim->Value() = MVariant(norm);
  des->Value() = MVariant(description);
  return table.Children().Add(entry) >= 0;
}

const char16_t kMissing[] = u"\u2014";

bool AddMissing(MVarArray& table, const MString& name, const MString& reason, const MString& norm,
                const MString& description) {
  if (!Add(table, name, MVariant(kMissing), norm, description)) return false;
  MVarArray* entry = table.At(table.Count() - 1);
  MVarArray* why = entry->Child(MVariant(u"Why"));
  if (why == nullptr) {
    table.Children().Delete(table.Count() - 1);
    return false;
  }
  why->Value() = MVariant(reason);
  return true;
}

bool IsMissing(const MVarArray& entry) {
  const int32_t i = entry.IndexOf(KeyVal());
  if (i < 0) return false;
  const MVariant& v = entry.At(i)->Value();
  return v.Type() == MVariant::kText && v.ToString() == MString(kMissing);
}

MString Reason(const MVarArray& entry) {
  const int32_t i = entry.IndexOf(MVariant(u"Why"));
  return i >= 0 ? entry.At(i)->Value().ToString() : MString();
}

const MVarArray* Find(const MVarArray& table, const MString& name) {
  const int32_t i = table.IndexOf(MVariant(name));
  return i >= 0 ? table.At(i) : nullptr;
}

MVariant Value(const MVarArray& table, const MString& name) {
  const MVarArray* entry = Find(table, name);
  if (entry == nullptr) return MVariant();
  const int32_t i = entry->IndexOf(KeyVal());
  return i >= 0 ? entry->At(i)->Value() : MVariant();
}

int32_t Trunc(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(value);
}

}  // namespace indextable
