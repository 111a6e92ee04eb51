#include "AcpiExports.h"

#include <algorithm>
#include <cstring>

using namespace plat;

namespace {

uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// One method call on a fresh object; true when the invocation succeeded.
bool CallMethod(const char* method, size_t argCount, const Variant* args) {
    std::unique_ptr<Dispatch> object;
    if (!Succeeded(CreateAcpiObject(kAcpiProgId, object))) return false;
    Variant result;
    VariantInit(&result);
    HRESULT hr = InvokeByName(DISPATCH_METHOD, &result, object.get(), method, argCount, args);
    VariantClear(&result);
    return Succeeded(hr);
}

// The buffer exports: the buffer travels as a byte array by reference, the
// size by reference. What comes back is copied into the caller's buffer,
// never more than the buffer held on entry or the array holds, and the size
// then tells how much arrived.
int CallWithBuffer(const char* method, const Variant* leading, size_t leadingCount, uint8_t* buffer,
                   uint32_t* size, bool markGroupRequest) {
    if (!buffer || !size) return 0;
    std::unique_ptr<Dispatch> object;
    if (!Succeeded(CreateAcpiObject(kAcpiProgId, object))) return 0;
    const uint32_t capacity = *size;
    SafeArray* array = SafeArrayCreateVector(VT_I1, 0, capacity);
    if (!array) return 0;
    if (markGroupRequest && capacity > 0) buffer[0] = 0xE1;
    std::memcpy(array->data, buffer, capacity);

    Variant holder;
    MakeByteArrayVariant(&holder, array);
    Variant args[3];
    for (size_t i = 0; i < leadingCount; ++i) args[i] = leading[i];
    MakeVariantRefVariant(&args[leadingCount], &holder);
    MakeUi4RefVariant(&args[leadingCount + 1], size);

    Variant result;
    VariantInit(&result);
    HRESULT hr = InvokeByName(DISPATCH_METHOD, &result, object.get(), method, leadingCount + 2, args);
    VariantClear(&result);
    object.reset();

    bool gotArray = holder.vt == (VT_ARRAY | VT_I1) && holder.parray && holder.parray->elementSize == 1;
    if (gotArray) {
        uint32_t n = std::min({*size, capacity, holder.parray->count});
        std::memcpy(buffer, holder.parray->data, n);
        *size = n;
    } else {
        *size = 0;
    }
    VariantClear(&holder);
    // A method that took the array away has returned nothing.
    return Succeeded(hr) && gotArray ? 1 : 0;
}

}  // namespace

HRESULT CreateAcpiObject(const char* progId, std::unique_ptr<Dispatch>& out) {
    return CreateObject(progId ? progId : "", out);
}

HRESULT InvokeByName(uint16_t flags, Variant* result, Dispatch* dispatch, const char* name, size_t argCount,
                     const Variant* args) {
    if (!dispatch) return E_FAIL;
    int32_t id = DISPID_UNKNOWN;
    HRESULT hr = dispatch->GetIDsOfNames(name, 0x400, &id);
    if (!Succeeded(hr)) return hr;
    std::vector<Variant> reversed(argCount);
    for (size_t i = 0; i < argCount; ++i) reversed[i] = args[argCount - 1 - i];
    int32_t named = DISPID_PROPERTYPUT;
    DispParams params{reversed.data(), nullptr, static_cast<uint32_t>(argCount), 0};
    if (flags & DISPATCH_PROPERTYPUT) {
        params.namedArgs = &named;
        params.namedCount = 1;
    }
    return dispatch->Invoke(id, 0x800, flags, &params, result);
}

void MakeUi4Variant(Variant* v, uint32_t value) {
    VariantInit(v);
    v->vt = VT_UI4;
    v->ulVal = value;
}

void MakeUi4RefVariant(Variant* v, uint32_t* value) {
    VariantInit(v);
    v->vt = VT_BYREF | VT_UI4;
    v->pulVal = value;
}

