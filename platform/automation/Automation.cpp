/*
 * Makes automation objects by ProgID and carries calls to them across a module boundary through a
 * C function table. On the calling side, CreateObject looks up the module, loads it, asks its
 * entry function for an object and wraps both in a Dispatch, which must outlive every call. On the
 * serving side, AutomationObject stands behind that table: a name is first turned into an id, then
 * Invoke runs the method with that id. Variants and arrays pass between the two sides as plain C
 * data.
 */
#include "automation/Automation.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "log/Log.h"
#include "strings/Strings.h"

namespace plat {
namespace {

// The servers this system knows. An object server of the original system
// was a registered local server; here it is a module in the system folder.
struct Registration {
    const char* progId;
    const char* module;
    ModuleFolder folder;
};
// CreateObject refuses a ProgID without a row here, before loading anything.
constexpr Registration kRegistrations[] = {
    {"hwexCom.axdata", "hwexCom.dll", ModuleFolder::System},
};

bool EqualsNoCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

// Returns 0 for an unsupported type, which makes SafeArrayCreateVector return null.
uint16_t ElementSize(uint16_t vt) {
    switch (vt) {
        case VT_I1: return 1;
        case VT_I4:
        case VT_UI4: return 4;
        default: return 0;
    }
}

}  // namespace

SafeArray* SafeArrayCreateVector(uint16_t vt, int32_t lowerBound, uint32_t count) {
    uint16_t size = ElementSize(vt);
    if (size == 0) return nullptr;
    auto* a = static_cast<SafeArray*>(std::calloc(1, sizeof(SafeArray)));
    if (!a) return nullptr;
    a->vt = vt;
    a->elementSize = size;
    a->lowerBound = lowerBound;
    a->count = count;
    // One byte at least, so that an empty array still has storage to free.
    a->data = std::calloc(count ? count : 1, size);
    if (!a->data) {
        std::free(a);
        return nullptr;
    }
    return a;
}

void SafeArrayDestroy(SafeArray* array) {
    if (!array) return;
    std::free(array->data);
    std::free(array);
}

void VariantInit(Variant* v) {
    if (!v) return;
    std::memset(v, 0, sizeof *v);
    v->vt = VT_EMPTY;
}

HRESULT VariantClear(Variant* v) {
    if (!v) return E_POINTER;
    // A reference does not own its array: 0x2010 (VT_ARRAY with VT_I1) is destroyed here, while
    // 0x6010, the same with VT_BYREF, is only emptied.
    if ((v->vt & VT_ARRAY) && !(v->vt & VT_BYREF)) SafeArrayDestroy(v->parray);
    VariantInit(v);
    return S_OK;
}

// --- caller -----------------------------------------------------------------

Dispatch::~Dispatch() {
    // The object goes before its module, because the code of Release lives in that module.
    if (m_object && m_object->vtbl && m_object->vtbl->Release) m_object->vtbl->Release(m_object);
    FreeModule(m_module);
}

HRESULT Dispatch::GetIDsOfNames(const char* name, uint32_t lcid, int32_t* dispId) {
    if (!m_object || !name || !dispId) return E_POINTER;
    return m_object->vtbl->GetIDsOfNames(m_object, name, lcid, dispId);
}

HRESULT Dispatch::Invoke(int32_t dispId, uint32_t lcid, uint16_t flags, DispParams* params, Variant* result) {
    if (!m_object || !params) return E_POINTER;
    return m_object->vtbl->Invoke(m_object, dispId, lcid, flags, params, result);
}

bool FindAutomationServer(const std::string& progId, AutomationServer& server) {
    for (const Registration& r : kRegistrations) {
        if (EqualsNoCase(progId, r.progId)) {
            server = {r.module, r.folder};
            return true;
        }
    }
    return false;
}

HRESULT CreateObject(const std::string& progId, std::unique_ptr<Dispatch>& out) {
    // The caller's previous object is dropped first, so out is empty after every failure.
    out.reset();
    AutomationServer server;
    if (!FindAutomationServer(progId, server)) return CO_E_CLASSSTRING;
    ModuleHandle module = LoadModule(server.module, server.folder);
    if (!module) return CO_E_SERVER_EXEC_FAILURE;
    auto create = GetProcAs<LiroAutomationCreateFn>(module, kAutomationCreateExport);
    if (!create) {
        LogPrintf("CreateObject: %s has no %s\n", server.module.c_str(), kAutomationCreateExport);
        FreeModule(module);
        return CO_E_SERVER_EXEC_FAILURE;
    }
    LiroDispatch* object = nullptr;
    HRESULT hr = create(progId.c_str(), &object);
    if (!Succeeded(hr) || !object || !object->vtbl) {
        // A server may hand back an object along with a failure code; it is released while its
        // module is still loaded.
        if (object && object->vtbl && object->vtbl->Release) object->vtbl->Release(object);
        FreeModule(module);
        // Success without a usable object becomes E_FAIL, so S_OK guarantees that out is filled.
        return Succeeded(hr) ? E_FAIL : hr;
    }
    out = std::make_unique<Dispatch>(object, module);
    return S_OK;
}

// --- server -----------------------------------------------------------------

AutomationObject::AutomationObject() {
    // One table serves all objects; each thunk finds its own object through the owner pointer
    // stored in the shell.
    static const LiroDispatchVtbl vtbl = {&ReleaseThunk, &GetIDsOfNamesThunk, &InvokeThunk};
    m_shell.vtbl = &vtbl;
    m_shell.owner = this;
}

void AutomationObject::AddMethod(const std::string& name, int argCount, Method method) {
    m_methods.push_back({name, argCount, std::move(method)});
}

LiroDispatch* AutomationObject::Detach(std::unique_ptr<AutomationObject> object) {
    if (!object) return nullptr;
    // The shell is a member of the object, so the returned pointer stays valid until Release
    // deletes the whole object.
    return &object.release()->m_shell;
}

void AutomationObject::ReleaseThunk(LiroDispatch* self) {
    delete static_cast<Shell*>(self)->owner;
}

HRESULT AutomationObject::GetIDsOfNamesThunk(LiroDispatch* self, const char* name, uint32_t, int32_t* dispId) {
    if (!name || !dispId) return E_POINTER;
    const AutomationObject* o = static_cast<Shell*>(self)->owner;
    for (size_t i = 0; i < o->m_methods.size(); ++i) {
        // An id is the method's position plus one, so the first method added gets 1. With
        // duplicate names the earliest added wins.
        if (EqualsNoCase(o->m_methods[i].name, name)) {
            *dispId = static_cast<int32_t>(i + 1);
            return S_OK;
        }
    }
    *dispId = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

HRESULT AutomationObject::InvokeThunk(LiroDispatch* self, int32_t dispId, uint32_t, uint16_t flags,
                                      DispParams* params, Variant* result) {
    AutomationObject* o = static_cast<Shell*>(self)->owner;
    if (dispId < 1 || static_cast<size_t>(dispId) > o->m_methods.size()) return DISP_E_MEMBERNOTFOUND;
    // This tests one bit, so METHOD combined with PROPERTYGET (3) passes, while PROPERTYGET alone
    // (2) is refused.
    if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    if (!params || (params->argCount && !params->args)) return E_INVALIDARG;
    if (params->namedCount) return DISP_E_BADPARAMCOUNT;  // methods take positional arguments only
    Entry& e = o->m_methods[static_cast<size_t>(dispId - 1)];
    if (e.argCount >= 0 && params->argCount != static_cast<uint32_t>(e.argCount)) return DISP_E_BADPARAMCOUNT;
    // Back to natural order. The copies share any references and arrays
    // with the caller's variants.
    std::vector<Variant> args(params->args, params->args + params->argCount);
    // Swaps from both ends inward: of three arguments, 0 and 2 change places and 1 stays.
    for (size_t i = 0, j = args.size(); i < j / 2; ++i) std::swap(args[i], args[j - 1 - i]);
    Variant scratch;
    VariantInit(&scratch);
    // A caller may pass no result; the method then writes to scratch, so it can rely on a non-null
    // pointer. Clearing scratch afterwards frees an array returned there.
    HRESULT hr = e.method(args, result ? result : &scratch);
    VariantClear(&scratch);
    return hr;
}

// The type must match exactly: even a VT_I4 is refused, and value is then left untouched.
bool ArgUi4(const Variant& v, uint32_t& value) {
    if (v.vt != VT_UI4) return false;
    value = v.ulVal;
    return true;
}

uint32_t* ArgUi4Ref(const Variant& v) {
    if (v.vt != (VT_BYREF | VT_UI4)) return nullptr;
    return v.pulVal;
}

Variant* ArgByteArrayRef(const Variant& v) {
    if (v.vt != (VT_BYREF | VT_VARIANT) || !v.pvarVal) return nullptr;
    Variant* inner = v.pvarVal;
    if (inner->vt != (VT_ARRAY | VT_I1) || !inner->parray) return nullptr;
    // This is the caller's own variant, not one of Invoke's copies, so an array put into it is
    // seen by the caller.
    return inner;
}

}  // namespace plat
