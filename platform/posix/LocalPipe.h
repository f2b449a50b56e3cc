#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace platform {

// Environment variable naming the run directory; children inherit it.
inline constexpr const char* kRunDirVariable = "KLF_RUN_DIR";

// "klfpipe%d_%d": the pipe of one PMAX workload (socket, position).
std::string PipeName(int socket, int index);

// The run directory this process was given; empty when KLF_RUN_DIR is unset.
std::filesystem::path RunDirectoryFromEnvironment();

// True when pipes in a run directory made under `base` have addresses that fit.
bool RunDirectoryFits(const std::filesystem::path& base);

// Removes the run directories of this user whose maker is no longer running (it was killed
// before it could remove them). Returns how many were removed.
int RemoveStaleRunDirectories();

// A private (0700) folder for the pipes of one run, under $XDG_RUNTIME_DIR, or /tmp when that is
// unset or too deep for a pipe's address. It names its maker in a file "owner". Removed, with what
// it holds, on destruction.
class RunDirectory {
public:
    RunDirectory() = default;
    ~RunDirectory();
    RunDirectory(const RunDirectory&) = delete;
    RunDirectory& operator=(const RunDirectory&) = delete;

    // 0 or the errno value.
    int Create();
    // Sets KLF_RUN_DIR of this process to it (so workloads started later find it); the previous
    // value comes back on destruction. Call it before other threads read the environment.
    void Publish();
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
    bool m_published = false;
    std::optional<std::string> m_previous;
};

// The server end of a pipe: a Unix-domain stream socket in a run directory, one client.
// The socket file is removed on destruction.
class LocalPipeServer {
public:
    LocalPipeServer() = default;
    ~LocalPipeServer();
    LocalPipeServer(const LocalPipeServer&) = delete;
    LocalPipeServer& operator=(const LocalPipeServer&) = delete;

    // Creates `dir`/`name` and listens on it. 0 or the errno value.
    int Create(const std::filesystem::path& dir, const std::string& name);
    // Waits until the client has connected; a client that connected earlier counts at once.
    bool WaitForClient(std::chrono::milliseconds timeout, std::stop_token stop = {});
    // Writes the whole message to the connected client.
    bool Write(const void* data, size_t size);
    bool Connected() const { return m_client >= 0; }

private:
    std::filesystem::path m_path;
    int m_listener = -1;
    int m_client = -1;
};

// The client end of a pipe.
class LocalPipeClient {
public:
    LocalPipeClient() = default;
    ~LocalPipeClient();
    LocalPipeClient(const LocalPipeClient&) = delete;
    LocalPipeClient& operator=(const LocalPipeClient&) = delete;

    // Connects to `dir`/`name`, retrying every 10 ms while the pipe does not exist or does not
    // listen yet, until the timeout passes or stop is requested. 0 or the errno value.
    int Connect(const std::filesystem::path& dir, const std::string& name, std::chrono::milliseconds timeout,
                std::stop_token stop = {});
    // Reads until `size` bytes arrived or the server closed: the bytes read, -1 on error.
    ssize_t Read(void* buffer, size_t size);

private:
    int m_fd = -1;
};

}  // namespace platform
