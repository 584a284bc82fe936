#pragma once

#include "fila_mensagens.h"
#include "tipo_linha.h"

#include <QPointer>

#include <atomic>
#include <memory>
#include <optional>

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
    bool registroTrazPeso() const override { return false; }
    std::optional<MensagemRecebida> tomarMensagemPendente() override {
        return std::exchange(pendente_, std::nullopt);
    }
    void retomarMensagem(const MensagemRecebida& m) override { pendente_ = m; }
    void desconectar() override;

private:
    void CriaListaBalanca(AmbienteLinha& a);
    void SetarConfiguracaoLeitor();
    void SetarConfiguracaoBalancaGenerica();
    void SetarConfiguracaoBalanca();

    QString registroDoLeitor(Ciclo& c, const MensagemRecebida& pacote);

    LeituraLinha* leitura_ = nullptr;
    std::optional<MensagemRecebida> pendente_; // taken, its lookup lost the database
    Registro balancaPadrao_; // Q_Balanca's row
    QPointer<SerialPort> ComPortLeitor, ComPortBalanca;
    QPointer<PacketSplitter> DataPacketLeitor, DataPacketBalanca;
    QPointer<TcpClient> ssClientBalanca;
    QList<QPointer<QObject>> FListaDeBalanca;
    std::shared_ptr<std::atomic<bool>> ativa_ = std::make_shared<std::atomic<bool>>(false); // not stopped
};

} // namespace korva
