#pragma once
// The plug-in path table: vendor type code to the plug-in library's path below the host's folder.

// "plugin/vendorNN/libRealPlayNN.so" for the codes 1 to 12; NULL for any other.
const char* VendorPluginPath(int vendorType);
