// The controls of the Win32 setup window, made from the window layout and the setup value
// table (their kinds, places, captions, ranges, enabled states and keyboard order), the
// window procedures of the control classes of our own, the subclasses of the stock ones, and
// the GDI work of a paint box.
#include "ui/win32/win32_setup_window_controls.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "common/win32/wide_text.h"
#include "ui/form/guide.h"

namespace rimglow::ui::win32 {

namespace {

constexpr wchar_t kPictureClass[] = L"TImage";
constexpr wchar_t kPaintBoxClass[] = L"TPaintBox";
constexpr UINT_PTR kSubclassId = 1;

// The memo's lines end with CR LF in a Windows edit control.
std::wstring memoText(std::string_view text) {
    std::wstring lines;
    for (const wchar_t c : wide(text)) {
        if (c == L'\n') {
            lines += L'\r';
        }
        lines += c;
    }
    return lines;
}

// The folder that holds this program: where the installer put it, or the build folder.
std::filesystem::path programFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return std::filesystem::path(path).parent_path();
}

const Control* attached(HWND window) {
    return reinterpret_cast<const Control*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Spin edits: typing accepts only what the spin edit's rules accept; the mouse wheel steps.
LRESULT CALLBACK spinEditProc(HWND edit, UINT message, WPARAM w, LPARAM l, UINT_PTR /*id*/,
                              DWORD_PTR /*data*/) {
    if (message == WM_CHAR && !setup::SpinEdit::acceptsTypedChar(static_cast<char32_t>(w))) {
        return 0;  // refused without a sound
    }
    if (message == WM_MOUSEWHEEL) {
        // The parent turns the wheel into steps (away from the user: up).
        return ::SendMessageW(::GetParent(edit), message, w, reinterpret_cast<LPARAM>(edit));
    }
    return ::DefSubclassProc(edit, message, w, l);
}

// Check boxes: a mouse button released on the box runs the mouse-up handler, after the click
// has changed the box's state. The keyboard (space bar) toggles the box without it.
LRESULT CALLBACK checkBoxProc(HWND box, UINT message, WPARAM w, LPARAM l, UINT_PTR /*id*/,
                              DWORD_PTR /*data*/) {
    if (message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_MBUTTONUP) {
        const LRESULT result = ::DefSubclassProc(box, message, w, l);
        ::SendMessageW(::GetParent(box), kCheckBoxMouseUp, 0, reinterpret_cast<LPARAM>(box));
        return result;
    }
    return ::DefSubclassProc(box, message, w, l);
}

}  // namespace

std::wstring wide(std::string_view text) {
    return toWide(text).value_or(L"?");
}

std::wstring windowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// ---- Window classes of our own ----------------------------------------------------------------

void registerWindowClass(const wchar_t* name, WNDPROC procedure, HBRUSH background, HICON big,
                         HICON small) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = background;
    windowClass.hIcon = big;
    windowClass.hIconSm = small;
    windowClass.lpszClassName = name;
    ::RegisterClassExW(&windowClass);  // fails harmlessly once the class exists
}

void registerControlClasses() {
    registerWindowClass(kPictureClass, &Control::pictureProc, nullptr, nullptr, nullptr);
    registerWindowClass(kPaintBoxClass, &Control::paintBoxProc, nullptr, nullptr, nullptr);
}

LRESULT CALLBACK Control::pictureProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        const HDC dc = ::BeginPaint(window, &paint);
        RECT client;
        ::GetClientRect(window, &client);
        ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
        if (const Control* c = attached(window); c != nullptr) {
            c->pictures->draw(dc, c->picture, 0, 0, windowDpi(window));
        }
        ::EndPaint(window, &paint);
        return 0;
    }
    if (message == WM_ERASEBKGND) {
        return 1;
    }
    return ::DefWindowProcW(window, message, w, l);
}

LRESULT CALLBACK Control::paintBoxProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_PAINT) {
        // Shows the last bitmap copied in; the paint box is hidden until the first one.
        PAINTSTRUCT paint;
        const HDC dc = ::BeginPaint(window, &paint);
        if (const Control* c = attached(window); c != nullptr && c->shown_ != nullptr) {
            BITMAP info{};
            ::GetObjectW(c->shown_.get(), sizeof info, &info);
            RECT client;
            ::GetClientRect(window, &client);
            const MemoryDc memory(::CreateCompatibleDC(dc));
            const Selection selected(memory.get(), c->shown_.get());
            ::SetStretchBltMode(dc, COLORONCOLOR);
            ::StretchBlt(dc, 0, 0, client.right, client.bottom, memory.get(), 0, 0, info.bmWidth,
                         info.bmHeight, SRCCOPY);
        }
        ::EndPaint(window, &paint);
        return 0;
    }
    if (message == WM_ERASEBKGND) {
        return 1;
    }
    return ::DefWindowProcW(window, message, w, l);
}

