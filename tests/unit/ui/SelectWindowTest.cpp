/*
 * Tests the certificate selection window built by SelectController: its fixed layout and texts,
 * the column widths for one to three columns, which row runModal returns after scripted mouse and
 * key actions, that Escape is swallowed only inside the window, that long subjects stay on one
 * elided line, and that QtCertificateChooser builds a new window for each chooseRow call. Actions
 * for a modal window are queued with a zero-delay timer before runModal starts, so they run inside
 * its event loop. shownSelectWindow finds the window by its title among the top-level widgets.
 */
#include "QtCertificateChooser.h"
#include "SelectController.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>

using zav::MyTableView;
using zav::SelectController;

namespace {

// Column title and row key at once; identifierOfColumn appends the column index to it, giving the
// title followed by 0 for the first column.
const QString kTitle = QStringLiteral("证书DN");

// Builds one single-column row per subject, each a map from kTitle to that subject.
QList<SelectController::Row> subjectRows(const QStringList& subjects) {
    QList<SelectController::Row> rows;
    for (const auto& subject : subjects)
        rows.append({{kTitle, subject}});
    return rows;
}

// The centre of the row's first cell in viewport coordinates, where the mouse clicks land.
QPoint rowCentre(const MyTableView* table, int row) {
    return table->visualRect(table->model()->index(row, 0)).center();
}

// Counts the key presses that reach a widget, i.e. that no one swallowed before it.
class KeyCounter final : public QObject {
public:
    int presses = 0;
    // Returns false, so every event still reaches the widget; the counter sees only presses that
    // were not swallowed before this filter.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress)
            ++presses;
        return false;
    }
};

// Plays the steps once the modal loop runs; each step is one user action.
void playWhenShown(std::function<void()> steps) {
    // A zero-delay single-shot fires once the event loop runs, so steps queued before runModal
    // execute inside its modal loop.
    QTimer::singleShot(0, qApp, std::move(steps));
}

// Returns the first visible top-level widget with the selection window's title, or nullptr once no
// such window is shown.
QWidget* shownSelectWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle() == QStringLiteral("请选择"))
            return widget;
    return nullptr;
}

} // namespace

class SelectWindowTest : public QObject {
    Q_OBJECT
private slots:
    void layoutAndTexts();
    void columnWidths_data();
    void columnWidths();
    void choice_data();
    void choice();
    void escapeIsSwallowedOnlyInItsWindow();
    void longSubjectStaysOnOneLine();
    void chooserBuildsAFreshWindowPerChoice();
};

