/*
 * Tests the COM helpers with googletest: the omitted-argument VARIANT, VARIANT arrays, the COM
 * object holder and guarded object maps. FakeObject reports its destruction and its Run calls
 * through a Counters block owned by the test or fixture, and answers the run result that block
 * holds. The FakeClassFactory fixture registers a class factory under kFakeClass before each test,
 * counts the objects it creates and revokes it afterwards. VariantArrays keeps a process heap
 * holder alive around each test, and message boxes are captured by a scoped presenter instead of
 * being shown.
 */
#include "leakcheck/com_helpers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "leakcheck/checker_state.h"
#include "oslayer/message_box.h"

namespace leakcheck {
namespace {

using oslayer::HRESULT;

// A COM object that counts its references and can be told to fail when run.
class FakeObject final
    : public oslayer::ComObject<oslayer::IRunnableObject, oslayer::IID_IRunnableObject> {
  public:
    // Kept outside the object, so the test can still read destroyed after the last Release.
    struct Counters {
        int destroyed = 0;
        int runs = 0;
        HRESULT runResult = oslayer::S_OK;
    };
    explicit FakeObject(Counters* counters) : counters_(counters) {}
    ~FakeObject() override { ++counters_->destroyed; }

    HRESULT Run() override {
        ++counters_->runs;
        return counters_->runResult;
    }

  private:
    Counters* counters_;
};

constexpr oslayer::CLSID kFakeClass = {0xFA4E, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};

class FakeClassFactory : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each request builds a new object, queries it and drops the factory's own reference. The
        // query's reference is then the only one, and a failed query destroys the object.
        oslayer::CoRegisterClassFactory(kFakeClass, [this](const oslayer::IID& iid, void** out) {
            ++created_;
            auto* object = new FakeObject(&counters_);
            const HRESULT result = object->QueryInterface(iid, out);
            object->Release();
            return result;
        });
    }
    void TearDown() override { oslayer::CoRevokeClassFactory(kFakeClass); }

    FakeObject::Counters counters_;
    int created_ = 0;
};

TEST(MissingArgument, ReadsAsAnErrorVariantWithParamNotFound) {
    // One instance exists while the static value is read.
    MissingArgVariant made;
    EXPECT_EQ(MissingArgVariant::Value().vt, oslayer::VT_ERROR);
    EXPECT_EQ(static_cast<std::uint32_t>(MissingArgVariant::Value().scode), 0x80020004u);
}

class VariantArrays : public ::testing::Test {
  protected:
    // The holder is built before each test's arrays and destroyed after them, in TearDown.
    void SetUp() override { holder_.emplace(); }
    void TearDown() override { holder_.reset(); }
    std::optional<ProcessHeapHolder> holder_;
};

TEST_F(VariantArrays, AllocatingTwiceKeepsTheFirstArray) {
    VariantArray array;
    EXPECT_EQ(array.AllocVariantArray(4), 1);
    oslayer::VARIANT* first = array.UseSlot();
    ASSERT_NE(first, nullptr);
    // A second allocation answers 0 and leaves the first array, its size and its used slot
    // unchanged.
    EXPECT_EQ(array.AllocVariantArray(8), 0);
    EXPECT_EQ(array.Slots(), 4);
    EXPECT_EQ(array.UsedSlots(), 1);
}

TEST_F(VariantArrays, DestroyingOneWithoutSlotsBalancesItsComInitialisation) {
    // A VariantArray adds one COM initialisation while it lives and gives it back when destroyed,
    // even with no slots.
    const int before = oslayer::ComInitialisationCount();
    {
        VariantArray array;
        EXPECT_EQ(oslayer::ComInitialisationCount(), before + 1);
    }
    EXPECT_EQ(oslayer::ComInitialisationCount(), before);
}

