#pragma once

#include "MyTableView.h"

#include <QObject>
#include <QStringList>
#include <cstdint>
#include <memory>

class QEventLoop;
class QPushButton;
class QWidget;

namespace zav {

// Builds the window "请选择" for one choice among rows of a table and runs it application-modal.
// A controller serves one choice; build a new one for the next.
class SelectController final : public QObject {
    Q_OBJECT
public:
    using Row = MyTableView::Row;

    // The modal run ended without 确定 or Escape (the window closed by other means, the application
    // quitting).
    static constexpr std::int64_t kModalAborted = -2;

    static constexpr int kWidth = 400;
    static constexpr int kHeight = 261;
    static constexpr int kTableWidth = 364;

    // Builds the window (still hidden) and starts watching for Escape.
    SelectController(QStringList columnArray, QList<Row> rowArray);
    ~SelectController() override;

    // Shows the window and blocks until it ends: the row pending when 确定 was pressed, -1 for none or
    // Escape, kModalAborted otherwise.
    std::int64_t runModal();

    const QStringList& columnArray() const { return columnArray_; }
    const QList<Row>& rowArray() const { return rowArray_; }
    QWidget* selectWindow() const { return selectWindow_.get(); }
    QWidget* selectView() const { return selectView_; }
    // Qt's table view is its own scroll view: the table and its container are one widget.
    MyTableView* selectTable() const { return selectTable_; }
    QPushButton* confirmButton() const { return confirmButton_; }
    std::int64_t rowNumber() const { return rowNumber_; }

public slots:
    void clickButton();
    void clickTable(qint64 row);
    void processEscKeyDown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void init();
    void selectWindowLoad();
    void windowWillClose();
    void placeAtBottomLeft();
    bool isAtBottomLeft() const;
    bool belongsToWindow(const QObject* object) const;
    void finish(std::int64_t code);

    QStringList columnArray_;
    QList<Row> rowArray_;
    std::unique_ptr<QWidget> selectWindow_;
    QWidget* selectView_ = nullptr;
    MyTableView* selectTable_ = nullptr;
    QPushButton* confirmButton_ = nullptr;
    std::int64_t rowNumber_ = -1;
    static constexpr int kMaxPlacements = 4;
    int placements_ = 0;
    bool monitorInstalled_ = false;
    bool ended_ = false;
    std::int64_t result_ = kModalAborted;
    QEventLoop* modalLoop_ = nullptr;
};

} // namespace zav
