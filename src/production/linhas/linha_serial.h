#pragma once

#include "tipo_linha.h"

#include <QPointer>

namespace korva {

class PacketSplitter;
class SerialPort;
class TcpClient;

// Any other line: a pre-label reader on a serial port, then a weighing window on the station's
// default scale (serial or TCP).
class LinhaSerial : public TipoLinha {
public:
    QString preparar(AmbienteLinha& a) override;
    QString proximaCaixa(Ciclo& c) override;
    void desconectar() override;

private:
    void CriaListaBalanca(AmbienteLinha& a);
    void SetarConfiguracaoLeitor();
    void SetarConfiguracaoBalancaGenerica();
    void SetarConfiguracaoBalanca();

    LeituraLinha* leitura_ = nullptr;
    Registro balancaPadrao_; // Q_Balanca's row
    QPointer<SerialPort> ComPortLeitor, ComPortBalanca;
    QPointer<PacketSplitter> DataPacketLeitor, DataPacketBalanca;
    QPointer<TcpClient> ssClientBalanca;
    QList<QPointer<QObject>> FListaDeBalanca;
};

} // namespace korva
