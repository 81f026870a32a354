// Rimglow for Windows: the screen's edges and centre as room lighting, set up in one window.
#include <windows.h>
// After <windows.h>, which it needs.
#include <commctrl.h>

#include <exception>
#include <string>

#include "common/error.h"
#include "common/win32/wide_text.h"
#include "platform/factory.h"
#include "ui/win32/error_box.h"
#include "ui/win32/win32_setup_window.h"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int showCommand) {
    using namespace rimglow;

    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_BAR_CLASSES | ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);

    ui::Backends backends;
    try {
        backends.screen = platform::makeScreenSource();
        backends.idclient = platform::makeConnection();
        backends.store = platform::makeUserKeyStore();
    } catch (const std::exception& error) {
        // Without its screen, connection or store the program cannot work at all.
        const std::wstring text = toWide(reportText(error.what())).value_or(L"?");
        ::MessageBoxW(nullptr, text.c_str(), ui::win32::ErrorBox::kTitle, MB_OK | MB_ICONERROR);
        return 1;
    }

    ui::win32::Win32SetupWindow setupWindow(std::move(backends));
    setupWindow.setOnDestroyed([] { ::PostQuitMessage(0); });
    setupWindow.show(showCommand);

    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Tab and the arrow keys move between the controls as in a dialog.
        if (::IsWindow(setupWindow.window()) &&
            ::IsDialogMessageW(setupWindow.window(), &message)) {
            continue;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
