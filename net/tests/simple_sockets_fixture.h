// Test fixture for the simple sockets: the callback window running with the simple sockets'
// handlers, the test's thread as the owner (it takes every record it is told of), a test clock,
// injected timer ticks and verbs to open ports and clients on loopback.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/core/callback_timer.h"
#include "net/sockets/simple_owner.h"
#include "net/ssl/ssl_wrapper.h"
#include "net/tests/callback_fixture.h"
#include "runtime/clock.h"
#include "runtime/events.h"
#include "runtime/thread_number.h"
#include "runtime/threads.h"

namespace net::testing {

inline constexpr std::int32_t kOwnerEvent = 0x600;
inline constexpr std::int32_t kClientId = 100;
inline constexpr std::int32_t kPortId = 500;

// The process's open descriptors: a socket left open shows here.
inline int OpenDescriptors() {
    int count = 0;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (::readdir(folder)) ++count;
        ::closedir(folder);
    }
    return count;
}

// The sockets the process holds open, by the kernel's names ("socket:[inode]").
inline std::set<std::string> OpenSockets() {
    std::set<std::string> sockets;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        const std::string target = std::filesystem::read_symlink(entry.path(), unreadable);
        if (!unreadable && target.rfind("socket:", 0) == 0) sockets.insert(target);
    }
    return sockets;
}

// `size` bytes of a pattern that does not repeat within a packet.
inline std::string Pattern(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return data;
}

class SimpleSocketsFixture : public CallbackFixture {
  protected:
    SimpleSocketsFixture() {
        InstallSimpleSocketHandlers();
        InstallSSLWrapper();
        EXPECT_EQ(Load(), 0);
        events_.emplace();
    }
    ~SimpleSocketsFixture() override {
        Close();
        events_.reset();
    }

    // Takes the owner's records of `sockId` as events arrive until `done` holds or the time is up.
    bool TakeUntil(std::int32_t sockId, const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            TakeAll(sockId);
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            (void)runtime::WaitForEvent(std::chrono::milliseconds(20));
        }
    }
    void TakeAll(std::int32_t sockId) {
        SimpleInData record;
        while (SimpleTakeInData(sockId, &record) == 0) taken_[sockId].push_back(record);
    }
    std::vector<std::int32_t> Types(std::int32_t sockId) {
        std::vector<std::int32_t> types;
        for (const SimpleInData& record : taken_[sockId]) types.push_back(record.PACKETTYPE);
        return types;
    }
    std::int32_t Count(std::int32_t sockId, std::int32_t type) {
        std::int32_t count = 0;
        for (const SimpleInData& record : taken_[sockId]) count += record.PACKETTYPE == type;
        return count;
    }
    const SimpleInData* First(std::int32_t sockId, std::int32_t type) {
        for (const SimpleInData& record : taken_[sockId]) {
            if (record.PACKETTYPE == type) return &record;
        }
        return nullptr;
    }
    std::size_t Bytes(std::int32_t sockId) {
        std::size_t bytes = 0;
        for (const SimpleInData& record : taken_[sockId]) {
            if (record.PACKETTYPE == SimplePacketData) bytes += record.BINDATA.size();
        }
        return bytes;
    }
    std::string Data(std::int32_t sockId) {
        std::string data;
        for (const SimpleInData& record : taken_[sockId]) {
            if (record.PACKETTYPE == SimplePacketData) data += record.BINDATA;
        }
        return data;
    }

    SimpleOpenedPort OpenPort(std::int32_t udp = 0, std::int32_t maxConnections = 0,
                              std::int32_t idle = 0) {
        SimplePortParams params;
        params.SOCKID = kPortId;
        params.NOTIFYTHREAD = runtime::CurrentThreadNumber();
        params.NOTIFYEVENT = kOwnerEvent;
        params.ADDR.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        params.UDPMODE = udp;
        params.MAXSERVERCONNECTIONS = maxConnections;
        params.INACTIVETIMEOUT = idle;
        SimpleOpenedPort opened;
        EXPECT_EQ(SimpleOpenPort(params, &opened), 0);
        return opened;
    }
    SimpleOpenParams ClientParams(std::uint16_t port, std::int32_t timeout = 1000,
                                  std::int32_t sockId = kClientId) {
        SimpleOpenParams params;
        params.SOCKID = sockId;
        params.NOTIFYTHREAD = runtime::CurrentThreadNumber();
        params.NOTIFYEVENT = kOwnerEvent;
        params.ASYNCOPENTIMEOUT = timeout;
        params.SERVER = "127.0.0.1";
        params.SERVERIP = htonl(INADDR_LOOPBACK);
        params.PORT = port;
        return params;
    }
    // Opens client kClientId to the port and waits for both ends: answers the client's socket.
    oslayer::SOCKET Connect(const SimpleOpenedPort& port) {
        oslayer::SOCKET socket = 0;
        EXPECT_EQ(SimpleOpenClient(ClientParams(port.port), &socket), 0);
        EXPECT_TRUE(TakeUntil(kClientId, [&] { return Count(kClientId, 7) == 1; }));
        EXPECT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, 2) >= 1; }));
        return socket;
    }
    // Owners on threads of their own: each opens with `open` (its socket), sends `bytes` of its
    // own letter in slices while it takes its records, and closes; the port must get each
    // owner's bytes apart and every connection closed.
    void RunOwners(int owners, std::size_t bytes,
                   const std::function<oslayer::SOCKET(std::int32_t sockId)>& open) {
        std::vector<std::thread> threads;
        for (int i = 0; i < owners; ++i) {
            threads.emplace_back([i, bytes, &open] {
                runtime::AttachForeignThread();
                const std::int32_t sockId = 300 + i;
                const oslayer::SOCKET socket = open(sockId);
                const std::string slice(10000, static_cast<char>('a' + i));
                SimpleInData record;
                for (std::size_t sent = 0; sent < bytes; sent += slice.size()) {
                    ASSERT_EQ(SimpleSend(socket, sockId,
                                         std::string_view(slice).substr(
                                             0, std::min(slice.size(), bytes - sent))),
                              0);
                    while (SimpleTakeInData(sockId, &record) == 0) {
                    }
                }
                ASSERT_EQ(SimpleClose(socket, sockId), 0);
            });
        }
        for (std::thread& thread : threads) thread.join();
        ASSERT_TRUE(TakeUntil(
            kPortId, [&] { return Count(kPortId, SimplePacketClosed) == owners; },
            std::chrono::seconds(30)));
        std::map<std::int32_t, std::string> byConnection;
        for (const SimpleInData& record : taken_[kPortId]) {
            if (record.PACKETTYPE == SimplePacketData)
                byConnection[record.SOCKID] += record.BINDATA;
        }
        ASSERT_EQ(byConnection.size(), static_cast<std::size_t>(owners));
        for (const auto& [sockId, data] : byConnection) {
            SCOPED_TRACE(sockId);
            ASSERT_EQ(data.size(), bytes);
            EXPECT_EQ(data.find_first_not_of(data.front()), std::string::npos)
                << "one owner's bytes";
        }
    }

    void Ticks(int count) {
        for (int i = 0; i < count; ++i) {
            NetLockGuard lock;
            CallbackTimerRoutine();
        }
    }

    runtime::ScopedTestClock clock_{80000, 4000000};  // a day at 11:06
    std::map<std::int32_t, std::vector<SimpleInData>> taken_;

  private:
    std::optional<runtime::WindowEvents> events_;
};

}  // namespace net::testing
