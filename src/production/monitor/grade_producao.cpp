#include "grade_producao.h"

#include "consultas_janela.h"
#include "controles_monitor.h"
#include "dia_producao.h"
#include "modelo_main_table.h"
#include "production/ciclo/ordem_produto.h"

#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/logging.h"

#include <QPointer>
#include <QTimer>

namespace korva {

namespace {
constexpr int kNovoDiaMaximoMs = 5 * 60 * 1000; // a changed day start is noticed within this, boxes or not
constexpr int kFolgaNovoDiaMs = 1000;
enum { kNada, kNovos, kDia };
} // namespace

struct GradeProducao::Leitura {
    // Asked
    QDate dia; // invalid: no date, no rows
    Variant linha, empresa;
    bool soNovos = false;
    bool seguir = false; // move on to the plant's current production day if it is a later one
    double desde = 0;
    QString instantaneo;
    std::vector<double> semEtiqueta; // entries shown without their label
    // Read
    QDate diaLido, diaAtual;
    std::shared_ptr<db::Query> registros;
    std::vector<double> etiquetadas; // of semEtiqueta, those whose label printed meanwhile
    QString instantaneoNovo;
    qint64 msAteProximoDia = 0;
    std::exception_ptr erro;
};

GradeProducao::GradeProducao(ModeloMainTable* modelo, EditorData* data, QObject* parent)
    : QObject(parent), modelo_(modelo), data_(data), virada_(new QTimer(this)) {
    leitor_.setMaxThreadCount(1);
    virada_->setSingleShot(true);
    connect(virada_, &QTimer::timeout, this, [this] { atualizar(true); });
}

GradeProducao::~GradeProducao() {
    esperar();
}

void GradeProducao::esperar() {
    leitor_.waitForDone();
}

void GradeProducao::definirRodando(bool rodando, const QString& horaInicioDia) {
    rodando_ = rodando;
    if (!rodando) return virada_->stop();
    // No read here: a start must not be the first to meet a database that went away.
    const DateTime agora = DateTime::now();
    const QString hora = agora.toQDateTime().toString(QStringLiteral("HH:mm"));
    virada_->start(int(std::min<qint64>(msAteProximoDia(agora, hora, horaInicioDia) + kFolgaNovoDiaMs, kNovoDiaMaximoMs)));
}

void GradeProducao::atualizar(bool soNovos) {
    if (emCurso_) {
        pendente_ = std::max(pendente_, soNovos ? int(kNovos) : int(kDia));
        return;
    }
    iniciar(soNovos);
}

void GradeProducao::iniciar(bool soNovos) {
    markTime("grid-refresh");
    auto l = std::make_shared<Leitura>();
    l->dia = data_->vazia() ? QDate() : data_->date();
    l->linha = linhaAtual ? linhaAtual() : Variant(0);
    l->empresa = empresaAtual ? empresaAtual() : Variant();
    l->soNovos = soNovos;
    // A day the operator chose is kept; the day that was current is followed into the next.
    l->seguir = rodando_ && l->dia.isValid() && l->dia == diaAtual_;
    l->desde = soNovos ? modelo_->maiorChave() : 0.0;
    l->instantaneo = soNovos ? modelo_->instantaneo() : QStringLiteral("0");
    l->semEtiqueta = modelo_->entradasSemEtiqueta();
    emCurso_ = true;
    leitor_.start([this, l] {
        ler(*l);
        QMetaObject::invokeMethod(
            this, [this, l] { concluir(l); }, Qt::QueuedConnection);
    });
}

void GradeProducao::lerRegistro(double chave, QObject* alvo,
                                std::function<void(const RegistroCaixa&)> entregar) {
    leitor_.start([this, chave, alvo = QPointer<QObject>(alvo), entregar = std::move(entregar)] {
        RegistroCaixa r;
        try {
            db::Query q;
            q.setSql(consultas::RegistroDaCaixa());
            q.setParam(QStringLiteral("id_producao_automatica"), chave);
            q.open();
            r.lido = true;
            if (!q.isEmpty()) {
                r.texto = q.fieldByName(QStringLiteral("STRING_PLC")).asString();
                r.linha = q.fieldByName(QStringLiteral("LINHA")).asString();
            }
        } catch (const std::exception& e) {
            qCWarning(lcCycle) << "box record not read:" << e.what();
        }
        QMetaObject::invokeMethod(
            this,
            [alvo, entregar, r] {
                if (alvo) entregar(r);
            },
            Qt::QueuedConnection);
    });
}

void GradeProducao::ler(Leitura& l) {
    try {
        // Read before the records, so the next refresh also finds what was still uncommitted now.
        db::Query relogio;
        relogio.setSql(consultas::InstantaneoGrade());
        relogio.setParam(QStringLiteral("codigo_empresa"), l.empresa);
        relogio.open();
        l.instantaneoNovo = relogio.fieldByName(QStringLiteral("INSTANTANEO")).asString();
        const DateTime agora = relogio.fieldByName(QStringLiteral("AGORA")).asDateTime();
        const QString hora = relogio.fieldByName(QStringLiteral("HORA_TRANSACAO")).asString();
        const QString inicioDia = relogio.fieldByName(QStringLiteral("HORA_INICIO_DIA")).asString();
        l.diaAtual = diaDeProducao(agora, hora, inicioDia).toQDateTime().date();
        l.msAteProximoDia = msAteProximoDia(agora, hora, inicioDia);
        l.diaLido = l.dia;
        if (l.seguir && l.diaAtual > l.dia) {
            l.diaLido = l.diaAtual;
            l.soNovos = false;
        }
        if (!l.diaLido.isValid()) return;
        const PeriodoDia periodo = periodoDoDia(l.diaLido, inicioDia);
        auto q = std::make_shared<db::Query>();
        q->setSql(consultas::MainTable());
        q->setParam(QStringLiteral("inicio"), DateTime::fromQDateTime(periodo.inicio));
        q->setParam(QStringLiteral("fim"), DateTime::fromQDateTime(periodo.fim));
        q->setParam(QStringLiteral("id_linha_producao"), l.linha);
        q->setParam(QStringLiteral("desde"), l.soNovos ? l.desde : 0.0);
        q->setParam(QStringLiteral("instantaneo"), l.soNovos ? l.instantaneo : QStringLiteral("0"));
        q->open();
        l.registros = std::move(q);
        // A reprint or a resend may have labelled a box shown without its label.
        if (!l.semEtiqueta.empty()) {
            QStringList chaves;
            for (double e : l.semEtiqueta)
                chaves << QString::number(qint64(e));
            db::Query marcas;
            marcas.setSql(consultas::EtiquetasImpressas());
            marcas.setParam(QStringLiteral("entradas"), QStringLiteral("{%1}").arg(chaves.join(QLatin1Char(','))));
            marcas.open();
            for (marcas.first(); !marcas.eof(); marcas.next())
                l.etiquetadas.push_back(marcas.field(0).asFloat());
        }
    } catch (...) {
        l.erro = std::current_exception();
    }
}

void GradeProducao::concluir(const std::shared_ptr<Leitura>& l) {
    emCurso_ = false;
    const int pendente = std::exchange(pendente_, int(kNada));
    // A whole day asked meanwhile (another line or date) replaces what this read found.
    if (pendente == kDia) return iniciar(false);
    if (l->erro) {
        // A database that is away is waited for by the line, whose status says so: the refresh after a
        // box gives up quietly and the next one fetches what this one missed. The operator's own refresh
        // says why it failed.
        guarded([&] {
            try {
                std::rethrow_exception(l->erro);
            } catch (const DatabaseError& e) {
                if (!l->soNovos || !e.connectionLost()) throw;
                qCWarning(lcCycle) << "grid refresh skipped, database lost:" << e.what();
            }
        });
    } else {
        diaAtual_ = l->diaAtual;
        if (l->diaLido != l->dia) {
            qCInfo(lcCycle) << "grid follows the production day" << l->diaLido.toString(Qt::ISODate);
            data_->setDate(l->diaLido);
        }
        if (!l->registros)
            modelo_->limpar();
        else if (l->soNovos)
            modelo_->acrescentar(*l->registros, l->instantaneoNovo);
        else
            modelo_->carregar(*l->registros, l->instantaneoNovo);
        modelo_->sincronizarEtiquetas(l->etiquetadas);
        if (rodando_)
            virada_->start(int(std::min<qint64>(l->msAteProximoDia + kFolgaNovoDiaMs, kNovoDiaMaximoMs)));
        markTime("grid-refreshed");
    }
    if (pendente == kNovos) iniciar(true);
}

} // namespace korva
