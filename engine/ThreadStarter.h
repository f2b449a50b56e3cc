#pragma once
#include <functional>
#include <stop_token>
#include <thread>

// Starts the threads of a test run. The system may refuse a thread (too many processes for the
// user); the refusal comes back as a value, never as an exception that ends klf mid-run with
// the machine not put back. Tests put in a starter that refuses.
class IThreadStarter {
public:
    using Body = std::function<void(std::stop_token)>;

    virtual ~IThreadStarter() = default;
    // Starts `body` in `slot`, which holds no thread: 0, or the errno value of the refusal
    // (`slot` then stays empty).
    virtual int Start(std::jthread& slot, Body body) = 0;
};

// The system's threads.
class SystemThreadStarter final : public IThreadStarter {
public:
    int Start(std::jthread& slot, Body body) override;
};

// One shared system starter for whoever was given none; it holds no state.
IThreadStarter& SystemThreads();
