// A dependency of a test plug-in, lying in the plug-in's own folder.
extern "C" __attribute__((visibility("default"))) const char* RealPlayHelperName() {
    return "beside the plug-in";
}
