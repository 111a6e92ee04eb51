// The synchronised effect of the Group device: every device of the sync
// group shows one effect together, in one of three ways chosen by the mode.
//
// - EC sync (static 1, breathing 2, colour cycle 4): the controllers run the
//   effect themselves; a thread copies the mainboard master's frame counter
//   to the other synchronised devices (and to the WinRing0 LEDs) once a
//   second.
// - Software sync (5 to 13 and 17): a thread renders the software-sync
//   script over every synchronised LED in direct mode, pausing 33 ms between
//   frames.
// - Mainboard-only sync: only the board's LED controllers take part, and
//   their chips run every effect 1 to 17; no thread.
//
// Both threads run on one FrameLoop and never at the same time. Halt,
// HaltAndWait and Stop join the thread before they return, so the device
// scripts are never released under a running frame and a following start
// never finds the old thread still alive.
//
// One executer lock guards a frame of either thread and the device
// manager's writes of LED entries and modes made through this executer
// while a software sync keeps running (a Group profile re-applied without a
// change of settings). The lock is never held while the thread is joined.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "IndexConvereter.h"
#include "LedEffectThread.h"
#include "SwSyncScript.h"
#include "SyncRecords.h"
#include "XmlHelper.h"

class WinRing0LedHelper;

// One led element of a Group profile.
struct LedElement {
    int color = 0;
    float hue = 0.0f;
    float saturation = 0.0f;
    float lightness = 0.0f;
    int direction = 0;
    int speed = 0;
    // The values given as "na" (each reads as 0 above): they do not apply,
    // and a record keeps its own. A colour of which any part is "na" is
    // not given.
    bool naHue = false, naSaturation = false, naLightness = false, naDirection = false, naSpeed = false;
    bool NaColor() const { return naHue || naSaturation || naLightness; }
};

// An integer child: the default when the child is missing, has no text or
// reads "na"; otherwise its number (base detection).
void ReadIntElementOr(XmlElem parent, const wchar_t* name, int& value, int defaultValue);

class DeviceSyncExecuter final : public LedEffectThread {
public:
    static constexpr uint32_t kEcPeriodMs = 1000;
    static constexpr uint32_t kSwPeriodMs = 33;

    // Builds the device table from the set and copies its LED list. The
    // frames of the EC sync go to `winRing0`, or to the process's helper
    // when none is given (taken when the EC sync starts). Neither the set
    // nor the helper is owned.
    explicit DeviceSyncExecuter(IndexConvereter* set, WinRing0LedHelper* winRing0 = nullptr);
    // Joins the thread first.
    ~DeviceSyncExecuter() override;

    // The effect is started by StartECSync or StartSWSync.
    void Start() override {}
    // Ends the sync and joins its thread, then paints every LED black.
    void Stop() override;

    // Group effect m below 18: EC modes (1, 2, 4) halt and give every LED
    // its element; software modes (5..13, 17) read the settings and restart
    // on a change, or when `restart` says that the scenes recorded before
    // it changed them; 3, 14, 15, 16 and ids out of 1..17 change nothing.
    void SetSync(XmlElem modeElement, int mode, bool restart = false);
    // Only the board's controllers: their chips run m (1..17) themselves.
    void OnlyMBSync(XmlElem modeElement, int mode);

    // ---- the scenes of one request: recorded, then applied once
    // A request may hold many Group scenes, each of which would set the
    // effect afresh. The device manager records every scene in turn
    // (RecordSync) and, once the walk is over, ends them with CommitSync
    // for the last one, then Apply and the start of its thread: each
    // device is told its mode once, and the sync halts at most once.
    // SetSync and OnlyMBSync are one scene recorded and committed.
    //
    // Reads a Group scene below 18 as SetSync (OnlyMBSync when `boardOnly`)
    // would, into the records only: the LED entries, the software-sync
    // settings and the change detection, and the mode each controller is
    // to take. No thread is halted and no device is written. True when the
    // scene, applied on its own, would end a running sync (an EC or
    // board-only mode, or software-sync settings that changed).
    bool RecordSync(XmlElem modeElement, int mode, bool boardOnly);
    // The thermal and music effects paint the chips themselves: the colours
    // that a scene of theirs names reach the records of the devices other
    // than the boards alone (the boards' records are what their chips hold).
    // With the speed and direction it names; a value given as "na" leaves
    // the record's.
    void RecordLedColors(XmlElem modeElement);
    // The speed and direction alone, as RecordLedColors gives them: those of
    // a stored scene, whose mode may leave them as they are or give every
    // LED the first one's.
    void RecordLedSpeeds(XmlElem modeElement);
    // The hardware part of the recorded scenes, for the scene that ends
    // them (mode m): the sync halts as SetSync (OnlyMBSync when
    // `boardOnly`) would halt it for that scene, a software sync only when
    // `restart` (some recorded scene changed its settings or ended it);
    // then ApplyRecordedModes.
    void CommitSync(int mode, bool boardOnly, bool restart);
    // Each controller that recorded scenes named is told its last mode
    // once (after EnterDirectMode when a software sync took it); the
    // records are emptied. Nothing when none was recorded; true when some
    // mode was told.
    bool ApplyRecordedModes();
    // Apply on every synchronised controller.
    void Apply();
    // Nothing while a thread is marked running.
    void StartECSync();
    void StartSWSync();
    // Ends and joins the thread; nothing painted.
    void Halt();
    // As Halt, then releases the device scripts.
    void HaltAndWait();
    // After the set re-detected its devices: the device table and the LED
    // list built again from the set, the device scripts released. Only
    // while no thread runs; the next SetSync reads the path order into the
    // new table.
    void RetakeLeds();
    void EnableAllLeds();
    void DisableAllLeds();

