// NetRefresh: the refresh service's object, its local road and the lists' question.
#include "net/object/net_refresh.h"

#include <algorithm>
#include <cstring>
#include <mutex>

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
    const std::optional<std::int32_t> event = Record(depend);
    if (!event) return;
    for (int thread = 1; thread <= kLastThreadPosted; ++thread)
        runtime::PostEvent(*event, 0, thread);
}

std::optional<std::int32_t> NetRefresh::Record(const std::string& depend) {
    std::lock_guard guard(fieldsLock_);
    if (fields_.NOREFRESHES != 0) return std::nullopt;
    Log("NetRefresh.Process", "Received Message, will post update command to all threads.", 0);
    const Stamp now{runtime::TODAY(), runtime::CLOCK()};
    if (now.date == fields_.DATE && now.time - fields_.TIME < fields_.WAITTHISLONG)
        return std::nullopt;
    fields_.DEPEND = depend;
    fields_.DATE = now.date;
    fields_.TIME = now.time;
    history_.push_back({now, depend});
    if (history_.size() > kHistoryLength) {
        newestForgotten_ = history_.front().stamp;
        history_.pop_front();
    }
    return fields_.EVENT;
}

NetRefresh::RefreshView NetRefresh::View(int currentEvent) const {
    std::lock_guard guard(fieldsLock_);
    RefreshView view;
    view.noRefreshes = fields_.NOREFRESHES;
    view.event = fields_.EVENT;
    view.last = {fields_.DATE, fields_.TIME};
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
    const RefreshView view = View(current);
    if (view.noRefreshes != 0) return false;
    if (current == view.event) {
        const Stamp listStamp{date, time};
        date = runtime::TODAY();
        time = runtime::CLOCK();
        return IsBlank(list) || RefreshMatches(view, listStamp, list);
    }
    if (current == runtime::event::kGainFocus) {
        if (view.last <= Stamp{date, time}) return false;
        date = runtime::TODAY();
        time = runtime::CLOCK();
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
