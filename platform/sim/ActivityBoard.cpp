/*
 * Implements a shared-memory board through which workload processes report per-processor load that
 * the simulated machine reads back. Create makes a new board file and maps it, writing the header
 * last. Open maps an existing file and checks its header. Writers pack a value and a timestamp
 * into one atomic word per slot, and readers unpack it and drop it once it is too old.
 * BoardFollower connects the board to the machine's clock. WorkloadActivityWriter is the workload
 * side: it maps a profile's (group, bit) to a board slot.
 */
#include "ActivityBoard.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../posix/HostFd.h"
#include "GraphicsBlock.h"
#include "MemorySubsystem.h"
#include "ProcessorDynamics.h"
#include "Profiles.h"

namespace platform::sim {

namespace {

constexpr uint64_t kMagic = 0x314452414F42464Bull;  // "KFBOARD1"
constexpr uint32_t kVersion = 1;
constexpr const char* kFileName = "activity-board";

// Starts the file and is followed by processorCount × kFieldCount 64-bit slots.
struct Header {
    uint64_t magic;
    uint32_t version;
    uint32_t processorCount;
};

// Index of a slot within one processor's pair of slots.
enum Field { kBusy = 0, kTraffic = 1, kFieldCount = 2 };

constexpr int kValueBits = 16;
constexpr double kValueSteps = 65535.0;
// Keeps the low 48 bits of the microsecond clock, which lasts about 8.9 years (2^48 µs) before
// wrapping.
constexpr uint64_t kHeartbeatMask = (1ull << (64 - kValueBits)) - 1;
// How often, in clock time, the machine looks at the board; workloads report every 100 ms.
constexpr uint64_t kReadEveryUs = 10'000;

// Atomics on memory mapped into several processes only work when they need no lock held in one
// process.
static_assert(std::atomic_ref<uint64_t>::is_always_lock_free, "slots are shared between processes");

// For example 4 processors give a 16-byte header plus 4 × 2 × 8 bytes = 80 bytes.
size_t BoardSize(int processorCount)
{
    return sizeof(Header) + static_cast<size_t>(processorCount) * kFieldCount * sizeof(uint64_t);
}

std::string ErrnoText(int error)
{
    return std::strerror(error);
}

// Reads the board as the machine's clock moves on and sets the models' load from it.
class BoardFollower {
public:
    BoardFollower(const SimMachine& machine, std::shared_ptr<const ActivityBoard> board)
        : m_board(std::move(board)),
          m_dynamics(ProcessorDynamics::Of(machine)),
          m_memory(MemorySubsystem::Of(machine)),
          m_graphics(GraphicsBlock::Of(machine)),
          m_traffic(static_cast<size_t>(machine.Profile().sockets))
    {
        // Only processors that both the machine and the board have are followed.
        const int count = std::min(machine.ProcessorCount(), m_board->ProcessorCount());
        for (int lp = 0; lp < count; ++lp)
            m_socketOf.push_back(machine.Processor(lp).socket);
    }

    // With 4 ms ticks the board is read on the third tick (12 ms). The counter then restarts at 0,
    // dropping the extra 2 ms.
    void Tick(uint64_t elapsedUs)
    {
        m_sinceRead += elapsedUs;
        if (m_sinceRead < kReadEveryUs)
            return;
        m_sinceRead = 0;
        Apply();
    }

