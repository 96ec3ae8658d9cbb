#pragma once
// Devbridge: hands a server-side host the real-play plug-in objects of camera vendors by vendor
// type code. The plug-in of code n (1 to 12) is the library
//
//   <folder of the host's executable>/plugin/vendorNN/libRealPlayNN.so   (NN: n in two digits)
//
// loaded by that absolute path; its own dependencies are found through its run path. Each object
// holds one load of its library: DestroyRealPlayPlugin lets the library delete the object and
// gives that load back. Failures print their message on standard output and give NULL.
#if defined(DEVBRIDGE_EXPORTS)
#define DEVBRIDGE_API __attribute__((visibility("default")))
#else
#define DEVBRIDGE_API
#endif

#ifdef __cplusplus
class IVendorPlugin;
extern "C" {
#else
typedef struct IVendorPlugin IVendorPlugin;
#endif

/* A new object of the vendor's plug-in; NULL for a code without a plug-in, a library that cannot
 * be loaded or lacks an export, or a plug-in that made no object. */
DEVBRIDGE_API IVendorPlugin* CreateRealPlayPlugin(int vendorType);
/* NULL, and an object of a code with no object outstanding, are passed over. */
DEVBRIDGE_API void DestroyRealPlayPlugin(IVendorPlugin* plugin);

#ifdef __cplusplus
}
#endif
