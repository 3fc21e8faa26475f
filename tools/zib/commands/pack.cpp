#include "zib/commands/pack.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <set>
#include <system_error>
#include <thread>

#include "format/cache_index.h"
#include "format/texture_rules.h"
#include "zib/args.h"
#include "zib/cache/cache_file.h"
#include "zib/command.h"
#include "zib/files/wide_path.h"
#include "zib/images/block_encoder.h"
#include "zib/images/mip_chain.h"
#include "zib/images/texture_input.h"
#include "zib/inputs/data_file_plan.h"
#include "zib/inputs/input_list.h"
#include "zib/inputs/pack_pipeline.h"
#include "zib/inputs/path_pattern.h"
#include "zib/messages.h"
#include "zib/text/progress_bar.h"
#include "zib/text/text_escape.h"
#include "zib/tool_error.h"

namespace zib_tool {

const char kPackHelp[] =
    "usage: zib pack BASE INPUT... [--encode zip|raw] [--data-files N|auto] [--force]\n"
    "                [--name relpath|basename|stem] [--root DIR] [--keep-going]\n"
    "                [--srgb | --linear] [--keep-16] [--max-pixels N] [--threads N]\n"
    "                [--zip-level N] [--compressor zlib|libdeflate] [--memory MIB]\n"
    "                [--mip-filter box|lanczos3|kaiser] [--no-alpha-weight]\n"
    "                [--levels N | --no-mips] [--normal-map [PATTERN]]\n"
    "                [--srgb PATTERN]... [--linear PATTERN]...\n"
    "                [--format bc1|bc3|bc4|bc5|astc4x4|...|astc12x12]\n"
    "\n"
    "Writes a cache at BASE whose textures carry their mip levels, one texture per input\n"
    "file. An INPUT is a file; a folder, searched at any depth for *.dds, *.png, *.ktx,\n"
    "*.ktx2 and *.astc files (any case, in path order; links to folders are not\n"
    "followed); @FILE, a list of inputs, one a line, each perhaps followed by --linear,\n"
    "--srgb or --normal-map for what it names ('albedo.png --srgb'); or -, such a list on\n"
    "standard input. An INPUT or a list line with wildcards (* ? [a-z], each within one\n"
    "folder or file name) that names no file itself stands for the texture files and the\n"
    "folders it matches ('rocks/*_n.png', 'levels/*/'; on Windows, whose shell expands\n"
    "none). In a list, a line starting with # is a comment, and a line -PATTERN leaves out\n"
    "what the lines and INPUTs before it took whose path, or a folder above it, matches\n"
    "PATTERN in its last folders and file name, as --linear PATTERN matches ('-*_old.png',\n"
    "'-unused'; '-./x' and '-../x' from the current folder); a later line takes it again. A\n"
    "pattern that matches nothing stops the pack; a leaving-out one that matches nothing\n"
    "does not. Relative lines are taken from the current folder.\n"
    "  DDS files  levels as the file stores them, its pixel format mapped onto the cache's\n"
    "             formats, sRGB and SNORM kept (24-bit BGR becomes RGB8; volumes and\n"
    "             formats the cache has no value for are refused); a cube map gives a\n"
    "             texture per face, NAME#px, NAME#nx, NAME#py, NAME#ny, NAME#pz, NAME#nz;\n"
    "             an array one per layer, NAME#0, NAME#1, ...; cube arrays NAME#0.px, ...\n"
    "  KTX2 files levels as stored, plain or supercompressed with Zstandard or zlib, the\n"
    "             Vulkan format mapped onto the cache's (Basis Universal payloads and formats\n"
    "             the cache has no value for are refused, by name); faces and layers as DDS\n"
    "  KTX files  (KTX 1) levels as stored, in either byte order, rows without their padding,\n"
    "             the OpenGL format mapped onto the cache's (the others refused, by name);\n"
    "             faces and layers as DDS\n"
    "  PNG files  samples as stored (no gamma is applied) as RGBA8, or RGBA8_SRGB when the\n"
    "             file is sRGB (an sRGB chunk, an sRGB ICC profile, a gAMA of 1/2.2, or no\n"
    "             colour chunk); linear with a gAMA of 1.0 or a linear-named profile;\n"
    "             16-bit samples rounded to nearest; a mip chain to 1 x 1 filtered in\n"
    "             linear light (sRGB samples decoded with the sRGB transfer function and\n"
    "             encoded again), colour weighted by alpha\n"
    "  ASTC files the one level of an .astc file (what ASTC encoders write), its blocks as\n"
    "             they are, as the ASTC format of its block size (ASTC_4x4 ... ASTC_12x12),\n"
    "             linear unless --srgb says otherwise (the file does not say); 3D blocks and\n"
    "             volumes are refused\n"
    "What a file declares that a cache cannot keep (a bottom-up orientation, premultiplied\n"
    "alpha, BC1 without alpha) gets one warning line per input; its levels are stored as\n"
    "they are.\n"
    "The base is locked first (BASE.lock.zib), so a second pack or a library writer at\n"
    "BASE fails, saying so, until this one ends. The data files are written under\n"
    "temporary names (BASE.N.data.zib.TOKEN.partial); once every input is stored, the old\n"
    "cache is moved aside (its header first), the data files and last the header are\n"
    "renamed into place, and the old files are removed. A pack that fails leaves the old\n"
    "cache as it was, never a mix; when an old file is held open (on Windows, by a Reader)\n"
    "it says \"the cache is in use; nothing was changed\". A link or a file that is no\n"
    "regular one at a name the cache uses is never followed or changed: the pack refuses.\n"
    "A killed pack may leave its temporary files and BASE.lock.zib (unlocked); the next\n"
    "writer at BASE takes the lock over and removes those files.\n"
    "\n"
    "  --encode zip      store levels zlib-compressed (Encoded, codec 1); 'raw' (the\n"
    "                    default) stores them as they are\n"
    "  --data-files N    spread textures over N data files (1 to 1024; default 1) by the\n"
    "                    CRC-32 of the name up to its first '.'; 'auto' takes the fewest\n"
    "                    that hold the inputs (each data file ends below 4 GiB): for raw\n"
    "                    levels from the inputs' headers, for encoded ones from their\n"
    "                    compressed sizes once all are stored (they pass through temporary\n"
    "                    files first). Raw levels are checked against that end before\n"
    "                    anything is written\n"
    "  --force           replace an existing cache at BASE\n"
    "  --name RULE       how textures are named: relpath (the default) the path below the\n"
    "                    root with '/' between folders; basename the file name; stem the\n"
    "                    file name without its extension\n"
    "  --root DIR        the folder relpath names start below (default: the deepest folder\n"
    "                    holding every folder INPUT and the folder of every file INPUT, so\n"
    "                    the files of one folder are named by their file names)\n"
    "  --keep-going      leave out inputs that cannot be packed (or whose name is taken),\n"
    "                    pack the rest, list what was left out and why on standard error,\n"
    "                    and exit 1; without it the first such input stops the pack before\n"
    "                    anything is written\n"
    "  --srgb, --linear  take every input as sRGB or linear whatever the file says\n"
    "                    (formats without an sRGB variant stay as they are)\n"
    "  --srgb PATTERN, --linear PATTERN\n"
    "                    the same for the inputs whose path matches PATTERN, in its last\n"
    "                    folders and file name ('*_n.png', 'normals/*'; * ? [a-z]); taken as\n"
    "                    a pattern when it holds a wildcard, or as --linear=PATTERN. May be\n"
    "                    repeated: the last that matches an input wins over the switches,\n"
    "                    and the options of a list line win over both. A PNG whose colour\n"
    "                    chunks leave a doubt (a gAMA neither 1.0 nor 1/2.2, 16-bit sRGB\n"
    "                    with --keep-16) gets a warning line saying what was chosen\n"
    "  --keep-16         keep 16-bit PNGs as RGBA16 instead of rounding them to 8 bits\n"
    "  --mip-filter F    how PNG mip levels are filtered, each from the one above: box (the\n"
    "                    default: each pixel the exact average of the area it covers, odd\n"
    "                    sides included; no ringing), lanczos3 (a windowed sinc of three\n"
    "                    lobes: sharper, nearest to ktx create's default, a little ringing) or\n"
    "                    kaiser (the same sinc under a Kaiser window, a little less ringing)\n"
    "  --no-alpha-weight average colour alone; by default colour is weighted by alpha, so\n"
    "                    transparent texels do not bleed their colour into visible ones\n"
    "  --levels N        keep at most N levels, level 0 included (1 to 16), of PNG chains\n"
    "                    and of the chains DDS and KTX2 files store\n"
    "  --no-mips         level 0 only (--levels 1)\n"
    "  --normal-map [PATTERN]\n"
    "                    the inputs (matching PATTERN) are normal maps: linear whatever the\n"
    "                    file says, filtered as vectors and renormalised in every smaller level\n"
    "  --format F        encode every level into a block format, after the mip chain is\n"
    "                    made: bc1 (RGB, alpha cut at 128), bc3 (RGBA), bc4 (R) or bc5 (R\n"
    "                    and G: the one for normal maps); an sRGB input gives BC1_SRGB or\n"
    "                    BC3_SRGB, and BC4 and BC5 are linear. Levels of other plain\n"
    "                    formats are taken as 8-bit RGBA first (16-bit samples rounded, a\n"
    "                    warning says so); an input that is block-compressed already is kept\n"
    "                    as it is, with a warning; not with --keep-16. Encoded by libsquish\n"
    "                    (channel blocks refined), a large level split over the threads, the\n"
    "                    same bytes for any --threads. astcWxH (RGBA) gives ASTC_WxH or\n"
    "                    ASTC_WxH_SRGB, LDR, for every 2D block size: 4x4, 5x4, 5x5, 6x5,\n"
    "                    6x6, 8x5, 8x6, 8x8, 10x5, 10x6, 10x8, 10x10, 12x10, 12x12; encoded\n"
    "                    by libastcenc at its medium preset, sRGB inputs in its sRGB profile\n"
    "  --max-pixels N    refuse images of more than N pixels (default 268435456)\n"
    "  --threads N       decode, build mip chains and compress in N threads (1 to 256;\n"
    "                    default: one per core); the cache is the same byte for byte\n"
    "                    whatever N is, and at most 2N inputs are held in memory at once\n"
    "  --memory MIB      inputs in work or waiting to be written hold at most MIB MiB (16 to\n"
    "                    1048576; default 256 + 64 per thread), as bounded from their\n"
    "                    headers before they start; an input larger than that goes alone\n"
    "  --zip-level N     zlib's compression level with --encode zip (0 to 9; default 6)\n"
    "  --compressor C    who writes the zlib streams of --encode zip: libdeflate (the\n"
    "                    default where the build has it; about twice as fast) or zlib\n"
    "                    (the default elsewhere; the same bytes in every build)\n"
    "  -q, --quiet       no progress (what --keep-going left out is still listed)\n"
    "  -v, --verbose     name every texture as it is packed, and its input\n"
    "  -h, --help        this text\n"
    "\n"
    "Inputs that are not regular files (pipes, devices) are read up to 256 MiB; lists up to\n"
    "64 MiB. The folder of BASE must exist.\n"
    "\n"
    "Exit status: 0 packed; 1 packed with --keep-going, some inputs left out; 2 error,\n"
    "nothing written.\n";

namespace {

constexpr std::uint32_t kMaxDataFiles = 1024;
constexpr std::uint64_t kMaxPixelsLimit = std::uint64_t{1} << 32;
constexpr std::uint64_t kMaxThreads = 256;
constexpr std::uint64_t kMaxLevels = 16;  // a chain from 65535 pixels has 16
// --memory, in MiB: by default room for a few large textures per thread beside a fixed part.
constexpr std::uint64_t kMemoryBase = 256;
constexpr std::uint64_t kMemoryPerThread = 64;
constexpr std::uint64_t kLeastMemory = 16;
constexpr std::uint64_t kMostMemory = std::uint64_t{1} << 20;

bool exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(fsPath(path), ignored);
}

// How many data files a pack writes: the number given, or with "auto" the fewest files that
// hold the inputs. Raw levels are checked against the 4 GiB - 1 a data file holds before
// anything is written, from the inputs' headers; encoded levels are only known once
// compressed, so with "auto" the writer chooses their count at the commit, and `count` is
// then the most it can choose (the count their worst case needs).
struct DataFilePlan {
  std::uint32_t count;
  bool chosenAtCommit;
};

DataFilePlan planDataFiles(const std::string& base, const std::string& value,
                           const std::vector<NamedInput>& inputs, const PipelineOptions& pipeline) {
  constexpr std::uint64_t kLargest = TextureCache::kLargestDataFile;
  const bool automatic = value == "auto";
  const bool encoded = pipeline.encoding.codecId != TextureCache::kStoredAsIs;
  const auto given =
      automatic ? std::uint32_t{0}
                : static_cast<std::uint32_t>(parseNumber(value, "--data-files", 1, kMaxDataFiles));
  if (!automatic && encoded) return {given, false};
  std::vector<std::uint64_t> bounds;
  for (const auto& input : inputs) {
    bounds.push_back(
        inputBytesBound(input.path, pipeline.input, pipeline.encoding, pipeline.format));
  }
  if (automatic) {
    const auto count = fewestDataFiles(inputs, bounds, kLargest, kMaxDataFiles);
    if (encoded) return {count.value_or(kMaxDataFiles), true};
    if (!count) fail("--data-files", "auto: the inputs need more than 1024 data files");
    return {*count, false};
  }
  const std::vector<std::uint64_t> files = dataFileBounds(inputs, bounds, given);
  for (std::uint32_t n = 0; n < given; ++n) {
    if (files[n] > kLargest) {
      fail(displayPath(dataFileName(base, n)),
           "would hold " + std::to_string(files[n]) +
               " bytes of levels, more than a data file can (" + std::to_string(kLargest) +
               "); more --data-files, or --data-files auto, spread them");
    }
  }
  return {given, false};
}

// The one line that says why the engine stopped; it names the file or the base concerned.
[[noreturn]] void failPack(const std::string& base, zib_api::CacheStatus failure) {
  using zib_api::CacheStatus;
  switch (failure) {
    case CacheStatus::Locked:
      fail(displayPath(base), "another writer holds the cache there (" +
                                  displayPath(base + ".lock.zib") + " is locked)");
    case CacheStatus::CannotCreate:
      fail(displayPath(base),
           "the new cache's files cannot be created there; the old cache stays as it was");
    case CacheStatus::ForeignFile:
      fail(displayPath(base),
           "a link or a file that is not a regular one is at a name the cache uses; it is left "
           "untouched and nothing was changed");
    case CacheStatus::InUse:
      fail(displayPath(base), "the cache is in use; nothing was changed");
    case CacheStatus::DataFileCount:
      fail("--data-files",
           "auto: the compressed levels need more than 1024 data files; the old "
           "cache stays as it was");
    case CacheStatus::CannotReplace:
      fail(displayPath(base), "the old cache cannot be replaced; it stays as it was");
    case CacheStatus::NoSpace:
      fail(displayPath(base),
           "a data file cannot be written (no space left on the device); the old cache stays as "
           "it was");
    default:
      fail(displayPath(base), "a data file cannot be written; the old cache stays as it was");
  }
}

// Without --force, any file of a cache at `base` (its header or one of the data files this pack
// would write) stops the pack.
void refuseExistingCache(const std::string& base, std::uint32_t dataFileCount) {
  bool existing = exists(headerFileName(base));
  for (std::uint32_t n = 0; n < dataFileCount && !existing; ++n) {
    existing = exists(dataFileName(base, n));
  }
  if (existing) fail(displayPath(base), "a cache already exists there (--force replaces it)");
}

// A pack that stops before its commit leaves no cache, where the writer alone would commit
// what it had as it goes.
class AbandonedUnlessCommitted {
 public:
  explicit AbandonedUnlessCommitted(zib_api::LevelCacheWriter& cacheWriter) : writer(cacheWriter) {}
  ~AbandonedUnlessCommitted() { writer.abandon(); }
  AbandonedUnlessCommitted(const AbandonedUnlessCommitted&) = delete;
  AbandonedUnlessCommitted& operator=(const AbandonedUnlessCommitted&) = delete;