    void Apply()
    {
        // The clock is read once, so every slot is judged against the same moment.
        const uint64_t now = ActivityBoard::MonotonicMicroseconds();
        std::fill(m_traffic.begin(), m_traffic.end(), 0.0);
        for (size_t lp = 0; lp < m_socketOf.size(); ++lp) {
            const int index = static_cast<int>(lp);
            if (m_dynamics)
                m_dynamics->SetActivity(index, m_board->Busy(index, now));
            double& socketTraffic = m_traffic.at(static_cast<size_t>(m_socketOf[lp]));
            // A socket's traffic is the highest that any of its processors reports. at() throws if
            // a processor's socket is outside the profile's socket count.
            socketTraffic = std::max(socketTraffic, m_board->Traffic(index, now));
        }
        if (m_memory)
            for (size_t s = 0; s < m_traffic.size(); ++s)
                m_memory->SetTrafficLevel(static_cast<int>(s), m_traffic[s]);
        if (m_graphics && !m_traffic.empty())
            m_graphics->SetLoad(m_traffic.front());
    }

private:
    std::shared_ptr<const ActivityBoard> m_board;
    std::shared_ptr<ProcessorDynamics> m_dynamics;
    std::shared_ptr<MemorySubsystem> m_memory;
    std::shared_ptr<GraphicsBlock> m_graphics;
    std::vector<int> m_socketOf;
    std::vector<double> m_traffic;
    uint64_t m_sinceRead = 0;
};

}  // namespace

std::unique_ptr<ActivityBoard> ActivityBoard::Create(int processorCount, std::string& error)
{
    if (processorCount <= 0) {
        error = "The activity board needs at least one logical processor.";
        return nullptr;
    }
    auto board = std::make_unique<ActivityBoard>(Key());
    if (const int e = board->m_folder.Create()) {
        error = "Cannot create the folder of the activity board: " + ErrnoText(e);
        return nullptr;
    }
    const auto path = board->m_folder.Path() / kFileName;
    // O_EXCL makes the call fail if the file already exists, so the board always starts as a new
    // file readable only by its owner.
    const HostFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd || !board->Map(fd.Get(), true, processorCount)) {
        // errno comes from whichever of open, ftruncate or mmap failed last.
        error = "Cannot create the activity board " + path.string() + ": " + ErrnoText(errno);
        return nullptr;
    }
    board->m_path = path;
    return board;
}

std::unique_ptr<ActivityBoard> ActivityBoard::Open(const std::filesystem::path& path)
{
    // O_NOFOLLOW refuses a symbolic link as the final name. Failure gives nullptr with no message,
    // which lets the writer retry quietly.
    const HostFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return nullptr;
    auto board = std::make_unique<ActivityBoard>(Key());
    if (!board->Map(fd.Get(), false, 0))
        return nullptr;
    board->m_path = path;
    return board;
}

bool ActivityBoard::Map(int fd, bool fresh, int processorCount)
{
    size_t size = 0;
    if (fresh) {
        size = BoardSize(processorCount);
        // ftruncate fills the new file with zeros, so every slot starts with heartbeat 0, which
        // Fresh reads as never reported.
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0)
            return false;
    } else {
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<size_t>(info.st_size) < sizeof(Header))
            return false;
        size = static_cast<size_t>(info.st_size);
    }
    void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED)
        return false;
    m_mapping = mapping;
    m_size = size;
    auto* header = static_cast<Header*>(mapping);
    if (fresh) {
        header->version = kVersion;
        header->processorCount = static_cast<uint32_t>(processorCount);
        // The magic is stored last with release order, so a reader that acquires it also sees the
        // version and the count.
        std::atomic_ref<uint64_t>(header->magic).store(kMagic, std::memory_order_release);
    } else {
        const uint64_t magic = std::atomic_ref<uint64_t>(header->magic).load(std::memory_order_acquire);
        // The count is capped at 2^20 before sizing, so a corrupt header cannot overflow
        // BoardSize. A file shorter than its count requires is rejected.
        processorCount = static_cast<int>(std::min<uint32_t>(header->processorCount, 1u << 20));
        if (magic != kMagic || header->version != kVersion || processorCount <= 0 ||
            size < BoardSize(processorCount))
            return false;  // the destructor unmaps
    }
    m_processorCount = processorCount;
    return true;
}

ActivityBoard::~ActivityBoard()
{
    if (m_mapping)
        ::munmap(m_mapping, m_size);
}

uint64_t* ActivityBoard::Slot(int lp, int field) const
{
    auto* slots = reinterpret_cast<uint64_t*>(static_cast<char*>(m_mapping) + sizeof(Header));
    // For example processor 3 with kTraffic is slot 3 × 2 + 1 = 7, at byte 16 + 56 = 72.
    return slots + static_cast<size_t>(lp) * kFieldCount + static_cast<size_t>(field);
}

