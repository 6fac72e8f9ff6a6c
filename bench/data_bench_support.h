// What the data-file benchmarks share: their size (small unless TESSIK_BENCH_SIZE asks for more),
// a scratch folder that becomes the working directory, seafarer names, a raw SQLite handle on a
// data file, and a reporter that prints "ours / raw = ratio" lines after the runs.
// Header-only, for the bench programs; single-threaded use.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace databench {

// TESSIK_BENCH_SIZE=full gives the full sizes; a number scales the small ones; unset: small.
inline double SizeFactor(double fullFactor) {
    const char* size = std::getenv("TESSIK_BENCH_SIZE");
    if (size == nullptr || *size == '\0') return 1.0;
    if (std::strcmp(size, "full") == 0) return fullFactor;
    const double factor = std::atof(size);
    return factor > 0 ? factor : 1.0;
}

// A fresh folder under the system's temporary folder, made the working directory while it lives.
class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& name)
        : path_(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))),
          previous_(std::filesystem::current_path()) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        std::filesystem::current_path(path_);
    }
    ~ScratchFolder() {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(path_);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

  private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

// A name of up to 30 cp1251 bytes, Cyrillic or Latin, spread over the alphabet by `seed`.
inline std::string SeafarerName(unsigned seed) {
    static const char* const kCyrillic[] = {"\xC8\xE2\xE0\xED\xEE\xE2", "\xCF\xE5\xF2\xF0\xEE\xE2",
                                            "\xD1\xE8\xE4\xEE\xF0\xEE\xE2", "\xA8\xEB\xEA\xE8\xED",
                                            "\xC0\xE1\xF0\xE0\xEC\xEE\xE2"};
    static const char* const kLatin[] = {"Smith", "Jensen", "Olsen", "Berg", "Novak"};
    unsigned x = seed * 2654435761u;
    std::string name = (x & 1) ? kCyrillic[(x >> 1) % 5] : kLatin[(x >> 1) % 5];
    name += ' ';
    for (int i = 0; i < 8; ++i) {
        x = x * 1103515245u + 12345u;
        name += static_cast<char>('A' + (x >> 16) % 26);
    }
    return name;
}

// A raw SQLite connection, as a bare program would use it.
class RawDatabase {
  public:
    explicit RawDatabase(const std::string& path) {
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_busy_timeout(db_, 10000);
        Exec("PRAGMA journal_mode=DELETE");
    }
    ~RawDatabase() {
        for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
        sqlite3_close(db_);
    }
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    void Exec(const char* sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
    sqlite3_stmt* Statement(const std::string& sql) {
        auto& statement = statements_[sql];
        if (statement == nullptr) sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr);
        return statement;
    }

  private:
    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> statements_;
};

// Keeps every run's real time per iteration and prints the ratio of each pair at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs)
        : pairs_(std::move(pairs)) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                nanoseconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        for (const auto& [ours, raw] : pairs_) {
            const auto a = nanoseconds_.find(ours);
            const auto b = nanoseconds_.find(raw);
            if (a == nanoseconds_.end() || b == nanoseconds_.end() || b->second <= 0) continue;
            std::printf("%s / %s = %.2f\n", ours.c_str(), raw.c_str(), a->second / b->second);
        }
    }

  private:
    std::vector<std::pair<std::string, std::string>> pairs_;
    std::map<std::string, double> nanoseconds_;
};

// Reads the benchmark library's arguments (--help prints its text and ends the program, so a
// program that runs its benchmarks on another thread calls this on its main thread first).
// Answers false for arguments it does not know.
inline bool InitializeBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    return !benchmark::ReportUnrecognizedArguments(argc, argv);
}

// Runs the registered benchmarks and prints the ratios of `pairs`; answers the exit status.
inline int RunInitializedWithRatios(std::vector<std::pair<std::string, std::string>> pairs) {
    RatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}

// InitializeBenchmarks and RunInitializedWithRatios; the body of each program's main.
inline int RunWithRatios(int argc, char** argv,
                         std::vector<std::pair<std::string, std::string>> pairs) {
    if (!InitializeBenchmarks(argc, argv)) return 1;
    return RunInitializedWithRatios(std::move(pairs));
}

}  // namespace databench