 private:
  zib_api::LevelCacheWriter& writer;
};

// The textures a pack has handed to its writer so far, with the totals its summary line
// gives. A refusal of the writer becomes the line that says why. One thread; the writer is
// the caller's.
class PackedCache {
 public:
  PackedCache(zib_api::LevelCacheWriter& writer, const std::string& cacheBase,
              const DataFilePlan& cachePlan)
      : packer(writer), base(cacheBase), plan(cachePlan) {}

  bool holds(const std::string& name) const { return stored.count(name) != 0; }
  std::size_t textureCount() const { return stored.size(); }

  void add(const std::string& name, const TextureImage& image,
           const zib_api::PreparedTexture& prepared) {
    stored.insert(name);
    if (!packer.addPrepared(name.c_str(), 0, prepared)) {
      const zib_api::CacheStatus why = packer.failure();
      if (why == zib_api::CacheStatus::TooLarge && plan.chosenAtCommit) {
        fail(displayPath(base), "cannot hold '" + displayName(name) +
                                    "': it is larger than a data file can be (4 GiB - 1)");
      }
      if (why == zib_api::CacheStatus::TooLarge) {
        fail(displayPath(dataFileName(base, TextureCache::dataFileForName(name, plan.count))),
             "cannot hold '" + displayName(name) +
                 "' (a data file ends below 4 GiB; more --data-files may help)");
      }
      if (TextureCache::isTextureShapeProblem(why)) {
        fail(displayPath(base),
             "cannot hold '" + displayName(name) + "': " + zib_api::statusText(why));
      }
      failPack(base, why);
    }
    levels += prepared.levelCount();
    storedBytes += prepared.storedBytes();
    for (const auto& level : image.levels) decodedBytes += level.size();
  }

