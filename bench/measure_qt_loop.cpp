// A baseline for scripts/measure.sh: a Qt widget program that shows one small window and
// wakes every 10 ms for a timer whose tick does nothing. It is what the toolkit's event loop
// costs at the fading tick's rate on its own, before any tick does work. Runs on $DISPLAY
// until it is ended.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("qt-loop"));
    window.setGeometry(1040, 80, 320, 240);  // where measure.sh puts the program: off the zones
    window.show();
    QTimer fading;
    fading.setInterval(10);
    QObject::connect(&fading, &QTimer::timeout, &window, [] {});
    fading.start();
    return QApplication::exec();
}
