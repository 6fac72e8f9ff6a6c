// NetRefresh: the refresh service's object, its local road and the lists' question.
#include "net/object/net_refresh.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <tuple>
#include <utility>

#include "runtime/clock.h"
#include "runtime/event_numbers.h"
#include "runtime/events.h"
#include "runtime/text.h"

namespace net {
namespace {

std::string BlankPadded(std::string_view text, std::size_t length) {
    std::string padded(text.substr(0, length));
    padded.resize(length, ' ');
    return padded;
}

bool IsBlank(std::string_view text) {
    return runtime::Clip(text).empty();
}

// The hundredth after `time` on `date`, on the next day after the last hundredth of a day.
std::pair<runtime::DayNumber, runtime::ClockTime> NextHundredth(runtime::DayNumber date,
                                                                runtime::ClockTime time) {
    return time >= runtime::kHundredthsPerDay ? std::pair{date + 1, 1} : std::pair{date, time + 1};
}

// True when one bar-delimited entry of `depend` ("|Dol|", or each of "|Dol|" and "|FIO|" in
// "|Dol|FIO|") occurs in `list`. A text that does not begin with a bar matches nothing, and an
// entry without its closing bar inside the kept text never matches.
bool DependsOnAny(std::string_view depend, std::string_view list) {
    if (depend.empty() || depend.front() != '|') return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t next = depend.find('|', start + 1);
        if (next == std::string_view::npos) return false;
        if (list.find(depend.substr(start, next - start + 1)) != std::string_view::npos)
            return true;
        start = next;
    }
}

}  // namespace

void NetRefresh::Init(std::string_view serviceName, std::int32_t options) {
    if (Snapshot().NOREFRESHES != 0) return;
    Log("NetRefresh.",
        "Initialising NetRefresh. ServiceName = " + std::string(runtime::Clip(serviceName)), 0);
    // The local road runs whether the service starts or not.
    Core().SetReloadService(std::string(runtime::Clip(serviceName)));
    NetClient::Init(serviceName, options);
    std::lock_guard guard(fieldsLock_);
    BROADCAST = 1;
    fields_.EVENT = runtime::event::kRefresh;
}

void NetRefresh::Send(std::string_view text, std::uint8_t noText, std::int32_t local) {
    if (Snapshot().NOREFRESHES != 0) return;
    Log("NetRefresh.Send", "Sending Update to all other machines.", 0);
    const std::string data = BlankPadded(noText == 0 ? text : std::string_view(), kMaxBinData);
    SendFilled([&](NetPacketType& packet) {
        std::memcpy(packet.BINDATA, data.data(), kMaxBinData);
        packet.BINDATALEN = static_cast<std::int32_t>(runtime::Clip(data).size());
    });
    // The local road processes this call's own text: the service's thread may meanwhile have
    // put a packet it received into PACKET.
    if (local != 0) ProcessDependency(BlankPadded(data, kDependLength));
}

void NetRefresh::Process() {
    std::string depend;
    {
        std::lock_guard guard(fieldsLock_);
        const std::string_view data(PACKET.BINDATA, kMaxBinData);
        depend = BlankPadded(PACKET.BINDATALEN >= 1 ? data : "", kDependLength);
    }
    ProcessDependency(depend);
}

void NetRefresh::ProcessDependency(const std::string& depend) {
    if (Record(depend)) coalescer_.Request();
}

void NetRefresh::PostRefreshEvent() const {
    const std::int32_t event = Locked(fields_).EVENT;
    for (int thread = 1; thread <= kLastThreadPosted; ++thread)
        runtime::PostEvent(event, 0, thread);
}

NetRefresh::Stamp NetRefresh::NotBeforeLastStamp() const {
    return std::max(Stamp{runtime::TODAY(), runtime::CLOCK()}, lastStamp_);
}

