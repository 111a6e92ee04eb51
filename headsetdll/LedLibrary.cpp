/*
 * Drives the LEDs of two devices and picks the path by the device number in each call. Microphone
 * calls hold m_micLock and pass one 32-byte command at a time through the bound bridge functions.
 * Headset calls become chip register transfers of HidControl, which serialises them itself, so
 * m_headsetLock covers just opening and closing. GetLEDDevice has to open the headset before a
 * transfer can succeed. Results are logged in most calls, and a failure comes back as false.
 */
#include "LedLibrary.h"

#include "log/Log.h"

namespace headset {
namespace {

constexpr uint16_t kFirstVendor = 0x0D8C, kFirstProduct = 0x01AC;
constexpr uint16_t kSecondVendor = 0x0B05, kSecondProduct = 0x1855;

constexpr int kBridgeId = 0xFF89;
constexpr int kConnectTimeout = 100;
constexpr int kCommandReport = 0xCC;
constexpr int kCommandLength = 32;
// First byte of a command buffer. A write puts the register and the value behind it, a read leaves
// the rest zero.
constexpr uint8_t kWriteCommand = 0x10, kReadCommand = 0x81;

// Microphone registers and state bytes.
constexpr uint8_t kMicRed = 0x04, kMicGreen = 0x05, kMicBlue = 0x06, kMicEffect = 0x07;
constexpr uint8_t kMicFrame = 0x0C, kMicReset = 0x0D;
// Indexes into the 32 bytes that MicRead returns. Colour and effect sit at the number of their
// register, but the frame does not: it is written to register 0x0C (12) and read from byte 11.
constexpr int kStateRed = 4, kStateGreen = 5, kStateBlue = 6, kStateEffect = 7, kStateFrame = 11;

// Headset chip registers.
constexpr int kChipRed = 4, kChipEffect = 7;

}  // namespace

// Keeps a reference to hid, which must outlive this object, and a copy of the bridge. The
// microphone calls use the three function pointers without a null check, so they must be bound
// beforehand.
LedLibrary::LedLibrary(HidControl& hid, MicBridge bridge) : m_hid(hid), m_bridge(bridge) {}

// The initialiser zeroes the 29 bytes after the value. Just the low byte of value is sent, so 300
// goes out as 44.
bool LedLibrary::MicWrite(uint8_t reg, int value) {
    unsigned char command[kCommandLength] = {kWriteCommand, reg, static_cast<unsigned char>(value)};
    return m_bridge.TestInterruptINOUT(kCommandReport, command, kCommandLength);
}

// One buffer carries the command out and the reply back, so the command byte is overwritten by the
// answer. On failure state stays unset, and callers must return before they look at it.
bool LedLibrary::MicRead(uint8_t (&state)[32]) {
    unsigned char command[kCommandLength] = {kReadCommand};
    if (!m_bridge.TestInterruptINOUT(kCommandReport, command, kCommandLength)) return false;
    for (int i = 0; i < kCommandLength; ++i) state[i] = command[i];
    return true;
}

// Copies the bytes because I2cTransfer takes a non-const buffer for both directions. count must
// not exceed the 4 bytes of that buffer; the callers pass 1, 3 or 4.
bool LedLibrary::HeadsetWrite(int reg, const uint8_t* bytes, int count) {
    uint8_t buffer[4] = {};
    for (int i = 0; i < count; ++i) buffer[i] = bytes[i];
    return m_hid.I2cTransfer(count, true, reg, buffer);
}

bool LedLibrary::GetLEDDevice(int device) {
    if (device == kMicrophone) {
        std::lock_guard<std::mutex> l(m_micLock);
        if (m_bridge.ConnectDevice(kBridgeId, kConnectTimeout)) return true;
        plat::LogWrite("Connect KT300 Failed!\n");
        return false;
    }
    if (device != kHeadset) return false;
    std::lock_guard<std::mutex> l(m_headsetLock);
    // The service asks again at every detection: an open headset stays as it
    // is while it answers. A reader that has ended saw the device go (an
    // unplug); a re-plug that the reader has not seen yet leaves a connection
    // that fails the bridge's input report. Such a connection is dead, and
    // the open below closes it before it looks for the headset afresh.
    if (m_hid.IsOpen() && m_hid.Responds()) return true;
    // The first pair of ids has priority, so with both models plugged in the second is tried just
    // when the first cannot be opened or its reader does not start.
    if (m_hid.OpenDevice(kFirstVendor, kFirstProduct)) {
        if (m_hid.StartReadThread()) {
            plat::LogWrite("\nConnect Headset(0d8c) OK!\n");
            return true;
        }
        // A headset without its reader would get no data-ready notification and its reads would
        // time out, so it is closed again and does not count as connected.
        m_hid.CloseDevice();
    }
    if (m_hid.OpenDevice(kSecondVendor, kSecondProduct)) {
        if (m_hid.StartReadThread()) {
            plat::LogWrite("\nConnect Headset(0b05) OK!\n");
            return true;
        }
        m_hid.CloseDevice();
    }
    return false;
}

bool LedLibrary::DisconnectLEDDevice(int device) {
    if (device == kMicrophone) {
        std::lock_guard<std::mutex> l(m_micLock);
        if (m_bridge.DisconnectDevice()) return true;
        plat::LogWrite("\nDisconnect KT300 Failed!\n");
        return false;
    }
    if (device == kHeadset) {
        // Keeps the close from falling between the open and the reader start in GetLEDDevice.
        // Transfers do not take this lock, so one at work is cut short by the close and fails.
        std::lock_guard<std::mutex> l(m_headsetLock);
        m_hid.CloseDevice();
    }
    // A device number that is neither of the two has nothing to close and counts as success.
    return true;
}

bool LedLibrary::SetLEDEffect(int device, int effect) {
    if (device == kMicrophone) {
        std::lock_guard<std::mutex> l(m_micLock);
        const bool ok = MicWrite(kMicEffect, effect);
        plat::LogWrite(ok ? "\nSetLEDEffect to KT300 OK!\n" : "\nSetLEDEffect to KT300 Failed!\n");
        return ok;
    }
    if (device != kHeadset) return false;
    const uint8_t bytes[] = {static_cast<uint8_t>(effect)};
    const bool ok = HeadsetWrite(kChipEffect, bytes, 1);
    plat::LogWrite(ok ? "SetLEDEffect to Headset Success!!\n" : "SetLEDEffect to Headset Failed!\n");
    return ok;
}

bool LedLibrary::GetLEDEffect(int device, int* effect) {
    if (device == kMicrophone) {
        std::lock_guard<std::mutex> l(m_micLock);
        uint8_t state[32];
        if (!MicRead(state)) return false;
        if (effect) *effect = state[kStateEffect];
        return true;
    }
    if (device != kHeadset) return false;
    uint8_t value[1] = {};
    if (!m_hid.I2cTransfer(1, false, kChipEffect, value)) {
        plat::LogWrite("Read LED Setting From Headset Failed!!\n");
        return false;
    }
    // A null pointer is accepted: the read still takes place and its success is reported. After a
    // failed read the caller's value is left as it was.
    if (effect) *effect = value[0];
    return true;
}

bool LedLibrary::SetLEDColor(int device, int red, int green, int blue) {
    if (device == kMicrophone) {
        std::lock_guard<std::mutex> l(m_micLock);
        // Each colour is a command of its own, and a failed one does not stop the others. A false
        // result can therefore mean that part of the new colour is already set.
        bool ok = true;
        if (!MicWrite(kMicRed, red)) {
            plat::LogWrite("\nSetLEDColor_R to KT300 Failed!\n");
            ok = false;
        }
        if (!MicWrite(kMicGreen, green)) {
            plat::LogWrite("\nSetLEDColor_G to KT300 Failed!\n");
            ok = false;
        }
        if (!MicWrite(kMicBlue, blue)) {
            plat::LogWrite("\nSetLEDColor_B to KT300 Failed!\n");
            ok = false;
        }
        return ok;
    }
    if (device != kHeadset) return false;
    const uint8_t bytes[] = {static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue)};
    // One transfer fills chip registers 4, 5 and 6 in the order red, green, blue. It stops at the
    // first pass that fails, and registers written before that keep their new value.
    const bool ok = HeadsetWrite(kChipRed, bytes, 3);
    plat::LogWrite(ok ? "SetLEDColor to Headset Success!!\n" : "SetLEDColor to Headset Failed!\n");
    return ok;
}

