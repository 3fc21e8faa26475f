#include "zib/pack.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "zib/args.h"
#include "zib/cache_file.h"
#include "zib/cache_packer.h"
#include "zib/progress_bar.h"
#include "zib/text_escape.h"
#include "zib/texture_input.h"
#include "zib/tool_error.h"

namespace zib_tool {

const char kPackHelp[] =
    "usage: zib pack BASE INPUT... [--encode zip] [--data-files N] [--force]\n"
    "\n"
    "Writes a cache at BASE whose textures carry their mip levels, one texture per INPUT,\n"
    "named by the input's file name:\n"
    "  DDS files  levels as the file stores them, its pixel format mapped onto the cache's\n"
    "             formats (unknown formats, cube maps, volumes and arrays are refused)\n"
    "  PNG files  decoded to RGBA8, with a box-filtered mip chain down to 1 x 1\n"
    "The cache is written under temporary names and renamed into place at the end, so a\n"
    "failed pack leaves nothing behind.\n"
    "\n"
    "  --encode zip      store levels zlib-compressed (Encoded, codec 1); 'raw' (the\n"
    "                    default) stores them as they are\n"
    "  --data-files N    spread textures over N data files (1 to 1024; default 1) by the\n"
    "                    CRC-32 of the name up to its first '.'\n"
    "  --force           replace an existing cache at BASE\n"
    "  -h, --help        this text\n";

namespace {

constexpr std::uint32_t kMaxDataFiles = 1024;

bool exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

}  // namespace

int runPack(const std::vector<std::string>& args, Console& console) {
  const ParsedArgs parsed("pack", args,
                          {{"encode", 0, true}, {"data-files", 0, true}, {"force"}, {"help", 'h'}});
  if (parsed.has("help")) {
    console.out << kPackHelp;
    return kExitOk;
  }
  const auto& operands = parsed.operands();
  if (operands.size() < 2)
    fail("pack", "expects BASE and at least one INPUT (see 'zib help pack')");
  const std::string encoding = parsed.value("encode", "raw");
  if (encoding != "raw" && encoding != "zip") {
    fail("--encode", "'" + encoding + "' is not an encoding (zip or raw)");
  }
  const auto dataFileCount = static_cast<std::uint32_t>(
      parseNumber(parsed.value("data-files", "1"), "--data-files", 1, kMaxDataFiles));
  const std::string& base = operands[0];
  const std::vector<std::string> inputs(operands.begin() + 1, operands.end());

  if (!parsed.has("force")) {
    bool existing = exists(headerFileName(base));
    for (std::uint32_t n = 0; n < dataFileCount && !existing; ++n) {
      existing = exists(dataFileName(base, n));
    }
    if (existing) fail(displayName(base), "a cache already exists there (--force replaces it)");
  }
  // Texture names are the inputs' file names; two inputs must not claim the same one.
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const auto& input : inputs) {
    names.push_back(std::filesystem::path(input).filename().string());
    if (names.back().empty()) fail(input, "names no file");
    if (!seen.insert(names.back()).second) {
      fail(input, "a second input for the texture '" + displayName(names.back()) + "'");
    }
  }

  CachePacker packer(base, dataFileCount, encoding == "zip");
  {
    ProgressBar progress(console.err, console.errIsTerminal, inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      progress.update(i, names[i]);
      packer.add(names[i], loadTextureInput(inputs[i]));
    }
    progress.update(inputs.size(), "");
  }
  packer.commit();

  // A replaced cache may have had more data files than this one; they belong to nothing now.
  for (std::uint32_t n = dataFileCount; exists(dataFileName(base, n)); ++n) {
    std::error_code ignored;
    std::filesystem::remove(dataFileName(base, n), ignored);
  }
  console.out << displayName(base) << ": " << inputs.size() << " textures, " << packer.levelCount()
              << " levels, " << packer.storedBytes() << " bytes stored (" << packer.decodedBytes()
              << " decoded) in " << dataFileCount << " data files\n";
  return kExitOk;
}

}  // namespace zib_tool
