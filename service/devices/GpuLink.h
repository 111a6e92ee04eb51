// The GPU link between the service and LiroGpuDllServer: three named
// objects, the server's instance lock, the layout of the 256-byte block and
// the function ids.
//
// A request: byte 0 = 1 + payload length, byte 1 = function id, the payload
// from byte 2; the bytes behind it keep what was there. A reply to a query
// (ids 0, 3 and 7): [2, id, value], the bytes from 3 on unchanged.
//
// The objects are made for their creator only (mode 0600), and either end
// uses an existing one only when it belongs to its own user and is closed
// to everybody else (the named-object layer refuses any other): both ends
// run as root, the service's user, and keep them in root's folder.
#pragma once
#include <cstdint>

#include "named/NamedEvent.h"

namespace gpulink {

constexpr const char* kBlockName = "Global\\myfilemappingobject";
constexpr const wchar_t* kBlockNameW = L"Global\\myfilemappingobject";
constexpr const char* kDataReadyEvent = "Global\\dataready";
constexpr const char* kDataReadEvent = "Global\\dataread";
// A named mutex that the server holds for its whole life: one server per
// machine. (A stopped or stuck server holds it too: the client judges the
// server by its answers, not by the lock.)
constexpr const char* kServerInstanceLock = "Global\\{3FFB61C6-FBD5-4180-A3B6-270315E7843E}";
constexpr uint32_t kBlockSize = 256;
// Byte 0 is at most 255 and the request ends inside the block.
constexpr uint32_t kMaxPayload = 254;

// Creates or opens one of the link's auto-reset events.
inline bool CreateLinkEvent(plat::NamedEvent& event, const char* name) {
    return event.CreateOrOpen(name, false, false, plat::kDefaultObjectMode);
}

}  // namespace gpulink

enum GpuFunctionId : uint8_t {
    QueryGpuExisted = 0,
    SetEffect = 1,
    SetColor = 2,
    GetFrame = 3,
    SetFrame = 4,
    SetTemperatureColor = 5,
    LoadDefaultSetting = 6,
    QueryDeviceCount = 7,
    SetFrameToAll = 8,
};
