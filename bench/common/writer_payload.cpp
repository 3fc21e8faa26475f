#include "writer_payload.h"

#include <cstdio>

namespace zib_bench {
namespace {

constexpr std::size_t kArchiveSize = 8 * 1024;

std::string instanceText(std::uint32_t package, std::uint32_t instance) {
  std::string text;
  std::uint32_t value = package * 7919u + instance * 104729u + 1u;
  for (int p = 0; text.size() < 3000; ++p) {
    value = value * 1664525u + 1013904223u;
    char line[96];
    std::snprintf(line, sizeof line, "layer[%d].param_%02d = %u.%03u; blend = %s;\n", p % 8, p,
                  (value >> 20) % 16u, (value >> 8) % 1000u,
                  (value & 1u) != 0 ? "multiply" : "overlay");
    text += line;
  }
  return text;
}

}  // namespace

WriterPayload WriterPayload::make(std::uint32_t packages, std::uint32_t instancesPerPackage) {
  WriterPayload payload;
  for (std::uint32_t p = 0; p < packages; ++p) {
    char name[48];
    std::snprintf(name, sizeof name, "packages/p%u.mvpak", p);
    payload.packageNames.push_back(name);
    std::vector<char> archive(kArchiveSize);
    for (std::size_t i = 0; i < archive.size(); ++i) {
      archive[i] = static_cast<char>((i * 131 + p) >> 3);
    }
    payload.archiveBytes += archive.size();
    payload.archives.push_back(std::move(archive));
    payload.instanceNames.emplace_back();
    payload.instances.emplace_back();
    for (std::uint32_t i = 0; i < instancesPerPackage; ++i) {
      std::snprintf(name, sizeof name, "i%u_%u", p, i);
      payload.instanceNames.back().push_back(name);
      payload.instances.back().push_back(instanceText(p, i));
      payload.instanceBytes += payload.instances.back().back().size();
    }
  }
  return payload;
}

std::unique_ptr<zib_api::Writer> WriterPayload::fill(const std::wstring& basePath) const {
  zib_api::MipDataArray mips;
  for (unsigned side = 256; side > 0; side >>= 1) {
    mips.push_back(zib_api::MipData(nullptr, side * side * 4));
  }
  auto writer = std::make_unique<zib_api::Writer>(basePath.c_str(), false);
  for (std::size_t p = 0; p < packageNames.size(); ++p) {
    const std::string& package = packageNames[p];
    writer->addMorvaPackage(package.c_str(), archives[p].data(),
                            static_cast<unsigned>(archives[p].size()));
    for (std::size_t i = 0; i < instances[p].size(); ++i) {
      const std::string& instance = instanceNames[p][i];
      writer->addMorvaInstance(instance.c_str(), package.c_str(), instances[p][i].c_str());
      const std::string texture = "t/" + instance;
      writer->addTexture(texture.c_str(), 0, 256, 256, zib_api::FormatRGBA8, mips, instance.c_str(),
                         package.c_str());
    }
  }
  return writer;
}

}  // namespace zib_bench
