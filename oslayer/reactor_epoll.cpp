// The reactor's backend on Linux: one epoll set per reactor, level-triggered, and an eventfd
// that Wake writes to. Each registration is tagged with its fd and generation in the event's
// 64-bit data, so that the loop can tell a stale report from a new registration of the same fd.
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

#include "oslayer/reactor_backend.h"

namespace oslayer {
namespace {

constexpr std::uint64_t kWakeTag = ~std::uint64_t{0};
constexpr int kEventsPerWait = 64;

std::uint32_t EpollBits(std::uint32_t interest) {
    std::uint32_t bits = 0;
    if (interest & kReactorReadable) bits |= EPOLLIN | EPOLLRDHUP;
    if (interest & kReactorWritable) bits |= EPOLLOUT;
    if (interest & kReactorPeerClosed) bits |= EPOLLRDHUP;
    return bits;
}

std::uint32_t ReactorBits(std::uint32_t events) {
    std::uint32_t ready = 0;
    if (events & EPOLLIN) ready |= kReactorReadable;
    if (events & EPOLLOUT) ready |= kReactorWritable;
    if (events & EPOLLRDHUP) ready |= kReactorPeerClosed;
    if (events & (EPOLLERR | EPOLLHUP)) ready |= kReactorError;
    return ready;
}

// Whole milliseconds (callers round up, so that a wait never ends early); below 0 counts as 0.
int EpollTimeout(std::optional<std::chrono::milliseconds> timeout) {
    if (!timeout) return -1;
    return static_cast<int>(std::max<std::int64_t>(timeout->count(), 0));
}

}  // namespace

Reactor::Backend::Backend() {
    pollFd = ::epoll_create1(EPOLL_CLOEXEC);
    wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (pollFd < 0 || wakeFd < 0) std::abort();  // no descriptors left: nothing can run
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kWakeTag;
    ::epoll_ctl(pollFd, EPOLL_CTL_ADD, wakeFd, &event);
}

Reactor::Backend::~Backend() {
    ::close(wakeFd);
    ::close(pollFd);
}

void Reactor::Backend::Watch(int fd, std::uint32_t interest, std::uint32_t generation,
                             bool present) {
    epoll_event event{};
    event.events = EpollBits(interest);
    event.data.u64 = static_cast<std::uint32_t>(fd) | (std::uint64_t{generation} << 32);
    if (::epoll_ctl(pollFd, present ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event) != 0 &&
        errno == (present ? ENOENT : EEXIST)) {
        // The kernel forgot a closed fd, or still holds a reused one: set it either way.
        ::epoll_ctl(pollFd, present ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &event);
    }
}

void Reactor::Backend::Forget(int fd) {
    ::epoll_ctl(pollFd, EPOLL_CTL_DEL, fd, nullptr);
}

void Reactor::Backend::Wait(std::optional<std::chrono::milliseconds> timeout,
                            const std::function<void(int, std::uint32_t, std::uint32_t)>& report) {
    std::array<epoll_event, kEventsPerWait> events{};
    const int count = ::epoll_wait(pollFd, events.data(), kEventsPerWait, EpollTimeout(timeout));
    for (int i = 0; i < count; ++i) {
        const std::uint64_t tag = events[i].data.u64;
        if (tag == kWakeTag) {
            std::uint64_t value = 0;
            while (::read(wakeFd, &value, sizeof value) < 0 && errno == EINTR) {
            }
            report(-1, 0, 0);
            continue;
        }
        report(static_cast<int>(tag & 0xFFFFFFFFu), static_cast<std::uint32_t>(tag >> 32),
               ReactorBits(events[i].events));
    }
}

// A one-shot timer is a timerfd registered like any descriptor; its handler forgets and closes it
// before it runs the task.
void Reactor::After(std::chrono::milliseconds delay, std::function<void()> task) {
    const int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer < 0) return;
    const std::int64_t nanoseconds = std::max<std::int64_t>(delay.count(), 0) * 1000000 + 1;
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    ::timerfd_settime(timer, 0, &when, nullptr);
    Register(timer, kReactorReadable, [this, task = std::move(task)](int fd, std::uint32_t) {
        Unregister(fd);  // the pass that runs this handler keeps it alive until it returns
        ::close(fd);
        task();
    });
}

void Reactor::Backend::Wake() {
    const std::uint64_t one = 1;
    while (::write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

}  // namespace oslayer
