/*
 * Carries commands and queries to the GPU server through one shared block and two events, and
 * tracks whether a server answers. ExecuteFunction and QueryFunction hand a writer and a reader to
 * Request, which runs them around Exchange under the request lock. An exchange that is not
 * completed in time sets m_linkDown; SetDown then wakes the prober thread and tells the
 * subscribers. Probe sends its own query through the same Exchange until a reply clears the flag.
 * Whoever changes m_linkDown calls SetDown afterwards, without the request lock.
 */
#include "GPUSurrogate.h"

#include <pthread.h>

#include <atomic>
#include <vector>

#include "GpuLink.h"
#include "log/Log.h"

namespace {

std::mutex g_instanceMutex;
std::atomic<GPUSurrogate*> g_instance{nullptr};


}  // namespace

GPUSurrogate& GPUSurrogate::Instance() {
    plat::LogWrite(L"In GPUSurrogate::Instance().\n");
    GPUSurrogate* client = g_instance.load();
    if (!client) {
        std::lock_guard<std::mutex> l(g_instanceMutex);
        // Another thread may have made the client between the first load and the lock; without
        // this second load both would create one.
        client = g_instance.load();
        if (!client) {
            client = new GPUSurrogate;
            g_instance.store(client);
        }
    }
    plat::LogWrite(L"Out GPUSurrogate::Instance().\n");
    return *client;
}

GPUSurrogate::GPUSurrogate(Timing timing) : m_timing(timing) {
    plat::LogWrite(L"In GPUSurrogate::GPUSurrogate().\n");
    // The block is used alike whichever of the two calls succeeds. If neither does, no events are
    // made and m_valid stays false, so ExecuteFunction and QueryFunction return at once.
    bool mapped = m_sm.Create(gpulink::kBlockNameW, gpulink::kBlockSize, false);
    if (!mapped) {
        plat::LogWrite(L"--- m_sm->Create() failed!\n");
        mapped = m_sm.Open(gpulink::kBlockNameW, gpulink::kBlockSize, false);
        if (!mapped) plat::LogWrite(L"--- m_sm->Open() failed!\n");
    }
    if (mapped) {
        plat::LogWrite(L"--- Creating event objects.\n");
        const bool events = InitEventObjects();
        plat::LogWrite(events ? L"--- Event objects created.\n" : L"--- Event objects are NOT created.\n");
        m_valid = events;
    }
    plat::LogWrite(L"Out GPUSurrogate::GPUSurrogate().\n");
}

bool GPUSurrogate::InitEventObjects() {
    plat::LogWrite(L"In GPUSurrogate::InitEventObjects()\n");
    bool ok = false;
    if (!gpulink::CreateLinkEvent(m_dataReadyEvent, gpulink::kDataReadyEvent)) {
        plat::LogWrite(L"--- Failed to create dataReady event !\n");
        plat::LogPrintf("--- GetLastError() = %d\n", m_dataReadyEvent.LastError());
    } else if (!gpulink::CreateLinkEvent(m_dataReadEvent, gpulink::kDataReadEvent)) {
        plat::LogWrite(L"--- Failed to create dataRead event !\n");
        plat::LogPrintf("--- GetLastError() = %d\n", m_dataReadEvent.LastError());
        m_dataReadyEvent.Close();
    } else {
        plat::LogWrite(L"--- Events created.\n");
        ok = true;
    }
    plat::LogWrite(L"Out InitEventObjects()\n");
    return ok;
}

// The lines of a request, as those of the server, would come with every
// frame of an effect: they are written while the debug switch is on.
void GPUSurrogate::LogRequest(const char* prefix) {
    const uint8_t* b = m_sm.GetData();
    plat::LogDebugPrintf("%s--- data length = %u\n", prefix, b[0]);
    plat::LogDebugPrintf("--- funcId = %u\n", b[1]);
}

