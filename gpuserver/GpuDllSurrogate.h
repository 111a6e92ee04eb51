// The serving end of the GPU link (GpuLink.h): reads the request that the
// service placed in the block, carries it out through the LED library
// wrapper and writes the reply of a query.
#pragma once
#include <cstdint>
#include <memory>

#include "LiroVgaController.h"
#include "named/NamedEvent.h"

// The server's build of the shared block (SharedMemory.h).
inline namespace server_build {
class SharedMemory;
}

class GpuDllSurrogate {
public:
    // The program's server object, made on the first call.
    static GpuDllSurrogate* Instance();
    // Deletes the program's server object (its block and wrapper with it).
    static void DeleteInstance();

    // Opens (or else creates) the block; with it, makes the wrapper and
    // detects the cards (again with each query 0).
    GpuDllSurrogate();
    ~GpuDllSurrogate();
    GpuDllSurrogate(const GpuDllSurrogate&) = delete;
    GpuDllSurrogate& operator=(const GpuDllSurrogate&) = delete;

    bool IsSharedMemoryReady() const { return m_smReady; }
    bool GpuExisted() const { return m_gpuExisted; }
    LiroVgaController* Wrapper() const { return m_vga.get(); }

    // Byte 0 of the block; null without one.
    uint8_t* Block() const;

    void ReceiveData(uint8_t& functionId, uint8_t* payload, uint32_t& count);
    void SendData(uint8_t functionId, const uint8_t* value);
    // Reads one request from the block and acts on it.
    void ExecuteFunction();
    void SetColor(uint8_t r, uint8_t g, uint8_t b);
    // Unmaps and closes the block and deletes the wrapper.
    void ReleaseResources();

private:
    std::unique_ptr<server_build::SharedMemory> m_sm;
    bool m_smReady = false;
    bool m_gpuExisted = false;
    std::unique_ptr<LiroVgaController> m_vga;
    uint8_t m_request[254] = {};
};

// Creates or opens both events of the link (refusing events that others
// can reach).
bool InitEventObjects(plat::NamedEvent& dataReady, plat::NamedEvent& dataRead);

// One turn of the serving loop: waits up to waitMs for a request, serves it
// and signals that it has been served. The wait's result: Signalled when a
// request was served.
plat::WaitResult ServeOneRequest(GpuDllSurrogate& server, plat::NamedEvent& dataReady, plat::NamedEvent& dataRead,
                                 uint32_t waitMs);
// The serving loop: serves requests until the wait for one fails (a damaged
// event), which is logged once. Returns 1 then.
int ServeRequests(GpuDllSurrogate& server, plat::NamedEvent& dataReady, plat::NamedEvent& dataRead);

// The program: single instance, block, events, then serving until the
// link fails. Returns the exit code: 0, or 1 when the link failed.
int GpuServerMain();
