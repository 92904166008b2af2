/*
 * Registers the window's refresh event type and posts one such event to the monitor's target for
 * each device notice.
 */
#include "ui/device_monitor.h"

#include <QCoreApplication>

namespace kiren {

const QEvent::Type TRefreshPortsEvent::kType =
    static_cast<QEvent::Type>(QEvent::registerEventType(QEvent::User + 1));

void TDeviceMonitor::NotifyTarget() {
  QCoreApplication::postEvent(FTarget, new TRefreshPortsEvent(1));
}

}  // namespace kiren
