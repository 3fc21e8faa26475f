#ifndef ZIB_TOOLS_ZIB_TEXT_TABLE_H
#define ZIB_TOOLS_ZIB_TEXT_TABLE_H

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace zib_tool {

// Rows of cells printed in aligned columns under a heading row: text columns to the left,
// number columns to the right. Cells must already be safe to show (displayName).
class TextTable {
 public:
  // Numeric columns are aligned right, as numbers are compared by their last digits.
  struct Column {
    std::string heading;
    bool numeric = false;
  };

  explicit TextTable(std::vector<Column> tableColumns) : columns(std::move(tableColumns)) {}

  void addRow(std::vector<std::string> cells) { rows.push_back(std::move(cells)); }
  bool empty() const { return rows.empty(); }
  // Every line starts with `indent`; trailing spaces are left off.
  void print(std::ostream& out, const std::string& indent) const;

 private:
  std::vector<Column> columns;
  std::vector<std::vector<std::string>> rows;
};

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_TEXT_TABLE_H
