#include "cli/IndexOutput.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kavenor::cli {

namespace {

const MVariant& Child(const MVarArray& entry, const char16_t* key) {
  static const MVariant none;
  const int32_t i = entry.IndexOf(MVariant(key));
  return i >= 0 ? entry.At(i)->Value() : none;
}

}  // namespace

std::string JsonText(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof(buffer), "\\u%04x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string JsonValue(const MVariant& v) {
  if (v.IsEmpty()) return "null";
  switch (v.Type()) {
    case MVariant::kInt:
      return std::to_string(v.ToInt());
    case MVariant::kReal: {
      const double d = v.ToDouble();
      if (!std::isfinite(d)) return "null";
      char buffer[64];
      const auto r = std::to_chars(buffer, buffer + sizeof(buffer), d);
      return std::string(buffer, r.ptr);
    }
    default:
      return JsonText(v.ToString().Utf8());
  }
}

std::string IndexesJson(const MVarArray& table) {
  std::string out = "[";
  for (int32_t i = 0; i < table.Count(); ++i) {
    const MVarArray& entry = *table.At(i);
    if (i > 0) out += ", ";
    out += "{\"name\": " + JsonText(entry.Key().ToString().Utf8()) + ", \"value\": " +
           JsonValue(Child(entry, u"Val")) + ", \"norm\": " + JsonText(Child(entry, u"Lim").ToString().Utf8()) +
           ", \"description\": " + JsonText(Child(entry, u"Des").ToString().Utf8()) + "}";
  }
  return out + "]";
}

std::string IndexesPlain(const MVarArray& table) {
  std::string out;
  for (int32_t i = 0; i < table.Count(); ++i) {
    const MVarArray& entry = *table.At(i);
    out += entry.Key().ToString().Utf8() + " = " + Child(entry, u"Val").ToString().Utf8();
    const std::string norm = Child(entry, u"Lim").ToString().Utf8();
    if (!norm.empty() && norm != "-") out += " [" + norm + "]";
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

}  // namespace kavenor::cli
