/*
 * Reads the schema version recorded in the plant database and words the mismatch with
 * kVersaoEsquemaBanco for the operator in three languages. textoVersaoEsquema builds the problem
 * and the action as separate pieces, and mensagemVersaoEsquema joins them into one message. The
 * comparison that decides whether a message is due is left to the caller.
 */
#include "versao_esquema.h"

#include "platform/db/query.h"

#include <QLocale>

namespace korva {

int VersaoEsquemaBanco() {
    db::Query q;
    // A database made before the steps were recorded has no record table.
    q.setSql(QStringLiteral("select to_regclass('korva_versao.passo') is not null registrada"));
    q.open();
    // The return must come before the next query, which names the table directly and would fail
    // where it does not exist. A table with no rows also ends as 0, through the coalesce.
    if (!q.fieldByName(QStringLiteral("REGISTRADA")).asBoolean()) return 0;
    q.setSql(QStringLiteral("select coalesce(max(passo), 0) versao from korva_versao.passo"));
    q.open();
    return int(q.fieldByName(QStringLiteral("VERSAO")).asInteger());
}

TextoVersaoEsquema textoVersaoEsquema(int encontrada, int idioma) {
    // Any language number other than 2 or 3 falls back to Portuguese.
    const auto t = [idioma](const char* pt, const char* es, const char* en) {
        return QString::fromUtf8(idioma == 2 ? es : idioma == 3 ? en : pt);
    };
    TextoVersaoEsquema texto;
    // Each %1 is filled in its own piece before the pieces are joined, so the two versions cannot
    // change places. Found 3 and needed 4 in English reads "the plant database is at schema
    // version 3 and this program needs version 4".
    texto.problema = (encontrada == 0 ? t("o banco de dados da planta não registra a versão do esquema",
                                          "la base de datos de la planta no registra la versión del esquema",
                                          "the plant database records no schema version")
                                      : t("o banco de dados da planta está na versão %1 do esquema",
                                          "la base de datos de la planta está en la versión %1 del esquema",
                                          "the plant database is at schema version %1")
                                            .arg(encontrada)) +
                     t(" e este programa pede a versão %1", " y este programa pide la versión %1",
                       " and this program needs version %1")
                         .arg(kVersaoEsquemaBanco);
    // An older database is to be migrated; otherwise the station needs another release. With 4
    // needed, 3 takes the first branch and 5 the second. An equal version would also take the
    // second, so the text presumes a mismatch.
    if (encontrada < kVersaoEsquemaBanco)
        texto.acao = t("o administrador do banco roda /usr/share/korva/plantdb/migrate CONEXÃO, como dono do "
                       "banco, e a linha é iniciada de novo",
                       "el administrador de la base ejecuta /usr/share/korva/plantdb/migrate CONEXIÓN, como "
                       "dueño de la base, y la línea se inicia de nuevo",
                       "the database administrator runs /usr/share/korva/plantdb/migrate CONNINFO, as the "
                       "database's owner, and the line is started again");
    else
        texto.acao = t("instale nesta estação a versão do programa feita para o esquema %1",
                       "instale en esta estación la versión del programa hecha para el esquema %1",
                       "install on this station the program's release made for schema %1")
                         .arg(encontrada);
    return texto;
}

QString mensagemVersaoEsquema(int encontrada, int idioma) {
    const TextoVersaoEsquema texto = textoVersaoEsquema(encontrada, idioma);
    const char* atencao = idioma == 2 ? "¡ATENCIÓN! " : idioma == 3 ? "ATTENTION! " : "ATENÇÃO! ";
    const char* fazer = idioma == 2 ? ". Qué hacer: " : idioma == 3 ? ". What to do: " : ". O que fazer: ";
    // The problem text starts in lower case so it can also stand inside a sentence; here its first
    // letter is raised because it follows the exclamation mark.
    return QString::fromUtf8(atencao) + texto.problema.left(1).toUpper() + texto.problema.mid(1) +
           QString::fromUtf8(fazer) + texto.acao + QLatin1Char('.');
}

int idiomaAplicado() {
    // A default-constructed QLocale is the application's default locale, so the answer follows the
    // last QLocale::setDefault. Languages other than Spanish and English count as Portuguese.
    switch (QLocale().language()) {
    case QLocale::Spanish:
        return 2;
    case QLocale::English:
        return 3;
    default:
        return 1;
    }
}

} // namespace korva
