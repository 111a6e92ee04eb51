// The service's controllers of graphics-card LEDs: one LED per card, device
// key "Vga", effects 1 to 4. The NVIDIA form calls the graphics-card LED
// library inside the service; the AMD form has LiroGpuDllServer call it
// through the GPU link. (The GPU server's wrapper of the library has the
// same class name but is a different class; the two never meet in one
// program.)
//
// As in the other controllers, one lock guards the colour buffers, the
// change flags and the mode, and keeps each operation's writes together:
// an effect's Apply on its thread cannot clear a change that a request
// made meanwhile on another.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ControllerFactories.h"
#include "LedDllForMb.h"
#include "LiroController.h"

class GPUSurrogate;

class LiroVgaController : public LiroController {
public:
    ~LiroVgaController() override = default;

    // The factory: the in-process library first, then the GPU link, else
    // an NVIDIA controller without LEDs. Never null. (It hides the base's
    // completion step of the same name: complete a controller made by hand
    // with LiroController::Create.)
    static std::unique_ptr<LiroVgaController> Create();

    void EnterDirectMode() override;
    void ExitDirectMode() override {}
    HslColor AdjustColor(float hue, float saturation, float lightness) override {
        return HslColor(hue, saturation, lightness);
    }
    void SetMode(int mode) override;
    void Apply() override;
    void Save() override;
    void ApplySingleColor() override {}
    void ForceApply() override;
    void GetDefaultProfile(XmlElem root) override;
    void GetGroupCapability(XmlElem root) override;
    void GetDeviceCapability(XmlElem root) override;
    void GetGroupProfile(XmlElem root) override;
    void GetDeviceProfile(XmlElem root) override;
    void SetDeviceProfile(XmlElem device) override;
    void SetSingleColorFlagA(int) override {}
    void SetSingleColorFlagB(int) override {}
    void ResetStripRgbOrder() override {}
    uint8_t GetEffectCycleFrames() override { return 0; }
    void SetEnabled(bool on) override;
    void SetStripRgbOrder(int, std::vector<int>) override {}
    void SetDirectColor(int led, uint32_t rgb) override;
    void SetEffectColor(int led, float hue, float saturation, float lightness) override;
    void SetEffectRgb(int led, uint32_t rgb) override;
    void SetSpeed(int, int) override {}
    void SetDirection(int, int) override {}
    void SetEffectColorKeepMode(int led, float hue, float saturation, float lightness) override;

    // The number of cards.
    virtual int DoGetLedCount() = 0;
    // 0 when the cards can be driven, -1 otherwise.
    virtual int LoadDevice() = 0;
    // Shows the static effect without changing the stored mode.
    virtual void ApplyStatic();
    virtual void SetFrameToAll(int frame) = 0;

    // A card was found that can be driven: the library (or the server) is
    // ready and reports more than 0 cards.
    bool GetGpuExisted() const;
    int GetMode() const;
    int CardCount() const;

protected:
    LiroVgaController() = default;

    using Guard = std::lock_guard<std::recursive_mutex>;

    void DoMakeLeds(std::vector<std::unique_ptr<LedEntry>>& entries, int n);
    void DoGetCapability(LedCapability& record);
    void InitDirectColor();
    void InitEffectColor();
    virtual void WriteMode() = 0;
    virtual void WriteColors() = 0;
    virtual void WriteSecondColors() = 0;

    // Re-entered by the operations that call others.
    mutable std::recursive_mutex m_lock;
    bool m_directChanged = false;
    std::vector<uint8_t> m_directColors;  // R, G, B per LED
    bool m_effectChanged = false;
    std::vector<uint8_t> m_effectColors;
    bool m_modeChanged = false;
    // The card shows other colours than its LEDs' own: painted ones, or
    // its own have been recorded since they were written.
    bool m_colorsStale = false;
    int m_mode = 1;
    int m_cardCount = 0;
    bool m_present = false;
};

