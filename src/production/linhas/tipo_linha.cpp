/*
 * Decides which maker a line runs as, builds the matching kind, and closes and releases the
 * devices that kind registered. fornecedorDaLinha writes its choice into the context, while
 * criarTipoLinha only maps a maker to a class. Registered devices are held as QPointers, so one
 * already destroyed reads as null.
 */
#include "tipo_linha.h"

#include "linha_aplipack.h"
#include "linha_asuan.h"
#include "linha_serial.h"
#include "linha_torfresma.h"

#include "weighing/dispositivos.h"

namespace korva {

QString TipoLinha::aguardando() { return QStringLiteral("ERP Disponível - Aguardando..."); }

QString TipoLinha::processando() { return QStringLiteral("Lendo Peso..."); }

void TipoLinha::desconectar() {
    for (const auto& d : dispositivos_) FecharDispositivo(d);
}

// deleteLater leaves each deletion to the device's own thread, so the reading thread may call
// this.
void TipoLinha::liberar() {
    for (const auto& d : dispositivos_)
        if (d) d->deleteLater();
}

std::unique_ptr<TipoLinha> criarTipoLinha(Fornecedor fornecedor) {
    switch (fornecedor) {
    case Fornecedor::Asuan: return std::make_unique<LinhaAsuan>();
    case Fornecedor::Aplipack: return std::make_unique<LinhaAplipack>();
    case Fornecedor::Torfresma: return std::make_unique<LinhaTorfresma>();
    case Fornecedor::Serial: break;
    }
    return std::make_unique<LinhaSerial>();
}

Fornecedor fornecedorDaLinha(ContextoLinha& ctx) {
    ctx.fornecedor = fornecedorDe(ctx.vEsteira);
    // Asuan returns before the "TODAS" substitution, so its vEsteira is never replaced.
    if (ctx.fornecedor == Fornecedor::Asuan) return ctx.fornecedor;
    const bool todas = ctx.linhaSelecionada.texto(QStringLiteral("DESCRICAO")) == QLatin1String("TODAS");
    if (todas && !ctx.todasAplipack.vazio())
        ctx.vEsteira = QStringLiteral("Aplipack");
    else if (todas && !ctx.todasTorfresma.vazio())
        ctx.vEsteira = QStringLiteral("Torfresma");
    // Worked out again because vEsteira may have just changed: with both rows present, "TODAS"
    // gives Aplipack.
    ctx.fornecedor = fornecedorDe(ctx.vEsteira);
    return ctx.fornecedor;
}

} // namespace korva
