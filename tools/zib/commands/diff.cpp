#include "zib/commands/diff.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "zib/args.h"
#include "zib/cache/cache_levels.h"
#include "zib/cache/cache_names.h"
#include "zib/messages.h"
#include "zib/text/json_writer.h"
#include "zib/text/progress_bar.h"
#include "zib/text/text_escape.h"
#include "zib/tool_error.h"

namespace zib_tool {

const char kDiffHelp[] =
    "usage: zib diff A B [--json]\n"
    "\n"
    "Compares the caches A and B texture by texture: which textures only one of them holds;\n"
    "for a texture in both, its format, size, storage, tag and level count; then level by\n"
    "level the decoded bytes (through the library's Reader, so a Raw level and an Encoded\n"
    "one with the same pixels are the same), or the level sizes when neither stores bytes.\n"
    "Where the data files are laid out, codecs and offsets are not compared.\n"
    "Prints one line per difference and a summary line.\n"
    "\n"
    "  --json             one JSON document instead of lines\n"
    "  -q, --quiet        no progress\n"
    "  -v, --verbose      also name every texture that is the same\n"
    "  -h, --help         this text\n"
    "\n"
    "Exit status: 0 the same; 1 differences found; 2 error (no cache at A or B, a level\n"
    "that cannot be read, bad arguments).\n";

namespace {

using TextureCache::TextureEntry;

// One line of the report: what differs for the texture `name`, and its value in A and in B
// (only `a` for a level whose bytes differ; neither for a texture only one cache holds).
struct Difference {
  std::string name;
  std::string what;  // "only in A", "format", "level 2", ...
  std::string a;
  std::string b;
};

bool storesLevels(const TextureEntry& entry) {
  return entry.storage == TextureCache::Raw || entry.storage == TextureCache::Encoded;
}

// Compares two caches texture by texture and collects the differences. Levels are compared
// as the Reader delivers them, decoded, so that storage and layout are no difference. One
// thread; both caches are the caller's.
class CacheDiff {
 public:
  CacheDiff(CacheLevels& a, CacheLevels& b) : left(a), right(b) {}

  // Adds the differences of the texture `name`, in both caches.
  void compare(const std::string& name, const TextureEntry& a, const TextureEntry& b);
  void onlyIn(const std::string& name, const char* side) {
    differences.push_back({name, std::string("only in ") + side, "", ""});
  }

  std::vector<Difference> differences;

 private:
  void field(const std::string& name, const char* what, const std::string& a,
             const std::string& b) {
    if (a != b) differences.push_back({name, what, a, b});
  }
  void level(const std::string& name, const TextureEntry& a, const TextureEntry& b,
             std::uint32_t level);
  // The stored level n of the texture in A and in B compared byte by byte; empty when the same.
  std::string compareLevels(const std::string& name, const TextureEntry& a, const TextureEntry& b,
                            std::uint32_t n);

