// Builds a small cache and opens it again through the installed library alone.
#include <zib_api/zib_api.h>

#include <cstdio>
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
  zib_api::Reader reader(base.c_str());
  char level[16];
  // The writer records level sizes only, so no level can be fetched.
  if (reader.getMipMap("oak_albedo", 2, 2, level, sizeof level)) return 1;
  std::printf("consumer ok: zib_api %s\n", ZIB_API_VERSION_STRING);
  return 0;
}
