#pragma once

#include "platform/variant.h"

#include <QAbstractTableModel>
#include <QColor>

#include <vector>

namespace korva {
namespace db {
class Query;
}

// The day's production records shown in the monitor's grid, read-only, coloured by error code.
class ModeloMainTable : public QAbstractTableModel {
    Q_OBJECT
public:
    static const QColor corErroGeral;        // pnERROR_9999
    static const QColor corCaixaUtilizada;   // pnERROR_0005
    static const QColor corSemEtiqueta;      // a box in stock whose label did not print

    explicit ModeloMainTable(QObject* parent = nullptr);

    // Replaces every row with the query's; the query's rows are ordered by key, newest first.
    // `instantaneo` is the read bound the query was made after (consultas::InstantaneoGrade()).
    void carregar(const db::Query& q, const QString& instantaneo = QStringLiteral("0"));
    // Adds the rows not shown yet, each in its place by key (a record committed late may have a lower
    // key than rows already shown).
    void acrescentar(const db::Query& q, const QString& instantaneo = QStringLiteral("0"));
    void limpar();
    double maiorChave() const { return maiorChave_; }
    // The production record's key of a row.
    double chave(int linha) const { return linhas_[size_t(linha)].back().toDouble(); }
    // The read bound of the rows shown: what the next refresh must look past.
    const QString& instantaneo() const { return instantaneo_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    struct Coluna {
        const char* titulo;
        const char* campo;
        int largura;
        bool peso; // ",0.000;-,0.000", header right-aligned
        bool alinharDireita;
    };
    static const std::vector<Coluna>& colunas();

    // The row's production entry (0 when none) and whether its box is in stock without its label.
    double entrada(int linha) const;
    bool semEtiqueta(int linha) const;
    // The entries of the rows shown without label, each once.
    std::vector<double> entradasSemEtiqueta() const;
    // Every row of an entry shown without label takes that state (its records may come in apart), but
    // those of `etiquetadas`, whose labels printed since they were read.
    void sincronizarEtiquetas(const std::vector<double>& etiquetadas);

private:
    using Linha = std::vector<Variant>; // by column, then the entry, its label state and the key last
    std::vector<Linha> lerLinhas(const db::Query& q) const;
    std::vector<Linha> linhas_;
    std::vector<int> codigos_; // each row's error code, for its colour
    double maiorChave_ = 0;
    QString instantaneo_ = QStringLiteral("0");
};

} // namespace korva
