#pragma once

// What the label jobs of one line's run read once instead of for every box: the plant changes its
// layouts and station settings between runs, not between boxes.

#include "platform/variant.h"

#include <QDate>
#include <QString>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace korva {

// One label layout's row (KORVA_VEN.LAYOUT_EXP), its templates included.
struct LayoutEtiqueta {
    double id = 0;
    QString descricao;
    QString sql;
    Variant ativo;
    bool modelo = false; // NOVO_LAYOUT = 1: a ZPL template layout
    QString zpl203, zpl300, zpl600;
};

// The statement a field layout's items make over its base statement: one column per item, named for
// its register.
struct CamposLayout {
    QString sql;
    std::vector<QString> registros;   // each column's register
    std::vector<bool> colunasUnicode; // the columns of "U" items
    bool unicode = false;             // a "U" item: the label goes to the printer as text
    std::vector<std::pair<QString, QString>> valoresItens; // item texts, bound as parameters of their own
    bool completo = true; // every item's column type was known: the statement holds for any box
};

// Shared by the jobs of a run (each on its own thread); a job without a run's cache makes its own.
class CacheEtiqueta {
public:
    // The layout as first read in this cache; a layout not found is read again next time.
    std::optional<LayoutEtiqueta> layout(double id, const std::function<std::optional<LayoutEtiqueta>()>& ler);
    // A field layout's statement over a base statement as first made complete; one made without every
    // column's type (the base found no row to tell it by) is made again next time.
    CamposLayout campos(double id, const QString& sqlBase, const std::function<CamposLayout()>& gerar);
    // A value named chave (the station's printer resolution, the connection's company...) as first read.
    Variant valor(const QString& chave, const std::function<Variant()>& ler);
    // True once per layout and day: the layout's date of use is to be recorded now. marcarUso says it
    // was; a failed record is tried again by the next label.
    bool usoPendente(double id, const QDate& hoje);
    void marcarUso(double id, const QDate& hoje);

private:
    std::mutex m_;
    std::map<double, LayoutEtiqueta> layouts_;
    std::map<std::pair<double, QString>, CamposLayout> campos_;
    std::map<QString, Variant> valores_;
    std::map<double, QDate> usos_;
};

} // namespace korva
