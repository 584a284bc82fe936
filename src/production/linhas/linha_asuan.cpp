/*
 * Passes the line's calls on to a CanalPLC, which does the actual reading. canal_ is set only by a
 * successful preparar; without it the calls reach no channel and proximaCaixa returns an empty
 * record.
 */
#include "linha_asuan.h"

#include "plc/canais_plc.h"

namespace korva {

// Defined here because the unique_ptr member needs CanalPLC as a complete type to destroy it.
LinhaAsuan::LinhaAsuan() = default;
LinhaAsuan::~LinhaAsuan() = default;

QString LinhaAsuan::preparar(AmbienteLinha& a) {
    auto canal = std::make_unique<CanalPLC>(a.janela);
    const QString erro = canal->preparar(a.ctx);
    // A link that failed its set-up has nothing open and reads no boxes.
    if (erro.isEmpty()) canal_ = std::move(canal);
    return erro;
}

QString LinhaAsuan::proximaCaixa(Ciclo& c) { return canal_ ? canal_->lerRegistro(c) : QString(); }

QString LinhaAsuan::aguardando() {
    if (canal_) canal_->aguardando();
    return QStringLiteral("ERP Disponível - Aguardando Retorno...");
}

QString LinhaAsuan::processando() {
    if (canal_) canal_->sincronizar();
    return QStringLiteral("Processando Retorno...");
}

void LinhaAsuan::pararAutomacao() {
    if (canal_) canal_->pararEscrevendoDSR0();
}

void LinhaAsuan::herdarDe(TipoLinha& anterior) {
    auto* outra = dynamic_cast<LinhaAsuan*>(&anterior);
    // Needs both lines prepared, so call it after this one's preparar; a line of another kind is
    // ignored.
    if (canal_ && outra && outra->canal_) canal_->herdarRegistroAnterior(outra->canal_->registroAnterior());
}

void LinhaAsuan::encerrar() {
    if (canal_) canal_->desconectar();
}

} // namespace korva
