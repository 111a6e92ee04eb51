/*
 * Runs the main window, from its first showing to the commands its buttons send. Start loads
 * capability and status into the model, whose change signals refill the effect lists and select
 * the loaded effects. A selected effect fetches a page from the view factory, and an edit on that
 * page enables Apply and Undo. DEFAULT, refresh and Apply send XML through the client and then
 * reload. Code that wants the loaded effects selected again must set m_reloadPending before it
 * loads the status, because the status handler reads and clears it.
 */
#include "Liro.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QWindow>

#include <initializer_list>

#include "DeviceAggregator.h"
#include "DeviceMaster.h"
#include "ExtLedStripCalibrationHelper.h"
#include "GpuServerLauncher.h"
#include "LiroDeviceButtonGroup.h"
#include "LiroEffectButtonGroup.h"
#include "LiroIndDeviceButtonGroup.h"
#include "LiroViewFactory.h"
#include "LoadUiTranslator.h"
#include "MBVBUType.h"
#include "MakerDesktopCheck.h"
#include "ModelText.h"
#include "ServiceMediatorClient.h"
#include "clock/Clock.h"

namespace {

// The run-time clock: its start is taken while the program loads, and the
// last accepted DEFAULT or refresh click is shared by both buttons.
uint32_t& StartTick() {
    // A local static is set on the first call, so the order in which globals are initialized does
    // not matter. It is returned by reference because RestartRunTimeClock writes a new start into
    // it.
    static uint32_t tick = plat::GetClock().TickMs();
    return tick;
}
[[maybe_unused]] const uint32_t g_startTakenAtLoad = StartTick();
// Counted in RunTimeMs, not in raw ticks, so it has a meaning only together with the current start
// tick.
uint32_t g_lastAcceptedClick = 0;

const wchar_t kSeparator[] = L" \t\t\t\t\t\t\t ";

QString Tr(const char* text) { return QCoreApplication::translate("LiroClass", text, nullptr); }

// Where the window says that the service cannot be used: the title band
// between the program's name and the title buttons.
const QRect kServiceMessageArea(200, 8, 540, 58);

// How long the window waits for the window system to show it before the
// start's wait; the window is drawn when it shows, whatever came first.
constexpr int kExposeBoundMs = 1000;

// Ends the loop once the window is exposed.
class ExposeWatcher : public QObject {
public:
    // Both pointers are borrowed. The window must outlive the watcher, whose destructor takes the
    // filter off again.
    ExposeWatcher(QWindow* window, QEventLoop* loop) : m_window(window), m_loop(loop) {
        window->installEventFilter(this);
    }
    ~ExposeWatcher() override { m_window->removeEventFilter(this); }
    ExposeWatcher(const ExposeWatcher&) = delete;
    ExposeWatcher& operator=(const ExposeWatcher&) = delete;
    bool eventFilter(QObject*, QEvent* event) override {
        // Qt also sends Expose when a window stops being exposed, so the state is checked as well
        // as the event type.
        if (event->type() == QEvent::Expose && m_window->isExposed()) m_loop->quit();
        // The event is passed on, since the window still needs it to draw itself.
        return false;
    }

private:
    QWindow* m_window;
    QEventLoop* m_loop;
};

const char kServiceUnreachableText[] = "The lighting service cannot be reached.";
const char kServiceRefusedText[] = "You are not in the group \"liro\" that may use the lighting service.";

// The busy cursor over every window of the program while the GUI thread
// waits on the helper or the service.
class BusyCursor {
public:
    // Qt keeps override cursors on a stack, so nested objects are fine as long as each set is
    // matched by one restore; the destructor sees to that on every way out of the scope.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

std::wstring Liro::ResetAllRequest(int funcId) {
    return std::wstring(L"<root>") + kSeparator + L"<header>BRENLO_LIRO</header><version>1.0</version>" +
           kSeparator + L"<funcid>" + std::to_wstring(funcId) + L"</funcid>" + kSeparator +
           L"<device key=\"Mainboard\">" + kSeparator + L"<resetall /></device></root>";
}

std::wstring Liro::LedSwitchRequest(bool enabled) {
    return std::wstring(L"<root><header>BRENLO_LIRO</header><version>1.0</version><funcid>1</funcid>"
                        L"<device key=\"Group\"><isenabled>") +
           (enabled ? L"1" : L"0") + L"</isenabled></device></root>";
}

// The hover and checked rules weigh the same in a style sheet, so the later one wins. With checked
// last, the chosen tab keeps its picture and white text while the mouse is over it.
QString Liro::TabStyleSheet(bool greyHover) {
    const QString separator = QStringLiteral(" \t\t\t\t\t\t\t\t ");
    return QStringLiteral("QPushButton{background-color:transparent;border:none;"
                          "border-image:url(:/Liro/Resources/tab/tab_n.png);color:#8c8c8c;font-family:arial;"
                          "font-size:14px;}") +
           separator + QStringLiteral("QPushButton:hover{border-image:url(:/Liro/Resources/tab/tab_o.png);color:") +
           (greyHover ? QStringLiteral("#c8c8c8;}") : QStringLiteral("#137fca;}")) + separator +
           QStringLiteral("QPushButton:checked{border-image:url(:/Liro/Resources/tab/tab_d.png);color:#ffffff;}");
}

uint32_t Liro::RunTimeMs() { return plat::GetClock().TickMs() - StartTick(); }

void Liro::RestartRunTimeClock() {
    // The start and the last click are reset together. A click kept from the old clock, say 9000,
    // against a new run time of 200 would wrap to a huge difference and let the click through at
    // once.
    StartTick() = plat::GetClock().TickMs();
    g_lastAcceptedClick = 0;
}

Liro::Liro(QWidget* parent, bool capXml, bool statusXml, LiroServices services)
    : QMainWindow(parent),
      m_dumpCapability(capXml),
      m_dumpStatus(statusXml),
      m_model(services.model ? services.model : DeviceAggregator::instance()),
      m_client(services.client ? services.client : ServiceMediatorClient::instance()),
      m_gpuServer(services.gpuServer),
      m_views(services.views),
      m_calibration(services.calibration),
      m_boardType(std::move(services.boardType)),
      m_isMakerDesktop(std::move(services.isMakerDesktop)) {
    // The window owns a launcher or view factory only when it made it itself; the raw pointer is
    // what the rest of the code uses in either case. A service passed in is not deleted here.
    if (!m_gpuServer) {
        m_ownGpuServer = std::make_unique<GpuServerLauncher>();
        m_gpuServer = m_ownGpuServer.get();
    }
    if (!m_views) {
        // The pages follow the window's model: the process-wide factory for
        // the process-wide model, one of the window's own for another.
        if (m_model == DeviceAggregator::instance()) {
            m_views = LiroViewFactory::Instance();
        } else {
            m_ownViews = std::make_unique<LiroViewFactory>(m_model);
            m_views = m_ownViews.get();
        }
    }
    if (!m_calibration) m_calibration = ExtLedStripCalibrationHelper::instance();
    if (!m_boardType) m_boardType = [] { return MBVBUType::instance().GetBoardType(); };
    if (!m_isMakerDesktop) m_isMakerDesktop = [] { return MakerDesktopCheck::instance().IsMakerDesktop(); };
    // Runs last, because it uses the client, the views, the calibration helper and the board-type
    // probe, which all have to be filled in by then.
    Initialize();
}

void Liro::Start() {
    // The user sees the window at once, busy, rather than nothing while
    // the GUI thread waits on the helper and the service.
    show();
    const BusyCursor busy;
    ShowBeforeTheWait();
    StartGpuDllServer();

    // Both flags are set before the loads because the model's change handlers read them: one asks
    // for the loaded effects to be selected, the other for the effect lists to be rebuilt.
    m_reloadPending = true;
    m_rebuildEffectLists = true;
    m_model->LoadCapability();
    m_model->LoadStatus();
    // Set ahead of ShowLedSwitchState, which recomputes the buttons and would otherwise leave
    // those that need data disabled.
    m_hasData = true;

    // The first state comes from the status, not from the user: it is shown
    // but not sent, or a missing status would turn the LEDs off for good.
    const bool enabled = m_model->IsGroupEnabled();
    {
        const QSignalBlocker quiet(ui.ledSwitch);
        ui.ledSwitch->setChecked(enabled);
    }
    // Called by hand, as the blocked signal does not reach OnLedSwitchClicked, and a switch
    // already in this state would send no signal anyway.
    ShowLedSwitchState(enabled);
    UpdateSettingButton();
}

void Liro::ShowBeforeTheWait() {
    // The window system may take a few events to map the window; then it
    // is drawn and handed to the display before the GUI thread blocks.
    QWindow* handle = windowHandle();
    // With no window handle, or one already exposed, there is nothing to wait for and the drawing
    // follows directly.
    if (handle && !handle->isExposed()) {
        QEventLoop exposed;
        QTimer bound;
        bound.setSingleShot(true);
        connect(&bound, &QTimer::timeout, &exposed, &QEventLoop::quit);
        // Declared after the loop, so it is destroyed first and cannot call quit on a loop that is
        // gone.
        const ExposeWatcher watcher(handle, &exposed);
        // A window that is never exposed, for instance one started minimized, holds the start up
        // for 1000 ms at most.
        bound.start(kExposeBoundMs);
        // Clicks and keys stay queued during this loop, so no button handler runs before the first
        // data is loaded.
        exposed.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // repaint draws at once, where update would only queue the drawing until after the blocking
    // calls.
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// The observer holds a bare pointer to this window, so it is taken back before the window goes.
// The client therefore has to outlive the window.
Liro::~Liro() { m_client->SetReachObserver(nullptr); }

void Liro::Initialize() {
    ui.setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint);

    // Above the mask that covers the window without a service, in the
    // title band between the name and the title buttons, where it covers
    // no control; shown only while the service cannot be used.
    m_serviceMessage = new QLabel(ui.centralWidget);
    m_serviceMessage->setObjectName(QStringLiteral("serviceMessage"));
    m_serviceMessage->setGeometry(kServiceMessageArea);
    // It only tells; a click passes to what is under it.
    m_serviceMessage->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_serviceMessage->setAlignment(Qt::AlignCenter);
    m_serviceMessage->setWordWrap(true);
    m_serviceMessage->setStyleSheet(QStringLiteral(
        "QLabel{background-color:transparent;border:none;color:#c8c8c8;font-family:arial;font-size:14px;}"));
    m_serviceMessage->hide();
    m_client->SetReachObserver([this](ServiceReach reach) { ShowServiceReach(reach); });

    m_translatorChooser = std::make_unique<LoadUiTranslator>();
    ui.applyButton->setText(Tr("APPLY"));
    ui.undoButton->setText(Tr("UNDO"));
    ui.defaultButton->setText(Tr("DEFAULT"));
    ui.synTab->setText(Tr("Synchronized"));
    ui.indTab->setText(Tr("Independent"));

    // Set through the class, not through m_model, and done here so that it precedes the loads in
    // Start.
    DeviceAggregator::SetDumpCapabilityXml(m_dumpCapability);
    DeviceAggregator::SetDumpStatusXml(m_dumpStatus);

    connect(ui.closeButton, &QPushButton::clicked, this, &Liro::OnClickClicked);
    connect(ui.refreshButton, &QPushButton::clicked, this, &Liro::OnRefreshClicked);
    connect(ui.settingButton, &QPushButton::clicked, this, &Liro::OnSettingClicked);

    ui.bg_mask->setGeometry(0, 0, 860, 700);
    ui.bg_mask2->setGeometry(0, 0, 860, 700);
    // Starts at 97 and is 603 high, so it ends at 700 like the other two but leaves the top 97
    // pixels uncovered.
    ui.bg_mask3->setGeometry(0, 97, 860, 603);
    ui.bg_mask->hide();
    ui.bg_mask2->hide();
    ui.bg_mask3->hide();
    // Each raise puts a widget on top of those before it, so the LED switch and the close button
    // end above all three masks and can still be clicked.
    for (QWidget* w :
         std::initializer_list<QWidget*>{ui.bg_mask, ui.bg_mask2, ui.bg_mask3, ui.ledSwitch, ui.closeButton}) {
        w->raise();
    }

    ApplyTabStyle(m_boardType());

    connect(ui.synTab, &QPushButton::clicked, this, &Liro::OnSynTabClicked);
    // Both tabs share one slot, which tells them apart by its sender.
    connect(ui.indTab, &QPushButton::clicked, this, &Liro::OnSynTabClicked);
    ui.infButton->hide();

    SetUpSelectors();

    connect(ui.applyButton, &QPushButton::clicked, this, &Liro::OnApplyClicked);
    connect(ui.defaultButton, &QPushButton::clicked, this, &Liro::OnDefaultClicked);
    connect(ui.undoButton, &QPushButton::clicked, this, &Liro::OnUndoClicked);

    connect(ui.ledSwitch, &QPushButton::toggled, this, &Liro::OnLedSwitchClicked);
    SetUpCalibrationButton();
    ShowServiceControls();
}

void Liro::SetUpSelectors() {
    // The factory re-points its pages at the rebuilt records before any
    // selector reacts to a reload; a page whose device is gone is dropped.
    connect(m_views, &LiroViewFactory::ViewDeviceLost, this, [this](LiroBaseView* view) { OnViewDeviceLost(view); });

    m_deviceButtonGroup = new LiroDeviceButtonGroup(ui.pageSyn, m_model);
    m_indDeviceButtonGroup = new LiroIndDeviceButtonGroup(ui.pageInd, m_model);
    // The last argument is the alignment: OnEffectSelected takes -1 and 1 as the Synchronized page
    // and 0 as the Independent one.
    m_syncEffectGroup = new LiroEffectButtonGroup(ui.pageSyn, -1);
    m_indEffectGroup = new LiroEffectButtonGroup(ui.pageInd, 0);

    // Qt calls directly connected slots in the order of connection. Both device strips therefore
    // handle a rebuilt model before the window's own handler, which is connected after them.
    connect(m_model, &DeviceAggregator::CapabilityModelChanged, m_deviceButtonGroup,
            &LiroDeviceButtonGroup::OnCapabilityModelChanged);
    connect(m_deviceButtonGroup, &LiroDeviceButtonGroup::DeviceAlignmentChanged, this,
            &Liro::OnDeviceAlignmentChanged);
    connect(m_model, &DeviceAggregator::CapabilityModelChanged, m_indDeviceButtonGroup,
            &LiroIndDeviceButtonGroup::OnCapabilityModelChanged);
    connect(m_indDeviceButtonGroup, &LiroIndDeviceButtonGroup::DeviceChanged, this, &Liro::OnIndDeviceChanged);
    connect(m_syncEffectGroup, &LiroEffectButtonGroup::EffectSelected, this, &Liro::OnEffectSelected);
    connect(this, &Liro::IndDeviceChanged, m_indEffectGroup, &LiroEffectButtonGroup::OnDeviceChanged);
    connect(m_indEffectGroup, &LiroEffectButtonGroup::EffectSelected, this, &Liro::OnEffectSelected);
    connect(m_model, &DeviceAggregator::CapabilityModelChanged, this, &Liro::OnCapabilityModelChanged);
    connect(m_model, &DeviceAggregator::StatusModelChanged, this, &Liro::OnStatusModelChanged);
}

void Liro::SetUpCalibrationButton() {
    connect(m_calibration, &ExtLedStripCalibrationHelper::DialogOpened, this, &Liro::OnDialogOpened);
    connect(m_calibration, &ExtLedStripCalibrationHelper::DialogClosed, this, &Liro::OnDialogClosed);
}

void Liro::UpdateSettingButton() {
    // Hidden on the Independent tab; the tab switch shows it again.
    if (ui.alignmentPages->currentIndex() != 0) return;
    const DeviceMaster* group = m_model->GetGroupDevice();
    ui.settingButton->setVisible(group && group->HasHeaderLeds() > 0);
}

// The page pointers are borrowed from the factory. They are cleared here so that the next effect
// change does not hide or disconnect a page that has been dropped.
void Liro::OnViewDeviceLost(LiroBaseView* view) {
    if (view == m_syncView) m_syncView = nullptr;
    if (view == m_indView) m_indView = nullptr;
}

// The device's first LED stands for the whole device. Any gap on the way, such as no device, no
// LEDs, no loaded setting or no mode, gives an empty string, which callers take as nothing to
// select.
std::string Liro::LoadedLedEffect(const DeviceMaster* device, int stateIndex) {
    if (!device) return std::string();
    const std::vector<DeviceLed*> leds = device->GetLeds();
    if (leds.empty() || !leds.front()) return std::string();
    const ModeSetting* setting = leds.front()->GetLoadedSetting(stateIndex);
    if (!setting || !setting->mode) return std::string();
    return setting->mode->GetKey();
}

void Liro::OnSettingClicked() {
    DeviceMaster* group = m_model->GetGroupDevice();
    std::map<std::string, std::string> headers;
    if (group) group->GetHeaderLeds(&headers);
    CalibrationRequest request;
    request.title = Tr("RGB Header Calibration").toStdString();
    request.introText = Tr("Ensure that you are using an RGB LED strip and that it is properly connected.").toStdString();
    request.headerText = "SELECT HEADER";
    request.colourQuestion = "What color shows on the RGB LED strip?";
    request.headers = &headers;
    request.choices = {2, 3, 4};
    m_calibration->Start(request);
}

void Liro::OnCapabilityModelChanged() {
    // Every record was rebuilt: the lists hold only names by value, so
    // nothing freed is read here. Without a Group device the list is
    // emptied whatever the command asked, so no entry outlives its device.
    DeviceMaster* group = m_model->GetGroupDevice();
    // m_rebuildEffectLists comes from the command that asked for the reload: true for the start
    // and refresh, false for DEFAULT.
    m_syncEffectGroup->SetDevice(group, 1, m_rebuildEffectLists || !group);
    if (!group && m_syncView) {
        m_syncView->hide();
        m_syncView = nullptr;
    }

    const std::vector<DeviceMaster*> devices = m_model->GetDevices();
    ui.indTab->setVisible(!devices.empty());
    if (!devices.empty()) {
        // The names are compared by value: the record the list showed is
        // gone. "Mainboard" is edited for power off, the others for power on.
        DeviceMaster* first = devices.front();
        const PowerState ps = first->GetName() == "Mainboard" ? 2 : 1;
        // An empty name means that the list has shown no device yet, so it is built from scratch,
        // as it is when another device now comes first.
        if (m_indEffectGroup->GetDeviceName().empty() || first->GetName() != m_indEffectGroup->GetDeviceName()) {
            m_indEffectGroup->Rebuild(first, ps);
        } else {
            m_indEffectGroup->SetDevice(first, ps, m_rebuildEffectLists);
        }
    } else {
        m_indEffectGroup->Rebuild(nullptr, 2);
        // With the name cleared, the next status reload falls back to the first device it finds.
        m_indDeviceName.clear();
        if (m_indView) {
            m_indView->hide();
            m_indView = nullptr;
        }
    }

    UpdateSettingButton();
    SetEditsToApply(false);
}

void Liro::OnStatusModelChanged() {
    // Without a pending reload the user's selected effects are left alone, and only the edit state
    // below is reset.
    if (m_reloadPending) {
        if (DeviceMaster* group = m_model->GetGroupDevice()) {
            const ModeSetting* loaded = group->GetLoadedSetting();
            if (loaded && loaded->mode) m_syncEffectGroup->SelectEffect(loaded->mode->GetKey());
        }
        const std::vector<DeviceMaster*> devices = m_model->GetDevices();
        if (!devices.empty()) {
            DeviceMaster* chosen = nullptr;
            // Devices are matched by name, since a reload replaces the records. If the remembered
            // one is gone, the first device takes its place and its name is remembered instead.
            for (DeviceMaster* device : devices) {
                if (!m_indDeviceName.empty() && device->GetName() == m_indDeviceName) {
                    chosen = device;
                    break;
                }
            }
            if (!chosen) {
                chosen = devices.front();
                m_indDeviceName = chosen->GetName();
            }
            // The index picks one of the LED's loaded states and is one less than the power state
            // used elsewhere: Mainboard has power state 2 and index 1, other devices 1 and 0.
            const std::string effect = LoadedLedEffect(chosen, m_indDeviceName == "Mainboard" ? 1 : 0);
            if (!effect.empty()) m_indEffectGroup->SelectEffect(effect);
        }
        m_reloadPending = false;
    }
    // Done after the selections above, because OnEffectSelected turns Apply and Undo on for a page
    // that can send.
    SetEditsToApply(false);
}

void Liro::OnIndDeviceChanged(std::string deviceMasterId) {
    // Remembered even when the lookup below fails; the next pending status reload then settles on
    // an existing device.
    m_indDeviceName = deviceMasterId;
    const std::map<std::string, DeviceMaster*> devices = m_model->GetDeviceMap();
    const auto it = devices.find(deviceMasterId);
    if (it == devices.end() || !it->second) return;
    DeviceMaster* device = it->second;
    const bool mainboard = deviceMasterId == "Mainboard";
    // The effect list has to switch to the new device before SelectEffect picks an entry in it.
    emit IndDeviceChanged(device, mainboard ? 2 : 1);
    const std::string effect = LoadedLedEffect(device, mainboard ? 1 : 0);
    if (!effect.empty()) m_indEffectGroup->SelectEffect(effect);
}

void Liro::OnEffectSelected(DeviceAlignment alignment, PowerState ps, std::string effectId, std::string) {
    int id = 0;
    try {
        // stoi throws on text without a leading number and on one too large for an int. Such an id
        // leaves the current page as it is.
        id = std::stoi(effectId);
    } catch (const std::exception&) {
        return;
    }
    if (alignment == -1 || alignment == 1) {
        if (m_syncView) {
            // The factory may hand out the same page again, so the link is cut when the page is
            // left. Otherwise each return would add another link and one edit would call the slot
            // several times.
            disconnect(m_syncView, &LiroBaseView::ViewStateChanged, this, &Liro::OnViewStateChanged);
            m_syncView->hide();
        }
        m_syncView = m_views->GetView(ui.pageSyn, m_model->GetGroupDevice(), alignment, ps, id);
        if (m_syncView) {
            connect(m_syncView, &LiroBaseView::ViewStateChanged, this, &Liro::OnViewStateChanged);
            // The comet page covers the window while its sequence dialog is
            // open; the page is reused, so the link is made once.
            if ((id == 8 || id == 10) && m_syncView->metaObject()->indexOfSignal("DialogOpened()") >= 0) {
                connect(m_syncView, SIGNAL(DialogOpened()), this, SLOT(OnDialogOpened()), Qt::UniqueConnection);
                connect(m_syncView, SIGNAL(DialogClosed()), this, SLOT(OnDialogClosed()), Qt::UniqueConnection);
            }
            m_syncView->ShowView(false);
        }
    } else if (alignment == 0) {
        if (m_indView) {
            disconnect(m_indView, &LiroBaseView::ViewStateChanged, this, &Liro::OnViewStateChanged);
            m_indView->hide();
        }
        m_indView = m_views->GetView(ui.pageInd, m_indEffectGroup->GetDeviceMaster(), 0, ps, id);
        if (m_indView) {
            connect(m_indView, &LiroBaseView::ViewStateChanged, this, &Liro::OnViewStateChanged);
            m_indView->ShowView(false);
        }
    }
    // A message page (or none) sends nothing: nothing to apply or undo.
    const LiroBaseView* shown = alignment == 0 ? m_indView : m_syncView;
    SetEditsToApply(shown && !m_views->IsMessageView(shown));
}

void Liro::OnViewStateChanged() { SetEditsToApply(true); }

// Goes through ShowServiceControls, so that edits, service reach, data and the LED switch are
// weighed in one place. With edits made, data loaded and the LEDs on but the service unreached,
// Apply, Undo, DEFAULT and the setting button are off while refresh stays on.
void Liro::SetEditsToApply(bool edits) {
    m_editsToApply = edits;
    ShowServiceControls();
}

void Liro::ShowServiceControls() {
    const bool reached = m_reach == ServiceReach::Reached;
    // Refresh asks the service again, reached or not; none of these is of
    // use before the window has its first data.
    const bool ledsOn = m_hasData && ui.ledSwitch->isChecked();
    ui.applyButton->setEnabled(m_editsToApply && reached);
    ui.undoButton->setEnabled(m_editsToApply && reached);
    ui.defaultButton->setEnabled(m_hasData && m_defaultAllowed && reached);
    ui.settingButton->setEnabled(ledsOn && reached);
    ui.refreshButton->setEnabled(ledsOn);
    ui.infButton->setEnabled(ledsOn);
}

void Liro::OnDialogOpened() {
    // Raised each time it is shown, because ShowLedSwitchState and the tab switch raise other
    // widgets in between.
    ui.bg_mask2->raise();
    ui.bg_mask2->show();
}

void Liro::OnDialogClosed() { ui.bg_mask2->hide(); }

void Liro::OnDeviceAlignmentChanged(LiroDeviceButtonGroup* deviceButtonGroup) {
    // Set before the call, since the status handler reads it while the reload is still running
    // inside that call.
    m_reloadPending = true;
    // The request and both reloads run inside the strip's confirmation: the
    // strip's buttons and every record are rebuilt by this call, so nothing
    // of either is touched after it.
    SendDeviceAlignment(deviceButtonGroup, m_model);
}

void Liro::StartGpuDllServer() { m_gpuServer->Start(); }

void Liro::ApplyTabStyle(int boardType) {
    // Follows the choice in SkinFileFor: the PCs that get kyv.rcc or ulvan.rcc have the grey hover
    // and a switch 20 high, those with yb.rcc the blue hover and 23. A board type of -1 falls in
    // the second group unless the PC is the maker's.
    const bool grey = m_isMakerDesktop() == 1 || boardType == 0 || boardType == 1;
    ui.ledSwitch->setFixedSize(102, grey ? 20 : 23);
    const QString style = TabStyleSheet(grey);
    ui.synTab->setStyleSheet(style);
    ui.indTab->setStyleSheet(style);
}

void Liro::SetEffectView(DeviceAlignment alignment, LiroBaseView* view) {
    if (alignment == -1 || alignment == 1) {
        m_syncView = view;
    } else if (alignment == 0) {
        m_indView = view;
    }
}

void Liro::SendProfile(const std::string& deviceId, const std::string& xml) {
    SendProfileW(liro_model::WidenBytes(deviceId), liro_model::WidenBytes(xml));
}

void Liro::SendProfileW(const std::wstring& deviceId, const std::wstring& xml) { m_client->SetProfile(deviceId, xml); }

void Liro::OnClickClicked() { QCoreApplication::quit(); }

void Liro::Debounced(void (Liro::*command)()) {
    // Integer division refuses a gap of 999 ms and accepts one of 1000. As the last click starts
    // at 0, clicks in the first second of the run-time clock are refused too.
    if ((RunTimeMs() - g_lastAcceptedClick) / 1000 < 1) return;
    (this->*command)();
    // Taken after the command has returned. Clicks queued while it blocked the GUI thread arrive
    // within the next second and are dropped, so they do not start it again.
    g_lastAcceptedClick = RunTimeMs();
}

void Liro::OnRefreshClicked() { Debounced(&Liro::OnRefresh); }

void Liro::OnDefaultClicked() { Debounced(&Liro::OnDefault); }

void Liro::OnDefault() { ResetAll(5, false); }

void Liro::OnRefresh() { ResetAll(8, true); }

void Liro::ResetAll(int funcId, bool rebuildEffectLists) {
    const BusyCursor busy;
    m_reloadPending = true;
    // Sent ahead of both loads, so that they ask for the state after the reset.
    SendProfileW(L"Mainboard", ResetAllRequest(funcId));
    // Has to be set before LoadCapability, whose change handler passes it to the effect lists.
    m_rebuildEffectLists = rebuildEffectLists;
    m_model->LoadCapability();
    m_model->LoadStatus();
}

void Liro::OnApplyClicked() {
    const BusyCursor busy;
    // The tab decides which page is asked for its profile. Without a page, or with an empty
    // profile, nothing is sent and the one-second pause is skipped, but the status is still
    // reloaded.
    LiroBaseView* view = ui.synTab->isChecked() ? m_syncView : m_indView;
    if (view) {
        const std::string profile = view->GetXmlProfile();
        if (!profile.empty()) {
            const DeviceMaster* device = m_syncView ? m_syncView->GetDeviceMaster() : nullptr;
            SendProfile(device ? device->GetName() : std::string(), profile);
            plat::GetClock().SleepMs(1000);
        }
    }
    m_reloadPending = true;
    // Commits only what the shown tab covers: the Group device on Synchronized, each single device
    // on Independent. OnUndoClicked reverts both, whichever tab is shown.
    if (ui.alignmentPages->currentIndex() == 0) {
        if (DeviceMaster* group = m_model->GetGroupDevice()) group->CommitLedThumbs();
    } else {
        for (DeviceMaster* device : m_model->GetDevices()) device->CommitLedThumbs();
    }
    m_model->LoadStatus();
}

void Liro::OnUndoClicked() {
    m_reloadPending = true;
    if (DeviceMaster* group = m_model->GetGroupDevice()) group->RevertLedThumbs();
    for (DeviceMaster* device : m_model->GetDevices()) device->RevertLedThumbs();
    // Sends nothing and leaves the capability alone. The pending reload selects the loaded effects
    // again, which takes the user's unsent choices back.
    m_model->LoadStatus();
}

void Liro::ShowServiceReach(ServiceReach reach) {
    // Stored first, because ShowServiceControls reads it.
    m_reach = reach;
    ShowServiceControls();
    if (reach == ServiceReach::Reached) {
        m_serviceMessage->hide();
        return;
    }
    // Any state other than Reached and Refused is shown as unreachable.
    m_serviceMessage->setText(Tr(reach == ServiceReach::Refused ? kServiceRefusedText : kServiceUnreachableText));
    m_serviceMessage->show();
    KeepServiceMessageAboveTheMask();
}

void Liro::KeepServiceMessageAboveTheMask() {
    // isHidden asks whether the label itself was hidden, so this also works before the window is
    // on screen, when isVisible would still be false. Just under the switch is above the mask, as
    // the switch is raised after it.
    if (!m_serviceMessage->isHidden()) m_serviceMessage->stackUnder(ui.ledSwitch);
}

void Liro::ShowLedSwitchState(bool checked) {
    ShowServiceControls();
    ui.bg_mask->setVisible(!checked);
    // The order matters: the mask goes up first, then the controls that must stay usable while the
    // LEDs are off.
    for (QWidget* w :
         std::initializer_list<QWidget*>{ui.bg_mask, ui.ledSwitch, ui.closeButton, ui.alignmentTabGroup}) {
        w->raise();
    }
    // Raising the mask has just put it over the message, so the message is placed again.
    KeepServiceMessageAboveTheMask();
    ui.alignmentTabGroup->setFocus();
}

void Liro::OnLedSwitchClicked(bool checked) {
    ShowLedSwitchState(checked);
    SendProfileW(L"Mainboard", LedSwitchRequest(checked));
}

void Liro::OnSynTabClicked() {
    QObject* tab = sender();
    if (tab == ui.synTab) {
        ui.alignmentPages->setCurrentIndex(0);
        // Needs the page index already at 0, or it would return without showing the button.
        UpdateSettingButton();
        ui.bg_mask3->hide();
        m_defaultAllowed = true;
    } else if (tab == ui.indTab) {
        // When this is false, DEFAULT is disabled by ShowServiceControls below and the mask covers
        // everything under the top 97 pixels.
        m_defaultAllowed = !m_model->IsMainboardHeaderOnly();
        if (!m_defaultAllowed) {
            ui.bg_mask3->show();
            ui.bg_mask3->raise();
        } else {
            ui.bg_mask3->hide();
        }
        ui.alignmentPages->setCurrentIndex(1);
        ui.settingButton->hide();
    } else {
        // A call that comes from neither tab, a direct one included, changes nothing.
        return;
    }
    ShowServiceControls();
    // Changing tabs drops unsent edits. With the LEDs off, no status is reloaded.
    if (ui.ledSwitch->isChecked()) OnUndoClicked();
}

void Liro::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The frameless window has no title bar to drag, so a left press that no child widget took
        // hands the move to the window system.
        if (QWindow* handle = window()->windowHandle()) handle->startSystemMove();
        event->accept();
        return;
    }
    QMainWindow::mousePressEvent(event);
}
