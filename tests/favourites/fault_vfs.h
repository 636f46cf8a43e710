// An SQLite file layer for tests: passes everything to the real one, except that after a
// given number of writes to the database file (or its journal) the next write fails as on
// a full disk, or the process dies there as in a crash. Installed as the default layer,
// so the store under test uses it without knowing.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <cstring>

namespace tavlo::test::fault_vfs {

enum class Act { disk_full, die };

struct Plan {
  Act act = Act::disk_full;
  bool on_journal = false;  // count writes to the rollback journal instead of the database
  int writes_before = 0;    // writes that go through before the fault
  int exit_code = 77;       // Act::die
};

namespace detail {

struct File {
  sqlite3_file base;
  sqlite3_file* real;
  bool target;
};

inline sqlite3_vfs* real_vfs = nullptr;
inline sqlite3_vfs shim{};
inline Plan plan;
inline int writes = 0;

inline sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

inline int x_close(sqlite3_file* f) { return real_of(f)->pMethods->xClose(real_of(f)); }
inline int x_read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
  return real_of(f)->pMethods->xRead(real_of(f), b, n, o);
}
inline int x_write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
  if (reinterpret_cast<File*>(f)->target && writes++ >= plan.writes_before) {
    if (plan.act == Act::die) ::_exit(plan.exit_code);
    return SQLITE_FULL;
  }
  return real_of(f)->pMethods->xWrite(real_of(f), b, n, o);
}
inline int x_truncate(sqlite3_file* f, sqlite3_int64 s) { return real_of(f)->pMethods->xTruncate(real_of(f), s); }
inline int x_sync(sqlite3_file* f, int fl) { return real_of(f)->pMethods->xSync(real_of(f), fl); }
inline int x_file_size(sqlite3_file* f, sqlite3_int64* s) { return real_of(f)->pMethods->xFileSize(real_of(f), s); }
inline int x_lock(sqlite3_file* f, int l) { return real_of(f)->pMethods->xLock(real_of(f), l); }
inline int x_unlock(sqlite3_file* f, int l) { return real_of(f)->pMethods->xUnlock(real_of(f), l); }
inline int x_check_reserved(sqlite3_file* f, int* r) {
  return real_of(f)->pMethods->xCheckReservedLock(real_of(f), r);
}
inline int x_file_control(sqlite3_file* f, int op, void* a) {
  return real_of(f)->pMethods->xFileControl(real_of(f), op, a);
}
inline int x_sector_size(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
inline int x_device_chars(sqlite3_file* f) {
  return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f));
}

// Version 1 of the methods: no shared memory (the store never uses a write-ahead log) and
// no memory mapping.
inline const sqlite3_io_methods io = {1,       x_close,        x_read,           x_write,
                                      x_truncate, x_sync,     x_file_size,      x_lock,
                                      x_unlock,   x_check_reserved, x_file_control, x_sector_size,
                                      x_device_chars, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr};

inline int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
  auto* file = reinterpret_cast<File*>(f);
  file->base.pMethods = nullptr;
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  const int kind = plan.on_journal ? SQLITE_OPEN_MAIN_JOURNAL : SQLITE_OPEN_MAIN_DB;
  file->target = (flags & kind) != 0;
  const int rc = real_vfs->xOpen(real_vfs, name, file->real, flags, out);
  if (file->real->pMethods) file->base.pMethods = &io;
  return rc;
}

}  // namespace detail

// Makes the fault layer the default; every connection opened from here on goes through it.
inline void install(const Plan& p) {
  using namespace detail;
  if (!real_vfs) real_vfs = sqlite3_vfs_find(nullptr);
  plan = p;
  writes = 0;
  shim = {};
  shim.iVersion = 1;
  shim.szOsFile = int(sizeof(File)) + real_vfs->szOsFile;
  shim.mxPathname = real_vfs->mxPathname;
  shim.zName = "tavlo_fault_vfs";
  shim.pAppData = nullptr;
  shim.xOpen = x_open;
  shim.xDelete = [](sqlite3_vfs*, const char* n, int s) { return real_vfs->xDelete(real_vfs, n, s); };
  shim.xAccess = [](sqlite3_vfs*, const char* n, int fl, int* r) {
    return real_vfs->xAccess(real_vfs, n, fl, r);
  };
  shim.xFullPathname = [](sqlite3_vfs*, const char* n, int sz, char* out) {
    return real_vfs->xFullPathname(real_vfs, n, sz, out);
  };
  shim.xDlOpen = [](sqlite3_vfs*, const char* n) { return real_vfs->xDlOpen(real_vfs, n); };
  shim.xDlError = [](sqlite3_vfs*, int n, char* m) { real_vfs->xDlError(real_vfs, n, m); };
  shim.xDlSym = [](sqlite3_vfs*, void* h, const char* s) { return real_vfs->xDlSym(real_vfs, h, s); };
  shim.xDlClose = [](sqlite3_vfs*, void* h) { real_vfs->xDlClose(real_vfs, h); };
  shim.xRandomness = [](sqlite3_vfs*, int n, char* out) { return real_vfs->xRandomness(real_vfs, n, out); };
  shim.xSleep = [](sqlite3_vfs*, int us) { return real_vfs->xSleep(real_vfs, us); };
  shim.xCurrentTime = [](sqlite3_vfs*, double* t) { return real_vfs->xCurrentTime(real_vfs, t); };
  shim.xGetLastError = [](sqlite3_vfs*, int n, char* m) { return real_vfs->xGetLastError(real_vfs, n, m); };
  sqlite3_vfs_register(&shim, 1);
}

// The real layer is the default again.
inline void remove() {
  using namespace detail;
  sqlite3_vfs_unregister(&shim);
  if (real_vfs) sqlite3_vfs_register(real_vfs, 1);
}

// Writes to the target file so far.
inline int writes_seen() { return detail::writes; }

}  // namespace tavlo::test::fault_vfs
