// COM core: apartments, factories, running, in-process marshalling, task memory, BSTR, VARIANT.
#include "oslayer/com.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "oslayer/heap.h"

namespace oslayer {
namespace {

// Counts the calling thread's CoInitialize calls not yet balanced by CoUninitialize; only the call
// that raises it from 0 answers S_OK.
thread_local int comInitialisations = 0;

struct Registration {
    CLSID clsid;
    ClassFactory factory;
};

// The lock guards `entries` for every register, revoke and lookup.
struct FactoryTable {
    std::mutex lock;
    std::vector<Registration> entries;
};

// A function-local static, so the table is built on first use and shared by all threads.
FactoryTable& Factories() {
    static FactoryTable table;
    return table;
}

// One heap, made at the first task-memory call and used by CoTaskMemAlloc, CoTaskMemFree and
// CoTaskMemRealloc alike.
HeapHandle TaskMemoryHeap() {
    static const HeapHandle heap = HeapCreate(0, 0, 0);
    return heap;
}

// Holds one reference to the marshalled interface until the receiving thread takes it.
class InterfaceStream final : public ComObject<IStream, IID_IStream> {
  public:
    // The stream takes its own reference, so the object lives on after the marshalling caller
    // releases its reference; the destructor gives it back.
    InterfaceStream(const IID& iid, IUnknown* object) : iid_(iid), object_(object) {
        object_->AddRef();
    }
    ~InterfaceStream() override {
        if (object_) object_->Release();
    }

    // Hands out only the interface it was marshalled as, or IUnknown; QueryInterface adds the
    // receiver's own reference, separate from the stream's.
    HRESULT Unmarshal(const IID& iid, void** object) {
        if (!object_) return E_FAIL;
        return iid == iid_ || iid == IID_IUnknown ? object_->QueryInterface(iid, object)
                                                  : E_NOINTERFACE;
    }

  private:
    IID iid_;
    IUnknown* object_;
};

// A BSTR points just past this 32-bit byte length, so freeing and measuring step back by it.
constexpr std::size_t kLengthPrefix = sizeof(std::uint32_t);

}  // namespace

HRESULT CoInitialize(void*) {
    return comInitialisations++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (comInitialisations > 0) --comInitialisations;
}

int ComInitialisationCount() {
    return comInitialisations;
}

void CoRegisterClassFactory(const CLSID& clsid, ClassFactory factory) {
    // Revoking first replaces an earlier factory for the same `clsid`.
    CoRevokeClassFactory(clsid);
    FactoryTable& table = Factories();
    std::lock_guard guard(table.lock);
    table.entries.push_back({clsid, std::move(factory)});
}

void CoRevokeClassFactory(const CLSID& clsid) {
    FactoryTable& table = Factories();
    std::lock_guard guard(table.lock);
    std::erase_if(table.entries, [&](const Registration& entry) { return entry.clsid == clsid; });
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, unsigned long, const IID& iid,
                         void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return E_INVALIDARG;
    // The factory is copied out under the lock and called after it is released, so a factory may
    // itself register or revoke without deadlocking on the table's mutex.
    ClassFactory factory;
    {
        FactoryTable& table = Factories();
        std::lock_guard guard(table.lock);
        for (const Registration& entry : table.entries)
            if (entry.clsid == clsid) factory = entry.factory;
    }
    return factory ? factory(iid, object) : REGDB_E_CLASSNOTREG;
}

HRESULT OleRun(IUnknown* object) {
    if (!object) return E_INVALIDARG;
    void* runnable = nullptr;
    // An object without IRunnableObject counts as already running, so this is S_OK, not a failure.
    if (FAILED(object->QueryInterface(IID_IRunnableObject, &runnable)) || !runnable) return S_OK;
    auto* runnableObject = static_cast<IRunnableObject*>(runnable);
    const HRESULT result = runnableObject->Run();
    // Balances the reference QueryInterface added.
    runnableObject->Release();
    return result;
}

HRESULT CoMarshalInterThreadInterfaceInStream(const IID& iid, IUnknown* object, IStream** stream) {
    if (!stream) return E_POINTER;
    *stream = nullptr;
    if (!object) return E_INVALIDARG;
    *stream = new InterfaceStream(iid, object);
    return S_OK;
}

HRESULT CoGetInterfaceAndReleaseStream(IStream* stream, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!stream) return E_INVALIDARG;
    // Only streams made by CoMarshalInterThreadInterfaceInStream are InterfaceStreams; any other
    // stream answers E_INVALIDARG but is still released.
    auto* carrier = dynamic_cast<InterfaceStream*>(stream);
    const HRESULT result = carrier ? carrier->Unmarshal(iid, object) : E_INVALIDARG;
    stream->Release();
    return result;
}

void* CoTaskMemAlloc(std::size_t bytes) {
    return HeapAlloc(TaskMemoryHeap(), 0, bytes);
}

void CoTaskMemFree(void* block) {
    HeapFree(TaskMemoryHeap(), 0, block);
}

void* CoTaskMemRealloc(void* block, std::size_t bytes) {
    if (!block) return CoTaskMemAlloc(bytes);
    if (bytes == 0) {
        CoTaskMemFree(block);
        return nullptr;
    }
    return HeapReAlloc(TaskMemoryHeap(), 0, block, bytes);
}

BSTR SysAllocString(const OLECHAR* text) {
    if (!text) return nullptr;
    unsigned int length = 0;
    while (text[length] != 0) ++length;
    return SysAllocStringLen(text, length);
}

BSTR SysAllocStringLen(const OLECHAR* text, unsigned int length) {
    // For `length` 3: 6 bytes of text, so the block is 4 + 6 + 2 = 12 bytes with the terminator.
    const std::size_t bytes = std::size_t{length} * sizeof(OLECHAR);
    auto* block =
        static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, kLengthPrefix + bytes + sizeof(OLECHAR)));
    if (!block) return nullptr;
    const auto prefix = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &prefix, kLengthPrefix);
    auto* characters = reinterpret_cast<OLECHAR*>(block + kLengthPrefix);
    if (text)
        std::memcpy(characters, text, bytes);
    else
        std::memset(characters, 0, bytes);
    // The terminator is written in both branches, so `text` need not end in a zero.
    characters[length] = 0;
    return characters;
}

void SysFreeString(BSTR text) {
    if (text) HeapFree(GetProcessHeap(), 0, reinterpret_cast<char*>(text) - kLengthPrefix);
}

unsigned int SysStringLen(BSTR text) {
    if (!text) return 0;
    std::uint32_t bytes;
    // memcpy reads the prefix back as stored; a prefix of 6 bytes gives 3 characters.
    std::memcpy(&bytes, reinterpret_cast<char*>(text) - kLengthPrefix, kLengthPrefix);
    return bytes / sizeof(OLECHAR);
}

void VariantInit(VARIANT* variant) {
    std::memset(variant, 0, sizeof(*variant));
}

HRESULT VariantClear(VARIANT* variant) {
    if (!variant) return E_INVALIDARG;
    switch (variant->vt) {
        case VT_BSTR:
            SysFreeString(variant->bstrVal);
            break;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            if (variant->punkVal) variant->punkVal->Release();
            break;
        default:
            break;
    }
    // Zeroing leaves `vt` as VT_EMPTY and the pointer null, so a second VariantClear frees nothing
    // again.
    VariantInit(variant);
    return S_OK;
}

}  // namespace oslayer
