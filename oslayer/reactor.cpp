// The reactor's table and loop; the kernel side is reactor_epoll.cpp.
//
// Dispatch order of one pass, written once: the backend collects every ready fd with the
// generation of its registration at the time of the wait; then, in the order the kernel gave
// them, each is looked up again and its handler runs only when the same registration is still
// in place and still interested in something that is ready.
#include "oslayer/reactor.h"

#include "oslayer/reactor_backend.h"

namespace oslayer {
namespace {

thread_local std::unique_ptr<Reactor> tReactor;

}  // namespace

Reactor::Reactor() : backend_(std::make_unique<Backend>()) {}

Reactor::~Reactor() = default;

Reactor& Reactor::OfThisThread() {
    if (!tReactor) tReactor = std::make_unique<Reactor>();
    return *tReactor;
}

Reactor* Reactor::CurrentOrNull() {
    return tReactor.get();
}

void Reactor::ApplyInterest(int fd, Slot& slot) {
    const bool wanted = slot.handler && slot.interest != 0;
    if (wanted) {
        backend_->Watch(fd, slot.interest, slot.generation, slot.inKernelSet);
    } else if (slot.inKernelSet) {
        backend_->Forget(fd);
    }
    slot.inKernelSet = wanted;
}

void Reactor::Register(int fd, std::uint32_t interest, Handler handler) {
    if (fd < 0) return;
    std::lock_guard guard(lock_);
    if (static_cast<std::size_t>(fd) >= slots_.size()) slots_.resize(fd + 1);
    Slot& slot = slots_[fd];
    if (slot.inKernelSet) backend_->Forget(fd);
    slot.inKernelSet = false;
    slot.handler = std::make_shared<Handler>(std::move(handler));
    slot.interest = interest;
    slot.generation = nextGeneration_++;
    ApplyInterest(fd, slot);
}

void Reactor::SetInterest(int fd, std::uint32_t interest) {
    std::lock_guard guard(lock_);
    if (fd < 0 || static_cast<std::size_t>(fd) >= slots_.size()) return;
    Slot& slot = slots_[fd];
    if (!slot.handler || slot.interest == interest) return;
    slot.interest = interest;
    ApplyInterest(fd, slot);
}

void Reactor::Unregister(int fd) {
    std::lock_guard guard(lock_);
    if (fd < 0 || static_cast<std::size_t>(fd) >= slots_.size()) return;
    Slot& slot = slots_[fd];
    slot.handler.reset();
    slot.interest = 0;
    ApplyInterest(fd, slot);
}

void Reactor::Dispatch(const Fired& fired) {
    std::shared_ptr<Handler> handler;
    {
        // Refreshed for every fd: an earlier handler of this pass may have changed the table.
        std::lock_guard guard(lock_);
        if (static_cast<std::size_t>(fired.fd) >= slots_.size()) return;
        const Slot& slot = slots_[fired.fd];
        if (!slot.handler || slot.generation != fired.generation || slot.interest == 0) return;
        handler = slot.handler;
    }
    (*handler)(fired.fd, fired.ready);
}

bool Reactor::RunOnce(std::optional<std::chrono::milliseconds> timeout) {
    fired_.clear();
    bool woken = false;
    backend_->Wait(timeout, [&](int fd, std::uint32_t generation, std::uint32_t ready) {
        if (fd < 0) {
            woken = true;
        } else {
            fired_.push_back({fd, generation, ready});
        }
    });
    for (const Fired& fired : fired_) Dispatch(fired);
    return woken;
}

void Reactor::Run() {
    for (;;) {
        {
            std::lock_guard guard(lock_);
            if (stopped_) {
                stopped_ = false;
                return;
            }
        }
        RunOnce(std::nullopt);
    }
}

void Reactor::Stop() {
    {
        std::lock_guard guard(lock_);
        stopped_ = true;
    }
    Wake();
}

void Reactor::Wake() {
    backend_->Wake();
}

}  // namespace oslayer
