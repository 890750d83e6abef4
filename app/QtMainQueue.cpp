#include "QtMainQueue.h"

#include <QCoreApplication>
#include <QThread>

namespace zav {

void QtMainQueue::runSync(std::function<void()> task) {
    // A blocking queued call from the main thread itself would wait forever.
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        task();
        return;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&task] { task(); }, Qt::BlockingQueuedConnection);
}

} // namespace zav
