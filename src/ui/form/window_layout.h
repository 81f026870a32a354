#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "setup/setup_values.h"
#include "ui/previews/bitmap.h"

namespace rimglow::ui {

// The setup window's layout, for every toolkit's view. The controls that hold setup values
// are placed by their rows in the setup value table (setup::kSetupValues); this table holds
// the others: pictures, group boxes, labels, buttons, paint boxes and the about text.

inline constexpr std::string_view kWindowCaption = "Rimglow-Setup";

inline constexpr Size kClientSize{800, 505};  // fixed: the user cannot resize the window

enum class ControlKind { Picture, GroupBox, Label, Button, PaintBox, Memo };

struct WindowControl {
    std::string_view name{};
    ControlKind kind{};
    setup::Placement place{};
    std::string_view caption{};  // a memo's text
    // For a label that is the caption of a control: that control, whose name for assistive
    // technology (a screen reader) the label's caption is.
    std::string_view names{};
};

// clang-format off
inline constexpr std::array kWindowControls = {
    WindowControl{"Image1", ControlKind::Picture, {"", 0, 0, 801, 105}, ""},
    WindowControl{"GroupBox3", ControlKind::GroupBox, {"", 216, 112, 281, 281, 0}, " Farbkorrektur "},
    WindowControl{"Label1", ControlKind::Label, {"GroupBox3", 3, 208, 47, 13, setup::kNoTab, setup::kFixed | setup::kCentred}, "Rot", "sliderr"},
    WindowControl{"Label2", ControlKind::Label, {"GroupBox3", 46, 208, 50, 13, setup::kNoTab, setup::kFixed | setup::kCentred}, "Grün", "sliderg"},
    WindowControl{"Label3", ControlKind::Label, {"GroupBox3", 92, 208, 50, 13, setup::kNoTab, setup::kFixed | setup::kCentred}, "Blau", "sliderb"},
    WindowControl{"Label4", ControlKind::Label, {"GroupBox3", 139, 208, 50, 13, setup::kNoTab, setup::kFixed | setup::kCentred}, "Hell.", "sliderbrightness"},
    WindowControl{"Label5", ControlKind::Label, {"GroupBox3", 185, 208, 50, 13, setup::kNoTab, setup::kFixed | setup::kCentred | setup::kDisabled}, "Sätt.", "slidersaturation"},
    WindowControl{"Label6", ControlKind::Label, {"GroupBox3", 232, 208, 46, 13, setup::kNoTab, setup::kFixed | setup::kCentred}, "Lum.", "sliderluminance"},
    WindowControl{"lblr", ControlKind::Label, {"GroupBox3", 4, 224, 46, 13, setup::kNoTab, setup::kFixed | setup::kCentred}, "100%"},
    WindowControl{"lblg", ControlKind::Label, {"GroupBox3", 46, 224, 50, 13, setup::kNoTab, setup::kFixed | setup::kCentred}, "100%"},
    WindowControl{"lblb", ControlKind::Label, {"GroupBox3", 92, 224, 50, 13, setup::kNoTab, setup::kFixed | setup::kCentred}, "100%"},
    WindowControl{"lblbrightness", ControlKind::Label, {"GroupBox3", 139, 224, 50, 13, setup::kNoTab, setup::kFixed | setup::kCentred}, "100%"},
    WindowControl{"lblsaturation", ControlKind::Label, {"GroupBox3", 185, 224, 50, 13, setup::kNoTab, setup::kFixed | setup::kCentred | setup::kDisabled}, "100%"},
    WindowControl{"lblluminance", ControlKind::Label, {"GroupBox3", 232, 224, 45, 13, setup::kNoTab, setup::kFixed | setup::kCentred}, "100%"},
    WindowControl{"Button1", ControlKind::Button, {"GroupBox3", 8, 248, 265, 25, 6}, "Regler zurücksetzen"},
    WindowControl{"GroupBox4", ControlKind::GroupBox, {"", 504, 112, 289, 145, 1}, " Positionseinstellungen und Korrekturen "},
    WindowControl{"Label9", ControlKind::Label, {"GroupBox4", 66, 60, 198, 13}, "Pixel jeweils links/rechts bzw. oben/unten", "compensate43edit"},
    WindowControl{"Label7", ControlKind::Label, {"GroupBox4", 16, 90, 196, 13, setup::kNoTab, setup::kFixed | setup::kRight}, "Genereller Pixelabstand vom Monitorrand:", "pixeloffsetedit"},
    WindowControl{"Label18", ControlKind::Label, {"GroupBox4", 268, 92, 11, 13}, "px"},
    WindowControl{"Label10", ControlKind::Label, {"GroupBox4", 16, 119, 196, 13, setup::kNoTab, setup::kFixed | setup::kRight}, "Erkennungsbereichsbreite:", "ambiareaedit"},
    WindowControl{"Label11", ControlKind::Label, {"GroupBox4", 268, 120, 11, 13}, "px"},
    WindowControl{"GroupBox1", ControlKind::GroupBox, {"", 504, 264, 289, 129, 2}, " Erkennungseinstellungen "},
    WindowControl{"Label19", ControlKind::Label, {"GroupBox1", 8, 20, 95, 13}, "Maximale Sättigung:", "MaxSaturation"},
    WindowControl{"Label20", ControlKind::Label, {"GroupBox1", 60, 40, 8, 13}, "%"},
    WindowControl{"Label8", ControlKind::Label, {"GroupBox1", 160, 20, 109, 13}, "Blenddämpfungsfaktor:", "fadingspeededit"},
    WindowControl{"Label16", ControlKind::Label, {"GroupBox1", 212, 40, 5, 13}, "x"},
    WindowControl{"Label14", ControlKind::Label, {"GroupBox1", 8, 85, 76, 13}, "Abfrageintervall:", "timerintervaledit"},
    WindowControl{"Label17", ControlKind::Label, {"GroupBox1", 60, 104, 13, 13}, "ms"},
    WindowControl{"Label15", ControlKind::Label, {"GroupBox1", 160, 85, 51, 13}, "Startkanal:", "startaddressedit"},
    WindowControl{"GroupBox5", ControlKind::GroupBox, {"", 504, 400, 289, 97, 3}, " Netzwerkeinstellungen "},
    WindowControl{"Label12", ControlKind::Label, {"GroupBox5", 8, 24, 54, 13}, "IP-Adresse:", "ipaddress"},
    WindowControl{"Label13", ControlKind::Label, {"GroupBox5", 88, 24, 22, 13}, "Port:", "portaddress"},
    WindowControl{"Button2", ControlKind::Button, {"GroupBox5", 8, 64, 273, 25, 2}, "Verbinden"},
    WindowControl{"GroupBox2", ControlKind::GroupBox, {"", 8, 112, 201, 185, 4}, " Vorschau "},
    // Each paint box lies over the picture before it, whose see-through screen it covers.
    WindowControl{"Image2", ControlKind::Picture, {"GroupBox2", 8, 16, 185, 169}, ""},
    WindowControl{"PaintBox2", ControlKind::PaintBox, {"GroupBox2", 20, 30, 152, 114}, ""},
    WindowControl{"GroupBox6", ControlKind::GroupBox, {"", 8, 304, 201, 193, 5}, " Positionierung auf Monitor "},
    WindowControl{"Image3", ControlKind::Picture, {"GroupBox6", 8, 16, 185, 169}, ""},
    WindowControl{"PaintBox1", ControlKind::PaintBox, {"GroupBox6", 20, 30, 152, 114}, ""},
    // Transparent, over the foot of the monitor picture; sizes itself to the aspect caption.
    WindowControl{"Label21", ControlKind::Label, {"GroupBox6", 16, 168, 18, 13}, "???"},
    WindowControl{"Memo2", ControlKind::Memo, {"", 216, 400, 281, 97, 6},
                  "v0.3 Beta, Build on 22.08.2010 19:20\n"
                  "\n"
                  "Rimglow-Entwickler, 2026\n"
                  "Kontakt: über die Projektdokumentation\n"
                  "\n"
                  "Rimglow-Konzepttest für VELDRIX\n"
                  "Anleitung: "},  // the guide's path follows when the program starts (guide.h)
};
// clang-format on

// A row of the window layout by its name; throws std::logic_error for an unknown name.
const WindowControl& windowControl(std::string_view name);

// One control of the setup window: a row of the window layout or of the setup value table.
struct ControlRow {
    const WindowControl* control = nullptr;        // set for the window layout's controls
    const setup::SetupValueInfo* value = nullptr;  // set for the setup values' controls

    std::string_view name() const { return control != nullptr ? control->name : value->name; }
    const setup::Placement& place() const {
        return control != nullptr ? control->place : value->place;
    }
};

// Every control in the order a view creates them: the window layout's order, and right after
// each group box the setup values' controls inside it. A parent thus always comes before its
// children, and within a group box the labels and buttons lie above the value controls (a
// slider's foot and its caption share a row, so do the merged-send box and the connect
// button).
std::vector<ControlRow> creationOrder();

// The names of the controls that take the keyboard focus, in keyboard order: the window's
// own controls by their tab position, each group box standing for its controls in their tab
// order (a group box takes no focus itself).
std::vector<std::string_view> tabOrder();

}  // namespace rimglow::ui
