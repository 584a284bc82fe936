/*
 * Runs a check of a production station and hands each result to a callback as a row of item,
 * verdict and text. VerificarEstacao builds one Verificacao and executar() drives it: settings
 * first, then the database, then each chosen line, with a std::exception from the last two turned
 * into a failed row. linha() reads the line's row and its station parameters, and from them picks
 * the equipment, printer and layout checks. The ok, aviso and falha methods build the rows; they
 * share the captured operator messages, the cursor over those already read, and the failure count
 * that becomes the return value.
 */
#include "verificacao_interna.h"

#include "plugin/rotinas_banco.h"
#include "plugin/versao_esquema.h"
#include "production/ciclo/consultas_aquisicao.h"
#include "production/ciclo/contexto_linha.h"
#include "production/monitor/consultas_janela.h"
#include "weighing/parametrizacao_periferico.h"

#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/installation_settings.h"
#include "platform/logging.h"

#include <QFileInfo>

namespace korva {

Verificacao::Verificacao(const OpcoesVerificacao& opcoes,
                         const std::function<void(const LinhaVerificacao&)>& saida)
    : opcoes_(opcoes), saida_(saida) {
    // Message boxes raised by the set-up routines are captured in mensagens_ and answered with Ok,
    // so a check runs through without an operator at the screen.
    mensagens_.answer = DialogButton::Ok;
}

// Picks the text by opcoes_.idioma: 2 gives Spanish, 3 English, and any other value, 0 included,
// falls back to Portuguese. The three texts must carry the same %n markers, because callers apply
// arg() to whichever comes back.
QString Verificacao::t(const char* pt, const char* es, const char* en) const {
    return QString::fromUtf8(opcoes_.idioma == 2 ? es : opcoes_.idioma == 3 ? en : pt);
}

// Returns the messages captured since the last call and moves lidas_ past them, so each is read
// once. With three messages shown and lidas_ at 1, the second and third come back joined by " | ",
// lidas_ ends at 3, and a further call returns an empty string.
QString Verificacao::mensagensRegistradas() {
    QStringList textos;
    for (; lidas_ < mensagens_.shown.size(); ++lidas_)
        textos << plainTextLines(mensagens_.shown[lidas_].text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return textos.join(QStringLiteral(" | "));
}

void Verificacao::ok(const QString& item, const QString& texto) {
    mensagensRegistradas(); // a message of a check that passed is no row's problem
    saida_({item, true, texto});
}

// Emits a row that passes but carries a risk: ok and aviso are both true and falhas_ is not
// raised, so warnings do not change the value executar() returns. Pending messages are dropped, as
// in ok().
void Verificacao::aviso(const QString& item, const QString& texto, const QString& acao) {
    mensagensRegistradas();
    // back() needs a non-empty string; an empty text yields a null QChar, which matches none of
    // the endings and so gets the full stop.
    const QChar fim = texto.isEmpty() ? QChar() : texto.back();
    const QString ponto = fim == u'.' || fim == u'!' || fim == u']' ? QString() : QStringLiteral(".");
    saida_({item, true, texto + ponto + t(" O que fazer: ", " Qué hacer: ", " What to do: ") + acao, true});
}

// Counts the failure, then builds the text in order: problem, captured messages in brackets, full
// stop if needed, action. The problem "sem porta" with the message "X" and an action gives "sem
// porta [X] O que fazer: ..."; the bracket already closes the sentence, so no full stop is added.
void Verificacao::falha(const QString& item, const QString& problema, const QString& acao) {
    ++falhas_;
    QString texto = problema;
    const QString mensagens = mensagensRegistradas();
    // The problem may be the captured message itself, which must not appear twice. The joined
    // string is compared as a whole: with "A | B" captured, a problem that holds just A still gets
    // the bracket.
    if (!mensagens.isEmpty() && !texto.contains(mensagens))
        texto += QStringLiteral(" [") + mensagens + QLatin1Char(']');
    if (!acao.isEmpty()) {
        if (!texto.endsWith(QLatin1Char('.')) && !texto.endsWith(QLatin1Char('!')) &&
            !texto.endsWith(QLatin1Char(']')))
            texto += QLatin1Char('.');
        texto += t(" O que fazer: ", " Qué hacer: ", " What to do: ") + acao;
    }
    saida_({item, false, texto});
}

int Verificacao::executar() {
    // Set before any check, because linha() finds the station's parameters by this name and the
    // test label prints it.
    estacao_ = NomeEstacao();
    // Runs outside the try and before banco(), so the settings row is already out if the first
    // query throws.
    configuracoes();
    try {
        banco();
        QList<int> linhas;
        // A line given by id is checked without consulting the user's list; linha() itself reports
        // a failure if its lookup finds no row.
        if (opcoes_.idLinha != 0) {
            linhas << opcoes_.idLinha;
        } else {
            db::Query q;
            q.setSql(consultas::Q_Empresa());
            q.open();
            for (q.first(); !q.eof(); q.next())
                if (const int id = int(q.fieldByName(QStringLiteral("ID_LINHA_PRODUCAO")).asInteger());
                    id != 0)
                    linhas << id;
            if (linhas.isEmpty())
                falha(t("Linhas", "Líneas", "Lines"),
                      t("o usuário não tem nenhuma linha automatizada ativa",
                        "el usuario no tiene ninguna línea automatizada activa",
                        "the user has no active automated line"),
                      t("atribua as linhas ao usuário em korva_pcp.usuario_linha_producao",
                        "asigne las líneas al usuario en korva_pcp.usuario_linha_producao",
                        "assign the lines to the user in korva_pcp.usuario_linha_producao"));
        }
        // The lines share one try: an exception in one of them ends the loop, and the lines after
        // it get no rows.
        for (const int id : linhas)
            linha(id);
    } catch (const std::exception& e) {
        // The database went away mid-check, or a statement failed: that is the row that fails.
        const QString texto = messageOf(e);
        falha(t("Banco de dados", "Base de datos", "Database"), texto,
              t("confira a conexão e o esquema do banco da planta",
                "revise la conexión y el esquema de la base",
                "check the plant database's connection and schema"));
    }
    return falhas_;
}

// Has three outcomes: a file with problems fails, an absent one passes on the defaults, and one
// that loads without problems passes. Problems are tested first, so whatever load() reports wins
// over the existence test.
void Verificacao::configuracoes() {
    const InstallationSettings s = InstallationSettings::load();
    const QString item = t("Configurações ", "Configuración ", "Settings ") + s.file;
    if (!s.problems.isEmpty())
        falha(item, s.problems.join(QStringLiteral("; ")),
              t("o arquivo deve ser legível pelo grupo dos operadores (chgrp GRUPO; chmod 0640) e cada valor "
                "estar no seu intervalo",
                "el archivo debe ser legible por el grupo de los operadores (chgrp GRUPO; chmod 0640) y cada "
                "valor estar en su intervalo",
                "the file must be readable by the operators' group (chgrp GROUP; chmod 0640) and each value "
                "within its range"));
    else if (!QFileInfo::exists(s.file))
        ok(item, t("não existe; valem os padrões", "no existe; valen los valores por defecto",
                   "absent; the defaults apply"));
    else
        ok(item, t("lido", "leído", "read"));
}

void Verificacao::banco() {
    const QString item = t("Banco de dados", "Base de datos", "Database");
    db::Query q;
    // A select without a from clause yields exactly one row, so the fields are read with no test
    // for an empty result. q must stay open until the encodings are read further down.
    q.setSql(QStringLiteral("select cast(current_setting('server_version_num') as integer) versao_num,"
                            " current_setting('server_version') versao,"
                            " current_setting('server_encoding') codificacao_servidor,"
                            " current_setting('client_encoding') codificacao_cliente, session_user usuario"));
    q.open();
    const QString versao = q.fieldByName(QStringLiteral("VERSAO")).asString();
    const QString usuario = q.fieldByName(QStringLiteral("USUARIO")).asString();
    // server_version_num packs the version into one number: 14.12 is 140012 and fails, 15.0 is
    // 150000 and passes. The number compares directly, while server_version is text that may carry
    // a distribution's suffix.
    if (q.fieldByName(QStringLiteral("VERSAO_NUM")).asInteger() >= 150000)
        ok(item + t(": versão", ": versión", ": version"), QStringLiteral("PostgreSQL ") + versao);
    else
        falha(item + t(": versão", ": versión", ": version"),
              QStringLiteral("PostgreSQL ") + versao +
                  t(": a biblioteca pede a versão 15 ou mais nova",
                    ": la biblioteca pide la versión 15 o más nueva",
                    ": the library needs version 15 or newer"),
              t("atualize o servidor do banco", "actualice el servidor de la base",
                "upgrade the database server"));

    // The plant's schema: the steps plantdb/migrate applied must be the ones this library is built for.
    const int esquema = VersaoEsquemaBanco();
    const QString itemEsquema = t("Esquema do banco de dados: versão %1",
                                  "Esquema de la base de datos: versión %1", "Database schema: version %1")
                                    .arg(esquema);
    // Equality is required, so a schema newer than the library fails as well as an older one.
    if (esquema == kVersaoEsquemaBanco) {
        ok(itemEsquema, t("a versão que a biblioteca pede", "la versión que pide la biblioteca",
                          "the version the library needs"));
    } else {
        const TextoVersaoEsquema texto = textoVersaoEsquema(esquema, opcoes_.idioma);
        falha(itemEsquema, texto.problema, texto.acao);
    }

    const QString servidor = q.fieldByName(QStringLiteral("CODIFICACAO_SERVIDOR")).asString();
    const QString cliente = q.fieldByName(QStringLiteral("CODIFICACAO_CLIENTE")).asString();
    if (servidor == QLatin1String("UTF8") && cliente == QLatin1String("UTF8"))
        ok(item + t(": codificação", ": codificación", ": encoding"), QStringLiteral("UTF8"));
    else
        falha(item + t(": codificação", ": codificación", ": encoding"),
              t("servidor %1, cliente %2; os textos da planta pedem UTF8",
                "servidor %1, cliente %2; los textos de la planta piden UTF8",
                "server %1, client %2; the plant's texts need UTF8")
                  .arg(servidor, cliente),
              t("crie o banco com ENCODING 'UTF8'", "cree la base con ENCODING 'UTF8'",
                "create the database with ENCODING 'UTF8'"));

    // The installation's role: the session must be able to take it, and the views must serve it.
    const QString papel = InstallationSettings::load().role.toLower();
    // Holds the name whose rights on the views are tested below: the session user, unless the
    // installation role exists and the user can take it.
    QString quem = usuario;
    const QString itemPapel = item + t(": papel", ": rol", ": role");
    // "none" counts as no role, in line with PostgreSQL's SET ROLE NONE, which returns to the
    // session user.
    if (papel.isEmpty() || papel == QLatin1String("none")) {
        ok(itemPapel, t("sem papel de instalação; o usuário %1 trabalha com os seus direitos",
                        "sin rol de instalación; el usuario %1 trabaja con sus derechos",
                        "no installation role; the user %1 works with its own rights")
                          .arg(usuario));
    } else {
        db::Query r;
        // Selecting from pg_roles separates two failures: no row means that the role does not
        // exist, a false value that the user is not a member. MEMBER counts indirect membership
        // too, and a superuser passes for any role.
        r.setSql(QStringLiteral("select pg_has_role(session_user, r.oid, 'MEMBER') membro from pg_roles r"
                                " where r.rolname = :papel"));
        // The name was lowered above because PostgreSQL folds unquoted role names to lower case,
        // while rolname is compared exactly.
        r.setParam(QStringLiteral("papel"), papel);
        r.open();
        if (r.isEmpty()) {
            falha(itemPapel,
                  t("o papel %1 não existe", "el rol %1 no existe", "the role %1 does not exist").arg(papel),
                  t("crie o papel (plantdb/migrate) ou corrija role em producao.conf",
                    "cree el rol (plantdb/migrate) o corrija role en producao.conf",
                    "create the role (plantdb/migrate) or correct role in producao.conf"));
        } else if (!r.fieldByName(QStringLiteral("MEMBRO")).asBoolean()) {
            falha(itemPapel,
                  t("o usuário %1 não pode assumir o papel %2", "el usuario %1 no puede asumir el rol %2",
                    "the user %1 cannot take the role %2")
                      .arg(usuario, papel),
                  QStringLiteral("GRANT %1 TO %2").arg(papel, usuario));
        } else {
            ok(itemPapel, t("o usuário %1 assume o papel %2", "el usuario %1 asume el rol %2",
                            "the user %1 takes the role %2")
                              .arg(usuario, papel));
            quem = papel;
        }
    }

    // The views over the session-private tables, and the companies the user may see.
    const struct {
        const char* nome;
        const char* direitos;
    } visoes[] = {{"korva.korva_session", "SELECT,INSERT,DELETE"},
                  {"korva.clausula_in", "SELECT,INSERT,DELETE"},
                  {"korva_fis.inconsistencia_contabilizacao", "SELECT,DELETE"},
                  {"korva.empresas_permitidas", "SELECT"}};
    QStringList faltam;
    for (const auto& v : visoes) {
        db::Query r;
        // to_regclass gives null for an unknown name, where a cast to regclass would raise an
        // error.
        r.setSql(QStringLiteral("select to_regclass(cast(:nome as text)) is not null existe"));
        r.setParam(QStringLiteral("nome"), QString::fromLatin1(v.nome));
        r.open();
        if (!r.fieldByName(QStringLiteral("EXISTE")).asBoolean()) {
            faltam << QString::fromLatin1(v.nome) + t(" (não existe)", " (no existe)", " (missing)");
            // has_table_privilege raises an error for a relation that does not exist, which would
            // end the whole run through the catch in executar(), so the rights of a missing view
            // are not queried.
            continue;
        }
        // Rights are asked for one at a time, because has_table_privilege given a list returns
        // true as soon as one of them is held. A role with SELECT and INSERT but no DELETE on
        // korva.clausula_in thus adds "korva.clausula_in (DELETE)" to the gaps.
        for (const QString& direito : QString::fromLatin1(v.direitos).split(QLatin1Char(','))) {
            // r still holds the existence query, so the statement is replaced and all three
            // parameters are set for each right. The casts fix their types, since the function is
            // overloaded for names and oids.
            r.setSql(QStringLiteral("select has_table_privilege(cast(:quem as text), cast(:nome as text),"
                                    " cast(:direito as text)) pode"));
            r.setParam(QStringLiteral("quem"), quem);
            r.setParam(QStringLiteral("nome"), QString::fromLatin1(v.nome));
            r.setParam(QStringLiteral("direito"), direito);
            r.open();
            if (!r.fieldByName(QStringLiteral("PODE")).asBoolean())
                faltam << QString::fromLatin1(v.nome) + QStringLiteral(" (") + direito + QLatin1Char(')');
        }
    }
    const QString itemVisoes = item + t(": visões", ": vistas", ": views");
    if (faltam.isEmpty())
        ok(itemVisoes, t("as %1 visões da biblioteca servem %2", "las %1 vistas de la biblioteca sirven a %2",
                         "the library's %1 views serve %2")
                           .arg(std::size(visoes))
                           .arg(quem));
    else
        falha(itemVisoes,
              t("faltam a %1: ", "faltan a %1: ", "%1 lacks: ").arg(quem) + faltam.join(QStringLiteral(", ")),
              t("rode plantdb/migrate (aplica plantdb/grants.sql) ou conceda os direitos ao papel",
                "ejecute plantdb/migrate (aplica plantdb/grants.sql) o conceda los derechos al rol",
                "run plantdb/migrate (it applies plantdb/grants.sql) or grant the rights to the role"));
}

void Verificacao::linha(int idLinha) {
    const QString prefixo = t("Linha %1", "Línea %1", "Line %1").arg(idLinha);
    const Registro l = consultas::linhaProducao(double(idLinha));
    if (l.vazio()) {
        falha(
            prefixo,
            t("a linha não existe, não está ativa, não é automatizada ou não é do usuário",
              "la línea no existe, no está activa, no es automatizada o no es del usuario",
              "the line does not exist, is not active, not automated or not the user's"),
            t("confira ativa = 1 e utiliza_esteira_automatizada = 1 em korva_pcp.linha_producao e a linha do "
              "usuário em korva_pcp.usuario_linha_producao",
              "revise ativa = 1 y utiliza_esteira_automatizada = 1 en korva_pcp.linha_producao y la línea "
              "del "
              "usuario en korva_pcp.usuario_linha_producao",
              "check ativa = 1 and utiliza_esteira_automatizada = 1 in korva_pcp.linha_producao and the "
              "user's "
              "line in korva_pcp.usuario_linha_producao"));
        // Without the row there is no company or maker, and the lookups below need both.
        return;
    }
    const QString maker = l.texto(QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT"));
    const Fornecedor fornecedor = fornecedorDe(maker);
    const int empresa = int(l.inteiro(QStringLiteral("CODIGO_EMPRESA")));
    // The two-argument arg() fills both markers in one pass, so a description that itself holds
    // "%2" is not altered. An empty maker name is shown as Serial.
    ok(prefixo, QStringLiteral("%1 (%2), ")
                        .arg(l.texto(QStringLiteral("DESCRICAO")),
                             maker.isEmpty() ? QStringLiteral("Serial") : maker) +
                    t("empresa %1", "empresa %1", "company %1").arg(empresa));

    db::Query processo;
    processo.setSql(consultas::Q_Processo());
    processo.setParam(QStringLiteral("ID_LINHA_PRODUCAO"), double(idLinha));
    processo.open();
    const QString itemProcesso = prefixo + t(": processo", ": proceso", ": process");
    if (processo.isEmpty())
        ok(itemProcesso,
           t("nenhum processo; as caixas saem sem processo", "ningún proceso; las cajas salen sin proceso",
             "no process; boxes go out without one"));
    else
        ok(itemProcesso, QStringLiteral("%1 - %2").arg(
                             processo.fieldByName(QStringLiteral("ID_PROCESSO")).asString(),
                             processo.fieldByName(QStringLiteral("DESCRICAO_PROCESSO")).asString()));

    // The station's parameter row: printers for every line, the scale and reader for a serial line.
    db::Query parametros;
    // The query is bound by company and station name, with no line id, so two lines of the same
    // company checked in one run use the same parameters.
    parametros.setSql(SqlParametrizacaoPeriferico(false));
    parametros.setParam(QStringLiteral("CODIGO_EMPRESA"), empresa);
    parametros.setParam(QStringLiteral("NOME_ESTACAO"), estacao_);
    parametros.setParam(QStringLiteral("ITEM_BALANCA"), 0);
    parametros.open();
    const Registro p = Registro::daLinhaAtual(parametros);
    const QString itemParametros = prefixo + t(": estação %1", ": estación %1", ": station %1").arg(estacao_);
    // A failure here does not return: the equipment and layouts are still checked, and just the
    // label printer below is held back.
    if (p.vazio())
        falha(itemParametros,
              t("a estação não tem parâmetros para a empresa %1",
                "la estación no tiene parámetros para la empresa %1",
                "the station has no parameters for company %1")
                  .arg(empresa),
              t("cadastre a estação em korva_pcp.parametro_balanca ou rode com --station NOME",
                "registre la estación en korva_pcp.parametro_balanca o use --station NOMBRE",
                "add the station to korva_pcp.parametro_balanca or run with --station NAME"));
    else
        ok(itemParametros, t("parâmetros %1", "parámetros %1", "parameters %1")
                               .arg(p.texto(QStringLiteral("ID_PARAMETRO_BALANCA"))));

    // The maker decides which equipment is checked, one kind per line. plc() works from the
    // company, the two controller checks from the line's row, and balancaLeitor() takes both.
    switch (fornecedor) {
    case Fornecedor::Asuan:
        plc(prefixo, empresa);
        break;
    case Fornecedor::Aplipack:
        controladorCliente(prefixo, l);
        break;
    case Fornecedor::Torfresma:
        controladorServidor(prefixo, l);
        break;
    case Fornecedor::Serial:
        balancaLeitor(prefixo, l, empresa);
        break;
    }

    // The port name comes from the station's parameters, so without them there is nothing to test.
    // An empty port is still passed on, and impressora() reports it.
    if (!p.vazio())
        impressora(prefixo, t("etiquetas", "etiquetas", "labels"),
                   p.texto(QStringLiteral("PORTA_IMPRESSORA_1")).trimmed());
    layouts(prefixo, l);
}

// The object lives for this one call, so the message cursor and the failure count are not shared
// between runs.
int VerificarEstacao(const OpcoesVerificacao& opcoes,
                     const std::function<void(const LinhaVerificacao&)>& saida) {
    Verificacao v(opcoes, saida);
    return v.executar();
}

} // namespace korva
