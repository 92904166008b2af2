// Watches for serial devices coming and going and posts a refresh request to a target object
// after every change. What the system reports changes through differs per system
// (device_monitor_<system>.cpp): udev events of the tty subsystem and the virtual readers'
// folder on Linux, WM_DEVICECHANGE on Windows.
#pragma once

#include <QEvent>
#include <QObject>
#include <QString>
#include <memory>

namespace kiren {

// The window's private "refresh the port list" request. WParam 1 asks for a refresh; other
// values are ignored by the window.
class TRefreshPortsEvent : public QEvent {
 public:
  static const QEvent::Type kType;
  explicit TRefreshPortsEvent(int AWParam = 1) : QEvent(kType), WParam(AWParam) {}
  const int WParam;
};

class TDeviceMonitor : public QObject {
  Q_OBJECT

 public:
  // Posts TRefreshPortsEvent(1) to ATarget after each change. AReadersDir: the virtual
  // readers' folder to watch (created when missing); empty watches no folder.
  TDeviceMonitor(QObject* ATarget, const QString& AReadersDir);
  ~TDeviceMonitor() override;

  // True when the system's device notices reach the monitor (false where they cannot be had,
  // e.g. without udev).
  bool SystemNoticesActive() const;

  // Posts the refresh request to the target (deferred: it runs after the notice returned).
  void NotifyTarget();

 private:
  struct TPlatform;  // the system's own watch, in device_monitor_<system>.cpp

  QObject* FTarget;
  std::unique_ptr<TPlatform> FPlatform;
};

}  // namespace kiren
