// The per-kind factories through which the controller set finds its
// devices, and the few operations it calls on concrete controllers outside
// the common slots.
//
// The table lives here so that the controller set does not depend on the
// hardware library; the service installs the real factories at start (see
// the hardware library's DefaultFactories.h), and tests install their own.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "LiroController.h"

// ----------------------------------------------------------- typed calls
// The mainboard controller's own operations used by the controller set.
class MainboardLedControl {
public:
    virtual ~MainboardLedControl() = default;
    virtual void SetMaster(bool master) = 0;
    virtual void SetLedIndexOffset(int count) = 0;
    // The board's LED switch.
    virtual bool GetLedEnabled() = 0;
    virtual void SetLedEnabled(bool on) = 0;
    // The switch written to the chip where it holds the other state.
    virtual void AlignLedSwitch(bool on) = 0;
};

// The DRAM controller's LED switch.
class DramLedControl {
public:
    virtual ~DramLedControl() = default;
    virtual void SetLedEnabled(bool on) = 0;
    // The switch written to the chips where one holds the other state.
    virtual void AlignLedSwitch(bool on) = 0;
};

// The graphics-card controller's own operations used by the controller set.
class VgaControl {
public:
    virtual ~VgaControl() = default;
    // The number of cards; the card's presence and LED count.
    virtual int DoGetLedCount() = 0;
    // Whether the creation step found a card; re-detection reads this.
    virtual bool GetGpuExisted() = 0;
    virtual void ApplyStatic() = 0;
    virtual void SetFrameToAll(int frame) = 0;
};

// Forwarders from the interfaces to any controller class that has the
// operations under these names (the real controllers, test fakes).
template <class C>
class MainboardLedControlOf final : public MainboardLedControl {
public:
    explicit MainboardLedControlOf(C& c) : m_c(c) {}
    void SetMaster(bool master) override { m_c.SetMaster(master); }
    void SetLedIndexOffset(int count) override { m_c.SetLedIndexOffset(count); }
    bool GetLedEnabled() override { return m_c.GetLedEnabled(); }
    void SetLedEnabled(bool on) override { m_c.SetLedEnabled(on); }
    void AlignLedSwitch(bool on) override {
        if constexpr (requires { m_c.AlignLedSwitch(on); }) m_c.AlignLedSwitch(on);
    }

private:
    C& m_c;
};

template <class C>
class DramLedControlOf final : public DramLedControl {
public:
    explicit DramLedControlOf(C& c) : m_c(c) {}
    void SetLedEnabled(bool on) override { m_c.SetLedEnabled(on); }
    void AlignLedSwitch(bool on) override {
        if constexpr (requires { m_c.AlignLedSwitch(on); }) m_c.AlignLedSwitch(on);
    }

private:
    C& m_c;
};

template <class C>
class VgaControlOf final : public VgaControl {
public:
    explicit VgaControlOf(C& c) : m_c(c) {}
    int DoGetLedCount() override { return static_cast<int>(m_c.DoGetLedCount()); }
    bool GetGpuExisted() override { return m_c.GetGpuExisted(); }
    void ApplyStatic() override { m_c.ApplyStatic(); }
    void SetFrameToAll(int frame) override { m_c.SetFrameToAll(frame); }

private:
    C& m_c;
};

// ----------------------------------------------------------------- links
// A link that devices of a kind are reached through and that may be down
// for a while: the graphics cards that a server of their own drives (a
// server that is being replaced leaves the link down). A detection that
// finds no card while the link is down has not seen the cards.
class DeviceLink {
public:
    virtual ~DeviceLink() = default;
    virtual bool IsUp() const = 0;
    // `up` is called, on any thread and with none of the link's locks held,
    // whenever the link comes up; the id undoes it. Unsubscribe returns once
    // no call of it runs, and none comes after it.
    virtual int SubscribeUp(std::function<void()> up) = 0;
    virtual void Unsubscribe(int id) = 0;
};

// ------------------------------------------------------------ factories
// A controller as a factory hands it over, with the operations of its kind
// that lie outside the common slots (null for the other kinds). The
// operations act on that controller and are kept and deleted with it.
struct MadeController {
    std::unique_ptr<LiroController> controller;  // null: nothing found (DRAM)
    std::unique_ptr<MainboardLedControl> mainboard;
    std::unique_ptr<DramLedControl> dram;
    std::unique_ptr<VgaControl> vga;
};

template <class C>
MadeController MadeMainboard(std::unique_ptr<C> c) {
    MadeController m;
    if (c) m.mainboard = std::make_unique<MainboardLedControlOf<C>>(*c);
    m.controller = std::move(c);
    return m;
}

