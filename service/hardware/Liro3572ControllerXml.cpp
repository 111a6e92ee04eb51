// The mainboard controller's parts of the capability, status and profile
// documents. The master creates the elements; the slave appends its LEDs
// to what the master wrote, keyed after the LEDs already there.
#include <cwchar>
#include <string>

#include "ColorConversion.h"
#include "GroupProfile.h"
#include "Liro3572Controller.h"

namespace {

constexpr uint8_t kRegEffectColor = 0x10;
constexpr uint8_t kRegMode = 0x21;
constexpr uint8_t kRegSpeed = 0x22;
constexpr uint8_t kRegDirection = 0x23;
constexpr int kUnset = -100;

std::wstring Key(int value) { return IntToWstring(value); }

bool StateIs(XmlElem scene, const wchar_t* state) {
    std::wstring text;
    return scene.FindChild(proto::kState).GetText(text) && text == state;
}

XmlElem ModeForWriting(XmlElem scene, int mode) {
    if (mode != -1) return scene.GetOrAddChildByKey(proto::kModeW, Key(mode).c_str());
    XmlElem m = scene.GetOrAddChild(proto::kMode);
    m.SetKey("2");
    return m;
}

}  // namespace

void Liro3572Controller::AppendFragment(XmlElem led, const LedSetting& s) {
    if (!led.IsValid()) return;
    auto f = [](float v) { return v == static_cast<float>(kUnset) ? std::wstring(L"0") : FloatToWstring(v); };
    auto i = [](int v) { return v == kUnset ? std::wstring(L"0") : IntToWstring(v); };
    const int rgb = static_cast<int>(s.rgb);
    std::wstring xml;
    xml += L"<color>" + (rgb == kUnset ? std::wstring(L"16777215") : IntToWstring(rgb)) + L"</color>";
    xml += L"<hue>" + f(s.hue) + L"</hue>";
    xml += L"<saturation>" + f(s.saturation) + L"</saturation>";
    xml += L"<lightness>" + f(s.lightness) + L"</lightness>";
    xml += L"<speed>" + i(s.speed) + L"</speed>";
    xml += L"<direction>" + i(s.direction) + L"</direction>";
    led.AppendXml(xml);
}

void Liro3572Controller::AppendChipFragment(XmlElem led, int i, LedSetting& record) {
    std::vector<uint8_t> rbg;
    if (!m_chip->ReadRegisters(static_cast<uint8_t>(kRegEffectColor + 3 * i), rbg, 3)) rbg.clear();
    rbg.resize(3, 0);
    uint8_t speed = 0, direction = 0;
    if (!m_chip->ReadRegister(static_cast<uint8_t>(kRegSpeed + 16 * i), &speed)) speed = 0;
    if (!m_chip->ReadRegister(static_cast<uint8_t>(kRegDirection + 16 * i), &direction)) direction = 0;
    record.rgb = rbg[0] | rbg[2] << 8 | uint32_t(rbg[1]) << 16;
    RgbToHslPacked(record.rgb, record.hue, record.saturation, record.lightness);
    // Written as the low byte of a signed value, and read back as one, as
    // a new controller reads them from the chip.
    record.speed = static_cast<int8_t>(speed);
    record.direction = static_cast<int8_t>(direction);
    AppendFragment(led, record);
}

void Liro3572Controller::WriteOrderXml(XmlElem root, bool identity) {
    XmlElem adjust = root.GetOrAddChild(proto::kStripRgbAdjust);
    for (int i = 0; i < Count(); ++i) {
        if (!IsHeader(i)) continue;
        XmlElem s = adjust.GetOrAddChildByKey(proto::kStripLedW, Key(i).c_str());
        s.GetOrAddChildByKey(proto::kOrder, proto::kChannelR).SetInt(identity ? 0 : m_stripOrder[3 * i]);
        s.GetOrAddChildByKey(proto::kOrder, proto::kChannelB).SetInt(identity ? 1 : m_stripOrder[3 * i + 1]);
        s.GetOrAddChildByKey(proto::kOrder, proto::kChannelG).SetInt(identity ? 2 : m_stripOrder[3 * i + 2]);
    }
}

