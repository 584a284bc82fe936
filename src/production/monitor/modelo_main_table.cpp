/*
 * Keeps the grid's rows in memory and serves them to the view. A query passes through lerLinhas,
 * which turns each record into a flat vector; carregar replaces the rows with the result and
 * acrescentar merges it in, both working out an error code per row that data() later turns into a
 * colour. Rows and codes are parallel vectors, so an insertion or a clearing has to touch both.
 * Rows stay in descending key order, which the merge's binary search depends on. After a load,
 * sincronizarEtiquetas evens out the label state among rows of the same entry.
 */
#include "modelo_main_table.h"

#include "production/ciclo/erros_producao.h"

#include "platform/db/query.h"
#include "platform/format.h"

#include <algorithm>

namespace korva {

namespace {
constexpr int kDescricao = 3;
constexpr int kMensagem = 10;
// Eleven columns take positions 0 to 10 of a row's vector, so the entry lands at 11, the label
// state at 12 and the key at 13, read through back(). A new column shifts these, and also the
// literal 10 used for the message if it goes in before it.
constexpr int kEntrada = 11, kSemEtiqueta = 12; // after the columns
} // namespace

const QColor ModeloMainTable::corErroGeral(255, 117, 117);
const QColor ModeloMainTable::corCaixaUtilizada(255, 255, 128);
const QColor ModeloMainTable::corSemEtiqueta(150, 190, 255);

const std::vector<ModeloMainTable::Coluna>& ModeloMainTable::colunas() {
    static const std::vector<Coluna> c = {
        {"Registro", "data_criacao", 70, false, false},     {"Serial", "id_pre_etiqueta", 55, false, false},
        {"Produto", "codigo_produto", 61, false, false},    {"Descrição", "descproduto", 203, false, false},
        {"Peso Bruto", "peso", 79, true, true},             {"Tara", "tara", 56, true, true},
        {"Peso Liquido", "peso_liquido", 79, true, true},   {"Qtd", "qtd_pecas", 49, false, true},
        {"OP", "op", 73, false, true},                      {"Número", "numero_caixa", 80, false, false},
        {"Mensagem", "mensagem", 280, false, false},
    };
    return c;
}

ModeloMainTable::ModeloMainTable(QObject* parent) : QAbstractTableModel(parent) {}

// Field positions are looked up once by name, ignoring case, and reused for every record. A field
// the query lacks keeps position -1 and yields null in each row, so the vector still has its full
// length.
std::vector<ModeloMainTable::Linha> ModeloMainTable::lerLinhas(const db::Query& q) const {
    std::vector<Linha> linhas;
    linhas.reserve(q.recordCount());
    std::vector<int> indices;
    for (const auto& c : colunas()) {
        int i = -1;
        for (int k = 0; k < q.fieldCount(); ++k)
            if (q.field(k).name().compare(QLatin1String(c.campo), Qt::CaseInsensitive) == 0) i = k;
        indices.push_back(i);
    }
    const auto indice = [&](const char* nome) {
        for (int k = 0; k < q.fieldCount(); ++k)
            if (q.field(k).name().compare(QLatin1String(nome), Qt::CaseInsensitive) == 0) return k;
        return -1;
    };
    indices.push_back(indice("id_lote_entrada"));
    indices.push_back(indice("sem_etiqueta"));
    const int chave = indice("id_producao_automatica");
    // Walking the records moves the query's cursor, hence the cast; first() rewinds it, so where
    // the caller left it does not matter.
    auto& mq = const_cast<db::Query&>(q);
    for (mq.first(); !mq.eof(); mq.next()) {
        Linha l;
        l.reserve(indices.size() + 1);
        for (int i : indices) l.push_back(i < 0 ? Variant::null() : q.field(i).value());
        l.push_back(chave < 0 ? Variant::null() : q.field(chave).value());
        linhas.push_back(std::move(l));
    }
    return linhas;
}

void ModeloMainTable::carregar(const db::Query& q, const QString& instantaneo) {
    beginResetModel();
    linhas_ = lerLinhas(q);
    codigos_.clear();
    // Starts again from zero, since another day's rows may have lower keys than those just
    // dropped.
    maiorChave_ = 0;
    instantaneo_ = instantaneo;
    for (const auto& l : linhas_) {
        codigos_.push_back(l[10].isEmptyOrNull() ? 0 : erros::codigoDaMensagem(l[10].toString()));
        maiorChave_ = std::max(maiorChave_, l.back().toDouble());
    }
    endResetModel();
}

void ModeloMainTable::acrescentar(const db::Query& q, const QString& instantaneo) {
    instantaneo_ = instantaneo;
    for (Linha& l : lerLinhas(q)) {
        const double chave = l.back().toDouble();
        // The order is descending, so the search passes over keys greater than the new one. With
        // 9, 7, 5 shown, key 6 stops at the 5 and goes in as row 2; key 7 stops on its equal and
        // is skipped, leaving the shown row as it was.
        const auto lugar = std::lower_bound(linhas_.begin(), linhas_.end(), chave,
                                            [](const Linha& a, double k) { return a.back().toDouble() > k; });
        if (lugar != linhas_.end() && lugar->back().toDouble() == chave) continue; // shown already
        const int i = int(lugar - linhas_.begin());
        beginInsertRows({}, i, i);
        // The code is taken from the message before the row is moved away below, and both vectors
        // grow before endInsertRows(), when the view may ask for the new row's colour.
        codigos_.insert(codigos_.begin() + i,
                        l[10].isEmptyOrNull() ? 0 : erros::codigoDaMensagem(l[10].toString()));
        linhas_.insert(lugar, std::move(l));
        endInsertRows();
        maiorChave_ = std::max(maiorChave_, chave);
    }
}

// Key 0 and bound "0" are what a whole-day read asks with, so a refresh for new rows made after
// this one misses nothing.
void ModeloMainTable::limpar() {
    beginResetModel();
    linhas_.clear();
    codigos_.clear();
    maiorChave_ = 0;
    instantaneo_ = QStringLiteral("0");
    endResetModel();
}

double ModeloMainTable::entrada(int linha) const {
    return linhas_[linha][kEntrada].isEmptyOrNull() ? 0 : linhas_[linha][kEntrada].toDouble();
}

bool ModeloMainTable::semEtiqueta(int linha) const {
    return !linhas_[linha][kSemEtiqueta].isEmptyOrNull() && linhas_[linha][kSemEtiqueta].toDouble() == 1;
}

std::vector<double> ModeloMainTable::entradasSemEtiqueta() const {
    std::vector<double> e;
    for (int i = 0; i < int(linhas_.size()); ++i)
        if (semEtiqueta(i) && std::find(e.begin(), e.end(), entrada(i)) == e.end()) e.push_back(entrada(i));
    return e;
}

// One flagged row is enough to flag its whole entry: with two rows of entry 50, one at 1 and one
// at 0, both end at 1. If 50 is in `etiquetadas` it leaves the list first and both end at 0. A row
// without an entry ends unflagged.
void ModeloMainTable::sincronizarEtiquetas(const std::vector<double>& etiquetadas) {
    std::vector<double> sem = entradasSemEtiqueta();
    std::erase_if(sem, [&](double e) {
        return std::find(etiquetadas.begin(), etiquetadas.end(), e) != etiquetadas.end();
    });
    for (int i = 0; i < int(linhas_.size()); ++i) {
        const bool deve = entrada(i) > 0 && std::find(sem.begin(), sem.end(), entrada(i)) != sem.end();
        if (deve == semEtiqueta(i)) continue;
        linhas_[i][kSemEtiqueta] = Variant(deve ? 1 : 0);
        // No column shows the label state, so the background is the one role to repaint; rows
        // already in the right state were skipped above.
        emit dataChanged(index(i, 0), index(i, columnCount() - 1), {Qt::BackgroundRole});
    }
}

int ModeloMainTable::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(linhas_.size()); }
int ModeloMainTable::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(colunas().size()); }