    // ---- the software-sync settings from the profile
    // Reads the settings; halts the sync when they changed or `restart`.
    void SetSWSync(XmlElem modeElement, int mode, bool restart = false);
    bool ReadColorSettings(XmlElem modeElement);
    bool ReadSpeedAndPathOrder(XmlElem modeElement);
    bool ReadGroupLedColors(XmlElem firstLed);
    bool ReadSpeedAndDirection(XmlElem firstLed, int mode);
    // One order value per device kind, in kind order.
    void SetPathOrder(const std::array<int32_t, SyncDeviceTable::kKinds>& order);
    static LedElement ReadLedElement(XmlElem led);
    // The modes that the software sync renders beside other devices.
    static bool IsSoftwareMode(int m) { return (m >= 5 && m <= 13) || m == 17; }
    // The integer part of one led element: colour, direction and speed.
    static void ReadLedColorDirectionSpeed(XmlElem led, int* color, int* direction, int* speed);
    // A led element's key as a decimal number (the sync position); text
    // that is not one gives 0, numbers beyond int saturate.
    static int LedKey(XmlElem led);

    // ---- the EC sync
    // The master's chip runs a cycling effect.
    bool IsEcFrameSyncNeeded() const;
    // The master and at least one other synchronised kind are present.
    bool CountSyncedKinds() const;

    // What an EC sync thread works with, fixed when it starts.
    struct EcSyncPlan {
        bool ready = false;
        LiroController* master = nullptr;
        std::vector<LiroController*> receivers;  // graphics card .. monitor
        WinRing0LedHelper* winRing0 = nullptr;
    };
    EcSyncPlan MakeEcSyncPlan();
    // One frame of each thread; the threads run these, tests may too.
    NextFrame EcSyncFrame(const EcSyncPlan& plan, const FrameTime& time);
    NextFrame SwSyncFrame(const FrameTime& time);

    // ---- for the device manager and checks
    // The executer lock: a frame holds it. Take it around other writes of
    // the synchronised LEDs while a software sync may run.
    std::mutex& FrameLock() { return m_lock; }
    const SyncDeviceTable& Table() const { return m_table; }
    const SwSyncSettings& Settings() const { return m_settings; }
    const std::vector<double>& GroupLedHues() const { return m_groupLedHues; }
    const std::vector<std::unique_ptr<SyncItem>>& DeviceScripts() const { return m_deviceScripts; }
    int LastMode() const { return m_lastMode; }
    const FrameLoop& Thread() const { return m_thread; }

private:
    void PaintLedsOffThePath();
    void RecordLeds(XmlElem modeElement, bool colours);
    void BuildSyncDeviceTable();
    // The kind is present and, for kinds 2..7, in the sync group.
    bool KindInSync(int kind) const;
    // One led element of an EC (board-only) scene into the LED records; the
    // modes are recorded for every device by RecordSync.
    void SetECSyncLed(XmlElem led, int mode);
    void OnlyMBSyncLed(XmlElem led, int mode);
    // The software-sync settings of a mode element; true when they changed.
    bool ReadSWSyncSettings(XmlElem modeElement, int mode);
    // A mode a recorded scene gives a controller (chipEffect: the board
    // chip's own effect, SetEcMode); the last one counts.
    void RecordMode(LiroController* controller, int mode, bool direct, bool chipEffect);
    struct RecordedMode {
        LiroController* controller;
        int mode;
        bool direct;
        bool chipEffect;
    };
    // The mainboard kind (master 0, slave 1) whose LED has the sync
    // position, else -1.
    int MainboardKindOfSyncPosition(int position) const;
    // The colour, speed and direction of a board LED at a sync position.
    void SetBoardLed(LiroController* controller, int kind, int position, const LedElement& e);
    // In the colour cycle: the board LED's record keeps the element's HSL
    // where it gives the colour the chip holds.
    void KeepBoardLedHsl(LiroController* controller, int kind, int position, const LedElement& e);
    int BoardLocalIndex(int kind, int position) const;

    SyncDeviceTable m_table;
    std::unique_ptr<SwSyncScript> m_script;
    SwSyncSettings m_settings;
    std::vector<double> m_groupLedHues;
    int m_lastMode = 0;
    // The last colour settings read.
    int32_t m_lastColorType = 0;
    float m_lastHueStart = 0.0f;
    float m_lastHueRange = 0.0f;
    float m_lastHueEnd = 0.0f;
    uint8_t m_lastForward = 1;
    std::array<int32_t, SyncDeviceTable::kKinds> m_pathOrder{0, 0, 1, 2, 3, 4, 5, 6};
    int m_lastSyncSpeed = 0;
    int m_lastDirection = 0;
    std::vector<LedEntry*> m_entries;
    std::vector<std::unique_ptr<SyncItem>> m_deviceScripts;
    // At most one per controller of the set.
    std::vector<RecordedMode> m_recordedModes;
    IndexConvereter* m_set;
    WinRing0LedHelper* m_winRing0;
    // The software sync's cycle start, written before its thread starts and
    // then by its frames only.
    uint32_t m_swCycleStart = 0;

    std::mutex m_lock;
    // Last: the thread ends before the fields above go.
    FrameLoop m_thread;
};
