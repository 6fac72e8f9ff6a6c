// Refresh latency between two workstations: two tessik_headless processes on one data folder,
// each with its own registry folder (two machines on loopback), both with the positions list
// open. A new position is written into the positions file on A; then, timed, A's refresh object
// sends "|Dol|" (as a form does after a save) until B's open list shows the new row. The
// baseline, alternating with it in the same run between the same two processes: another new
// position, then "|Dol|" over a bare loopback TCP connection from A to B, on whose receipt B
// reads the positions file's first page as its list's reload reads it, until B reports the new
// row found. Both are timed from the command to A until B's answer, so the pipe round trips are
// the same in both; both sends and B's baseline read run on a runtime thread of the driver.
//
// Two rows. "spaced": each refresh is sent at least the refresh object's spacing after the
// previous one showed on B, so it times what one save costs. "back to back": each is sent as soon
// as the last change was written, as a busy office's saves come; a refresh that comes within the
// spacing of the list's last reload waits, by design, until the spacing has passed (a stream of
// refreshes reloads a list at most about twenty times a second), so this row's ratio is bounded
// by the spacing, not by the cost of a save.
//
// 20 changes of each; TESSIK_BENCH_SIZE=full gives 1,000. Reports the median and the 90th
// percentile of both and their ratios as counters and prints them. Uses the program's default
// ports: run it inside a network namespace of its own with only loopback up, and never beside
// the workstation tests.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/object/refresh_coalescer.h"
#include "tests/workstations/headless_workstation.h"
#include "testsupport/scoped_folders.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using workstations::HeadlessWorkstation;
using Clock = std::chrono::steady_clock;

constexpr const char* kRefreshText = "|Dol|";
// What B waits for a change; the driver answers within the child process's patience.
constexpr int kPatienceSeconds = 5;
// Positions after the new ones in the list's order, so that its first page is always full.
constexpr int kFillers = 40;
// Untimed changes first, so that both roads have read and sent once before they are timed.
constexpr int kWarmUps = 3;
// B has read its waiting command before A is asked: each timing starts with B idle and waiting.
constexpr auto kSettle = 1ms;

benchmark::IterationCount Changes() {
    const char* size = std::getenv("TESSIK_BENCH_SIZE");
    return size != nullptr && std::strcmp(size, "full") == 0 ? 1000 : 20;
}

enum class Pacing { kSpaced, kBackToBack };

// A (the sender) and B (the receiver) with their positions lists open and the bare link made.
class Pair {
  public:
    // The workstations quit when the pair goes.
    Pair() { ready_ = a_.Ready() && b_.Ready() && Prepare(); }
    [[nodiscard]] bool Ready() const { return ready_; }

    // A new position, then the time until B's list shows it after A's refresh object sent.
    std::optional<double> ThroughRefresh(Pacing pacing) {
        const std::string name = NewPosition();
        if (name.empty()) return std::nullopt;
        if (pacing == Pacing::kSpaced) {
            std::this_thread::sleep_until(lastRefreshShown_ + net::RefreshPacing::kSpacing);
        }
        const std::optional<double> seconds =
            Timed("wait " + listOnB_ + " 1 " + Patience() + name, "found",
                  std::string("refresh ") + kRefreshText);
        lastRefreshShown_ = Clock::now();
        return seconds;
    }
    // A new position, then the time until B found it in its first page read on receipt of the
    // same text over the bare link.
    std::optional<double> ThroughBareLink() {
        const std::string name = NewPosition();
        if (name.empty()) return std::nullopt;
        return Timed("tcpserve " + listOnB_ + " 1 " + Patience() + name, "found",
                     std::string("tcpsend ") + kRefreshText);
    }

  private:
    static std::string Patience() { return std::to_string(kPatienceSeconds) + " "; }

    bool Prepare() {
        // The first row stays on top of the list's page; each new position comes right after it.
        bool written = a_.Ask("position 1 A") == "written";
        for (int filler = 0; filler < kFillers; ++filler) {
            written = written && a_.Ask("position 2 Z" + std::to_string(100 + filler)) == "written";
        }
        if (!written || !a_.ListsServers(1) || !b_.ListsServers(1)) return false;
        if (a_.Open(workstations::kDolMenuItem).empty()) return false;
        listOnB_ = b_.Open(workstations::kDolMenuItem);
        if (listOnB_.empty()) return false;
        const std::string port = b_.Ask("tcplisten");
        return port.rfind("port ", 0) == 0 && a_.Ask("tcpconnect " + port.substr(5)) == "connected";
    }

