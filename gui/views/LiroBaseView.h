// The common base of every effect page: the page context (parent page,
// device, tab, power state, effect), the page geometry, and the profile
// document (funcid 4) that APPLY sends.
#pragma once
#include <QGroupBox>

#include <cstdint>
#include <string>

class DeviceAggregator;
class DeviceLed;
class DeviceMaster;
struct ModeSetting;

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

// -1 synchronized tab (1 is treated the same), 0 the tab of one device.
using DeviceAlignment = int32_t;
// 1 power on ("S0"), 2 power off ("Non-S0").
using PowerState = int32_t;

// Six decimals with '.', whatever the process locale: 0.5 -> "0.500000".
std::string FloatToFixedString(float value);

class LiroBaseView : public QGroupBox {
    Q_OBJECT
public:
    LiroBaseView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment, PowerState state, int effectId);
    ~LiroBaseView() override;

    // Reset puts the controls to their defaults, otherwise they are reloaded
    // from the model; then the page shows itself.
    virtual void ShowView(bool reset);
    // What APPLY sends; empty when there is nothing to send.
    virtual std::string GetXmlProfile();
    // Message pages show the text; the others ignore it.
    virtual void SetDescription(std::string text);
    // Points the page at a rebuilt model record and reloads the controls.
    // The device name stays the one given at construction.
    virtual void SetDeviceMaster(DeviceMaster* device);
    virtual void InitView() = 0;
    virtual void ResetView() = 0;
    virtual void LoadFromDevice() = 0;
    virtual std::string BuildXmlProfile() = 0;

    QWidget* GetParentWidget() const { return m_parentPage; }
    DeviceMaster* GetDeviceMaster() const { return m_device; }
    DeviceAlignment GetDeviceAlignment() const { return m_alignment; }
    PowerState GetPowerState() const { return m_powerState; }
    int GetEffectId() const { return m_effectId; }
    std::string GetDeviceName() const { return m_deviceName; }

    // How many devices follow the synchronized effect, read afresh.
    static int SyncedDeviceCount();
    // The model the pages read the group from: the process-wide one unless
    // a test put in a model of its own (null restores the process-wide one).
    static DeviceAggregator* Aggregator();
    static void SetAggregator(DeviceAggregator* aggregator);

signals:
    // A control changed; the main window enables APPLY and UNDO.
    void ViewStateChanged();
    void XmlProfilePrepared(std::string profile);

public slots:
    void OnBuildXmlProfileRequested();

protected:
    // Synchronized tab with other than exactly one synchronized device.
    bool IsGroupMode() const;
    // The synchronized tab (-1, or 1 treated the same).
    bool IsSynchronizedTab() const { return m_alignment == -1 || m_alignment == 1; }
    // The y of the page on its parent (203 on the synchronized tab, else 153).
    int PageY() const { return m_y; }
    // The key rule: the Mainboard's own page edits the power-off scene, which
    // the document carries under the Group device.
    static std::string ProfileDeviceKey(const std::string& deviceName);
    static int ProfileStateIndex(const std::string& deviceName);
    // The current device's name (the record's own), "" without a device.
    std::string CurrentDeviceName() const;

    // Starts the document: root, header, version, funcid, device with the
    // key, scene, state and mode (with iscolorsynced "0"). Returns `mode`,
    // under which the page appends its own elements and then its LEDs.
    static tinyxml2::XMLElement* BeginProfileDocument(tinyxml2::XMLDocument* document, const std::string& deviceKey,
                                                      const std::string& state, int effectId);
    // The key rule's document start for the current device.
    tinyxml2::XMLElement* BeginProfileDocument(tinyxml2::XMLDocument* document) const;
    // One `led` with its six values. A null setting writes "na" everywhere;
    // speed and direction are "na" unless asked for.
    static void AppendLedElement(tinyxml2::XMLDocument* document, tinyxml2::XMLElement* mode, const DeviceLed* led,
                                 const ModeSetting* setting, bool withSpeed, bool withDirection);
    // Every LED of the current device, from its setting of the state index.
    void AppendLedElements(tinyxml2::XMLDocument* document, tinyxml2::XMLElement* mode, int stateIndex,
                           bool withSpeed, bool withDirection) const;
    // The same, as the page shows them: the packed colour made from the hue,
    // saturation and lightness of the key rule's state index.
    void AppendShownLedElements(tinyxml2::XMLDocument* document, tinyxml2::XMLElement* mode, bool withSpeed,
                                bool withDirection) const;
    // The LED settings a page's own LED controls edit: 0 for power on,
    // else 1.
    int EditedStateIndex() const { return m_powerState == 1 ? 0 : 1; }
    static void AppendText(tinyxml2::XMLDocument* document, tinyxml2::XMLElement* parent, const std::string& name,
                           const std::string& text);
    // The printed document: one line, no declaration, one line break.
    static std::string PrintDocument(tinyxml2::XMLDocument* document);

    // Deletes the page's widgets in the order given and leaves every
    // pointer null (a page rebuilds them for a changed group mode).
    template <class... Widgets>
    static void DeleteWidgets(Widgets*&... widgets) {
        ((delete widgets, widgets = nullptr), ...);
    }

    DeviceMaster* m_device;

private:
    QWidget* m_parentPage;
    DeviceAlignment m_alignment;
    PowerState m_powerState;
    int m_effectId;
    int32_t m_x = 181;
    int32_t m_y;
    std::string m_deviceName;
};
