#pragma once
// The global JYRH session managers, built when the library is loaded and destroyed when it is
// unloaded (in the reverse order), and the dispatch of a device handle to them.
class CServer;
class CCMDServer;
class CCMDServer4G;

CCMDServer& TheCMDServer();
CCMDServer4G& TheCMDServer4G();

// The ONVIF manager (base 20000, same slot layout), registered by it when it is built; null until
// then.
CServer* OnvifManager();
void RegisterOnvifManager(CServer* manager);

// The JYRH manager of a device handle (0..999 direct, 10000..10999 4G) and its slot; null for any
// other handle.
CServer* JyrhManagerOf(int deviceHandle, int* slot);