// ---- Creation ---------------------------------------------------------------------------------

Control Control::create(const ControlRow& row, HWND parent, int id, const PictureSet& pictures) {
    Control control;
    control.name = std::string(row.name());
    control.place = row.place();
    control.value = row.value;
    control.pictures = &pictures;
    const setup::Placement& place = control.place;
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    DWORD exStyle = 0;
    if (has(place, setup::kDisabled)) {
        style |= WS_DISABLED;
    }
    if (place.tab != setup::kNoTab) {
        style |= WS_TABSTOP;
    }
    const wchar_t* windowClass = WC_STATICW;
    std::wstring text;
    if (row.control != nullptr) {
        const WindowControl& c = *row.control;
        text = wide(c.caption);
        switch (c.kind) {
            case ControlKind::Picture:
                control.kind = Kind::Picture;
                windowClass = kPictureClass;
                control.picture =
                    c.name == "Image1" ? PictureSet::Picture::Banner : PictureSet::Picture::Monitor;
                break;
            case ControlKind::GroupBox:
                control.kind = Kind::GroupBox;
                windowClass = WC_BUTTONW;
                style = (style & ~WS_TABSTOP) | BS_GROUPBOX;
                break;
            case ControlKind::Label:
                control.kind = Kind::Label;
                style |= SS_NOPREFIX;
                if (c.name == "Label21") {
                    // Transparent over the monitor picture's foot: drawn by the view.
                    style |= SS_OWNERDRAW;
                } else if (has(place, setup::kCentred)) {
                    style |= SS_CENTER;
                } else if (has(place, setup::kRight)) {
                    style |= SS_RIGHT;
                }
                break;
            case ControlKind::Button:
                control.kind = Kind::Button;
                windowClass = WC_BUTTONW;
                style |= BS_PUSHBUTTON;
                break;
            case ControlKind::PaintBox:
                control.kind = Kind::PaintBox;
                windowClass = kPaintBoxClass;
                style &= ~WS_VISIBLE;  // nothing to show before the first picture
                break;
            case ControlKind::Memo:
                control.kind = Kind::Memo;
                windowClass = WC_EDITW;
                style |= ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL;
                exStyle |= WS_EX_CLIENTEDGE;
                text = memoText(aboutText(c.caption, findGuide(programFolder())));
                break;
        }
    } else {
        const setup::SetupValueInfo& v = *row.value;
        switch (v.kind()) {
            case setup::ValueKind::TrackBar:
                control.kind = Kind::TrackBar;
                windowClass = TRACKBAR_CLASSW;
                style |= TBS_VERT | TBS_BOTH | TBS_NOTICKS;
                break;
            case setup::ValueKind::SpinEdit:
                control.kind = Kind::SpinEdit;
                windowClass = WC_EDITW;
                style |= ES_AUTOHSCROLL;
                exStyle |= WS_EX_CLIENTEDGE;
                break;
            case setup::ValueKind::CheckBox:
                control.kind = Kind::CheckBox;
                windowClass = WC_BUTTONW;
                style |= BS_AUTOCHECKBOX | (has(place, setup::kWraps) ? BS_MULTILINE : 0);
                text = wide(v.caption);
                break;
            case setup::ValueKind::EditField:
                control.kind = Kind::EditField;
                windowClass = WC_EDITW;
                style |= ES_AUTOHSCROLL;
                exStyle |= WS_EX_CLIENTEDGE;
                break;
        }
    }
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    control.window =
        ::CreateWindowExW(exStyle, windowClass, text.c_str(), style, 0, 0, 1, 1, parent,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    if (control.window == nullptr) {
        throw std::runtime_error("the control " + control.name + " cannot be created");
    }
    if (control.kind == Kind::SpinEdit) {
        // The buttons change nothing by themselves: each press reaches the view as a step for
        // the spin edit's own rules (UDN_DELTAPOS). UDS_ARROWKEYS turns the Up and Down keys
        // in the edit into steps too.
        control.upDown =
            ::CreateWindowExW(0, UPDOWN_CLASSW, L"",
                              WS_CHILD | WS_VISIBLE | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_HOTTRACK,
                              0, 0, 1, 1, parent, nullptr, instance, nullptr);
        ::SendMessageW(control.upDown, UDM_SETRANGE32, static_cast<WPARAM>(-1000), 1000);
        ::SendMessageW(control.upDown, UDM_SETPOS32, 0, 0);
    }
    return control;
}

void Control::attach() {
    if (kind == Kind::Picture || kind == Kind::PaintBox) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    if (kind == Kind::TrackBar) {
        ::SendMessageW(window, TBM_SETRANGEMIN, FALSE, value->lower);
        ::SendMessageW(window, TBM_SETRANGEMAX, FALSE, value->upper.value_or(0));
        ::SendMessageW(window, TBM_SETLINESIZE, 0, 1);
        ::SendMessageW(window, TBM_SETPAGESIZE, 0, 2);
    }
}

void Control::subclass() const {
    if (kind == Kind::SpinEdit) {
        ::SetWindowSubclass(window, &spinEditProc, kSubclassId, 0);
    } else if (kind == Kind::CheckBox) {
        ::SetWindowSubclass(window, &checkBoxProc, kSubclassId, 0);
    }
}

// ---- Fonts and labels -------------------------------------------------------------------------

GdiFont makeFont(UINT dpi) {
    return GdiFont(::CreateFontW(-::MulDiv(8, static_cast<int>(dpi), 72), 0, 0, 0, FW_NORMAL, FALSE,
                                 FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                                 L"MS Sans Serif"));
}

void fitLabel(HWND label, HFONT font) {
    const std::wstring text = windowText(label);
    SIZE extent{};
    {
        const WindowDc dc(label);
        const Selection selected(dc.get(), font);
        ::GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &extent);
    }
    RECT r;
    ::GetWindowRect(label, &r);
    ::SetWindowPos(label, nullptr, 0, 0, std::max<LONG>(extent.cx, 1), r.bottom - r.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::InvalidateRect(label, nullptr, TRUE);
}

// ---- A paint box's picture ----------------------------------------------------------------------

bool Control::copyPicture(const Bitmap& picture) {
    bool fresh = false;  // a new bitmap, holding no picture yet
    if (shown_ == nullptr || shownSize_ != picture.size()) {
        fresh = true;
        shown_.reset();
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = picture.width();
        info.bmiHeader.biHeight = -picture.height();  // rows from the top down, as the bitmap's
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        shown_.reset(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        if (shown_ == nullptr) {
            return false;
        }
        shownSize_ = picture.size();
    }
    DIBSECTION section{};
    ::GetObjectW(shown_.get(), sizeof section, &section);
    auto* bits = static_cast<std::uint8_t*>(section.dsBm.bmBits);
    const auto rowBytes = static_cast<std::size_t>(section.dsBm.bmWidthBytes);
    // The diagram is copied in four times a second, mostly the same picture: the same pixels
    // need no draw.
    bool same = !fresh;
    for (int y = 0; same && y < picture.height(); ++y) {
        same = std::memcmp(bits + static_cast<std::size_t>(y) * rowBytes, picture.row(y),
                           picture.bytesPerLine()) == 0;
    }
    if (same) {
        return false;
    }
    for (int y = 0; y < picture.height(); ++y) {
        // The bitmap's pixels are laid out as a 32-bit DIB's: B, G, R, then an unused byte.
        std::memcpy(bits + static_cast<std::size_t>(y) * rowBytes, picture.row(y),
                    picture.bytesPerLine());
    }
    ::GdiFlush();
    return true;
}

void Control::blit() const {
    {
        const WindowDc dc(window);
        RECT client;
        ::GetClientRect(window, &client);
        RECT visible;
        // Fully covered: the parts that come to light again are painted from the copy kept.
        if (::GetClipBox(dc.get(), &visible) == NULLREGION) {
            return;
        }
        const MemoryDc memory(::CreateCompatibleDC(dc.get()));
        const Selection selected(memory.get(), shown_.get());
        const int width = shownSize_.width;
        const int height = shownSize_.height;
        if (client.right == width && client.bottom == height) {
            ::BitBlt(dc.get(), 0, 0, width, height, memory.get(), 0, 0, SRCCOPY);
        } else {
            ::SetStretchBltMode(dc.get(), COLORONCOLOR);
            ::StretchBlt(dc.get(), 0, 0, client.right, client.bottom, memory.get(), 0, 0, width,
                         height, SRCCOPY);
        }
    }
    ::ValidateRect(window, nullptr);
}

}  // namespace rimglow::ui::win32