// The process's binding of the graphics-card LED library. The table is
// bound once, at the first load that finds the library, and never written
// again, so that threads calling through it never see it change; every
// later load only asks the library whether it is ready.
class VgaLedBinding {
public:
    static VgaLedBinding& Instance();
    VgaLedBinding() = default;
    VgaLedBinding(const VgaLedBinding&) = delete;
    VgaLedBinding& operator=(const VgaLedBinding&) = delete;

    // The bound table, null while the library cannot be loaded.
    const VgaLedLibrary* Bind();
    // 0 when the library is loaded and ready to drive its cards, else -1.
    int Load();

private:
    std::mutex m_lock;
    std::atomic<bool> m_bound{false};
    VgaLedLibrary m_table;
};

class LiroNVIDIAVgaController final : public LiroVgaController {
public:
    explicit LiroNVIDIAVgaController(VgaLedBinding& binding = VgaLedBinding::Instance()) : m_binding(binding) {}

    int GetSyncFrame() override;
    void SetSyncFrame(int frame) override;
    void GetCurrentColor(uint32_t* r, uint32_t* g, uint32_t* b) override;
    void SetToDefaultState() override;
    int DoGetLedCount() override;
    int LoadDevice() override;
    void SetFrameToAll(int frame) override;

protected:
    void Initialize(std::vector<std::unique_ptr<LedEntry>>& entries, LedCapability& record) override;
    void WriteMode() override;
    void WriteColors() override;
    void WriteSecondColors() override;

private:
    // Card i's record, for each card of the list (at most eight).
    template <class Fn>
    void ForEachCard(Fn fn);
    void WriteBuffer(const std::vector<uint8_t>& colors);

    VgaLedBinding& m_binding;
    const VgaLedLibrary* m_lib = nullptr;
    VgaDeviceList m_list{};
};

// A server that comes up anew (its predecessor was killed or hung) has its
// cards as the library left them: when the link comes up, the controller
// sends the colour and the effect that it sent last again, so that the
// cards show what the status reports.
class LiroAMDVgaController final : public LiroVgaController {
public:
    // Null: the process's GPU link client.
    explicit LiroAMDVgaController(GPUSurrogate* link = nullptr);
    ~LiroAMDVgaController() override;

    int GetSyncFrame() override;
    void SetSyncFrame(int frame) override;
    // Sends the three values' low bytes; the link brings no colour back, so
    // the values stay as the caller gave them.
    void GetCurrentColor(uint32_t* r, uint32_t* g, uint32_t* b) override;
    void SetToDefaultState() override;
    // The number of cards that the creation found (no query).
    int DoGetLedCount() override;
    int LoadDevice() override;
    void SetFrameToAll(int frame) override;

protected:
    void Initialize(std::vector<std::unique_ptr<LedEntry>>& entries, LedCapability& record) override;
    void WriteMode() override;
    void WriteColors() override;
    void WriteSecondColors() override;

private:
    void WriteBuffer(const std::vector<uint8_t>& colors);
    void SendColour(const uint8_t* rgb);
    void SendEffect(uint8_t mode);
    // On the link's coming up: the last colour and effect again.
    void SendStateAgain();

    GPUSurrogate& m_link;
    // What the cards were last sent (guarded by m_lock).
    bool m_colourSent = false;
    uint8_t m_sentColour[3] = {};
    bool m_effectSent = false;
    uint8_t m_sentEffect = 1;
    int m_subscription = -1;
};

// The factory with the binding and the link to use (tests).
std::unique_ptr<LiroVgaController> CreateVgaController(VgaLedBinding& binding, GPUSurrogate* link);

// The GPU link as the link that the controller set reaches the cards of
// LiroGpuDllServer through.
class GpuCardLink final : public DeviceLink {
public:
    // Null: the process's GPU link client, taken when first asked.
    explicit GpuCardLink(GPUSurrogate* link = nullptr) : m_link(link) {}
    bool IsUp() const override;
    int SubscribeUp(std::function<void()> up) override;
    void Unsubscribe(int id) override;

private:
    GPUSurrogate& Link() const;
    GPUSurrogate* m_link;
};
