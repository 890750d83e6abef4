/*
 * A table view that serves its own cells through a private model. MyTableModel holds a reference
 * to the view and reads the view's columns_, rowArray_ and colArray_ through friend access,
 * keeping no data of its own. addTableColumn adds a column and tells the model about it. Rows and
 * titles given to setRowArray and setColArray reach the screen only after reloadData resets the
 * model. Left clicks are reported through rowClicked.
 */
#include "MyTableView.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QMouseEvent>

namespace zav {

// The view's data source: everything it answers comes from the view's own copies.
class MyTableModel final : public QAbstractTableModel {
public:
    explicit MyTableModel(MyTableView& view) : QAbstractTableModel(&view), view_(view) {}

    // countRows also updates rowCount_ as a side effect. Rows are counted even when there are no
    // titles, but their cells are then blank.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(view_.countRows());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(view_.columns_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        // When the column names no title there is no text, which becomes an empty QVariant, so the
        // cell shows nothing.
        const auto text = view_.cellText(index.column(), index.row());
        return text ? QVariant(*text) : QVariant();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= view_.columns_.size())
            return {};
        if (role == Qt::DisplayRole)
            return view_.columns_[section].title;
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    // Only announces the column; addTableColumn has already appended it to columns_, which
    // columnCount reads.
    void insertColumn(int at) {
        beginInsertColumns({}, at, at);
        endInsertColumns();
    }
    void reset() {
        beginResetModel();
        endResetModel();
    }

private:
    MyTableView& view_;
};

// The model's parent is the view, so Qt deletes the model along with the view.
MyTableView::MyTableView(QWidget* parent) : QTableView(parent), model_(new MyTableModel(*this)) {
    setModel(model_);
    verticalHeader()->hide();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

MyTableView::~MyTableView() = default;

QString MyTableView::columnIdentifier(const QString& title, qsizetype index) {
    return title + QString::number(index);
}

void MyTableView::addTableColumn(const QString& identifier, const QString& title, int width) {
    const auto at = static_cast<int>(columns_.size());
    columns_.append({identifier, title});
    model_->insertColumn(at);
    setColumnWidth(at, width);
}

QString MyTableView::identifierOfColumn(int column) const {
    return column >= 0 && column < columns_.size() ? columns_[column].identifier : QString();
}

void MyTableView::reloadData() {
    // A reset drops the column widths; keep them across the reload.
    QList<int> widths;
    for (int i = 0; i < columns_.size(); ++i)
        widths.append(columnWidth(i));
    model_->reset();
    for (int i = 0; i < widths.size(); ++i)
        setColumnWidth(i, widths[i]);
}

qsizetype MyTableView::countRows() {
    // rowCount_ stays 0 while colArray_ is empty, but the returned count is rowArray_.size()
    // either way.
    rowCount_ = colArray_.isEmpty() ? 0 : static_cast<std::uint64_t>(rowArray_.size());
    return rowArray_.size();
}

std::optional<QString> MyTableView::cellText(int column, int row) const {
    if (colArray_.isEmpty())
        return std::nullopt;
    const QString identifier = identifierOfColumn(column);
    // A title matches when its name plus its position in colArray_ equals the column's identifier.
    // For example, with titles {Name, Size}, a column added as Size1 shows each row's Size value.
    for (qsizetype i = 0; i < colArray_.size(); ++i) {
        const QString& title = colArray_[i];
        if (columnIdentifier(title, i) != identifier)
            continue;
        // A row out of range gives an empty string rather than nothing, and QMap::value also gives
        // an empty string when the row lacks the title.
        if (row < 0 || row >= rowArray_.size())
            return QString();
        return rowArray_[row].value(title);
    }
    return std::nullopt;
}

void MyTableView::reportClick(const QMouseEvent* event) {
    // Only left-button events count; a press that hits no row sends -1.
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    emit rowClicked(index.isValid() ? index.row() : -1);
}

void MyTableView::mousePressEvent(QMouseEvent* event) {
    // The base handler runs first, so the selection is already updated when rowClicked is emitted.
    QTableView::mousePressEvent(event);
    reportClick(event);
}

// The second press of a double click arrives here instead of mousePressEvent; it is one more click.
void MyTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    reportClick(event);
}

} // namespace zav
