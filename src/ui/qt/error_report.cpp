#include "ui/qt/error_report.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QWidget>

#include "common/error.h"

namespace rimglow::ui {

QString errorBoxText(std::string_view message) {
    QString text = QString::fromStdString(reportText(message));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

void ErrorReport::report(std::string_view message) {
    const QString text = errorBoxText(message);
    if (active_.contains(text)) {
        return;
    }
    active_.insert(text);
    // Queued on the owner: if the window goes away first, the report goes with it.
    QMetaObject::invokeMethod(
        &owner_, [this, text] { open(text); }, Qt::QueuedConnection);
}

void ErrorReport::open(const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Critical, QString::fromLatin1(kApplicationTitle), text,
                                QMessageBox::Ok, &owner_);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    QObject::connect(box, &QDialog::finished, &owner_, [this, text] { active_.remove(text); });
    box->show();
}

}  // namespace rimglow::ui
