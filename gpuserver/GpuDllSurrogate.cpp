#include "GpuDllSurrogate.h"

#include <unistd.h>

#include <mutex>
#include <vector>

#include "GpuLink.h"
#include "SharedMemory.h"
#include "log/Log.h"
#include "named/NamedMutex.h"
#include "named/NamedSharedMemory.h"

namespace {

std::mutex g_instanceMutex;
GpuDllSurrogate* g_instance = nullptr;

// How long a starting server waits for the instance lock: the service's
// client tries it for a moment to tell whether a server runs.
constexpr uint32_t kInstanceLockWaitMs = 200;

}  // namespace

GpuDllSurrogate* GpuDllSurrogate::Instance() {
    plat::LogWrite("In GpuDllSurrogate::Instance().\n");
    std::lock_guard<std::mutex> l(g_instanceMutex);
    if (!g_instance) {
        plat::LogWrite("--- Creating GpuDllSurrogate instance.\n");
        g_instance = new GpuDllSurrogate;
        plat::LogWrite("--- GpuDllSurrogate instance created.\n");
    }
    plat::LogWrite("Out GpuDllSurrogate::Instance().\n");
    return g_instance;
}

void GpuDllSurrogate::DeleteInstance() {
    std::lock_guard<std::mutex> l(g_instanceMutex);
    delete g_instance;
    g_instance = nullptr;
}

GpuDllSurrogate::GpuDllSurrogate() : m_sm(std::make_unique<server_build::SharedMemory>()) {
    plat::LogWrite("In GpuDllSurrogate::GPUSurrogate().\n");
    m_smReady = m_sm->Open();
    if (!m_smReady) {
        plat::LogWrite("--- m_sm->Open() failed!.\n");
        m_smReady = m_sm->Create();
    }
    if (!m_smReady) {
        plat::LogWrite("--- m_sm->Create() failed!.\n");
        plat::LogWrite("Out GpuDllSurrogate::GPUSurrogate().\n");
        return;
    }
    plat::LogWrite("--- Shared memory created/opened.\n");
    m_vga = std::make_unique<LiroVgaController>();
    m_gpuExisted = m_vga->Detect();
    plat::LogWrite(m_gpuExisted ? "--- GPU existed." : "--- GPU NOT existed.");
    plat::LogWrite("Out GpuDllSurrogate::GPUSurrogate().\n");
}

GpuDllSurrogate::~GpuDllSurrogate() = default;

uint8_t* GpuDllSurrogate::Block() const { return m_sm ? m_sm->GetData() : nullptr; }

void GpuDllSurrogate::ReleaseResources() {
    if (m_sm) m_sm->Close();
    m_sm.reset();
    m_vga.reset();
    m_smReady = false;
}

void GpuDllSurrogate::ReceiveData(uint8_t& functionId, uint8_t* payload, uint32_t& count) {
    const uint8_t* b = m_sm->GetData();
    const uint8_t length = b[0];
    functionId = b[1];
    // At most 254 bytes from byte 2 on: the payload ends inside the block.
    count = length > 1 ? length - 1u : 0u;
    for (uint32_t i = 0; i < count; ++i) payload[i] = b[2 + i];
    plat::LogDebugWrite("In GpuDllSurrogate::ReceiveData().\n");
    plat::LogDebugPrintf("--- data length = %u\n", length);
    plat::LogDebugPrintf("--- funcId = %u\n", functionId);
    if (plat::DebugLogging())
        for (uint32_t i = 0; i < count; ++i) plat::LogPrintf("--- data = %u\n", payload[i]);
    plat::LogDebugWrite("Out GpuDllSurrogate::ReceiveData().\n");
}

void GpuDllSurrogate::SendData(uint8_t functionId, const uint8_t* value) {
    uint8_t* b = m_sm->GetData();
    b[0] = 2;
    b[1] = functionId;
    b[2] = *value;
    plat::LogDebugWrite("In GpuDllSurrogate::SendData().\n");
    plat::LogDebugPrintf("--- data length = %u\n", 2u);
    plat::LogDebugPrintf("--- funcId = %u\n", functionId);
    plat::LogDebugPrintf("--- data = %u\n", *value);
    plat::LogDebugWrite("Out GpuDllSurrogate::SendData().\n");
}

void GpuDllSurrogate::SetColor(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> colors;
    for (int i = 0; i < m_vga->ReportedCount(); ++i) colors.insert(colors.end(), {r, g, b});
    m_vga->SetColors(std::move(colors));
}

