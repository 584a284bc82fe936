/*
 * Keeps what a run's jobs have read in maps behind one mutex: a lookup returns a copy of the
 * stored entry, or calls the caller's reader and stores its answer.
 */
#include "labels/cache_etiqueta.h"

namespace korva {

// Reads run outside the lock: a slow read of one job never holds another job's cached answer.

std::optional<LayoutEtiqueta> CacheEtiqueta::layout(double id,
                                                    const std::function<std::optional<LayoutEtiqueta>()>& ler) {
    {
        std::lock_guard lock(m_);
        if (const auto it = layouts_.find(id); it != layouts_.end()) return it->second;
    }
    std::optional<LayoutEtiqueta> lido = ler();
    if (lido) {
        std::lock_guard lock(m_);
        // Two jobs may miss together and both read; emplace keeps the entry stored first, and the
        // later job returns its own reading.
        layouts_.emplace(id, *lido);
    }
    return lido;
}

CamposLayout CacheEtiqueta::campos(double id, const QString& sqlBase, const std::function<CamposLayout()>& gerar) {
    {
        std::lock_guard lock(m_);
        if (const auto it = campos_.find({id, sqlBase}); it != campos_.end()) return it->second;
    }
    CamposLayout gerado = gerar();
    if (gerado.completo) {
        std::lock_guard lock(m_);
        campos_.emplace(std::pair{id, sqlBase}, gerado);
    }
    return gerado;
}

Variant CacheEtiqueta::valor(const QString& chave, const std::function<Variant()>& ler) {
    {
        std::lock_guard lock(m_);
        if (const auto it = valores_.find(chave); it != valores_.end()) return it->second;
    }
    Variant lido = ler();
    std::lock_guard lock(m_);
    // Stored whatever it holds, even null, so the reader is not called again for this chave.
    valores_.emplace(chave, lido);
    return lido;
}

bool CacheEtiqueta::usoPendente(double id, const QDate& hoje) {
    std::lock_guard lock(m_);
    const auto it = usos_.find(id);
    // Only looks: two jobs may both get true before either calls marcarUso.
    return it == usos_.end() || it->second != hoje;
}

void CacheEtiqueta::marcarUso(double id, const QDate& hoje) {
    std::lock_guard lock(m_);
    usos_[id] = hoje;
}

} // namespace korva
