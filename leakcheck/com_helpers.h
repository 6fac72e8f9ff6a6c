// The leak-check layer's helper classes for COM work: the process heap holder, the VARIANT that
// stands for an omitted optional argument, an array of VARIANTs, a holder of one COM object
// (which can take the object over from another thread), and an object map guarded by a critical
// section.
//
// Each has static instances built at the start of the process and destroyed at its end
// (process_lifetime.h); nothing else in the program calls them. They reach heaps and COM through
// the program's import table, so the active checker sees their allocations.
// Thread use: see each class.
#pragma once

#include <cstdint>

#include "leakcheck/gxutil/gxutil.h"
#include "oslayer/com.h"
#include "oslayer/critical_section.h"

namespace leakcheck {

// Makes the process heap the layer's heap for every block it allocates.
class ProcessHeapHolder {
  public:
    ProcessHeapHolder();
};

// The process-wide VARIANT of an omitted optional argument: VT_ERROR, DISP_E_PARAMNOTFOUND.
class MissingArgVariant {
  public:
    MissingArgVariant();
    [[nodiscard]] static const oslayer::VARIANT& Value();
};

// Slots of VARIANT blocks from the process heap. Calls CoInitialize once when made and
// CoUninitialize once when destroyed, on the thread that makes and destroys it (one thread).
class VariantArray {
  public:
    VariantArray();
    ~VariantArray();
    VariantArray(const VariantArray&) = delete;
    VariantArray& operator=(const VariantArray&) = delete;

    // Allocates `count` empty slots; 1 on success, 0 when an array exists or there is no memory.
    int AllocVariantArray(long count);
    // Frees the VARIANT blocks of the used slots (a BSTR with SysFreeString, an IDispatch left
    // alone, anything else cleared); with `freeArray` also the slot array.
    void ClearVariantArray(int freeArray);
    // Puts a new empty VARIANT block into the next free slot; null when none is left.
    oslayer::VARIANT* UseSlot();

    [[nodiscard]] long Slots() const { return NPARAMS; }
    [[nodiscard]] long UsedSlots() const { return NUSED; }

  private:
    oslayer::VARIANT** PAVTS = nullptr;
    long NPARAMS = 0;
    long NUSED = 0;
};

// Holds one COM object. It owns the reference it was given (by creation, by attaching without
// the no-add-reference flag, or by taking the object out of a stream) and releases exactly that
// one; an object attached with the flag is only let go. For one object used by one thread at a
// time; the stream carries an interface from the thread that put it there to this one.
class ComObjectHolder {
  public:
    ComObjectHolder() = default;
    ~ComObjectHolder();
    ComObjectHolder(const ComObjectHolder&) = delete;
    ComObjectHolder& operator=(const ComObjectHolder&) = delete;

    // Lets the object go (releasing what is owned) and clears every field.
    void Reset();
    // 1 when an object is held already; otherwise creates, runs and holds the object: 0 on
    // success or the failing HRESULT (a created object that fails to run is released).
    oslayer::HRESULT CreateAndRunObject(const oslayer::CLSID& clsid, unsigned long context,
                                        const oslayer::IID& iid);
    // E_FAIL for a null object; else its QueryInterface, then its Release when asked.
    static oslayer::HRESULT QueryOther(oslayer::IUnknown* object, const oslayer::IID& iid,
                                       void** result, bool releaseObject);
    // The held object's QueryInterface; E_FAIL when none is held.
    oslayer::HRESULT Query(const oslayer::IID& iid, void** result);
    // The held object's AddRef (the new count); 0 when none is held.
    unsigned long AddRef();
    // Takes the interface out of its stream when one waits (a failure is shown in a message
    // box), then lets the held object go: answers what its Release answered, or 0.
    unsigned long ReleaseMarshalledInterface();
    // E_FAIL for a null object or when one is held or waits in a stream; else holds it (with
    // `noAddRef` 1 the holder does not own a reference) and answers 0.
    oslayer::HRESULT Attach(oslayer::IUnknown* object, int noAddRef);
    // Makes the holder take its object from `stream` (as `*iid`, which must outlive the holder's
    // use of it) at the next ReleaseMarshalledInterface. E_FAIL when an object or stream is held.
    oslayer::HRESULT SetMarshalledStream(oslayer::IStream* stream, const oslayer::IID* iid);

    [[nodiscard]] oslayer::IUnknown* Object() const { return IUNK; }

  private:
    oslayer::IUnknown* IUNK = nullptr;
    std::int16_t FNOADDREF = 0;
    std::int32_t DWEVTCOOKIE = 0;
    std::int32_t EVTRIID = 0;
    oslayer::IDispatch* EVTDISP = nullptr;
    std::int16_t FMARSHALLED = 0;
    std::int16_t FWASMARSHALLED = 0;
    const oslayer::IID* MARSHALRIID = nullptr;
    oslayer::IStream* PSTM = nullptr;
    oslayer::IDispatch* IDISP = nullptr;
};

// A map object of the helper library, emptied and released only inside its own critical
// section. Made after the leak checker's start and destroyed before its stop.
class GuardedObjectMap {
  public:
    // Takes its map from `utility`; with no utility the map stays null.
    explicit GuardedObjectMap(gxutil::IGxUtil* utility);
    ~GuardedObjectMap();
    GuardedObjectMap(const GuardedObjectMap&) = delete;
    GuardedObjectMap& operator=(const GuardedObjectMap&) = delete;

    // Empties and releases the map (inside the section).
    void Clear();
    [[nodiscard]] gxutil::IObjectMap* Map() const { return OBJMAP; }

  private:
    oslayer::CriticalSection CS;
    gxutil::IObjectMap* OBJMAP = nullptr;
    gxutil::IGxUtil* utility_;
};

}  // namespace leakcheck
