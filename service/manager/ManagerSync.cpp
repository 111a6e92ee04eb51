// The sync group (alignment), reset, refresh and the direct LED requests
// of the strip calibration.
#include "KyvLiroDeviceManager.h"

void KyvLiroDeviceManager::SetDeviceAlignment(XmlElem) {}
bool KyvLiroDeviceManager::RemoveSyncDevices(XmlElem) { return true; }
void KyvLiroDeviceManager::ResetAll() {}
void KyvLiroDeviceManager::AddSyncDevices(int) {}
void KyvLiroDeviceManager::DropSyncDevice(int) {}
void KyvLiroDeviceManager::UpdateLastProfile(const std::wstring&) {}
void KyvLiroDeviceManager::UpdateLastProfileDevices(const std::wstring&) {}
void KyvLiroDeviceManager::RefreshDevices() {}
void KyvLiroDeviceManager::SetSingleLedColor(XmlElem) {}
void KyvLiroDeviceManager::SetStripRgbOrder(XmlElem) {}
void KyvLiroDeviceManager::RebuildSyncExecuters() {}
