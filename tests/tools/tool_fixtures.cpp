#include "tools/tool_fixtures.h"

#include <sstream>

#include "zib/cli.h"
#include "zib/images/ktx2.h"

namespace zib_test {

ZibRun runZib(const std::vector<std::string>& args) { return runZib(args, ""); }

ZibRun runZib(const std::vector<std::string>& args, const std::string& standardInput) {
  std::ostringstream out;
  std::ostringstream err;
  std::istringstream in(standardInput);
  zib_tool::Console console{out, err, false, &in};
  ZibRun run;
  run.status = zib_tool::runZib(args, console);
  run.out = out.str();
  run.err = err.str();
  return run;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

void put64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  put32(out, static_cast<std::uint32_t>(value));
  put32(out, static_cast<std::uint32_t>(value >> 32));
}

}  // namespace

std::vector<std::uint8_t> ddsFile(const DdsLayout& layout, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> file = {'D', 'D', 'S', ' '};
  put32(file, 124);
  put32(file, layout.headerFlags);
  put32(file, layout.height);
  put32(file, layout.width);
  put32(file, 0);  // pitch or linear size: readers compute it
  put32(file, 0);  // depth
  put32(file, layout.mipMapCount);
  for (int i = 0; i < 11; ++i) put32(file, 0);
  put32(file, 32);
  put32(file, layout.pixelFlags);
  std::uint32_t code = 0;
  for (std::size_t i = 0; i < 4 && i < layout.fourCC.size(); ++i) {
    code |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(layout.fourCC[i])) << (8 * i);
  }
  put32(file, code);
  put32(file, layout.bits);
  for (std::uint32_t mask : layout.masks) put32(file, mask);
  put32(file, 0x1000);  // caps: texture
  put32(file, layout.caps2);
  put32(file, 0);
  put32(file, 0);
  put32(file, 0);
  if (layout.dx10) {
    put32(file, layout.dxgiFormat);
    put32(file, layout.dx10Dimension);
    put32(file, layout.dx10Misc);
    put32(file, layout.dx10ArraySize);
    put32(file, 0);
  }
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

std::vector<std::uint8_t> ktx2File(const Ktx2Layout& layout,
                                   const std::vector<std::vector<std::uint8_t>>& levels) {
  std::vector<std::uint8_t> file(zib_tool::kKtx2Identifier, zib_tool::kKtx2Identifier + 12);
  for (std::uint32_t v : {layout.vkFormat, 1u, layout.width, layout.height, layout.depth,
                          layout.layers, layout.faces, layout.levelCount, layout.scheme}) {
    put32(file, v);
  }
  const std::size_t dfdOffset = 80 + 24 * levels.size();
  put32(file, static_cast<std::uint32_t>(dfdOffset));
  put32(file, 4);
  put32(file, 0);
  put32(file, 0);
  put64(file, 0);
  put64(file, 0);
  std::uint64_t offset = dfdOffset + 4;
  for (std::size_t level = 0; level < levels.size(); ++level) {
    put64(file, offset);
    put64(file, levels[level].size());
    put64(file,
          layout.decodedLengths.empty() ? levels[level].size() : layout.decodedLengths[level]);
    offset += levels[level].size();
  }
  put32(file, 4);  // the descriptor's own size, and nothing else
  for (const auto& level : levels) file.insert(file.end(), level.begin(), level.end());
  return file;
}

std::vector<std::uint8_t> seededBytes(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(n);
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(state >> 16);
  }
  return bytes;
}

}  // namespace zib_test