void ActivityBoard::Write(int lp, int field, double value, uint64_t nowUs)
{
    if (lp < 0 || lp >= m_processorCount)
        return;
    const double clamped = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
    const auto steps = static_cast<uint64_t>(std::lround(clamped * kValueSteps));
    // A value of 0.5 becomes lround(32767.5) = 32768 steps. At nowUs = 5,000,000 the word is
    // (5,000,000 << 16) | 32768. NaN is stored as 0.
    const uint64_t word = ((nowUs & kHeartbeatMask) << kValueBits) | steps;
    std::atomic_ref<uint64_t>(*Slot(lp, field)).store(word, std::memory_order_release);
}

std::optional<double> ActivityBoard::Fresh(int lp, int field, uint64_t nowUs) const
{
    if (lp < 0 || lp >= m_processorCount)
        return std::nullopt;
    const uint64_t word = std::atomic_ref<uint64_t>(*Slot(lp, field)).load(std::memory_order_acquire);
    const uint64_t heartbeat = word >> kValueBits;
    const uint64_t now = nowUs & kHeartbeatMask;
    // A heartbeat a little ahead of `now` was written after the reader looked at the clock.
    if (heartbeat == 0 || (now > heartbeat && now - heartbeat > kStaleAfterUs))
        return std::nullopt;
    // 32768 steps read back as 32768 / 65535 ≈ 0.50001.
    return static_cast<double>(word & ((1u << kValueBits) - 1)) / kValueSteps;
}

void ActivityBoard::ReportBusy(int lp, double busy, uint64_t nowUs) { Write(lp, kBusy, busy, nowUs); }
void ActivityBoard::ReportTraffic(int lp, double level, uint64_t nowUs) { Write(lp, kTraffic, level, nowUs); }

double ActivityBoard::Busy(int lp, uint64_t nowUs) const
{
    return std::max(kIdleBackground, Fresh(lp, kBusy, nowUs).value_or(0.0));
}

double ActivityBoard::Traffic(int lp, uint64_t nowUs) const
{
    return Fresh(lp, kTraffic, nowUs).value_or(0.0);
}

uint64_t ActivityBoard::MonotonicMicroseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

void FollowActivityBoard(SimMachine& machine, std::shared_ptr<const ActivityBoard> board)
{
    // The ticker lambda holds the follower, and the follower holds the board, so both live as long
    // as the machine keeps the ticker. Apply runs once straight away so the models start from the
    // board rather than waiting 10 ms.
    auto follower = std::make_shared<BoardFollower>(machine, std::move(board));
    follower->Apply();
    machine.AddTicker([follower](SimMachine&, uint64_t elapsedUs) { follower->Tick(elapsedUs); });
}

WorkloadActivityWriter::WorkloadActivityWriter(const MachineChoice& choice, std::filesystem::path boardPath)
    : m_boardPath(std::move(boardPath))
{
    // Without a simulated profile m_profile stays empty, and Report then does nothing.
    if (choice.simulated && choice.error.empty())
        m_profile = FindProfile(choice.profile);
}

WorkloadActivityWriter WorkloadActivityWriter::FromEnvironment()
{
    const char* path = std::getenv(kActivityBoardVariable);
    return WorkloadActivityWriter(MachineChoiceFromEnvironment(), path ? path : "");
}

void WorkloadActivityWriter::Report(uint32_t group, uint32_t bit, double busy, bool drivesMemory, uint64_t nowUs)
{
    if (!m_profile || m_boardPath.empty())
        return;
    // Opening is tried on each report until it succeeds. After that the mapping is kept.
    if (!m_board)
        m_board = ActivityBoard::Open(m_boardPath);
    if (!m_board)
        return;
    const auto& processors = m_profile->processors;
    // The position in the profile's processor list is the board slot. The first processor with the
    // matching group and bit is used, and a pair with no match writes nothing.
    for (size_t i = 0; i < processors.size(); ++i) {
        if (processors[i].group != group || processors[i].bit != static_cast<int>(bit))
            continue;
        m_board->ReportBusy(static_cast<int>(i), busy, nowUs);
        if (drivesMemory)
            m_board->ReportTraffic(static_cast<int>(i), busy, nowUs);
        return;
    }
}

}  // namespace platform::sim
