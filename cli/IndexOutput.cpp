#include "cli/IndexOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "analysis/IndexIds.h"
#include "analysis/IndexTable.h"

namespace kavenor::cli {

namespace {

const MVariant& Child(const MVarArray& entry, const char16_t* key) {
  static const MVariant none;
  const int32_t i = entry.IndexOf(MVariant(key));
  return i >= 0 ? entry.At(i)->Value() : none;
}

// A point's "t; a" (either decimal separator) as [t, a]; null when it does not
// read as two numbers.
Json PointJson(const MVariant& v) {
  std::string text = v.ToString().Utf8();
  const size_t joint = text.find("; ");
  if (joint == std::string::npos) return nullptr;
  std::string time = text.substr(0, joint);
  std::string amplitude = text.substr(joint + 2);
  std::replace(time.begin(), time.end(), ',', '.');
  std::replace(amplitude.begin(), amplitude.end(), ',', '.');
  double t = 0.0, a = 0.0;
  if (!ParseReal(time, &t) || !ParseReal(amplitude, &a)) return nullptr;
  return Json::array({t, a});
}

}  // namespace

Json VariantJson(const MVariant& v, NumericText numericText) {
  if (v.IsEmpty()) return nullptr;
  switch (numericText == NumericText::kAsNumber ? v.EffectiveType() : v.Type()) {
    case MVariant::kInt:
      return v.ToInt();
    case MVariant::kReal: {
      const double d = v.ToDouble();
      if (!std::isfinite(d)) return nullptr;
      // A whole value reads as a whole number, as the tables show it.
      if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) return static_cast<long long>(d);
      return d;
    }
    default:
      return v.ToString().Utf8();
  }
}

Json IndexJson(const MVarArray& entry) {
  const MString name = entry.Key().ToString();
  const IndexId* id = FindIndexIdByName(name);
  const MVariant& v = Child(entry, u"Val");
  Json value = nullptr;
  std::string reason;
  if (indextable::IsMissing(entry)) {
    reason = indextable::Reason(entry).Utf8();
  } else if (id != nullptr && id->kind == IndexValueKind::Point) {
    value = PointJson(v);
    if (value.is_null()) reason = "точка не задана";
  } else {
    value = VariantJson(v, NumericText::kAsNumber);
    if (!value.is_number()) {
      // A text where a number belongs (the stiffness index's question when
      // the height is unknown) is no value: null, and the reason in words.
      reason = indextable::Reason(entry).Utf8();
      if (reason.empty() && id != nullptr && id->textReason != nullptr) reason = id->textReason;
      if (reason.empty()) reason = value.is_string() ? "не число: " + value.get<std::string>() : "нет значения";
      value = nullptr;
    }
  }
  Json item = Json::object();
  if (id != nullptr) item["id"] = id->id;
  item["name"] = name.Utf8();
  if (id != nullptr) item["unit"] = id->unit;
  item["value"] = std::move(value);
  item["norm"] = Child(entry, u"Lim").ToString().Utf8();
  item["description"] = Child(entry, u"Des").ToString().Utf8();
  if (!reason.empty()) item["reason"] = reason;
  return item;
}

Json IndexesJsonValue(const MVarArray& table) {
  Json out = Json::array();
  for (int32_t i = 0; i < table.Count(); ++i) out.push_back(IndexJson(*table.At(i)));
  return out;
}

std::string JsonText(const std::string& s) { return JsonLine(Json(s)); }

std::string JsonValue(const MVariant& v) { return JsonLine(VariantJson(v)); }

std::string IndexesJson(const MVarArray& table) { return JsonLine(IndexesJsonValue(table)); }

std::string IndexesPlain(const MVarArray& table) {
  std::string out;
  for (int32_t i = 0; i < table.Count(); ++i) {
    const MVarArray& entry = *table.At(i);
    out += entry.Key().ToString().Utf8() + " = " + Child(entry, u"Val").ToString().Utf8();
    const std::string norm = Child(entry, u"Lim").ToString().Utf8();
    if (!norm.empty() && norm != "-") out += " [" + norm + "]";
    if (indextable::IsMissing(entry)) out += " (" + indextable::Reason(entry).Utf8() + ")";
    out += "\n";
  }
  return out;
}

bool ParseReal(const std::string& text, double* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == nullptr || *end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool ParsePoints(const std::string& text, double times[kPulsePointCount], double amplitudes[kPulsePointCount]) {
  double t[kPulsePointCount];
  double a[kPulsePointCount];
  size_t at = 0;
  for (int i = 0; i < kPulsePointCount; ++i) {
    const size_t comma = text.find(',', at);
    if ((comma == std::string::npos) != (i == kPulsePointCount - 1)) return false;
    const std::string pair = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    const size_t colon = pair.find(':');
    if (colon == std::string::npos) return false;
    if (!ParseReal(pair.substr(0, colon), &t[i]) || !ParseReal(pair.substr(colon + 1), &a[i])) return false;
    at = comma + 1;
  }
  std::copy(t, t + kPulsePointCount, times);
  std::copy(a, a + kPulsePointCount, amplitudes);
  return true;
}

}  // namespace kavenor::cli
