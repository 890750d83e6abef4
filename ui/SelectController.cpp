/*
 * Builds a fixed-size window holding a single-selection table and a 确定 button, then runs it as an
 * application-modal nested event loop. The constructor installs an application-wide event filter,
 * which finish or the destructor removes. The filter acts only on this window's widgets: it turns
 * Escape into a no-choice end, repositions the window, and turns a foreign close into
 * kModalAborted. clickTable keeps the pending row in rowNumber_. finish records the single result,
 * sets ended_ so later clicks and events are ignored, and exits the loop that runModal started.
 */
#include "SelectController.h"

#include "X11Decorations.h"

#include <QApplication>
#include <QEventLoop>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

namespace zav {

SelectController::SelectController(QStringList columnArray, QList<Row> rowArray)
    : columnArray_(std::move(columnArray)), rowArray_(std::move(rowArray)) {
    init();
    selectWindowLoad();
}

SelectController::~SelectController() {
    windowWillClose();
}

void SelectController::init() {
    selectWindow_ =
        std::make_unique<QWidget>(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    selectWindow_->setWindowTitle(QStringLiteral("请选择"));
    selectWindow_->setFixedSize(kWidth, kHeight);

    selectView_ = new QWidget(selectWindow_.get());
    selectView_->setGeometry(0, 0, kWidth, kHeight);

    selectTable_ = new MyTableView(selectView_);
    selectTable_->setGeometry(10, 10, 380, 196);
    rowNumber_ = -1;

    const auto count = columnArray_.size();
    for (qsizetype i = 0; i < count; ++i) {
        // Each column gets an equal share of kTableWidth, truncated: three columns get 364 / 3 =
        // 121 pixels each. With no columns the loop body never runs, so there is no division by
        // zero.
        const int width = static_cast<int>(kTableWidth / count);
        selectTable_->addTableColumn(MyTableView::columnIdentifier(columnArray_[i], i), columnArray_[i],
                                     width);
    }
    selectTable_->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);

    selectTable_->setAlternatingRowColors(true);
    selectTable_->setShowGrid(false);
    selectTable_->setWordWrap(false);
    selectTable_->setTextElideMode(Qt::ElideRight);
    selectTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    selectTable_->setSelectionMode(QAbstractItemView::SingleSelection);
    selectTable_->setColArray(columnArray_);
    selectTable_->setRowArray(rowArray_);
    selectTable_->reloadData();
    connect(selectTable_, &MyTableView::rowClicked, this, &SelectController::clickTable);

    selectTable_->setFrameShape(QFrame::StyledPanel);
    selectTable_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    selectTable_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    confirmButton_ = new QPushButton(QStringLiteral("确定"), selectView_);
    confirmButton_->setGeometry(150, 216, 100, 45);
    // Return must not confirm: only a click on the button does.
    confirmButton_->setAutoDefault(false);
    confirmButton_->setDefault(false);
    connect(confirmButton_, &QPushButton::clicked, this, &SelectController::clickButton);

    placeAtBottomLeft();
}

void SelectController::placeAtBottomLeft() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->geometry();
    const int frameHeight = selectWindow_->frameGeometry().height();
    // QRect::bottom() is one less than top plus height, hence the +1. On a 1080-pixel-high screen
    // at y 0 with a 290-pixel frame, the window goes to y 1080 - 290 = 790, so its frame ends on
    // row 1079.
    selectWindow_->move(area.left(), area.bottom() + 1 - frameHeight);
}

bool SelectController::isAtBottomLeft() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the window counts as placed, so eventFilter stops trying to move it.
    return screen == nullptr ||
           selectWindow_->frameGeometry().bottomLeft() == screen->geometry().bottomLeft();
}

void SelectController::selectWindowLoad() {
    if (monitorInstalled_ || qApp == nullptr)
        return;
    qApp->installEventFilter(this);
    monitorInstalled_ = true;
}

void SelectController::windowWillClose() {
    if (!monitorInstalled_)
        return;
    if (qApp != nullptr)
        qApp->removeEventFilter(this);
    monitorInstalled_ = false;
}

bool SelectController::belongsToWindow(const QObject* object) const {
    if (const auto* widget = qobject_cast<const QWidget*>(object))
        return widget->window() == selectWindow_.get();
    if (const auto* window = qobject_cast<const QWindow*>(object))
        return window == selectWindow_->windowHandle();
    return false;
}

bool SelectController::eventFilter(QObject* watched, QEvent* event) {
    // Once finish has run nothing is handled, so the close that follows a choice cannot overwrite
    // the result.
    if (ended_ || !belongsToWindow(watched))
        return false;
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        processEscKeyDown();
        // Consuming Escape keeps it from reaching the table or any other handler.
        return true;
    }
    // Sent before the native window is mapped, so the window manager sees the hints from the start.
    if (watched == selectWindow_.get() && event->type() == QEvent::Show)
        requestTitleOnlyDecorations(*selectWindow_);
    // The frame's size is known only once the window is shown, and a window manager may add its title bar
    // later still: place the window again then, a few times at most so that a manager that insists wins.
    if (watched == selectWindow_.get() && (event->type() == QEvent::Show || event->type() == QEvent::Move) &&
        placements_ < kMaxPlacements && !isAtBottomLeft()) {
        // Show and Move share this counter, so at most kMaxPlacements moves are made over the
        // controller's whole life.
        ++placements_;
        placeAtBottomLeft();
    }
    // No close control, yet a window manager or the application may still close the window.
    if (event->type() == QEvent::Close && watched == selectWindow_.get())
        finish(kModalAborted);
    return false;
}

void SelectController::clickTable(qint64 row) {
    rowNumber_ = row;
}

void SelectController::processEscKeyDown() {
    rowNumber_ = -1;
    clickButton();
}

void SelectController::clickButton() {
    if (ended_)
        return;
    // finish comes before close, so the Close event that close triggers finds ended_ set and the
    // filter already removed.
    finish(rowNumber_);
    selectWindow_->close();
}

void SelectController::finish(std::int64_t code) {
    ended_ = true;
    result_ = code;
    windowWillClose();
    // If the window ends before runModal starts, there is no loop to exit; runModal then returns
    // the stored result at once.
    if (modalLoop_ != nullptr)
        modalLoop_->exit();
}

std::int64_t SelectController::runModal() {
    if (ended_)
        return result_;
    selectWindow_->setWindowModality(Qt::ApplicationModal);
    selectWindow_->show();

    QEventLoop loop;
    modalLoop_ = &loop;
    // Blocks here until finish exits the loop or something outside quits it.
    loop.exec(QEventLoop::DialogExec);
    modalLoop_ = nullptr;

    if (!ended_) {
        // The loop was stopped from outside, e.g. the application is quitting.
        finish(kModalAborted);
        selectWindow_->close();
    }
    return result_;
}

} // namespace zav
