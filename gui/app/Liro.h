// The desktop program's main window: the frameless window of the form, the
// start of the graphics-card helper, the first load of the device model,
// and the top-level commands APPLY, UNDO, DEFAULT, refresh, the LED switch,
// close and the switch between the Synchronized and Independent tabs.
#pragma once
#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "LiroBaseView.h"
#include "LiroForm.h"
#include "ServiceMediatorClient.h"

class DeviceAggregator;
class DeviceMaster;
class ExtLedStripCalibrationHelper;
class GpuServerStarter;
class LiroDeviceButtonGroup;
class LiroEffectButtonGroup;
class LiroIndDeviceButtonGroup;
class LiroViewFactory;
class LoadUiTranslator;

// What the window talks to. Every empty entry takes the program's own: the
// process-wide model and client, a helper launcher of the program folder,
// and the board-type and maker probes.
struct LiroServices {
    DeviceAggregator* model = nullptr;
    ServiceMediatorClient* client = nullptr;
    GpuServerStarter* gpuServer = nullptr;  // not owned when given
    LiroViewFactory* views = nullptr;
    ExtLedStripCalibrationHelper* calibration = nullptr;
    std::function<int()> boardType;
    std::function<int()> isMakerDesktop;
};

class Liro : public QMainWindow {
    Q_OBJECT
public:
    // The requests of DEFAULT (funcid 5) and refresh (funcid 8).
    static std::wstring ResetAllRequest(int funcId);
    // The LED switch's request (funcid 1).
    static std::wstring LedSwitchRequest(bool enabled);
    // The two tab style sheets: hover colour #c8c8c8 for boards of type 0
    // and 1 and the maker's desktops, #137fca for the others.
    static QString TabStyleSheet(bool greyHover);

    // Builds the window; Start shows it and loads it.
    Liro(QWidget* parent = nullptr, bool capXml = false, bool statusXml = false, LiroServices services = {});
    ~Liro() override;

    // Shows the window, drawn and with the busy cursor, then starts the
    // graphics-card helper and loads the device model, which block; once.
    void Start();

    // The page each tab shows (-1 or 1 Synchronized, 0 Independent); the
    // effect selectors set them when an effect is chosen. Not owned.
    void SetEffectView(DeviceAlignment alignment, LiroBaseView* view);
    LiroBaseView* SyncView() const { return m_syncView; }
    LiroBaseView* IndView() const { return m_indView; }
    bool IsReloadPending() const { return m_reloadPending; }
    bool RebuildsEffectLists() const { return m_rebuildEffectLists; }
    LiroDeviceButtonGroup* DeviceStrip() const { return m_deviceButtonGroup; }
    LiroIndDeviceButtonGroup* IndDeviceStrip() const { return m_indDeviceButtonGroup; }
    LiroEffectButtonGroup* SyncEffectList() const { return m_syncEffectGroup; }
    LiroEffectButtonGroup* IndEffectList() const { return m_indEffectGroup; }
    std::string IndDeviceName() const { return m_indDeviceName; }

    // Milliseconds since the start of the process, on the injectable clock;
    // DEFAULT and refresh accept a click only a second after the last
    // accepted one (or after the start).
    static uint32_t RunTimeMs();
    // Makes "now" the start of the process and forgets the last accepted
    // click; for tests that install a clock of their own.
    static void RestartRunTimeClock();

signals:
    void IndDeviceChanged(DeviceMaster* deviceMaster, PowerState state);

public slots:
    void OnClickClicked();
    void OnRefreshClicked();
    void OnSettingClicked();

private slots:
    void OnLedSwitchClicked(bool checked);
    void OnDefaultClicked();
    void OnUndoClicked();
    void OnApplyClicked();
    void OnSynTabClicked();
    void OnCapabilityModelChanged();
    void OnIndDeviceChanged(std::string deviceMasterId);
    void OnStatusModelChanged();
    void OnEffectSelected(DeviceAlignment alignment, PowerState ps, std::string effectId, std::string effectName);
    void OnViewStateChanged();
    void OnDialogOpened();
    void OnDialogClosed();
    void OnDeviceAlignmentChanged(LiroDeviceButtonGroup* deviceButtonGroup);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void Initialize();
    // The window shown and drawn on the display before a wait.
    void ShowBeforeTheWait();
    // What APPLY and UNDO (edits of the page), DEFAULT (the tab) and the
    // calibration button (the LEDs on) allow, while the service answers.
    void SetEditsToApply(bool edits);
    void ShowServiceControls();
    void StartGpuDllServer();
    void ApplyTabStyle(int boardType);
    void SendProfile(const std::string& deviceId, const std::string& xml);
    void SendProfileW(const std::wstring& deviceId, const std::wstring& xml);
    void OnDefault();
    void OnRefresh();
    void ResetAll(int funcId, bool rebuildEffectLists);
    // Runs the command when a second has passed since the last accepted one.
    void Debounced(void (Liro::*command)());
    // What the LED switch's state shows: the mask and the buttons under it.
    void ShowLedSwitchState(bool checked);
    // After every call to the service: says in the window when the service
    // cannot be reached or refused this user, above the mask.
    void ShowServiceReach(ServiceReach reach);
    void KeepServiceMessageAboveTheMask();
    // The device strips and effect lists of both tabs, and the calibration
    // button with the calibration's dialog signals.
    void SetUpSelectors();
    void SetUpCalibrationButton();
    // The calibration button is shown on the Synchronized tab while the
    // Group device has RGB header LEDs.
    void UpdateSettingButton();
    // The page of a tab shows a device that a reload took away.
    void OnViewDeviceLost(LiroBaseView* view);
    // The effect id of the first LED's loaded setting of the state index;
    // empty when the device has no LED or the LED no loaded setting.
    static std::string LoadedLedEffect(const DeviceMaster* device, int stateIndex);

    Ui_LiroClass ui;
    LiroDeviceButtonGroup* m_deviceButtonGroup = nullptr;
    LiroIndDeviceButtonGroup* m_indDeviceButtonGroup = nullptr;
    LiroEffectButtonGroup* m_syncEffectGroup = nullptr;
    LiroEffectButtonGroup* m_indEffectGroup = nullptr;
    bool m_rebuildEffectLists = true;
    LiroBaseView* m_syncView = nullptr;
    LiroBaseView* m_indView = nullptr;
    bool m_reloadPending = false;
    std::unique_ptr<LoadUiTranslator> m_translatorChooser;
    bool m_dumpCapability = false;
    bool m_dumpStatus = false;
    std::string m_indDeviceName;
    QLabel* m_serviceMessage = nullptr;
    ServiceReach m_reach = ServiceReach::Reached;
    bool m_editsToApply = false;
    bool m_defaultAllowed = true;
    // The first load of the start is done.
    bool m_hasData = false;

    DeviceAggregator* m_model;
    ServiceMediatorClient* m_client;
    std::unique_ptr<GpuServerStarter> m_ownGpuServer;
    GpuServerStarter* m_gpuServer;
    std::unique_ptr<LiroViewFactory> m_ownViews;
    LiroViewFactory* m_views;
    ExtLedStripCalibrationHelper* m_calibration;
    std::function<int()> m_boardType;
    std::function<int()> m_isMakerDesktop;
};
