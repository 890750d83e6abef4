#include "QtCertificateChooser.h"

#include "SelectController.h"

#include <QApplication>
#include <QThread>

namespace zav {

std::int64_t QtCertificateChooser::chooseRow(const std::vector<std::string>& columns,
                                             const std::vector<Row>& rows) {
    // Widgets exist only on the application's thread.
    if (qApp == nullptr || QThread::currentThread() != qApp->thread())
        return -1;

    QStringList columnArray;
    for (const auto& title : columns)
        columnArray.append(QString::fromStdString(title));
    QList<SelectController::Row> rowArray;
    for (const auto& row : rows) {
        SelectController::Row cells;
        for (const auto& [title, text] : row)
            cells.insert(QString::fromStdString(title), QString::fromStdString(text));
        rowArray.append(std::move(cells));
    }

    SelectController controller(std::move(columnArray), std::move(rowArray));
    const std::int64_t chosen = controller.runModal();
    // Callers index their candidates with the answer: anything but a shown row is no choice.
    return chosen >= 0 && chosen < static_cast<std::int64_t>(rows.size()) ? chosen : -1;
}

} // namespace zav