NetRefresh::Stamp NetRefresh::HandOutListStamp() {
    // Later than every refresh recorded, so that none of them counts again for this list.
    const Stamp newest{fields_.DATE, fields_.TIME};
    lastStamp_ = NotBeforeLastStamp();
    if (lastStamp_ <= newest)
        std::tie(lastStamp_.date, lastStamp_.time) = NextHundredth(newest.date, newest.time);
    listStampedSinceNewest_ = true;
    return lastStamp_;
}

bool NetRefresh::Record(const std::string& depend) {
    std::lock_guard guard(fieldsLock_);
    if (fields_.NOREFRESHES != 0) return false;
    Log("NetRefresh.Process", "Received Message, will post update command to all threads.", 0);
    if (!history_.empty() && history_.back().depend == depend && !listStampedSinceNewest_)
        return true;
    Stamp now = NotBeforeLastStamp();
    if (now == lastStamp_) std::tie(now.date, now.time) = NextHundredth(now.date, now.time);
    if (now.date == fields_.DATE && now.time - fields_.TIME < fields_.WAITTHISLONG) return false;
    lastStamp_ = now;
    listStampedSinceNewest_ = false;
    fields_.DEPEND = depend;
    fields_.DATE = now.date;
    fields_.TIME = now.time;
    history_.push_back({now, depend});
    if (history_.size() > kHistoryLength) {
        newestForgotten_ = history_.front().stamp;
        history_.pop_front();
    }
    return true;
}

NetRefresh::RefreshView NetRefresh::View(int currentEvent, Stamp listStamp) {
    std::lock_guard guard(fieldsLock_);
    RefreshView view;
    view.noRefreshes = fields_.NOREFRESHES;
    view.event = fields_.EVENT;
    view.last = {fields_.DATE, fields_.TIME};
    // The stamp is handed out under the lock, so a refresh recorded after it stamps later.
    const bool stamps = currentEvent == fields_.EVENT ||
                        (currentEvent == runtime::event::kGainFocus && view.last > listStamp);
    view.now = stamps && fields_.NOREFRESHES == 0 ? HandOutListStamp() : NotBeforeLastStamp();
    if (currentEvent == fields_.EVENT) {
        view.history = history_;
        view.newestForgotten = newestForgotten_;
    }
    return view;
}

bool NetRefresh::NeedRefresh(runtime::DayNumber& date, runtime::ClockTime& time,
                             std::optional<std::string_view> dependList) {
    const std::string list = BlankPadded(dependList.value_or(""), kDependLength);
    const int current = runtime::CurrentEvent().number;
    const Stamp listStamp{date, time};
    const RefreshView view = View(current, listStamp);
    if (view.noRefreshes != 0) return false;
    if (current == view.event) {
        date = view.now.date;
        time = view.now.time;
        return IsBlank(list) || RefreshMatches(view, listStamp, list);
    }
    if (current == runtime::event::kGainFocus) {
        if (view.last <= listStamp) return false;
        date = view.now.date;
        time = view.now.time;
        return true;
    }
    return false;
}

bool NetRefresh::RefreshMatches(const RefreshView& view, Stamp listStamp, const std::string& list) {
    if (view.history.empty()) return true;  // no refresh kept: like a refresh without a text
    if (view.newestForgotten && listStamp <= *view.newestForgotten) return true;
    return std::any_of(view.history.begin(), view.history.end(),
                       [&](const ProcessedRefresh& refresh) {
                           return refresh.stamp >= listStamp &&
                                  (IsBlank(refresh.depend) || DependsOnAny(refresh.depend, list));
                       });
}

void NetRefresh::StampList(runtime::DayNumber& date, runtime::ClockTime& time) {
    std::lock_guard guard(fieldsLock_);
    const Stamp stamp = HandOutListStamp();
    date = stamp.date;
    time = stamp.time;
}

NetRefresh::Fields NetRefresh::Snapshot() const {
    return Locked(fields_);
}

void NetRefresh::SetWaitThisLong(std::int32_t hundredths) {
    SetLocked(fields_.WAITTHISLONG, hundredths);
}

void NetRefresh::SetNoRefreshes(std::int32_t noRefreshes) {
    SetLocked(fields_.NOREFRESHES, noRefreshes);
}

}  // namespace net