  std::uint64_t levels = 0;
  std::uint64_t storedBytes = 0;
  std::uint64_t decodedBytes = 0;

 private:
  zib_api::LevelCacheWriter& packer;
  const std::string base;
  const DataFilePlan plan;
  std::set<std::string> stored;
};

// Every input, prepared by the pipeline and added in input order. An input that cannot be
// read, or that would give a texture a second time, stops the pack, or with `keepGoing` is
// left out and listed in `skipped`.
void packInputs(const std::vector<NamedInput>& inputs, const PipelineOptions& pipeline,
                bool keepGoing, const Messages& messages, const zib_api::LevelCacheWriter& writer,
                PackedCache& cache, std::vector<SkippedInput>& skipped) {
  ProgressBar progress(messages.stream(), messages.progress(), inputs.size());
  PackPipeline prepared(inputs, pipeline, writer);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    progress.update(i, inputs[i].name);
    const PreparedInput input = prepared.take(i);
    if (input.outOfMemory) throw std::bad_alloc();
    for (const auto& warning : input.warnings) messages.note("warning: " + warning);
    std::string problem = input.error;
    for (const auto& texture : input.textures) {
      const std::string name = inputs[i].name + texture.suffix;
      if (problem.empty() && cache.holds(name)) {
        problem = displayPath(inputs[i].path) + ": a second input for the texture '" +
                  displayName(name) + "'";
      }
    }
    if (!problem.empty()) {
      if (!keepGoing) throw ToolError(problem);
      skipped.push_back({problem});
      continue;
    }
    for (std::size_t t = 0; t < input.textures.size(); ++t) {
      const std::string name = inputs[i].name + input.textures[t].suffix;
      cache.add(name, input.textures[t].image, input.levels[t]);
      messages.verbose("packed '" + displayName(name) + "' from " + displayPath(inputs[i].path));
    }
  }
  progress.update(inputs.size(), "");
}

