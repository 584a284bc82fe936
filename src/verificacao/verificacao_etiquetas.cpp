// Printers and label layouts of a line: what its label job would reach, looked at without printing
// (unless a test label is asked for).
#include "verificacao_interna.h"

#include "labels/etiqueta_zpl.h"
#include "labels/saida_impressora.h"

#include "platform/cups_printer.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "platform/serial_device.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace korva {

namespace {

// Builds a one-field ZPL label, for example "KORVA TESTE PC01" for the station PC01. ^CI28 selects
// UTF-8, which matches the toUtf8() in filaPadrao(), so accented station names print correctly.
QString etiquetaTeste(const QString& estacao) {
    return QStringLiteral("^XA^CI28^FO30,30^A0N,40,40^FDKORVA TESTE %1^FS^XZ").arg(estacao);
}

// No scheduler at all is told apart from a queue it does not have. True when one answers.
bool agendadorResponde(Verificacao& v, const QString& item) {
    // An empty printer list could also come from a running CUPS that has no queues, so the flag
    // decides and the list itself is ignored.
    bool respondeu = false;
    cups::printers(&respondeu);
    if (!respondeu)
        v.falha(item,
                v.t("nenhum agendador do CUPS responde", "ningún planificador de CUPS responde",
                    "no CUPS scheduler answers"),
                v.t("inicie o CUPS (systemctl start cups) e confira CUPS_SERVER e /etc/cups/client.conf",
                    "inicie CUPS (systemctl start cups) y revise CUPS_SERVER y /etc/cups/client.conf",
                    "start CUPS (systemctl start cups) and check CUPS_SERVER and /etc/cups/client.conf"));
    return respondeu;
}

} // namespace

