// Late-bound automation objects. An object is made by ProgID from the module
// registered for it, and its methods are called by name with variant
// arguments. The variant, array and result codes keep the numbers of the
// automation protocol, so that callers read as they were written.
//
// A server module exports
//     extern "C" HRESULT LiroAutomationCreate(const char* progId, LiroDispatch** out);
// and hands out objects through the C table below; AutomationObject builds
// one from named methods.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "module/Module.h"

namespace plat {

using HRESULT = int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
inline constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = static_cast<HRESULT>(0x80080005u);

inline constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }

// Variant types.
enum : uint16_t {
    VT_EMPTY = 0,
    VT_I4 = 3,
    VT_VARIANT = 12,
    VT_I1 = 16,
    VT_UI4 = 19,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
};

// Invoke flags and the dispatch id of a property put's value.
enum : uint16_t {
    DISPATCH_METHOD = 1,
    DISPATCH_PROPERTYGET = 2,
    DISPATCH_PROPERTYPUT = 4,
};
inline constexpr int32_t DISPID_PROPERTYPUT = -3;
inline constexpr int32_t DISPID_UNKNOWN = -1;

extern "C" {

// A one-dimensional array. Storage comes from malloc, so that an array made
// in one module may be destroyed or replaced in another.
struct SafeArray {
    uint16_t vt;          // element type
    uint16_t elementSize;
    int32_t lowerBound;
    uint32_t count;
    void* data;
};

struct Variant {
    uint16_t vt;
    uint16_t reserved[3];
    union {
        int32_t lVal;
        uint32_t ulVal;
        int8_t cVal;
        uint32_t* pulVal;     // VT_BYREF | VT_UI4
        Variant* pvarVal;     // VT_BYREF | VT_VARIANT
        SafeArray* parray;    // VT_ARRAY | ...
        uint64_t pad;
    };
};

// Arguments in reverse order, as an invocation receives them.
struct DispParams {
    Variant* args;
    int32_t* namedArgs;
    uint32_t argCount;
    uint32_t namedCount;
};

struct LiroDispatch;
struct LiroDispatchVtbl {
    void (*Release)(LiroDispatch* self);
    HRESULT (*GetIDsOfNames)(LiroDispatch* self, const char* name, uint32_t lcid, int32_t* dispId);
    HRESULT (*Invoke)(LiroDispatch* self, int32_t dispId, uint32_t lcid, uint16_t flags, DispParams* params,
                      Variant* result);
};
struct LiroDispatch {
    const LiroDispatchVtbl* vtbl;
};

using LiroAutomationCreateFn = HRESULT (*)(const char* progId, LiroDispatch** out);

}  // extern "C"

inline constexpr const char* kAutomationCreateExport = "LiroAutomationCreate";

// Arrays of VT_I1 or VT_UI4 elements; null for another type or no memory.
SafeArray* SafeArrayCreateVector(uint16_t vt, int32_t lowerBound, uint32_t count);
void SafeArrayDestroy(SafeArray* array);

void VariantInit(Variant* v);
// Destroys an array the variant holds (never what a reference points at)
// and leaves the variant empty.
HRESULT VariantClear(Variant* v);

// --- the caller's side ---------------------------------------------------

// One object, holding its module loaded while it lives.
class Dispatch {
public:
    Dispatch(LiroDispatch* object, ModuleHandle module) : m_object(object), m_module(module) {}
    ~Dispatch();
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;

    HRESULT GetIDsOfNames(const char* name, uint32_t lcid, int32_t* dispId);
    HRESULT Invoke(int32_t dispId, uint32_t lcid, uint16_t flags, DispParams* params, Variant* result);

private:
    LiroDispatch* m_object;
    ModuleHandle m_module;
};

// Where the server of a ProgID lives.
struct AutomationServer {
    std::string module;  // module name, "Foo.dll" style
    ModuleFolder folder;
};

// The registered server of a ProgID (compared without regard to ASCII
// case); false when none is registered.
bool FindAutomationServer(const std::string& progId, AutomationServer& server);

// Makes a new object: CO_E_CLASSSTRING for an unregistered ProgID,
// CO_E_SERVER_EXEC_FAILURE when the module does not load or lacks its
// entry, else the server's own result.
HRESULT CreateObject(const std::string& progId, std::unique_ptr<Dispatch>& out);

// --- the server's side ---------------------------------------------------

// An object built from named methods. A method receives its arguments in
// natural order. Names are matched without regard to ASCII case. Hand the
// object out with Detach; the caller's Release deletes it.
class AutomationObject {
public:
    using Method = std::function<HRESULT(std::span<Variant> args, Variant* result)>;

    AutomationObject();
    virtual ~AutomationObject() = default;
    AutomationObject(const AutomationObject&) = delete;
    AutomationObject& operator=(const AutomationObject&) = delete;

    // argCount < 0 accepts any count; otherwise others fail with
    // DISP_E_BADPARAMCOUNT before the method runs.
    void AddMethod(const std::string& name, int argCount, Method method);

    static LiroDispatch* Detach(std::unique_ptr<AutomationObject> object);

private:
    struct Entry {
        std::string name;
        int argCount;
        Method method;
    };
    struct Shell : LiroDispatch {
        AutomationObject* owner;
    };
    static void ReleaseThunk(LiroDispatch* self);
    static HRESULT GetIDsOfNamesThunk(LiroDispatch* self, const char* name, uint32_t lcid, int32_t* dispId);
    static HRESULT InvokeThunk(LiroDispatch* self, int32_t dispId, uint32_t lcid, uint16_t flags,
                               DispParams* params, Variant* result);

    Shell m_shell;
    std::vector<Entry> m_methods;
};

// Argument readers for methods. Each returns null (or false) when the
// variant is not of that kind.
bool ArgUi4(const Variant& v, uint32_t& value);
uint32_t* ArgUi4Ref(const Variant& v);
// VT_BYREF | VT_VARIANT whose variant holds VT_ARRAY | VT_I1: the variant,
// so that the method may replace its array.
Variant* ArgByteArrayRef(const Variant& v);

}  // namespace plat