// The codecs --encode names, by the codec id the cache records.
struct EncodingName {
  const char* name;
  std::uint32_t codecId;
};
constexpr EncodingName kEncodings[] = {{"zip", TextureCache::kZipCodecId},
                                       {"raw", TextureCache::kStoredAsIs}};

// --encode as the codec id the cache records.
std::uint32_t parseCodecId(const std::string& name) {
  std::string known;
  for (std::size_t k = 0; k < std::size(kEncodings); ++k) {
    if (name == kEncodings[k].name) return kEncodings[k].codecId;
    known += k == 0 ? "" : k + 1 == std::size(kEncodings) ? " or " : ", ";
    known += kEncodings[k].name;
  }
  fail("--encode", "'" + name + "' is not an encoding (" + known + ")");
}

// An encoding as the writer's constructor takes it.
struct EncodingChoice {
  zib_api::CodecId codec;
  int level;  // -1: the codec's default
  zib_api::Compressor compressor;
};

EncodingChoice choiceOf(const TextureCache::LevelEncoding& encoding) {
  const auto compressor = static_cast<TextureCache::ZipCompressor>(encoding.options.compressor);
  return {static_cast<zib_api::CodecId>(encoding.codecId),
          static_cast<int>(encoding.options.levelPlusOne) - 1,
          compressor == TextureCache::ZipCompressor::Libdeflate ? zib_api::CompressorLibdeflate
                                                                : zib_api::CompressorZlib};
}