// Checks a printer port in two stages: whether it can take data, then, if asked for, whether a
// test label goes out. GENERIC and the default-printer names resolve to a CUPS queue; any other
// value is handled as a file or device. A failure in the first stage writes its row and returns,
// so no test label goes to a port that did not pass.
void Verificacao::impressora(const QString& prefixo, const QString& uso, const QString& porta) {
    QString item =
        prefixo + t(": impressora de %1 %2", ": impresora de %1 %2", ": printer for %1 %2").arg(uso, porta);
    if (porta.isEmpty()) {
        falha(item, t("sem porta de impressora", "sin puerto de impresora", "no printer port"),
              t("preencha porta_impressora_1 em korva_pcp.parametro_balanca",
                "complete porta_impressora_1 en korva_pcp.parametro_balanca",
                "fill in porta_impressora_1 in korva_pcp.parametro_balanca"));
        return;
    }
    const QString problemaPorta = QStringLiteral("Problemas ao abrir conexão com a porta ") + porta +
                                  QStringLiteral(" da impressora !");
    // GENERIC is matched in any letter case, but TSPRN and PRN just as written here: "generic"
    // leads to a queue, while "prn" is looked up as a device name.
    const bool generica = porta.toUpper() == QLatin1String("GENERIC");
    const bool padrao = porta == QLatin1String("TSPRN") || porta == QLatin1String("PRN");
    // The row names the queue a label would go to: with several of the word, the first CUPS lists.
    QString fila;
    QString alerta;
    const QString acaoAlerta = t("deixe GENERIC no nome de uma fila só (lpadmin -x FILA, ou renomeie)",
                                 "deje GENERIC en el nombre de una sola cola (lpadmin -x COLA, o renómbrela)",
                                 "keep GENERIC in one queue's name only (lpadmin -x QUEUE, or rename it)");
    // Captures by reference on purpose: item gains the queue name and alerta its text after this
    // point, and both must show in the final row. A filled alerta turns the pass into a warning.
    const auto passou = [&](const QString& texto) {
        if (alerta.isEmpty())
            ok(item, texto);
        else
            aviso(item, texto + alerta, acaoAlerta);
    };
    if (generica || padrao) {
        if (!agendadorResponde(*this, item)) return;
        const QList<cups::Printer> achadas = generica ? cups::printersNamed(porta) : QList<cups::Printer>();
        // GENERIC takes the first match, the other two names the current default queue. An empty
        // fila covers both ways of finding none, and the test after it keeps achadas.first() from
        // being called on an empty list.
        fila = generica ? (achadas.isEmpty() ? QString() : achadas.first().name) : cups::currentPrinter();
        if (fila.isEmpty()) {
            falha(item,
                  generica ? t("nenhuma fila do CUPS tem GENERIC no nome",
                               "ninguna cola de CUPS tiene GENERIC en el nombre",
                               "no CUPS queue has GENERIC in its name")
                           : t("o CUPS não tem fila padrão", "CUPS no tiene cola por defecto",
                               "CUPS has no default queue"),
                  t("crie a fila (lpadmin -p NOME -E -v URI -m raw)",
                    "cree la cola (lpadmin -p NOMBRE -E -v URI -m raw)",
                    "create the queue (lpadmin -p NAME -E -v URI -m raw)"));
            return;
        }
        item += QStringLiteral(" (") + fila + QLatin1Char(')');
        cups::PrintJob job;
        // Opening a job shows that the queue takes work; no label data is written to it here. The
        // job's scope ends with this block, before a test label is sent.
        if (!(generica ? job.open(achadas.first()) : job.open(fila))) {
            falha(item,
                  t("a fila %1 não aceita trabalhos (parada ou rejeitando)",
                    "la cola %1 no acepta trabajos (parada o rechazando)",
                    "the queue %1 does not take jobs (stopped or rejecting)")
                      .arg(fila),
                  QStringLiteral("cupsenable %1; cupsaccept %1").arg(fila));
            return;
        }
        // Several matches still pass, but with a warning. If CUPS lists GENERIC_A and then
        // GENERIC_B, fila is GENERIC_A and the text says that 2 queues match and that labels go to
        // GENERIC_A, not to GENERIC_B.
        if (generica && achadas.size() > 1) {
            QStringList outras;
            for (qsizetype i = 1; i < achadas.size(); ++i)
                outras << achadas[i].name;
            alerta = t("; %1 filas têm GENERIC no nome, as etiquetas vão para %2, não para %3",
                       "; %1 colas tienen GENERIC en el nombre, las etiquetas van a %2, no a %3",
                       "; %1 queues have GENERIC in their names, labels go to %2, not to %3")
                         .arg(achadas.size())
                         .arg(fila, outras.join(QStringLiteral(", ")));
        }
    } else {
        // A file or device: absolute paths as they are, names in the device folder, never created there.
        const bool absoluto = QDir::isAbsolutePath(porta);
        const QString caminho = absoluto ? porta : serialDevicePath(porta);
        const QFileInfo info(caminho);
        // Chooses what to test for write access: an existing target itself, the parent folder of a
        // missing absolute path, or nothing for a missing device name, which then fails. A missing
        // /tmp/etq/saida.txt is judged by /tmp/etq, since the file could be created there.
        const QString alvo = info.exists() ? caminho : absoluto ? info.absolutePath() : QString();
        if (alvo.isEmpty() || ::access(QFile::encodeName(alvo).constData(), W_OK) != 0) {
            falha(item, problemaPorta,
                  absoluto
                      ? t("confira o caminho e os direitos de escrita",
                          "revise la ruta y los permisos de escritura", "check the path and the write rights")
                      : t("crie o link %1 para o dispositivo da impressora",
                          "cree el enlace %1 al dispositivo de la impresora",
                          "link %1 to the printer's device")
                            .arg(QDir(serialDeviceFolder()).filePath(porta)));
            return;
        }
    }
    if (!opcoes().imprimirTeste) {
        passou(t("aceita trabalhos (nenhuma etiqueta impressa)", "acepta trabajos (ninguna etiqueta impresa)",
                 "takes jobs (no label printed)"));
        return;
    }
    try {
        // Takes the port name as configured, not the queue found above, so the sending routine's
        // own handling of the name is exercised too.
        EnviarTextoImpressora(etiquetaTeste(estacao()), porta);
        passou(t("etiqueta de teste enviada", "etiqueta de prueba enviada", "test label sent"));
    } catch (const Error& e) {
        falha(item, e.message(),
              t("confira a impressora e a fila", "revise la impresora y la cola",
                "check the printer and its queue"));
    }
}

