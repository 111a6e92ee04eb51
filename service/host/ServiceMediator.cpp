#include "ServiceMediator.h"

#include <pthread.h>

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

CServiceMediator::Admission CServiceMediator::PostProfile(const std::string& caller, std::wstring deviceId,
                                                          std::wstring value, Done done) {
    Job job{caller, std::move(deviceId), std::move(value), std::move(done)};
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto of = m_pendingOf.find(caller);
    if (of != m_pendingOf.end() && of->second >= kMaxPendingPerCaller) return Admission::CallerBusy;
    if (m_pending >= kMaxPending || job.TextBytes() > kMaxPendingTextBytes - m_pendingTextBytes)
        return Admission::Full;
    ++m_pendingOf[caller];
    ++m_pending;
    m_pendingTextBytes += job.TextBytes();
    m_jobs.push_back(std::move(job));
    if (!m_worker.joinable()) {
        m_stopping = false;
        m_worker = std::thread([this] {
            pthread_setname_np(pthread_self(), "liro-mediator");
            Work();
        });
    }
    m_wake.notify_one();
    return Admission::Queued;
}

bool CServiceMediator::SetProfile(const std::wstring& deviceId, const std::wstring& value) {
    std::promise<void> applied;
    std::future<void> done = applied.get_future();
    if (PostProfile("", deviceId, value, [&applied] { applied.set_value(); }) != Admission::Queued) return false;
    done.wait();
    return true;
}

void CServiceMediator::Settle(const Job& job) {
    auto of = m_pendingOf.find(job.caller);
    if (of != m_pendingOf.end() && --of->second == 0) m_pendingOf.erase(of);
    --m_pending;
    m_pendingTextBytes -= job.TextBytes();
}

void CServiceMediator::StopRequests() {
    std::thread worker;
    std::deque<Job> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        dropped.swap(m_jobs);
        for (const Job& job : dropped) Settle(job);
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
    // Its caller may send the next one as soon as it has the answer.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Settle(job);
    }
    if (job.done) job.done();
}

std::wstring CServiceMediator::GetProfile(const std::wstring&) { return std::wstring(); }

std::wstring CServiceMediator::get_QueryAllDeviceStatus() { return m_backend.QueryAllDeviceStatus(); }

std::wstring CServiceMediator::get_QueryAllDeviceCap() { return m_backend.QueryAllDeviceCap(); }

}  // namespace host
