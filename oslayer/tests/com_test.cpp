/*
 * Exercises the COM layer through its public calls: BSTR layout and lengths, VARIANT clearing,
 * factory registration with CoCreateInstance, handing an interface to another thread through a
 * stream, per-thread initialisation counts, and task-memory reallocation. CountedObject is the
 * shared probe. Each test gives it a counter that its destructor bumps, so the test can see
 * exactly when the last Release ran. The factory test revokes its registration at the end, and the
 * following lookup of kCountedClass shows that creation fails again.
 */
#include "oslayer/com.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "oslayer/heap.h"

namespace oslayer {
namespace {

// Counts its references and deletes itself at zero, like any COM object.
class CountedObject final : public ComObject<IDispatch, IID_IDispatch> {
  public:
    // The destructor writes through this pointer, so the caller's counter must outlive the last
    // reference.
    explicit CountedObject(int* destroyed) : destroyed_(destroyed) {}
    ~CountedObject() override { ++*destroyed_; }

  private:
    int* destroyed_;
};

constexpr CLSID kCountedClass = {0x1234, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

TEST(Bstr, LengthPrefixedUtf16WithTerminator) {
    // Five letters of one UTF-16 unit each, so the length is 5 units while the byte count is 10.
    BSTR text = SysAllocString(u"Судно");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 5u);
    std::uint32_t prefix;
    // The four bytes just before the returned pointer hold the length in bytes: 5 units × 2 bytes
    // = 10.
    std::memcpy(&prefix, reinterpret_cast<char*>(text) - 4, 4);
    EXPECT_EQ(prefix, 10u);
    EXPECT_EQ(text[5], 0);
    EXPECT_EQ(std::u16string_view(text), u"Судно");
    SysFreeString(text);
    // A null source gives a null BSTR, and a null BSTR reports length zero.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    // Allocation by length keeps the embedded zero, and all three units are counted.
    BSTR embedded = SysAllocStringLen(u"a\0b", 3);
    EXPECT_EQ(SysStringLen(embedded), 3u);
    SysFreeString(embedded);
}

TEST(Variant, ClearFreesTheBstrAndReleasesTheInterface) {
    int destroyed = 0;
    VARIANT holdsObject;
    VariantInit(&holdsObject);
    holdsObject.vt = VT_DISPATCH;
    // The variant takes over this single reference, so VariantClear must drop the last one for the
    // counter to reach 1.
    holdsObject.pdispVal = new CountedObject(&destroyed);
    EXPECT_EQ(VariantClear(&holdsObject), S_OK);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(holdsObject.vt, VT_EMPTY);

    VARIANT holdsText;
    VariantInit(&holdsText);
    holdsText.vt = VT_BSTR;
    holdsText.bstrVal = SysAllocString(u"x");
    EXPECT_EQ(VariantClear(&holdsText), S_OK);
    EXPECT_EQ(holdsText.vt, VT_EMPTY);
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

TEST(ComObjects, FactoriesCreateAndUnregisteredClassesFail) {
    int destroyed = 0;
    // The object starts with one reference, and QueryInterface adds one only on success. The
    // factory then drops its own, so the caller holds the only reference. On failure that Release
    // frees the object, which is why the counter reaches 2 after the E_NOINTERFACE request.
    CoRegisterClassFactory(kCountedClass, [&](const IID& iid, void** object) {
        auto* created = new CountedObject(&destroyed);
        const HRESULT result = created->QueryInterface(iid, object);
        created->Release();
        return result;
    });
    void* object = nullptr;
    ASSERT_EQ(
        CoCreateInstance(kCountedClass, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, &object),
        S_OK);
    EXPECT_EQ(OleRun(static_cast<IUnknown*>(object)), S_OK);
    static_cast<IUnknown*>(object)->Release();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(CoCreateInstance(kCountedClass, nullptr, 0, IID_IRunnableObject, &object),
              E_NOINTERFACE);
    EXPECT_EQ(destroyed, 2);
    CoRevokeClassFactory(kCountedClass);
    EXPECT_EQ(CoCreateInstance(kCountedClass, nullptr, 0, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
    // The failed call leaves the out-pointer null rather than keeping the earlier object's
    // address.
    EXPECT_EQ(object, nullptr);
}

TEST(ComObjects, AnInterfaceCrossesToAnotherThreadThroughAStream) {
    int destroyed = 0;
    auto* object = new CountedObject(&destroyed);
    IStream* stream = nullptr;
    // The stream holds a reference of its own, so the creator may drop its reference at once.
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IDispatch, object, &stream), S_OK);
    object->Release();
    EXPECT_EQ(destroyed, 0) << "the stream keeps the object alive";
    void* received = nullptr;
    HRESULT result = E_FAIL;
    std::thread other(
        [&] { result = CoGetInterfaceAndReleaseStream(stream, IID_IDispatch, &received); });
    other.join();
    ASSERT_EQ(result, S_OK);
    // Release returns the new count; 0 shows that the stream left no extra reference behind.
    EXPECT_EQ(static_cast<IDispatch*>(received)->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST(ComObjects, AStreamAskedForAnotherInterfaceIsStillReleased) {
    int destroyed = 0;
    auto* object = new CountedObject(&destroyed);
    IStream* stream = nullptr;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IDispatch, object, &stream), S_OK);
    object->Release();
    void* received = nullptr;
    // The stream is consumed even when the interface is missing: its reference is dropped and the
    // object is freed.
    EXPECT_EQ(CoGetInterfaceAndReleaseStream(stream, IID_IRunnableObject, &received),
              E_NOINTERFACE);
    EXPECT_EQ(received, nullptr);
    EXPECT_EQ(destroyed, 1);
}

TEST(ComApartments, CountedPerThread) {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    // Later calls on the same thread answer S_FALSE but still raise the count.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    int otherCount = -1;
    std::thread other([&] { otherCount = ComInitialisationCount(); });
    other.join();
    EXPECT_EQ(otherCount, 0);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(ComInitialisationCount(), 0);
    // An unbalanced CoUninitialize leaves the count at zero instead of taking it negative.
    CoUninitialize();
    EXPECT_EQ(ComInitialisationCount(), 0);
}

TEST(TaskMemory, ReallocOfNullAllocatesAndToZeroFrees) {
    void* block = CoTaskMemRealloc(nullptr, 8);
    ASSERT_NE(block, nullptr);
    EXPECT_NE(HeapOfBlock(block), GetProcessHeap()) << "task memory has a heap of its own";
    block = CoTaskMemRealloc(block, 100);
    ASSERT_NE(block, nullptr);
    // Resizing to zero frees the block and returns null.
    EXPECT_EQ(CoTaskMemRealloc(block, 0), nullptr);
}

}  // namespace
}  // namespace oslayer
