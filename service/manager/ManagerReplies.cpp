// The capability and status replies, the status document that is also
// stored as LastProfile.xml, and the default profile.
#include "KyvLiroDeviceManager.h"

bool KyvLiroDeviceManager::QueryAllDeviceCap(std::wstring&) { return true; }
bool KyvLiroDeviceManager::QueryAllDeviceStatus(std::wstring&) { return true; }
bool KyvLiroDeviceManager::GetProfileText(std::wstring&) { return true; }
void KyvLiroDeviceManager::GetProfile(XmlDoc&) {}
void KyvLiroDeviceManager::GetProfileFromDefaultECState(XmlDoc&) {}
void KyvLiroDeviceManager::GetDefaultStateForProfile() {}
void KyvLiroDeviceManager::SetToDefaultECState() {}
void KyvLiroDeviceManager::WriteHeader(XmlElem) {}
void KyvLiroDeviceManager::WriteConnectedDevices(XmlElem) {}
void KyvLiroDeviceManager::WriteInGroupDevices(XmlElem) {}
void KyvLiroDeviceManager::WriteGroupStatus(XmlElem) {}
void KyvLiroDeviceManager::WriteDefaultGroupStatus(XmlElem) {}
void KyvLiroDeviceManager::WriteGroupEffect(XmlElem) {}
