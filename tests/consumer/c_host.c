/* A C host of the installed library: writes a stored-level cache through the C entry
 * points and reads every level back. */
#include <stdio.h>
#include <string.h>

#include <zib_api/zib_api_c.h>

/* Exit status 0 means that all steps worked, 1 that a step failed, and 2 a wrong argument count. */
int main(int argc, char** argv) {
  const unsigned char level0[4] = {9, 8, 7, 6};
  const unsigned char level1[1] = {5};
  const void* levels[2] = {level0, level1};
  const unsigned int sizes[2] = {4, 1};
  zib_level_cache_writer* writer = NULL;
  zib_reader* reader = NULL;
  zib_texture_info info;
  unsigned char buffer[4];
  if (argc != 2) return 2;
  if (zib_level_cache_writer_open(argv[1], 1, 0, &writer) != ZIB_OK) return 1;
  if (zib_level_cache_writer_add_texture(writer, "tile", 3, 2, 2, 1, levels, sizes, 2) != ZIB_OK)
    return 1;
  /* The writer is closed before the reader opens the same base, and its status counts like any
     other. */
  if (zib_level_cache_writer_close(writer) != ZIB_OK) return 1;
  if (zib_reader_open(argv[1], &reader) != ZIB_OK) return 1;
  if (zib_reader_texture_count(reader) != 1 || strcmp(zib_reader_texture_name(reader, 0), "tile"))
    return 1;
  if (zib_reader_texture_info(reader, "tile", &info) != ZIB_OK || info.level_count != 2 ||
      info.tag != 3)
    return 1;
  if (zib_reader_get_mip_level(reader, "tile", 0, buffer, 4) != ZIB_OK ||
      memcmp(buffer, level0, 4) != 0)
    return 1;
  /* The size passed is the level's own, 1, not the buffer's 4. The buffer still starts with 9 from
     level 0, so finding 5 proves that this call wrote it. */
  if (zib_reader_get_mip_level(reader, "tile", 1, buffer, 1) != ZIB_OK || buffer[0] != 5) return 1;
  zib_reader_close(reader);
  printf("C host ok: zib_api %s\n", zib_version());
  return 0;
}
