#include "zib/commands/verify.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "format/texture_rules.h"
#include "zib/args.h"
#include "zib/cache/blob_check.h"
#include "zib/cache/cache_file.h"
#include "zib/cache/cache_names.h"
#include "zib/messages.h"
#include "zib/text/json_writer.h"
#include "zib/text/progress_bar.h"
#include "zib/text/text_escape.h"
#include "zib/tool_error.h"

namespace zib_tool {

const char kVerifyHelp[] =
    "usage: zib verify BASE [--json]\n"
    "\n"
    "Checks the cache BASE against its data files: the header parses to its end; every\n"
    "stored level, package blob and image input lies inside its data file; every Encoded\n"
    "level and every encoded blob decodes to exactly its decoded size with the codec it\n"
    "names; data-file numbers are in range and the data files exist. Entries that describe\n"
    "the same stored bytes are read and decoded once. Prints one line per problem and a\n"
    "summary line, which counts the distinct stored blobs checked.\n"
    "\n"
    "  --json             one JSON document: the problems, notes and counts\n"
    "  -q, --quiet        no progress\n"
    "  -v, --verbose      name each texture as it is checked\n"
    "  -h, --help         this text\n"
    "\n"
    "Exit status: 0 clean; 1 problems found; 2 error (no cache at BASE, bad arguments).\n";

namespace {

using TextureCache::BlobEntry;

// Headers claiming more data files than this are checked only for the files they use.
constexpr std::uint32_t kMaxProbedDataFiles = 4096;

// Walks one cache and collects what is wrong with it: the header, then every texture level,
// package blob and image input against its data file, then the data files themselves. Every
// finding is kept until the end, so that text and JSON report the same list. One thread; the
// header is the caller's, the data files are opened and owned here.
class Verifier {
 public:
  Verifier(const CacheHeader& cacheHeader, const Messages& messages)
      : header(cacheHeader), say(messages), files(cacheHeader.base) {}

  // Checks everything; 0 when clean, 1 when problems were found.
  int run();
  void printText(std::ostream& out) const;
  void printJson(std::ostream& out) const;

 private:
  struct Finding {
    std::string subject;
    std::string text;
  };
  void problem(const std::string& subject, const std::string& text) {
    findings.push_back({subject, text});
  }
  // Checks one blob in data file n; a missing file is reported once, at the end.
  void blob(const std::string& subject, std::uint32_t n, const BlobEntry& entry, BlobUse use);
  void checkHeader();
  void checkTextures(ProgressBar& progress);
  void checkPackages();
  void checkImageInputs();
  void checkDataFiles();

