#include "GuiApplication.h"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QMessageBox>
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
int theFatalExitStatus = kExitGuiUnavailable;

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
    _exit(theFatalExitStatus);
}

// The application object; a display that cannot be opened ends the process with `fatalExitStatus`
// (after restoring the counters of `system`, when given).
std::unique_ptr<QApplication> OpenDisplay(int& argc, char** argv, System* system, int fatalExitStatus)
{
    theStartingSystem = system;
    theFatalExitStatus = fatalExitStatus;
    const QtMessageHandler previous = qInstallMessageHandler(ExitOnFatalStartMessage);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    theStartingSystem = nullptr;
    // The toolkit takes the user's locale for everything; printf-style numbers in our texts and
    // files keep the C form (a decimal point, never a comma).
    std::setlocale(LC_NUMERIC, "C");
    SetApplicationIdentity();
    return app;
}

// The stop signals close a window (or box) through its close path. They stay blocked in every
// thread; a signal file hands them to the event loop, also one that came while the window was
// still being built.
class CloseOnSignal {
public:
    CloseOnSignal(QWidget& window, const sigset_t& stopSignals)
        : m_fd(signalfd(-1, &stopSignals, SFD_NONBLOCK | SFD_CLOEXEC))
    {
        if (m_fd < 0) {
            // Without the signal file the signals keep their usual action rather than being lost.
            pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
            return;
        }
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, &window, [fd = m_fd, &window] {
            signalfd_siginfo info{};
            while (read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            }
            window.close();
        });
    }
    ~CloseOnSignal()
    {
        m_notifier.reset();
        if (m_fd >= 0)
            close(m_fd);
    }
    CloseOnSignal(const CloseOnSignal&) = delete;
    CloseOnSignal& operator=(const CloseOnSignal&) = delete;

private:
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// Writes the window as a PNG under a temporary name, then renames it: a reader never sees half a file.
void SaveScreenshot(QWidget& window, const QString& path)
{
    const QString partial = path + ".part";
    if (window.grab().toImage().save(partial, "PNG"))
        std::rename(partial.toLocal8Bit().constData(), path.toLocal8Bit().constData());
}

// With KLF_SCREENSHOT set, a picture of `widget` once it shows: a sign for tests that it is up.
void ScheduleScreenshot(QWidget& widget)
{
    if (const char* shot = std::getenv("KLF_SCREENSHOT"); shot && *shot) {
        const QString path = QString::fromLocal8Bit(shot);
        QTimer::singleShot(kScreenshotDelayMs, &widget, [&widget, path] { SaveScreenshot(widget, path); });
    }
}

}  // namespace

void SetApplicationIdentity()
{
    QApplication::setOrganizationName("Quorl Corporation");
    QApplication::setApplicationName("KLF");
}

bool HasDisplay() { return IsSet("QT_QPA_PLATFORM") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"); }

int RunGuiApplication(System& system, int argc, char** argv, std::ostream& err, const sigset_t& closeSignals)
{
    if (!HasDisplay()) {
        err << "Error: No display for the GUI (set DISPLAY or WAYLAND_DISPLAY), or give a command line "
               "(-h lists the options).\n";
        return kExitGuiUnavailable;
    }
    const auto app = OpenDisplay(argc, argv, &system, kExitGuiUnavailable);
    try {
        CKLFDlg window(system, *CTestConfig::GetInstance());
        window.show();
        const CloseOnSignal closer(window, closeSignals);
        ScheduleScreenshot(window);
        return QApplication::exec();
    } catch (const std::exception& e) {
        err << "Error: The main window could not be built: " << e.what() << "\n";
        return kExitGuiUnavailable;
    }
}

void ShowStartErrorBox(int argc, char** argv, const std::string& text, const sigset_t& closeSignals,
                       int exitStatusWithoutDisplay)
{
    if (!HasDisplay())
        return;
    const auto app = OpenDisplay(argc, argv, nullptr, exitStatusWithoutDisplay);
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), QString::fromStdString(text),
                    QMessageBox::Ok);
    box.setObjectName("startErrorBox");
    const CloseOnSignal closer(box, closeSignals);
    ScheduleScreenshot(box);
    box.exec();
}
