#include "ui/qt/spin_edit.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>
#include <algorithm>

namespace rimglow::ui {

namespace {
constexpr int kWheelNotch = 120;  // angle delta of one notch of a mouse wheel
}

SpinEditWidget::SpinEditWidget(QWidget* parent) : QAbstractSpinBox(parent) {
    // Without keyboard tracking the base class leaves the text alone while it changes; the
    // model rewrites it instead (textChangedInField).
    setKeyboardTracking(false);
    setAccelerated(false);
    connect(lineEdit(), &QLineEdit::textChanged, this,
            [this](const QString& text) { textChangedInField(text); });
}

void SpinEditWidget::bind(setup::SpinEdit& model) {
    model_ = &model;
    refresh();
}

QString SpinEditWidget::fieldText() const {
    return lineEdit()->text();
}

void SpinEditWidget::refresh() {
    if (model_ == nullptr) {
        return;
    }
    const QString wanted = QString::fromStdString(model_->text());
    QLineEdit* field = lineEdit();
    if (field->text() == wanted) {
        return;
    }
    const int caret = field->cursorPosition();
    rewriting_ = true;
    field->setText(wanted);
    field->setCursorPosition(std::min<int>(caret, static_cast<int>(wanted.size())));
    rewriting_ = false;
}

void SpinEditWidget::textChangedInField(const QString& text) {
    if (rewriting_ || model_ == nullptr) {
        return;
    }
    model_->setText(text.toStdString());
    refresh();
}

void SpinEditWidget::stepBy(int steps) {
    if (model_ == nullptr) {
        return;
    }
    model_->step(steps);
    refresh();
}

QValidator::State SpinEditWidget::validate(QString& /*input*/, int& /*pos*/) const {
    return QValidator::Acceptable;  // pasted text goes in unchanged; the model corrects it
}

void SpinEditWidget::fixup(QString& /*input*/) const {}

QAbstractSpinBox::StepEnabled SpinEditWidget::stepEnabled() const {
    // Both buttons stay active at the bounds; a step there clamps to the same value.
    return isReadOnly() ? StepNone : (StepUpEnabled | StepDownEnabled);
}

void SpinEditWidget::keyPressEvent(QKeyEvent* event) {
    // Shortcuts (select all, copy, paste, undo) are no typed characters; X11 may still
    // report their letter as the event's text.
    const bool shortcut =
        (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
    const QString typed = shortcut ? QString() : event->text();
    const bool refused = std::any_of(typed.begin(), typed.end(), [](QChar c) {
        return !setup::SpinEdit::acceptsTypedChar(static_cast<char32_t>(c.unicode()));
    });
    if (refused) {
        event->accept();  // swallowed: the character never reaches the field
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void SpinEditWidget::focusOutEvent(QFocusEvent* event) {
    QAbstractSpinBox::focusOutEvent(event);
    textChangedInField(lineEdit()->text());
}

void SpinEditWidget::wheelEvent(QWheelEvent* event) {
    // One step per notch, whatever the modifiers; fine-grained wheels add up to a notch.
    wheelRemainder_ += event->angleDelta().y();
    const int notches = wheelRemainder_ / kWheelNotch;
    wheelRemainder_ -= notches * kWheelNotch;
    if (notches != 0 && !isReadOnly()) {
        stepBy(notches);
    }
    event->accept();
}

}  // namespace rimglow::ui
