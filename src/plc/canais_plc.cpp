/*
 * Sets up, writes to and shuts down the PLC link of a line. preparar reads the tag names from the
 * database and passes on to prepararComTags, which connects, opens a group and registers 34 items;
 * the handles kept per channel then lead lerCanal and escreverCanal to their item. Handshake
 * writes go through the queue pendentes_, where a refused one stays for a later send. The
 * handshake calls, SetValue and desconectar lock m_ once; the helpers they call expect it held, as
 * a thread cannot lock it twice.
 */
#include "canais_plc.h"

#include "production/ciclo/ciclo.h"
#include "production/ciclo/erros_producao.h"
#include "production/ciclo/registros_producao.h"
#include "production/monitor/consultas_janela.h"

#include "platform/db/query.h"
#include "platform/dialog_service.h"
#include "platform/logging.h"

#include <cstring>
#include <thread>

namespace korva {

namespace {

constexpr int kCanais = 34;
constexpr int kMaxNome = WT_ITEM_NAME_MAX;

// At most 100 characters, as 8-bit text.
QByteArray texto8Bits(const QString& s, int maximo = kMaxNome) {
    // Latin-1 has one byte per character, so the cut in characters is also the limit in bytes.
    return s.left(maximo).toLatin1();
}

} // namespace

CanalPLC::CanalPLC(JanelaLinha& janela) : janela_(janela) {}

CanalPLC::~CanalPLC() {
    std::lock_guard l(m_);
    desconectarSemLock();
}

// Maps a channel to its row in the handle and data arrays: 0..31 to themselves, 98 to 32 and 99 to
// 33.
int CanalPLC::indiceDoCanal(int canal) {
    if (canal >= 0 && canal <= 31) return canal;
    if (canal == kCanalDSR) return 32;
    if (canal == kCanalDTR) return 33;
    return -1;
}

std::int32_t CanalPLC::handleNoSlot(int canal, int slot) const {
    std::lock_guard l(m_);
    const int i = indiceDoCanal(canal);
    // 0 stands for no item. After a full set-up DSR has its handle in slot 0, DTR in slot 1 and
    // data item i in slot i + 2, so channel 5 has one only in slot 7.
    return i < 0 || slot < 0 || slot >= kSlots ? 0 : myitemhandle[std::size_t(i)][std::size_t(slot)];
}

void CanalPLC::log(const QString& linha) {
    janela_.monitoragem(linha);
}

namespace {

// The set-up's failure: its record on the selected line (never raised: the database may be what failed).
QString falhaDaPreparacao(int idLinha, const QString& erro) {
    try {
        GravarRegistroErroPreparacao(idLinha, erro);
    } catch (const std::exception& e) {
        qCWarning(lcPlc) << "set-up error record not written:" << e.what();
    }
    return erro;
}

} // namespace

QString avisoSemConexaoPLC(const QString& servidor) {
    // The operator reads what is wrong and what to do; the code stays for whoever looks it up.
    const QString causa =
        servidor.trimmed().isEmpty()
            ? QStringLiteral("O servidor do PLC não está parametrizado para esta estação (plc_tag_server). "
                             "Chame o responsável pela linha.")
            : QStringLiteral("Sem conexão com o PLC (servidor %1). Verifique se o PLC está ligado e na rede "
                             "e inicie a linha novamente.")
                  .arg(servidor.trimmed());
    return causa + QStringLiteral("\n\n") + erros::ERROR_9995;
}

QString CanalPLC::preparar(const ContextoLinha& ctx, const QString& pastaBiblioteca) {
    try {
        CarregarWTClient(pastaBiblioteca);
        db::Query q;
        q.setSql(consultas::Q_ParametrosPLC());
        q.setParam(QStringLiteral("codigo_empresa"),
                   ctx.linhaSelecionada.numero(QStringLiteral("CODIGO_EMPRESA")));
        q.setParam(QStringLiteral("estacao"), ctx.estacao);
        q.open();
        // This lock ends with the try block; prepararComTags takes m_ itself and would deadlock if
        // it were still held.
        std::lock_guard l(m_);
        if (!q.isEmpty()) { // no row: empty names, which the connection and registration then refuse
            TagServer = q.fieldByName(QStringLiteral("PLC_TAG_SERVER")).asString();
            TagIdent = q.fieldByName(QStringLiteral("PLC_TAG_IDENTIFICADOR")).asString();
            TagRead = q.fieldByName(QStringLiteral("PLC_TAG_READ_ITEM1")).asString();
            TagWrite = q.fieldByName(QStringLiteral("PLC_TAG_WRITE_ITEM1")).asString();
        }
    } catch (const std::exception& e) {
        qCWarning(lcPlc) << "tag client library or tag names:" << e.what();
        return falhaDaPreparacao(ctx.idLinhaSelecionada, erros::ERROR_9994);
    }
    return prepararComTags(ctx.idLinhaSelecionada, pastaBiblioteca);
}

QString CanalPLC::prepararComTags(int idLinha, const QString& pastaBiblioteca) {
    std::unique_lock l(m_);
    QtdeTagLeitura = 31;
    // Must be called with the lock held: it closes whatever is open, then unlocks so that the
    // database write does not keep another thread waiting.
    const auto falhar = [&](const QString& erro) {
        desconectarSemLock();
        l.unlock();
        return falhaDaPreparacao(idLinha, erro);
    };
    try {
        f_ = &CarregarWTClient(pastaBiblioteca);
    } catch (const std::exception& e) {
        qCWarning(lcPlc) << "tag client library:" << e.what();
        return falhar(erros::ERROR_9994);
    }
    if (!ConectarServidorOPC(TagServer)) {
        qCWarning(lcPlc) << "no connection to the PLC" << TagServer;
        // Unlocked while the operator reads the warning, so no thread waits on m_ for that long.
        // falhar unlocks too, so the lock has to be taken back before it.
        l.unlock();
        showWarning(QStringLiteral(".:: Advertência ::."), avisoSemConexaoPLC(TagServer));
        l.lock();
        return falhar(erros::ERROR_9995);
    }
    // One failed registration is enough: the rest would fail the same way.
    bool registrados = AdicionarTag(TagWrite, kCanalDSR) && AdicionarTag(TagIdent, kCanalDTR);
    for (int i = 0; registrados && i <= QtdeTagLeitura; ++i)
        registrados = AdicionarTag(TagRead + QLatin1Char('[') + QString::number(i) + QLatin1Char(']'), i);
    if (!registrados) {
        qCWarning(lcPlc) << "item not registered after" << mynumselecteditems << "registrations";
        return falhar(erros::ERROR_9996);
    }
    // DSR, DTR and data items 0..31 make 34, which is 31 + 3. This holds only if the count started
    // at 0, as desconectarSemLock leaves it.
    if (mynumselecteditems != QtdeTagLeitura + 3) return falhar(erros::ERROR_9993);
    qCInfo(lcPlc) << "PLC link ready:" << TagServer;
    janela_.estadoLigacao(ligacoes::PLC, EstadoLigacao::Ligado);
    return {};
}

bool CanalPLC::ConectarServidorOPC(const QString& servidor) {
    const QByteArray mysvrname = texto8Bits(servidor);
    const char mymachinename[1] = {0};
    myenablebuf = true;
    mybuffer = 100;
    myrate = 0;
    mydeadband = 0;
    const char mygroupname[1] = {0};
    myconnectionhandle = f_->ConnectOPC(mymachinename, mysvrname.constData(), myenablebuf ? -1 : 0);
    if (myconnectionhandle == -1) return false;
    mygrouphandle = f_->AddOPCGroup(myconnectionhandle, mygroupname, &myrate, &mydeadband);
    // A connection without a group cannot hold items: it is closed and the handle goes back to -1,
    // the mark for not connected.
    if (mygrouphandle == 0) {
        f_->DisconnectOPC(myconnectionhandle);
        myconnectionhandle = -1;
        return false;
    }
    // myitemlist has 101 places and place 0 stays unused, hence at most 100 names; the index
    // passed to the library starts at 0.
    const int n = std::min(f_->NumberOfOPCItems(myconnectionhandle), std::int32_t(100));
    for (int k = 1; k <= n; ++k) {
        char myitemname[kMaxNome + 2] = {};
        f_->GetOPCItemName(myconnectionhandle, k - 1, myitemname, kMaxNome);
        myitemlist[std::size_t(k)] =
            QString::fromLatin1(myitemname, qsizetype(strnlen(myitemname, kMaxNome)));
    }
    return true;
}

bool CanalPLC::AdicionarTag(const QString& nome, int canal) {
    const int i = indiceDoCanal(canal);
    if (i < 0 || mynumselecteditems >= kSlots) return false;
    // Counted before the library is asked, so a refused item uses up a slot too; the set-up then
    // gives up and its disconnect resets the count.
    ++mynumselecteditems;
    const QByteArray myitemname = texto8Bits(nome);
    const std::int32_t handle = f_->AddOPCItem(myconnectionhandle, mygrouphandle, myitemname.constData());
    if (handle == 0) return false;
    myitemhandle[std::size_t(i)][std::size_t(mynumselecteditems - 1)] = handle;
    return true;
}

// Writes at once without passing through pendentes_, so it can overtake handshake writes still
// queued.
bool CanalPLC::SetValue(const QString& /*tag: the channel decides*/, int canal, const QString& valor) {
    std::lock_guard l(m_);
    return escreverCanal(canal, valor);
}

bool CanalPLC::escreverCanal(int canal, const QString& valor) {
    const int i = indiceDoCanal(canal);
    if (i < 0) return true; // channels without items write nothing
    if (myconnectionhandle == -1) return false;
    WTVariant v{};
    v.vt = WT_VT_TEXT;
    // One byte less than the field holds: v starts zeroed, so the copied text still ends in a
    // zero.
    const QByteArray t = texto8Bits(valor, WT_VALUE_MAX - 1);
    std::memcpy(v.text, t.constData(), std::size_t(t.size()));
    const Handles& h = myitemhandle[std::size_t(i)];
    // After the set-up a row has one real handle and 0 in the other slots. Those are passed to the
    // library as well, so the write succeeds only if it answers WT_OK for them too.
    for (int slot = 0; slot < mynumselecteditems; ++slot) {
        // A broken link is reopened by the library on the next call: one retry rides over a drop.
        if (f_->WriteOPCItem(myconnectionhandle, mygrouphandle, h[std::size_t(slot)], &v, 0) != WT_OK &&
            f_->WriteOPCItem(myconnectionhandle, mygrouphandle, h[std::size_t(slot)], &v, 0) != WT_OK) {
            qCWarning(lcPlc) << "write refused on channel" << canal << "value" << valor;
            return false;
        }
    }
    return true;
}

// On failure valor stays untouched; an item that holds no text makes it empty. The slots are all
// read into the same dado, so the value is what stands there after the last one.
bool CanalPLC::lerCanal(int canal, QString& valor) {
    const int i = indiceDoCanal(canal);
    if (i < 0 || myconnectionhandle == -1) return false;
    WTVariant& dado = myitemdata[std::size_t(i)];
    const Handles& h = myitemhandle[std::size_t(i)];
    for (int slot = 0; slot < mynumselecteditems; ++slot) {
        std::uint64_t arquivo = 0;
        if (f_->ReadOPCItem(myconnectionhandle, mygrouphandle, h[std::size_t(slot)], &dado, &arquivo,
                            &myquality) != WT_OK &&
            f_->ReadOPCItem(myconnectionhandle, mygrouphandle, h[std::size_t(slot)], &dado, &arquivo,
                            &myquality) != WT_OK) {
            qCWarning(lcPlc) << "read failed on channel" << canal;
            return false;
        }
        f_->ConvertFileTimeToVBDate(&arquivo, &mytimestamp);
    }
    valor = dado.vt == WT_VT_TEXT
                ? QString::fromLatin1(dado.text, qsizetype(strnlen(dado.text, WT_VALUE_MAX)))
                : QString();
    return true;
}

void CanalPLC::enfileirar(int canal, const QString& valor) {
    pendentes_.push_back({canal, valor});
}

// An entry leaves the queue only once it is written, and the first refusal ends the loop. With DSR
// 0 and DTR 0 queued, a refused DSR holds DTR back, so their order is kept.
bool CanalPLC::enviarPendentes() {
    while (!pendentes_.empty()) {
        if (!escreverCanal(pendentes_.front().canal, pendentes_.front().valor)) return false;
        pendentes_.pop_front();
    }
    return true;
}

void CanalPLC::aguardando() {
    std::lock_guard l(m_);
    if (parando_ || myconnectionhandle == -1) return;
    fase_ = Fase::Pronto;
    enfileirar(kCanalDSR, QStringLiteral("1"));
    // The result can be ignored: a refused write stays queued and lerRegistro sends it before its
    // next read.
    enviarPendentes();
    log(QStringLiteral("DSR: ") + TagWrite + QStringLiteral(" = 1"));
    proximaVerificacaoDSR_ = std::chrono::steady_clock::now() + std::chrono::seconds(1);
}

void CanalPLC::sincronizar() {
    std::lock_guard l(m_);
    if (myconnectionhandle == -1) return;
    fase_ = Fase::Processando;
    enfileirar(kCanalDSR, QStringLiteral("0"));
    enviarPendentes();
    log(QStringLiteral("DSR: ") + TagWrite + QStringLiteral(" = 0"));
    enfileirar(kCanalDTR, QStringLiteral("0"));
    enviarPendentes();
    log(QStringLiteral("DTR: ") + TagRead + QStringLiteral(" = 0"));
}

void CanalPLC::pararEscrevendoDSR0() {
    // Set before waiting for the lock, so a read under way in the other thread can already see the
    // stop.
    parando_ = true;
    std::lock_guard l(m_);
    if (myconnectionhandle == -1) return;
    // A DSR 1 left over from a refused write would otherwise still go out ahead of the 0.
    std::erase_if(pendentes_,
                  [](const Escrita& e) { return e.canal == kCanalDSR && e.valor == QLatin1String("1"); });
    enfileirar(kCanalDSR, QStringLiteral("0"));
    enviarPendentes();
}

void CanalPLC::desconectar() {
    std::lock_guard l(m_);
    desconectarSemLock();
}

void CanalPLC::desconectarSemLock() {
    if (myconnectionhandle != -1 && f_) {
        if (!emFalha_) enviarPendentes(); // the last acknowledgement, if the PLC still listens
        pendentes_.clear();
        // Items go before their group and the group before the connection, the reverse of the
        // set-up.
        for (const Handles& h : myitemhandle)
            for (std::int32_t item : h)
                if (item != 0) f_->RemoveOPCItem(myconnectionhandle, mygrouphandle, item);
        f_->RemoveOPCGroup(myconnectionhandle, mygrouphandle);
        f_->DisconnectOPC(myconnectionhandle);
    }
    // Done even when nothing was open: a later call finds -1 and skips the library, and a new
    // set-up starts again at slot 0.
    myitemhandle = {};
    mynumselecteditems = 0;
    myconnectionhandle = -1;
}

QString CanalPLC::registroAnterior() const {
    std::lock_guard l(m_);
    return ultimoRegistro_;
}

// lerRegistro treats a record equal to this one as already taken, so it has to be set before the
// new link's first read.
void CanalPLC::herdarRegistroAnterior(const QString& registro) {
    std::lock_guard l(m_);
    ultimoRegistro_ = registro;
}

} // namespace korva
