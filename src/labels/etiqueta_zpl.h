#pragma once

#include "labels/cache_etiqueta.h"
#include "platform/variant.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace korva {

// One statement parameter of a template label.
struct TParametrosEtiqueta {
    QString nome; // matched without regard to case
    Variant valor;
    int tipoDados = 0; // field type to bind with: 1 text, 3 integer, 6 real, 11 date-time
};
using PParametrosEtiqueta = TParametrosEtiqueta*;

// The parameter values of one template label; owns its items.
class TParametrosEtiquetaList {
public:
    // Takes ownership; returns the new item's position.
    int Add(std::unique_ptr<TParametrosEtiqueta> Value);
    int Add(const QString& nome, const Variant& valor, int tipoDados);

    int Count() const { return static_cast<int>(items_.size()); }
    PParametrosEtiqueta Get(int Index) const { return items_.at(Index).get(); }
    PParametrosEtiqueta operator[](int Index) const { return Get(Index); }
    // The first item whose name equals ParamName in upper case, or null.
    PParametrosEtiqueta GetParam(const QString& ParamName) const;

    // Runs the layout's statement (or sqlFixa) with these parameters and sends one filled template of
    // the workstation's printer resolution (or resolucao) per row to porta. Raises on every failure;
    // rows before a failure stay printed and recorded. enviadas, when given, receives the number of
    // labels sent (a statement with no row sends none and still returns true).
    bool ImprimirEtiquetaZPL(const QString& porta, const QString& sqlFixa, const QString& resolucao,
                             double idLayout, int* enviadas = nullptr);
    // The same with the layout and the resolution already read: returns the number of labels sent;
    // usado runs after each one (it records the layout's use).
    int ImprimirModeloZPL(const QString& porta, const QString& sqlFixa, const QString& resolucao,
                          const LayoutEtiqueta& layout, const std::function<void()>& usado);

private:
    std::vector<std::unique_ptr<TParametrosEtiqueta>> items_;
};

// Reads a layout's row on conexao; nothing when there is none.
std::optional<LayoutEtiqueta> LerLayoutEtiqueta(double idLayout, const QString& conexao = QStringLiteral("Data_Base"));

// The printer resolution of this workstation for the company ("1", 203 dpi, when it has none).
QString ResolucaoImpressoraEstacao(const Variant& empresa);

// Checks a template layout as ImprimirEtiquetaZPL would before printing (the layout exists as a template
// layout, its statement and the template of the station's resolution, or `resolucao`, are not empty);
// raises the same message. Prints and records nothing.
void VerificarLayoutZPL(double idLayout, const QString& resolucao = {});

// Field type codes of TParametrosEtiqueta::tipoDados.
namespace tipo_dados {
inline constexpr int texto = 1;
inline constexpr int inteiro = 3;
inline constexpr int real = 6;
inline constexpr int dataHora = 11;
} // namespace tipo_dados

} // namespace korva
