/*
 * Drives a Writer through a fixed list of calls and then judges the cache it left on disk.
 * writerScript builds the calls, runWriter makes them and notes an outcome for each, and
 * checkWriterCache hands both to a Checker. The Checker replays the accepted calls in a Model, an
 * independent account of the expected tables, and compares the parsed header and data file 0 with
 * it. Calls and outcomes are matched by position, so both vectors need the same length and order.
 * After a fault, checkAfterFault looks for an unchanged previous cache first and otherwise runs
 * the Checker in its lenient mode.
 */
#include <zib_api/zib_api.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <sstream>

#include "reliability/writer_script.h"
#include "support/new_countdown.h"

namespace zib_test {
namespace {

// Reproducible noise: the same seed, salt and size give the same bytes on each run, and a
// different salt keeps the blobs of one script apart.
Bytes pattern(std::uint8_t seed, std::uint32_t salt, std::size_t size) {
  Bytes bytes(size);
  // The shifts below would keep a state of zero at zero. The multiplier is odd and seed + 1 lies
  // in 1..256, so the product itself is never zero.
  std::uint32_t state = 0x9E3779B9u * (seed + 1u) + salt;
  for (auto& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<std::uint8_t>(state);
  }
  return bytes;
}

// Readable, compressible instance text without a 0 byte.
Bytes text(std::uint8_t seed, const std::string& word, std::size_t size) {
  // The number after each word varies with the length so far. With seed 1 and "needles" the text
  // runs "needles=1;needles=4;needles=7;", because the lengths 0, 10 and 20 leave 0, 3 and 6
  // modulo 7.
  std::string s;
  while (s.size() < size) s += word + "=" + std::to_string(seed + s.size() % 7) + ";";
  // The loop overshoots by up to one repetition; cutting here gives the exact size, often in the
  // middle of a word.
  s.resize(size);
  return Bytes(s.begin(), s.end());
}

WriterCall call(WriterCall::Kind kind, const std::string& name, Bytes data = {}) {
  WriterCall c;
  c.kind = kind;
  c.name = name;
  c.data = std::move(data);
  return c;
}

WriterCall package(const std::string& name, Bytes data) {
  return call(WriterCall::Package, name, std::move(data));
}

// Keeps the text twice: `data` is what the Checker compares with the inflated entry, `text` is
// what runWriter passes as a C string. Building the string here keeps its allocation out of the
// countdown. The data must hold no 0 byte, or the C string would end early and the two would
// differ.
WriterCall instance(const std::string& name, const std::string& packageName, Bytes data) {
  WriterCall c = call(WriterCall::Instance, name, std::move(data));
  c.package = packageName;
  c.text.assign(c.data.begin(), c.data.end());
  return c;
}

// `hasData` separates an input passed with a null pointer from one whose data merely has length
// zero.
WriterCall imageInput(const std::string& name, Bytes data, bool hasData) {
  WriterCall c = call(WriterCall::ImageInput, name, std::move(data));
  c.hasData = hasData;
  return c;
}

WriterCall texture(const std::string& name, const std::string& instanceName,
                   const std::string& packageName, std::uint32_t side, std::uint32_t tag) {
  WriterCall c = call(WriterCall::Texture, name);
  c.instance = instanceName;
  c.package = packageName;
  c.width = side;
  c.height = side / 2;
  c.tag = tag;
  // One size per halving of the side, down to 1. Side 8 gives 160, 48, 16 and 4; the + 1 keeps the
  // last level from coming out as 0. The sizes only need to be recognisable, since no texel data
  // is passed with them.
  for (std::uint32_t s = side; s > 0; s /= 2) c.levelSizes.push_back(s * (s / 2 + 1) * 4);
  return c;
}

// Succeeds only if the stream inflates to exactly `size` bytes: a longer result makes uncompress
// fail, a shorter one shows up in `length`.
std::optional<Bytes> inflateExactly(const Bytes& stream, std::uint32_t size) {
  // At least one byte, so that uncompress gets a valid pointer even when the expected size is 0;
  // the resize at the end takes the spare byte away again.
  Bytes out(std::max<std::uint32_t>(size, 1));
  uLongf length = size;
  if (uncompress(out.data(), &length, stream.data(), static_cast<uLong>(stream.size())) != Z_OK ||
      length != size) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

// Where each accepted call ends up once commit has run, as a correct writer does it.
struct Model {
  std::vector<std::string> packages;      // record order
  std::vector<std::size_t> packageCalls;  // the call behind each record
  std::map<std::string, std::size_t> packageIndex;
  std::map<std::size_t, std::vector<std::size_t>> attached;  // record -> instance calls
  std::map<std::string, std::size_t> instanceCall;           // attached instance -> call
  std::map<std::string, std::size_t> textures;               // name -> call
  std::map<std::string, std::size_t> imageInputs;            // name -> call

  // Goes through the calls in order and skips those that were refused, threw or never ran, so
  // anything of theirs found in the cache counts as an error.
  Model(const std::vector<WriterCall>& calls, const std::vector<CallOutcome>& outcomes) {
    std::vector<std::size_t> orphans;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (outcomes[i] != CallOutcome::Accepted) continue;
      const WriterCall& c = calls[i];
      switch (c.kind) {
        case WriterCall::Package:
          // The index is taken before the push, so it is that of the new record. Should a second
          // package of the same name be accepted, both records stay and later lookups by name find
          // the newer one.
          packageIndex[c.name] = packages.size();
          packages.push_back(c.name);
          packageCalls.push_back(i);
          break;
        case WriterCall::Instance:
          if (packageIndex.count(c.package) != 0) {
            attach(c, i);
          } else {
            // The package may still come later in the script, so the decision waits until all
            // calls have been seen.
            orphans.push_back(i);
          }
          break;
        case WriterCall::ImageInput:
          imageInputs[c.name] = i;
          break;
        case WriterCall::Texture:
          // A later accepted texture of the same name replaces the earlier one: "oak_albedo" is
          // expected with side 32, not 256, if both calls were accepted.
          textures[c.name] = i;
          break;
      }
    }
    // Orphans come after every directly attached instance, in call order, which also fixes their
    // place among a record's entries. An orphan is dropped if its package never came or its name
    // is already attached. "pine" finds "stone.mvpak" here, while "lost" stays out.
    for (const std::size_t i : orphans) {
      const WriterCall& c = calls[i];
      if (packageIndex.count(c.package) != 0 && instanceCall.count(c.name) == 0) attach(c, i);
    }
  }

  // The package must already be in packageIndex, since operator[] would otherwise quietly create
  // it as record 0. A repeated instance name leaves both calls attached, but instanceCall, and
  // with it the texture links, moves to the later one.
  void attach(const WriterCall& c, std::size_t call) {
    attached[packageIndex[c.package]].push_back(call);
    instanceCall[c.name] = call;
  }
};

// Collects every mismatch instead of stopping at the first. It keeps references to the caller's
// path and calls, so it must not outlive them.
class Checker {
 public:
  Checker(const std::wstring& basePath, const std::vector<WriterCall>& script,
          const std::vector<CallOutcome>& results, bool wantComplete)
      : base(basePath), calls(script), model(script, results), complete(wantComplete) {}