// --zip-level and --compressor as what the Zip codec is asked for.
TextureCache::EncodeOptions parseZipOptions(const ParsedArgs& parsed, bool zip) {
  int level = -1;
  if (parsed.has("zip-level")) {
    if (!zip) fail("--zip-level", "applies only with --encode zip");
    level = static_cast<int>(parseNumber(parsed.value("zip-level"), "--zip-level", 0, 9));
  }
  TextureCache::ZipCompressor compressor = TextureCache::fastestZipCompressor();
  if (parsed.has("compressor")) {
    if (!zip) fail("--compressor", "applies only with --encode zip");
    const std::string chosen = parsed.value("compressor");
    if (chosen == "zlib") {
      compressor = TextureCache::ZipCompressor::Zlib;
    } else if (chosen == "libdeflate" && TextureCache::kBuildHasLibdeflate) {
      compressor = TextureCache::ZipCompressor::Libdeflate;
    } else if (chosen == "libdeflate") {
      fail("--compressor", "this build has no libdeflate; zlib is its compressor");
    } else {
      fail("--compressor", "'" + chosen + "' is not a compressor (zlib or libdeflate)");
    }
  }
  return zip ? TextureCache::zipOptions(level, compressor) : TextureCache::EncodeOptions{};
}

// What the patterns choose for each input whose list line chose nothing: the colour of the
// last --linear or --srgb pattern that matches its path, a normal map if any --normal-map
// pattern matches.
void chooseByPattern(std::vector<NamedInput>& inputs, const std::vector<PatternOption>& patterns) {
  for (auto& input : inputs) {
    std::optional<ColourSpace> colour;
    for (const auto& [option, pattern] : patterns) {
      if (!matchesPathPattern(pattern, input.path)) continue;
      if (option == "normal-map") input.choices.normalMap = true;
      if (option == "linear") colour = ColourSpace::Linear;
      if (option == "srgb") colour = ColourSpace::Srgb;
    }
    if (!input.choices.colour) input.choices.colour = colour;
  }
}

