// Device changes on Linux: udev events of the tty subsystem (USB serial adapters plugged in or
// out), and entries of the virtual readers' folder (a simulator started or ended).
#include <libudev.h>

#include <QDir>
#include <QFileSystemWatcher>
#include <QSocketNotifier>

#include "ui/device_monitor.h"

namespace kiren {

struct TDeviceMonitor::TPlatform {
  udev* Udev = nullptr;
  udev_monitor* Monitor = nullptr;
  QSocketNotifier* Notifier = nullptr;
  QFileSystemWatcher* Watcher = nullptr;

  ~TPlatform() {
    delete Notifier;  // before the socket it watches goes
    if (Monitor)
      udev_monitor_unref(Monitor);
    if (Udev)
      udev_unref(Udev);
  }
};

TDeviceMonitor::TDeviceMonitor(QObject* ATarget, const QString& AReadersDir)
    : QObject(ATarget), FTarget(ATarget), FPlatform(std::make_unique<TPlatform>()) {
  TPlatform& p = *FPlatform;
  p.Udev = udev_new();
  if (p.Udev)
    p.Monitor = udev_monitor_new_from_netlink(p.Udev, "udev");
  if (p.Monitor &&
      (udev_monitor_filter_add_match_subsystem_devtype(p.Monitor, "tty", nullptr) < 0 ||
       udev_monitor_enable_receiving(p.Monitor) < 0)) {
    udev_monitor_unref(p.Monitor);
    p.Monitor = nullptr;
  }
  if (p.Monitor) {
    p.Notifier = new QSocketNotifier(udev_monitor_get_fd(p.Monitor), QSocketNotifier::Read, this);
    connect(p.Notifier, &QSocketNotifier::activated, this, [this] {
      // Drain the event; what changed does not matter, the port list is rebuilt as a whole.
      if (udev_device* dev = udev_monitor_receive_device(FPlatform->Monitor))
        udev_device_unref(dev);
      NotifyTarget();
    });
  }
  if (!AReadersDir.isEmpty() && QDir().mkpath(AReadersDir)) {
    p.Watcher = new QFileSystemWatcher(QStringList{AReadersDir}, this);
    connect(p.Watcher, &QFileSystemWatcher::directoryChanged, this, &TDeviceMonitor::NotifyTarget);
  }
}

TDeviceMonitor::~TDeviceMonitor() = default;

bool TDeviceMonitor::SystemNoticesActive() const {
  return FPlatform->Monitor != nullptr;
}

}  // namespace kiren