void Liro3572Controller::AppendGroupDeviceXml(XmlElem root) {
    XmlElem g = root.GetOrAddChildByKey(proto::kDevice, proto::kKeyGroup);
    g.GetOrAddChild(proto::kIsEnabled).SetText(m_ledSwitchState == -1 ? L"1" : Key(m_ledSwitchState).c_str());
    g.GetOrAddChildByKey(proto::kScene, proto::kStateS0).GetOrAddChild(proto::kState).SetText(proto::kStateS0W);
    g.GetOrAddChildByKey(proto::kScene, proto::kStateNonS0).GetOrAddChild(proto::kState).SetText(proto::kStateNonS0W);
}

void Liro3572Controller::AppendMainboardSceneXml(XmlElem root) {
    root.GetOrAddChildByKey(proto::kDevice, proto::kKeyMainboard)
        .GetOrAddChildByKey(proto::kScene, proto::kStateNonS0)
        .GetOrAddChild(proto::kState)
        .SetText(proto::kStateNonS0W);
}

void Liro3572Controller::GetDefaultProfile(XmlElem root) {
    XmlElem g = root.FindChildByKey(proto::kDevice, proto::kKeyGroup);
    if (m_master) {
        XmlElem s0 = g.FindChildByKey(proto::kScene, proto::kStateS0);
        if (StateIs(s0, proto::kStateS0W)) {
            uint8_t mode = 0;
            if (!m_chip->ReadRegister(kRegMode, &mode)) mode = 0;
            m_s0Mode = mode;
            XmlElem m = s0.GetOrAddChildByKey(proto::kModeW, Key(m_s0Mode).c_str());
            m.GetOrAddChild(proto::kIsColorSynced).SetText("0");
            m_singleColorA = 0;
            for (int i = 0; i < Count(); ++i)
                AppendChipFragment(m.GetOrAddChildByKey(proto::kLedW, Key(i).c_str()), i, m_s0Settings[i]);
        }
        XmlElem n = g.FindChildByKey(proto::kScene, proto::kStateNonS0);
        if (StateIs(n, proto::kStateNonS0W)) {
            m_nonS0Mode = m_s0Mode;
            XmlElem m = n.GetOrAddChildByKey(proto::kModeW, Key(m_nonS0Mode).c_str());
            m.GetOrAddChild(proto::kIsColorSynced).SetText("0");
            m_nonS0ColorSynced = 0;
            for (int i = 0; i < Count(); ++i)
                AppendChipFragment(m.GetOrAddChildByKey(proto::kLedW, Key(i).c_str()), i, m_nonS0Settings[i]);
            TakeNonS0ColorsOfRecords();
        }
        WriteOrderXml(root, true);
        return;
    }
    auto append = [&](const char* state, std::vector<LedSetting>& records) {
        XmlElem mode = g.FindChildByKey(proto::kScene, state).FindChild(proto::kMode);
        if (!mode.IsValid()) return;
        const int m = CountChildren(mode, proto::kLed);
        for (int i = 0; i < Count(); ++i)
            AppendChipFragment(mode.GetOrAddChildByKey(proto::kLedW, Key(m + i).c_str()), i, records[i]);
    };
    append(proto::kStateS0, m_s0Settings);
    append(proto::kStateNonS0, m_nonS0Settings);
    if (g.FindChildByKey(proto::kScene, proto::kStateNonS0).FindChild(proto::kMode).IsValid()) TakeNonS0ColorsOfRecords();
}

void Liro3572Controller::TakeNonS0ColorsOfRecords() {
    // The default state leaves the chip's store as it was: the next Save
    // stores the colours the records now hold, the headers' too, which no
    // restore gives power-off settings.
    for (int i = 0; i < Count(); ++i) PutNonS0Color(i, m_nonS0Settings[i].rgb);
    m_nonS0ColorChanged = true;
}

void Liro3572Controller::GetGroupCapability(XmlElem root) {
    if (m_master)
        capability.WriteMasterGroup(root);
    else
        capability.AppendSlaveGroup(root);
}