TEST_F(VariantArrays, ClearingFreesTextsClearsValuesAndLeavesDispatchReferences) {
    FakeObject::Counters counters;
    auto* dispatch = new FakeObject(&counters);
    auto* unknown = new FakeObject(&counters);
    VariantArray array;
    ASSERT_EQ(array.AllocVariantArray(3), 1);
    oslayer::VARIANT* text = array.UseSlot();
    text->vt = oslayer::VT_BSTR;
    text->bstrVal = oslayer::SysAllocString(u"Flag");
    oslayer::VARIANT* held = array.UseSlot();
    held->vt = oslayer::VT_DISPATCH;
    held->punkVal = dispatch;
    oslayer::VARIANT* owned = array.UseSlot();
    owned->vt = oslayer::VT_UNKNOWN;
    owned->punkVal = unknown;
    EXPECT_EQ(array.UseSlot(), nullptr) << "all three slots are used";

    // Flag 0 clears the values but keeps the three slots; flag 1 also frees the slots.
    array.ClearVariantArray(0);
    EXPECT_EQ(array.UsedSlots(), 0);
    EXPECT_EQ(array.Slots(), 3);
    EXPECT_EQ(counters.destroyed, 1) << "only the VT_UNKNOWN value was released";
    EXPECT_EQ(dispatch->References(), 1u);
    dispatch->Release();
    array.ClearVariantArray(1);
    EXPECT_EQ(array.Slots(), 0);
}

TEST_F(FakeClassFactory, CreateAndRunHoldsTheRunningObject) {
    ComObjectHolder holder;
    // A new object answers 0 and is run once; with an object already held, the call answers 1
    // without creating one.
    EXPECT_EQ(
        holder.CreateAndRunObject(kFakeClass, oslayer::CLSCTX_INPROC_SERVER, oslayer::IID_IUnknown),
        0);
    EXPECT_EQ(counters_.runs, 1);
    ASSERT_NE(holder.Object(), nullptr);
    EXPECT_EQ(holder.CreateAndRunObject(kFakeClass, 0, oslayer::IID_IUnknown), 1);
    EXPECT_EQ(created_, 1) << "a holder that holds an object creates nothing";
    // AddRef answers the new count: the holder's reference plus one. ReleaseMarshalledInterface
    // drops the holder's last reference, which destroys the object, and answers 0.
    EXPECT_EQ(holder.AddRef(), 2u);
    EXPECT_EQ(holder.Object()->Release(), 1u);
    EXPECT_EQ(holder.ReleaseMarshalledInterface(), 0u);
    EXPECT_EQ(counters_.destroyed, 1);
    EXPECT_EQ(holder.Object(), nullptr);
}

TEST_F(FakeClassFactory, AnObjectThatFailsToRunIsReleased) {
    counters_.runResult = oslayer::E_FAIL;
    ComObjectHolder holder;
    // The run's failure is answered as it is, and the created object is released; once the class
    // is revoked, creation answers the not-registered code.
    EXPECT_EQ(holder.CreateAndRunObject(kFakeClass, 0, oslayer::IID_IUnknown), oslayer::E_FAIL);
    EXPECT_EQ(counters_.destroyed, 1);
    EXPECT_EQ(holder.Object(), nullptr);
    oslayer::CoRevokeClassFactory(kFakeClass);
    EXPECT_EQ(holder.CreateAndRunObject(kFakeClass, 0, oslayer::IID_IUnknown),
              oslayer::REGDB_E_CLASSNOTREG);
}

TEST(ComObjectHolders, AttachRefusesNullAndASecondObject) {
    FakeObject::Counters counters;
    auto* object = new FakeObject(&counters);
    {
        ComObjectHolder holder;
        // Attach with 0 takes over the caller's reference, which the holder releases when
        // destroyed; a null object and a second object are refused.
        EXPECT_EQ(holder.Attach(nullptr, 0), oslayer::E_FAIL);
        EXPECT_EQ(holder.Attach(object, 0), 0);
        EXPECT_EQ(holder.Attach(object, 0), oslayer::E_FAIL);
        // The out pointer starts non-null, so the null after the failed Query shows that Query
        // wrote it.
        void* queried = &queried;
        EXPECT_EQ(holder.Query(oslayer::IID_IDispatch, &queried), oslayer::E_NOINTERFACE);
        EXPECT_EQ(queried, nullptr);
    }
    EXPECT_EQ(counters.destroyed, 1) << "the holder released the reference it owned";
}

TEST(ComObjectHolders, AnObjectAttachedWithoutReferenceIsOnlyLetGo) {
    FakeObject::Counters counters;
    auto* object = new FakeObject(&counters);
    {
        ComObjectHolder holder;
        // With 1, the holder keeps the object without owning a reference, so letting it go leaves
        // the count at 1.
        ASSERT_EQ(holder.Attach(object, 1), 0);
        EXPECT_EQ(holder.ReleaseMarshalledInterface(), 0u);
        EXPECT_EQ(object->References(), 1u);
    }
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(counters.destroyed, 1);
}