void MakeVariantRefVariant(Variant* v, Variant* inner) {
    VariantInit(v);
    v->vt = VT_BYREF | VT_VARIANT;
    v->pvarVal = inner;
}

void MakeByteArrayVariant(Variant* v, SafeArray* array) {
    VariantInit(v);
    v->vt = VT_ARRAY | VT_I1;
    v->parray = array;
}

extern "C" {

int WINAPI AcpiInit() { return CallMethod("iAcpiInit", 0, nullptr) ? 1 : 0; }

int WINAPI AcpiGetItem(uint32_t id, uint32_t* value) {
    if (!value) return 0;
    Variant args[2];
    MakeUi4Variant(&args[0], id);
    MakeUi4RefVariant(&args[1], value);
    return CallMethod("iAcpiGetItem", 2, args) ? 1 : 0;
}

int WINAPI AcpiGetItemEx(uint32_t id, uint32_t parameter, uint32_t* value) {
    if (!value) return 0;
    Variant args[3];
    MakeUi4Variant(&args[0], id);
    MakeUi4Variant(&args[1], parameter);
    MakeUi4RefVariant(&args[2], value);
    return CallMethod("iAcpiGetItemEx", 3, args) ? 1 : 0;
}

int WINAPI AcpiSetItem(uint32_t id, uint32_t value, uint32_t flags) {
    Variant args[3];
    MakeUi4Variant(&args[0], id);
    MakeUi4Variant(&args[1], value);
    MakeUi4Variant(&args[2], flags);
    return CallMethod("iAcpiSetItem", 3, args) ? 1 : 0;
}

int WINAPI AcpiSetItemBuffer(uint32_t, uint32_t id, uint8_t* buffer, uint32_t* size) {
    Variant lead;
    MakeUi4Variant(&lead, id);
    return CallWithBuffer("iAcpiSetItemBuffer", &lead, 1, buffer, size, false);
}

int WINAPI AcpiMbif(uint8_t* buffer, uint32_t* size) {
    return CallWithBuffer("iAcpiMbif", nullptr, 0, buffer, size, false);
}

int WINAPI AcpiGGrp(uint32_t group, uint8_t* buffer, uint32_t* size) {
    Variant lead;
    MakeUi4Variant(&lead, group);
    return CallWithBuffer("iAcpiGGrp", &lead, 1, buffer, size, true);
}

int WINAPI AcpiCallMethod(uint32_t* argument, uint8_t* buffer, uint32_t* size) {
    if (!argument) return 0;
    Variant lead;
    MakeUi4Variant(&lead, *argument);
    return CallWithBuffer("iAcpiCallMethod", &lead, 1, buffer, size, false);
}

}  // extern "C"

// --- result buffers ----------------------------------------------------------

uint32_t AcpiElementCount(const uint8_t* buffer) { return ReadU32(buffer + 4); }

const uint8_t* AcpiNextElement(const uint8_t* element) {
    uint16_t length = ReadU16(element + 2);
    return element + (length <= 4 ? 12 : length + 8);
}

uint32_t AcpiElement::U32() const { return ReadU32(Data()); }

std::string AcpiElement::Text() const {
    const char* p = reinterpret_cast<const char*>(Data());
    return std::string(p, ::strnlen(p, length));
}

bool AcpiReadElements(const uint8_t* buffer, size_t size, std::vector<AcpiElement>& out) {
    out.clear();
    if (!buffer || size < 8) return false;
    const uint32_t count = AcpiElementCount(buffer);
    size_t at = 8;
    for (uint32_t i = 0; i < count; ++i) {
        if (size - at < 4) return false;
        const uint8_t* e = buffer + at;
        const uint16_t length = ReadU16(e + 2);
        const size_t dataBytes = length <= 4 ? 4 : length;
        if (size - at - 4 < dataBytes) return false;
        out.push_back({e, ReadU16(e), length});
        const size_t step = length <= 4 ? 12 : size_t{length} + 8;
        if (i + 1 < count && size - at < step) return false;
        at += step;
    }
    return true;
}
