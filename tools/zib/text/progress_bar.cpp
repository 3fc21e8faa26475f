#include "zib/text/progress_bar.h"

#include "zib/text/text_escape.h"

namespace zib_tool {

ProgressBar::ProgressBar(std::ostream& terminal, bool isEnabled, std::size_t steps)
    : out(terminal),
      enabled(isEnabled),
      total(steps == 0 ? 1 : steps),
      started(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() {
  if (!enabled || lastWidth == 0) return;
  out << '\r' << std::string(lastWidth, ' ') << '\r' << std::flush;
}

std::string ProgressBar::timeLeft(std::chrono::steady_clock::duration elapsed, std::size_t done,
                                  std::size_t steps) {
  if (done == 0 || done >= steps) return "0:00";
  const double perStep = std::chrono::duration<double>(elapsed).count() / static_cast<double>(done);
  auto seconds = static_cast<unsigned long long>(perStep * static_cast<double>(steps - done) + 0.5);
  const unsigned long long hours = seconds / 3600;
  const unsigned long long minutes = seconds / 60 % 60;
  seconds %= 60;
  std::string text;
  if (hours > 0) text.append(std::to_string(hours)).append(":");
  text.append(hours > 0 && minutes < 10 ? "0" : "").append(std::to_string(minutes)).append(":");
  text.append(seconds < 10 ? "0" : "").append(std::to_string(seconds));
  return text;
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
  const auto elapsed = std::chrono::steady_clock::now() - started;
  if (elapsed >= std::chrono::seconds(1) && done > 0) {
    line += ", ";
    line += timeLeft(elapsed, done, total);
    line += " left";
  }
  line += ' ';
  line += displayName(label);
  const std::size_t width = displayWidth(line);
  if (width < lastWidth) line += std::string(lastWidth - width, ' ');
  lastWidth = width > lastWidth ? width : lastWidth;
  out << '\r' << line << std::flush;
}

}  // namespace zib_tool
