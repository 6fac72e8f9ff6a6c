// A networking core for the object layer's tests: it records every call, answers from what the
// test set, and never touches a network. Thread-safe.
// The core's records are packed: tests compare their number fields by value (`+packet.SETNUMBER`),
// since binding a misaligned field to a reference is undefined.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "net/core/fixed_fields.h"
#include "net/core/net_critical_section.h"
#include "net/object/object_core.h"

namespace net::testing {

// A server of the list; `program` tells the programs apart (their GUID1).
inline NetPublicServicesQType Server(std::string_view name, std::int32_t program = 0) {
    // The zero-initialised record keeps NETNAME NUL-terminated, because at most sizeof NETNAME - 1
    // bytes are copied and a longer name is cut. Every field but the name and GUID1 stays zero, so
    // Server("B2", 2) differs from Server("B", 2) only by name.
    NetPublicServicesQType server{};
    std::memcpy(server.NETNAME, name.data(), std::min(name.size(), sizeof server.NETNAME - 1));
    server.NETID.GUID1 = program;
    return server;
}

// FakeCore answers every override from fields and lists that the test set, and records each call
// in calls_. Every access to recorded or queued state goes through Locked, so a client on another
// thread and the test's reads are serialised. Recorded hands back a copy of everything so far.
class FakeCore : public ObjectCore {
    // Runs f under mutex_ and passes on whatever f returns. The mutex is not recursive, so f must
    // not call another locked member.
    template <typename F>
    auto Locked(F&& f) {
        std::lock_guard guard(mutex_);
        return f();
    }

  public:
    // The first number of the event block that GetUniqueEvent answers unless a test sets
    // uniqueEvent.
    static constexpr std::int32_t kEvent = 2053;

    // Each list keeps the calls' arguments in the order they came; receives and broadcasts only
    // count calls.
    struct Calls {
        std::vector<NetServiceType> setService;
        std::vector<NetServiceType> notify;
        std::vector<NetPacketType> sent;
        std::vector<std::int32_t> freed;
        std::vector<std::int32_t> options;
        int receives = 0;
        int broadcasts = 0;
    };

    // With lockRefused set, the object is offered no critical section at all.
    NetCriticalSection* GetCriticalSection() override {
        return lockRefused ? nullptr : &NetGetCriticalSection();
    }
    // The trailing blanks let tests check that callers clip the core's text before using it.
    std::string ErrorStr(std::int32_t code) override {
        return "core text " + std::to_string(code) + "   ";
    }
    std::int32_t GetUniqueEvent() override { return uniqueEvent; }
    void FreeUniqueEvent(std::int32_t event) override {
        Locked([&] { calls_.freed.push_back(event); });
    }
    std::int32_t SetService(const NetServiceType& service) override {
        return Locked([&] {
            calls_.setService.push_back(service);
            return setServiceResult;
        });
    }
    std::int32_t Notify(const NetServiceType& service) override {
        return Locked([&] {
            calls_.notify.push_back(service);
            return 0;
        });
    }
    std::int32_t GetServer(const NetServiceType&,
                           std::vector<NetPublicServicesQType>* list) override {
        return Locked([&] {
            *list = servers_;
            // The caller's list is always replaced by the current servers. The answer is
            // getServerResult when that is non-zero, otherwise -16 for an empty list and 0 for a
            // non-empty one, so with nothing set the answer is -16 and an empty list.
            return getServerResult != 0 ? getServerResult : servers_.empty() ? -16 : 0;
        });
    }
    // Both send kinds go through Sent, so a test sees async and sync sends alike.
    std::int32_t SendAsync(NetPacketType& packet) override { return Sent(packet); }
    std::int32_t SendSync(const NetPacketType& packet) override { return Sent(packet); }
    // The packet is recorded before the result is chosen, so refused sends appear in sent too. The
    // answer is -12 only when unknownServersRefused is set and no server's NETNAME equals
    // TONETNAME; otherwise it is sendResult. For example, with servers B2 and C, a packet to A
    // gets -12.
    std::int32_t Sent(const NetPacketType& packet) {
        return Locked([&] {
            calls_.sent.push_back(packet);
            const bool gone = std::none_of(servers_.begin(), servers_.end(), [&](const auto& s) {
                return FieldValue(s.NETNAME) == FieldValue(packet.TONETNAME);
            });
            return unknownServersRefused && gone ? -12 : sendResult;
        });
    }
    // Packets come out in the order QueueIncoming added them. Every call is counted, including one
    // that finds the queue empty and answers -13.
    std::int32_t Receive(NetPacketType& packet) override {
        return Locked([&] {
            ++calls_.receives;
            if (incoming_.empty()) return -13;
            packet = incoming_.front();
            incoming_.pop_front();
            return 0;
        });
    }
    std::int32_t SendBroadCast(std::int32_t, std::int32_t) override {
        // The comma operator counts the call and answers 0.
        return Locked([&] { return ++calls_.broadcasts, 0; });
    }
    std::string LocalNetName() override { return "HERE"; }
    // The option is always recorded. The answer is 0 only for a value exactly 255 chars long whose
    // first char is '0', and -22 otherwise.
    std::int32_t Options(std::int32_t option, std::span<char> value) override {
        return Locked([&] {
            calls_.options.push_back(option);
            return value.size() == 255 && value[0] == '0' ? 0 : -22;
        });
    }

    // Every entry gets program 0; use SetServerEntries to give GUID1 values.
    void SetServers(std::vector<std::string> names) {
        std::vector<NetPublicServicesQType> servers;
        for (const std::string& name : names) servers.push_back(Server(name));
        SetServerEntries(std::move(servers));
    }
    void SetServerEntries(std::vector<NetPublicServicesQType> servers) {
        Locked([&] { servers_ = std::move(servers); });
    }
    // BINDATA is blank-filled before the text is copied in, so the clipped field reads back as the
    // text and BINDATALEN is its length.
    void QueueIncoming(std::string_view text) {
        NetPacketType packet{};
        std::memset(packet.BINDATA, ' ', sizeof packet.BINDATA);
        std::memcpy(packet.BINDATA, text.data(), text.size());
        packet.BINDATALEN = static_cast<std::int32_t>(text.size());
        Locked([&] { incoming_.push_back(packet); });
    }
    Calls Recorded() {
        return Locked([&] { return calls_; });
    }

    // Set before the object uses the core.
    bool lockRefused = false;
    std::int32_t uniqueEvent = kEvent;
    std::int32_t setServiceResult = 0;
    std::int32_t getServerResult = 0;
    std::int32_t sendResult = 0;
    // A send to a name that the servers no longer hold answers -12, as the core's does.
    bool unknownServersRefused = false;

  private:
    // Guards calls_, servers_ and incoming_; the public result fields are read without it.
    std::mutex mutex_;
    Calls calls_;
    std::vector<NetPublicServicesQType> servers_;
    std::deque<NetPacketType> incoming_;
};

}  // namespace net::testing
