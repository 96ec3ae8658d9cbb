#pragma once
// What a vendor's real-play plug-in library offers: the object it makes, and its two exports.
//
//   extern "C" IVendorPlugin* CreatePlugin(void);   a new object
//   extern "C" void DestroyPlugin(IVendorPlugin*);  deletes an object of this library
//
// The object's first four operations are the host's business; Devbridge calls only the fifth,
// GetVendorType, which names the vendor type code the object was made for. Objects are deleted
// by their own library, never through this interface.

class IVendorPlugin {
public:
    virtual int Login(const char* address, int port, const char* user, const char* password) = 0;
    virtual int Logout() = 0;
    virtual int StartRealPlay(int channel, void* window) = 0;
    virtual int StopRealPlay() = 0;
    virtual int GetVendorType() = 0;

protected:
    ~IVendorPlugin() = default;
};

extern "C" {
typedef IVendorPlugin* (*CreatePluginFn)(void);
typedef void (*DestroyPluginFn)(IVendorPlugin* plugin);
}
