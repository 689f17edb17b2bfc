// The plain CSV files of the annotated recordings the scoring programs read
// (numbers separated by commas, one row a line; fields that are not numbers
// are skipped, a line without any is dropped), and the artefact spans they
// mark. Header-only; a file that cannot be read gives no rows.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

struct Span {
  double from, to;
};

inline std::vector<std::vector<double>> ReadRows(const std::string& path) {
  std::vector<std::vector<double>> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<double> row;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, ',')) {
      char* end = nullptr;
      const double v = std::strtod(field.c_str(), &end);
      if (end != field.c_str()) row.push_back(v);
    }
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

// The scoring programs' command line: "-v" anywhere asks for detail; the
// other arguments, in order.
inline bool TakeVerbose(int argc, char** argv, std::vector<std::string>* args) {
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "-v") {
      verbose = true;
    } else {
      args->push_back(argv[i]);
    }
  }
  return verbose;
}

}  // namespace bench
