// The one object behind every request of the service: it owns the
// controller set of the current detection pass, the music analyser and the
// effect executers, and the settings of the synchronised group effect.
//
// A detection (the first, a refresh or a resume's) that finds no graphics
// card while the link the cards are reached through is down has not seen
// them: a thread of the manager's runs it again, as a top-level operation,
// once the link is up, so that the cards, the status and LastProfile.xml
// come back as that detection would have left them.
//
// Every top-level operation (SetProfile, the two queries, GetProfileText,
// RestoreAll, StopAllAndRedetect) takes the operation lock for its whole
// run, so requests from bus threads, the start-up restore and the resume
// never overlap while they replace the controller set and the executers.
// The lock is recursive: a request that ends in a restore takes it again on
// the same thread. When the outermost operation that changes state ends,
// the status and capability replies are built and kept as the committed
// state, which the bus's queries answer without the lock.
//
// The operations are spread over four files: discovery and dispatch
// (KyvLiroDeviceManager.cpp), the replies and the default profile
// (ManagerReplies.cpp), profile application and restore
// (ManagerApply.cpp), and the sync group and the direct requests
// (ManagerSync.cpp).
#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "IndexConvereter.h"
#include "LedCapability.h"
#include "XmlHelper.h"

class CpuTemperatureSource;
class DeviceSyncExecuter;
class EffectGenerator;
class MusicAnalyzer;
class MusicEffectExecuter;
class TemporaryEffectExecuter;
class ThermalEffectExecuter;
class WinRing0LedHelper;

// What a manager builds its detection passes from. The defaults are the
// service's own: the installed controller factories, the analyser on the
// default loopback capture, the BIOS temperature sensor and the process's
// WinRing0 helper. Tests replace single parts.
struct ManagerParts {
    // A controller set for the in-group bytes (kinds 0..3 in low, 4..7 in
    // high, as IndexConvereter takes them).
    std::function<std::unique_ptr<IndexConvereter>(uint32_t low, uint32_t high)> makeControllerSet;
    std::function<std::unique_ptr<MusicAnalyzer>()> makeAnalyzer;
    // Not owned; null takes the executer's default.
    CpuTemperatureSource* temperature = nullptr;
    // Not owned; null takes the executer's default.
    WinRing0LedHelper* winRing0 = nullptr;
};

class KyvLiroDeviceManager {
public:
    // The one manager of the process, created (and its devices detected)
    // on first use with the default parts; never deleted.
    static KyvLiroDeviceManager* Instance();

    // Detects the devices (FindDevices). Tests create their own managers.
    explicit KyvLiroDeviceManager(ManagerParts parts = {});
    // Ends the thread that runs missed detections again (after the one at
    // work, if any), then stops every executer before the controller set
    // goes.
    ~KyvLiroDeviceManager();
    KyvLiroDeviceManager(const KyvLiroDeviceManager&) = delete;
    KyvLiroDeviceManager& operator=(const KyvLiroDeviceManager&) = delete;

    // ---- top-level operations (each takes the operation lock)
    // Dispatches the request by its funcid; the device id is not read.
    // Always true.
    bool SetProfile(const std::wstring& deviceId, const std::wstring& request);
    bool QueryAllDeviceCap(std::wstring& reply);
    bool QueryAllDeviceStatus(std::wstring& reply);
    // The status and capability replies of the last committed state: as
    // the queries answered when the last operation that changes state
    // (SetProfile, RestoreAll, StopAllAndRedetect, a detection, a renumber
    // or a store of the default profile called on its own) ended. They take
    // no operation lock, so they never wait behind a request, and never
    // show one half applied. False before the first commit (the
    // construction commits).
    bool CommittedStatus(std::wstring& reply) const;
    bool CommittedCapability(std::wstring& reply) const;
    // The status document as text (the bus's GetProfile).
    bool GetProfileText(std::wstring& reply);
    void RestoreAll();
    void StopAllAndRedetect();

    // ---- discovery and dispatch
    bool FindDevices();
    LiroController* GetControllerByKey(const std::wstring& key) const;
    void RenumberSyncOrder();
    void ReadInGroupDevices(uint8_t flags[proto::kDeviceKindCount]);
    bool ReadConnectedDevices();

    // ---- replies and the default profile
    // The status, or what LastProfile.xml stores: the status and, besides
    // it, the own elements of the graphics card, the keyboard and the mouse
    // outside the group, which the status has no place for but a start
    // restores.
    enum class ProfileUse { Status, Store };
    void GetProfile(XmlDoc& doc, ProfileUse use);
    void GetProfileFromDefaultECState(XmlDoc& doc);
    void GetDefaultStateForProfile();
    void SetToDefaultECState();
    void WriteHeader(XmlElem root);
    void WriteConnectedDevices(XmlElem root);
    void WriteInGroupDevices(XmlElem root);
    void WriteGroupStatus(XmlElem root);
    void WriteDefaultGroupStatus(XmlElem root);
    void WriteGroupEffect(XmlElem root);
    // The effect_path_order of a Group mode element: the position of each
    // path key, -1 for a device off the path.
    void WritePathOrder(XmlElem mode);

