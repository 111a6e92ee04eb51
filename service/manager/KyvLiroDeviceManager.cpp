// Discovery, the lookup of controllers, the stop-and-redetect step and the
// dispatch of requests by funcid.
#include "KyvLiroDeviceManager.h"

#include "DeviceSyncExecuter.h"
#include "EffectGenerator.h"
#include "MusicAnalyzer.h"
#include "MusicEffectExecuter.h"
#include "TemporaryEffectExecuter.h"
#include "ThermalEffectExecuter.h"

KyvLiroDeviceManager* KyvLiroDeviceManager::Instance() { return nullptr; }

KyvLiroDeviceManager::KyvLiroDeviceManager(ManagerParts parts) : m_parts(std::move(parts)) {}

KyvLiroDeviceManager::~KyvLiroDeviceManager() { DestroyPass(); }

bool KyvLiroDeviceManager::SetProfile(const std::wstring&, const std::wstring&) { return true; }
void KyvLiroDeviceManager::StopAllAndRedetect() {}
bool KyvLiroDeviceManager::FindDevices() { return true; }
LiroController* KyvLiroDeviceManager::GetControllerByKey(const std::wstring&) const { return nullptr; }
void KyvLiroDeviceManager::RenumberSyncOrder() {}
void KyvLiroDeviceManager::ReadInGroupDevices(uint8_t*) {}
bool KyvLiroDeviceManager::ReadConnectedDevices() { return true; }
void KyvLiroDeviceManager::CreatePass() {}
void KyvLiroDeviceManager::DestroyPass() {}
