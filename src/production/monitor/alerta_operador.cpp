/*
 * Sounds the operator's call when the settings allow it, then holds further calls back for two
 * seconds whatever their reason.
 */
#include "alerta_operador.h"

#include "platform/installation_settings.h"
#include "platform/logging.h"
#include "platform/sound.h"

namespace korva {

bool AlertaOperador::tocar(Motivo motivo, Relogio::time_point agora) {
    if (ultimo_ && agora - *ultimo_ < kIntervaloMinimo) return false;
    const InstallationSettings ajustes = InstallationSettings::load();
    if (!ajustes.alertSounds) return false;
    // A call silenced by the settings does not start the interval.
    ultimo_ = agora;
    qCDebug(lcCycle) << "operator alert sound, reason" << int(motivo);
    playErrorSound(ajustes.errorSoundFile);
    return true;
}

} // namespace korva