bool LedLibrary::GetLEDColor(int device, int* red, int* green, int* blue) {
    if (device == kMicrophone) {
        std::lock_guard<std::mutex> l(m_micLock);
        uint8_t state[32];
        if (!MicRead(state)) {
            plat::LogWrite("GetLEDColor From Mic Failed!\n");
            return false;
        }
        if (red) *red = state[kStateRed];
        if (green) *green = state[kStateGreen];
        if (blue) *blue = state[kStateBlue];
        plat::LogPrintf("Mic: %d %d %d\n", state[kStateRed], state[kStateGreen], state[kStateBlue]);
        return true;
    }
    // No device to read from: the outputs hold nothing, so the call fails.
    if (device != kHeadset) return false;
    uint8_t values[3] = {};
    if (!m_hid.I2cTransfer(3, false, kChipRed, values)) {
        plat::LogWrite("GetLEDColor From Headset Failed!!\n");
        return false;
    }
    if (red) *red = values[0];
    if (green) *green = values[1];
    if (blue) *blue = values[2];
    plat::LogPrintf("Headset: %d %d %d\n", values[0], values[1], values[2]);
    return true;
}

bool LedLibrary::SetLEDOFF(int device) {
    if (device == kMicrophone) {
        std::lock_guard<std::mutex> l(m_micLock);
        bool ok = true;
        const struct {
            uint8_t reg;
            int value;
            const char* failure;
        } commands[] = {{kMicRed, 0, "\nSetLEDOff_R to KT300 Failed!\n"},
                        {kMicGreen, 0, "\nSetLEDOff_G to KT300 Failed!\n"},
                        {kMicBlue, 0, "\nSetLEDOff_B to KT300 Failed!\n"},
                        {kMicEffect, 1, "\nSetLEDOff_M to KT300 Failed!\n"}};
        // Goes through the whole table even after a failure, so the remaining registers are still
        // set, and logs each failure by its own text.
        for (const auto& c : commands) {
            if (MicWrite(c.reg, c.value)) continue;
            plat::LogWrite(c.failure);
            ok = false;
        }
        return ok;
    }
    // Unlike the other setters, this one reports success for an unknown device.
    if (device != kHeadset) return true;
    // Goes to chip registers 4 to 7: zero for the three colours, then 1 for the effect, the same
    // values as the microphone gets above.
    const uint8_t bytes[] = {0, 0, 0, 1};
    const bool ok = HeadsetWrite(kChipRed, bytes, 4);
    plat::LogWrite(ok ? "SetLEDOff to Headset Success!!\n" : "SetLEDOff to Headset Failed!\n");
    return ok;
}

bool LedLibrary::LEDEffectReset(int device) {
    // The reset and the two frame calls exist for the microphone alone; the headset gets false
    // without any transfer.
    if (device != kMicrophone) return false;
    std::lock_guard<std::mutex> l(m_micLock);
    const bool ok = MicWrite(kMicReset, 1);
    plat::LogWrite(ok ? "\nLEDEffectReset to KT300 OK!\n" : "\nLEDEffectReset to KT300 Failed!\n");
    return ok;
}

bool LedLibrary::GetLEDFrame(int device, int* frame) {
    if (device != kMicrophone) return false;
    std::lock_guard<std::mutex> l(m_micLock);
    uint8_t state[32];
    if (!MicRead(state)) return false;
    if (frame) *frame = state[kStateFrame];
    return true;
}

bool LedLibrary::SetLEDFrame(int device, int frame) {
    if (device != kMicrophone) return false;
    std::lock_guard<std::mutex> l(m_micLock);
    const bool ok = MicWrite(kMicFrame, frame);
    plat::LogWrite(ok ? "\nSetLEDFrame to KT300 OK!\n" : "\nSetLEDFrame to KT300 Failed!\n");
    return ok;
}

}  // namespace headset
