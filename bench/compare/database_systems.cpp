// The embedded stores a host could keep levels in instead, each used the fastest fair way:
// SQLite read-only and immutable over a memory map, reading with sqlite3_blob_read into the
// caller's buffer; LMDB read-only over its map, one read transaction per thread for a whole
// run, copying from the map into the caller's buffer.
#include <lmdb.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>

#include "systems.h"

namespace zib_bench {
namespace {

std::uint32_t keyOf(const Request& request) { return request.texture * 64 + request.level; }

// Every level of the cache, in texture and level order, with its bytes.
template <typename Visit>
bool forEachLevel(const GeneratedCache& cache, Visit visit) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t t = 0; t < cache.shape().textureCount; ++t) {
    for (std::uint32_t l = 0; l < cache.levelCount(); ++l) {
      bytes.resize(cache.levelSize(l));
      fillLevel(t, l, cache.levelDimension(l), cache.shape().bytesPerPixel, bytes);
      if (!visit(keyOf(Request{t, l}), bytes)) return false;
    }
  }
  return true;
}

bool fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  return false;
}

class SqliteSystem final : public System {
 public:
  SqliteSystem(const GeneratedCache& generated, const std::filesystem::path& folder)
      : cache(generated), path(folder / "levels.sqlite") {
    if (!std::filesystem::exists(path)) create();
  }
  std::string name() const override { return "SQLite"; }
  std::unique_ptr<Fetcher> fetcher() override { return std::make_unique<SqliteFetcher>(*this); }

 private:
  class SqliteFetcher final : public Fetcher {
   public:
    explicit SqliteFetcher(SqliteSystem& owner) : system(owner) {
      const std::string uri = "file:" + system.path.string() + "?immutable=1";
      if (sqlite3_open_v2(uri.c_str(), &db,
                          SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                          nullptr) != SQLITE_OK) {
        fail("sqlite open", sqlite3_errmsg(db));
        return;
      }
      sqlite3_exec(db, "PRAGMA mmap_size=4294967296", nullptr, nullptr, nullptr);
    }
    ~SqliteFetcher() override {
      if (blob != nullptr) sqlite3_blob_close(blob);
      sqlite3_close(db);
    }
    SqliteFetcher(const SqliteFetcher&) = delete;
    SqliteFetcher& operator=(const SqliteFetcher&) = delete;

    bool fetch(const Request& request, std::uint8_t* buffer) override {
      const sqlite3_int64 row = keyOf(request);
      // Moving an open blob handle to another row skips preparing a statement each time.
      if (blob == nullptr) {
        if (sqlite3_blob_open(db, "main", "levels", "bytes", row, 0, &blob) != SQLITE_OK) {
          blob = nullptr;
          return false;
        }
      } else if (sqlite3_blob_reopen(blob, row) != SQLITE_OK) {
        return false;
      }
      const int size = static_cast<int>(system.cache.levelSize(request.level));
      return sqlite3_blob_bytes(blob) == size &&
             sqlite3_blob_read(blob, buffer, size, 0) == SQLITE_OK;
    }

   private:
    SqliteSystem& system;
    sqlite3* db = nullptr;
    sqlite3_blob* blob = nullptr;
  };

  void create() {
    const std::filesystem::path partial = path.string() + ".partial";
    std::filesystem::remove(partial);
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(partial.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db,
                           "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                           "CREATE TABLE levels(id INTEGER PRIMARY KEY, bytes BLOB NOT NULL);"
                           "BEGIN;",
                           nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* insert = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO levels VALUES(?, ?)", -1, &insert, nullptr) ==
                   SQLITE_OK;
    ok = ok && forEachLevel(cache, [&](std::uint32_t key, const std::vector<std::uint8_t>& b) {
           sqlite3_bind_int64(insert, 1, key);
           sqlite3_bind_blob(insert, 2, b.data(), static_cast<int>(b.size()), SQLITE_STATIC);
           const bool done = sqlite3_step(insert) == SQLITE_DONE;
           sqlite3_reset(insert);
           return done;
         });
    sqlite3_finalize(insert);
    ok = ok && sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) fail("sqlite create", sqlite3_errmsg(db));
    sqlite3_close(db);
    if (ok) std::filesystem::rename(partial, path);
  }

  const GeneratedCache& cache;
  const std::filesystem::path path;
};

