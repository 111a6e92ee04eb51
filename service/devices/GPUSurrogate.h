// The service's end of the GPU link (GpuLink.h): it places one request at a
// time in the shared block, signals "Global\dataready" and waits a bounded
// time for "Global\dataread".
//
// Every request starts from clean events, so neither a completion nor a
// request left over from an earlier exchange is taken for this one. A
// request that is not taken up by the server within the bound is
// withdrawn; one that the server took up but did not finish in time is
// given a further bounded wait before the next request touches the block,
// so that a late reply does not land on the next request.
//
// A withdrawn request means that no server is there: the link is down, and
// the next requests fail at once, without a wait, until the server's
// instance lock shows a server running again.
#pragma once
#include <cstdint>
#include <mutex>

#include "SharedMemory.h"
#include "named/NamedEvent.h"
#include "named/NamedMutex.h"

class GPUSurrogate {
public:
    struct Timing {
        // How long a request waits for the server to finish it. A service
        // that starts without a server finds no cards after one bound per
        // query; the server serves a request in well under a millisecond
        // per card.
        uint32_t replyWaitMs = kReplyWaitMs;
        // How long the next request waits for a late completion.
        uint32_t lateCompletionWaitMs = kLateCompletionWaitMs;
    };
    static constexpr uint32_t kReplyWaitMs = 250;
    static constexpr uint32_t kLateCompletionWaitMs = 1000;

    // The process's client, made on the first call and kept for the process.
    static GPUSurrogate& Instance();

    // Creates (or else opens) the block and creates or opens both events.
    // Tried once: a client that is not valid stays so.
    explicit GPUSurrogate(Timing timing);
    GPUSurrogate() : GPUSurrogate(Timing{}) {}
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

private:
    // With the request lock held: waits out a late completion, starts from
    // clean events, lets write() fill the block, signals it and waits. True
    // when the server served this request within the bound.
    template <class Write>
    bool Exchange(Write write);
    void LogRequest(const char* prefix);
    // True while another process holds the server's instance lock.
    bool ServerRuns();

    service_build::SharedMemory m_sm;
    plat::NamedEvent m_dataReadyEvent;
    plat::NamedEvent m_dataReadEvent;
    bool m_valid = false;
    Timing m_timing;
    std::mutex m_requestLock;
    // The server took up the last request but had not finished it.
    bool m_awaitingLateCompletion = false;
    // No server took up the last request.
    bool m_linkDown = false;
    plat::NamedMutex m_serverLock;
};
