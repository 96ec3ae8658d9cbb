#pragma once
// The threads Camlink starts (managers, network service, RTSP clients) mark themselves, so that
// an export called on one of them from a callback can tell.
void CamlinkMarkOwnThread();
bool CamlinkOnOwnThread();