// --format as the blocks levels become, refused where this build has no encoder for it.
const OutputFormat* parseOutputFormat(const ParsedArgs& parsed) {
  if (!parsed.has("format")) return nullptr;
  const std::string name = parsed.value("format");
  const OutputFormat* format = findOutputFormat(name);
  std::string problem = "'";
  if (format == nullptr) {
    fail(
        "--format",
        problem.append(name).append("' is not a format (").append(outputFormatNames()).append(")"));
  }
  if (format->encoder == nullptr) {
    fail("--format", problem.append(name).append("' cannot be encoded: ").append(format->lacking));
  }
  if (parsed.has("keep-16")) fail("--keep-16", "and --format exclude each other");
  return format;
}

// --mip-filter, --no-alpha-weight, --levels, --no-mips and --normal-map.
MipSettings parseMipSettings(const ParsedArgs& parsed) {
  MipSettings mips;
  if (parsed.has("mip-filter")) {
    const std::string name = parsed.value("mip-filter");
    const auto filter = parseMipFilter(name);
    // Appended, as GCC 12 at -O2 warns falsely about a literal + a temporary string.
    std::string problem = "'";
    if (!filter)
      fail("--mip-filter",
           problem.append(name).append("' is not a filter (box, lanczos3 or kaiser)"));
    mips.filter = *filter;
  }
  mips.alphaWeight = !parsed.has("no-alpha-weight");
  if (parsed.has("levels") && parsed.has("no-mips"))
    fail("--levels", "and --no-mips exclude each other");
  if (parsed.has("levels")) {
    mips.maxLevels =
        static_cast<std::uint32_t>(parseNumber(parsed.value("levels"), "--levels", 1, kMaxLevels));
  }
  if (parsed.has("no-mips")) mips.maxLevels = 1;
  mips.normalMap = parsed.has("normal-map");
  return mips;
}

}  // namespace