template <class C>
MadeController MadeDram(std::unique_ptr<C> c) {
    MadeController m;
    if (c) m.dram = std::make_unique<DramLedControlOf<C>>(*c);
    m.controller = std::move(c);
    return m;
}

template <class C>
MadeController MadeVga(std::unique_ptr<C> c) {
    MadeController m;
    if (c) m.vga = std::make_unique<VgaControlOf<C>>(*c);
    m.controller = std::move(c);
    return m;
}

inline MadeController MadePlain(std::unique_ptr<LiroController> c) {
    MadeController m;
    m.controller = std::move(c);
    return m;
}

// One factory per device kind. An empty function answers "none present".
struct ControllerFactories {
    // Addresses of the board's LED controller chips: none, the master's, or
    // the master's and the slave's.
    std::function<std::vector<int>()> findEcAddresses;
    std::function<MadeController(int address)> createMainboard;
    std::function<MadeController(int slaveAddress, int masterAddress)> createMainboardSlave;
    std::function<MadeController()> createVga;
    std::function<MadeController()> createKeyboard;
    std::function<MadeController()> createMouse;
    // May hand over no controller.
    std::function<MadeController()> createDram;
    // Device index 0 the headset, 1 the microphone.
    std::function<MadeController(int deviceIndex)> createAudio;
    std::function<MadeController()> createDisplay;
    // The link that createVga reaches cards through, when it has one; not
    // owned, and it outlives every set made with the table.
    DeviceLink* vgaLink = nullptr;

    // Every kind answers "none present", as the factories do on a PC without
    // such a device: no board chip, no DRAM controller, and peripherals and
    // graphics card as controllers without LEDs.
    static ControllerFactories NonePresent();
};

// The table that controller sets built without one use. It starts as
// NonePresent.
ControllerFactories InstalledControllerFactories();
void InstallControllerFactories(ControllerFactories factories);

// Installs a table for its lifetime and puts the previous one back.
class ScopedControllerFactories {
public:
    explicit ScopedControllerFactories(ControllerFactories factories);
    ~ScopedControllerFactories();
    ScopedControllerFactories(const ScopedControllerFactories&) = delete;
    ScopedControllerFactories& operator=(const ScopedControllerFactories&) = delete;

private:
    ControllerFactories m_previous;
};

// A device kind with nothing attached: no LEDs, and every slot does
// nothing. The graphics-card form answers 0 cards and "no card found".
class NoDeviceController : public LiroController {
public:
    NoDeviceController() = default;

    // The graphics-card operations.
    int DoGetLedCount() const { return 0; }
    bool GetGpuExisted() const { return false; }
    void ApplyStatic() {}
    void SetFrameToAll(int) {}

    void EnterDirectMode() override {}
    void ExitDirectMode() override {}
    HslColor AdjustColor(float hue, float saturation, float lightness) override {
        return HslColor(hue, saturation, lightness);
    }
    int GetSyncFrame() override { return 0; }
    void SetSyncFrame(int) override {}
    void SetMode(int) override {}
    void Apply() override {}
    void Save() override {}
    void ApplySingleColor() override {}
    void ForceApply() override {}
    void GetCurrentColor(uint32_t* r, uint32_t* g, uint32_t* b) override;
    void SetToDefaultState() override {}
    void GetDefaultProfile(XmlElem) override {}
    void GetGroupCapability(XmlElem) override {}
    void GetDeviceCapability(XmlElem) override {}
    void GetGroupProfile(XmlElem) override {}
    void GetDeviceProfile(XmlElem) override {}
    void SetDeviceProfile(XmlElem) override {}
    void SetSingleColorFlagA(int) override {}
    void SetSingleColorFlagB(int) override {}
    void ResetStripRgbOrder() override {}
    uint8_t GetEffectCycleFrames() override { return 0; }
    void SetEnabled(bool) override {}
    void SetStripRgbOrder(int, std::vector<int>) override {}
    void SetDirectColor(int, uint32_t) override {}
    void SetEffectColor(int, float, float, float) override {}
    void SetEffectRgb(int, uint32_t) override {}
    void SetSpeed(int, int) override {}
    void SetDirection(int, int) override {}

protected:
    void Initialize(std::vector<std::unique_ptr<LedEntry>>&, LedCapability&) override {}

public:
    void SetEffectColorKeepMode(int, float, float, float) override {}
};

// A completed controller without LEDs (with the graphics-card operations
// when asked for).
MadeController MakeNoDevice(bool vga = false);
