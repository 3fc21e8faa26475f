#include "zib/inputs/input_list.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <istream>
#include <map>
#include <sstream>
#include <system_error>

#include "zib/files/file_io.h"
#include "zib/text/text_escape.h"
#include "zib/tool_error.h"

namespace zib_tool {
namespace {

namespace fs = std::filesystem;

bool isTextureFile(const fs::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".dds" || extension == ".png" || extension == ".ktx2";
}

void addFolder(const std::string& folder, std::vector<std::string>& paths) {
  std::vector<std::string> found;
  std::error_code error;
  // Symbolic links to folders are not followed, so a link cannot loop.
  fs::recursive_directory_iterator walk(folder, fs::directory_options::none, error);
  for (const fs::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
    if (walk->is_regular_file(error) && isTextureFile(walk->path())) {
      found.push_back(walk->path().string());
    }
  }
  if (error) fail(displayPath(folder), "cannot be listed: " + error.message());
  std::sort(found.begin(), found.end());
  paths.insert(paths.end(), found.begin(), found.end());
}

void addPath(const std::string& path, std::vector<std::string>& paths) {
  std::error_code error;
  if (fs::is_directory(path, error)) {
    addFolder(path, paths);
  } else {
    paths.push_back(path);  // a missing file is reported when it is read, by its name
  }
}

void addList(const std::string& text, std::vector<std::string>& paths) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    addPath(line, paths);
  }
}

std::string readStream(std::istream& in) {
  std::string text;
  char chunk[65536];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    text.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxListBytes) {
      fail("standard input", "lists more than " + std::to_string(kMaxListBytes) + " bytes");
    }
  }
  return text;
}

fs::path absoluteFolder(const fs::path& path) {
  std::error_code ignored;
  return fs::absolute(path, ignored).lexically_normal();
}

// The folders every name is relative to, as an absolute path.
fs::path commonRoot(const std::vector<std::string>& operands,
                    const std::vector<std::string>& paths) {
  std::vector<fs::path> folders;
  for (const auto& operand : operands) {
    std::error_code error;
    if (!operand.empty() && operand[0] != '@' && operand != "-" &&
        fs::is_directory(operand, error)) {
      folders.push_back(absoluteFolder(operand));
    }
  }
  for (const auto& path : paths) {
    const fs::path absolute = absoluteFolder(path);
    bool inFolder = false;
    for (const auto& folder : folders) {
      const auto relative = absolute.lexically_relative(folder);
      inFolder = inFolder || (!relative.empty() && *relative.begin() != "..");
    }
    if (!inFolder) folders.push_back(absolute.parent_path());
  }
  if (folders.empty()) return absoluteFolder(".");
  fs::path common;
  const fs::path& first = folders.front();
  for (auto part = first.begin(); part != first.end(); ++part) {
    const fs::path candidate = common / *part;
    const bool shared = std::all_of(folders.begin(), folders.end(), [&](const fs::path& folder) {
      auto a = folder.begin();
      for (auto b = candidate.begin(); b != candidate.end(); ++a, ++b) {
        if (a == folder.end() || *a != *b) return false;
      }
      return true;
    });
    if (!shared) break;
    common = candidate;
  }
  return common;
}

}  // namespace

NameRule parseNameRule(const std::string& text) {
  if (text == "relpath") return NameRule::RelativePath;
  if (text == "basename") return NameRule::BaseName;
  if (text == "stem") return NameRule::Stem;
  fail("--name", "'" + text + "' is not a naming rule (relpath, basename or stem)");
}

std::vector<std::string> expandInputs(const std::vector<std::string>& operands,
                                      std::istream* standardInput) {
  std::vector<std::string> paths;
  for (const auto& operand : operands) {
    if (operand == "-") {
      if (standardInput == nullptr) fail("standard input", "cannot be read");
      addList(readStream(*standardInput), paths);
    } else if (operand.size() > 1 && operand[0] == '@') {
      const std::vector<std::uint8_t> bytes =
          readFileOrFail(operand.substr(1), kMaxListBytes, kMaxListBytes);
      addList(std::string(bytes.begin(), bytes.end()), paths);
    } else {
      addPath(operand, paths);
    }
  }
  return paths;
}

std::vector<NamedInput> nameInputs(const std::vector<std::string>& operands,
                                   const std::vector<std::string>& paths, NameRule rule,
                                   const std::string& root) {
  std::vector<NamedInput> named;
  const fs::path base = rule != NameRule::RelativePath ? fs::path()
                        : root.empty()                 ? commonRoot(operands, paths)
                                                       : absoluteFolder(root);
  for (const auto& path : paths) {
    const fs::path file(path);
    std::string name;
    if (rule == NameRule::BaseName) {
      name = file.filename().string();
    } else if (rule == NameRule::Stem) {
      name = file.stem().string();
    } else {
      const fs::path relative = absoluteFolder(file).lexically_relative(base);
      if (relative.empty() || *relative.begin() == "..") {
        fail(displayPath(path), "is not below the --root folder " + displayPath(base.string()));
      }
      name = relative.generic_string();
    }
    if (name.empty() || name == "." || name == "..") fail(displayPath(path), "names no file");
    named.push_back({path, name});
  }
  return named;
}

void refuseDuplicateNames(std::vector<NamedInput>& inputs, bool keepGoing,
                          std::vector<SkippedInput>& skipped) {
  std::map<std::string, std::string> firstInput;
  std::vector<NamedInput> kept;
  for (auto& input : inputs) {
    const auto [found, fresh] = firstInput.emplace(input.name, input.path);
    if (fresh) {
      kept.push_back(std::move(input));
      continue;
    }
    const std::string reason = "a second input for the texture '" + displayName(input.name) +
                               "' (the first is " + displayPath(found->second) + ")";
    if (!keepGoing) fail(displayPath(input.path), reason);
    skipped.push_back({displayPath(input.path) + ": " + reason});
  }
  inputs = std::move(kept);
}

}  // namespace zib_tool