const Command kPack = {"pack",
                       kPackHelp,
                       {{"encode", 0, true},
                        {"data-files", 0, true},
                        {"force"},
                        {"name", 0, true},
                        {"root", 0, true},
                        {"keep-going"},
                        {"srgb", 0, false, true},
                        {"linear", 0, false, true},
                        {"keep-16"},
                        {"max-pixels", 0, true},
                        {"threads", 0, true},
                        {"zip-level", 0, true},
                        {"compressor", 0, true},
                        {"memory", 0, true},
                        {"mip-filter", 0, true},
                        {"no-alpha-weight"},
                        {"levels", 0, true},
                        {"no-mips"},
                        {"normal-map", 0, false, true},
                        {"format", 0, true, false, outputFormatChoices}},
                       parseThenRun<parsePack, runPack>};

PackOptions parsePack(const ParsedArgs& parsed) {
  const auto& operands = parsed.operands();
  if (operands.size() < 2)
    fail("pack", "expects BASE and at least one INPUT (see 'zib help pack')");
  PackOptions options;
  options.base = operands[0];
  options.inputs.assign(operands.begin() + 1, operands.end());
  const std::uint32_t codecId = parseCodecId(parsed.value("encode", "raw"));
  options.dataFiles = parsed.value("data-files", "1");
  options.naming = parseNameRule(parsed.value("name", "relpath"));
  if (parsed.has("root") && options.naming != NameRule::RelativePath) {
    fail("--root", "names are relative paths only with --name relpath");
  }
  options.root = parsed.value("root");
  InputOptions& input = options.pipeline.input;
  if (parsed.has("srgb") && parsed.has("linear")) fail("--srgb", "and --linear exclude each other");
  if (parsed.has("srgb")) input.colour = ColourSpace::Srgb;
  if (parsed.has("linear")) input.colour = ColourSpace::Linear;
  input.keep16 = parsed.has("keep-16");
  input.mips = parseMipSettings(parsed);
  options.patterns = parsed.patterns();
  input.png.maxPixels =
      parseNumber(parsed.value("max-pixels", "268435456"), "--max-pixels", 1, kMaxPixelsLimit);
  options.keepGoing = parsed.has("keep-going");
  options.force = parsed.has("force");
  PipelineOptions& pipeline = options.pipeline;
  pipeline.encoding.codecId = codecId;
  pipeline.encoding.options = parseZipOptions(parsed, codecId == TextureCache::kZipCodecId);
  pipeline.format = parseOutputFormat(parsed);
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  pipeline.threads = static_cast<unsigned>(
      parseNumber(parsed.value("threads", std::to_string(cores)), "--threads", 1, kMaxThreads));
  pipeline.window = 2 * std::size_t{pipeline.threads};
  const std::uint64_t memory = kMemoryBase + kMemoryPerThread * pipeline.threads;
  pipeline.memoryBudget = parseNumber(parsed.value("memory", std::to_string(memory)), "--memory",
                                      kLeastMemory, kMostMemory)
                          << 20;
  return options;
}

