#pragma once

#include "tipo_linha.h"

#include <memory>

namespace korva {

class CanalPLC;

// A line whose boxes come from its PLC through the tag client library, after the DSR/DTR handshake.
class LinhaAsuan : public TipoLinha {
public:
    LinhaAsuan();
    ~LinhaAsuan() override;

    QString preparar(AmbienteLinha& a) override;
    QString proximaCaixa(Ciclo& c) override;
    QString aguardando() override;
    QString processando() override;
    bool guardaRegistroAnterior() const override { return true; }
    bool renovaPeriodicamente() const override { return true; }
    void pararAutomacao() override;
    void herdarDe(TipoLinha& anterior) override;
    // The stop leaves the link to the reading thread, which lets go of it once its last box is done.
    void desconectar() override {}
    void encerrar() override;

private:
    std::unique_ptr<CanalPLC> canal_;
};

} // namespace korva
