// Profile application (the LED switch and apply requests) and the restore
// of LastProfile.xml.
#include "KyvLiroDeviceManager.h"

void KyvLiroDeviceManager::RestoreAll() {}
void KyvLiroDeviceManager::ApplyProfile(XmlElem, int) {}
void KyvLiroDeviceManager::ApplyGroup(XmlElem) {}
void KyvLiroDeviceManager::StartGroupEffect(int, XmlElem) {}
void KyvLiroDeviceManager::StartMainboardOnlyEffect(int, XmlElem) {}
void KyvLiroDeviceManager::StartMusicEffect(int, XmlElem) {}
void KyvLiroDeviceManager::StartThermalEffect(int, XmlElem) {}
void KyvLiroDeviceManager::ReadGroupEffect(XmlElem) {}
void KyvLiroDeviceManager::ReadGroupEffectFromProfile(XmlElem) {}
void KyvLiroDeviceManager::SetAllDeviceProfile(XmlDoc&) {}
void KyvLiroDeviceManager::GetBiosEnabled() {}
