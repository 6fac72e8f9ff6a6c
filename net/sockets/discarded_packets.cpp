// The thread that frees discarded packets, made on first use and living as long as the process.
#include "net/sockets/discarded_packets.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>

namespace net::simple {
namespace {

// Freeing is woken for a whole slice of bytes, not for every packet sent; a bulk discard wakes it
// at once.
constexpr std::int64_t kWakeAfterBytes = std::int64_t{1} << 20;

class Discarder {
  public:
    Discarder() {
        std::thread([this] { Run(); }).detach();
    }

    void Add(SimpleOutPacket packet) {
        std::unique_lock guard(lock_);
        pendingBytes_ += packet.BINDATALEN;
        pending_.push_back(std::move(packet));
        if (pendingBytes_ >= kWakeAfterBytes) Wake(guard);
    }

    void Add(std::deque<SimpleOutPacket> packets) {
        std::unique_lock guard(lock_);
        if (pending_.empty()) {
            pending_.swap(packets);
        } else {
            for (SimpleOutPacket& packet : packets) pending_.push_back(std::move(packet));
        }
        Wake(guard);
    }

  private:
    void Wake(std::unique_lock<std::mutex>& guard) {
        pendingBytes_ = 0;
        wake_ = true;
        guard.unlock();
        woken_.notify_one();
    }

    [[noreturn]] void Run() {
        for (;;) {
            std::deque<SimpleOutPacket> freeing;
            {
                std::unique_lock guard(lock_);
                woken_.wait(guard, [this] { return wake_; });
                wake_ = false;
                freeing.swap(pending_);
            }  // `freeing` goes here, with no lock held
        }
    }

    std::mutex lock_;
    std::condition_variable woken_;
    std::deque<SimpleOutPacket> pending_;
    std::int64_t pendingBytes_ = 0;  // handed over since the last wake
    bool wake_ = false;
};

Discarder& TheDiscarder() {
    static Discarder* const discarder = new Discarder();  // never destroyed: its thread runs on
    return *discarder;
}

}  // namespace

void Discard(SimpleOutPacket packet) {
    TheDiscarder().Add(std::move(packet));
}

void Discard(std::deque<SimpleOutPacket> packets) {
    TheDiscarder().Add(std::move(packets));
}

}  // namespace net::simple
