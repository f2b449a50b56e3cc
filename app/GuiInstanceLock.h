#pragma once
#include <filesystem>

// The file a running GUI holds locked: in $XDG_RUNTIME_DIR, else in the temporary folder with the user id.
std::filesystem::path GuiInstanceLockPath();

// Held for as long as a GUI runs, so that a second GUI is refused; a crashed GUI's lock goes with it.
class GuiInstanceLock {
public:
    enum class State { Held, HeldElsewhere, Unavailable };

    explicit GuiInstanceLock(const std::filesystem::path& path);
    ~GuiInstanceLock();
    GuiInstanceLock(const GuiInstanceLock&) = delete;
    GuiInstanceLock& operator=(const GuiInstanceLock&) = delete;

    State GetState() const { return m_state; }
    // The errno of an Unavailable lock.
    int Error() const { return m_error; }

private:
    int m_fd = -1;
    State m_state = State::Unavailable;
    int m_error = 0;
};
