#pragma once
// Tables kept as data files under tests/data/, read by the tests that check
// the code's constant tables against them. A file is comma-separated text:
// lines starting with '#' are comments, the first other line names the
// columns, a field holding a comma is written in double quotes ("" for a
// quote inside). Fields keep their spacing exactly.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace qel::test {

struct TDataRow {
  std::map<std::string, std::string> fields;

  const std::string& operator[](const std::string& column) const {
    const auto it = fields.find(column);
    if (it == fields.end()) throw std::runtime_error("no column " + column);
    return it->second;
  }
  long Int(const std::string& column) const { return std::stol((*this)[column], nullptr, 0); }
  double Real(const std::string& column) const { return std::stod((*this)[column]); }
};

// tests/data/, found above the test executable's source folder.
inline std::filesystem::path test_data_dir() {
  std::filesystem::path p = test_source_dir();
  while (!p.empty() && p.filename() != "tests" && p != p.parent_path()) p = p.parent_path();
  return p / "data";
}

inline std::vector<std::string> SplitDataLine(const std::string& line) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        out.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        out.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// The rows of tests/data/<name>; throws when the file is missing or a row
// has another number of fields than the header.
inline std::vector<TDataRow> read_data_table(const std::string& name) {
  const std::string text = read_file((test_data_dir() / name).string());
  std::vector<std::string> columns;
  std::vector<TDataRow> rows;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields = SplitDataLine(line);
    if (columns.empty()) {
      columns = std::move(fields);
      continue;
    }
    if (fields.size() != columns.size()) throw std::runtime_error(name + ": bad row: " + line);
    TDataRow row;
    for (size_t i = 0; i < columns.size(); ++i) row.fields[columns[i]] = std::move(fields[i]);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace qel::test
