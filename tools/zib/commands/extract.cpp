#include "zib/commands/extract.h"

#include <cctype>
#include <filesystem>
#include <random>
#include <system_error>

#include "base/utf8_path.h"
#include "zib/args.h"
#include "zib/cache/cache_levels.h"
#include "zib/commands/get.h"
#include "zib/files/file_io.h"
#include "zib/files/output_file.h"
#include "zib/files/wide_path.h"
#include "zib/images/ktx2.h"
#include "zib/images/level_image.h"
#include "zib/images/texture_image.h"
#include "zib/messages.h"
#include "zib/text/hex.h"
#include "zib/text/progress_bar.h"
#include "zib/text/text_escape.h"
#include "zib/tool_error.h"

namespace zib_tool {

const char kExtractHelp[] =
    "usage: zib extract BASE DIR [--png | --ktx2]\n"
    "\n"
    "Writes every stored level of every texture of the cache BASE into the new folder DIR\n"
    "(which must not exist, or be empty), one file per level: NAME.levelN.bin with the\n"
    "level's bytes, or NAME.levelN.png with --png (formats PNG cannot show are written as\n"
    ".bin all the same, with a note), or with --ktx2 one NAME.ktx2 per texture holding all\n"
    "its levels in its format. A '/' in a name makes folders; bytes that cannot stand\n"
    "in a file name are written %HH, as is the first letter of a name Windows keeps for a\n"
    "device (CON, PRN, AUX, NUL, COM1, LPT1, ..., with any extension). Textures that\n"
    "store no level bytes are skipped with a note. The folder is filled under a temporary\n"
    "name beside DIR and renamed to DIR when complete: a failed extract leaves nothing\n"
    "behind.\n"
    "\n"
    "  --png              PNG images instead of raw bytes (see 'zib help get')\n"
    "  --ktx2             one KTX2 file per texture instead of a file per level\n"
    "  -q, --quiet        no notes and no progress, only errors\n"
    "  -v, --verbose      name every file written\n"
    "  -h, --help         this text\n"
    "\n"
    "Exit status: 0 written; 2 error (no cache at BASE, DIR exists and is not empty, a level\n"
    "that cannot be read, failed output, bad arguments).\n";

namespace {

namespace fs = std::filesystem;

bool safeByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_' || c == ' ' || c == '+' || c == ',' || c == '#' || c == '@';
}

// Windows keeps these names for devices, whatever the case, with any extension and spaces
// before it: a file of such a name cannot be made there ("CON.png" is the console).
bool deviceName(const std::string& part) {
  std::string stem = part.substr(0, part.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  if (stem.rfind("COM", 0) != 0 && stem.rfind("LPT", 0) != 0) return false;
  const std::string number = stem.substr(3);
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";  // superscript 1-3
}

std::string escapedPart(const std::string& part) {
  if (part.empty() || part == "." || part == "..") {
    std::string dots = "%2E";  // an empty part is spelt as one escaped dot, never confused
    for (std::size_t i = 1; i < part.size(); ++i) dots += "%2E";
    return part.empty() ? "%" : dots;
  }
  std::string text;
  for (std::size_t i = 0; i < part.size();) {
    const auto c = static_cast<unsigned char>(part[i]);
    std::uint32_t codePoint = 0;
    const std::size_t sequence = c >= 0x80 ? TextureCache::utf8Sequence(part, i, codePoint) : 0;
    if (sequence != 0) {  // UTF-8 stands in a file name everywhere; other high bytes do not
      text.append(part, i, sequence);
      i += sequence;
      continue;
    }
    if (safeByte(c) && !(i == 0 && deviceName(part))) {
      text += static_cast<char>(c);
    } else {
      text += '%';
      text += hexDigits(c, 2, HexCase::Upper);
    }
    ++i;
  }
  return text;
}

// A folder beside `target` that nobody else uses, created here.
fs::path makeTemporaryFolder(const fs::path& target) {
  std::random_device random;
  for (int attempt = 0; attempt < 64; ++attempt) {
    const fs::path candidate = fsPath(temporaryNameBeside(toolPath(target), random()));
    std::error_code error;
    if (fs::create_directory(candidate, error)) return candidate;
    if (error) fail(displayPath(toolPath(target)), "cannot be created: " + error.message());
  }
  fail(displayPath(toolPath(target)), "cannot be created: no free temporary name beside it");
}

// Removes the temporary folder, and only it, unless the work was kept.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const fs::path& target) : path(makeTemporaryFolder(target)) {}
  ~TemporaryFolder() {
    if (kept) return;
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  // `target` is missing or an empty folder (which Windows cannot rename over; removing an
  // empty folder loses nothing).
  void keepAs(const fs::path& target) {
    std::error_code error;
    if (fs::is_directory(target, error)) fs::remove(target, error);
    fs::rename(path, target, error);
    if (error) fail(displayPath(toolPath(target)), "cannot be created: " + error.message());
    kept = true;
  }

  const fs::path path;

 private:
  bool kept = false;
};

// The files of one extract, written into its temporary folder, and the counts its closing
// notes give. One thread.
class Extraction {
 public:
  Extraction(const fs::path& temporary, const fs::path& shownTarget,
             const ExtractOptions& extractOptions, const Messages& extractMessages,
             Console& extractConsole)
      : folder(temporary),
        target(shownTarget),
        options(extractOptions),
        messages(extractMessages),
        console(extractConsole) {}

  // Every level of a texture that stores its bytes: a file per level, or one KTX2 file.
  // `nextLevel` is called before each level is fetched.
  template <typename Step>
  void texture(CacheLevels& cache, const std::string& name, const TextureCache::TextureEntry& entry,
               const Step& nextLevel) {
    const std::string subject = textureSubject(name);
    const bool asPng = options.png && !unviewableFormat(entry.format);
    if (options.png && !asPng) ++rawInstead;
    TextureImage texture;
    texture.format = static_cast<zib_api::TextureFormat>(entry.format);
    texture.width = entry.width;
    texture.height = entry.height;
    for (std::uint32_t level = 0; level < entry.mipLevels.size(); ++level) {
      nextLevel();
      std::vector<std::uint8_t> bytes;
      if (auto wrong = cache.fetch(name, entry, level, bytes)) fail(subject, *wrong);
      if (options.ktx2) {
        texture.levels.push_back(std::move(bytes));
      } else {
        levelFile(name, entry, level, asPng, bytes);
      }
    }
    if (options.ktx2) ktx2File(name, texture);
  }

  // What was skipped or written otherwise than asked, once the folder is in place.
  void notes() const {
    if (skipped > 0) {
      messages.note(std::to_string(skipped) + " textures store no level bytes and were skipped");
    }
    if (rawInstead > 0) {
      messages.note(std::to_string(rawInstead) + " textures have a format " +
                    (options.ktx2 ? "KTX2 cannot hold" : "PNG cannot show") +
                    "; their levels were written as .bin");
    }
    if (unshownLevels > 0) {
      messages.note(std::to_string(unshownLevels) +
                    " levels do not fit a picture of their format and size; they were written "
                    "as .bin (--verbose says why)");
    }
    messages.verbose(std::to_string(written) + " files written to " +
                     displayPath(toolPath(target)));
  }

  std::size_t skipped = 0;  // textures that store no level bytes

 private:
  // One level as a PNG image where it can be one, otherwise its bytes as they are.
  void levelFile(const std::string& name, const TextureCache::TextureEntry& entry,
                 std::uint32_t level, bool asPng, const std::vector<std::uint8_t>& bytes) {
    if (asPng) {
      std::vector<std::uint8_t> picture;
      if (auto problem = pngOfLevel(entry, level, bytes, picture)) {
        // The cache holds these bytes whole; only they are no picture of that size.
        ++unshownLevels;
        messages.verbose(textureSubject(name) + " level " + std::to_string(level) + ": " +
                         *problem);
      } else {
        put(levelFileName(name, level, "png"), picture);
        return;
      }
    }
    put(levelFileName(name, level, "bin"), bytes);
  }

  // The texture as one KTX2 file, or its levels as they are when KTX2 cannot hold its format.
  void ktx2File(const std::string& name, const TextureImage& texture) {
    std::vector<std::uint8_t> file;
    std::string problem;
    if (encodeKtx2(texture, file, problem)) {
      put(textureFileName(name, "ktx2"), file);
      return;
    }
    ++rawInstead;
    messages.verbose(textureSubject(name) + ": no KTX2 file (" + problem + ")");
    for (std::uint32_t level = 0; level < texture.levels.size(); ++level) {
      put(levelFileName(name, level, "bin"), texture.levels[level]);
    }
  }

  void put(const std::string& relative, const std::vector<std::uint8_t>& bytes) {
    const fs::path file = folder / fsPath(relative);
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error) {
      fail(displayPath(toolPath(target / fsPath(relative))),
           "cannot be created: " + error.message());
    }
    writeFileOrFail(toolPath(file), bytes, console.out);
    ++written;
    messages.verbose("wrote " + displayPath(toolPath(target / fsPath(relative))));
  }

  const fs::path& folder;
  const fs::path& target;  // the name the folder gets, and the one messages show
  const ExtractOptions& options;
  const Messages& messages;
  Console& console;
  std::size_t written = 0;
  std::size_t rawInstead = 0;     // textures written as .bin although --png or --ktx2 was asked
  std::size_t unshownLevels = 0;  // levels whose bytes are no picture of their size
};

}  // namespace