void Liro3572Controller::GetDeviceCapability(XmlElem root) {
    if (m_master)
        capability.WriteMasterDevice(root);
    else
        capability.AppendSlaveDevice(root);
}

void Liro3572Controller::GetGroupProfile(XmlElem root) {
    if (m_master) {
        AppendGroupDeviceXml(root);
        XmlElem s0 = root.FindChildByKey(proto::kDevice, proto::kKeyGroup).FindChildByKey(proto::kScene, proto::kStateS0);
        if (StateIs(s0, proto::kStateS0W)) {
            XmlElem m = ModeForWriting(s0, m_s0Mode);
            for (int i = 0; i < Count(); ++i) AppendFragment(m.GetOrAddChildByKey(proto::kLedW, Key(i).c_str()), m_s0Settings[i]);
        }
        WriteOrderXml(root, false);
        return;
    }
    XmlElem mode = root.FindChildByKey(proto::kDevice, proto::kKeyGroup)
                       .FindChildByKey(proto::kScene, proto::kStateS0)
                       .FindChild(proto::kMode);
    if (!mode.IsValid()) return;
    const int m = CountChildren(mode, proto::kLed);
    for (int i = 0; i < Count(); ++i) AppendFragment(mode.GetOrAddChildByKey(proto::kLedW, Key(m + i).c_str()), m_s0Settings[i]);
}

void Liro3572Controller::GetDeviceProfile(XmlElem root) {
    if (m_master) AppendMainboardSceneXml(root);
    const XmlElem scenes[2] = {
        root.FindChildByKey(proto::kDevice, proto::kKeyMainboard).FindChildByKey(proto::kScene, proto::kStateNonS0),
        root.FindChildByKey(proto::kDevice, proto::kKeyGroup).FindChildByKey(proto::kScene, proto::kStateNonS0),
    };
    for (XmlElem s : scenes) {
        if (m_master) {
            if (!StateIs(s, proto::kStateNonS0W)) continue;
            XmlElem m = ModeForWriting(s, m_nonS0Mode);
            for (int i = 0; i < Count(); ++i)
                AppendFragment(m.GetOrAddChildByKey(proto::kLedW, Key(i).c_str()), m_nonS0Settings[i]);
            continue;
        }
        XmlElem mode = s.FindChild(proto::kMode);
        if (!mode.IsValid()) continue;
        const int m = CountChildren(mode, proto::kLed);
        for (int i = 0; i < Count(); ++i)
            AppendFragment(mode.GetOrAddChildByKey(proto::kLedW, Key(m + i).c_str()), m_nonS0Settings[i]);
    }
}

void Liro3572Controller::RestoreDeviceProfile(XmlElem device) {
    // The records are what the chip holds: a new controller builds them
    // from its bytes, whose HSL need not be the one stored, and a run
    // killed in the middle of a request may have given the chip settings it
    // never stored. The restore gives every LED the colour, speed and
    // direction stored, also where the mode leaves them as they are (the
    // colour cycle, the thermal and music effects, a mode that starts
    // nothing), so that the chip, the status and LastProfile.xml agree. The
    // colours stored are what the chip stored, each LED's own: a synced
    // scene before (which left them as they were when it wrote none) gives
    // them no other.
    SetDeviceProfile(device);
    m_nonS0ColorsAsStored = true;
    for (XmlElem scene = device.FindChild(proto::kScene); scene.IsValid(); scene = scene.NextSibling(proto::kScene)) {
        const bool powerOff = StateIs(scene, proto::kStateNonS0W);
        XmlElem mode = scene.FindChild(proto::kMode);
        std::wstring key;
        if (!mode.IsValid() || (powerOff && mode.GetKey(key) && key == proto::kNotApplicableW)) continue;
        for (int i = 0; i < Count(); ++i) {
            XmlElem led = mode.FindChildByKey(proto::kLedW, Key(m_master ? i : m_ledKeyOffset + i).c_str());
            if (!led.IsValid()) continue;
            if (powerOff && IsHeader(i)) {
                // The headers keep no power-off settings, but the record
                // keeps the HSL stored when it gives the colour the chip
                // holds (a synced scene gave them the first LED's).
                float h = 0, s = 0, l = 0;
                ReadLedSettings(led, nullptr, &h, &s, &l, nullptr, nullptr);
                KeepNonS0HslOfHeldColor(i, h, s, l);
                continue;
            }
            RestoreLed(led, i, powerOff);
        }
    }
}

