// Arbitrary bytes as a QRF file: the index reader and the in-place repair must neither crash nor
// leave a file they changed with an index they cannot read back. A file whose damaged length has
// frames behind it is left as it is.
#include "RecordFileIndex.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {
int File() {
    static int fd = memfd_create("fuzz_qrf", 0);
    return fd;
}

bool Changed(int fd, const uint8_t* data, size_t size) {
    std::vector<uint8_t> now(size + 1);
    const ssize_t n = pread(fd, now.data(), now.size(), 0);
    return n != ssize_t(size) || memcmp(now.data(), data, size) != 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = File();
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
    FILE* f = fdopen(dup(fd), "rb+");
    if (!f) return 0;
    CRecordFileIndex first;
    const bool indexed = first.ReadIndex(f) == 1;
    CRecordFileIndex repaired;
    if (repaired.LoadOrRepair(f) && repaired.Count() > 0 && (indexed || Changed(fd, data, size))) {
        CRecordFileIndex again;
        if (again.ReadIndex(f) != 1 || again.Entries().size() != repaired.Entries().size()) abort();
        for (size_t i = 0; i < again.Count(); ++i) {
            if (again.Entries()[i].offset != repaired.Entries()[i].offset ||
                again.Entries()[i].time != repaired.Entries()[i].time) {
                abort();
            }
        }
    }
    uint64_t end = 0;
    CRecordFileIndex scan;
    scan.ScanFrames(f, &end);
    fclose(f);
    return 0;
}
