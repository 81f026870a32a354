#include "ui/qt/error_report.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QWidget>
#include <cstdio>
#include <utility>

#include "common/error.h"

namespace rimglow::ui {

QString errorBoxText(std::string_view message) {
    QString text = QString::fromStdString(reportText(message));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

void ErrorReport::report(std::string_view message) {
    const QString text = errorBoxText(message);
    if (toStandardError_) {
        print(text);
        return;
    }
    if (active_.contains(text)) {
        return;
    }
    active_.insert(text);
    queue(text);
}

void ErrorReport::print(const QString& text) {
    std::fprintf(stderr, "rimglow: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

void ErrorReport::hold() {
    holding_ = true;
}

void ErrorReport::release() {
    holding_ = false;
    for (const QString& text : std::exchange(held_, {})) {
        queue(text);
    }
}

void ErrorReport::queue(const QString& text) {
    // Queued on the owner: if the window goes away first, the report goes with it.
    QMetaObject::invokeMethod(
        &owner_, [this, text] { open(text); }, Qt::QueuedConnection);
}

void ErrorReport::open(const QString& text) {
    if (holding_) {
        held_.push_back(text);
        return;
    }
    if (toStandardError_) {
        active_.remove(text);
        print(text);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Critical, QString::fromLatin1(kApplicationTitle), text,
                                QMessageBox::Ok, &owner_);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    QObject::connect(box, &QDialog::finished, &owner_, [this, text] { active_.remove(text); });
    box->show();
}

}  // namespace rimglow::ui
