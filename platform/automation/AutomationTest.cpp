/*
 * Tests late-bound method calls, array creation and the creation of objects by name. MakeRecorder
 * builds an object out of lambdas; Caller looks a method up, reverses the arguments and invokes
 * it, and the lambda sees them in natural order again. Results come back through references into
 * the test's own variables, so those must outlive the call. The AutomationCreate tests point
 * LIRO_SYSTEM_DIR at a temporary folder, where the server module is then looked for.
 */
#include "automation/Automation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TempDir.h"

namespace {

using namespace plat;

// Invokes a method of a detached object the way a late-bound caller does:
// name lookup, then the arguments in reverse order.
struct Caller {
    LiroDispatch* object;
    ~Caller() { object->vtbl->Release(object); }

    // A failed lookup is returned as it is, so a test can tell an unknown name from an error of
    // the call itself.
    HRESULT Call(const char* name, std::vector<Variant> natural, Variant* result = nullptr) {
        int32_t id = 0;
        HRESULT hr = object->vtbl->GetIDsOfNames(object, name, 0x400, &id);
        if (!Succeeded(hr)) return hr;
        // {1, 2, &out} becomes {&out, 2, 1}. Only the variants are copied, so a reference among
        // them still points at the test's variable.
        std::vector<Variant> reversed(natural.rbegin(), natural.rend());
        DispParams p{reversed.data(), nullptr, static_cast<uint32_t>(reversed.size()), 0};
        return object->vtbl->Invoke(object, id, 0x800, DISPATCH_METHOD, &p, result);
    }
};

Variant Ui4(uint32_t v) {
    Variant x;
    VariantInit(&x);
    x.vt = VT_UI4;
    x.ulVal = v;
    return x;
}

// The variant borrows p, and the method writes straight through it.
Variant Ui4Ref(uint32_t* p) {
    Variant x;
    VariantInit(&x);
    x.vt = VT_BYREF | VT_UI4;
    x.pulVal = p;
    return x;
}

Variant VariantRef(Variant* inner) {
    Variant x;
    VariantInit(&x);
    x.vt = VT_BYREF | VT_VARIANT;
    x.pvarVal = inner;
    return x;
}

// Records the arguments it got, writes through references and replaces a
// byte array with a longer one.
LiroDispatch* MakeRecorder(std::vector<std::string>& log) {
    // The lambda keeps a reference to log, so the tests declare the log before the Caller that
    // releases the object.
    auto o = std::make_unique<AutomationObject>();
    o->AddMethod("Sum", 3, [&log](std::span<Variant> a, Variant*) {
        uint32_t x = 0, y = 0;
        uint32_t* out = ArgUi4Ref(a[2]);
        // All three arguments are checked before anything is recorded or written, so a refused
        // call leaves the log and the output as they were.
        if (!ArgUi4(a[0], x) || !ArgUi4(a[1], y) || !out) return DISP_E_TYPEMISMATCH;
        log.push_back(std::to_string(x) + "," + std::to_string(y));
        *out = x * 10 + y;  // order shows in the result
        return S_OK;
    });
    o->AddMethod("Grow", 1, [](std::span<Variant> a, Variant*) {
        Variant* arr = ArgByteArrayRef(a[0]);
        if (!arr) return DISP_E_TYPEMISMATCH;
        // Three bytes become five: the old three, then 0x55, then one that this method does not
        // set.
        SafeArray* bigger = SafeArrayCreateVector(VT_I1, 0, arr->parray->count + 2);
        std::memcpy(bigger->data, arr->parray->data, arr->parray->count);
        static_cast<int8_t*>(bigger->data)[arr->parray->count] = 0x55;
        // The old array goes only after its bytes are copied, and the caller's variant must then
        // get the new pointer or it would refer to freed memory.
        SafeArrayDestroy(arr->parray);
        arr->parray = bigger;
        return S_OK;
    });
    // A count of -1 accepts any number of arguments: the call below passes one and gets E_FAIL,
    // not DISP_E_BADPARAMCOUNT.
    o->AddMethod("Fails", -1, [](std::span<Variant>, Variant*) { return E_FAIL; });
    return AutomationObject::Detach(std::move(o));
}

TEST(AutomationObject, MethodsGetTheirArgumentsInNaturalOrderAndWriteThroughReferences) {
    std::vector<std::string> log;
    Caller c{MakeRecorder(log)};
    uint32_t out = 0;
    EXPECT_EQ(c.Call("sUM", {Ui4(1), Ui4(2), Ui4Ref(&out)}), S_OK);  // names ignore case
    // 1 * 10 + 2; with the first two arguments swapped it would be 21.
    EXPECT_EQ(out, 12u);
    EXPECT_EQ(log, std::vector<std::string>{"1,2"});
}

TEST(AutomationObject, WrongKindsCountsAndNamesFailWithoutRunningTheMethod) {
    std::vector<std::string> log;
    Caller c{MakeRecorder(log)};
    uint32_t out = 7;
    Variant signedArg = Ui4(1);
    // Only the type tag changes, the value stays 1, so the refusal shows that a signed integer is
    // not converted.
    signedArg.vt = VT_I4;
    EXPECT_EQ(c.Call("Sum", {signedArg, Ui4(2), Ui4Ref(&out)}), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(c.Call("Sum", {Ui4(1), Ui4(2)}), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(c.Call("Sum", {Ui4(1), Ui4(2), Ui4(3)}), DISP_E_TYPEMISMATCH);  // a value where a reference belongs
    EXPECT_EQ(c.Call("NoSuchMethod", {}), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(c.Call("Fails", {Ui4(1)}), E_FAIL);
    EXPECT_EQ(out, 7u);
    EXPECT_TRUE(log.empty());

    // Goes round the name lookup to reach Invoke with an id that belongs to no method.
    DispParams none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(c.object->vtbl->Invoke(c.object, 99, 0, DISPATCH_METHOD, &none, nullptr), DISP_E_MEMBERNOTFOUND);
}

TEST(AutomationObject, AMethodMayReplaceTheArrayBehindAReference) {
    std::vector<std::string> log;
    Caller c{MakeRecorder(log)};
    Variant holder;
    VariantInit(&holder);
    holder.vt = VT_ARRAY | VT_I1;
    holder.parray = SafeArrayCreateVector(VT_I1, 0, 3);
    std::memcpy(holder.parray->data, "abc", 3);
    ASSERT_EQ(c.Call("Grow", {VariantRef(&holder)}), S_OK);
    ASSERT_EQ(holder.parray->count, 5u);
    // Compares four of the five bytes, because Grow leaves the last one unset.
    EXPECT_EQ(std::memcmp(holder.parray->data, "abc\x55", 4), 0);
    // Clearing a reference leaves the referenced array alone; clearing the
    // holder frees it (the sanitizer reports either mistake).
    Variant ref = VariantRef(&holder);
    VariantClear(&ref);
    EXPECT_EQ(holder.parray->count, 5u);
    VariantClear(&holder);
    EXPECT_EQ(holder.vt, VT_EMPTY);
}

TEST(AutomationArrays, OnlyByteAndIntegerElementsAreMade) {
    // An empty array is still an array: null is kept for element types that are refused.
    SafeArray* a = SafeArrayCreateVector(VT_I1, 0, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->count, 0u);
    SafeArrayDestroy(a);
    EXPECT_EQ(SafeArrayCreateVector(VT_VARIANT, 0, 4), nullptr);
}

class AutomationCreate : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("LIRO_SYSTEM_DIR");
        // Copied into a string at once, because the setenv that follows may invalidate the pointer
        // getenv returned.
        m_old = old ? old : "";
        ::setenv("LIRO_SYSTEM_DIR", m_dir.Path().c_str(), 1);
    }
    // Runs even when an assertion ended the test early, so the folder setting does not leak into
    // later tests.
    void TearDown() override { ::setenv("LIRO_SYSTEM_DIR", m_old.c_str(), 1); }
    testsupport::TempDir m_dir;
    std::string m_old;
};

TEST_F(AutomationCreate, UnregisteredProgIdAndMissingServerModuleFail) {
    std::unique_ptr<Dispatch> d;
    EXPECT_EQ(CreateObject("No.Such.Object", d), CO_E_CLASSSTRING);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(CreateObject("hwexCom.axdata", d), CO_E_SERVER_EXEC_FAILURE);  // nothing in the folder
    EXPECT_EQ(d, nullptr);

    AutomationServer s;
    // The lookup ignores case, yet the path below has the module name in its registered spelling.
    ASSERT_TRUE(FindAutomationServer("HWEXCOM.AXDATA", s));
    EXPECT_EQ(ModulePath(s.module, s.folder), m_dir.File("hwexCom.so"));
}

TEST_F(AutomationCreate, AFileThatDoesNotLoadIsNoServer) {
    // The file exists this time, so the failure comes from loading it; the caller gets the same
    // code as for a missing module.
    testsupport::WriteFile(m_dir.File("hwexCom.so"), "not a module");
    std::unique_ptr<Dispatch> d;
    EXPECT_EQ(CreateObject("hwexCom.axdata", d), CO_E_SERVER_EXEC_FAILURE);
    EXPECT_EQ(d, nullptr);
}

}  // namespace
