// The COM helper classes of the leak-check layer.
#include "leakcheck/com_helpers.h"

#include <string>

#include "leakcheck/checker_state.h"
#include "oslayer/imports.h"
#include "oslayer/message_box.h"

namespace leakcheck {
namespace {

// Holds one static VARIANT that every MissingArgVariant shares. Each constructor resets it to
// VT_ERROR with DISP_E_PARAMNOTFOUND, COM's value for an omitted optional argument.
oslayer::VARIANT& MissingArgument() {
    static oslayer::VARIANT value{};
    return value;
}

// Null until a ProcessHeapHolder has been constructed; every allocation and free in this file uses
// this heap.
oslayer::HeapHandle LayerHeap() {
    return State().processHeap;
}

}  // namespace

ProcessHeapHolder::ProcessHeapHolder() {
    State().processHeap = oslayer::GetProcessHeap();
}

MissingArgVariant::MissingArgVariant() {
    oslayer::VARIANT& value = MissingArgument();
    oslayer::VariantInit(&value);
    value.vt = oslayer::VT_ERROR;
    value.scode = oslayer::DISP_E_PARAMNOTFOUND;
}

const oslayer::VARIANT& MissingArgVariant::Value() {
    return MissingArgument();
}

// Each VariantArray initializes COM on construction, and its destructor uninitializes it.
VariantArray::VariantArray() {
    oslayer::CoInitialize(nullptr);
}

VariantArray::~VariantArray() {
    // The variants and the pointer array are freed before COM is uninitialized.
    if (PAVTS) ClearVariantArray(1);
    oslayer::CoUninitialize();
}

// Returns 0 when an array already exists or count is zero or negative. The pointer array is
// zero-filled, and NPARAMS records its capacity.
int VariantArray::AllocVariantArray(long count) {
    if (PAVTS || count <= 0) return 0;
    PAVTS = static_cast<oslayer::VARIANT**>(
        oslayer::Imports().HeapAlloc(LayerHeap(), oslayer::HEAP_ZERO_MEMORY,
                                     static_cast<std::size_t>(count) * sizeof(oslayer::VARIANT*)));
    if (!PAVTS) return 0;
    NPARAMS = count;
    return 1;
}

// BSTR values are freed with SysFreeString. Dispatch values are neither cleared nor released, and
// every other kind goes through VariantClear. With freeArray 0 the array is kept for reuse, and
// only the count of used slots is reset.
void VariantArray::ClearVariantArray(int freeArray) {
    const oslayer::ImportTable& imports = oslayer::Imports();
    for (long i = 0; PAVTS && i < NUSED; ++i) {
        oslayer::VARIANT* variant = PAVTS[i];
        if (!variant) continue;
        if (variant->vt == oslayer::VT_BSTR)
            imports.SysFreeString(variant->bstrVal);
        else if (variant->vt != oslayer::VT_DISPATCH)
            oslayer::VariantClear(variant);
        imports.HeapFree(LayerHeap(), 0, variant);
        PAVTS[i] = nullptr;
    }
    if (freeArray) {
        imports.HeapFree(LayerHeap(), 0, PAVTS);
        PAVTS = nullptr;
        NPARAMS = 0;
    }
    NUSED = 0;
}

// Allocates and initializes the next variant, up to NPARAMS. Returns null when no array exists,
// when every slot is in use, or when the allocation fails.
oslayer::VARIANT* VariantArray::UseSlot() {
    if (!PAVTS || NUSED >= NPARAMS) return nullptr;
    auto* variant = static_cast<oslayer::VARIANT*>(
        oslayer::Imports().HeapAlloc(LayerHeap(), 0, sizeof(oslayer::VARIANT)));
    if (!variant) return nullptr;
    oslayer::VariantInit(variant);
    PAVTS[NUSED++] = variant;
    return variant;
}

ComObjectHolder::~ComObjectHolder() {
    Reset();
}

// The held interface is released first, while its marshalling and ownership flags are still valid,
// and only then are the fields zeroed.
void ComObjectHolder::Reset() {
    ReleaseMarshalledInterface();
    IUNK = nullptr;
    FNOADDREF = 0;
    DWEVTCOOKIE = 0;
    EVTRIID = 0;
    EVTDISP = nullptr;
    FMARSHALLED = 0;
    FWASMARSHALLED = 0;
    MARSHALRIID = nullptr;
    PSTM = nullptr;
    IDISP = nullptr;
}

// Returns 1, not an HRESULT, when an object is already held. An object that OleRun fails to run is
// released. A running object is attached as owned, so a later release will call Release on it.
oslayer::HRESULT ComObjectHolder::CreateAndRunObject(const oslayer::CLSID& clsid,
                                                     unsigned long context,
                                                     const oslayer::IID& iid) {
    if (IUNK) return 1;
    void* created = nullptr;
    oslayer::HRESULT result = oslayer::CoCreateInstance(clsid, nullptr, context, iid, &created);
    if (oslayer::FAILED(result)) return result;
    auto* object = static_cast<oslayer::IUnknown*>(created);
    result = oslayer::OleRun(object);
    if (oslayer::FAILED(result)) {
        object->Release();
        return result;
    }
    Attach(object, 0);
    return 0;
}

// When releaseObject is true, `object` is released whatever the query returned.
oslayer::HRESULT ComObjectHolder::QueryOther(oslayer::IUnknown* object, const oslayer::IID& iid,
                                             void** result, bool releaseObject) {
    if (!object) return oslayer::E_FAIL;
    const oslayer::HRESULT answer = object->QueryInterface(iid, result);
    if (releaseObject) object->Release();
    return answer;
}

oslayer::HRESULT ComObjectHolder::Query(const oslayer::IID& iid, void** result) {
    return IUNK ? IUNK->QueryInterface(iid, result) : oslayer::E_FAIL;
}

unsigned long ComObjectHolder::AddRef() {
    return IUNK ? IUNK->AddRef() : 0;
}

// A pending marshalled stream is unmarshalled first and becomes the owned IUNK, which is then
// released at once. A failed unmarshal shows its code in a message box. An interface attached with
// noAddRef is dropped without Release, and 0 is returned.
unsigned long ComObjectHolder::ReleaseMarshalledInterface() {
    if (FMARSHALLED) {
        void* unmarshalled = nullptr;
        const oslayer::HRESULT result =
            oslayer::CoGetInterfaceAndReleaseStream(PSTM, *MARSHALRIID, &unmarshalled);
        FMARSHALLED = 0;
        PSTM = nullptr;
        if (oslayer::FAILED(result)) {
            oslayer::MessageBoxA(nullptr,
                                 "Failed to unmarshal interface : " + std::to_string(result), "",
                                 oslayer::MB_OK);
        } else {
            IUNK = static_cast<oslayer::IUnknown*>(unmarshalled);
            FNOADDREF = 0;
            FWASMARSHALLED = 1;
        }
    }
    if (!IUNK) return 0;
    oslayer::IUnknown* object = IUNK;
    const bool owned = FNOADDREF == 0;
    IUNK = nullptr;
    FNOADDREF = 0;
    return owned ? object->Release() : 0;
}

// Refuses null, an object already held, or a pending marshalled stream. noAddRef counts only when
// it is exactly 1.
oslayer::HRESULT ComObjectHolder::Attach(oslayer::IUnknown* object, int noAddRef) {
    if (!object || IUNK || FMARSHALLED) return oslayer::E_FAIL;
    IUNK = object;
    if (noAddRef == 1) FNOADDREF = 1;
    return 0;
}

// Only the pointer to `iid` is stored, so that IID must outlive the holder until the stream is
// unmarshalled.
oslayer::HRESULT ComObjectHolder::SetMarshalledStream(oslayer::IStream* stream,
                                                      const oslayer::IID* iid) {
    if (!stream || !iid || IUNK || PSTM) return oslayer::E_FAIL;
    PSTM = stream;
    MARSHALRIID = iid;
    FMARSHALLED = 1;
    return 0;
}

// The object map is created only when a utility is given; without one, OBJMAP is never set.
GuardedObjectMap::GuardedObjectMap(gxutil::IGxUtil* utility) : utility_(utility) {
    oslayer::InitializeCriticalSection(&CS);
    if (utility_) OBJMAP = utility_->CreateObjectMap(0);
}

GuardedObjectMap::~GuardedObjectMap() {
    if (OBJMAP) Clear();
    oslayer::DeleteCriticalSection(&CS);
}

// The map is cleared and released inside the critical section, so no other holder of CS sees it
// half torn down.
void GuardedObjectMap::Clear() {
    if (!OBJMAP) return;
    oslayer::EnterCriticalSection(&CS);
    OBJMAP->Clear();
    utility_->ReleaseObject(OBJMAP);
    OBJMAP = nullptr;
    oslayer::LeaveCriticalSection(&CS);
}

}  // namespace leakcheck
