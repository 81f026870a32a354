// The controls of the setup window, laid out from one table: parent, name, kind, place and
// size in logical pixels, caption, tab position within the parent, and the few properties
// that differ from a control's defaults.
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ui/caption_label.h"
#include "ui/controls.h"
#include "ui/mouse_up_check_box.h"
#include "ui/paint_box.h"
#include "ui/spin_edit.h"

namespace rimglow::ui {

// Text of the read-only memo at the bottom right of the window. makeMemo decodes it as UTF-8 and
// wraps its long lines at the memo's width.
const char* const kAboutText =
    "v0.3 Beta, Build on 22.08.2010 19:20\n"
    "\n"
    "Rimglow-Entwickler, 2026\n"
    "Kontakt: über die Projektdokumentation\n"
    "\n"
    "Rimglow-Konzepttest für VELDRIX\n"
    "Weitere Informationen: README.md im Quellverzeichnis";

namespace {

// Selects the widget class makeControl builds for a table row. TrackBar, Label, Picture and Memo
// get their set-up from helper functions below, CheckBox inline, and the rest are plain
// constructor calls.
enum class Kind {
    Picture,
    GroupBox,
    TrackBar,
    Label,
    Button,
    CheckBox,
    SpinEdit,
    Edit,
    PaintBox,
    Memo
};

// Bits OR-ed into Placement::flags. kCentred and kRight are read only by makeLabel, and kWraps
// only for check boxes. kDisabled is applied by buildControls to any kind of control.
enum Flag : unsigned {
    kFixed = 1u << 0,     // a label that keeps its size instead of fitting its text
    kCentred = 1u << 1,   // caption centred in a fixed label
    kRight = 1u << 2,     // caption right-aligned in a fixed label
    kDisabled = 1u << 3,  // designed disabled
    kWraps = 1u << 4,     // check box caption wraps onto a second line
};

// Tab value for a control that is left out of the keyboard order; buildControls also takes the
// focus from such controls, except group boxes.
constexpr int kNoTab = -1;

// One row of the layout table. left and top are relative to the parent's top-left corner and, with
// width and height, go straight to setGeometry. parent must name a row earlier in the table, since
// buildControls looks it up among the controls already made. tab orders a control only among the
// rows with the same parent.
struct Placement {
    const char* parent;  // nullptr: the window itself
    const char* name;
    Kind kind;
    int left, top, width, height;
    const char* caption;
    int tab;
    unsigned flags;
};

// clang-format off
constexpr Placement kPlacements[] = {
    {nullptr, "Image1", Kind::Picture, 0, 0, 801, 105, "", kNoTab, 0},
    {nullptr, "GroupBox3", Kind::GroupBox, 216, 112, 281, 281, " Farbkorrektur ", 0, 0},
    {"GroupBox3", "sliderr", Kind::TrackBar, 12, 16, 25, 193, "", 0, 0},
    {"GroupBox3", "sliderg", Kind::TrackBar, 58, 16, 25, 193, "", 1, 0},
    {"GroupBox3", "sliderb", Kind::TrackBar, 105, 16, 25, 193, "", 2, 0},
    {"GroupBox3", "sliderbrightness", Kind::TrackBar, 151, 16, 25, 193, "", 3, 0},
    {"GroupBox3", "slidersaturation", Kind::TrackBar, 198, 16, 25, 193, "", 4, kDisabled},
    {"GroupBox3", "sliderluminance", Kind::TrackBar, 245, 16, 25, 193, "", 5, 0},
    {"GroupBox3", "Label1", Kind::Label, 3, 208, 47, 13, "Rot", kNoTab, kFixed | kCentred},
    {"GroupBox3", "Label2", Kind::Label, 46, 208, 50, 13, "Grün", kNoTab, kFixed | kCentred},
    {"GroupBox3", "Label3", Kind::Label, 92, 208, 50, 13, "Blau", kNoTab, kFixed | kCentred},
    {"GroupBox3", "Label4", Kind::Label, 139, 208, 50, 13, "Hell.", kNoTab, kFixed | kCentred},
    {"GroupBox3", "Label5", Kind::Label, 185, 208, 50, 13, "Sätt.", kNoTab, kFixed | kCentred | kDisabled},
    {"GroupBox3", "Label6", Kind::Label, 232, 208, 46, 13, "Lum.", kNoTab, kFixed | kCentred},
    {"GroupBox3", "lblr", Kind::Label, 4, 224, 46, 13, "100%", kNoTab, kFixed | kCentred},
    {"GroupBox3", "lblg", Kind::Label, 46, 224, 50, 13, "100%", kNoTab, kFixed | kCentred},
    {"GroupBox3", "lblb", Kind::Label, 92, 224, 50, 13, "100%", kNoTab, kFixed | kCentred},
    {"GroupBox3", "lblbrightness", Kind::Label, 139, 224, 50, 13, "100%", kNoTab, kFixed | kCentred},
    {"GroupBox3", "lblsaturation", Kind::Label, 185, 224, 50, 13, "100%", kNoTab, kFixed | kCentred | kDisabled},
    {"GroupBox3", "lblluminance", Kind::Label, 232, 224, 45, 13, "100%", kNoTab, kFixed | kCentred},
    {"GroupBox3", "Button1", Kind::Button, 8, 248, 265, 25, "Regler zurücksetzen", 6, 0},
    {nullptr, "GroupBox4", Kind::GroupBox, 504, 112, 289, 145, " Positionseinstellungen und Korrekturen ", 1, 0},
    {"GroupBox4", "compensate43", Kind::CheckBox, 16, 16, 241, 17, "4:3 Balken auf 16:9 Monitoren kompensieren", 0, 0},
    {"GroupBox4", "compensate169", Kind::CheckBox, 16, 36, 241, 17, "16:9 Balken auf 4:3 Monitoren kompensieren", 1, 0},
    {"GroupBox4", "compensate43edit", Kind::SpinEdit, 16, 56, 49, 21, "", 2, 0},
    {"GroupBox4", "Label9", Kind::Label, 66, 60, 198, 13, "Pixel jeweils links/rechts bzw. oben/unten", kNoTab, 0},
    {"GroupBox4", "Label7", Kind::Label, 16, 90, 196, 13, "Genereller Pixelabstand vom Monitorrand:", kNoTab, kFixed | kRight},
    {"GroupBox4", "pixeloffsetedit", Kind::SpinEdit, 216, 88, 49, 21, "", 3, 0},
    {"GroupBox4", "Label18", Kind::Label, 268, 92, 11, 13, "px", kNoTab, 0},
    {"GroupBox4", "Label10", Kind::Label, 16, 119, 196, 13, "Erkennungsbereichsbreite:", kNoTab, kFixed | kRight},
    {"GroupBox4", "ambiareaedit", Kind::SpinEdit, 216, 116, 49, 21, "", 4, 0},
    {"GroupBox4", "Label11", Kind::Label, 268, 120, 11, 13, "px", kNoTab, 0},
    {nullptr, "GroupBox1", Kind::GroupBox, 504, 264, 289, 129, " Erkennungseinstellungen ", 2, 0},
    {"GroupBox1", "Label19", Kind::Label, 8, 20, 95, 13, "Maximale Sättigung:", kNoTab, 0},
    {"GroupBox1", "MaxSaturation", Kind::SpinEdit, 8, 36, 49, 21, "", 5, 0},
    {"GroupBox1", "Label20", Kind::Label, 60, 40, 8, 13, "%", kNoTab, 0},
    {"GroupBox1", "Label8", Kind::Label, 160, 20, 109, 13, "Blenddämpfungsfaktor:", kNoTab, 0},
    {"GroupBox1", "fadingspeededit", Kind::SpinEdit, 160, 36, 49, 21, "", 0, 0},
    {"GroupBox1", "Label16", Kind::Label, 212, 40, 5, 13, "x", kNoTab, 0},
    {"GroupBox1", "AutoSaturationCheck", Kind::CheckBox, 8, 64, 137, 17, "Automatische Sättigung", 3, 0},
    {"GroupBox1", "fadingcheck", Kind::CheckBox, 160, 64, 121, 17, "Weiche Übergänge", 4, 0},
    {"GroupBox1", "Label14", Kind::Label, 8, 85, 76, 13, "Abfrageintervall:", kNoTab, 0},
    {"GroupBox1", "timerintervaledit", Kind::SpinEdit, 8, 100, 49, 21, "", 1, 0},
    {"GroupBox1", "Label17", Kind::Label, 60, 104, 13, 13, "ms", kNoTab, 0},
    {"GroupBox1", "Label15", Kind::Label, 160, 85, 51, 13, "Startkanal:", kNoTab, 0},
    {"GroupBox1", "startaddressedit", Kind::SpinEdit, 160, 100, 49, 21, "", 2, 0},
    {nullptr, "GroupBox5", Kind::GroupBox, 504, 400, 289, 97, " Netzwerkeinstellungen ", 3, 0},
    {"GroupBox5", "Label12", Kind::Label, 8, 24, 54, 13, "IP-Adresse:", kNoTab, 0},
    {"GroupBox5", "Label13", Kind::Label, 88, 24, 22, 13, "Port:", kNoTab, 0},
    {"GroupBox5", "ipaddress", Kind::Edit, 8, 40, 73, 21, "127.0.0.1", 0, 0},
    {"GroupBox5", "portaddress", Kind::Edit, 88, 40, 65, 21, "10160", 1, 0},
    {"GroupBox5", "mergedcmd", Kind::CheckBox, 160, 32, 121, 33, "Alle Daten in einer Nachricht senden", 3, kWraps},
    {"GroupBox5", "Button2", Kind::Button, 8, 64, 273, 25, "Verbinden", 2, 0},
    {nullptr, "GroupBox2", Kind::GroupBox, 8, 112, 201, 185, " Vorschau ", 4, 0},
    {"GroupBox2", "Image2", Kind::Picture, 8, 16, 185, 169, "", kNoTab, 0},
    {"GroupBox2", "PaintBox2", Kind::PaintBox, 20, 30, 152, 114, "", kNoTab, 0},
    {nullptr, "GroupBox6", Kind::GroupBox, 8, 304, 201, 193, " Positionierung auf Monitor ", 5, 0},
    {"GroupBox6", "Image3", Kind::Picture, 8, 16, 185, 169, "", kNoTab, 0},
    {"GroupBox6", "PaintBox1", Kind::PaintBox, 20, 30, 152, 114, "", kNoTab, 0},
    {"GroupBox6", "Label21", Kind::Label, 16, 168, 18, 13, "???", kNoTab, 0},
    {nullptr, "Memo2", Kind::Memo, 216, 400, 281, 97, "", 6, 0},
};
// clang-format on

QSlider* makeTrackBar(QWidget* parent) {
    // The range and value are not set here, only the orientation and the key behaviour.
    auto* bar = new QSlider(Qt::Vertical, parent);
    // Position 0 at the top, and the Up and Page Up keys move towards it, as the thumb does.
    bar->setInvertedAppearance(true);
    bar->setInvertedControls(true);
    bar->setTickPosition(QSlider::NoTicks);
    bar->setSingleStep(1);
    // The arrow keys move the thumb by one position, Page Up and Page Down by two.
    bar->setPageStep(2);
    return bar;
}

CaptionLabel* makeLabel(const Placement& p, QWidget* parent) {
    // The second argument is true for rows without kFixed, which are the labels that fit their
    // text instead of keeping the table's size.
    auto* label = new CaptionLabel(QString::fromUtf8(p.caption), (p.flags & kFixed) == 0, parent);
    Qt::Alignment horizontal = Qt::AlignLeft;
    // Centring is checked first, so a row with both kCentred and kRight is centred; a row with
    // neither is left-aligned.
    if ((p.flags & kCentred) != 0) {
        horizontal = Qt::AlignHCenter;
    } else if ((p.flags & kRight) != 0) {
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

// Shows kAboutText read-only. Lines longer than the memo's width, 281 pixels in the table, wrap
// instead of scrolling sideways.
QPlainTextEdit* makeMemo(QWidget* parent) {
    auto* memo = new QPlainTextEdit(QString::fromUtf8(kAboutText), parent);
    memo->setReadOnly(true);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    return memo;
}

// Builds the widget for one row as a child of parent, so Qt deletes it with the window. Captions
// are decoded from UTF-8 so that their umlauts survive. Name, geometry, enabled state and focus
// policy are applied afterwards by buildControls, not here.
QWidget* makeControl(const Placement& p, QWidget* parent) {
    const QString caption = QString::fromUtf8(p.caption);
    switch (p.kind) {
        case Kind::Picture:
            return makePicture(parent);
        case Kind::GroupBox:
            return new QGroupBox(caption, parent);
        case Kind::TrackBar:
            return makeTrackBar(parent);
        case Kind::Label:
            return makeLabel(p, parent);
        case Kind::Button:
            return new QPushButton(caption, parent);
        case Kind::CheckBox: {
            auto* box = new MouseUpCheckBox(caption, parent);
            box->setCaptionWraps((p.flags & kWraps) != 0);
            return box;
        }
        case Kind::SpinEdit:
            return new SpinEditWidget(parent);
        case Kind::Edit:
            return new QLineEdit(caption, parent);
        case Kind::PaintBox:
            return new PaintBox(parent);
        case Kind::Memo:
            return makeMemo(parent);
    }
    // Reached only if kind holds a value outside the enum, since each enumerator returns above.
    throw std::logic_error("unknown control kind");
}

// A table row paired with the widget built from it; placement points into kPlacements, which has
// static storage, so the pointer stays valid.
struct Built {
    const Placement* placement;
    QWidget* widget;
};

// The keyboard order: the window's own controls by their tab position, a group box standing
// for its controls in their tab order (a group box takes no focus itself).
std::vector<QWidget*> tabChain(const std::vector<Built>& built) {
    // Collects the rows with the given parent (nullptr: the window's own controls) that have a tab
    // position, sorted by tab.
    auto tabOrdered = [&](const char* parent) {
        std::vector<const Built*> children;
        for (const Built& b : built) {
            // Parents are compared by text, not by pointer, because a row's parent string and the
            // group box's name are separate literals and need not share an address.
            const bool sameParent = parent == nullptr
                                        ? b.placement->parent == nullptr
                                        : (b.placement->parent != nullptr &&
                                           std::string(b.placement->parent) == parent);
            if (sameParent && b.placement->tab != kNoTab) {
                children.push_back(&b);
            }
        }
        // A stable sort keeps table order among rows that share a tab value.
        std::stable_sort(children.begin(), children.end(), [](const Built* a, const Built* b) {
            return a->placement->tab < b->placement->tab;
        });
        return children;
    };
    std::vector<QWidget*> chain;
    // Example: the top level sorts to GroupBox3 (0), GroupBox4 (1), GroupBox1 (2), GroupBox5 (3),
    // GroupBox2 (4), GroupBox6 (5), Memo2 (6). GroupBox1 then adds fadingspeededit,
    // timerintervaledit, startaddressedit, AutoSaturationCheck, fadingcheck and MaxSaturation by
    // their tabs 0 to 5. GroupBox2 and GroupBox6 add nothing, as none of their controls has a tab.
    // Image1 has no tab and is skipped.
    for (const Built* top : tabOrdered(nullptr)) {
        // Only one level is expanded: the children of a group box are added as widgets, whatever
        // their kind.
        if (top->placement->kind == Kind::GroupBox) {
            for (const Built* child : tabOrdered(top->placement->name)) {
                chain.push_back(child->widget);
            }
        } else {
            chain.push_back(top->widget);
        }
    }
    return chain;
}

using ControlMap = std::map<std::string, QWidget*, std::less<>>;

// The designed font is an 8-point sans serif, 11 pixels at 96 dpi, drawn as a narrow bitmap
// face. Scalable faces of that height are wider; at 10 pixels and 95 % width, Liberation Sans
// (Arial's metrics) fits every caption into its designed label. Where another face stands in,
// it is narrowed until the captions fit, so that no label cuts its text off.
QFont captionFont(int stretch) {
    // Qt uses the first of these families that is available, so the stretch found by windowFont
    // depends on the installed faces.
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                      QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    // A pixel size, not a point size, so that the height matches the table's pixel measures.
    font.setPixelSize(10);
    font.setStretch(stretch);
    return font;
}

// True when every Label row's caption, measured in this font, is no wider than the row's width;
// labels without kFixed are measured too, and rows of other kinds always pass.
bool captionsFit(const QFont& font) {
    const QFontMetrics metrics(font);
    return std::all_of(std::begin(kPlacements), std::end(kPlacements), [&](const Placement& p) {
        return p.kind != Kind::Label ||
               metrics.horizontalAdvance(QString::fromUtf8(p.caption)) <= p.width;
    });
}

QFont windowFont() {
    constexpr int kNarrowest = 70;
    int stretch = 95;
    // Tries stretch 95, 90, 85, 80 and 75, and keeps the first whose captions fit. Once stretch
    // reaches 70 the loop ends without measuring it, so 70 is used whether or not the captions
    // fit, and at most five fonts are measured.
    while (stretch > kNarrowest && !captionsFit(captionFont(stretch))) {
        stretch -= 5;
    }
    return captionFont(stretch);
}

// Looks a control up by name and casts it with dynamic_cast. A missing name, or a widget of
// another class than T, throws logic_error naming the control, so a table edit that renames or
// retypes a row fails on the first build.
template <class T>
T* control(const ControlMap& controls, std::string_view name) {
    const auto it = controls.find(name);
    T* found = it == controls.end() ? nullptr : dynamic_cast<T*>(it->second);
    if (found == nullptr) {
        throw std::logic_error("setup window control missing: " + std::string(name));
    }
    return found;
}

}  // namespace

// Builds the rows in table order, then links the keyboard order and hands out the named controls
// in a Controls value. Every widget is a descendant of window, which owns it through Qt parenting.
Controls buildControls(QWidget& window) {
    // The font is set before the controls are made, so each control created below inherits it from
    // window.
    window.setFont(windowFont());
    std::vector<Built> built;
    ControlMap byName;
    for (const Placement& p : kPlacements) {
        // A parent row that comes later in the table, or is not in it, is not yet in byName, so
        // this lookup throws.
        QWidget* parent = p.parent == nullptr ? &window : control<QWidget>(byName, p.parent);
        QWidget* widget = makeControl(p, parent);
        // emplace leaves an existing entry alone, so a duplicate name would keep resolving to the
        // first widget made under it.
        byName.emplace(p.name, widget);
        widget->setObjectName(QString::fromLatin1(p.name));
        widget->setGeometry(p.left, p.top, p.width, p.height);
        // kDisabled leaves the saturation slider and its two labels greyed out when the window
        // opens.
        widget->setEnabled((p.flags & kDisabled) == 0);
        // Controls outside the keyboard order, such as labels and pictures, get NoFocus; group
        // boxes keep their own focus policy.
        if (p.tab == kNoTab && p.kind != Kind::GroupBox) {
            widget->setFocusPolicy(Qt::NoFocus);
        }
        built.push_back({&p, widget});
    }
    const std::vector<QWidget*> chain = tabChain(built);
    // Links each widget in the chain to the next one; with fewer than two entries nothing is
    // linked.
    for (std::size_t i = 1; i < chain.size(); ++i) {
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    }

    // Each field is looked up by name and class, so a row that is renamed or given another kind
    // throws here rather than leaving a null field.
    Controls c;
    c.Image1 = control<QLabel>(byName, "Image1");
    c.Image2 = control<QLabel>(byName, "Image2");
    c.Image3 = control<QLabel>(byName, "Image3");
    c.sliderr = control<QSlider>(byName, "sliderr");
    c.sliderg = control<QSlider>(byName, "sliderg");
    c.sliderb = control<QSlider>(byName, "sliderb");
    c.sliderbrightness = control<QSlider>(byName, "sliderbrightness");
    c.slidersaturation = control<QSlider>(byName, "slidersaturation");
    c.sliderluminance = control<QSlider>(byName, "sliderluminance");
    c.Label5 = control<CaptionLabel>(byName, "Label5");
    c.lblr = control<CaptionLabel>(byName, "lblr");
    c.lblg = control<CaptionLabel>(byName, "lblg");
    c.lblb = control<CaptionLabel>(byName, "lblb");
    c.lblbrightness = control<CaptionLabel>(byName, "lblbrightness");
    c.lblsaturation = control<CaptionLabel>(byName, "lblsaturation");
    c.lblluminance = control<CaptionLabel>(byName, "lblluminance");
    c.Button1 = control<QPushButton>(byName, "Button1");
    c.compensate43 = control<MouseUpCheckBox>(byName, "compensate43");
    c.compensate169 = control<MouseUpCheckBox>(byName, "compensate169");
    c.compensate43edit = control<SpinEditWidget>(byName, "compensate43edit");
    c.pixeloffsetedit = control<SpinEditWidget>(byName, "pixeloffsetedit");
    c.ambiareaedit = control<SpinEditWidget>(byName, "ambiareaedit");
    c.MaxSaturation = control<SpinEditWidget>(byName, "MaxSaturation");
    c.fadingspeededit = control<SpinEditWidget>(byName, "fadingspeededit");
    c.AutoSaturationCheck = control<MouseUpCheckBox>(byName, "AutoSaturationCheck");
    c.fadingcheck = control<MouseUpCheckBox>(byName, "fadingcheck");
    c.timerintervaledit = control<SpinEditWidget>(byName, "timerintervaledit");
    c.startaddressedit = control<SpinEditWidget>(byName, "startaddressedit");
    c.ipaddress = control<QLineEdit>(byName, "ipaddress");
    c.portaddress = control<QLineEdit>(byName, "portaddress");
    c.mergedcmd = control<MouseUpCheckBox>(byName, "mergedcmd");
    c.Button2 = control<QPushButton>(byName, "Button2");
    c.PaintBox1 = control<PaintBox>(byName, "PaintBox1");
    c.PaintBox2 = control<PaintBox>(byName, "PaintBox2");
    c.Label21 = control<CaptionLabel>(byName, "Label21");
    c.Memo2 = control<QPlainTextEdit>(byName, "Memo2");
    return c;
}

}  // namespace rimglow::ui