QVariant ModeloMainTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(linhas_.size())) return {};
    const Coluna& col = colunas()[index.column()];
    const Variant& v = linhas_[index.row()][index.column()];
    switch (role) {
    case Qt::DisplayRole:
        if (v.isEmptyOrNull()) return QString();
        if (col.peso) return formatFloat(QStringLiteral(",0.000;-,0.000"), v.toDouble());
        if (v.type() == Variant::Type::DateTime) return dateTimeToStr(v.toDateTime());
        return v.toString();
    case Qt::BackgroundRole: {
        const int n = codigos_[index.row()];
        // The label state is tested before the code, so a box in stock without its label keeps
        // this colour whatever its message says.
        if (semEtiqueta(index.row())) return corSemEtiqueta;
        // Its label printed since (a reprint, a resend): the failure's records no longer call for anything.
        if (n == 9992 && entrada(index.row()) > 0) return {};
        // Code 5 is left out of both ranges to get its own colour below. Code 0, a row without a
        // message, and codes above 9999 stay uncoloured; 9992 gets here when the row has no entry.
        if ((n >= 1 && n <= 4) || (n >= 6 && n <= 9999)) return corErroGeral;
        if (n == 5) return corCaixaUtilizada;
        return {};
    }
    case Qt::TextAlignmentRole:
        return col.alinharDireita ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    case Qt::ToolTipRole:
        // Description and message elide on a small screen; the whole text is a pointer away.
        if (v.isEmptyOrNull() || (index.column() != kDescricao && index.column() != kMensagem)) return {};
        return v.toString();
    default: return {};
    }
}

QVariant ModeloMainTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= int(colunas().size())) return {};
    if (role == Qt::DisplayRole) return QString::fromUtf8(colunas()[section].titulo);
    if (role == Qt::TextAlignmentRole && colunas()[section].alinharDireita)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

} // namespace korva