  std::string run() {
    const std::optional<Bytes> headerBytes = readFile(headerPathOf(base));
    if (!headerBytes) return "no header";
    const std::optional<WireHeader> parsed = parseHeader(*headerBytes);
    if (!parsed) return "the header does not parse to its end";
    // Points into the local `parsed`, so the check methods may only be called from within this
    // function.
    header = &*parsed;
    // A missing data file is treated as an empty one; any blob with stored bytes then fails its
    // range check and is reported by its entry.
    data = readFile(dataFilePathOf(base, 0)).value_or(Bytes());
    if (header->dataFileCount != 1) problem() << "data-file count " << header->dataFileCount;
    // The expected value is 2, or 6 once an image input was accepted. The lenient mode lets the
    // bit of value 4 go either way: 2 and 6 both pass, 3 does not.
    const std::uint32_t wantFlags = model.imageInputs.empty() ? 2u : 6u;
    if (header->flags != wantFlags && (complete || (header->flags & ~4u) != 2u)) {
      problem() << "flags " << header->flags;
    }
    // Must run before checkTextures, which takes the position of each instance entry from the
    // entryCalls filled here.
    checkRecords();
    checkTextures();
    checkImageInputs();
    return problems.str();
  }

 private:
  std::ostringstream& problem() {
    problems << (problems.tellp() > 0 ? "; " : "");
    return problems;
  }

  // Gives nothing if the blob reaches outside the data file. The offset is tested first so that
  // the subtraction cannot wrap: with 100 bytes and offset 90, 10 remain and a stored size of 20
  // is refused.
  std::optional<Bytes> bytesOf(const WireBlob& blob) {
    if (blob.offset > data.size() || data.size() - blob.offset < blob.storedSize) {
      return std::nullopt;
    }
    const auto begin = data.begin() + static_cast<std::ptrdiff_t>(blob.offset);
    return Bytes(begin, begin + static_cast<std::ptrdiff_t>(blob.storedSize));
  }