void GpuDllSurrogate::ExecuteFunction() {
    plat::LogDebugWrite("In GpuDllSurrogate::ExecuteFunction().\n");
    uint8_t id = 0;
    uint32_t n = 0;
    ReceiveData(id, m_request, n);
    const uint8_t* data = m_request;
    uint8_t value = 0;
    switch (id) {
        case GpuFunctionId::QueryGpuExisted:
            // The service asks this first whenever it detects its devices
            // (at its start, after a resume, on a refresh): the cards are
            // detected again, so that a library that was not ready when the
            // server started finds them later.
            m_gpuExisted = m_vga->Detect();
            value = m_gpuExisted ? 1 : 0;
            SendData(id, &value);
            break;
        case GpuFunctionId::SetEffect:
            if (n >= 1) m_vga->SetEffect(data[0]);
            break;
        case GpuFunctionId::SetColor:
            if (n >= 3) GpuDllSurrogate::SetColor(data[0], data[1], data[2]);
            break;
        case GpuFunctionId::GetFrame:
            value = static_cast<uint8_t>(m_vga->GetFrame());
            SendData(id, &value);
            break;
        case GpuFunctionId::SetFrame:
            if (n >= 1) m_vga->SetFrame(data[0]);
            break;
        case GpuFunctionId::SetTemperatureColor:
            if (n >= 3) {
                int a = data[0], b = data[1], c = data[2];
                m_vga->SetTemperatureColor(&a, &b, &c);
            }
            break;
        case GpuFunctionId::LoadDefaultSetting: m_vga->LoadDefaultSetting(); break;
        case GpuFunctionId::QueryDeviceCount:
            value = static_cast<uint8_t>(m_vga->ReportedCount());
            SendData(id, &value);
            break;
        case GpuFunctionId::SetFrameToAll:
            if (n >= 1) m_vga->SetFrameToAll(data[0]);
            break;
        default: break;
    }
    plat::LogDebugWrite("Out GpuDllSurrogate::ExecuteFunction().\n");
}

bool InitEventObjects(plat::NamedEvent& dataReady, plat::NamedEvent& dataRead) {
    plat::LogWrite("In InitEventObjects()\n");
    bool ok = false;
    if (!gpulink::CreateLinkEvent(dataReady, gpulink::kDataReadyEvent)) {
        plat::LogWrite("--- Failed to create dataReady event !\n");
        plat::LogPrintf("--- GetLastError() = %d\n", dataReady.LastError());
    } else if (!gpulink::CreateLinkEvent(dataRead, gpulink::kDataReadEvent)) {
        plat::LogWrite("--- Failed to create dataRead event !\n");
        plat::LogPrintf("--- GetLastError() = %d\n", dataRead.LastError());
        dataReady.Close();
    } else {
        plat::LogWrite("--- Events created.\n");
        ok = true;
    }
    plat::LogWrite("Out InitEventObjects()\n");
    return ok;
}

plat::WaitResult ServeOneRequest(GpuDllSurrogate& server, plat::NamedEvent& dataReady, plat::NamedEvent& dataRead,
                                 uint32_t waitMs) {
    const plat::WaitResult r = dataReady.Wait(waitMs);
    if (r != plat::WaitResult::Signalled) return r;
    server.ExecuteFunction();
    dataRead.Set();
    return r;
}

int ServeRequests(GpuDllSurrogate& server, plat::NamedEvent& dataReady, plat::NamedEvent& dataRead) {
    for (;;) {
        plat::LogDebugWrite("Loop - start.\n");
        if (ServeOneRequest(server, dataReady, dataRead, plat::kInfinite) == plat::WaitResult::Error) {
            // Every further wait would fail the same way at once.
            plat::LogWrite("--- Waiting for a request failed: the link's event is damaged; the server ends.\n");
            return 1;
        }
        plat::LogDebugWrite("Loop - end.\n");
    }
}

namespace {

plat::NamedEvent g_dataReady;
plat::NamedEvent g_dataRead;

void FreeResources() {
    plat::LogWrite("Freeing resources...\n");
    g_dataReady.Close();
    g_dataRead.Close();
    GpuDllSurrogate::DeleteInstance();
    plat::LogWrite("Resources freed\n");
}

// A server of a user other than root serves only a link that a service of
// its own user has made (one started by hand, as the demo may): the link of
// the machine's service is root's. Without one it makes nothing.
bool LinkOfThisUserExists() {
    if (::geteuid() == 0) return true;
    plat::NamedSharedMemory block;
    return block.Open(gpulink::kBlockName);
}

}  // namespace

int GpuServerMain() {
    if (!LinkOfThisUserExists()) return 0;
    // Held for the life of the process; one that died leaves it to the next
    // start. A lock this process cannot open (another user's, or one open
    // to others) counts as held, as does one that another live process
    // holds.
    static plat::NamedMutex instanceLock;
    if (!instanceLock.CreateOrOpenAndLock(gpulink::kServerInstanceLock, kInstanceLockWaitMs)) return 0;
    // The program has no window to hide: it runs without a terminal of its
    // own, its log going to stderr.
    plat::LogWrite("In main().\n");
    try {
        GpuDllSurrogate* server = GpuDllSurrogate::Instance();
        if (!server->IsSharedMemoryReady()) {
            FreeResources();
            plat::LogWrite("Out main().\n");
            return 0;
        }
        if (!InitEventObjects(g_dataReady, g_dataRead)) {
            FreeResources();
            return 0;
        }
        const int code = ServeRequests(*server, g_dataReady, g_dataRead);
        FreeResources();
        return code;
    } catch (...) {
        FreeResources();
    }
    return 0;
}
