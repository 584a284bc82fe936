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

// Shared by the jobs of a run (each on its own thread); a job without a run's cache makes its own.
class CacheEtiqueta {
public:
    // The layout as first read in this cache; a layout not found is read again next time.
    std::optional<LayoutEtiqueta> layout(double id, const std::function<std::optional<LayoutEtiqueta>()>& ler);
    // A value named chave (the station's printer resolution, the connection's company...) as first read.
    Variant valor(const QString& chave, const std::function<Variant()>& ler);
    // True once per layout and day: the layout's date of use is to be recorded now. marcarUso says it
    // was; a failed record is tried again by the next label.
    bool usoPendente(double id, const QDate& hoje);
    void marcarUso(double id, const QDate& hoje);

private:
    std::mutex m_;
    std::map<double, LayoutEtiqueta> layouts_;
    std::map<QString, Variant> valores_;
    std::map<double, QDate> usos_;
};

} // namespace korva