TEST(ComObjectHolders, QueriesOfOtherAndHeldObjects) {
    FakeObject::Counters counters;
    void* result = nullptr;
    EXPECT_EQ(ComObjectHolder::QueryOther(nullptr, oslayer::IID_IUnknown, &result, false),
              oslayer::E_FAIL);
    auto* other = new FakeObject(&counters);
    EXPECT_EQ(ComObjectHolder::QueryOther(other, oslayer::IID_IRunnableObject, &result, true),
              oslayer::S_OK);
    EXPECT_EQ(result, static_cast<void*>(static_cast<oslayer::IRunnableObject*>(other)));
    EXPECT_EQ(other->References(), 1u) << "the query's reference remains, the given one went";
    ComObjectHolder holder;
    EXPECT_EQ(holder.Query(oslayer::IID_IUnknown, &result), oslayer::E_FAIL);
    EXPECT_EQ(holder.AddRef(), 0u);
    other->Release();
    EXPECT_EQ(counters.destroyed, 1);
}

TEST(ComObjectHolders, AMarshalledObjectIsTakenFromItsStreamAndReleasedExactlyOnce) {
    FakeObject::Counters counters;
    auto* object = new FakeObject(&counters);
    oslayer::IStream* stream = nullptr;
    ASSERT_EQ(
        oslayer::CoMarshalInterThreadInterfaceInStream(oslayer::IID_IUnknown, object, &stream),
        oslayer::S_OK);
    {
        ComObjectHolder holder;
        // The stream holds its own reference. While a stream is set, Attach is refused, and Reset
        // releases the stream together with that reference.
        ASSERT_EQ(holder.SetMarshalledStream(stream, &oslayer::IID_IUnknown), 0);
        EXPECT_EQ(holder.Attach(object, 0), oslayer::E_FAIL) << "the stream's object comes first";
        holder.Reset();
        EXPECT_EQ(object->References(), 1u) << "the stream's reference was released with it";
        EXPECT_EQ(counters.destroyed, 0);
    }
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(counters.destroyed, 1);
}

TEST(ComObjectHolders, AFailedUnmarshalIsShownAndTheStreamStillReleased) {
    FakeObject::Counters counters;
    auto* object = new FakeObject(&counters);
    oslayer::IStream* stream = nullptr;
    ASSERT_EQ(
        oslayer::CoMarshalInterThreadInterfaceInStream(oslayer::IID_IUnknown, object, &stream),
        oslayer::S_OK);
    // After this, the stream's reference is the object's only one, so releasing the stream
    // destroys it.
    object->Release();
    std::string shown;
    // The presenter replaces the message box for this scope, records the caption and text, and
    // answers IDOK.
    oslayer::ScopedMessageBoxPresenter presenter(
        [&](std::string_view text, std::string_view caption, unsigned) {
            shown = std::string(caption) + "|" + std::string(text);
            return oslayer::IDOK;
        });
    ComObjectHolder holder;
    ASSERT_EQ(holder.SetMarshalledStream(stream, &oslayer::IID_IDispatch), 0);
    // Unmarshalling to IDispatch fails because FakeObject does not give that interface; the
    // failure code is shown with an empty caption, and 0 is still answered.
    EXPECT_EQ(holder.ReleaseMarshalledInterface(), 0u);
    EXPECT_EQ(shown, "|Failed to unmarshal interface : -2147467262");
    EXPECT_EQ(counters.destroyed, 1);
}

TEST(GuardedObjectMaps, TakeTheirMapFromTheHelperAndReleaseItOnClear) {
    gxutil::IGxUtil* utility = gxutil::Initialise();
    {
        GuardedObjectMap map(utility);
        ASSERT_NE(map.Map(), nullptr);
        int value = 0;
        EXPECT_TRUE(map.Map()->Add(7, &value));
        // Clear releases the map and nulls it; a second Clear with no map runs without effect.
        map.Clear();
        EXPECT_EQ(map.Map(), nullptr);
        map.Clear();
    }
    // Without a helper, no map is made.
    GuardedObjectMap withoutHelper(nullptr);
    EXPECT_EQ(withoutHelper.Map(), nullptr);
    gxutil::UnInitialise(utility);
}

}  // namespace
}  // namespace leakcheck