  // The instance call whose text this entry inflates to, among those attached to `record`.
  std::optional<std::size_t> instanceOf(std::size_t record, const WireBlob& blob) {
    // Entries carry no name, so the text is what identifies them. Two instances of one package
    // with equal text would both resolve to the earlier call; a script therefore needs distinct
    // texts within a package.
    const std::optional<Bytes> stored = bytesOf(blob);
    if (blob.codecId != 1 || !stored) return std::nullopt;
    const std::optional<Bytes> plain = inflateExactly(*stored, blob.decodedSize);
    if (!plain) return std::nullopt;
    for (const std::size_t call : model.attached[record]) {
      if (calls[call].data == *plain) return call;
    }
    return std::nullopt;
  }

  void checkRecords() {
    const auto& records = header->packages;
    if (records.size() != model.packages.size()) {
      problem() << records.size() << " package records for " << model.packages.size()
                << " packages";
      // With a different number of records the indices no longer correspond. entryCalls stays
      // empty, which checkTextures allows for.
      return;
    }
    entryCalls.assign(records.size(), {});
    for (std::size_t r = 0; r < records.size(); ++r) {
      const auto& entries = records[r].entries;
      std::vector<std::size_t> expected;
      // Every attached instance, also one whose zlib stream is longer than its text.
      for (const std::size_t call : model.attached[r]) expected.push_back(call);
      if (entries.empty()) {
        // An empty record is acceptable after a fault; its entryCalls stay empty too, so no
        // texture is expected to point into it.
        if (complete) problem() << "record " << r << " has no entries";
        continue;
      }
      const WireBlob& archive = entries[0];
      const Bytes& package = calls[model.packageCalls[r]].data;
      // bytesOf gives an optional, and an empty optional differs from every package, so a blob out
      // of range is caught by the same comparison.
      if (archive.codecId != 0 || archive.decodedSize != package.size() ||
          bytesOf(archive) != package) {
        problem() << "record " << r << " entry 0 is not its archive";
      }
      std::size_t next = 0;  // instance entries keep the attachment order
      for (std::size_t e = 1; e < entries.size(); ++e) {
        const std::optional<std::size_t> call = instanceOf(r, entries[e]);
        // An unrecognised entry is still recorded, as SIZE_MAX, so that position k in
        // entryCalls[r] keeps meaning entry k + 1 of the record.
        entryCalls[r].push_back(call.value_or(SIZE_MAX));
        if (!call) {
          problem() << "record " << r << " entry " << e << " is no instance of its package";
          continue;
        }
        while (next < expected.size() && expected[next] != *call) ++next;
        // `next` only moves forward, so entries may be missing but not swapped. With calls 3, 4, 5
        // expected, entries 3, 5 pass; with 5, 3 the search for 3 starts at 5 and runs off the
        // end.
        if (next == expected.size())
          problem() << "record " << r << " entry " << e << " out of order";
      }
      // The extra one is the archive in entry 0.
      if (complete && entries.size() != expected.size() + 1) {
        problem() << "record " << r << " has " << entries.size() << " entries, not "
                  << expected.size() + 1;
      }
    }
  }