std::string levelFileName(const std::string& name, std::uint32_t level,
                          const std::string& extension) {
  return textureFileName(name, "level" + std::to_string(level) + "." + extension);
}

std::string textureFileName(const std::string& name, const std::string& extension) {
  std::string path;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = name.find('/', start);
    path += escapedPart(name.substr(start, slash == std::string::npos ? slash : slash - start));
    if (slash == std::string::npos) break;
    path += '/';
    start = slash + 1;
  }
  return path + "." + extension;
}

const Command kExtract = {
    "extract", kExtractHelp, {{"png"}, {"ktx2"}}, parseThenRun<parseExtract, runExtract>};

ExtractOptions parseExtract(const ParsedArgs& parsed) {
  if (parsed.operands().size() != 2) fail("extract", "expects BASE DIR (see 'zib help extract')");
  ExtractOptions options;
  options.base = parsed.operands()[0];
  options.target = parsed.operands()[1];
  options.png = parsed.has("png");
  options.ktx2 = parsed.has("ktx2");
  if (options.png && options.ktx2) fail("--png", "and --ktx2 exclude each other");
  return options;
}

int runExtract(const ExtractOptions& options, const Messages& messages, Console& console) {
  CacheLevels cache(options.base);
  const fs::path target = fsPath(options.target);
  std::error_code error;
  if (fs::exists(target, error) &&
      (!fs::is_directory(target, error) || !fs::is_empty(target, error))) {
    fail(displayPath(toolPath(target)), "exists and is not an empty folder");
  }

  std::size_t levelCount = 0;
  for (const auto& [name, entry] : cache.header().index.textures) {
    levelCount += entry.mipLevels.size();
  }
  TemporaryFolder folder(target);
  ProgressBar progress(messages.stream(), messages.progress(), levelCount);
  Extraction extraction(folder.path, target, options, messages, console);
  std::size_t done = 0;
  for (const auto& texture : cache.header().index.textures) {
    const std::string& name = texture.first;  // a lambda may not capture a structured binding
    const auto& entry = texture.second;
    if (entry.storage != TextureCache::Raw && entry.storage != TextureCache::Encoded) {
      ++extraction.skipped;
      done += entry.mipLevels.size();
      continue;
    }
    extraction.texture(cache, name, entry, [&] { progress.update(done++, name); });
  }
  folder.keepAs(target);
  extraction.notes();
  return kExitOk;
}

}  // namespace zib_tool
