#pragma once
// The global JYRH session managers, built when the library is loaded and destroyed when it is
// unloaded (in the reverse order), and the dispatch of a device handle to them.
class CServer;
class CCMDServer;
class CCMDServer4G;
class CClient_Onvif_Mgr;

CCMDServer& TheCMDServer();
CCMDServer4G& TheCMDServer4G();
// The ONVIF manager, built after the JYRH ones (camlink.ini read) and registered as OnvifManager().
CClient_Onvif_Mgr& TheOnvifManager();

// The manager that ONVIF streams report to (base 20000, same slot layout): the global ONVIF
// manager unless another was registered.
CServer* OnvifManager();
void RegisterOnvifManager(CServer* manager);

// The JYRH manager of a device handle (0..999 direct, 10000..10999 4G) and its slot; null for any
// other handle.
CServer* JyrhManagerOf(int deviceHandle, int* slot);
