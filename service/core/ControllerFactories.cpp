/*
 * Holds one process-wide table of device factories behind a mutex and makes the controllers that
 * represent a kind with nothing attached. The table begins by answering that nothing is present,
 * and an install replaces it whole. Readers get a copy, so a controller set keeps the factories it
 * was built with when another table is installed later.
 */
#include "ControllerFactories.h"

#include <mutex>
#include <utility>

namespace {

std::mutex& TableMutex() {
    static std::mutex m;
    return m;
}

// Built on first use, which lets code in other static initialisers ask for it. Callers hold
// TableMutex for as long as they use the reference.
ControllerFactories& Table() {
    static ControllerFactories table = ControllerFactories::NonePresent();
    return table;
}

}  // namespace

void NoDeviceController::GetCurrentColor(uint32_t* r, uint32_t* g, uint32_t* b) {
    if (r) *r = 0;
    if (g) *g = 0;
    if (b) *b = 0;
}

// MadeVga attaches the card operations while the concrete type is still known; MadePlain sees only
// the base class and leaves them null.
MadeController MakeNoDevice(bool vga) {
    auto c = std::make_unique<NoDeviceController>();
    c->Create();
    if (vga) return MadeVga(std::move(c));
    return MadePlain(std::move(c));
}

ControllerFactories ControllerFactories::NonePresent() {
    ControllerFactories f;
    f.findEcAddresses = [] { return std::vector<int>{}; };
    // Never asked for without an address, but the table is complete.
    f.createMainboard = [](int) { return MadeController{}; };
    f.createMainboardSlave = [](int, int) { return MadeController{}; };
    f.createVga = [] { return MakeNoDevice(true); };
    f.createKeyboard = [] { return MakeNoDevice(); };
    f.createMouse = [] { return MakeNoDevice(); };
    f.createDram = [] { return MadeController{}; };
    f.createAudio = [](int) { return MakeNoDevice(); };
    f.createDisplay = [] { return MakeNoDevice(); };
    return f;
}

ControllerFactories InstalledControllerFactories() {
    std::lock_guard<std::mutex> lock(TableMutex());
    return Table();
}

void InstallControllerFactories(ControllerFactories factories) {
    std::lock_guard<std::mutex> lock(TableMutex());
    Table() = std::move(factories);
}

ScopedControllerFactories::ScopedControllerFactories(ControllerFactories factories)
    : m_previous(InstalledControllerFactories()) {
    InstallControllerFactories(std::move(factories));
}

ScopedControllerFactories::~ScopedControllerFactories() { InstallControllerFactories(std::move(m_previous)); }
