// OpenCV runs its parallel loops on TBB, and its codecs bring GDAL in: neither is built for the
// thread sanitizer, which takes their own synchronisation for races and lock inversions. The
// dynamic loader's TLS blocks of exiting threads (FFTW's workers, the SDK's threads, in a process
// that loads libraries at run time) are handed between threads out of its sight as well. Our code
// stays checked.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "called_from_lib:libtbb.so.12\n"
           "deadlock:libgdal.so.32\n"
           "race:_dl_deallocate_tls\n";
}
