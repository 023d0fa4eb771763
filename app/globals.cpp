// The process-wide objects, defined in one place so that they are built in
// this order before main and destroyed in reverse order at exit. Their
// constructors only set fields: no file, device, timer or library call.
#include "base/trace.h"
#include "board/ledproc.h"
#include "board/system.h"
#include "board/workingprocedures.h"
#include "config/fbtl.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "launcher/shutdownflags.h"
#include "media/quenorctrl.h"
#include "media/shareddata.h"

CSettingInfo g_SettingInfo;
CFBTL g_cFBTLData;
CLog g_Log;
// The trace printer reads its switch from the log's state flags from here on.
[[maybe_unused]] static const bool s_traceSwitchSet = (setTraceSwitch(&g_Log.bDebugMode), true);
CSystem g_SystemFn;
// The launcher's channels read the board's shutdown flags from here on.
[[maybe_unused]] static const bool s_shutdownFlagsSet =
    (SetShutdownFlags(&g_SystemFn.bSystemReboot, &g_SystemFn.bSystemDestory), true);
CWorkingProcedures g_EmergencyWorkProc;

CQuenorCtrl g_Quenor;
CSharedData g_ShData;
LEDProc g_LEDProc;
