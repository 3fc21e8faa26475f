#ifndef ZIB_TOOLS_ZIB_PROGRESS_BAR_H
#define ZIB_TOOLS_ZIB_PROGRESS_BAR_H

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>

namespace zib_tool {

// A one-line bar redrawn in place on a terminal, with an estimate of the time left once the
// work has run for a second. Silent when `enabled` is false, so output that goes to a file
// or a pipe carries no control characters. The line is cleared again when the bar goes,
// whether the work finished or failed.
class ProgressBar {
 public:
  ProgressBar(std::ostream& terminal, bool enabled, std::size_t total);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // `done` of the total steps are complete; `label` names the one in hand.
  void update(std::size_t done, const std::string& label);

  // "0:07", "12:30", "2:05:00": the time left when `done` of `total` took `elapsed`.
  static std::string timeLeft(std::chrono::steady_clock::duration elapsed, std::size_t done,
                              std::size_t total);

 private:
  static constexpr std::size_t kBarWidth = 30;

  std::ostream& out;
  const bool enabled;
  const std::size_t total;
  const std::chrono::steady_clock::time_point started;
  std::size_t lastWidth = 0;
};

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_PROGRESS_BAR_H