class LmdbSystem final : public System {
 public:
  LmdbSystem(const GeneratedCache& generated, const std::filesystem::path& folder)
      : cache(generated), path(folder / "levels.lmdb") {
    if (!std::filesystem::exists(path)) create();
    if (mdb_env_create(&env) != 0 || mdb_env_set_mapsize(env, kMapSize) != 0 ||
        mdb_env_open(env, path.c_str(), MDB_RDONLY | MDB_NOSUBDIR | MDB_NOTLS | MDB_NOLOCK, 0644) !=
            0) {
      fail("lmdb open", path.string());
      return;
    }
    MDB_txn* txn = nullptr;
    if (mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn) == 0 &&
        mdb_dbi_open(txn, nullptr, MDB_INTEGERKEY, &dbi) == 0) {
      opened = true;
    }
    if (txn != nullptr) mdb_txn_abort(txn);
  }
  ~LmdbSystem() override {
    if (env != nullptr) mdb_env_close(env);
  }
  LmdbSystem(const LmdbSystem&) = delete;
  LmdbSystem& operator=(const LmdbSystem&) = delete;

  std::string name() const override { return "LMDB"; }
  std::unique_ptr<Fetcher> fetcher() override { return std::make_unique<LmdbFetcher>(*this); }

 private:
  static constexpr std::size_t kMapSize = std::size_t{4} << 30;

  class LmdbFetcher final : public Fetcher {
   public:
    explicit LmdbFetcher(LmdbSystem& owner) : system(owner) {
      if (system.opened) mdb_txn_begin(system.env, nullptr, MDB_RDONLY, &txn);
    }
    ~LmdbFetcher() override {
      if (txn != nullptr) mdb_txn_abort(txn);
    }
    LmdbFetcher(const LmdbFetcher&) = delete;
    LmdbFetcher& operator=(const LmdbFetcher&) = delete;

    bool fetch(const Request& request, std::uint8_t* buffer) override {
      unsigned int id = keyOf(request);
      MDB_val key{sizeof id, &id};
      MDB_val value{};
      if (txn == nullptr || mdb_get(txn, system.dbi, &key, &value) != 0 ||
          value.mv_size != system.cache.levelSize(request.level)) {
        return false;
      }
      std::memcpy(buffer, value.mv_data, value.mv_size);
      return true;
    }

   private:
    LmdbSystem& system;
    MDB_txn* txn = nullptr;
  };

  void create() {
    const std::filesystem::path partial = path.string() + ".partial";
    std::filesystem::remove(partial);
    std::filesystem::remove(partial.string() + "-lock");
    MDB_env* writer = nullptr;
    MDB_txn* txn = nullptr;
    MDB_dbi table = 0;
    bool ok = mdb_env_create(&writer) == 0 && mdb_env_set_mapsize(writer, kMapSize) == 0 &&
              mdb_env_open(writer, partial.c_str(), MDB_NOSUBDIR, 0644) == 0 &&
              mdb_txn_begin(writer, nullptr, 0, &txn) == 0 &&
              mdb_dbi_open(txn, nullptr, MDB_INTEGERKEY | MDB_CREATE, &table) == 0;
    ok = ok && forEachLevel(cache, [&](std::uint32_t key, const std::vector<std::uint8_t>& b) {
           unsigned int id = key;
           MDB_val k{sizeof id, &id};
           MDB_val v{b.size(), const_cast<std::uint8_t*>(b.data())};
           return mdb_put(txn, table, &k, &v, 0) == 0;
         });
    if (ok) {
      ok = mdb_txn_commit(txn) == 0;  // frees the transaction either way
      txn = nullptr;
    }
    if (txn != nullptr) mdb_txn_abort(txn);
    if (!ok) fail("lmdb create", partial.string());
    if (writer != nullptr) mdb_env_close(writer);
    std::filesystem::remove(partial.string() + "-lock");
    if (ok) std::filesystem::rename(partial, path);
  }

  const GeneratedCache& cache;
  const std::filesystem::path path;
  MDB_env* env = nullptr;
  MDB_dbi dbi = 0;
  bool opened = false;
};

}  // namespace

std::unique_ptr<System> makeSqliteSystem(const GeneratedCache& cache,
                                         const std::filesystem::path& folder) {
  return std::make_unique<SqliteSystem>(cache, folder);
}

std::unique_ptr<System> makeLmdbSystem(const GeneratedCache& cache,
                                       const std::filesystem::path& folder) {
  return std::make_unique<LmdbSystem>(cache, folder);
}

}  // namespace zib_bench
