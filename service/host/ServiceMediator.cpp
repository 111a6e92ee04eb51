#include "ServiceMediator.h"

#include <future>

#include "XmlHelper.h"

namespace host {

CServiceMediator::~CServiceMediator() { StopRequests(); }

bool CServiceMediator::ReadFuncId(const std::wstring& request, int* funcId) {
    XmlDoc doc;
    if (!doc.Parse(request)) return false;
    XmlElem root = doc.GetRoot();
    if (!root.IsValid()) return false;
    XmlElem func = root.FindChild("funcid");
    return func.IsValid() && func.GetInt(*funcId);
}

void CServiceMediator::PostProfile(std::wstring deviceId, std::wstring value, Done done) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.push_back({std::move(deviceId), std::move(value), std::move(done)});
    if (!m_worker.joinable()) {
        m_stopping = false;
        m_worker = std::thread([this] { Work(); });
    }
    m_wake.notify_one();
}

void CServiceMediator::SetProfile(const std::wstring& deviceId, const std::wstring& value) {
    std::promise<void> applied;
    std::future<void> done = applied.get_future();
    PostProfile(deviceId, value, [&applied] { applied.set_value(); });
    done.wait();
}

void CServiceMediator::StopRequests() {
    std::thread worker;
    std::deque<Job> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        dropped.swap(m_jobs);
        worker.swap(m_worker);
    }
    m_wake.notify_one();
    if (worker.joinable()) worker.join();
}

void CServiceMediator::Work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        Run(job);
    }
}

void CServiceMediator::Run(const Job& job) {
    m_backend.SetProfile(job.deviceId, job.value);
    int funcId = 0;
    if (ReadFuncId(job.value, &funcId) && (funcId == 5 || funcId == 7 || funcId == 8) && m_sink) m_sink(job.value);
    if (job.done) job.done();
}

std::wstring CServiceMediator::GetProfile(const std::wstring&) { return std::wstring(); }

std::wstring CServiceMediator::get_QueryAllDeviceStatus() { return m_backend.QueryAllDeviceStatus(); }

std::wstring CServiceMediator::get_QueryAllDeviceCap() { return m_backend.QueryAllDeviceCap(); }

}  // namespace host
