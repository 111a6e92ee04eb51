// The service's one object: every request forwards to the device manager
// and turns the result into a string. It keeps no state of its own beyond
// where its event goes and the requests waiting for its worker.
//
// Requests that change state (SetProfile) run on the mediator's worker, one
// after another in the order they were posted; the status and capability
// queries are answered on the caller's thread from what the backend last
// committed, so they never wait behind a request.
//
// The requests come from strangers (any member of the group, on any number
// of connections), so the requests not yet answered are bounded: in number
// for each caller and in all, and in the text they hold. A request over a
// bound is refused at once and never queued.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "DeviceBackend.h"

namespace host {

// Requests not yet answered (waiting or at work): at most so many of one
// caller, so many in all, and so many bytes of text (as the mediator holds
// it, in wide characters) in all. A desktop program has one at a time.
constexpr size_t kMaxPendingPerCaller = 8;
constexpr size_t kMaxPending = 32;
constexpr size_t kMaxPendingTextBytes = 16u << 20;

class CServiceMediator {
public:
    using CapabilityChangeSink = std::function<void(const std::wstring& profile)>;
    using Done = std::function<void()>;

    // What became of a posted request.
    enum class Admission {
        Queued,
        CallerBusy,  // the caller has kMaxPendingPerCaller not yet answered
        Full,        // kMaxPending in all, or their text would pass its bound
    };

    explicit CServiceMediator(DeviceBackend& backend) : m_backend(backend) {}
    // Ends the worker (StopRequests).
    ~CServiceMediator();
    CServiceMediator(const CServiceMediator&) = delete;
    CServiceMediator& operator=(const CServiceMediator&) = delete;

    // Where OnCapabilityChange goes; set before requests arrive, and not
    // changed while the worker runs (StopRequests first).
    void SetCapabilityChangeSink(CapabilityChangeSink sink) { m_sink = std::move(sink); }

    // Queues the request of `caller` (a name for whoever sent it) for the
    // worker, which starts with the first one. There it is applied, then
    // OnCapabilityChange fires with the request text unchanged when its
    // funcid is 5, 7 or 8, then `done` runs; the request counts against the
    // bounds until `done` is about to run. A request over a bound is not
    // queued and `done` never runs.
    Admission PostProfile(const std::string& caller, std::wstring deviceId, std::wstring value, Done done);
    // PostProfile as the caller "" (the service itself), waiting until the
    // request is done; false, without waiting, when it was not queued.
    bool SetProfile(const std::wstring& deviceId, const std::wstring& value);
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
        std::string caller;
        std::wstring deviceId;
        std::wstring value;
        Done done;
        size_t TextBytes() const { return (deviceId.size() + value.size()) * sizeof(wchar_t); }
    };
    void Work();
    void Run(const Job& job);
    // The job no longer counts against the bounds; under m_mutex.
    void Settle(const Job& job);

    DeviceBackend& m_backend;
    CapabilityChangeSink m_sink;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    // Requests not yet answered, queued or at work: of each caller, in all,
    // and the bytes of their text.
    std::map<std::string, size_t> m_pendingOf;
    size_t m_pending = 0;
    size_t m_pendingTextBytes = 0;
    bool m_stopping = false;
    // Last: joined before the fields above go.
    std::thread m_worker;
};

}  // namespace host
