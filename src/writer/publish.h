#ifndef ZIB_WRITER_PUBLISH_H
#define ZIB_WRITER_PUBLISH_H

#include <string>

namespace TextureCache {

// How every writer puts a cache in place, so that no reader ever pairs a header with data
// files it does not describe: the old header goes (durably) before any data file of the base
// is rewritten or replaced, and a new header appears only whole, by rename, once every data
// file it describes is on stable storage.

// Removes the header at headerPath and syncs its folder. True when no header is there now;
// false when it may still be (then no data file may be touched).
bool removeStaleHeader(const std::wstring& headerPath);

// Renames the finished file `temporary` over `target`. False, with `temporary` removed,
// when the rename fails.
bool putInPlace(const std::wstring& temporary, const std::wstring& target);

// Makes the renames and removals inside the folder of `path` durable. Best effort: some file
// systems cannot sync a folder, and the files are whole either way.
void syncFolderOf(const std::wstring& path);

// A name beside `target` that no other writer uses: `target`, a dot, a token unique to this
// process and call, and ".partial".
std::wstring temporaryPathFor(const std::wstring& target);

}  // namespace TextureCache

#endif  // ZIB_WRITER_PUBLISH_H