template <class Write>
bool GPUSurrogate::Exchange(Write write) {
    if (m_awaitingLateCompletion) {
        m_awaitingLateCompletion = false;
        if (m_dataReadEvent.Wait(m_timing.lateCompletionWaitMs) != plat::WaitResult::Signalled)
            plat::LogWrite(L"--- The last request was never completed.\n");
    }
    // Both resets come before the new signal: a completion left set would end the wait below at
    // once, and old bytes would be read as the new reply.
    m_dataReadyEvent.Reset();
    m_dataReadEvent.Reset();
    // The block is filled before the signal, since the server may read it as soon as the event is
    // set.
    write(m_sm.GetData());
    plat::LogDebugWrite(L"--- SetEvent(m_dataReadyEvent)");
    m_dataReadyEvent.Set();
    if (m_dataReadEvent.Wait(m_timing.replyWaitMs) == plat::WaitResult::Signalled) return true;
    // Taking the signal back withdraws a request that the server has not
    // seen; if it is gone, the server is busy with it.
    if (m_dataReadyEvent.Wait(0) == plat::WaitResult::Signalled) {
        plat::LogWrite(L"--- No reply: the request is withdrawn.\n");
    } else {
        plat::LogWrite(L"--- No reply in time: the request is being served late.\n");
        m_awaitingLateCompletion = true;
    }
    return false;
}

template <class Write, class Read>
bool GPUSurrogate::Request(Write write, Read read) {
    if (m_linkDown.load()) return false;
    {
        std::lock_guard<std::mutex> l(m_requestLock);
        // A caller that was queued on the lock while another request failed ends here instead of
        // waiting out a time limit of its own.
        if (m_linkDown.load()) return false;
        if (Exchange(write)) {
            read(m_sm.GetData());
            return true;
        }
        // Down before the lock is let go: a request that waits for it
        // fails at once.
        if (m_linkDown.exchange(true)) return false;
    }
    plat::LogWrite(L"--- The link is down until a GPU server answers.\n");
    SetDown(true);
    return false;
}

void GPUSurrogate::MarkDown() {
    // Only the call that turns the flag from up to down goes on, so one change is told once. The
    // request lock is not taken: an exchange already running continues and may still succeed.
    if (m_linkDown.exchange(true)) return;
    plat::LogWrite(L"--- The link is taken down until a GPU server answers.\n");
    SetDown(true);
}

// Acts on a change that its caller has already made to m_linkDown. The first change to down starts
// the prober thread, so a link that never fails has none.
void GPUSurrogate::SetDown(bool down) {
    if (down) {
        std::call_once(m_proberStarted, [this] { m_prober = std::thread([this] {
            pthread_setname_np(pthread_self(), "liro-gpu-probe");
            Probe();
        }); });
        m_probeWake.Set();
    }
    std::vector<std::shared_ptr<Subscriber>> subscribers;
    {
        // The copied pointers keep an entry alive if Unsubscribe removes it from the map before
        // its turn comes; its live flag then stops the call.
        std::lock_guard<std::mutex> l(m_subscriberLock);
        for (const auto& entry : m_subscribers)
            if (!down || entry.second->toldDown) subscribers.push_back(entry.second);
    }
    for (const auto& s : subscribers) {
        std::lock_guard<std::mutex> l(s->calling);
        if (s->live) s->changed(!down);
    }
}

int GPUSurrogate::Subscribe(std::function<void(bool up)> changed, Changes which) {
    auto s = std::make_shared<Subscriber>();
    s->changed = std::move(changed);
    s->toldDown = which == Changes::UpAndDown;
    std::lock_guard<std::mutex> l(m_subscriberLock);
    const int id = m_nextSubscriber++;
    m_subscribers.emplace(id, std::move(s));
    return id;
}

