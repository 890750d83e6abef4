#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <cstdint>
#include <optional>

namespace zav {

// A one-line-per-row table that serves its own rows and cells. Columns are added one by one with an
// identifier (title followed by the column's index); a cell finds its title again through that identifier.
class MyTableView : public QTableView {
    Q_OBJECT
public:
    using Row = QMap<QString, QString>;

    explicit MyTableView(QWidget* parent = nullptr);
    ~MyTableView() override;

    static QString columnIdentifier(const QString& title, qsizetype index);

    void addTableColumn(const QString& identifier, const QString& title, int width);
    QString identifierOfColumn(int column) const;

    const QList<Row>& rowArray() const { return rowArray_; }
    void setRowArray(QList<Row> rows) { rowArray_ = std::move(rows); }
    const QStringList& colArray() const { return colArray_; }
    void setColArray(QStringList titles) { colArray_ = std::move(titles); }
    // The row count last handed to the view; 0 while there are no titles.
    std::uint64_t rowCount() const { return rowCount_; }

    // Shows the current rows and titles again.
    void reloadData();

    // Text of a cell, or nothing when the column's identifier names no title.
    std::optional<QString> cellText(int column, int row) const;

signals:
    // A mouse click on the rows' area: the clicked row, or -1 below the last row.
    void rowClicked(qint64 row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    friend class MyTableModel;
    struct Column {
        QString identifier;
        QString title;
    };

    void reportClick(const QMouseEvent* event);
    qsizetype countRows();

    QList<Row> rowArray_;
    QStringList colArray_;
    QList<Column> columns_;
    std::uint64_t rowCount_ = 0;
    class MyTableModel* model_;
};

} // namespace zav