    // ---- profile application and restore
    //
    // A request (funcid 1 and 4) and a restore mean what applying their
    // device elements one after another means: the LED switch of each
    // element, every scene of each Group element and every element of each
    // controller, in document order, each setting only where it is present.
    // What they cost is bounded apart from that: the walk changes only the
    // records (the manager's group settings, the executers' settings, the
    // controllers' LED entries and pending settings), and one hardware
    // pass at its end switches the LEDs, starts or stops each effect once
    // and writes each controller once, paying each pause at most once.
    //
    // The contract with the controllers: SetDeviceProfile gets every
    // element that goes to the controller, in document order, and reads it
    // into the records (at most the controller's S0 mode reaches the device,
    // once per element); Save is called once after the walk, and Apply once
    // after it for a controller outside the sync group while the LEDs are
    // not switched off.
    void ApplyProfile(XmlElem root, int funcId);
    // One device element on its own: the LED switch it carries and, for
    // the Group, the group effect. When it switches the LEDs back on, the
    // stored elements of the controllers the request has elements for stay
    // out.
    void ApplyGroup(XmlElem device, XmlElem request);
    // Starts the effect of the last applied Group scene, whose settings
    // (and those of the scenes before it) the walk has read into the
    // records. `restart`: a recorded scene changed the software sync's
    // settings or ended it.
    void StartGroupEffect(int effectId, XmlElem mode, bool restart = false);
    void StartMainboardOnlyEffect(int effectId, XmlElem mode);
    void StartMusicEffect(int effectId, XmlElem mode);
    void StartThermalEffect(int effectId, XmlElem mode);
    void ReadGroupEffect(XmlElem mode);
    void ReadGroupEffectFromProfile(XmlElem groupDevice);
    void SetAllDeviceProfile(XmlDoc& profile);
    void GetBiosEnabled();

    // ---- sync group, alignment, reset, refresh, direct LED requests
    void SetDeviceAlignment(XmlElem root);
    bool RemoveSyncDevices(XmlElem devicelist);
    void ResetAll();
    void AddSyncDevices(int kind);
    void DropSyncDevice(int kind);
    void UpdateLastProfile(const std::wstring& key);
    void UpdateLastProfileDevices(const std::wstring& key);
    void RefreshDevices();
    // Rewrites the path order of the stored Group S0 mode with the one in
    // use; saves only when that changes the stored profile.
    void StorePathOrder();
    void SetSingleLedColor(XmlElem root);
    void SetStripRgbOrder(XmlElem root);

    // ---- state, for the host and for checks
    IndexConvereter* ControllerSet() const { return m_indexConverter.get(); }
    DeviceSyncExecuter* DeviceSync() const { return m_deviceSync.get(); }
    MusicEffectExecuter* Music() const { return m_music.get(); }
    ThermalEffectExecuter* Thermal() const { return m_thermal.get(); }
    TemporaryEffectExecuter* Temporary() const { return m_temporary.get(); }
    EffectGenerator* Generator() const { return m_effectGenerator.get(); }
    MusicAnalyzer* Analyzer() const { return m_musicAnalyzer.get(); }
    int IsEnabled() const { return m_isEnabled; }
    int GroupMode() const { return m_groupMode; }
    const std::vector<int>& PathOrder() const { return m_pathOrder; }
    void SetPathOrderForTesting(std::vector<int> order) { m_pathOrder = std::move(order); }
    // How many detection passes ran: the construction runs 1, or 2 after a
    // rebuild because the stored devices differed; each refresh adds more.
    int DetectionPasses() const { return m_detectionPasses; }

private:
    // One detection pass: the controller set, the analyser and the five
    // executers, in that order.
    void CreatePass();
    // Stops and deletes the executers, then the controller set, then the
    // analyser.
    void DestroyPass();
    // A kind's presence, its place in the sync group (the boards always
    // when present) and its controller (null when absent), on the current
    // controller set.
    bool KindPresent(int kind) const;
    std::array<bool, proto::kDeviceKindCount> PresentKinds() const;
    bool KindInGroup(int kind) const;
    LiroController* ControllerOfKind(int kind) const;
    // Stops and re-creates the four executers that follow the sync group,
    // on the current controller set; the analyser and the generator stay.
    void RebuildSyncExecuters();
    // What both starts of a group effect do first: stops the temporary and
    // thermal executers (and the music one unless the effect is music), and
    // starts the thermal or music executer for their effects. False when an
    // executer took the effect.
    bool PrepareEffectStart(int effectId, XmlElem mode);
    // The status reports the speed the software sync runs a mode at (0 when
    // its scene names none).
    void ReportSoftwareEffectSpeed(int mode, bool boardOnly);

    // ---- detections that missed the graphics cards (KyvLiroDeviceManager.cpp)
    // The detection that is run again once the cards' link is up.
    enum class CardRedo { None, Start, Refresh, Resume };
    // At the end of a detection, with the operation lock held: notes it for
    // running again when its set missed the cards for want of their link
    // (and watches that link from then on), else forgets one noted before.
    void NoteMissedCards(CardRedo redo);
    // The thread's loop, and one run of the noted detection.
    void RunRedetector();
    void RedetectMissedCards();

