#pragma once

#include <QAbstractSpinBox>

#include "setup/setup_values.h"

namespace rimglow::ui {

// The numeric spin edit of the setup window, a view of one setup::SpinEdit.
//
// QSpinBox has its own rules (it refuses out-of-range text while typing, fixes the text only
// on leaving the field, and notifies on every step), so this widget keeps only the frame, the
// up/down buttons and the line edit of QAbstractSpinBox, and hands every text and step to the
// model, whose rules are the designed ones: typing takes digits, signs and control keys only;
// every change of the text, and leaving the field, reads the text as a 32-bit integer (else
// the lower bound), clamps it and rewrites the text keeping the caret; buttons, Up/Down keys
// and the wheel step by 1.
class SpinEditWidget final : public QAbstractSpinBox {
    Q_OBJECT

  public:
    explicit SpinEditWidget(QWidget* parent);

    // Binds the widget to its value and shows the value's text.
    void bind(setup::SpinEdit& model);
    // Shows the model's text where the field differs, keeping the caret where it was.
    void refresh();

    QString fieldText() const;

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

  protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void textChangedInField(const QString& text);

    setup::SpinEdit* model_ = nullptr;
    bool rewriting_ = false;
    int wheelRemainder_ = 0;
};

}  // namespace rimglow::ui
