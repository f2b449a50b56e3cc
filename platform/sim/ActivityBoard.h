#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "../MachineChoice.h"
#include "../posix/LocalPipe.h"
#include "SimMachine.h"

namespace platform::sim {

// Environment variable naming the board file; workloads inherit it.
inline constexpr const char* kActivityBoardVariable = "KLF_SIM_BOARD";

// A file that klf shares (mmap) with the workloads it starts: per simulated logical
// processor, how busy its workload keeps it and how much memory traffic the workload drives,
// each stamped with a heartbeat in CLOCK_MONOTONIC microseconds. A slot is one lock-free
// 64-bit word (heartbeat in the high 48 bits, the value in 1/65535 steps in the low 16), so
// a reader never sees a value with another report's heartbeat. A report older than
// kStaleAfterUs no longer counts: a killed workload stops loading its processor.
class ActivityBoard {
    struct Key {
        explicit Key() = default;
    };

public:
    static constexpr uint64_t kStaleAfterUs = 1'000'000;
    // What a logical processor without a live workload shows.
    static constexpr double kIdleBackground = 0.02;

    // A new, empty board in a new private (0700) folder; the folder goes with the board.
    static std::unique_ptr<ActivityBoard> Create(int processorCount, std::string& error);
    // An existing board, for reporting; none when the file is missing or is not a board.
    static std::unique_ptr<ActivityBoard> Open(const std::filesystem::path& path);

    explicit ActivityBoard(Key) {}
    ~ActivityBoard();
    ActivityBoard(const ActivityBoard&) = delete;
    ActivityBoard& operator=(const ActivityBoard&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    int ProcessorCount() const { return m_processorCount; }

    // Values are clamped to 0..1; a processor outside the board is ignored.
    void ReportBusy(int lp, double busy, uint64_t nowUs);
    void ReportTraffic(int lp, double level, uint64_t nowUs);
    // The reported busy fraction while fresh, never below the idle background; else the background.
    double Busy(int lp, uint64_t nowUs) const;
    // The reported traffic level while fresh; else 0.
    double Traffic(int lp, uint64_t nowUs) const;

    static uint64_t MonotonicMicroseconds();

private:
    // Maps the open board file; false when it is not a board.
    bool Map(int fd, bool fresh, int processorCount);
    uint64_t* Slot(int lp, int field) const;
    void Write(int lp, int field, double value, uint64_t nowUs);
    std::optional<double> Fresh(int lp, int field, uint64_t nowUs) const;

    void* m_mapping = nullptr;
    size_t m_size = 0;
    std::filesystem::path m_path;
    int m_processorCount = 0;
    RunDirectory m_folder;  // set on the creator's board only
};

// Makes the machine's processor activity, memory traffic and graphics load follow the board.
// Nothing runs on its own: the machine's clock reads the board (at most every 10 ms of
// clock time) as it moves on. A socket's traffic level is the highest its processors report;
// the graphics block takes socket 0's.
void FollowActivityBoard(SimMachine& machine, std::shared_ptr<const ActivityBoard> board);

// A workload's side: writes the activity of logical processor (group, bit) of the simulated
// machine `choice` names into the board at `boardPath`. Does nothing on the host, for
// processors the profile lacks, or while the board cannot be opened (tried again each report).
class WorkloadActivityWriter {
public:
    WorkloadActivityWriter(const MachineChoice& choice, std::filesystem::path boardPath);
    // From KLF_MACHINE and KLF_SIM_BOARD.
    static WorkloadActivityWriter FromEnvironment();

    // With `drivesMemory`, the busy fraction is also the memory traffic the workload drives.
    void Report(uint32_t group, uint32_t bit, double busy, bool drivesMemory, uint64_t nowUs);
    bool HasBoard() const { return m_board != nullptr; }

private:
    std::optional<MachineProfile> m_profile;
    std::filesystem::path m_boardPath;
    std::unique_ptr<ActivityBoard> m_board;
};

}  // namespace platform::sim
