// The board's ACPI automation object "hwexCom.axdata", backed by the BIOS
// items of the rig. Each object is made for one call and holds the rig
// while it lives. Arguments must arrive in exactly the variant kinds the
// service sends: unsigned 4-byte integers, such integers by reference, and
// byte arrays held by a variant passed by reference.
//
// Method meanings where the service leaves them open:
//   iAcpiInit()                          succeeds
//   iAcpiGetItem(id, &value)             the item's current value
//   iAcpiGetItemEx(id, which, &value)    which 0: current value, 1: descriptor value
//   iAcpiSetItem(id, value, flags)       writes the value; flags are kept with it
//   iAcpiSetItemBuffer(id, &buf, &size)  keeps size bytes with the item
//   iAcpiMbif(&buf, &size)               a result buffer with the board's name
//   iAcpiGGrp(group, &buf, &size)        a result buffer with one u32 element
//                                        (the item id) per item; byte 0 of the
//                                        request must be 0xE1
//   iAcpiCallMethod(id, &buf, &size)     the item's descriptor as a result buffer
// A result replaces the caller's array with one of exactly its length and
// sets the size; a result longer than the size given fails.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Rig.h"
#include "automation/Automation.h"
#include "models/BiosItems.h"

using namespace plat;

namespace {

constexpr uint16_t kIntegerElement = 1;
constexpr uint16_t kTextElement = 2;

class ResultBuilder {
public:
    ResultBuilder() : m_bytes(8, 0) {}

    void U32(uint32_t v) {
        Header(kIntegerElement, 4);
        Put32(v);
        Put32(0);
    }
    void Text(const std::string& text) {
        const size_t length = text.size() + 1;
        Header(kTextElement, static_cast<uint16_t>(length));
        size_t at = m_bytes.size();
        m_bytes.resize(at + (length <= 4 ? 8 : length + 4), 0);
        std::memcpy(m_bytes.data() + at, text.c_str(), length);
    }
    std::vector<uint8_t> Finish() {
        std::vector<uint8_t> out = m_bytes;
        for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(m_count >> (8 * i));
        return out;
    }

private:
    void Header(uint16_t type, uint16_t length) {
        ++m_count;
        m_bytes.push_back(static_cast<uint8_t>(type));
        m_bytes.push_back(static_cast<uint8_t>(type >> 8));
        m_bytes.push_back(static_cast<uint8_t>(length));
        m_bytes.push_back(static_cast<uint8_t>(length >> 8));
    }
    void Put32(uint32_t v) {
        for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }

