#pragma once

#include "platform/db/query.h"

#include <QAbstractTableModel>

#include <functional>

namespace korva {

// The grid's read-only view of an opened query: reads the cells straight from the query's rows, so the
// rows exist once. The query's own cursor is left where it was.
class ModeloConsulta : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ModeloConsulta(db::Query& query, QObject* parent = nullptr);

    // Call after the query was opened, closed or reopened.
    void recarregar();
    // Runs a change of the query's rows as a reset of the model.
    void substituir(const std::function<void()>& troca);
    db::Query& query() const { return query_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The grid's text of one cell ("" outside the rows).
    QString texto(int linha, int coluna) const;

private:
    db::Query& query_;
};

} // namespace korva
