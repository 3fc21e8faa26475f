#include "zib/args.h"

#include "zib/tool_error.h"

namespace zib_tool {
namespace {

const OptionRule* findLong(const std::vector<OptionRule>& rules, const std::string& name) {
  for (const auto& rule : rules) {
    if (rule.name == name) return &rule;
  }
  return nullptr;
}

const OptionRule* findShort(const std::vector<OptionRule>& rules, char name) {
  for (const auto& rule : rules) {
    if (rule.shortName != 0 && rule.shortName == name) return &rule;
  }
  return nullptr;
}

}  // namespace

ParsedArgs::ParsedArgs(const std::string& command, const std::vector<std::string>& args,
                       const std::vector<OptionRule>& rules) {
  const std::string& who = command;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const OptionRule* rule = nullptr;
    std::string inlineValue;
    bool hasInlineValue = false;
    std::string shown = arg;
    if (arg[1] == '-') {
      const std::size_t equals = arg.find('=');
      const std::string name = arg.substr(2, equals == std::string::npos ? equals : equals - 2);
      if (equals != std::string::npos) {
        inlineValue = arg.substr(equals + 1);
        hasInlineValue = true;
        shown = "--" + name;
      }
      rule = findLong(rules, name);
    } else if (arg.size() == 2) {
      rule = findShort(rules, arg[1]);
    }
    if (rule == nullptr)
      fail(who, "unknown option '" + shown + "' (see 'zib help " + command + "')");
    if (rule->takesPattern) {
      const bool nextIsPattern = !hasInlineValue && i + 1 < args.size() &&
                                 args[i + 1].find_first_of("*?[") != std::string::npos;
      if (hasInlineValue && inlineValue.empty())
        fail(who, "option '" + shown + "' needs a pattern");
      if (hasInlineValue || nextIsPattern) {
        patterned.push_back({rule->name, hasInlineValue ? inlineValue : args[++i]});
      } else {
        values[rule->name] = "";
      }
      continue;
    }
    if (!rule->takesValue) {
      if (hasInlineValue) fail(who, "option '" + shown + "' takes no value");
      values[rule->name] = "";
      continue;
    }
    if (hasInlineValue) {
      values[rule->name] = inlineValue;
    } else if (i + 1 < args.size()) {
      values[rule->name] = args[++i];
    } else {
      fail(who, "option '" + shown + "' needs a value");
    }
  }
}

std::string ParsedArgs::value(const std::string& name, const std::string& fallback) const {
  const auto found = values.find(name);
  return found == values.end() ? fallback : found->second;
}

std::uint64_t parseNumber(const std::string& text, const std::string& what, std::uint64_t minimum,
                          std::uint64_t maximum) {
  std::uint64_t result = 0;
  bool valid = !text.empty() && text.size() <= 10;
  for (char c : text) {
    if (c < '0' || c > '9') {
      valid = false;
      break;
    }
    result = result * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (!valid || result < minimum || result > maximum) {
    fail(what, "'" + text + "' is not a number from " + std::to_string(minimum) + " to " +
                   std::to_string(maximum));
  }
  return result;
}

}  // namespace zib_tool
