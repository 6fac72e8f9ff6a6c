// NetRefresh: tells every open list, on this workstation and on the others, that a data file
// has changed, so that the lists showing that file reload.
//
// The road: a form that has written a record calls Send with a dependency text naming the file
// between bars ("|Dol|"; two files share their middle bar: "|Dol|FIO|"), asking for local
// processing. Process keeps the text (at most kDependLength bytes), stamps DATE and TIME and
// posts the refresh event (1170) to the current window of threads 1 to 64. Each list window asks
// NeedRefresh, with its own stamps and its own list of files, on every event of its window; a
// list that was covered when the event came catches up on EVENT:GainFocus. Matching is
// byte-exact. The service itself (the text sent to every other workstation, received packets
// processed on the service's thread) starts only on a core that starts services (object_core.h).
//
// Beyond the single DEPEND slot, the object keeps the last kHistoryLength processed refreshes in
// the order they were processed. A list asking on event 1170 reloads when any refresh not older
// than its stamps names one of its files, so a second refresh processed before the list looked
// cannot hide the first; when refreshes have fallen out of that history, a list whose stamps are
// not newer than the newest one forgotten reloads as well. A refresh in the same hundredth as a
// list's stamps counts as not older: a needless reload, never a missed one.
//
// Stamps order refreshes and lists' looks; they read like the date and the clock but never go
// back: each refresh is stamped later than every stamp handed out before it, and each list's
// stamp is later than every refresh recorded before it looked, so a clock set back
// (by hand, by time synchronisation, at the end of summer time) never hides a refresh. A refresh
// with the same text as the newest one, when no list has looked since, is the same news and
// takes no stamp of its own; so a flood of one text does not push the stamps ahead of the clock.
//
// The refresh event is posted through a RefreshCoalescer: at once for saves at the pace people
// make them, about twenty times a second under a stream, and always once after the last refresh.
//
// Threads: Send on any form's thread (on its own copy of PACKET), Process on the service's thread
// or the sender's, and NeedRefresh on every list's thread. All fields are guarded by the object's
// one field mutex; NeedRefresh works on a copy taken under it, and events are posted after it is
// released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "net/object/net_client.h"
#include "net/object/refresh_coalescer.h"
#include "runtime/clock.h"

namespace net {

class NetRefresh : public NetClient {
  public:
    static constexpr std::size_t kDependLength = 1024;
    static constexpr std::size_t kHistoryLength = 16;
    static constexpr int kLastThreadPosted = 64;

    // The refresh fields, as a snapshot.
    struct Fields {
        std::int32_t WAITTHISLONG = 0;  // hundredths: a refresh this soon after the last is dropped
        std::int32_t EVENT = 0;         // the refresh event, 1170 after Init
        std::string DEPEND = std::string(kDependLength, ' ');  // text of the last refresh
        std::int32_t NOREFRESHES = 0;                          // non-zero switches the object off
        runtime::DayNumber DATE = 0;  // when the last refresh was processed
        runtime::ClockTime TIME = 0;
    };

    using NetClient::NetClient;

    // Starts the refresh service; afterwards EVENT is 1170 and BROADCAST is 1.
    // Does nothing when NOREFRESHES is set.
    void Init(std::string_view serviceName, std::int32_t options) override;

    // Processes the text of the packet in PACKET on this workstation.
    void Process() override;

    using NetClient::Send;
    // Announces a change: `text` (nothing when noText is non-zero) goes to every machine that
    // offers the service and, when local is non-zero, is processed on this workstation too,
    // after the sends. The local processing takes the text this call built, not PACKET, which
    // the service's thread may refill meanwhile. Does nothing when NOREFRESHES is set.
    virtual void Send(std::string_view text, std::uint8_t noText, std::int32_t local);

    // Answers whether the calling thread's list window must reload, judged by the event it is
    // handling: on EVENT (1170) it always stamps date and time with the present; on
    // EVENT:GainFocus it answers true, and stamps, when the last refresh is later than the
    // stamps; on any other event it answers false. An omitted list counts as blank.
    [[nodiscard]] virtual bool NeedRefresh(runtime::DayNumber& date, runtime::ClockTime& time,
                                           std::optional<std::string_view> dependList = {});

    // Stamps a list that has just read its data: not earlier than any refresh processed so far,
    // so that every later refresh counts as newer, whatever the clock does meanwhile.
    void StampList(runtime::DayNumber& date, runtime::ClockTime& time);

    [[nodiscard]] Fields Snapshot() const;
    void SetWaitThisLong(std::int32_t hundredths);
    void SetNoRefreshes(std::int32_t noRefreshes);

  private:
    struct Stamp {
        runtime::DayNumber date = 0;
        runtime::ClockTime time = 0;
        auto operator<=>(const Stamp&) const = default;
    };
    struct ProcessedRefresh {
        Stamp stamp;
        std::string depend;
    };
    // What NeedRefresh judges by, copied under the field mutex; the history only when the
    // event being handled is the refresh event. `now` is the stamp a list that reloads takes.
    struct RefreshView {
        std::int32_t noRefreshes = 0;
        std::int32_t event = 0;
        Stamp last;
        Stamp now;
        std::deque<ProcessedRefresh> history;
        std::optional<Stamp> newestForgotten;
    };

    // Keeps `depend` as the last refresh unless it is throttled (or the object is off); answers
    // the event to post, or nothing.
    [[nodiscard]] bool Record(const std::string& depend);
    void ProcessDependency(const std::string& depend);
    void PostRefreshEvent() const;
    // The clock's reading, or the newest stamp handed out when the clock reads earlier.
    [[nodiscard]] Stamp NotBeforeLastStamp() const;  // expects fieldsLock_ held
    // A list's stamp, remembered as the newest handed out.
    Stamp HandOutListStamp();  // expects fieldsLock_ held
    [[nodiscard]] RefreshView View(int currentEvent, Stamp listStamp);
    [[nodiscard]] static bool RefreshMatches(const RefreshView& view, Stamp listStamp,
                                             const std::string& list);

    Fields fields_;                         // guarded by fieldsLock_
    std::deque<ProcessedRefresh> history_;  // guarded by fieldsLock_; oldest first
    std::optional<Stamp> newestForgotten_;  // guarded by fieldsLock_
    Stamp lastStamp_;                       // guarded by fieldsLock_; newest stamp handed out
    bool listStampedSinceNewest_ = false;   // guarded by fieldsLock_
    RefreshCoalescer coalescer_{[this] { PostRefreshEvent(); }};
};

}  // namespace net