    // A top-level operation that changes state: it holds the operation lock
    // and, when the outermost one ends, commits the replies.
    class Operation {
    public:
        explicit Operation(KyvLiroDeviceManager& manager) : m_manager(manager), m_lock(manager.m_operation) {
            ++m_manager.m_operationDepth;
            m_manager.m_commitPending = true;
        }
        ~Operation() {
            if (--m_manager.m_operationDepth == 0 && m_manager.m_commitPending) {
                m_manager.m_commitPending = false;
                m_manager.Commit();
            }
        }
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;
        // Nothing changed after all: an outermost operation commits nothing.
        void Unchanged() {
            if (m_manager.m_operationDepth == 1) m_manager.m_commitPending = false;
        }

    private:
        KyvLiroDeviceManager& m_manager;
        std::lock_guard<std::recursive_mutex> m_lock;
    };
    void Commit();
    // Builds the capability reply (QueryAllDeviceCap without its lock).
    void BuildCapability(std::wstring& reply);

    // The process's operation lock; see the head of the file.
    std::recursive_mutex m_operation;
    int m_operationDepth = 0;
    bool m_commitPending = false;
    // The committed replies, under their own lock.
    mutable std::mutex m_committedMutex;
    bool m_committed = false;
    std::wstring m_committedStatus;
    std::wstring m_committedCapability;
    ManagerParts m_parts;
    int m_detectionPasses = 0;

    // The link of the first set that missed the cards (a process has one),
    // set once before the thread starts; the rest under m_redoMutex.
    DeviceLink* m_cardLink = nullptr;
    int m_cardLinkSubscription = -1;
    std::mutex m_redoMutex;
    std::condition_variable m_redoWake;
    CardRedo m_cardRedo = CardRedo::None;
    bool m_redoEnding = false;
    std::thread m_redetector;

    std::wstring m_version;
    int m_funcId = 0;
    int m_isEnabled = -1;
    int m_groupMode = 5;
    int m_musicIndex = 1;
    int m_effectSpeed = 0;
    int m_colorType = 0;
    float m_cycleStart = 0.0f;
    float m_cycleRange = 0.75f;
    float m_cycleEnd = 0.75f;
    bool m_startToEnd = true;
    // The board (master or slave kind) that shows the header test colours
    // of funcid 11 since the last restore; -1 when none does.
    int m_testColourKind = -1;
    // Path position of each device, indexed 0 Mainboard, 1 Vga, 2 Keyboard,
    // 3 Mouse, 4 GSkillDram, 5 KyvAudioDevices_Microphone, 6 KyvDisplay;
    // -1 = not on the path.
    std::vector<int> m_pathOrder{0, 1, 2, 3, 4, 5, 6};
    std::unique_ptr<IndexConvereter> m_indexConverter;
    std::unique_ptr<ThermalEffectExecuter> m_thermal;
    std::unique_ptr<MusicEffectExecuter> m_music;
    std::unique_ptr<DeviceSyncExecuter> m_deviceSync;
    std::unique_ptr<TemporaryEffectExecuter> m_temporary;
    std::unique_ptr<EffectGenerator> m_effectGenerator;
    std::unique_ptr<MusicAnalyzer> m_musicAnalyzer;
    LedCapability m_groupCapability;

    // ---- profile application and the sync group: helpers
    // (ManagerApply.cpp, ManagerSync.cpp)
    // What the walk of a request leaves for its hardware pass
    // (ManagerApply.cpp).
    struct RequestPass;
    // Loads LastProfile.xml with its log lines; false when it does not load.
    bool LoadStoredProfile(XmlDoc& doc);
    // The controllers that a device element of a profile goes to: the
    // boards for "Group", else the present kind of that key when it is
    // outside the sync group.
    std::vector<LiroController*> ControllersOfElement(const std::wstring& key) const;
    // The walk: one device element's LED switch and, for the Group, its
    // scenes; one element to its controllers (SetDeviceProfile, or for an
    // element of LastProfile.xml RestoreDeviceProfile), but those in
    // `except`; one applied Group scene (`stored`: one of LastProfile.xml).
    void WalkSwitchAndScenes(RequestPass& pass, XmlElem device, XmlElem request);
    void HandElement(RequestPass& pass, XmlElem device, const std::vector<LiroController*>& except, bool stored);
    void RecordGroupScene(RequestPass& pass, int mode, XmlElem modeElem, bool stored);
    // The hardware pass at the end of the walk.
    void FinishRequest(RequestPass& pass);
    // Stops the temporary, thermal, music and synchronised executers.
    void StopAllExecuters();
    // The rebuild with its stop order (removeOrder: music, thermal,
    // synchronised, temporary; else music, thermal, temporary,
    // synchronised) and the change of the in-group flags between the
    // deletion and the creation of the executers.
    void RebuildSyncExecuters(bool removeOrder, const std::function<void()>& changeGroup);
};
