// rimglow_timer_floor SECONDS: a Windows program that does what the setup window's timers do
// and nothing else: a hidden window, a 10 ms timer and a 100 ms timer, for SECONDS seconds.
// scripts/measure-windows.sh runs it beside the real program as the floor of its CPU use.
#include <windows.h>

#include <cstdlib>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR commandLine, int /*show*/) {
    const int seconds = std::atoi(commandLine);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"RimglowTimerFloor";
    ::RegisterClassW(&windowClass);
    const HWND window = ::CreateWindowW(L"RimglowTimerFloor", L"", 0, 0, 0, 0, 0, nullptr, nullptr,
                                        instance, nullptr);
    ::SetTimer(window, 1, 1, nullptr);    // the fading tick: the platform's 10 ms floor
    ::SetTimer(window, 2, 100, nullptr);  // the sampling tick
    const DWORD end = ::GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    MSG message;
    while (::GetTickCount() < end && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::DispatchMessageW(&message);
    }
    return 0;
}
