#include "zib/text/text_table.h"

#include <algorithm>

#include "zib/text/text_escape.h"

namespace zib_tool {

void TextTable::print(std::ostream& out, const std::string& indent) const {
  std::vector<std::size_t> widths(columns.size());
  for (std::size_t c = 0; c < columns.size(); ++c) widths[c] = displayWidth(columns[c].heading);
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < columns.size() && c < row.size(); ++c) {
      widths[c] = std::max(widths[c], displayWidth(row[c]));
    }
  }
  const auto printRow = [&](const std::vector<std::string>& cells) {
    std::string line = indent;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const std::string cell = c < cells.size() ? cells[c] : "";
      const std::string padding(widths[c] - displayWidth(cell), ' ');
      if (c != 0) line += "  ";
      line += columns[c].numeric ? padding + cell : cell + padding;
    }
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << '\n';
  };
  std::vector<std::string> headings;
  for (const auto& column : columns) headings.push_back(column.heading);
  printRow(headings);
  for (const auto& row : rows) printRow(row);
}

}  // namespace zib_tool