  void checkTextures() {
    std::set<std::string> names;
    for (const WireTexture& t : header->textures) {
      names.insert(t.name);
      const auto found = model.textures.find(t.name);
      if (found == model.textures.end()) {
        problem() << "texture " << t.name << " was never accepted";
        continue;
      }
      const WriterCall& c = calls[found->second];
      std::vector<std::uint32_t> sizes;
      for (const WireBlob& level : t.levels) sizes.push_back(level.decodedSize);
      // Width and height are compared by their low 16 bits: "birch_albedo" is added with width
      // 0x10020 and must be stored as 0x20.
      if (t.storage != 3 || t.width != (c.width & 0xFFFF) || t.height != (c.height & 0xFFFF) ||
          t.tag != c.tag || sizes != c.levelSizes) {
        problem() << "texture " << t.name << " is not as added";
      }
      // Links go by name: the package and the instance are looked up separately, and the
      // entry is the instance's own, in the record of its own package.
      const auto package = model.packageIndex.find(c.package);
      const auto instance = model.instanceCall.find(c.instance);
      const bool linked =
          package != model.packageIndex.end() && instance != model.instanceCall.end();
      // -1 is the expected entry when the texture's package or instance is unknown. "ghost" must
      // therefore have record 0 and entry -1.
      std::int32_t wantEntry = -1;
      if (linked) {
        const std::size_t record = model.packageIndex.at(calls[instance->second].package);
        if (record < entryCalls.size()) {
          const auto& entries = entryCalls[record];
          for (std::size_t e = 0; e < entries.size(); ++e) {
            // entryCalls leaves out the archive, so its index 0 is entry 1 of the record.
            if (entries[e] == instance->second) wantEntry = static_cast<std::int32_t>(e + 1);
          }
        }
      }
      // A fault during commit may leave a texture unresolved, never linked elsewhere.
      const std::uint32_t wantRecord = linked ? static_cast<std::uint32_t>(package->second) : 0;
      if (t.packageRecordIndex != wantRecord && (complete || t.packageRecordIndex != 0)) {
        problem() << "texture " << t.name << " links record " << t.packageRecordIndex;
      }
      if (t.instanceEntryIndex != wantEntry && (complete || t.instanceEntryIndex != -1)) {
        problem() << "texture " << t.name << " has instance entry " << t.instanceEntryIndex
                  << ", not " << wantEntry;
      }
    }
    // Applies in the lenient mode too: a fault may cost a texture its links, but not its place in
    // the table.
    if (names.size() != model.textures.size()) {
      problem() << header->textures.size() << " textures for " << model.textures.size();
    }
  }

  void checkImageInputs() {
    if (header->imageInputs.size() != model.imageInputs.size()) {
      problem() << header->imageInputs.size() << " image inputs for " << model.imageInputs.size();
    }
    for (const WireImageInput& input : header->imageInputs) {
      const auto found = model.imageInputs.find(input.name);
      if (found == model.imageInputs.end()) {
        problem() << "image input " << input.name << " was never accepted";
        continue;
      }
      const WriterCall& c = calls[found->second];
      // The decoded size tells whether an entry has data. In the lenient mode an input may have
      // lost its data, but data that is present must be the bytes that were passed.
      const bool withData = input.blob.decodedSize != 0;
      if (input.blob.codecId != 0 || input.useCount == 0) {
        problem() << "image input " << input.name << " entry";
      }
      if (withData && (!c.hasData || bytesOf(input.blob) != c.data)) {
        problem() << "image input " << input.name << " points at other bytes";
      }
      if (!withData && input.blob.offset != 0) {
        problem() << "image input " << input.name << " without data has an offset";
      }
      if (complete && withData != (c.hasData && !c.data.empty())) {
        problem() << "image input " << input.name << " lost its data";
      }
    }
  }

