#include "ui/qt/display_loss.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace rimglow::ui {

namespace {

// The program's one action, its state and the message handler it chains to. Not destroyed at
// exit (a plain pointer): the atexit function may run after the statics are gone.
std::function<void()>* lossAction = nullptr;
std::atomic<bool> armed{false};
std::once_flag taken;
QtMessageHandler previousHandler = nullptr;
bool atexitRegistered = false;

std::mutex doneMutex;
std::condition_variable doneChanged;
bool done = false;

void runAction() {
    std::call_once(taken, [] {
        if (lossAction != nullptr && *lossAction) {
            (*lossAction)();
        }
        const std::lock_guard lock(doneMutex);
        done = true;
        doneChanged.notify_all();
    });
}

void takeLoss() {
    if (!armed.load()) {
        return;
    }
    // Wayland's plugin says it on its event thread too, and ends the process from there. The
    // form belongs to the user-interface thread, which meets the broken connection as well:
    // another thread gives it a moment to store, and stores itself only when it does not.
    const QCoreApplication* application = QCoreApplication::instance();
    if (application != nullptr && QThread::currentThread() != application->thread()) {
        std::unique_lock lock(doneMutex);
        if (doneChanged.wait_for(lock, std::chrono::seconds(2), [] { return done; })) {
            return;
        }
    }
    runAction();
}

// The plugins' last words before they end the process, as Qt 6 writes them.
bool saysDisplayLost(const QString& message) {
    return message.startsWith(QLatin1String("The X11 connection broke")) ||
           message.startsWith(QLatin1String("The Wayland connection broke")) ||
           message.startsWith(QLatin1String("The Wayland connection experienced a fatal error"));
}

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (previousHandler != nullptr) {
        previousHandler(type, context, message);
    }
    if (type != QtDebugMsg && type != QtInfoMsg && saysDisplayLost(message)) {
        takeLoss();
    }
}

extern "C" void onExit() {
    takeLoss();
}

}  // namespace

DisplayLoss::DisplayLoss(std::function<void()> action) {
    if (armed.load()) {
        throw std::logic_error("one DisplayLoss per program");
    }
    delete lossAction;
    lossAction = new std::function<void()>(std::move(action));
    previousHandler = qInstallMessageHandler(onMessage);
    if (!atexitRegistered) {
        atexitRegistered = std::atexit(onExit) == 0;
    }
    armed.store(true);
}

DisplayLoss::~DisplayLoss() {
    armed.store(false);
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
}

}  // namespace rimglow::ui