    std::vector<uint8_t> m_bytes;
    uint32_t m_count = 0;
};

std::vector<uint8_t> Descriptor(const sim::BiosItemState& item) {
    const sim::BiosItemSpec& s = item.spec;
    ResultBuilder b;
    b.U32(s.id);
    b.Text(s.name);
    b.U32(0);
    b.U32(s.descriptorValue.value_or(s.value));
    const uint32_t type = (s.id >> 16) & 0xF;
    if (type == 8) {
        b.U32(static_cast<uint32_t>(s.options.size()));
        for (const auto& o : s.options) b.Text(o);
    } else if (type != 7) {
        b.U32(s.baseWord);
        b.U32(s.stepWord);
        b.U32(s.indexCount);
        if (!s.extras.empty()) {
            b.U32(static_cast<uint32_t>(s.extras.size()));
            for (const auto& e : s.extras) b.Text(e);
        }
    }
    return b.Finish();
}

// Puts a result into the caller's array by reference.
HRESULT Return(const sim::BiosItems& items, Variant* array, uint32_t* size, const std::vector<uint8_t>& bytes) {
    if (bytes.size() > *size) return E_FAIL;  // the caller's buffer is too small
    SafeArray* fresh = SafeArrayCreateVector(VT_I1, 0, static_cast<uint32_t>(bytes.size()));
    if (!fresh) return E_OUTOFMEMORY;
    std::memcpy(fresh->data, bytes.data(), bytes.size());
    SafeArrayDestroy(array->parray);
    array->parray = fresh;
    *size = static_cast<uint32_t>(bytes.size()) + items.SizeOverstatement();
    return S_OK;
}

class AcpiObject final : public AutomationObject {
public:
    AcpiObject(std::shared_ptr<sim::Rig> rig, sim::BiosItems& items) : m_rig(std::move(rig)), m_items(items) {
        m_items.ObjectMade();
        Add("iAcpiInit", 0, [](std::span<Variant>) { return S_OK; });
        Add("iAcpiGetItem", 2, [this](std::span<Variant> a) {
            uint32_t id;
            uint32_t* value = ArgUi4Ref(a[1]);
            if (!ArgUi4(a[0], id) || !value) return DISP_E_TYPEMISMATCH;
            auto v = m_items.Value(id);
            if (!v) return E_FAIL;
            *value = *v;
            return S_OK;
        });
        Add("iAcpiGetItemEx", 3, [this](std::span<Variant> a) {
            uint32_t id, which;
            uint32_t* value = ArgUi4Ref(a[2]);
            if (!ArgUi4(a[0], id) || !ArgUi4(a[1], which) || !value) return DISP_E_TYPEMISMATCH;
            auto item = m_items.Get(id);
            if (!item) return E_FAIL;
            if (which == 0)
                *value = item->spec.value;
            else if (which == 1)
                *value = item->spec.descriptorValue.value_or(item->spec.value);
            else
                return E_INVALIDARG;
            return S_OK;
        });
        Add("iAcpiSetItem", 3, [this](std::span<Variant> a) {
            uint32_t id, value, flags;
            if (!ArgUi4(a[0], id) || !ArgUi4(a[1], value) || !ArgUi4(a[2], flags)) return DISP_E_TYPEMISMATCH;
            return m_items.Write(id, value, flags) ? S_OK : E_FAIL;
        });
        Add("iAcpiSetItemBuffer", 3, [this](std::span<Variant> a) {
            uint32_t id;
            Variant* array = ArgByteArrayRef(a[1]);
            uint32_t* size = ArgUi4Ref(a[2]);
            if (!ArgUi4(a[0], id) || !array || !size) return DISP_E_TYPEMISMATCH;
            if (*size > array->parray->count) return E_INVALIDARG;
            const auto* p = static_cast<const uint8_t*>(array->parray->data);
            return m_items.WriteBuffer(id, std::vector<uint8_t>(p, p + *size)) ? S_OK : E_FAIL;
        });
        Add("iAcpiMbif", 2, [this](std::span<Variant> a) {
            Variant* array = ArgByteArrayRef(a[0]);
            uint32_t* size = ArgUi4Ref(a[1]);
            if (!array || !size) return DISP_E_TYPEMISMATCH;
            ResultBuilder b;
            b.Text(m_items.Board());
            return Return(m_items, array, size, b.Finish());
        });
        Add("iAcpiGGrp", 3, [this](std::span<Variant> a) {
            uint32_t group;
            Variant* array = ArgByteArrayRef(a[1]);
            uint32_t* size = ArgUi4Ref(a[2]);
            if (!ArgUi4(a[0], group) || !array || !size) return DISP_E_TYPEMISMATCH;
            const auto* request = static_cast<const uint8_t*>(array->parray->data);
            if (array->parray->count == 0 || request[0] != 0xE1) return E_INVALIDARG;
            std::vector<uint32_t> ids = m_items.GroupIds(group);
            if (ids.empty()) return E_FAIL;
            ResultBuilder b;
            for (uint32_t id : ids) b.U32(id);
            return Return(m_items, array, size, b.Finish());
        });
        Add("iAcpiCallMethod", 3, [this](std::span<Variant> a) {
            uint32_t id;
            Variant* array = ArgByteArrayRef(a[1]);
            uint32_t* size = ArgUi4Ref(a[2]);
            if (!ArgUi4(a[0], id) || !array || !size) return DISP_E_TYPEMISMATCH;
            auto item = m_items.Get(id);
            if (!item) return E_FAIL;
            return Return(m_items, array, size, Descriptor(*item));
        });
    }
    ~AcpiObject() override { m_items.ObjectReleased(); }

private:
    using Body = std::function<HRESULT(std::span<Variant>)>;

    // Every call is logged as it arrived, then refused when the rig says
    // so, then run.
    void Add(const std::string& name, int argCount, Body body) {
        if (m_items.IsHidden(name)) return;
        AddMethod(name, -1, [this, name, argCount, body](std::span<Variant> args, Variant*) -> HRESULT {
            m_items.Record(Describe(name, args));
            if (static_cast<int>(args.size()) != argCount) return DISP_E_BADPARAMCOUNT;
            if (m_items.IsFailing(name)) return E_FAIL;
            return body(args);
        });
    }

    // Kinds as "ui4", "ui4&" and "i1[]&" (a byte array in a variant by
    // reference); anything else as its type number.
    static sim::AcpiMethodCall Describe(const std::string& name, std::span<Variant> args) {
        sim::AcpiMethodCall call{name, {}, {}};
        for (const Variant& v : args) {
            uint32_t value = 0;
            std::string kind;
            if (v.vt == VT_UI4) {
                kind = "ui4";
                value = v.ulVal;
            } else if (v.vt == (VT_BYREF | VT_UI4) && v.pulVal) {
                kind = "ui4&";
                value = *v.pulVal;
            } else if (Variant* inner = ArgByteArrayRef(v)) {
                kind = "i1[]&";
                if (inner->parray->count) value = static_cast<const uint8_t*>(inner->parray->data)[0];
            } else {
                kind = "vt" + std::to_string(v.vt);
            }
            call.kinds.push_back(kind);
            call.values.push_back(value);
        }
        return call;
    }

    std::shared_ptr<sim::Rig> m_rig;
    sim::BiosItems& m_items;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT LiroAutomationCreate(const char* progId,
                                                                               LiroDispatch** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    AutomationServer server;
    if (!progId || !FindAutomationServer(progId, server) || server.module != "hwexCom.dll")
        return REGDB_E_CLASSNOTREG;
    std::shared_ptr<sim::Rig> rig = sim::Rig::Current();
    if (!rig) return CO_E_SERVER_EXEC_FAILURE;
    sim::BiosItems* items = rig->Find<sim::BiosItems>();
    if (!items) return CO_E_SERVER_EXEC_FAILURE;  // a board without the interface
    *out = AutomationObject::Detach(std::make_unique<AcpiObject>(rig, *items));
    return S_OK;
}
