#include <zib_api/zib_api.h>

namespace zib_api {

MipData::MipData(const void* data, unsigned int size) : bytes(data), byteCount(size) {}

const void* MipData::data() const { return bytes; }

unsigned int MipData::size() const { return byteCount; }

MipData& MipData::operator=(const MipData& other) {
  bytes = other.bytes;
  byteCount = other.byteCount;
  return *this;
}

// 64 slots, then the count as a word of its own.
struct MipDataArray::Storage {
  static constexpr unsigned int kCapacity = 64;
  MipData entries[kCapacity];
  unsigned int count = 0;
};

MipDataArray::MipDataArray() : storage(new Storage) {}

MipDataArray::MipDataArray(const MipDataArray& other) : storage(new Storage(*other.storage)) {}

MipDataArray::~MipDataArray() { delete storage; }

bool MipDataArray::push_back(const MipData& mip) {
  if (storage->count == Storage::kCapacity) return false;
  storage->entries[storage->count++] = mip;
  return true;
}

unsigned int MipDataArray::size() const { return storage->count; }

const MipData& MipDataArray::operator[](unsigned int index) const {
  return storage->entries[index];
}

void MipDataArray::clear() { storage->count = 0; }

// Copies into this array's own block: two arrays never share one.
MipDataArray& MipDataArray::operator=(const MipDataArray& other) {
  if (this != &other) *storage = *other.storage;
  return *this;
}

}  // namespace zib_api
