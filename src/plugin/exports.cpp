/*
 * Implements the C entry points through which the host drives the library. Loading creates the
 * shared objects, DBSync then binds them to the host's PostgreSQL connection and sets the
 * language, and LibExit destroys them. The monitor, statistics and station-check calls work on
 * those shared objects through global pointers, and the Korva calls test the pointer they need
 * first, so they return quietly when it is null.
 */
#include "exports.h"

#include "U_Datamodule_Library.h"
#include "dialogs/U_Erro.h"
#include "labels/U_GeraEtiquetaProducao.h"
#include "library_objects.h"
#include "platform/dialog_service.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "production/monitor/U_ProducaoAutomatizada.h"
#include "rotinas_banco.h"
#include "search/C_PesquisaGlobal.h"
#include "verificacao/verificacao_estacao.h"

#include <QApplication>

namespace korva {

namespace {

// Runs when the host loads the library; the host has created its QApplication by then.
__attribute__((constructor)) void aoCarregar() {
    criarObjetosBiblioteca();
    // Demos, tests and benchmarks run labels without the operator's confirmation pause.
    bool ok = false;
    // An unset or non-numeric variable leaves ok false and a negative one is ignored, so the
    // built-in pause stays; 0 is accepted.
    const int pausa = qEnvironmentVariableIntValue("KORVA_LABEL_PAUSE_MS", &ok);
    if (ok && pausa >= 0) definirPausaConfirmacao(std::chrono::milliseconds(pausa));
}

} // namespace

} // namespace korva

using namespace korva;

extern "C" void DBSync(void*, PGconn* hostHandle, void*) {
    criarObjetosBiblioteca();
    setUnhandledErrorHandler([](const UnhandledError& erro) {
        // The error window is looked up when the error occurs, not when the handler is set, so a
        // null F_Erro simply skips the display.
        if (F_Erro) F_Erro->Translate(erro);
    });
    db::Database& database = DataModule_Library->Database1;
    // The handle is adopted twice because the parameters are themselves stored in the database:
    // the first adoption lets LerParametrosSessao read them, and they are then set while detached,
    // before the second adoption.
    database.detachHandle();
    database.adoptHandle(hostHandle);
    const QString parametros = LerParametrosSessao();
    database.detachHandle();
    database.setParamsText(parametros);
    database.adoptHandle(hostHandle);
    DataModule_Library->LembrarSessao();
    bool ok = false;
    const int idioma = database.param(QStringLiteral("LANGUAGE")).toInt(&ok);
    // A LANGUAGE value that is not an integer gives 1, Portuguese. This must precede
    // AplicarIdioma, which reads the active language.
    DataModule_Library->siLangDispatcher_Main.setActiveLanguage(ok ? idioma : 1);
    DataModule_Library->AplicarIdioma();
    // The windows made when the library loaded, before the language was known, take it too.
    for (QWidget* janela : std::initializer_list<QWidget*>{
             F_PesquisaGlobal, F_PesquisaGlobal2, F_PesquisaGlobal5, F_PesquisaGlobal5Report, F_Erro})
        if (janela) janela->setLocale(QLocale());
}

extern "C" void Ex_F_ProducaoAutomatizada(void*, unsigned char modal) {
    auto* janela = new TF_ProducaoAutomatizada;
    F_ProducaoAutomatizada = janela;
    if (!modal) {
        // Without a modal loop this function returns at once, so the window must free itself when
        // closed.
        janela->setAttribute(Qt::WA_DeleteOnClose);
        janela->show();
        return;
    }
    try {
        const double servidor = DataHoraServidor().days;
        const double local = DateTime::now().days;
        // Both times are in days, so 0.125 is three hours either way. With the server at 45000.5
        // (noon), a local 45000.625 (15:00) still opens the monitor, while 45000.63 shows the
        // warning instead.
        if (local < servidor - 0.125 || local > servidor + 0.125) {
            DialogRequest r;
            r.kind = QStringLiteral("messagebox");
            r.text = QStringLiteral("Data/hora do servidor é muito diferente do computador local.");
            r.icon = DialogIcon::Warning;
            r.buttons = DialogButton::Ok;
            showDialog(r);
        } else {
            janela->exec();
        }
    } catch (...) {
        // The modal window is owned here, so it is deleted before the exception goes on to the
        // caller.
        delete janela;
        throw;
    }
    delete janela;
}

extern "C" void LibExit() {
    destruirObjetosBiblioteca();
}

extern "C" int KorvaSelecionarLinha(int idLinha) {
    return F_ProducaoAutomatizada && F_ProducaoAutomatizada->selecionarLinha(idLinha) ? 1 : 0;
}

extern "C" int KorvaEstadoMonitor(int* rodando, int* threadsAtivas, int* erroThread) {
    TF_ProducaoAutomatizada* janela = F_ProducaoAutomatizada;
    // With no monitor open the output variables are left untouched, so the caller must check the
    // result before using them.
    if (!janela) return 0;
    if (rodando) *rodando = janela->threadAtual() ? 1 : 0;
    if (threadsAtivas) *threadsAtivas = janela->threadsAtivas();
    if (erroThread) *erroThread = janela->vErroThread ? 1 : 0;
    return 1;
}

extern "C" void KorvaEstatisticasComandos(unsigned long long* comandos, long long* nanos,
                                          unsigned long long* idasEVoltas, int zerar) {
    if (!DataModule_Library) return;
    db::Database& database = DataModule_Library->Database1;
    const db::Database::StatementStats s = database.statementStats();
    if (comandos) *comandos = s.count;
    if (nanos) *nanos = s.time.count();
    if (idasEVoltas) *idasEVoltas = s.roundTrips;
    // The counters are reset after the copy was taken, so the caller still receives the totals up
    // to this call.
    if (zerar) database.resetStatementStats();
}

extern "C" int KorvaVerificarEstacao(int idLinha, int imprimirTeste, KorvaLinhaVerificacao linha,
                                     void* contexto) {
    // The -1 means the check did not run, as distinct from 0, which means no row failed.
    if (!DataModule_Library || !linha) return -1;
    OpcoesVerificacao opcoes;
    opcoes.idLinha = idLinha;
    opcoes.imprimirTeste = imprimirTeste != 0;
    opcoes.idioma = DataModule_Library->siLangDispatcher_Main.activeLanguage();
    return VerificarEstacao(opcoes, [linha, contexto](const LinhaVerificacao& l) {
        // A failed row gives 0 even if it also carries a warning. The two texts are temporaries
        // that live only until the callback returns, so a host that keeps them must copy them.
        linha(contexto,
              !l.ok     ? 0
              : l.aviso ? 2
                        : 1,
              l.item.toUtf8().constData(), l.texto.toUtf8().constData());
    });
}
