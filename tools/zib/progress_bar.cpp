#include "zib/progress_bar.h"

#include "zib/text_escape.h"

namespace zib_tool {

ProgressBar::ProgressBar(std::ostream& terminal, bool isEnabled, std::size_t steps)
    : out(terminal), enabled(isEnabled), total(steps == 0 ? 1 : steps) {}

ProgressBar::~ProgressBar() {
  if (!enabled || lastWidth == 0) return;
  out << '\r' << std::string(lastWidth, ' ') << '\r' << std::flush;
}

void ProgressBar::update(std::size_t done, const std::string& label) {
  if (!enabled) return;
  const std::size_t filled = done >= total ? kBarWidth : done * kBarWidth / total;
  // Built by appending: GCC 12 warns falsely about a literal + a temporary string.
  std::string line = "[";
  line.append(filled, '#');
  line.append(kBarWidth - filled, '.');
  line += "] ";
  line += std::to_string(done);
  line += '/';
  line += std::to_string(total);
  line += ' ';
  line += displayName(label);
  const std::size_t width = displayWidth(line);
  if (width < lastWidth) line += std::string(lastWidth - width, ' ');
  lastWidth = width > lastWidth ? width : lastWidth;
  out << '\r' << line << std::flush;
}

}  // namespace zib_tool