  const CacheHeader& header;
  const Messages& say;
  DataFiles files;
  std::vector<Finding> findings;
  std::vector<std::string> notes;
  std::map<std::uint32_t, std::uint32_t> unreadable;      // missing data file -> blobs in it
  std::map<BlobKey, std::optional<std::string>> checked;  // one check per stored blob
  std::uint32_t levelCount = 0;
  std::uint32_t rawLevelCount = 0;
  std::uint32_t packageBlobCount = 0;
};

void Verifier::blob(const std::string& subject, std::uint32_t n, const BlobEntry& entry,
                    BlobUse use) {
  if (!files.exists(n)) {
    ++unreadable[n];
    return;
  }
  const BlobKey key = blobKey(n, entry, use);
  auto found = checked.find(key);
  if (found == checked.end()) found = checked.emplace(key, checkBlob(files, n, entry, use)).first;
  if (found->second) problem(subject, *found->second);
}

void Verifier::checkHeader() {
  const std::string subject = "header " + displayPath(headerFileName(header.base));
  switch (header.state) {
    case HeaderState::Malformed:
      problem(subject, header.fileBytes == 0 ? "empty; a reader finds no texture"
                                             : "the texture table does not parse; a reader "
                                               "finds no texture");
      return;
    case HeaderState::ReaderPart:
      problem(subject,
              "the package or image-input table does not parse (a reader still "
              "finds the textures)");
      return;
    case HeaderState::Complete:
      if (header.parsedBytes < header.fileBytes) {
        problem(subject, std::to_string(header.fileBytes - header.parsedBytes) +
                             " bytes after the last section");
      }
      return;
  }
}

void Verifier::checkTextures(ProgressBar& progress) {
  const auto& index = header.index;
  std::size_t done = 0;
  for (const auto& [name, entry] : index.textures) {
    progress.update(done, name);
    done += entry.mipLevels.size();
    say.verbose("checking texture '" + displayName(name) + "'");
    const std::string subject = "texture '" + displayName(name) + "'";
    if (entry.storage == TextureCache::MorvaSource) continue;  // sizes only, no level bytes
    if (entry.storage != TextureCache::Raw && entry.storage != TextureCache::Encoded) {
      problem(subject,
              "storage kind " + storageName(entry.storage) + ": no level of it can be delivered");
      continue;
    }
    if (entry.dataFileIndex >= index.dataFileCount) {
      problem(subject, "data file " + std::to_string(entry.dataFileIndex) +
                           " is out of range (the cache has " +
                           std::to_string(index.dataFileCount) + ")");
      continue;
    }
    // The rules a writer now keeps: a cache that breaks them was made some other way.
    std::vector<std::uint32_t> decodedSizes;
    for (const BlobEntry& level : entry.mipLevels) decodedSizes.push_back(level.decodedSize);
    const zib_api::CacheStatus shape =
        TextureCache::textureShapeProblem(entry.width, entry.height, entry.format, decodedSizes);
    if (shape != zib_api::CacheStatus::Ok) problem(subject, zib_api::statusText(shape));
    const bool raw = entry.storage == TextureCache::Raw;
    for (std::size_t level = 0; level < entry.mipLevels.size(); ++level) {
      ++levelCount;
      if (raw) ++rawLevelCount;
      const BlobEntry& blobEntry = entry.mipLevels[level];
      const std::string levelSubject = subject + " level " + std::to_string(level);
      if (raw && blobEntry.codecId != 0) {
        problem(levelSubject, "a Raw level names codec " + codecName(blobEntry.codecId) +
                                  "; a reader delivers its stored bytes as they are");
      }
      blob(levelSubject, entry.dataFileIndex, blobEntry, levelUse(entry));
    }
    // Links matter only once resolved; an unresolved texture keeps -1 and package 0.
    if ((index.flags & TextureCache::FlagTextureLinks) != 0 && entry.instanceEntryIndex >= 0 &&
        header.state == HeaderState::Complete) {
      if (entry.packageRecordIndex >= header.packageRecords.size()) {
        problem(subject, "links to package " + std::to_string(entry.packageRecordIndex) +
                             ", but the cache has " + std::to_string(header.packageRecords.size()));
      } else if (static_cast<std::size_t>(entry.instanceEntryIndex) >=
                 header.packageRecords[entry.packageRecordIndex].blobEntries.size()) {
        problem(subject, "links to blob " + std::to_string(entry.instanceEntryIndex) +
                             " of package " + std::to_string(entry.packageRecordIndex) +
                             ", which has no such blob");
      }
    }
  }
}

void Verifier::checkPackages() {
  const auto& records = header.packageRecords;
  for (const auto& record : records)
    packageBlobCount += static_cast<std::uint32_t>(record.blobEntries.size());
  if (packageBlobCount == 0) return;
  // The header does not say which data file holds a record's blobs; with one file there is
  // no choice.
  if (header.index.dataFileCount > 1) {
    notes.push_back("package blobs not checked: a header with " +
                    std::to_string(header.index.dataFileCount) +
                    " data files does not record which one holds them");
    return;
  }
  for (std::size_t p = 0; p < records.size(); ++p) {
    for (std::size_t b = 0; b < records[p].blobEntries.size(); ++b) {
      blob("package " + std::to_string(p) + " blob " + std::to_string(b), 0,
           records[p].blobEntries[b], BlobUse::Stored);
    }
  }
}

void Verifier::checkImageInputs() {
  for (const auto& [name, entry] : header.imageInputs) {
    const BlobEntry& data = entry.blob;
    // Added without data: an all-zero entry.
    if (data.codecId == 0 && data.offset == 0 && data.decodedSize == 0) continue;
    // Image inputs are always written to data file 0.
    blob("image input '" + displayName(name) + "'", 0, data, BlobUse::Stored);
  }
}

void Verifier::checkDataFiles() {
  const std::uint32_t count = header.index.dataFileCount;
  if (count > kMaxProbedDataFiles) {
    problem("header " + displayPath(headerFileName(header.base)),
            "claims " + std::to_string(count) +
                " data files; only those its entries use "
                "were looked for");
  } else {
    for (std::uint32_t n = 0; n < count; ++n) {
      if (!files.exists(n)) unreadable.try_emplace(n, 0);
    }
  }
  for (const auto& [n, blobs] : unreadable) {
    problem(
        "data file " + std::to_string(n) + " " + displayPath(files.name(n)),
        "missing" + (blobs == 0 ? std::string()
                                : "; " + std::to_string(blobs) + " blobs in it cannot be read"));
  }
}

int Verifier::run() {
  checkHeader();
  {
    std::size_t total = 0;
    for (const auto& [name, entry] : header.index.textures) total += entry.mipLevels.size();
    ProgressBar progress(say.stream(), say.progress(), total);
    checkTextures(progress);
  }
  checkPackages();
  checkImageInputs();
  checkDataFiles();
  return findings.empty() ? kExitOk : kExitProblems;
}

void Verifier::printText(std::ostream& out) const {
  for (const auto& finding : findings) out << finding.subject << ": " << finding.text << '\n';
  for (const auto& note : notes) out << "note: " << note << '\n';
  const auto& index = header.index;
  const std::size_t problems = findings.size();
  out << displayPath(header.base) << ": "
      << (problems == 0 ? std::string("clean")
                        : std::to_string(problems) + (problems == 1 ? " problem" : " problems"))
      << " (" << index.textures.size() << " textures, " << levelCount << " stored levels, "
      << header.packageRecords.size() << " packages, " << packageBlobCount << " package blobs, "
      << header.imageInputs.size() << " image inputs, " << index.dataFileCount << " data files; "
      << checked.size() << " distinct stored blobs, each checked once"
      << (rawLevelCount == 0
              ? ""
              : "; " + std::to_string(rawLevelCount) +
                    " Raw levels checked for size only: raw levels carry no checksum")
      << ")\n";
}

void Verifier::printJson(std::ostream& out) const {
  const auto& index = header.index;
  JsonWriter json(out);
  json.beginObject();
  json.field("schema", "zib-verify/1");
  json.field("base", displayPath(header.base));
  json.key("clean");
  json.boolean(findings.empty());
  json.key("problems");
  json.beginArray();
  for (const auto& finding : findings) {
    json.beginObject();
    json.field("subject", finding.subject);
    json.field("problem", finding.text);
    json.endObject();
  }
  json.endArray();
  json.key("notes");
  json.beginArray();
  for (const auto& note : notes) json.string(note);
  json.endArray();
  json.field("textures", static_cast<std::int64_t>(index.textures.size()));
  json.field("storedLevels", levelCount);
  json.field("packages", static_cast<std::int64_t>(header.packageRecords.size()));
  json.field("packageBlobs", packageBlobCount);
  json.field("imageInputs", static_cast<std::int64_t>(header.imageInputs.size()));
  json.field("dataFiles", index.dataFileCount);
  json.field("distinctBlobsChecked", static_cast<std::int64_t>(checked.size()));
  // Raw levels carry no checksum: of these only the size could be checked.
  json.field("rawLevels", rawLevelCount);
  json.endObject();
}

}  // namespace

const Command kVerify = {"verify", kVerifyHelp, {{"json"}}, parseThenRun<parseVerify, runVerify>};

VerifyOptions parseVerify(const ParsedArgs& parsed) {
  if (parsed.operands().size() != 1) {
    fail("verify", "expects one BASE (see 'zib help verify')");
  }
  return {parsed.operands()[0], parsed.has("json")};
}

int runVerify(const VerifyOptions& options, const Messages& messages, Console& console) {
  CacheHeader header(options.base);
  loadCacheHeader(header);
  Verifier verifier(header, messages);
  const int status = verifier.run();
  if (options.json) {
    verifier.printJson(console.out);
  } else {
    verifier.printText(console.out);
  }
  return status;
}

}  // namespace zib_tool