// Checks the default queue for labels that go there whatever port the line has. layouts() calls it
// when the error label turns out to be a field layout.
void Verificacao::filaPadrao(const QString& prefixo, const QString& uso) {
    const QString item =
        prefixo + t(": fila padrão de %1", ": cola por defecto de %1", ": default queue for %1").arg(uso);
    if (!agendadorResponde(*this, item)) return;
    const QString fila = cups::currentPrinter();
    cups::PrintJob job;
    // The empty name is tested first, so open() is not tried without a queue; the row then picks
    // its text and command by the same test.
    if (fila.isEmpty() || !job.open(fila)) {
        falha(item,
              fila.isEmpty() ? QStringLiteral("Impressora Padrão não localizada !")
                             : t("a fila %1 não aceita trabalhos (parada ou rejeitando)",
                                 "la cola %1 no acepta trabajos (parada o rechazando)",
                                 "the queue %1 does not take jobs (stopped or rejecting)")
                                   .arg(fila),
              fila.isEmpty() ? QStringLiteral("lpadmin -d FILA")
                             : QStringLiteral("cupsenable %1; cupsaccept %1").arg(fila));
        return;
    }
    // printRaw reports a refusal through its return value, so no try is needed here, unlike in
    // impressora().
    if (opcoes().imprimirTeste &&
        !cups::printRaw(fila, QStringLiteral("Spooler Document Name"), etiquetaTeste(estacao()).toUtf8())) {
        falha(item,
              t("a fila %1 recusou a etiqueta de teste", "la cola %1 rechazó la etiqueta de prueba",
                "the queue %1 refused the test label")
                  .arg(fila),
              QStringLiteral("lpstat -p %1").arg(fila));
        return;
    }
    ok(item, fila);
}

void Verificacao::layouts(const QString& prefixo, const Registro& linha) {
    // The layouts of the line's open orders, as the box label takes them (an item without one is 0).
    db::Query q;
    // distinct checks each layout once, however many items use it. Open items with layouts 12, 12
    // and null give the rows 0 and 12, and layout() then looks up 0 like any other id, so an item
    // without a layout shows up as a failure if no such layout exists.
    q.setSql(QStringLiteral("select distinct coalesce(i.id_layout_exp, 0) id_layout_exp"
                            " from korva_pcp.tabela_pcp t"
                            " join korva_pcp.item_tabela_pcp i on i.id_tabela_pcp = t.id_tabela_pcp"
                            " where t.id_linha_producao = :id_linha_producao and t.situacao = 'A'"
                            "   and i.situacao = 'A' order by 1"));
    q.setParam(QStringLiteral("id_linha_producao"), linha.numero(QStringLiteral("ID_LINHA_PRODUCAO")));
    q.open();
    if (q.isEmpty())
        ok(prefixo + t(": layouts das ordens", ": layouts de las órdenes", ": order layouts"),
           t("nenhuma ordem aberta na linha", "ninguna orden abierta en la línea",
             "no open order on the line"));
    for (q.first(); !q.eof(); q.next())
        layout(prefixo, t("ordens", "órdenes", "orders"),
               q.fieldByName(QStringLiteral("ID_LAYOUT_EXP")).asFloat());

    if (linha.numero(QStringLiteral("IMPRIME_ETIQUETA_ERRO")) != 1) return;
    const QString erros = t("etiquetas de erro", "etiquetas de error", "error labels");
    // Starts true because layout() writes it just for a layout that exists and is active. A
    // missing or inactive one leaves it true, so the default queue is not checked for a layout
    // whose kind is unknown.
    bool modelo = true;
    layout(prefixo, erros, linha.numero(QStringLiteral("ID_LAYOUT_PRE_ETQ_ERRO")), &modelo);
    // Error labels spool: a field layout goes to the current queue, a template one to the line's port.
    if (!modelo) filaPadrao(prefixo, erros);
}