void SelectWindowTest::layoutAndTexts() {
    SelectController controller({kTitle}, subjectRows({"CN=A", "CN=B"}));
    QWidget* window = controller.selectWindow();
    MyTableView* table = controller.selectTable();
    QPushButton* button = controller.confirmButton();

    QVERIFY(!window->isVisible());
    QCOMPARE(controller.rowNumber(), -1);
    QCOMPARE(window->windowTitle(), QStringLiteral("请选择"));
    // Equal minimum and maximum sizes make the window fixed at 400 by 261.
    QCOMPARE(window->size(), QSize(400, 261));
    QCOMPARE(window->minimumSize(), window->maximumSize());
    const Qt::WindowFlags flags = window->windowFlags();
    QVERIFY(flags.testFlag(Qt::Window) && flags.testFlag(Qt::WindowTitleHint) &&
            flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(!flags.testAnyFlags(Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                                Qt::WindowMaximizeButtonHint | Qt::WindowStaysOnTopHint));

    // A 10-pixel margin surrounds the table (10 + 380 + 10 = 400); the button starts 10 pixels
    // below it (10 + 196 + 10 = 216), is centred (150 + 100 + 150 = 400) and ends at the window's
    // bottom (216 + 45 = 261).
    QCOMPARE(table->geometry(), QRect(10, 10, 380, 196));
    QCOMPARE(button->text(), QStringLiteral("确定"));
    QCOMPARE(button->geometry(), QRect(150, 216, 100, 45));
    QVERIFY(!button->isDefault() && !button->autoDefault());

    QCOMPARE(table->model()->columnCount(), 1);
    QCOMPARE(table->model()->headerData(0, Qt::Horizontal).toString(), kTitle);
    QCOMPARE(table->horizontalHeader()->defaultAlignment(), Qt::AlignCenter);
    QCOMPARE(table->identifierOfColumn(0), QStringLiteral("证书DN0"));
    QCOMPARE(table->model()->rowCount(), 2);
    QCOMPARE(table->model()->index(0, 0).data().toString(), QStringLiteral("CN=A"));
    QCOMPARE(table->model()->index(1, 0).data().toString(), QStringLiteral("CN=B"));
    QCOMPARE(table->rowCount(), 2u);
    QVERIFY(table->alternatingRowColors());
    QVERIFY(!table->showGrid());
    QVERIFY(!(table->model()->flags(table->model()->index(0, 0)) & Qt::ItemIsEditable));

    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Once shown, the window's frame sits in the bottom-left corner of the primary screen.
    QCOMPARE(window->frameGeometry().bottomLeft(), screen.bottomLeft());
    window->hide();
}

// Each width is the one-column width of 364 split with integer division: 364 / 2 = 182 and 364 / 3
// = 121.
void SelectWindowTest::columnWidths_data() {
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<int>("width");
    QTest::newRow("one") << QStringList{kTitle} << 364;
    QTest::newRow("two") << QStringList{"甲", "乙"} << 182;
    QTest::newRow("three") << QStringList{"甲", "乙", "丙"} << 121;
}

// Each cell holds its column title plus "-cell", so the test can check that every cell lands under
// its own header.
void SelectWindowTest::columnWidths() {
    QFETCH(QStringList, titles);
    QFETCH(int, width);
    SelectController::Row row;
    for (const auto& title : titles)
        row.insert(title, title + "-cell");
    SelectController controller(titles, {row});
    MyTableView* table = controller.selectTable();

    QCOMPARE(table->model()->columnCount(), titles.size());
    for (int i = 0; i < titles.size(); ++i) {
        QCOMPARE(table->columnWidth(i), width);
        QCOMPARE(table->identifierOfColumn(i), titles[i] + QString::number(i));
        QCOMPARE(table->model()->headerData(i, Qt::Horizontal).toString(), titles[i]);
        QCOMPARE(table->model()->index(0, i).data().toString(), titles[i] + "-cell");
    }
}

// Steps: "click N" (mouse on row N), "below" (mouse under the last row), "double N", "down" (arrow key in
// the table), "ok" (确定), "esc" (Escape in the window).
void SelectWindowTest::choice_data() {
    // A result of -1 means no row was chosen.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<qint64>("result");
    QTest::newRow("click row 1, ok") << QStringList{"click 1", "ok"} << qint64(1);
    QTest::newRow("ok without a click") << QStringList{"ok"} << qint64(-1);
    QTest::newRow("click row 0, escape") << QStringList{"click 0", "esc"} << qint64(-1);
    // A click below the last row clears the pending choice, so confirming afterwards returns -1.
    QTest::newRow("click row 1, below the rows, ok") << QStringList{"click 1", "below", "ok"} << qint64(-1);
    // Arrow keys move the selection but do not set a pending row, so confirming after them returns
    // -1.
    QTest::newRow("keyboard selection, ok") << QStringList{"down", "down", "ok"} << qint64(-1);
    QTest::newRow("click row 0, keyboard move, ok") << QStringList{"click 0", "down", "ok"} << qint64(0);
    QTest::newRow("click row 0, then row 2, ok") << QStringList{"click 0", "click 2", "ok"} << qint64(2);
    // A double click only selects the row; the window stays open until 确定 confirms row 1.
    QTest::newRow("double click row 1 does not confirm") << QStringList{"double 1", "ok"} << qint64(1);
}

void SelectWindowTest::choice() {
    QFETCH(QStringList, steps);
    QFETCH(qint64, result);
    SelectController controller({kTitle}, subjectRows({"CN=A", "CN=B", "CN=C"}));
    MyTableView* table = controller.selectTable();
    QWidget* viewport = table->viewport();

    int stepsWhileOpen = 0;
    int keyboardSelectedRow = -1;
    // Each step first checks that the window is still open, so stepsWhileOpen equals the number of
    // steps only if no step before the last one closed it.
    playWhenShown([&] {
        for (const QString& step : steps) {
            if (!controller.selectWindow()->isVisible())
                return;
            ++stepsWhileOpen;
            const QStringList parts = step.split(' ');
            if (parts[0] == "click") {
                QTest::mouseClick(viewport, Qt::LeftButton, {}, rowCentre(table, parts[1].toInt()));
            } else if (parts[0] == "double") {
                QTest::mouseDClick(viewport, Qt::LeftButton, {}, rowCentre(table, parts[1].toInt()));
            } else if (parts[0] == "below") {
                // Row 2 is the last of the three rows; the click goes 20 pixels under its bottom
                // edge, into empty viewport space.
                const QRect last = table->visualRect(table->model()->index(2, 0));
                QTest::mouseClick(viewport, Qt::LeftButton, {},
                                  QPoint(last.center().x(), last.bottom() + 20));
            } else if (parts[0] == "down") {
                QTest::keyClick(table, Qt::Key_Down);
                // Records the current row after the arrow key to prove the keyboard really moved,
                // even when the result stays -1.
                keyboardSelectedRow = table->currentIndex().row();
            } else if (parts[0] == "ok") {
                QTest::mouseClick(controller.confirmButton(), Qt::LeftButton);
            } else if (parts[0] == "esc") {
                QTest::keyClick(table, Qt::Key_Escape);
            }
        }
    });
    // Blocks until the window closes and returns the confirmed row, or -1.
    const std::int64_t chosen = controller.runModal();

    QCOMPARE(stepsWhileOpen, steps.size());
    QCOMPARE(chosen, result);
    QVERIFY(!controller.selectWindow()->isVisible());
    if (steps.contains("down"))
        QVERIFY2(keyboardSelectedRow >= 0, "the arrow key should have moved the selection");
}

// The other line edit is a separate top-level widget: Escape sent to it arrives there (one press)
// and leaves the window open with row 1 pending, while Escape sent to the table never reaches the
// table's filter yet still closes the window with -1.
void SelectWindowTest::escapeIsSwallowedOnlyInItsWindow() {
    QLineEdit other;
    other.show();
    KeyCounter otherKeys;
    other.installEventFilter(&otherKeys);

    SelectController controller({kTitle}, subjectRows({"CN=A", "CN=B"}));
    MyTableView* table = controller.selectTable();
    KeyCounter tableKeys;
    table->installEventFilter(&tableKeys);

    bool openAfterOtherEscape = false;
    // -2 differs from -1 and from every row number, so the later comparison also proves the queued
    // steps ran.
    qint64 pendingAfterOtherEscape = -2;
    playWhenShown([&] {
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowCentre(table, 1));
        QTest::keyClick(&other, Qt::Key_Escape);
        openAfterOtherEscape = controller.selectWindow()->isVisible();
        pendingAfterOtherEscape = controller.rowNumber();
        QTest::keyClick(table, Qt::Key_Escape);
    });
    const std::int64_t chosen = controller.runModal();

    QCOMPARE(otherKeys.presses, 1);
    QVERIFY(openAfterOtherEscape);
    QCOMPARE(pendingAfterOtherEscape, qint64(1));
    QCOMPARE(tableKeys.presses, 0);
    QCOMPARE(chosen, qint64(-1));

    // Once the window has closed, Escape belongs to the application again.
    QTest::keyClick(&other, Qt::Key_Escape);
    QCOMPARE(otherKeys.presses, 2);
}

