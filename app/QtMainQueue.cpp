#include "QtMainQueue.h"

#include <QCoreApplication>
#include <QThread>

namespace zav {

QtMainQueue::QtMainQueue()
    : handOff_([this] {
          QMetaObject::invokeMethod(
              QCoreApplication::instance(), [this] { handOff_.drain(); }, Qt::QueuedConnection);
      }) {}

void QtMainQueue::runSync(std::function<void()> task) {
    // Waiting for the main thread from the main thread itself would never end.
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        task();
        return;
    }
    handOff_.runSync(task);
}

} // namespace zav
