// The service's one object: every request forwards to the device manager
// and turns the result into a string. It keeps no state of its own beyond
// where its event goes and the requests waiting for its worker.
//
// Requests that change state (SetProfile) run on the mediator's worker, one
// after another in the order they were posted; the status and capability
// queries are answered on the caller's thread from what the backend last
// committed, so they never wait behind a request.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "DeviceBackend.h"

namespace host {

class CServiceMediator {
public:
    using CapabilityChangeSink = std::function<void(const std::wstring& profile)>;
    using Done = std::function<void()>;

    explicit CServiceMediator(DeviceBackend& backend) : m_backend(backend) {}
    // Ends the worker (StopRequests).
    ~CServiceMediator();
    CServiceMediator(const CServiceMediator&) = delete;
    CServiceMediator& operator=(const CServiceMediator&) = delete;

    // Where OnCapabilityChange goes; set before requests arrive, and not
    // changed while the worker runs (StopRequests first).
    void SetCapabilityChangeSink(CapabilityChangeSink sink) { m_sink = std::move(sink); }

    // Queues the request for the worker, which starts with the first one.
    // There it is applied, then OnCapabilityChange fires with the request
    // text unchanged when its funcid is 5, 7 or 8, then `done` runs.
    void PostProfile(std::wstring deviceId, std::wstring value, Done done);
    // PostProfile, waiting until the request is done.
    void SetProfile(const std::wstring& deviceId, const std::wstring& value);
    // No document: always the empty string.
    std::wstring GetProfile(const std::wstring& deviceId);
    std::wstring get_QueryAllDeviceStatus();
    std::wstring get_QueryAllDeviceCap();

    // Ends the worker once the request at work is done; the requests still
    // queued are dropped, their `done` never runs. A later PostProfile
    // starts the worker again.
    void StopRequests();

    // The funcid of a request document; false without a root, a funcid
    // element or its integer text.
    static bool ReadFuncId(const std::wstring& request, int* funcId);

private:
    struct Job {
        std::wstring deviceId;
        std::wstring value;
        Done done;
    };
    void Work();
    void Run(const Job& job);

    DeviceBackend& m_backend;
    CapabilityChangeSink m_sink;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    // Last: joined before the fields above go.
    std::thread m_worker;
};

}  // namespace host
