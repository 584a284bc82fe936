#pragma once

#include "tipo_linha.h"

#include <optional>

namespace korva {

// A line whose controller we reach as a TCP client: it sends each box's pre-label identifier and
// weight (or "NO LEIDO"); it is never answered.
class LinhaAplipack : public TipoLinha {
public:
    QString preparar(AmbienteLinha& a) override;
    QString proximaCaixa(Ciclo& c) override;
    QString aguardando() override;
    QString processando() override { return QStringLiteral("Executando Processo..."); }
    std::optional<MensagemRecebida> tomarMensagemPendente() override;
    void retomarMensagem(const MensagemRecebida& m) override { pendente_ = m.texto; }

private:
    std::optional<QString> pendente_; // taken, its lookup lost the database
};

// The record of an Aplipack box message (not "NO LEIDO"), empty when its pre-label fails; sets the
// box's error then.
QString RegistroAplipack(Ciclo& c, const QString& mensagem);

} // namespace korva
