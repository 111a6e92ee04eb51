// The service's end of the GPU link (GpuLink.h): it places one request at a
// time in the shared block, signals "Global\dataready" and waits a bounded
// time for "Global\dataread".
//
// Every request starts from clean events, so neither a completion nor a
// request left over from an earlier exchange is taken for this one. A
// request that is not taken up by the server within the bound is
// withdrawn; one that the server took up but did not finish in time is
// given a further bounded wait before the next exchange touches the block,
// so that a late reply does not land on the next request.
//
// A request that is not served within the bound, for whatever reason (no
// server, a stopped one, one stuck in the library), takes the link down:
// the requests after it fail at once, without a wait and without taking
// the request lock. A thread of the client's own then asks the server a
// query of its own now and then; the link is up again only when a server
// answers one. MarkDown takes the link down in the same way (the service's
// watcher does so when its server ended or is replaced).
//
// The link's changes are told to its subscribers, never with the request
// lock or the list's lock held: a subscriber may make requests from its
// callback. One that is told of the link's coming up only (a controller
// that sends its state again then) may take its own locks there: the
// request that takes the link down, which may run under such a lock, tells
// the others only.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "SharedMemory.h"
#include "event/Event.h"
#include "named/NamedEvent.h"

class GPUSurrogate {
public:
    struct Timing {
        // How long a request waits for the server to finish it. A service
        // that starts without a server finds no cards after one bound per
        // query; the server serves a request in well under a millisecond
        // per card.
        uint32_t replyWaitMs = kReplyWaitMs;
        // How long the next exchange waits for a late completion.
        uint32_t lateCompletionWaitMs = kLateCompletionWaitMs;
        // The pause between two queries of the client's own while the link
        // is down (timed on the injectable clock).
        uint32_t probePauseMs = kProbePauseMs;
    };
    static constexpr uint32_t kReplyWaitMs = 250;
    static constexpr uint32_t kLateCompletionWaitMs = 1000;
    static constexpr uint32_t kProbePauseMs = 50;

    // The process's client, made on the first call and kept for the process.
    static GPUSurrogate& Instance();

    // Creates (or else opens) the block and creates or opens both events.
    // Tried once: a client that is not valid stays so. The link starts up.
    explicit GPUSurrogate(Timing timing);
    GPUSurrogate() : GPUSurrogate(Timing{}) {}
    // Ends the client's own queries; no subscriber is called after it.
    ~GPUSurrogate();
    GPUSurrogate(const GPUSurrogate&) = delete;
    GPUSurrogate& operator=(const GPUSurrogate&) = delete;

    bool IsValid() const { return m_valid; }
    // Sends a command (payload of at most 254 bytes; longer ones are
    // refused and nothing is written) and waits until it has been served.
    // While the link is down, neither sends nor waits.
    void ExecuteFunction(uint8_t functionId, const uint8_t* data, uint32_t length);
    // Sends a query; its reply value, or 0 without a reply to it.
    uint8_t QueryFunction(uint8_t functionId);

    bool InitEventObjects();

    // The link's state: up until a request goes unserved, then down until a
    // server answers.
    bool IsUp() const { return !m_linkDown.load(); }
    // Takes the link down: requests fail at once until a server answers.
    void MarkDown();
    enum class Changes { UpOnly, UpAndDown };
    // `changed` is called with the new state whenever the link comes up
    // (and goes down, if asked); the id undoes it. Unsubscribe returns once
    // no call of it runs, and none comes after it.
    int Subscribe(std::function<void(bool up)> changed, Changes which);
    void Unsubscribe(int id);

private:
    // With the request lock held: waits out a late completion, starts from
    // clean events, lets write() fill the block, signals it and waits. True
    // when the server served this request within the bound; the link goes
    // down otherwise.
    template <class Write>
    bool Exchange(Write write);
    // A request from the service: none while the link is down.
    template <class Write, class Read>
    bool Request(Write write, Read read);
    void LogRequest(const char* prefix);
    // Sets the state; tells the subscribers when it changed.
    void SetDown(bool down);
    // The client's own queries while the link is down.
    void Probe();

    service_build::SharedMemory m_sm;
    plat::NamedEvent m_dataReadyEvent;
    plat::NamedEvent m_dataReadEvent;
    bool m_valid = false;
    Timing m_timing;
    std::mutex m_requestLock;
    // The server took up the last request but had not finished it.
    bool m_awaitingLateCompletion = false;
    std::atomic<bool> m_linkDown{false};

    struct Subscriber {
        std::function<void(bool)> changed;
        bool toldDown = false;
        // Held while it is called; `live` is cleared under it.
        std::mutex calling;
        bool live = true;
    };
    // Guards the list only; no call runs under it.
    std::mutex m_subscriberLock;
    std::map<int, std::shared_ptr<Subscriber>> m_subscribers;
    int m_nextSubscriber = 0;

    // Wakes the prober: the link went down, or the client ends.
    plat::AutoResetEvent m_probeWake;
    std::atomic<bool> m_ending{false};
    std::once_flag m_proberStarted;
    std::thread m_prober;
};
