#include "GuiApplication.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <ostream>
#include <string>

#include "engine/TestConfig.h"
#include "gui/KLFDlg.h"
#include "hw/System.h"

namespace {

constexpr int kScreenshotDelayMs = 400;

bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// What a fatal toolkit message during start-up needs: Qt aborts after it, so the process leaves
// here instead, after putting the performance counters back.
System* theStartingSystem = nullptr;

void ExitOnFatalStartMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtFatalMsg)
        return;  // the fatal message that follows says it all
    Q_UNUSED(message);
    std::string line = "Error: The GUI cannot open its display";
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"})
        if (IsSet(name))
            line += std::string(" (") + name + "=" + std::getenv(name) + ")";
    line += ".\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
    if (theStartingSystem)
        for (unsigned s = 0; s < theStartingSystem->GetSocketCount(); ++s)
            theStartingSystem->GetCPUSampler(s)->RestoreCounters();
    _exit(kExitGuiUnavailable);
}

// SIGINT and SIGTERM close the window through its close path: the handler only writes a byte
// to a pipe, which the event loop watches.
class CloseOnSignal {
public:
    explicit CloseOnSignal(QWidget& window)
    {
        if (pipe2(thePipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(thePipe[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, &window, [&window] {
            char drained[16];
            while (read(thePipe[0], drained, sizeof drained) > 0) {
            }
            window.close();
        });
        struct sigaction action {};
        action.sa_handler = [](int) {
            const int saved = errno;
            [[maybe_unused]] const ssize_t n = write(thePipe[1], "x", 1);
            errno = saved;
        };
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, &m_oldInt);
        sigaction(SIGTERM, &action, &m_oldTerm);
        m_installed = true;
    }
    ~CloseOnSignal()
    {
        if (m_installed) {
            sigaction(SIGINT, &m_oldInt, nullptr);
            sigaction(SIGTERM, &m_oldTerm, nullptr);
        }
        m_notifier.reset();
        for (int& fd : thePipe)
            if (fd >= 0) {
                close(fd);
                fd = -1;
            }
    }
    CloseOnSignal(const CloseOnSignal&) = delete;
    CloseOnSignal& operator=(const CloseOnSignal&) = delete;

private:
    // A signal handler reaches nothing but globals.
    static inline int thePipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
    bool m_installed = false;
};

// Writes the window as a PNG under a temporary name, then renames it: a reader never sees half a file.
void SaveScreenshot(QWidget& window, const QString& path)
{
    const QString partial = path + ".part";
    if (window.grab().toImage().save(partial, "PNG"))
        std::rename(partial.toLocal8Bit().constData(), path.toLocal8Bit().constData());
}

}  // namespace

void SetApplicationIdentity()
{
    QApplication::setOrganizationName("Quorl Corporation");
    QApplication::setApplicationName("KLF");
}

bool HasDisplay() { return IsSet("QT_QPA_PLATFORM") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"); }

int RunGuiApplication(System& system, int argc, char** argv, std::ostream& err)
{
    if (!HasDisplay()) {
        err << "Error: No display for the GUI (set DISPLAY or WAYLAND_DISPLAY), or give a command line "
               "(-h lists the options).\n";
        return kExitGuiUnavailable;
    }
    theStartingSystem = &system;
    const QtMessageHandler previous = qInstallMessageHandler(ExitOnFatalStartMessage);
    QApplication app(argc, argv);
    qInstallMessageHandler(previous);
    theStartingSystem = nullptr;
    // The toolkit takes the user's locale for everything; printf-style numbers in our texts and
    // files keep the C form (a decimal point, never a comma).
    std::setlocale(LC_NUMERIC, "C");
    SetApplicationIdentity();

    try {
        CKLFDlg window(system, *CTestConfig::GetInstance());
        window.show();
        const CloseOnSignal closer(window);
        if (const char* shot = std::getenv("KLF_SCREENSHOT"); shot && *shot) {
            const QString path = QString::fromLocal8Bit(shot);
            QTimer::singleShot(kScreenshotDelayMs, &window, [&window, path] { SaveScreenshot(window, path); });
        }
        return QApplication::exec();
    } catch (const std::exception& e) {
        err << "Error: The main window could not be built: " << e.what() << "\n";
        return kExitGuiUnavailable;
    }
}