  CacheLevels& left;
  CacheLevels& right;
  // What comparing the stored levels of A and B found (empty: the same), once per pair: a
  // header may point thousands of entries at one stream.
  std::map<std::pair<BlobKey, BlobKey>, std::string> compared;
};

void CacheDiff::compare(const std::string& name, const TextureEntry& a, const TextureEntry& b) {
  const std::size_t before = differences.size();
  field(name, "format", formatName(a.format), formatName(b.format));
  field(name, "size", std::to_string(a.width) + " x " + std::to_string(a.height),
        std::to_string(b.width) + " x " + std::to_string(b.height));
  field(name, "stores levels", storesLevels(a) ? "yes" : "no", storesLevels(b) ? "yes" : "no");
  field(name, "tag", std::to_string(a.tag), std::to_string(b.tag));
  field(name, "levels", std::to_string(a.mipLevels.size()), std::to_string(b.mipLevels.size()));
  // Pixels are compared only where the two describe the same image.
  if (differences.size() != before) return;
  for (std::uint32_t n = 0; n < a.mipLevels.size(); ++n) level(name, a, b, n);
}

void CacheDiff::level(const std::string& name, const TextureEntry& a, const TextureEntry& b,
                      std::uint32_t n) {
  const std::string what = "level " + std::to_string(n);
  const std::uint32_t sizeA = a.mipLevels[n].decodedSize;
  const std::uint32_t sizeB = b.mipLevels[n].decodedSize;
  if (sizeA != sizeB) {
    differences.push_back(
        {name, what, std::to_string(sizeA) + " bytes", std::to_string(sizeB) + " bytes"});
    return;
  }
  if (!storesLevels(a)) return;
  const auto key = std::make_pair(blobKey(a.dataFileIndex, a.mipLevels[n], levelUse(a)),
                                  blobKey(b.dataFileIndex, b.mipLevels[n], levelUse(b)));
  auto found = compared.find(key);
  if (found == compared.end()) found = compared.emplace(key, compareLevels(name, a, b, n)).first;
  if (!found->second.empty()) differences.push_back({name, what, found->second, ""});
}

std::string CacheDiff::compareLevels(const std::string& name, const TextureEntry& a,
                                     const TextureEntry& b, std::uint32_t n) {
  std::vector<std::uint8_t> bytesA;
  std::vector<std::uint8_t> bytesB;
  if (auto wrong = left.fetch(name, a, n, bytesA)) {
    fail(displayPath(left.base()) + ": " + textureSubject(name), *wrong);
  }
  if (auto wrong = right.fetch(name, b, n, bytesB)) {
    fail(displayPath(right.base()) + ": " + textureSubject(name), *wrong);
  }
  std::size_t differing = 0;
  std::size_t first = bytesA.size();
  for (std::size_t i = 0; i < bytesA.size(); ++i) {
    if (bytesA[i] != bytesB[i]) {
      if (differing++ == 0) first = i;
    }
  }
  if (differing == 0) return "";
  return std::to_string(differing) + " of " + std::to_string(bytesA.size()) +
         " bytes differ, the first at " + std::to_string(first);
}

void printLines(const std::vector<Difference>& differences, std::ostream& out) {
  for (const auto& d : differences) {
    out << textureSubject(d.name) << ' ' << d.what;
    if (!d.a.empty() && !d.b.empty()) {
      out << ": " << d.a << " in A, " << d.b << " in B";
    } else if (!d.a.empty()) {
      out << ": " << d.a;
    }
    out << '\n';
  }
}

void printJson(const std::string& a, const std::string& b, std::size_t compared,
               const std::vector<Difference>& differences, std::ostream& out) {
  JsonWriter json(out);
  json.beginObject();
  json.field("schema", "zib-diff/1");
  json.field("a", displayPath(a));
  json.field("b", displayPath(b));
  json.key("same");
  json.boolean(differences.empty());
  json.field("texturesCompared", static_cast<std::int64_t>(compared));
  json.key("differences");
  json.beginArray();
  for (const auto& d : differences) {
    json.beginObject();
    json.nameFields(d.name);
    json.field("what", d.what);
    if (!d.a.empty() && !d.b.empty()) {
      json.field("a", d.a);
      json.field("b", d.b);
    } else if (!d.a.empty()) {
      json.field("detail", d.a);
    }
    json.endObject();
  }
  json.endArray();
  json.endObject();
}

std::string texturesText(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " texture" : " textures");
}

// "the same: 16 textures", or "5 differences: 3 textures in both, 1 only in A".
std::string summaryLine(std::size_t count, std::size_t compared, std::size_t inA, std::size_t inB) {
  if (count == 0) return "the same: " + texturesText(compared);
  std::string line = std::to_string(count) + (count == 1 ? " difference" : " differences") + ": " +
                     texturesText(compared) + " in both";
  if (inA > compared) line += ", " + std::to_string(inA - compared) + " only in A";
  if (inB > compared) line += ", " + std::to_string(inB - compared) + " only in B";
  return line;
}

}  // namespace

const Command kDiff = {"diff", kDiffHelp, {{"json"}}, parseThenRun<parseDiff, runDiff>};

DiffOptions parseDiff(const ParsedArgs& parsed) {
  if (parsed.operands().size() != 2) fail("diff", "expects two caches A B (see 'zib help diff')");
  return {parsed.operands()[0], parsed.operands()[1], parsed.has("json")};
}

int runDiff(const DiffOptions& options, const Messages& messages, Console& console) {
  CacheLevels a(options.a);
  CacheLevels b(options.b);
  const auto& texturesA = a.header().index.textures;
  const auto& texturesB = b.header().index.textures;

  CacheDiff diff(a, b);
  ProgressBar progress(messages.stream(), messages.progress(), texturesA.size());
  std::size_t done = 0;
  std::size_t compared = 0;
  for (const auto& [name, entry] : texturesA) {
    progress.update(done++, name);
    const auto other = texturesB.find(name);
    if (other == texturesB.end()) {
      diff.onlyIn(name, "A");
      continue;
    }
    ++compared;
    const std::size_t before = diff.differences.size();
    diff.compare(name, entry, other->second);
    if (diff.differences.size() == before) messages.verbose(textureSubject(name) + " the same");
  }
  for (const auto& [name, entry] : texturesB) {
    if (texturesA.find(name) == texturesA.end()) diff.onlyIn(name, "B");
  }
  // By name, whichever cache a texture is in.
  std::stable_sort(diff.differences.begin(), diff.differences.end(),
                   [](const Difference& x, const Difference& y) { return x.name < y.name; });

  if (options.json) {
    printJson(a.base(), b.base(), compared, diff.differences, console.out);
  } else {
    printLines(diff.differences, console.out);
    const std::size_t count = diff.differences.size();
    console.out << displayPath(a.base()) << " and " << displayPath(b.base()) << ": "
                << summaryLine(count, compared, texturesA.size(), texturesB.size()) << '\n';
  }
  return diff.differences.empty() ? kExitOk : kExitProblems;
}

}  // namespace zib_tool
