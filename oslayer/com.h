// A small COM core for the leak checker's helpers: IUnknown, task memory, BSTR, VARIANT,
// apartments counted per thread, object creation through class factories that the program (or a
// test) registers, running objects, and handing an interface to another thread of this process.
//
// Not COM: no registry, no proxies, no out-of-process servers. "Marshalling" keeps a reference in
// a stream object; the receiving thread takes it out. BSTRs are length-prefixed UTF-16.
// Thread-safe, except that an interface is used by one thread at a time, as the caller arranges.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace oslayer {

using HRESULT = std::int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004);

inline constexpr bool FAILED(HRESULT result) {
    return result < 0;
}
inline constexpr bool SUCCEEDED(HRESULT result) {
    return result >= 0;
}

struct GUID {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
    friend bool operator==(const GUID&, const GUID&) = default;
};
using IID = GUID;
using CLSID = GUID;

inline constexpr IID IID_IUnknown = {0x00000000, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDispatch = {0x00020400, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IRunnableObject = {0x00000126, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IStream = {0x0000000C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IUnknown {
  public:
    virtual ~IUnknown() = default;
    virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
    virtual unsigned long AddRef() = 0;
    virtual unsigned long Release() = 0;
};

class IDispatch : public IUnknown {};

// An object that must be put into its running state before use (OleRun).
class IRunnableObject : public IUnknown {
  public:
    virtual HRESULT Run() = 0;
};

// The carrier of a marshalled interface; only CoGetInterfaceAndReleaseStream reads it.
class IStream : public IUnknown {};

// The IUnknown part of an object that offers one interface, `Interface` (id `kInterfaceId`),
// besides IUnknown: it is made with one reference, which its maker owns, and deletes itself when
// the last one is released. The count is atomic; the rest of the object is the deriving class's.
template <class Interface, const IID& kInterfaceId>
class ComObject : public Interface {
  public:
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != kInterfaceId) return E_NOINTERFACE;
        AddRef();
        *object = static_cast<Interface*>(this);
        return S_OK;
    }
    unsigned long AddRef() override { return ++references_; }
    unsigned long Release() override {
        const unsigned long left = --references_;
        if (left == 0) delete this;
        return left;
    }
    [[nodiscard]] unsigned long References() const { return references_; }

  private:
    std::atomic<unsigned long> references_{1};
};

inline constexpr unsigned long CLSCTX_INPROC_SERVER = 0x1;

// Apartments: counted per thread; the first CoInitialize answers S_OK, later ones S_FALSE.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
// How many CoInitialize calls of the calling thread are not yet balanced.
[[nodiscard]] int ComInitialisationCount();

// Makes an object of a class: the factory answers like QueryInterface on the new object.
using ClassFactory = std::function<HRESULT(const IID& iid, void** object)>;
// Registers the factory of `clsid` (replacing an earlier one) until CoRevokeClassFactory.
void CoRegisterClassFactory(const CLSID& clsid, ClassFactory factory);
void CoRevokeClassFactory(const CLSID& clsid);
// REGDB_E_CLASSNOTREG without a factory; E_POINTER without `object`; aggregation unsupported.
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, unsigned long context, const IID& iid,
                         void** object);
// Runs an object that has IRunnableObject; objects without it are always running.
HRESULT OleRun(IUnknown* object);

// Puts a reference to `object` (as `iid`) in a new stream for another thread of this process.
HRESULT CoMarshalInterThreadInterfaceInStream(const IID& iid, IUnknown* object, IStream** stream);
// Takes the interface out of the stream (a reference of the caller's own) and releases the
// stream, also on failure.
HRESULT CoGetInterfaceAndReleaseStream(IStream* stream, const IID& iid, void** object);

// Task memory: a heap of its own. Realloc of null allocates; realloc to 0 bytes frees and answers
// null; new bytes are not zeroed.
[[nodiscard]] void* CoTaskMemAlloc(std::size_t bytes);
void CoTaskMemFree(void* block);
[[nodiscard]] void* CoTaskMemRealloc(void* block, std::size_t bytes);

// BSTR: UTF-16 text after a 32-bit byte length, with a terminating zero. Null is the empty text.
using OLECHAR = char16_t;
using BSTR = OLECHAR*;
[[nodiscard]] BSTR SysAllocString(const OLECHAR* text);  // null for a null text
[[nodiscard]] BSTR SysAllocStringLen(const OLECHAR* text, unsigned int length);
void SysFreeString(BSTR text);
[[nodiscard]] unsigned int SysStringLen(BSTR text);

using VARTYPE = std::uint16_t;
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_DISPATCH = 9;
inline constexpr VARTYPE VT_ERROR = 10;
inline constexpr VARTYPE VT_UNKNOWN = 13;

struct VARIANT {
    VARTYPE vt;
    std::uint16_t reserved[3];
    union {
        std::int32_t lVal;
        HRESULT scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
    };
};

void VariantInit(VARIANT* variant);
// Frees a BSTR, releases an interface, and leaves the VARIANT empty.
HRESULT VariantClear(VARIANT* variant);

}  // namespace oslayer
