#pragma once

// The controls of the Win32 setup window: made from the window layout and the setup value
// table, with the window classes and subclasses of our own that they need, and the copy of a
// paint box's picture. Only the setup window's own files include this.

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "setup/setup_values.h"
#include "ui/form/window_layout.h"
#include "ui/previews/bitmap.h"
#include "ui/win32/gdi_handle.h"
#include "ui/win32/pictures.h"

namespace rimglow::ui::win32 {

// Sent to the setup window by a check box when a mouse button was released on it (lParam:
// the check box), and by a spin edit for a mouse-wheel turn over it (as WM_MOUSEWHEEL).
inline constexpr UINT kCheckBoxMouseUp = WM_APP + 2;

// What the view keeps of one control. Owns the copy of a paint box's last picture, so it is
// moved, never copied; once attach() has run, the control's window refers to it and it stays
// where it is.
class Control {
  public:
    enum class Kind {
        Picture,
        GroupBox,
        Label,
        Button,
        PaintBox,
        Memo,
        TrackBar,
        SpinEdit,
        CheckBox,
        EditField
    };

    // Creates the control of one row of the creation order in `parent`, with the control id
    // `id`, in its designed state but not yet placed. Throws std::runtime_error when Windows
    // refuses a window.
    static Control create(const ControlRow& row, HWND parent, int id, const PictureSet& pictures);

    Control() = default;
    ~Control() = default;
    Control(Control&&) noexcept = default;
    Control& operator=(Control&&) noexcept = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // Ties the control's window to this object (the picture classes draw from it) and gives a
    // slider its range.
    void attach();
    // Spin edits and check boxes get the handling of typed characters, the wheel and the
    // mouse-up that the stock controls lack.
    void subclass() const;

    // Copies a picture into the paint box's bitmap; false when the bitmap already holds the
    // same pixels (or none can be made) and nothing needs drawing.
    bool copyPicture(const Bitmap& picture);
    // Copies the paint box's bitmap onto its window now, as far as it can be seen.
    void blit() const;

    std::string name;
    Kind kind{};
    setup::Placement place{};
    const setup::SetupValueInfo* value = nullptr;  // a setup value's control
    HWND window = nullptr;
    HWND upDown = nullptr;  // a spin edit's buttons
    // A picture control's picture, drawn from `pictures`.
    const PictureSet* pictures = nullptr;
    PictureSet::Picture picture{};
    ULONGLONG drawnAt = 0;  // when a paint box's picture was last drawn
    bool drawDue = false;   // a paint box's newest picture waits for the paced draw
    int wheel = 0;          // a spin edit's mouse-wheel movement not yet turned into steps

  private:
    friend void registerControlClasses();
    static LRESULT CALLBACK pictureProc(HWND window, UINT message, WPARAM w, LPARAM l);
    static LRESULT CALLBACK paintBoxProc(HWND window, UINT message, WPARAM w, LPARAM l);

    // A paint box's copy of the last bitmap shown.
    GdiBitmap shown_;
    Size shownSize_{};
};

// Registers a window class of the program (fails harmlessly once the class exists), and those
// of the controls of our own (pictures, paint boxes).
void registerWindowClass(const wchar_t* name, WNDPROC procedure, HBRUSH background, HICON big,
                         HICON small);
void registerControlClasses();

// The window font: the designed 8-point sans serif at the monitor's DPI.
GdiFont makeFont(UINT dpi);
// Fits a self-sizing label's width to its caption in `font`.
void fitLabel(HWND label, HFONT font);

// A UTF-8 text for a W function ("?" for text that is no UTF-8); a window's text.
std::wstring wide(std::string_view text);
std::wstring windowText(HWND window);
inline bool has(const setup::Placement& place, unsigned flag) {
    return (place.flags & flag) != 0;
}

}  // namespace rimglow::ui::win32