  const std::wstring& base;
  const std::vector<WriterCall>& calls;
  Model model;
  const bool complete;
  const WireHeader* header = nullptr;
  Bytes data;
  // Per record, the instance call behind each entry after the archive (SIZE_MAX: none).
  std::vector<std::vector<std::size_t>> entryCalls;
  std::ostringstream problems;
};

}  // namespace

// The order matters. "pine" and its texture precede their package, so commit has to resolve them;
// the repeated "wood_planks.mvpak", "oak_albedo" and "oak" come after their first use, so they
// meet existing names. "tiny" has one byte of text, which zlib can only make longer, and
// "empty.mvpak" has an archive of length 0.
std::vector<WriterCall> writerScript(std::uint8_t seed, std::uint32_t size) {
  return {
      instance("pine", "stone.mvpak", text(seed, "needles", 400 * size)),
      texture("pine_albedo", "pine", "stone.mvpak", 64, 1),
      package("wood_planks.mvpak", pattern(seed, 1, 3000 * size)),
      instance("oak", "wood_planks.mvpak", text(seed, "roughness", 500 * size)),
      instance("tiny", "wood_planks.mvpak", Bytes{'x'}),
      instance("birch", "wood_planks.mvpak", text(seed, "bark", 300 * size)),
      imageInput("grain", pattern(seed, 2, 700 * size), true),
      imageInput("blank", {}, false),
      package("stone.mvpak", pattern(seed, 3, 2000 * size)),
      package("wood_planks.mvpak", pattern(seed, 4, 100)),
      texture("oak_albedo", "oak", "wood_planks.mvpak", 256, 2),
      texture("birch_albedo", "birch", "wood_planks.mvpak", 0x10020, 3),
      texture("tiny_albedo", "tiny", "wood_planks.mvpak", 8, 4),
      texture("ghost", "nobody", "missing.mvpak", 16, 5),
      instance("lost", "missing.mvpak", text(seed, "lost", 200)),
      texture("oak_albedo", "oak", "wood_planks.mvpak", 32, 6),
      instance("oak", "wood_planks.mvpak", text(seed, "again", 200)),
      package("empty.mvpak", {}),
  };
}

// `outcomes` must have at least as many elements as `calls`. An exception other than
// std::bad_alloc passes through to the caller.
void runWriter(const std::wstring& basePath, const std::vector<WriterCall>& calls,
               std::vector<CallOutcome>& outcomes) {
  std::fill(outcomes.begin(), outcomes.end(), CallOutcome::NotRun);
  // Declared outside the scopes so that the Writer lives across the calls and its destruction can
  // get a CountdownScope of its own.
  std::optional<zib_api::Writer> writer;
  {
    CountdownScope scope;
    try {
      writer.emplace(basePath.c_str(), false);
    } catch (const std::bad_alloc&) {
      // No Writer exists, so every outcome stays NotRun and the Model will expect an empty cache.
      return;
    }
  }
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const WriterCall& c = calls[i];
    const auto* bytes = reinterpret_cast<const char*>(c.data.data());
    const auto size = static_cast<unsigned>(c.data.size());
    CountdownScope scope;
    try {
      bool ok = false;
      switch (c.kind) {
        case WriterCall::Package:
          // data() of an empty vector may be null, so an empty package is passed as "" with size
          // 0.
          ok = writer->addMorvaPackage(c.name.c_str(), size == 0 ? "" : bytes, size);
          break;
        case WriterCall::Instance:
          ok = writer->addMorvaInstance(c.name.c_str(), c.package.c_str(), c.text.c_str());
          break;
        case WriterCall::ImageInput:
          ok = writer->addMorvaImageInput(
              c.name.c_str(),
              zib_api::MipData(c.hasData ? c.data.data() : nullptr, c.hasData ? size : 0));
          break;
        case WriterCall::Texture: {
          zib_api::MipDataArray mips;
          // Only the level sizes are passed, with null in place of the pixels.
          for (const std::uint32_t level : c.levelSizes)
            mips.push_back(zib_api::MipData(nullptr, level));
          ok = writer->addTexture(c.name.c_str(), c.tag, c.width, c.height, zib_api::FormatRGBA8,
                                  mips, c.instance.c_str(), c.package.c_str());
          break;
        }
      }
      outcomes[i] = ok ? CallOutcome::Accepted : CallOutcome::Refused;
    } catch (const std::bad_alloc&) {
      outcomes[i] = CallOutcome::Threw;
    }
  }
  // The outcomes are final before the commit starts, so a fault during it can only show in what is
  // on disk.
  CountdownScope scope;
  writer.reset();  // commits; the destructor must swallow running out of memory
}

std::string checkWriterCache(const std::wstring& basePath, const std::vector<WriterCall>& calls,
                             const std::vector<CallOutcome>& outcomes, bool complete) {
  return Checker(basePath, calls, outcomes, complete).run();
}

// Looks at the header alone: changed data files under an unchanged header still count as Previous,
// and checkAfterFault is what tells them apart.
Left whatIsLeft(const std::wstring& basePath, const FileMap& previous) {
  const std::wstring headerPath = headerPathOf(basePath);
  const std::optional<Bytes> headerBytes = readFile(headerPath);
  if (!headerBytes) return Left::None;
  const auto previousHeader = previous.find(headerPath);
  if (previousHeader != previous.end() && *headerBytes == previousHeader->second) {
    return Left::Previous;
  }
  return Left::New;
}

const char* leftName(Left left) {
  switch (left) {
    case Left::None:
      return "none";
    case Left::Previous:
      return "previous";
    case Left::New:
      return "new";
  }
  return "?";
}

std::string checkAfterFault(const std::wstring& basePath, const FileMap& previous,
                            const std::vector<WriterCall>& calls,
                            const std::vector<CallOutcome>& outcomes) {
  const std::wstring headerPath = headerPathOf(basePath);
  const std::optional<Bytes> headerBytes = readFile(headerPath);
  if (!headerBytes) return "";
  const auto previousHeader = previous.find(headerPath);
  if (previousHeader != previous.end() && *headerBytes == previousHeader->second) {
    // `previous` is compared file by file; a file that has gone missing reads as an empty optional
    // and so counts as changed.
    for (const auto& [path, bytes] : previous) {
      if (readFile(path) != bytes) return "the previous header stands over changed data files";
    }
    return "";
  }
  // The header is new, so it must describe the accepted calls, though links, entries and data may
  // be missing.
  return checkWriterCache(basePath, calls, outcomes, false);
}

}  // namespace zib_test