// Writes one row for one layout, stopping at the first problem: missing, inactive, then the tests
// for its kind. A template is left to the ZPL check; a field layout needs an SQL statement and
// fields with usable widths.
void Verificacao::layout(const QString& prefixo, const QString& uso, double idLayout, bool* modelo) {
    const QString id = floatToStr(idLayout);
    const QString item = prefixo + t(": layout %1 (%2)", ": layout %1 (%2)", ": layout %1 (%2)").arg(id, uso);
    const QString acao =
        t("confira o layout em korva_ven.layout_exp", "revise el layout en korva_ven.layout_exp",
          "check the layout in korva_ven.layout_exp");
    db::Query q;
    q.setSql(QStringLiteral("select l.descricao, l.ativo, coalesce(l.novo_layout, 0) novo_layout, l.sql"
                            " from korva_ven.layout_exp l where l.id_layout_exp = :id_layout"));
    q.setParam(QStringLiteral("id_layout"), idLayout);
    q.open();
    if (q.isEmpty()) {
        falha(item, QStringLiteral("Verifique a existência do Layout Informado(") + id + QStringLiteral(")!"),
              acao);
        return;
    }
    const QString descricao = q.fieldByName(QStringLiteral("DESCRICAO")).asString();
    if (q.fieldByName(QStringLiteral("ATIVO")).asFloat() == 0) {
        falha(item,
              QStringLiteral("O Layout Informado(") + id +
                  QStringLiteral(") encontra-se inativo! Por favor, verifique!"),
              acao);
        return;
    }
    const bool ehModelo = q.fieldByName(QStringLiteral("NOVO_LAYOUT")).asFloat() == 1;
    // Set before the content checks, so the caller learns the kind even if the layout then fails:
    // a field layout with an empty SQL statement still has its queue checked. The pointer may be
    // null, as for the order layouts.
    if (modelo) *modelo = ehModelo;
    if (ehModelo) {
        // VerificarLayoutZPL signals a bad template by throwing, and the catch turns that into
        // this layout's row, so the remaining layouts are still checked.
        try {
            VerificarLayoutZPL(idLayout);
        } catch (const Error& e) {
            falha(item, e.message(), acao);
            return;
        }
        ok(item, descricao + t(", modelo ZPL", ", plantilla ZPL", ", ZPL template"));
        return;
    }
    // Trimmed first, so a statement of nothing but white space counts as empty.
    if (q.fieldByName(QStringLiteral("SQL")).asString().trimmed().isEmpty()) {
        falha(item,
              t("o comando SQL do layout está vazio", "el comando SQL del layout está vacío",
                "the layout's SQL statement is empty"),
              acao);
        return;
    }
    // A field of a fixed-width register without a width prints nothing.
    db::Query campos;
    // An aggregate without group by returns one row even when nothing matches, and coalesce turns
    // the null sum into 0. With five fields, two of them in fixed registers with tamanho null and
    // 0, itens is 5 and sem_tamanho 2, and the layout fails with "2 campo(s)" in its text.
    campos.setSql(QStringLiteral(
        "select count(*) itens,"
        " coalesce(sum(case when r.fixo = 1 and coalesce(c.tamanho, 0) <= 0 then 1 else 0 end), 0) "
        "sem_tamanho"
        " from korva_ven.layout_exp_registro r"
        " join korva_ven.layout_exp_campo c on c.id_layout_exp_registro = r.id_layout_exp_registro"
        " where r.id_layout_exp = :id_layout"));
    campos.setParam(QStringLiteral("id_layout"), idLayout);
    campos.open();
    const auto itens = campos.fieldByName(QStringLiteral("ITENS")).asInteger();
    const auto semTamanho = campos.fieldByName(QStringLiteral("SEM_TAMANHO")).asInteger();
    // With no fields both counts are 0, so itens must be tested on its own; otherwise an empty
    // layout would pass. The same test picks the text of the row.
    if (itens == 0 || semTamanho > 0) {
        falha(item,
              itens == 0
                  ? t("o layout não tem campos", "el layout no tiene campos", "the layout has no fields")
                  : t("%1 campo(s) de registro fixo sem tamanho", "%1 campo(s) de registro fijo sin tamaño",
                      "%1 field(s) of a fixed register without a width")
                        .arg(semTamanho),
              t("preencha tamanho em korva_ven.layout_exp_campo",
                "complete tamanho en korva_ven.layout_exp_campo",
                "fill in tamanho in korva_ven.layout_exp_campo"));
        return;
    }
    ok(item, descricao + t(", %1 campos", ", %1 campos", ", %1 fields").arg(itens));
}

} // namespace korva
