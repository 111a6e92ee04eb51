#include "ServiceMediator.h"

#include "XmlHelper.h"

namespace host {

bool CServiceMediator::ReadFuncId(const std::wstring& request, int* funcId) {
    XmlDoc doc;
    if (!doc.Parse(request)) return false;
    XmlElem root = doc.GetRoot();
    if (!root.IsValid()) return false;
    XmlElem func = root.FindChild("funcid");
    return func.IsValid() && func.GetInt(*funcId);
}

void CServiceMediator::SetProfile(const std::wstring& deviceId, const std::wstring& value) {
    m_backend.SetProfile(deviceId, value);
    int funcId = 0;
    if (!ReadFuncId(value, &funcId)) return;
    if ((funcId == 5 || funcId == 7 || funcId == 8) && m_sink) m_sink(value);
}

std::wstring CServiceMediator::GetProfile(const std::wstring&) { return std::wstring(); }

std::wstring CServiceMediator::get_QueryAllDeviceStatus() { return m_backend.QueryAllDeviceStatus(); }

std::wstring CServiceMediator::get_QueryAllDeviceCap() { return m_backend.QueryAllDeviceCap(); }

}  // namespace host
