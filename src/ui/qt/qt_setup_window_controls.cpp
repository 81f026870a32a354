// The controls of the Qt setup window, made from the window layout and the setup value table
// (their kinds, places and sizes in logical pixels, captions, ranges, enabled states and
// keyboard order), and bound to the setup values and the form.
#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "ui/form/guide.h"
#include "ui/form/window_layout.h"
#include "ui/qt/caption_label.h"
#include "ui/qt/group_box_style.h"
#include "ui/qt/mouse_up_check_box.h"
#include "ui/qt/paint_box.h"
#include "ui/qt/qt_setup_window.h"
#include "ui/qt/spin_edit.h"

namespace rimglow::ui {

namespace {

QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool has(const setup::Placement& place, unsigned flag) {
    return (place.flags & flag) != 0;
}

QSlider* makeTrackBar(const setup::SetupValueInfo& value, QWidget* parent) {
    auto* bar = new QSlider(Qt::Vertical, parent);
    // Position 0 at the top, and the Up and Page Up keys move towards it, as the thumb does.
    bar->setInvertedAppearance(true);
    bar->setInvertedControls(true);
    bar->setTickPosition(QSlider::NoTicks);
    bar->setSingleStep(1);
    bar->setPageStep(2);
    bar->setRange(value.lower, value.upper.value_or(value.lower));
    return bar;
}

CaptionLabel* makeLabel(const WindowControl& c, QWidget* parent) {
    auto* label = new CaptionLabel(qtext(c.caption), !has(c.place, setup::kFixed), parent);
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (has(c.place, setup::kCentred)) {
        horizontal = Qt::AlignHCenter;
    } else if (has(c.place, setup::kRight)) {
        horizontal = Qt::AlignRight;
    }
    label->setAlignment(horizontal | Qt::AlignTop);
    return label;
}

QLabel* makePicture(QWidget* parent) {
    // Shown at its natural size from the top-left corner, cut off by the control.
    auto* picture = new QLabel(parent);
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return picture;
}

QPlainTextEdit* makeMemo(const WindowControl& c, QWidget* parent) {
    // The guide as found from where this program runs: installed, or a build in its tree.
    const std::filesystem::path programFolder(
        QCoreApplication::applicationDirPath().toStdU16String());
    const std::string text = aboutText(c.caption, findGuide(programFolder));
    auto* memo = new QPlainTextEdit(QString::fromStdString(text), parent);
    memo->setReadOnly(true);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    return memo;
}

QWidget* makeControl(const WindowControl& c, QWidget* parent) {
    switch (c.kind) {
        case ControlKind::Picture:
            return makePicture(parent);
        case ControlKind::GroupBox: {
            auto* box = new GroupBox(qtext(c.caption), parent);
            // One style for the boxes of every window, alive as long as the program: a box may
            // look at its style until its very end.
            static GroupBoxStyle* const style = new GroupBoxStyle();
            box->setStyle(style);
            return box;
        }
        case ControlKind::Label:
            return makeLabel(c, parent);
        case ControlKind::Button:
            return new QPushButton(qtext(c.caption), parent);
        case ControlKind::PaintBox:
            return new PaintBox(parent);
        case ControlKind::Memo:
            return makeMemo(c, parent);
    }
    throw std::logic_error("unknown control kind");
}

QWidget* makeValueControl(const setup::SetupValueInfo& value, QWidget* parent) {
    switch (value.kind()) {
        case setup::ValueKind::TrackBar:
            return makeTrackBar(value, parent);
        case setup::ValueKind::SpinEdit:
            return new SpinEditWidget(parent);
        case setup::ValueKind::CheckBox: {
            auto* box = new MouseUpCheckBox(qtext(value.caption), parent);
            box->setCaptionWraps(has(value.place, setup::kWraps));
            return box;
        }
        case setup::ValueKind::EditField:
            return new QLineEdit(parent);
    }
    throw std::logic_error("unknown setup value kind");
}

// The designed font is an 8-point sans serif, 11 pixels at 96 dpi, drawn as a narrow bitmap
// face. Scalable faces of that height are wider; at 10 pixels and 95 % width, Liberation Sans
// (Arial's metrics) fits every caption into its designed label. Where another face stands in,
// it is narrowed until the captions fit, so that no label cuts its text off.
QFont captionFont(int stretch) {
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                      QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(10);
    font.setStretch(stretch);
    return font;
}

bool captionsFit(const QFont& font) {
    const QFontMetrics metrics(font);
    return std::all_of(kWindowControls.begin(), kWindowControls.end(), [&](const WindowControl& c) {
        return c.kind != ControlKind::Label ||
               metrics.horizontalAdvance(qtext(c.caption)) <= c.place.width;
    });
}

QFont windowFont() {
    constexpr int kNarrowest = 70;
    int stretch = 95;
    while (stretch > kNarrowest && !captionsFit(captionFont(stretch))) {
        stretch -= 5;
    }
    return captionFont(stretch);
}

}  // namespace

void QtSetupWindow::buildControls() {
    setFont(windowFont());
    for (const ControlRow& row : creationOrder()) {
        const setup::Placement& place = row.place();
        QWidget* parent = place.parent.empty() ? this : control(place.parent);
        QWidget* widget = row.control != nullptr ? makeControl(*row.control, parent)
                                                 : makeValueControl(*row.value, parent);
        controls_.emplace(std::string(row.name()), widget);
        widget->setObjectName(qtext(row.name()));
        widget->setGeometry(place.left, place.top, place.width, place.height);
        widget->setEnabled(!has(place, setup::kDisabled));
        const bool groupBox = row.control != nullptr && row.control->kind == ControlKind::GroupBox;
        if (place.tab == setup::kNoTab && !groupBox) {
            widget->setFocusPolicy(Qt::NoFocus);
        }
    }
    // A screen reader names each control after its caption label, not after its group box.
    for (const WindowControl& c : kWindowControls) {
        if (!c.names.empty()) {
            control<QLabel>(c.name)->setBuddy(control(c.names));
        }
    }
    const std::vector<std::string_view> chain = tabOrder();
    for (std::size_t i = 1; i < chain.size(); ++i) {
        QWidget::setTabOrder(control(chain[i - 1]), control(chain[i]));
    }
}

// Each value control shows its setup value and hands the user's changes to it; the form shows
// the values the program changes. The window's other events go to the form.
void QtSetupWindow::bindControls() {
    setup::Setup& values = form_.setupValues();
    for (const setup::SetupValueInfo& info : setup::kSetupValues) {
        QWidget* widget = control(info.name);
        setup::visitValue(values, info, [this, widget, &info](auto& value) {
            using V = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<V, setup::TrackBar>) {
                connect(qobject_cast<QSlider*>(widget), &QSlider::valueChanged, this,
                        [&value](int position) { value.setPosition(position); });
            } else if constexpr (std::is_same_v<V, setup::SpinEdit>) {
                qobject_cast<SpinEditWidget*>(widget)->bind(value);
            } else if constexpr (std::is_same_v<V, setup::CheckBox>) {
                auto* box = qobject_cast<MouseUpCheckBox*>(widget);
                connect(box, &QCheckBox::toggled, this,
                        [&value](bool checked) { value.checked = checked; });
                box->setOnMouseUp([this, &info] { form_.checkBoxMouseUp(info.name); });
            } else {
                connect(qobject_cast<QLineEdit*>(widget), &QLineEdit::textChanged, this,
                        [&value](const QString& text) { value.text = text.toStdString(); });
            }
        });
    }
    connect(control<QPushButton>("Button1"), &QPushButton::clicked, this,
            [this] { form_.Button1Click(); });
    connect(control<QPushButton>("Button2"), &QPushButton::clicked, this,
            [this] { connectClicked(); });
}

}  // namespace rimglow::ui