int runPack(const PackOptions& options, const Messages& messages, Console& console) {
  const std::string& base = options.base;
  const PipelineOptions& pipeline = options.pipeline;
  const bool keepGoing = options.keepGoing;

  requireCacheFolder(base);
  const std::vector<ListedInput> paths = expandInputs(options.inputs, console.in);
  if (paths.empty()) fail("pack", "the inputs name no texture files");
  std::vector<NamedInput> inputs = nameInputs(options.inputs, paths, options.naming, options.root);
  chooseByPattern(inputs, options.patterns);
  std::vector<SkippedInput> skipped;
  refuseDuplicateNames(inputs, keepGoing, skipped);
  const DataFilePlan plan = planDataFiles(base, options.dataFiles, inputs, pipeline);

  // The lock first: nothing else may change the cache at BASE while this pack looks at it.
  const EncodingChoice codec = choiceOf(pipeline.encoding);
  zib_api::LevelCacheWriter packer(widePathOrFail(base).c_str(),
                                   plan.chosenAtCommit ? 1 : plan.count, codec.codec, codec.level,
                                   codec.compressor);
  const AbandonedUnlessCommitted uncommitted(packer);
  if (packer.failure() != zib_api::CacheStatus::Ok) failPack(base, packer.failure());
  if (plan.chosenAtCommit && !packer.chooseDataFileCount()) failPack(base, packer.failure());
  if (!options.force) refuseExistingCache(base, plan.count);
  PackedCache cache(packer, base, plan);
  packInputs(inputs, pipeline, keepGoing, messages, packer, cache, skipped);
  // Every input left out has its line, also when nothing is left to pack.
  if (!skipped.empty()) {
    console.err << "zib pack: left out " << skipped.size() << " of " << paths.size()
                << " inputs:\n";
    for (const auto& input : skipped) console.err << "  " << input.message << "\n";
  }
  if (cache.textureCount() == 0) fail("pack", "no input could be packed");
  if (!packer.commit()) failPack(base, packer.failure());

  console.out << displayPath(base) << ": " << cache.textureCount() << " textures, " << cache.levels
              << " levels, " << cache.storedBytes << " bytes stored (" << cache.decodedBytes
              << " decoded) in " << packer.dataFileCount() << " data files\n";
  return skipped.empty() ? kExitOk : kExitProblems;
}

}  // namespace zib_tool
