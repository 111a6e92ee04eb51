// What the main window's tests share: a service that answers documents of
// the test's choosing and keeps the requests, a launcher that only counts,
// a fake clock for the waits and the click debounce, and the documents.
#pragma once
#include <QPushButton>
#include <QTranslator>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DeviceAggregator.h"
#include "GpuServerLauncher.h"
#include "Liro.h"
#include "LiroBaseView.h"
#include "ModelText.h"
#include "ServiceMediatorClient.h"
#include "clock/Clock.h"

namespace mainwintest {

class DocumentService : public ServiceMediatorClient {
public:
    void SetProfile(const std::wstring& deviceId, const std::wstring& xml) override {
        sent.push_back({deviceId, xml});
        if (onSetProfile) onSetProfile();
        NoteReach(Reach());
    }
    void QueryAllDeviceCap(std::wstring& out) override {
        ++capabilityQueries;
        if (onQuery) onQuery();
        if (reachable) out = liro_model::WidenBytes(capability);
        NoteReach(Reach());
    }
    void QueryAllDeviceStatus(std::wstring& out) override {
        ++statusQueries;
        if (onQuery) onQuery();
        if (reachable) out = liro_model::WidenBytes(status);
        NoteReach(Reach());
    }
    void GetProfile(const std::wstring&, std::wstring&) override {}

    // Unreachable: the calls send and answer nothing; refused (by the bus,
    // with reachable false): the same, told as the refusal it is.
    ServiceReach Reach() const {
        return reachable ? ServiceReach::Reached : refused ? ServiceReach::Refused : ServiceReach::Unreachable;
    }

    bool reachable = true;
    bool refused = false;
    std::string capability, status;
    std::vector<std::pair<std::wstring, std::wstring>> sent;
    int capabilityQueries = 0, statusQueries = 0;
    std::function<void()> onSetProfile;
    std::function<void()> onQuery;
};

class CountingLauncher : public GpuServerStarter {
public:
    void Start() override {
        ++starts;
        if (onStart) onStart();
    }
    int starts = 0;
    std::function<void()> onStart;
};

// The time of a fake clock; every sleep on it is also told to onSleep.
class SleepWatchingClock final : public plat::Clock {
public:
    explicit SleepWatchingClock(plat::FakeClock& time) : m_time(time) {}
    uint32_t TickMs() override { return m_time.TickMs(); }
    void SleepMs(uint32_t ms) override {
        if (onSleep) onSleep();
        m_time.SleepMs(ms);
    }
    int64_t WallSeconds() override { return m_time.WallSeconds(); }
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, uint32_t timeoutMs,
                 const std::function<bool()>& ready) override {
        return m_time.WaitFor(lock, cv, timeoutMs, ready);
    }
    std::function<void()> onSleep;

private:
    plat::FakeClock& m_time;
};

// A page whose document is what the test sets.
class CannedView : public LiroBaseView {
public:
    CannedView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment, std::string profile)
        : LiroBaseView(parent, device, alignment, 1, 1), m_profile(std::move(profile)) {}
    void ShowView(bool) override { show(); }
    std::string GetXmlProfile() override {
        ++asked;
        return m_profile;
    }
    void InitView() override {}
    void ResetView() override {}
    void LoadFromDevice() override {}
    std::string BuildXmlProfile() override { return m_profile; }
    int asked = 0;

private:
    std::string m_profile;
};

inline std::string Led(int key, int location, const std::string& name, int type) {
    return "<led key=\"" + std::to_string(key) + "\"><location>" + std::to_string(location) +
           "</location><locationname>" + name + "</locationname><type>" + std::to_string(type) + "</type></led>";
}

inline std::string Modes() {
    return "<ecmodelist><mode key=\"1\"><name>Static</name><cansetcolor>1</cansetcolor><cansetspeed>0</cansetspeed>"
           "<cansetdirection>0</cansetdirection></mode></ecmodelist>";
}

// A mode list of the ids and names given.
inline std::string ModeList(const std::vector<std::pair<int, std::string>>& modes) {
    std::string out = "<ecmodelist>";
    for (const auto& [id, name] : modes) {
        out += "<mode key=\"" + std::to_string(id) + "\"><name>" + name +
               "</name><cansetcolor>1</cansetcolor><cansetspeed>0</cansetspeed><cansetdirection>0</cansetdirection>"
               "</mode>";
    }
    return out + "</ecmodelist>";
}

inline std::string Device(const std::string& key, const std::string& leds, const std::string& modes = Modes()) {
    return "<device key=\"" + key + "\"><ledlist><ledcount>0</ledcount>" + leds + "</ledlist>" + modes +
           "</device>";
}

// A board with two zones and, unless told otherwise, an RGB header; a
// keyboard outside the group. headerOnly: the board has nothing but
// headers. withGroup false: no Group device at all.
inline std::string Capability(bool withHeader = true, bool headerOnly = false, bool withGroup = true) {
    std::string board = headerOnly ? Led(2, 6, "RGB_HEADER", 1) + Led(3, 7, "ADD_HEADER", 1)
                                   : Led(0, 0, "AURA", 0) + Led(1, 3, "PCH", 0) +
                                         (withHeader ? Led(2, 6, "RGB_HEADER", 1) : std::string());
    std::string devices;
    if (withGroup) devices += Device("Group", board + Led(9, 1001, "Vga", -1));
    devices += Device("Mainboard", board) + Device("Keyboard", Led(0, 1002, "Keyboard", -1));
    return "<root><header>BRENLO_LIRO</header><funcid>2</funcid>" + devices + "</root>";
}

inline std::string Status(bool enabled) {
    return "<root><header>BRENLO_LIRO</header><version></version><funcid>0</funcid>"
           "<device key=\"Group\"><isenabled>" +
           std::string(enabled ? "1" : "0") +
           "</isenabled><scene key=\"S0\"><state>S0</state><mode key=\"1\">"
           "<led key=\"0\"><color>255</color><hue>0.000000</hue><saturation>1.000000</saturation>"
           "<lightness>0.500000</lightness><speed>na</speed><direction>na</direction></led>"
           "</mode></scene></device></root>";
}

// The window on the services given, for a board of the type given on a PC
// that is not the maker's unless told otherwise, started as the program
// starts it.
// The window of the board type, built but not started.
inline std::unique_ptr<Liro> MakeWindow(LiroServices services, int boardType = 2, int makerDesktop = 0) {
    services.boardType = [boardType] { return boardType; };
    services.isMakerDesktop = [makerDesktop] { return makerDesktop; };
    return std::make_unique<Liro>(nullptr, false, false, std::move(services));
}

inline std::unique_ptr<Liro> OpenWindow(LiroServices services, int boardType = 2, int makerDesktop = 0) {
    auto window = MakeWindow(std::move(services), boardType, makerDesktop);
    window->Start();
    return window;
}

// Every text of the context "LiroClass" comes back marked.
class MarkingTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (context && std::strcmp(context, "LiroClass") == 0 && source && *source)
            return QStringLiteral("~") + QString::fromUtf8(source);
        return QString();
    }
    bool isEmpty() const override { return false; }
};

template <class T>
T* Child(QWidget* window, const char* name) {
    return window->findChild<T*>(QLatin1String(name));
}

}  // namespace mainwintest
