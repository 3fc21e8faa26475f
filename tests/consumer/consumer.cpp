// Builds two small caches and opens them again through the installed library alone: a
// Writer's, whose textures the Reader describes, and a LevelCacheWriter's, whose levels it
// serves.
#include <zib_api/zib_api.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: consumer BASE\n");
    return 2;
  }
  const std::string narrow = argv[1];
  const std::wstring base(narrow.begin(), narrow.end());
  {
    zib_api::Writer writer(base.c_str(), false);
    const char archive[] = "package bytes";
    if (!writer.addMorvaPackage("wood.mvpak", archive, sizeof archive)) return 1;
    if (!writer.addMorvaInstance("oak", "wood.mvpak", "roughness=0.5 roughness=0.5")) return 1;
    zib_api::MipDataArray mips;
    mips.push_back(zib_api::MipData(nullptr, 16));
    mips.push_back(zib_api::MipData(nullptr, 4));
    if (!writer.addTexture("oak_albedo", 7, 2, 2, zib_api::FormatRGBA8, mips, "oak", "wood.mvpak"))
      return 1;
  }
  {
    zib_api::Reader reader(base.c_str());
    char level[16];
    zib_api::TextureInfo info{};
    // The writer records level sizes only, so no level can be fetched.
    if (reader.getMipMap("oak_albedo", 2, 2, level, sizeof level)) return 1;
    if (reader.textureCount() != 1 || std::strcmp(reader.textureName(0), "oak_albedo") != 0 ||
        !reader.getTextureInfo("oak_albedo", info) || info.tag != 7 ||
        reader.levelSize("oak_albedo", 1) != 4) {
      return 1;
    }
  }
  const std::wstring stored = base + L"-levels";
  const unsigned char pixels[5] = {1, 2, 3, 4, 5};
  {
    zib_api::LevelCacheWriter writer(stored.c_str(), 1, true);
    zib_api::MipDataArray levels;
    levels.push_back(zib_api::MipData(pixels, 4));
    levels.push_back(zib_api::MipData(pixels + 4, 1));
    if (!writer.addTexture("tile", 0, 2, 2, zib_api::FormatR8, levels) || !writer.commit()) {
      return 1;
    }
  }
  zib_api::Reader reader(stored.c_str());
  char level[1] = {0};
  if (!reader.getMipLevel("tile", 1, level, 1) || level[0] != 5) return 1;
  std::printf("consumer ok: zib_api %s\n", ZIB_API_VERSION_STRING);
  return 0;
}
