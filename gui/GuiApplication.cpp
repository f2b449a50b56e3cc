#include "GuiApplication.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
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
#include "gui/ProgramArt.h"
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
    // Every window of ours, file dialogs and message boxes too, carries the program's icon.
    QApplication::setWindowIcon(ProgramIcon());
    return app;
}

// The pipe the stop signals write to; a signal handler reaches nothing but globals. Made once and
// kept, with its handler, until the process ends: a signal that comes while the window closes is
// a byte nobody reads, never a kill.
int theStopPipe[2] = {-1, -1};

void WriteStopByte(int)
{
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = write(theStopPipe[1], "x", 1);
    errno = saved;
}

// From here on the stop signals, blocked by main until now, write to the pipe: one that came while
// the hardware started is delivered at once and waits there for the window. They are unblocked on
// this thread, so the programs the window starts get the usual mask. The pipe's read end, or -1
// when it cannot be made (the signals then keep their usual action).
int TakeStopSignals(const sigset_t& stopSignals)
{
    if (theStopPipe[0] < 0 && pipe2(theStopPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction action {};
        action.sa_handler = WriteStopByte;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signal = 1; signal < NSIG; ++signal)
            if (sigismember(&stopSignals, signal) == 1)
                sigaction(signal, &action, nullptr);
    }
    pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
    return theStopPipe[0];
}

// Closes a window (or box) through its close path when a stop signal's byte arrives.
class CloseOnSignal {
public:
    CloseOnSignal(QWidget& window, int stopPipe)
    {
        if (stopPipe < 0)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(stopPipe, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, &window, [stopPipe, &window] {
            char drained[16];
            while (read(stopPipe, drained, sizeof drained) > 0) {
            }
            window.close();
        });
    }

private:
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
    const int stopPipe = TakeStopSignals(closeSignals);
    const auto app = OpenDisplay(argc, argv, &system, kExitGuiUnavailable);
    try {
        CKLFDlg window(system, *CTestConfig::GetInstance());
        window.show();
        const CloseOnSignal closer(window, stopPipe);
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
    const int stopPipe = TakeStopSignals(closeSignals);
    const auto app = OpenDisplay(argc, argv, nullptr, exitStatusWithoutDisplay);
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), QString::fromStdString(text),
                    QMessageBox::Ok);
    box.setObjectName("startErrorBox");
    const CloseOnSignal closer(box, stopPipe);
    ScheduleScreenshot(box);
    box.exec();
}