void Liro3572Controller::RestoreLed(XmlElem led, int i, bool powerOff) {
    int color = 0, speed = 0, direction = 0;
    float h = 0, s = 0, l = 0;
    ReadLedSettings(led, &color, &h, &s, &l, &direction, &speed);
    if (led.FindChild(proto::kColor).IsValid()) {
        // The HSL stored where it gives the colour stored (as a request
        // set it), else that colour.
        uint8_t r = 0, g = 0, b = 0;
        HslToRgb(h, s, l, r, g, b);
        const uint32_t rgb = static_cast<uint32_t>(color) & 0xFFFFFF;
        const bool fromHsl = (r | g << 8 | uint32_t(b) << 16) == rgb;
        if (powerOff) {
            if (fromHsl) SetNonS0Hsl(i, h, s, l);
            else SetNonS0Color(i, rgb);
        } else {
            if (fromHsl) SetEffectColor(i, h, s, l);
            else SetEffectRgb(i, rgb);
        }
    }
    if (led.FindChild(proto::kSpeed).IsValid()) {
        if (powerOff) SetNonS0Speed(i, speed);
        else SetSpeed(i, speed);
    }
    if (led.FindChild(proto::kDirection).IsValid()) {
        if (powerOff) SetNonS0Direction(i, direction);
        else SetDirection(i, direction);
    }
}

void Liro3572Controller::SetDeviceProfile(XmlElem device) {
    // The power-off scenes in document order, each on the records: a later
    // scene in colour cycle (4) keeps the colours of an earlier one. The
    // mode register is written once, by Save, with the last scene's mode.
    m_nonS0ColorsAsStored = false;
    for (XmlElem scene = device.FindChild(proto::kScene); scene.IsValid(); scene = scene.NextSibling(proto::kScene)) {
        // S0 effects reach the board through the Group path.
        if (!StateIs(scene, proto::kStateNonS0W)) continue;
        XmlElem mode = scene.FindChild(proto::kMode);
        if (!mode.IsValid()) continue;
        XmlElem synced = mode.FindChild(proto::kIsColorSynced);
        if (synced.IsValid()) synced.GetInt(m_nonS0ColorSynced);

        std::wstring keyText;
        mode.GetKey(keyText);
        const int key = keyText == proto::kNotApplicableW ? -1 : static_cast<int>(std::wcstol(keyText.c_str(), nullptr, 10));
        if (key == -1) continue;
        m_nonS0Mode = key;
        m_nonS0ModeChanged = true;

        int speed = 0, direction = 0;
        for (int i = 0; i < Count(); ++i) {
            if (IsHeader(i)) continue;  // the headers keep no power-off settings
            const int number = m_master ? i : m_ledKeyOffset + i;
            XmlElem led = mode.FindChildByKey(proto::kLedW, Key(number).c_str());
            float h = 0, s = 0, l = 0;
            if (m_nonS0Mode == 4) {
                // The colour cycle leaves the power-off colours as the chip
                // holds them: a named LED's record takes only an HSL that
                // gives that colour (a restore reads back the one stored).
                if (led.IsValid()) {
                    ReadLedSettings(led, nullptr, &h, &s, &l, nullptr, nullptr);
                    KeepNonS0HslOfHeldColor(i, h, s, l);
                }
                continue;
            }
            if (!led.IsValid() && !m_master) continue;
            if (led.IsValid()) {
                int color = 0;
                ReadLedSettings(led, &color, &h, &s, &l, &direction, &speed);
            }
            SetNonS0Hsl(i, h, s, l);
            SetNonS0Speed(i, speed);
            SetNonS0Direction(i, direction);
        }
    }
}
