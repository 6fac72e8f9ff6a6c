// The thread that frees dropped queues, made on first use and living as long as the process.
#include "net/sockets/discarded_packets.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace net::simple {
namespace {

class Discarder {
  public:
    Discarder() {
        std::thread([this] { Run(); }).detach();
    }

    void Add(std::deque<SimpleOutPacket> packets) {
        {
            std::lock_guard guard(lock_);
            if (pending_.empty()) {
                pending_.swap(packets);
            } else {
                for (SimpleOutPacket& packet : packets) pending_.push_back(std::move(packet));
            }
            wake_ = true;
        }
        woken_.notify_one();
    }

  private:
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
    bool wake_ = false;
};

Discarder& TheDiscarder() {
    static Discarder* const discarder = new Discarder();  // never destroyed: its thread runs on
    return *discarder;
}

}  // namespace

void Discard(std::deque<SimpleOutPacket> packets) {
    TheDiscarder().Add(std::move(packets));
}

}  // namespace net::simple