// The subject is wider than the column, so the test can check that it is cut with a trailing
// ellipsis instead of wrapped onto more lines.
void SelectWindowTest::longSubjectStaysOnOneLine() {
    const QString subject = QString("CN=张三丰@0102030405060708@ZHLB-网上银行个人证书-签名,OU=个人客户部,") +
                            "OU=北京市分行营业部,O=示例商业银行股份有限公司,L=北京市,ST=北京市,C=CN";
    SelectController controller({kTitle}, subjectRows({subject, "CN=B"}));
    MyTableView* table = controller.selectTable();
    controller.selectWindow()->show();
    QVERIFY(QTest::qWaitForWindowExposed(controller.selectWindow()));

    const QFontMetrics metrics(table->font());
    QVERIFY(metrics.horizontalAdvance(subject) > table->columnWidth(0));
    QVERIFY(!table->wordWrap());
    QCOMPARE(table->textElideMode(), Qt::ElideRight);
    // The long text does not grow its row: every row keeps the default height of one line.
    QCOMPARE(table->rowHeight(0), table->verticalHeader()->defaultSectionSize());
    QCOMPARE(table->rowHeight(0), table->rowHeight(1));
    // The whole text stays in the model: only its display is cut.
    QCOMPARE(table->model()->index(0, 0).data().toString(), subject);
    controller.selectWindow()->hide();
}

// Each chooseRow call must show a new window: the first call confirms row 1, and the second clicks
// row 1 but closes the window without confirming, so it returns -1.
void SelectWindowTest::chooserBuildsAFreshWindowPerChoice() {
    zav::QtCertificateChooser chooser;
    const std::vector<std::string> columns{kTitle.toStdString()};
    const std::vector<zav::CertificateChooser::Row> rows{{{columns[0], "CN=A"}}, {{columns[0], "CN=B"}}};

    // Each answer: pick row 1 and confirm, or close the window some other way.
    const auto answer = [](bool confirm) {
        playWhenShown([confirm] {
            QWidget* window = shownSelectWindow();
            // With no window shown, the queued steps do nothing.
            if (window == nullptr)
                return;
            auto* table = window->findChild<MyTableView*>();
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowCentre(table, 1));
            if (confirm)
                QTest::mouseClick(window->findChild<QPushButton*>(), Qt::LeftButton);
            else
                window->close();
        });
    };

    answer(true);
    QCOMPARE(chooser.chooseRow(columns, rows), 1);
    QCOMPARE(shownSelectWindow(), nullptr);

    // A pending row from the last choice is not carried over, and a window closed another way is no choice.
    answer(false);
    QCOMPARE(chooser.chooseRow(columns, rows), -1);
    QCOMPARE(shownSelectWindow(), nullptr);
}

// Creates the application object and runs every private slot as a test.
QTEST_MAIN(SelectWindowTest)
#include "SelectWindowTest.moc"
