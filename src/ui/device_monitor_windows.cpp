// Device changes on Windows: WM_DEVICECHANGE, received by a hidden top-level window of the
// monitor's own. Being top-level, it gets the notices the system broadcasts to every
// application (a COM port arriving or leaving, DBT_DEVNODES_CHANGED); registered for the COM
// port device interface, it also gets that interface's arrivals and removals. Any notice asks
// for a refresh: the port list is rebuilt as a whole. There are no virtual readers to watch.
// dbt.h needs the types windows.h defines, so windows.h comes first.
// clang-format off
#include <windows.h>
#include <dbt.h>
// clang-format on

#include "ui/device_monitor.h"

namespace kiren {

namespace {

// The window class of the monitors' windows; tests find the window by it.
constexpr wchar_t kWindowClass[] = L"KirenDeviceMonitor";

// GUID_DEVINTERFACE_COMPORT: the device interface of serial ports.
constexpr GUID kComPortInterface = {
    0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};

LRESULT CALLBACK MonitorWindowProc(HWND AWindow, UINT AMessage, WPARAM AWParam, LPARAM ALParam) {
  if (AMessage != WM_DEVICECHANGE)
    return ::DefWindowProcW(AWindow, AMessage, AWParam, ALParam);
  // The system's own handling first; then the refresh is posted, so that it runs after the
  // notice has returned. Queries for removal are always granted.
  ::DefWindowProcW(AWindow, AMessage, AWParam, ALParam);
  if (auto* monitor =
          reinterpret_cast<TDeviceMonitor*>(::GetWindowLongPtrW(AWindow, GWLP_USERDATA)))
    monitor->NotifyTarget();
  return TRUE;
}

bool RegisterWindowClass(HINSTANCE AInstance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = MonitorWindowProc;
  wc.hInstance = AInstance;
  wc.lpszClassName = kWindowClass;
  return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

struct TDeviceMonitor::TPlatform {
  HWND Window = nullptr;
  HDEVNOTIFY Notify = nullptr;

  ~TPlatform() {
    if (Notify)
      ::UnregisterDeviceNotification(Notify);
    if (Window) {
      ::SetWindowLongPtrW(Window, GWLP_USERDATA, 0);  // no notice reaches a monitor that is going
      ::DestroyWindow(Window);
    }
  }
};

TDeviceMonitor::TDeviceMonitor(QObject* ATarget, const QString&)
    : QObject(ATarget), FTarget(ATarget), FPlatform(std::make_unique<TPlatform>()) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  if (!RegisterWindowClass(instance))
    return;
  // WS_POPUP without WS_VISIBLE: never shown, but a top-level window, which broadcasts reach
  // (a message-only window would not get them).
  FPlatform->Window = ::CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0,
                                        nullptr, nullptr, instance, nullptr);
  if (!FPlatform->Window)
    return;
  ::SetWindowLongPtrW(FPlatform->Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = kComPortInterface;
  // Without the registration the broadcasts still arrive.
  FPlatform->Notify =
      ::RegisterDeviceNotificationW(FPlatform->Window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

TDeviceMonitor::~TDeviceMonitor() = default;

bool TDeviceMonitor::SystemNoticesActive() const {
  return FPlatform->Window != nullptr;
}

}  // namespace kiren