    // Each name sorts before the ones written before it, so it shows on the page's second row.
    std::string NewPosition() {
        const std::string name = "B" + std::to_string(1000000 - ++written_);
        return a_.Ask("position 3 " + name) == "written" ? name : "";
    }

    // Asks B `waiting`, then times `command` to A until B answers `expected`.
    std::optional<double> Timed(const std::string& waiting, const std::string& expected,
                                const std::string& command) {
        b_.Process().Say(waiting);
        std::this_thread::sleep_for(kSettle);
        const auto started = Clock::now();
        a_.Process().Say(command);
        const std::string answer = b_.Process().ReadLine();
        const auto ended = Clock::now();
        if (a_.Process().ReadLine() != "sent" || answer != expected) return std::nullopt;
        return std::chrono::duration<double>(ended - started).count();
    }

    testsupport::ScopedTemporaryFolder data_{"tessik-bench-data"};
    testsupport::ScopedTemporaryFolder machines_{"tessik-bench-machines"};
    HeadlessWorkstation a_{HeadlessWorkstation::Command(data_.Path(), machines_.Path() / "a")};
    HeadlessWorkstation b_{HeadlessWorkstation::Command(data_.Path(), machines_.Path() / "b")};
    std::string listOnB_;
    Clock::time_point lastRefreshShown_;
    int written_ = 0;
    bool ready_ = false;
};

// The median and the 90th percentile (nearest rank), in microseconds.
struct Spread {
    double median = 0;
    double p90 = 0;
};

Spread SpreadOf(std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    const auto rank = [&](double share) {
        const auto index = static_cast<std::size_t>(share * static_cast<double>(seconds.size()));
        return seconds[std::min(index, seconds.size() - 1)] * 1e6;
    };
    return {rank(0.5), rank(0.9)};
}

void BM_RefreshToOtherList(benchmark::State& state) {
    const auto pacing = static_cast<Pacing>(state.range(0));
    state.SetLabel(pacing == Pacing::kSpaced ? "spaced" : "back to back");
    Pair pair;
    if (!pair.Ready()) {
        state.SkipWithError("the two workstations did not start, find each other or open lists");
        return;
    }
    for (int warmUp = 0; warmUp < kWarmUps; ++warmUp) {
        (void)pair.ThroughRefresh(pacing);
        (void)pair.ThroughBareLink();
    }
    std::vector<double> refresh;
    std::vector<double> bare;
    for (auto _ : state) {
        const std::optional<double> ours = pair.ThroughRefresh(pacing);
        const std::optional<double> baseline = pair.ThroughBareLink();
        if (!ours || !baseline) {
            state.SkipWithError("a change did not reach the other workstation");
            return;
        }
        refresh.push_back(*ours);
        bare.push_back(*baseline);
        state.SetIterationTime(*ours);
    }
    const Spread ours = SpreadOf(refresh);
    const Spread baseline = SpreadOf(bare);
    state.counters["median_us"] = ours.median;
    state.counters["p90_us"] = ours.p90;
    state.counters["bare_median_us"] = baseline.median;
    state.counters["bare_p90_us"] = baseline.p90;
    state.counters["median_ratio"] = ours.median / baseline.median;
    state.counters["p90_ratio"] = ours.p90 / baseline.p90;
    std::printf(
        "refresh to the other workstation's list (%s): median %.0f us, p90 %.0f us; bare TCP + "
        "first page: median %.0f us, p90 %.0f us; ratio median = %.2f, ratio p90 = %.2f\n",
        pacing == Pacing::kSpaced ? "spaced" : "back to back", ours.median, ours.p90,
        baseline.median, baseline.p90, ours.median / baseline.median, ours.p90 / baseline.p90);
}
BENCHMARK(BM_RefreshToOtherList)
    ->Arg(static_cast<int>(Pacing::kSpaced))
    ->Arg(static_cast<int>(Pacing::kBackToBack))
    ->Iterations(Changes())
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // A workstation that ended early fails the run through its missing answers instead of
    // ending this process when the next command is written to it.
    std::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
