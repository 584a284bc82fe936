/*
 * Turns error numbers and database errors into the operator's wording in Spanish, English or, for
 * other languages, Portuguese. Texts are kept as three UTF-8 literals and picked at call time by
 * inLibraryLanguage(). Connection failures arrive in libpq's words: databaseConnectionErrorText()
 * looks for known phrases and takes the reason from systemErrorText(), its own table or
 * readOnlyServerText(). Refused statements arrive as an SQLSTATE, which databaseErrorText()
 * matches from the exact state down to its class; an empty result tells the caller that no wording
 * is supplied here.
 */
#include "system_text.h"

#include "errors.h"

#include <QLocale>

#include <cerrno>
#include <cstring>

namespace korva {

// Reads the default locale on each call, so a change of language applies to the next text asked
// for. Only the language counts, not the country: es_AR and es_ES give the same text. The three
// pointers must be non-null UTF-8, in the order Portuguese, Spanish, English.
QString inLibraryLanguage(const char* pt, const char* es, const char* en) {
    switch (QLocale().language()) {
    case QLocale::Spanish:
        return QString::fromUtf8(es);
    case QLocale::English:
        return QString::fromUtf8(en);
    default:
        return QString::fromUtf8(pt);
    }
}

// Looks the number up in a small table and falls back to the C library. The table's texts start in
// lower case and have no full stop, because they are also used as the tail of a longer sentence,
// after a colon.
QString systemErrorText(int errorNumber) {
    struct Texto {
        int numero;
        const char *pt, *es, *en;
    };
    // The errors a file, a printer port or a connection meets on a plant's station.
    static const Texto textos[] = {
        {ENOENT, "arquivo ou pasta não existe", "el archivo o la carpeta no existe",
         "no such file or folder"},
        {EACCES, "permissão negada", "permiso denegado", "permission denied"},
        {EPERM, "operação não permitida", "operación no permitida", "operation not permitted"},
        {ENOSPC, "sem espaço no disco", "sin espacio en el disco", "no space left on the disk"},
        {EDQUOT, "cota de disco excedida", "cuota de disco excedida", "disk quota exceeded"},
        {EROFS, "disco somente leitura", "disco de solo lectura", "read-only disk"},
        {EEXIST, "arquivo já existe", "el archivo ya existe", "file exists"},
        {EISDIR, "é uma pasta", "es una carpeta", "is a folder"},
        {ENOTDIR, "não é uma pasta", "no es una carpeta", "not a folder"},
        {ENAMETOOLONG, "nome longo demais", "nombre demasiado largo", "name too long"},
        {EIO, "erro de entrada e saída", "error de entrada y salida", "input/output error"},
        {EMFILE, "arquivos abertos demais", "demasiados archivos abiertos", "too many open files"},
        {ENFILE, "arquivos abertos demais", "demasiados archivos abiertos", "too many open files"},
        {EBUSY, "dispositivo ocupado", "dispositivo ocupado", "device busy"},
        {ENODEV, "dispositivo não existe", "el dispositivo no existe", "no such device"},
        {ENXIO, "dispositivo não existe", "el dispositivo no existe", "no such device"},
        {EPIPE, "conexão interrompida", "conexión interrumpida", "broken connection"},
        {ECONNREFUSED, "conexão recusada", "conexión rechazada", "connection refused"},
        {ECONNRESET, "conexão reiniciada pelo outro lado", "conexión reiniciada por el otro extremo",
         "connection reset by peer"},
        {ETIMEDOUT, "tempo de conexão esgotado", "tiempo de conexión agotado", "connection timed out"},
        {EHOSTUNREACH, "servidor inalcançável", "servidor inalcanzable", "host unreachable"},
        {ENETUNREACH, "rede inalcançável", "red inalcanzable", "network unreachable"},
    };
    for (const Texto& t : textos)
        if (t.numero == errorNumber) return inLibraryLanguage(t.pt, t.es, t.en);
    // strerror() answers in the encoding of the process's locale, hence fromLocal8Bit() and not
    // fromUtf8() as for the literals above.
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

// Builds a fixed opening sentence and adds the reason. For example, a text containing "Connection
// refused" with lost false matches the first row, goes through systemErrorText(ECONNREFUSED) and
// gives, in English, "Could not connect to the database: connection refused"; with lost true it
// gives "Connection to the database lost: connection refused".
QString databaseConnectionErrorText(const QString& libpqText, bool lost) {
    // libpq writes its client errors in the process's own language; the ones a station meets are
    // recognised by libpq's English wording, anything else is kept as libpq gave it.
    struct Motivo {
        const char* libpq;
        // Chooses where the reason comes from: a nonzero number takes the text of
        // systemErrorText(), and the three texts stay null. With 0 the row's own texts are used,
        // and when those are null too the row means a server that accepts no writes.
        int numero;
        const char *pt, *es, *en;
    };
    // The order of the rows decides, not the order of the phrases in libpq's text: a message that
    // reports two failures, say a timeout and a refusal, gives the refusal because its row comes
    // first.
    static const Motivo motivos[] = {
        {"Connection refused", ECONNREFUSED, nullptr, nullptr, nullptr},
        {"timeout expired", ETIMEDOUT, nullptr, nullptr, nullptr},
        {"Connection timed out", ETIMEDOUT, nullptr, nullptr, nullptr},
        {"No route to host", EHOSTUNREACH, nullptr, nullptr, nullptr},
        {"Network is unreachable", ENETUNREACH, nullptr, nullptr, nullptr},
        {"could not translate host name", 0, "servidor não encontrado", "servidor no encontrado",
         "server not found"},
        {"No such file or directory", 0, "servidor não encontrado", "servidor no encontrado",
         "server not found"},
        {"password authentication failed", 0, "usuário ou senha recusados", "usuario o contraseña rechazados",
         "user or password refused"},
        {"no password supplied", 0, "senha não informada", "contraseña no informada", "no password given"},
        // target_session_attrs=read-write found only a standby (libpq 14 and later, then older ones).
        {"session is read-only", 0, nullptr, nullptr, nullptr},
        {"hot standby", 0, nullptr, nullptr, nullptr},
        {"could not make a writable connection", 0, nullptr, nullptr, nullptr},
    };
    QString motivo;
    for (const Motivo& m : motivos) {
        if (!libpqText.contains(QLatin1String(m.libpq), Qt::CaseInsensitive)) continue;
        // The number must be tested before the texts: a row with a number has null texts as well,
        // and would otherwise be reported as a read-only server.
        motivo = m.numero ? systemErrorText(m.numero)
                 : m.pt   ? inLibraryLanguage(m.pt, m.es, m.en)
                          : readOnlyServerText();
        break;
    }
    if (lost) {
        const QString texto =
            inLibraryLanguage("Conexão com o banco de dados perdida", "Conexión con la base de datos perdida",
                              "Connection to the database lost");
        return motivo.isEmpty() ? texto : texto + QStringLiteral(": ") + motivo;
    }
    // This opening already ends in a colon and a space, unlike the one for a lost connection,
    // which must also stand alone. A reason that no row recognised is shown in libpq's own words.
    return inLibraryLanguage(
               "Não foi possível conectar ao banco de dados: ",
               "No fue posible conectar a la base de datos: ", "Could not connect to the database: ") +
           (motivo.isEmpty() ? libpqText : motivo);
}

// Worded as the end of a sentence, in lower case and without a full stop, since
// databaseConnectionErrorText() places it after a colon.
QString readOnlyServerText() {
    return inLibraryLanguage("o servidor do banco de dados é somente leitura (servidor em espera)",
                             "el servidor de la base de datos es de solo lectura (servidor en espera)",
                             "the database server is read-only (a standby)");
}

// Unlike the reasons above, these texts are whole sentences with a full stop and can be shown by
// themselves. The result depends on the SQLSTATE alone, so it names no table, column or value.
QString databaseErrorText(const QString& sqlState) {
    // Must come before the table: a nonempty state without a row would otherwise end in the
    // general sentence at the bottom, even when the connection is gone.
    if (sqlState.isEmpty() || DatabaseError::isConnectionLoss(sqlState, false)) return {};
    // Neither state has a row or a class in the table, so without this line both would come out as
    // "Database error." and hide the standby's text or the message raised by a server routine.
    if (sqlState == QLatin1String("25006") || sqlState == QLatin1String("P0001")) return {};
    struct Texto {
        const char* estado; // a whole SQLSTATE, or its class (two characters)
        const char *pt, *es, *en;
    };
    // Whole states first, then their classes; the first that matches.
    static const Texto textos[] = {
        {"23505", "Registro já cadastrado.", "Registro ya existente.", "The record already exists."},
        {"23503", "O registro depende de outro cadastro, que não existe ou está em uso.",
         "El registro depende de otro, que no existe o está en uso.",
         "The record depends on another one that does not exist or is in use."},
        {"23502", "Campo obrigatório não informado.", "Campo obligatorio no informado.",
         "A required field is empty."},
        {"42501", "O usuário não tem permissão para esta operação no banco de dados.",
         "El usuario no tiene permiso para esta operación en la base de datos.",
         "The user may not do this in the database."},
        {"42P01",
         "O banco de dados não tem uma tabela que o sistema usa: confira a versão do banco de dados.",
         "La base de datos no tiene una tabla que el sistema usa: verifique la versión de la base de datos.",
         "The database lacks a table the system uses: check the database's version."},
        {"42703",
         "O banco de dados não tem uma coluna que o sistema usa: confira a versão do banco de dados.",
         "La base de datos no tiene una columna que el sistema usa: verifique la versión de la base de "
         "datos.",
         "The database lacks a column the system uses: check the database's version."},
        {"42883",
         "O banco de dados não tem uma rotina que o sistema usa: confira a versão do banco de dados.",
         "La base de datos no tiene una rutina que el sistema usa: verifique la versión de la base de datos.",
         "The database lacks a routine the system uses: check the database's version."},
        {"40001", "Registro em uso por outro usuário. Tente novamente.",
         "Registro en uso por otro usuario. Intente de nuevo.",
         "The record is in use by another user. Try again."},
        {"40P01", "Registro em uso por outro usuário. Tente novamente.",
         "Registro en uso por otro usuario. Intente de nuevo.",
         "The record is in use by another user. Try again."},
        {"55P03", "Registro em uso por outro usuário. Tente novamente.",
         "Registro en uso por otro usuario. Intente de nuevo.",
         "The record is in use by another user. Try again."},
        {"57014", "A operação no banco de dados foi cancelada (tempo esgotado).",
         "La operación en la base de datos fue cancelada (tiempo agotado).",
         "The database operation was cancelled (timed out)."},
        {"23", "O banco de dados recusou os dados.", "La base de datos rechazó los datos.",
         "The database refused the data."},
        {"22", "Valor inválido para o banco de dados.", "Valor inválido para la base de datos.",
         "A value the database does not accept."},
        {"28", "Usuário ou senha recusados pelo banco de dados.",
         "Usuario o contraseña rechazados por la base de datos.",
         "The database refused the user or password."},
        {"42", "O banco de dados recusou o comando do sistema.",
         "La base de datos rechazó el comando del sistema.", "The database refused the system's statement."},
        {"53", "O servidor do banco de dados está sem recursos (disco, memória ou conexões).",
         "El servidor de la base de datos no tiene recursos (disco, memoria o conexiones).",
         "The database server is out of resources (disk, memory or connections)."},
    };
    // A prefix match lets one loop serve both lengths. 23505 stops at its own row, while 23514 has
    // none and falls through to "23", "The database refused the data." A class row placed above
    // its whole states would hide them, so new five-character states go above the two-character
    // ones.
    for (const Texto& t : textos)
        if (sqlState.startsWith(QLatin1String(t.estado))) return inLibraryLanguage(t.pt, t.es, t.en);
    // Reached by states whose class has no row, such as 0A000, so a refusal not covered above
    // still gets a sentence rather than the empty result.
    return inLibraryLanguage("Erro no banco de dados.", "Error en la base de datos.", "Database error.");
}

QString databaseDetailsHeading() {
    return inLibraryLanguage("Detalhes:", "Detalles:", "Details:");
}

} // namespace korva