void GPUSurrogate::Unsubscribe(int id) {
    std::shared_ptr<Subscriber> s;
    {
        std::lock_guard<std::mutex> l(m_subscriberLock);
        auto it = m_subscribers.find(id);
        if (it == m_subscribers.end()) return;
        s = std::move(it->second);
        m_subscribers.erase(it);
    }
    // Waits for a running callback to return. A callback must therefore not unsubscribe itself: it
    // would wait for a mutex that its own thread holds.
    std::lock_guard<std::mutex> l(s->calling);
    s->live = false;
}

void GPUSurrogate::Probe() {
    while (!m_ending.load()) {
        if (!m_linkDown.load()) {
            m_probeWake.Wait(plat::kInfinite);
            continue;
        }
        // A pause first: the server has just failed a request. (The wake
        // that brought the prober here, or one that came before it waited,
        // does not cut it short; the end does.)
        m_probeWake.Reset();
        // The destructor stores m_ending before it sets the wake, so if the reset above swallowed
        // that wake, this check still sees the end.
        if (m_ending.load()) return;
        m_probeWake.Wait(m_timing.probePauseMs);
        if (m_ending.load()) return;
        bool answered = false;
        {
            std::lock_guard<std::mutex> l(m_requestLock);
            if (m_ending.load()) return;
            // The query leaves [1, 7] in the block and a reply puts [2, 7, value] there, so a
            // length of at least 2 tells an answer from the request itself.
            answered = Exchange([](uint8_t* b) {
                b[0] = 1;
                b[1] = QueryDeviceCount;
            }) && m_sm.GetData()[1] == QueryDeviceCount && m_sm.GetData()[0] >= 2;
            if (answered) m_linkDown.store(false);
        }
        if (answered) {
            plat::LogWrite(L"--- A GPU server answers: the link is up.\n");
            SetDown(false);
        }
    }
}

GPUSurrogate::~GPUSurrogate() {
    m_ending.store(true);
    m_probeWake.Set();
    if (m_prober.joinable()) m_prober.join();
}

void GPUSurrogate::ExecuteFunction(uint8_t functionId, const uint8_t* data, uint32_t length) {
    if (!m_valid) return;
    plat::LogDebugWrite(L"In GPUSurrogate::ExecuteFunction().\n");
    if (length > gpulink::kMaxPayload || (length > 0 && !data)) {
        plat::LogPrintf("--- payload of %u bytes refused\n", length);
        plat::LogDebugWrite(L"Out GPUSurrogate::ExecuteFunction().\n");
        return;
    }
    Request(
        [&](uint8_t* b) {
            // A payload of 3 bytes gives [4, id, d0, d1, d2]. The longest, 254 bytes, gives a
            // length byte of 255 and ends at the block's last byte, index 255.
            b[0] = static_cast<uint8_t>(length + 1);
            b[1] = functionId;
            for (uint32_t i = 0; i < length; ++i) b[2 + i] = data[i];
            LogRequest("");
            if (plat::DebugLogging())
                for (uint32_t i = 0; i < length; ++i) plat::LogPrintf("--- data = %u\n", b[2 + i]);
        },
        [](const uint8_t*) {});
    plat::LogDebugWrite(L"Out GPUSurrogate::ExecuteFunction().\n");
}

// Returns 0 for an invalid client, a link that is down and a missing or mismatched reply, as well
// as for a real value of 0, so the result alone does not tell them apart.
uint8_t GPUSurrogate::QueryFunction(uint8_t functionId) {
    if (!m_valid) return 0;
    plat::LogDebugWrite(L"In GPUSurrogate::QueryFunction().\n");
    uint8_t value = 0;
    Request(
        [&](uint8_t* b) {
            b[0] = 1;
            b[1] = functionId;
            LogRequest("--- Issuing function call...\n");
        },
        [&](const uint8_t* b) {
            LogRequest("--- Receiving the function result...\n");
            if (b[1] == functionId && b[0] >= 2) {
                value = b[2];
                plat::LogDebugPrintf("--- data = %u\n", value);
            }
        });
    plat::LogDebugWrite(L"Out GPUSurrogate::QueryFunction().\n");
    return value;
}
