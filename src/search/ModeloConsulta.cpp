/*
 * Serves a table view directly from a query that stays owned elsewhere. Counts, titles and cells
 * are taken from the query at each request, and a closed query appears as an empty table. Reading
 * a cell moves the query's single cursor to the row and back again. Rows must therefore change
 * inside substituir, or be followed by recarregar, or views keep counts and indexes of the old
 * rows.
 */
#include "ModeloConsulta.h"

namespace korva {

namespace {

// Moves the query's cursor for one read and puts it back.
class CursorEm {
public:
    CursorEm(db::Query& q, int linha) : q_(q), antes_(q.recNo()) { q_.moveTo(linha); }
    // Runs on exceptions too, so a failed read also leaves the cursor where it was.
    ~CursorEm() { q_.moveTo(antes_); }
    CursorEm(const CursorEm&) = delete;
    CursorEm& operator=(const CursorEm&) = delete;

private:
    db::Query& q_;
    int antes_;
};

} // namespace

ModeloConsulta::ModeloConsulta(db::Query& query, QObject* parent) : QAbstractTableModel(parent), query_(query) {}

void ModeloConsulta::recarregar() {
    beginResetModel();
    endResetModel();
}

void ModeloConsulta::substituir(const std::function<void()>& troca) {
    beginResetModel();
    try {
        // Both ways out must end the reset: a view left between begin and end would not reload.
        troca();
    } catch (...) {
        endResetModel();
        throw;
    }
    endResetModel();
}

int ModeloConsulta::rowCount(const QModelIndex& parent) const {
    // A flat table: cells have no children.
    return parent.isValid() || !query_.active() ? 0 : query_.recordCount();
}

int ModeloConsulta::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !query_.active() ? 0 : query_.fieldCount();
}

QString ModeloConsulta::texto(int linha, int coluna) const {
    if (!query_.active() || linha < 0 || linha >= query_.recordCount() || coluna < 0 ||
        coluna >= query_.fieldCount())
        return {};
    CursorEm cursor(query_, linha);
    const db::Field f = query_.field(coluna);
    try {
        return f.asString();
    } catch (const std::exception&) {
        // A value the conversions cannot read is shown as the server sent it.
        return QString::fromUtf8(f.asBytes());
    }
}

QVariant ModeloConsulta::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    return texto(index.row(), index.column());
}

QVariant ModeloConsulta::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // Row titles count from 1.
    if (orientation == Qt::Vertical) return section + 1;
    if (!query_.active() || section < 0 || section >= query_.fieldCount()) return {};
    return query_.fieldNames()[section];
}

} // namespace korva
