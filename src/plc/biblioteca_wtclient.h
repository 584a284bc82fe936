#pragma once

#include "plc/wtclient.h"

#include <QString>

namespace korva {

// The tag client library's operations, resolved by name. The library stays loaded for the life of the
// process, so the table never dangles.
struct FuncoesWTClient {
    decltype(&::ConnectOPC) ConnectOPC = nullptr;
    decltype(&::AddOPCGroup) AddOPCGroup = nullptr;
    decltype(&::NumberOfOPCItems) NumberOfOPCItems = nullptr;
    decltype(&::GetOPCItemName) GetOPCItemName = nullptr;
    decltype(&::AddOPCItem) AddOPCItem = nullptr;
    decltype(&::ReadOPCItem) ReadOPCItem = nullptr;
    decltype(&::ConvertFileTimeToVBDate) ConvertFileTimeToVBDate = nullptr;
    decltype(&::WriteOPCItem) WriteOPCItem = nullptr;
    decltype(&::RemoveOPCItem) RemoveOPCItem = nullptr;
    decltype(&::RemoveOPCGroup) RemoveOPCGroup = nullptr;
    decltype(&::DisconnectOPC) DisconnectOPC = nullptr;
};

// The library's file name on this platform.
extern const QString kArquivoWTClient;

// Loads the library from `pasta` (the host executable's folder when empty) and resolves its
// operations. Throws Error: "Ocorreu uma falha na carga da biblioteca dinâmica "<file>"!" when the
// file does not exist, the loader's message when it cannot be loaded or an operation is missing.
const FuncoesWTClient& CarregarWTClient(const QString& pasta = {});

} // namespace korva
