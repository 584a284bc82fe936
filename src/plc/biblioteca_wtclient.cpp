/*
 * Loads the tag client's shared library at run time and hands out a table of its functions.
 * CarregarWTClient keeps one table per file path: the first call opens the file and fills the
 * pointers through resolver, later calls return the stored table. A failure throws before the
 * table is stored, so the next call tries again.
 */
#include "biblioteca_wtclient.h"

#include "platform/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace korva {

const QString kArquivoWTClient = QStringLiteral("libWTClient.so");

namespace {

QString erroDoCarregador() {
    const char* e = dlerror();
    return e ? QString::fromLocal8Bit(e) : QStringLiteral("dlopen");
}

template <class F> void resolver(void* biblioteca, F& f, const char* nome) {
    // Clears an error left by an earlier call, so the message thrown below belongs to this lookup.
    dlerror();
    void* p = dlsym(biblioteca, nome);
    if (!p) throw Error(erroDoCarregador());
    f = reinterpret_cast<F>(p);
}

} // namespace

const FuncoesWTClient& CarregarWTClient(const QString& pasta) {
    static std::mutex m;
    static std::map<QString, FuncoesWTClient> carregadas; // by file path
    const QString dir = pasta.isEmpty() ? QCoreApplication::applicationDirPath() : pasta;
    const QString arquivo = QDir(dir).filePath(kArquivoWTClient);

    // Held through the load, so two threads asking at once do not both load.
    std::lock_guard l(m);
    if (const auto it = carregadas.find(arquivo); it != carregadas.end()) return it->second;
    if (!QFileInfo::exists(arquivo))
        throw Error(QStringLiteral("Ocorreu uma falha na carga da biblioteca dinâmica \"%1\"!").arg(arquivo));
    // RTLD_NOW makes unresolved functions fail here rather than at their first call.
    void* b = dlopen(QFile::encodeName(arquivo).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!b) throw Error(erroDoCarregador());
    FuncoesWTClient f;
    resolver(b, f.ConnectOPC, "ConnectOPC");
    resolver(b, f.AddOPCGroup, "AddOPCGroup");
    resolver(b, f.NumberOfOPCItems, "NumberOfOPCItems");
    resolver(b, f.GetOPCItemName, "GetOPCItemName");
    resolver(b, f.AddOPCItem, "AddOPCItem");
    resolver(b, f.ReadOPCItem, "ReadOPCItem");
    resolver(b, f.ConvertFileTimeToVBDate, "ConvertFileTimeToVBDate");
    resolver(b, f.WriteOPCItem, "WriteOPCItem");
    resolver(b, f.RemoveOPCItem, "RemoveOPCItem");
    resolver(b, f.RemoveOPCGroup, "RemoveOPCGroup");
    resolver(b, f.DisconnectOPC, "DisconnectOPC");
    // A std::map does not move its entries, so references handed out earlier stay valid.
    return carregadas.emplace(arquivo, f).first->second;
}

} // namespace korva
