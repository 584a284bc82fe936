#pragma once

#include "tipo_linha.h"

#include <QPointer>

namespace korva {

class TcpServer;

// A line whose controller connects to us: it sends each box's record (or an error report) and hears
// "200: Transação OK" or "400: " and the box's message on the connection the box came from.
class LinhaTorfresma : public TipoLinha {
public:
    QString preparar(AmbienteLinha& a) override;
    QString proximaCaixa(Ciclo& c) override;
    void responder(const TCaixa& cx) override;
    bool guardaRegistroAnterior() const override { return true; }

private:
    QPointer<TcpServer> servidor_;
};

} // namespace korva
