#include "ui/qt/display_loss.h"

#include <QString>
#include <QtGlobal>
#include <atomic>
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

void takeLoss() {
    if (!armed.load()) {
        return;
    }
    std::call_once(taken, [] {
        if (lossAction != nullptr && *lossAction) {
            (*lossAction)();
        }
    });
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
