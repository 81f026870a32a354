#pragma once

// Numbers of the Windows program's resources, shared by the resource script and the code.
#define RIMGLOW_ICON_BULB 1
#define RIMGLOW_BITMAP_BANNER 101
#define RIMGLOW_BITMAP_SPLASH 102
#define RIMGLOW_BITMAP_MONITOR 103
