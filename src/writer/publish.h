#ifndef ZIB_WRITER_PUBLISH_H
#define ZIB_WRITER_PUBLISH_H

#include <cstdint>
#include <string>
#include <vector>

#include "writer/write_failure.h"

namespace TextureCache {

struct CacheIndex;

// How every writer puts a cache in place, so that no reader ever pairs a header with data
// files it does not describe: the old header goes (durably) before any data file of the base
// is rewritten or replaced, and a new header appears only whole, by rename, once every data
// file it describes is on stable storage.

// Renames the finished file `temporary` over `target`. False, with `temporary` removed,
// when the rename fails.
bool putInPlace(const std::wstring& temporary, const std::wstring& target);

// Makes the renames and removals inside the folder of `path` durable. Best effort: some file
// systems cannot sync a folder, and the files are whole either way.
void syncFolderOf(const std::wstring& path);

// A name beside `target` that no other writer uses: `target`, a dot, a token unique to this
// process and call, and ".partial".
std::wstring temporaryPathFor(const std::wstring& target);

// Removes what writers killed at `basePath` left: regular files named as temporaryPathFor
// names the header's and the data files' temporaries there, and nothing else. Only for a
// writer holding the base's lock, whose own temporaries come after.
void removeLeftovers(const std::wstring& basePath);

// The files of the cache a writer replaces, taken out of the way before any of them is
// replaced: its header and then each data file are renamed aside, so that on Windows a file
// a Reader holds is found before anything is lost. When one cannot be moved, those moved go
// back and the old cache is whole again. Once the new files are in place, removeMoved()
// removes the old ones; until then the destructor puts them back.
class OldCache {
 public:
  // The files of the cache at the index's base: the header, data files below
  // `dataFileCount` and, with `andLarger`, those of an older, larger cache after them.
  OldCache(const CacheIndex& index, std::uint32_t dataFileCount, bool andLarger);
  ~OldCache();
  OldCache(const OldCache&) = delete;
  OldCache& operator=(const OldCache&) = delete;

  // None, or why the files stay where they are (then nothing was changed): InUse when one
  // cannot be moved (a Reader holds it), ForeignFile for a link or another file that is no
  // regular one at a cache file's name, HeaderStays when a status cannot be read.
  WriteFailure moveAside();
  // The file a refusal concerns.
  const std::wstring& refusedPath() const { return refused; }
  // The old files go for good.
  void removeMoved();

 private:
  struct Moved {
    std::wstring from;
    std::wstring aside;
  };
  bool moveOne(const std::wstring& path);
  void moveBack();

  const CacheIndex& index;
  const std::uint32_t count;
  const bool larger;
  std::vector<Moved> moved;
  std::wstring refused;
};

}  // namespace TextureCache

#endif  // ZIB_WRITER_PUBLISH_H
