// make-diagnose-db SOURCE.json OUTPUT.ddb...: builds the shared diagnosis
// database from its readable source. The source is
//   {"entries": [{"id": N, "name": "...", "description": "..." or ["line", ...],
//                 "limits": {"<feature key>": {"min": X, "max": Y}, ...}}, ...]}
// A description given as a list of lines is joined with CR LF. Every feature
// key must be one of the diagnosis features, character for character, or the
// id of a standard figure (analysis/StandardHrv.h: "sdnn", "lf_hf", ...) or of
// a number of the program's own tables (analysis/IndexIds.h: "sdnn_part", ...)
// or of a contour index of the average beat (analysis/ContourPoints.h:
// "sdppg_b_a", "stiffness_si", ...), and every limit a finite number: a typo fails the build instead of giving a
// limit that never matches. Exit status 0 on success, 1 on any failure.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/IndexIds.h"
#include "analysis/StandardHrv.h"
#include "core/MString.h"
#include "diagnosis/DiagnoseManager.h"

namespace {

using Json = nlohmann::ordered_json;

int Fail(const std::string& message) {
  std::fprintf(stderr, "make-diagnose-db: %s\n", message.c_str());
  return 1;
}

// `name` in the source ("min", "max") becomes the node `node` ("Min", "Max").
bool ReadLimit(const Json& limit, const char* name, const char16_t* node, MVarArray& feature,
               std::string* problem) {
  if (!limit.contains(name)) return true;
  const Json& v = limit.at(name);
  if (!v.is_number() || !std::isfinite(v.get<double>())) {
    *problem = std::string(name) + " is not a finite number";
    return false;
  }
  MVarArray* child = feature.Child(MVariant(node));
  if (child == nullptr) return false;
  // The assignment keeps a whole value as an integer, as the editor stores it.
  child->Value() = MVariant(v.get<double>());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Fail("usage: make-diagnose-db SOURCE.json OUTPUT.ddb...");
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) return Fail(std::string("cannot read ") + argv[1]);
  const Json source = Json::parse(in, nullptr, false);
  if (source.is_discarded() || !source.is_object() || !source.contains("entries") ||
      !source.at("entries").is_array())
    return Fail("the source must be an object with an \"entries\" list");

  DiagnoseManager manager{MString(), MString()};
  std::set<long long> ids;
  for (const Json& e : source.at("entries")) {
    if (!e.is_object() || !e.contains("id") || !e.at("id").is_number_integer() || !e.contains("name") ||
        !e.at("name").is_string())
      return Fail("every entry needs an integer \"id\" and a \"name\"");
    const long long id = e.at("id").get<long long>();
    if (id < 0 || id > 2147483647 || !ids.insert(id).second)
      return Fail("identifier " + std::to_string(id) + " is out of range or used twice");
    std::string description;
    if (e.contains("description")) {
      const Json& d = e.at("description");
      if (d.is_string()) {
        description = d.get<std::string>();
      } else if (d.is_array()) {
        for (const Json& line : d) {
          if (!line.is_string()) return Fail("description lines must be texts");
          if (!description.empty()) description += "\r\n";
          description += line.get<std::string>();
        }
      } else {
        return Fail("a description is a text or a list of lines");
      }
    }

    MVarArray limits;
    const Json empty = Json::object();
    const Json& given = e.contains("limits") ? e.at("limits") : empty;
    if (!given.is_object()) return Fail("\"limits\" must be an object");
    std::set<std::string> known;
    // Feature-list order, whatever the order in the source; then the ids of
    // the standard figures, of the own tables and of the contour indexes,
    // which the diagnosis also matches.
    std::vector<std::string> keys;
    for (const char16_t* key : DiagnoseManager::kFeatureKeys) keys.push_back(MString(key).Utf8());
    for (const std::string& id : StandardIndexIds()) keys.push_back(id);
    for (const MString& id : OwnIndexIdKeys()) keys.push_back(id.Utf8());
    for (const MString& id : ContourIndexIdKeys()) keys.push_back(id.Utf8());
    for (const std::string& utf8 : keys) {
      known.insert(utf8);
      if (!given.contains(utf8)) continue;
      const Json& limit = given.at(utf8);
      if (!limit.is_object() || (!limit.contains("min") && !limit.contains("max")))
        return Fail("limit \"" + utf8 + "\" needs \"min\" or \"max\"");
      MVarArray* feature = limits.Child(MVariant(MString::FromUtf8(utf8)));
      std::string problem;
      if (feature == nullptr || !ReadLimit(limit, "min", u"Min", *feature, &problem) ||
          !ReadLimit(limit, "max", u"Max", *feature, &problem))
        return Fail("limit \"" + utf8 + "\": " + problem);
    }
    for (auto it = given.begin(); it != given.end(); ++it)
      if (known.count(it.key()) == 0) return Fail("unknown feature \"" + it.key() + "\"");

    const auto id32 = static_cast<int32_t>(id);
    manager.CreateEntry(id32);
    if (!manager.UpdateEntry(id32, MString::FromUtf8(e.at("name").get<std::string>()),
                             MString::FromUtf8(description), limits))
      return Fail("cannot store entry " + std::to_string(id));
  }

  for (int i = 2; i < argc; ++i)
    if (!manager.SaveFile(MString::FromUtf8(argv[i]))) return Fail(std::string("cannot write ") + argv[i]);
  return 0;
}
